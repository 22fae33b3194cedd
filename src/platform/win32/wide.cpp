// Win32 backend: Windows 7 or later (MultiByteToWideChar, GetEnvironmentVariableW).
#include "platform/win32/wide.h"

#include <windows.h>

#include <vector>

#include "platform/platform.h"

namespace platform::win32 {

std::wstring toWide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  // The first call only measures. With an explicit length the count has no terminator, and a
  // failure gives 0 and so an empty string.
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string fromWide(const wchar_t* wide, std::size_t n) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t c = static_cast<std::uint16_t>(wide[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
      const std::uint32_t d = static_cast<std::uint16_t>(wide[i + 1]);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        // Each half carries 10 bits above the 0x10000 base: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. The second half is then skipped.
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Reached by a low half without its high half, and by a high half that ends the text.
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::string fromWide(const std::wstring& wide) { return fromWide(wide.data(), wide.size()); }

std::wstring widePath(const std::string& utf8) {
  std::wstring w = toWide(utf8);
  for (auto& c : w)
    if (c == L'/') c = L'\\';
  return w;
}

std::string envValue(const char* name) {
  const std::wstring wname = toWide(name);
  std::vector<wchar_t> buf(256);
  for (;;) {
    ::SetLastError(0);
    DWORD n = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    // On success n leaves out the terminator, on a short buffer it includes it. A value of 300
    // characters returns 301, the buffer grows to 302, and the next call returns 300. The loop
    // covers a value that grows between calls.
    if (n < buf.size()) return fromWide(buf.data(), n);
    buf.resize(n + 1);
  }
}

}  // namespace platform::win32
