#pragma once
// Digests and the keyed hash of the program: MD5 (RFC 1321), SHA-256 and HMAC-SHA256
// (RFC 2104), on the system's cryptography where it has one (BCrypt on Windows) and on
// OpenSSL's EVP API elsewhere; the build picks one file of digest/. Thread-safe;
// nothing throws; results are raw bytes.
#include <cstddef>
#include <memory>
#include <string>

namespace digest {

// HMAC-SHA256 of the data under the key, 32 raw bytes ("" on failure). An empty key
// is allowed.
std::string hmacSha256(const std::string& key, const std::string& data);
// SHA-256 of the data, 32 raw bytes ("" on failure).
std::string sha256(const std::string& data);

// MD5, incrementally.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void update(const void* p, std::size_t n);
  // The 16 raw bytes; "" when a step failed. Once only.
  std::string final();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace digest
