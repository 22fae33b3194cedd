// HS256 tokens and digests on OpenSSL 3's EVP API.
#include "cloud/jwt.util.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <chrono>

#include "platform/platform.h"
#include "util/base64.h"
#include "util/deploy.settings.h"
#include "util/qon.lib.JSON.h"
#include "util/text.h"

namespace {

// A JWT segment: base64url without padding.
std::string segmento(const std::string& bytes) {
  return base64::encode(bytes, base64::Alphabet::Url, false);
}

}  // namespace

namespace jwt {

bool chavesConfiguradas(const std::string& pstrKey) {
  return (!text::trim(pstrKey, text::kControlsAndSpace).empty() ||
          !text::trim(deploy::setting(deploy::kJwtKeyDefault), text::kControlsAndSpace).empty()) &&
         !deploy::setting(deploy::kTokenHmacKey).empty();
}

std::string hmacSha256(const std::string& pkey, const std::string& pdata) {
  std::string out;
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!mac) return out;
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  unsigned char buf[EVP_MAX_MD_SIZE];
  size_t n = 0;
  // An empty key is allowed by HMAC; OpenSSL wants a non-null pointer for it.
  static const unsigned char vazio = 0;
  const auto* k = pkey.empty() ? &vazio : reinterpret_cast<const unsigned char*>(pkey.data());
  if (ctx && EVP_MAC_init(ctx, k, pkey.size(), params) == 1 &&
      EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(pdata.data()), pdata.size()) ==
          1 &&
      EVP_MAC_final(ctx, buf, &n, sizeof buf) == 1)
    out.assign(reinterpret_cast<const char*>(buf), n);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  return out;
}

std::string hexMinusculo(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string r;
  for (unsigned char c : bytes) {
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r;
}

Md5::Md5() {
  auto* c = EVP_MD_CTX_new();
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  ok_ = c && md && EVP_DigestInit_ex2(c, md, nullptr) == 1;
  EVP_MD_free(md);
  ctx_ = c;
}

Md5::~Md5() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Md5::update(const void* p, std::size_t n) {
  if (ok_ && n) ok_ = EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), p, n) == 1;
}

std::string Md5::finalHex() {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!ok_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), buf, &n) != 1) return "";
  ok_ = false;
  std::string h = hexMinusculo(std::string(reinterpret_cast<const char*>(buf), n));
  for (char& c : h)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return h;
}

bool md5Arquivo(const std::string& pstrArquivo, std::string& pstrMD5) {
  pstrMD5.clear();
  platform::File f;
  if (!f.open(pstrArquivo, platform::File::Mode::Read)) return false;
  f.adviseSequential();
  Md5 md;
  std::string buf(1 << 20, '\0');
  for (;;) {
    const std::int64_t n = f.read(buf.data(), buf.size());
    if (n < 0) return false;
    if (n == 0) break;
    md.update(buf.data(), static_cast<std::size_t>(n));
  }
  pstrMD5 = md.finalHex();
  return !pstrMD5.empty();
}

}  // namespace jwt

std::string geraAssinaturaToken(const std::string& pstrSubject, const std::string& pstrProva) {
  const std::string chave = deploy::setting(deploy::kTokenHmacKey);
  if (chave.empty()) return "";
  const std::string mac = jwt::hmacSha256(chave, pstrSubject + ":" + pstrProva);
  return mac.empty() ? "" : jwt::hexMinusculo(mac);
}

std::string geraTokenJWT(const std::string& pstrSubject, const std::string& pstrProva,
                         std::int64_t pintExpira, std::int64_t pintUTC, bool pbolAddT,
                         bool pbolAddP, bool pbolAddU, bool pbolAddExp,
                         const std::string& pstrKey) {
  std::string chave = text::trim(pstrKey, text::kControlsAndSpace);
  if (chave.empty())
    chave = text::trim(deploy::setting(deploy::kJwtKeyDefault), text::kControlsAndSpace);
  if (chave.empty()) return "";
  if (pintExpira == 0) pintExpira = 180;
  TJSONValue c = TJSONValue::object();
  c["sub"] = pstrSubject;
  if (pbolAddP) c["p"] = pstrProva;
  if (pbolAddU) c["u"] = pintUTC;
  if (pbolAddT) {
    const std::string t = geraAssinaturaToken(pstrSubject, pstrProva);
    if (t.empty()) return "";
    c["t"] = t;
  }
  if (pbolAddExp) {
    const std::int64_t agora = pbolAddU ? pintUTC
                                        : std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count();
    c["exp"] = agora + pintExpira;
  }
  const std::string entrada =
      segmento("{\"alg\":\"HS256\",\"typ\":\"JWT\"}") + "." + segmento(json::dumpAscii(c));
  const std::string sig = jwt::hmacSha256(chave, entrada);
  if (sig.empty()) return "";
  return entrada + "." + segmento(sig);
}
