#include "fileserver/rpc.Credentials.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "util/deploy.settings.h"
#include "util/digest.h"

namespace rpc {
namespace {

// Needs exactly 64 digits of either case, giving 32 bytes; "7f" becomes 7 * 16 + 15 = 127. On a
// bad digit out may hold a partial result, so callers must heed the return value.
bool hexToBytes(const std::string& hex, std::string& out) {
  if (hex.size() != 64) return false;
  out.clear();
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int a = nib(hex[i]), b = nib(hex[i + 1]);
    if (a < 0 || b < 0) return false;
    out.push_back(static_cast<char>(a * 16 + b));
  }
  return true;
}

bool hmacSha256(const std::string& key, const std::string& msg, unsigned char out[32]) {
  const std::string mac = digest::hmacSha256(key, msg);
  if (mac.size() != 32) return false;
  std::copy(mac.begin(), mac.end(), out);
  return true;
}

// Reads 8 bytes as a big-endian number and keeps its last width decimal digits, padded with zeros:
// a remainder of 42 with width 6 gives "000042". p must have 8 readable bytes.
std::string digits(const unsigned char* p, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  std::uint64_t mod = 1;
  for (int i = 0; i < width; ++i) mod *= 10;
  std::string s = std::to_string(v % mod);
  return std::string(static_cast<std::size_t>(width) - s.size(), '0') + s;
}

// Collects the differences of all bytes instead of stopping at the first one; only a length
// mismatch returns early.
bool constantTimeEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

}  // namespace

std::string localDateText(int dayOffset) {
  static std::mutex mu;  // std::localtime shares one buffer
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() +
                                                       std::chrono::hours(24 * dayOffset));
  std::lock_guard<std::mutex> lock(mu);
  // The result is copied while the lock is held, so strftime works on a private copy.
  std::tm tm = *std::localtime(&t);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

DayCredentials deriveCredentials(const std::string& keyHex, const std::string& yyyymmdd) {
  std::string key;
  if (!hexToBytes(keyHex, key)) return {};
  unsigned char mac[32];
  if (!hmacSha256(key, "tarnis-dss|" + yyyymmdd, mac)) return {};
  // The user name comes from bytes 0 to 7 of the MAC and the password from bytes 8 to 15, so the
  // two share no input bytes.
  return DayCredentials{digits(mac, 6), digits(mac + 8, 8)};
}

const char* credentialSettingName(bool userConnection) {
  return userConnection ? "dss.credencial.usuario" : "dss.credencial.interna";
}

DayCredentials currentCredentials(bool userConnection) {
  return deriveCredentials(deploy::setting(credentialSettingName(userConnection)),
                           localDateText(0));
}

bool checkCredentials(const std::string& keyHex, const std::string& user,
                      const std::string& password) {
  bool ok = false;
  for (int off = -1; off <= 1; ++off) {
    DayCredentials c = deriveCredentials(keyHex, localDateText(off));
    if (c.user.empty()) return false;
    // Evaluate every candidate so the time taken does not depend on which matched.
    // Both comparisons always run (no short circuit).
    const int match = static_cast<int>(constantTimeEqual(c.user, user)) &
                      static_cast<int>(constantTimeEqual(c.password, password));
    ok = ok || match != 0;
  }
  return ok;
}

}  // namespace rpc
