#pragma once
// Win32 backend only: UTF-8 inside, UTF-16 at the system boundary. Every text that
// goes to or comes from a wide Windows call passes through these two functions.
#include <string>

namespace platform::win32 {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring toWide(const std::string& utf8);
// UTF-16 to UTF-8 (through the platform codec); a lone surrogate becomes U+FFFD.
std::string fromWide(const wchar_t* wide, std::size_t n);
std::string fromWide(const std::wstring& wide);
// A path for the wide file calls: '/' becomes '\\' (the system accepts both, but
// some calls, such as the shell's, do not).
std::wstring widePath(const std::string& utf8);
// The environment variable as the process sees it now (GetEnvironmentVariableW);
// empty when unset.
std::string envValue(const char* name);

}  // namespace platform::win32
