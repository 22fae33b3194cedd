#pragma once
// Text helpers shared by every folder above the platform layer: trimming with an
// explicit character set, ASCII case mapping and comparison, splitting. Pure
// functions on bytes (UTF-8 passes through unchanged: bytes above 127 are never a
// blank, a letter or a separator here); no I/O, safe from any thread. Header-only, so
// that the build-time tools and the fuzz targets that compile single sources need
// nothing more.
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

}  // namespace text
