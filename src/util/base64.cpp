/*
 * Converts bytes to Base64 text and back. encode cuts groups of three bytes into four 6-bit
 * digits; decode gathers digits in a bit accumulator and emits a byte whenever eight bits are
 * ready. The table in digits and the ranges in value must agree, or the two directions stop
 * matching.
 */
#include "util/base64.h"

#include <cstdint>

namespace base64 {
namespace {

const char* digits(Alphabet a) {
  return a == Alphabet::Url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                            : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

int value(char c, Alphabet a) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (a == Alphabet::Url ? '-' : '+')) return 62;
  if (c == (a == Alphabet::Url ? '_' : '/')) return 63;
  return -1;
}

}  // namespace

std::string encode(std::string_view bytes, Alphabet alphabet, bool pad) {
  const char* t = digits(alphabet);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += t[(v >> 18) & 63];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += t[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // One or two bytes remain, with missing bits as zero. The single byte "M" (0x4D) gives digits 19
  // and 16, so "TQ", then "==" when padded.
  const std::uint32_t v = (p[i] << 16) | (rest == 2 ? p[i + 1] << 8 : 0);
  out += t[(v >> 18) & 63];
  out += t[(v >> 12) & 63];
  if (rest == 2) out += t[(v >> 6) & 63];
  if (pad) out.append(3 - rest, '=');
  return out;
}

bool decode(std::string_view text, std::string& out, Alphabet alphabet, Decoding rules) {
  std::size_t end = text.size();
  if (rules == Decoding::Strict) {
    if (end % 4 != 0) return false;
    // Strips two at most; a further '=' fails in value() below.
    for (int k = 0; k < 2 && end > 0 && text[end - 1] == '='; ++k) --end;
  }
  std::string r;
  r.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0, pads = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const char c = text[i];
    if (rules == Decoding::Lenient) {
      if (c == '\r' || c == '\n') continue;
      if (c == '=') {
        if (++pads > 2) return false;
        continue;
      }
      if (pads) return false;
    }
    const int d = value(c, alphabet);
    if (d < 0) return false;
    // At most 6 bits are pending before the shift, so older bits that fall off the top were
    // already emitted.
    acc = (acc << 6) | static_cast<std::uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      r += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  out = std::move(r);
  return true;
}

}  // namespace base64
