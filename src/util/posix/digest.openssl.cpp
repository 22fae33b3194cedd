// POSIX backend of tarnis_util's digests: OpenSSL 3.0 or later.
// The digests on OpenSSL 3's EVP API.
#include "util/digest.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace digest {

std::string hmacSha256(const std::string& key, const std::string& data) {
  std::string out;
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!mac) return out;
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  char name[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, name, 0),
                         OSSL_PARAM_construct_end()};
  unsigned char buf[EVP_MAX_MD_SIZE];
  size_t n = 0;
  // An empty key is allowed by HMAC; OpenSSL wants a non-null pointer for it.
  static const unsigned char vazio = 0;
  const auto* k = key.empty() ? &vazio : reinterpret_cast<const unsigned char*>(key.data());
  if (ctx && EVP_MAC_init(ctx, k, key.size(), params) == 1 &&
      EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1 &&
      EVP_MAC_final(ctx, buf, &n, sizeof buf) == 1)
    out.assign(reinterpret_cast<const char*>(buf), n);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  return out;
}

std::string sha256(const std::string& data) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), buf, &n, EVP_sha256(), nullptr) != 1) return "";
  return std::string(reinterpret_cast<const char*>(buf), n);
}

struct Md5::Impl {
  EVP_MD_CTX* ctx = nullptr;
  bool ok = false;
};

Md5::Md5() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  impl_->ok = impl_->ctx && md && EVP_DigestInit_ex2(impl_->ctx, md, nullptr) == 1;
  EVP_MD_free(md);
}

Md5::~Md5() { EVP_MD_CTX_free(impl_->ctx); }

void Md5::update(const void* p, std::size_t n) {
  if (impl_->ok && n) impl_->ok = EVP_DigestUpdate(impl_->ctx, p, n) == 1;
}

std::string Md5::final() {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!impl_->ok || EVP_DigestFinal_ex(impl_->ctx, buf, &n) != 1) return "";
  impl_->ok = false;
  return std::string(reinterpret_cast<const char*>(buf), n);
}

}  // namespace digest
