#pragma once
// Signed tokens of the cloud services: the JWT (HS256, compact form) and the "t"
// claim, plus the digests the clients need. Pure functions over util/digest.h;
// thread-safe; nothing throws.
#include <cstdint>
#include <string>

#include "util/digest.h"

// The compact JWT with the claims "sub", then "p", "u", "t", "exp" as their flags ask
// (pintExpira 0 means 180 s; "exp" is pintUTC + expiry with "u", else the local clock
// + expiry). The key is the trimmed text's UTF-8 bytes, or the deployment setting
// "jwtKeyDefault" when empty. Returns "" when there is no key at all, or when "t" is
// asked and the setting "tokenHmacKey" is empty.
std::string geraTokenJWT(const std::string& pstrSubject, const std::string& pstrProva,
                         std::int64_t pintExpira, std::int64_t pintUTC, bool pbolAddT,
                         bool pbolAddP, bool pbolAddU, bool pbolAddExp, const std::string& pstrKey);

// HMAC-SHA256 of subject + ":" + proof under the setting "tokenHmacKey" (its text as
// bytes), 64 lower-case hex digits; "" when the setting is empty.
std::string geraAssinaturaToken(const std::string& pstrSubject, const std::string& pstrProva);

namespace jwt {
// True when geraTokenJWT can sign with "t" for this key text: a key (or the setting
// "jwtKeyDefault") and the setting "tokenHmacKey" are there.
bool chavesConfiguradas(const std::string& pstrKey);
// HMAC-SHA256 of the data under the key, as 32 raw bytes ("" on failure).
std::string hmacSha256(const std::string& pkey, const std::string& pdata);
std::string hexMinusculo(const std::string& bytes);
// MD5 (RFC 1321) as 32 upper-case hex digits, incrementally.
class Md5 {
 public:
  Md5() = default;
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void update(const void* p, std::size_t n);
  std::string finalHex();  // "" when the digest failed

 private:
  digest::Md5 md_;
};
// The MD5 of a file; false when it cannot be read.
bool md5Arquivo(const std::string& pstrArquivo, std::string& pstrMD5);
}  // namespace jwt
