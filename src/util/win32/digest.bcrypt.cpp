// Win32 backend of tarnis_util's digests: BCrypt of Windows 7 or later.
// The digests on the system's cryptography. The
// algorithm providers are opened once per process and shared: BCrypt allows hash
// objects of one provider on many threads at once.
#include <windows.h>
// bcrypt.h after windows.h.
#include <bcrypt.h>

#include "util/digest.h"

namespace digest {
namespace {

BCRYPT_ALG_HANDLE provider(const wchar_t* algorithm, ULONG flags) {
  BCRYPT_ALG_HANDLE h = nullptr;
  if (::BCryptOpenAlgorithmProvider(&h, algorithm, nullptr, flags) < 0) return nullptr;
  return h;
}

BCRYPT_ALG_HANDLE md5Provider() {
  static BCRYPT_ALG_HANDLE h = provider(BCRYPT_MD5_ALGORITHM, 0);
  return h;
}
BCRYPT_ALG_HANDLE sha256Provider() {
  static BCRYPT_ALG_HANDLE h = provider(BCRYPT_SHA256_ALGORITHM, 0);
  return h;
}
BCRYPT_ALG_HANDLE hmacProvider() {
  static BCRYPT_ALG_HANDLE h = provider(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return h;
}

// One hash over one buffer; the key makes it an HMAC (BCrypt takes an empty one).
std::string once(BCRYPT_ALG_HANDLE alg, bool keyed, const std::string& key, const std::string& data,
                 ULONG size) {
  if (!alg) return "";
  BCRYPT_HASH_HANDLE h = nullptr;
  UCHAR none = 0;
  PUCHAR k = !keyed        ? nullptr
             : key.empty() ? &none
                           : reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
  if (::BCryptCreateHash(alg, &h, nullptr, 0, k, static_cast<ULONG>(key.size()), 0) < 0) return "";
  std::string out(size, '\0');
  const bool ok = ::BCryptHashData(h, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                   static_cast<ULONG>(data.size()), 0) >= 0 &&
                  ::BCryptFinishHash(h, reinterpret_cast<PUCHAR>(out.data()), size, 0) >= 0;
  ::BCryptDestroyHash(h);
  return ok ? out : "";
}

}  // namespace

std::string hmacSha256(const std::string& key, const std::string& data) {
  return once(hmacProvider(), true, key, data, 32);
}

std::string sha256(const std::string& data) { return once(sha256Provider(), false, "", data, 32); }

struct Md5::Impl {
  BCRYPT_HASH_HANDLE h = nullptr;
  bool ok = false;
};

Md5::Md5() : impl_(std::make_unique<Impl>()) {
  impl_->ok =
      md5Provider() && ::BCryptCreateHash(md5Provider(), &impl_->h, nullptr, 0, nullptr, 0, 0) >= 0;
}

Md5::~Md5() {
  if (impl_->h) ::BCryptDestroyHash(impl_->h);
}

void Md5::update(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  // BCrypt takes at most 4 GiB - 1 per call.
  while (impl_->ok && n > 0) {
    const ULONG part = n > 0x40000000u ? 0x40000000u : static_cast<ULONG>(n);
    impl_->ok = ::BCryptHashData(impl_->h, const_cast<PUCHAR>(b), part, 0) >= 0;
    b += part;
    n -= part;
  }
}

std::string Md5::final() {
  if (!impl_->ok) return "";
  impl_->ok = false;
  std::string out(16, '\0');
  if (::BCryptFinishHash(impl_->h, reinterpret_cast<PUCHAR>(out.data()), 16, 0) < 0) return "";
  return out;
}

}  // namespace digest
