#pragma once
// Text helpers for every library, the platform layer's backends included: trimming
// with an explicit character set, ASCII case mapping and comparison, splitting,
// hexadecimal digits, control escapes. Pure functions on bytes (UTF-8 passes through unchanged:
// bytes above 127 are never a blank, a letter or a separator here); no I/O, safe from any thread.
// Header-only, so that the build-time tools and the fuzz targets that compile single sources need
// nothing more. (util/text.h is this header under the name the libraries above the platform
// include.)
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

namespace detail {
constexpr std::array<char, 33> controlsAndSpace() {
  std::array<char, 33> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(i);
  return a;
}
inline constexpr std::array<char, 33> kControlsAndSpace = controlsAndSpace();
}  // namespace detail

// Character sets for trim. Each caller names the set it has always trimmed.
inline constexpr std::string_view kSpace = " ";
inline constexpr std::string_view kBlanks = " \t";
inline constexpr std::string_view kBlanksAndBreaks = " \t\r\n";
// Every byte up to and including ' ' (the control characters, NUL included).
inline constexpr std::string_view kControlsAndSpace{detail::kControlsAndSpace.data(),
                                                    detail::kControlsAndSpace.size()};

// s without the leading and trailing characters that belong to set.
inline std::string trim(std::string_view s, std::string_view set) {
  const std::size_t b = s.find_first_not_of(set);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(set) - b + 1));
}
// s without the leading (trimLeft) or trailing (trimRight) characters of set.
inline std::string trimLeft(std::string_view s, std::string_view set) {
  const std::size_t b = s.find_first_not_of(set);
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}
inline std::string trimRight(std::string_view s, std::string_view set) {
  const std::size_t e = s.find_last_not_of(set);
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

// ASCII letter case; every other byte is kept.
constexpr char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
inline std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = lowerAscii(c);
  return r;
}
inline std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = upperAscii(c);
  return r;
}

// Equal when they differ only in ASCII letter case.
inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// The fields of s between the separators, empty fields included ("a,,b," gives
// "a", "", "b", ""); an empty s gives no field.
inline std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = s.find(sep, start);
    out.emplace_back(
        s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

// The hexadecimal digit of v & 15, lower case unless upperCase.
constexpr char hexDigit(unsigned v, bool upperCase = false) {
  return (upperCase ? "0123456789ABCDEF" : "0123456789abcdef")[v & 15];
}
// Each byte as two hexadecimal digits, high digit first.
inline std::string hex(std::string_view bytes, bool upperCase = false) {
  std::string r;
  r.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    r += hexDigit(c >> 4, upperCase);
    r += hexDigit(c, upperCase);
  }
  return r;
}

// s as one line that nobody can split or steer: the C0 controls and DEL become "\r",
// "\n", "\t" or "\xHH", the C1 controls and the Unicode line and paragraph
// separators "\uHHHH"; every other byte (UTF-8 included) is kept. For texts that come
// from outside (a server's name) on their way to a log line or a console.
inline std::string escapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += hexDigit(c >> 4);
      out += hexDigit(c);
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      const auto d = static_cast<unsigned char>(s[++i]);
      out += "\\u00";
      out += hexDigit(d >> 4);
      out += hexDigit(d);
    } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace text
