/*
 * Both conversions call the Windows API twice, first to measure, then to fill a string of exactly
 * that size.
 */
#pragma once
// UTF-8 and UTF-16 for the Windows tests' own calls of the wide API.
#include <windows.h>

#include <string>

namespace testsupport {

inline std::wstring wide(const std::string& s) {
  // Passing the length keeps embedded NULs and leaves no terminator in n; empty input yields 0,
  // hence an empty result.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline std::string utf8(const std::wstring& w) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
  // n counts bytes: the single unit U+00E9 needs 2.
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
  return s;
}

}  // namespace testsupport
