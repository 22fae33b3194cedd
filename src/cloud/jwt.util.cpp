// HS256 tokens and digests (util/digest.h does the arithmetic).
#include "cloud/jwt.util.h"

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

// Mirrors the key choice of geraTokenJWT: the argument and its fallback count only after trimming,
// so a key of blanks is no key. The HMAC setting is tested untrimmed, just as geraAssinaturaToken
// tests it; keep the three in step.
bool chavesConfiguradas(const std::string& pstrKey) {
  return (!text::trim(pstrKey, text::kControlsAndSpace).empty() ||
          !text::trim(deploy::setting(deploy::kJwtKeyDefault), text::kControlsAndSpace).empty()) &&
         !deploy::setting(deploy::kTokenHmacKey).empty();
}

std::string hmacSha256(const std::string& pkey, const std::string& pdata) {
  return digest::hmacSha256(pkey, pdata);
}

std::string hexMinusculo(const std::string& bytes) { return text::hex(bytes); }

void Md5::update(const void* p, std::size_t n) { md_.update(p, n); }

std::string Md5::finalHex() {
  std::string h = hexMinusculo(md_.final());
  // Digits stay as they are, and an empty digest stays empty, so the failure result survives the
  // case change.
  for (char& c : h)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return h;
}

bool md5Arquivo(const std::string& pstrArquivo, std::string& pstrMD5) {
  // Cleared first, so a failed open or read leaves no earlier digest in the output.
  pstrMD5.clear();
  platform::File f;
  if (!f.open(pstrArquivo, platform::File::Mode::Read)) return false;
  f.adviseSequential();
  Md5 md;
  std::string buf(1 << 20, '\0');
  for (;;) {
    const std::int64_t n = f.read(buf.data(), buf.size());
    // A negative count is a read error and discards the partial digest; zero is the end of the
    // file, so an empty file still gets the MD5 of no bytes.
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
  // Only zero selects the default; other values are used as given.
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
    // With "u" both times come from the caller's clock: pintUTC 1000 and expiry 0 give "exp" 1180,
    // whatever the local clock says.
    const std::int64_t agora = pbolAddU ? pintUTC
                                        : std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count();
    c["exp"] = agora + pintExpira;
  }
  const std::string entrada =
      segmento("{\"alg\":\"HS256\",\"typ\":\"JWT\"}") + "." + segmento(json::dumpAscii(c));
  // The signature covers the encoded text, not the JSON, so the same string must be signed and
  // returned unchanged.
  const std::string sig = jwt::hmacSha256(chave, entrada);
  if (sig.empty()) return "";
  // The raw 32 bytes are encoded here, not their hex form, which gives 43 characters without
  // padding.
  return entrada + "." + segmento(sig);
}
