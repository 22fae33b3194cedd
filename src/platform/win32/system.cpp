// Win32 backend: Windows 7 or later; the version from RtlGetVersion (GetVersionEx
// answers what the manifest claims), the product name from the registry.
#include <windows.h>
// shellapi.h (CommandLineToArgvW) needs windows.h first.
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/system_backend.h"
#include "platform/win32/wide.h"

namespace platform {

std::string systembackend::runningExecutable() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return win32::fromWide(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

std::vector<std::string> programArguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  // The narrow argv serves only when the wide command line cannot be split. Both ways leave out
  // the program name at index 0.
  if (!wide)
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
  std::vector<std::string> out;
  for (int i = 1; i < n; ++i) out.push_back(win32::fromWide(wide[i], wcslen(wide[i])));
  ::LocalFree(wide);
  return out;
}

int currentProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

std::string systembackend::logonName() {
  wchar_t buf[257] = {0};
  DWORD n = 257;
  if (!::GetUserNameW(buf, &n)) return std::string();
  return win32::fromWide(buf, wcslen(buf));
}

std::string computerName() {
  wchar_t buf[MAX_COMPUTERNAME_LENGTH + 2] = {0};
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(buf, &n)) return std::string();
  return win32::fromWide(buf, n);
}

std::optional<std::string> getEnv(const std::string& name) {
  const std::wstring w = win32::toWide(name);
  ::SetLastError(0);
  DWORD n = ::GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) {
    // Zero alone does not tell a missing variable from other cases, hence the error code, cleared
    // before the call so that an old one cannot be mistaken for this answer.
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::vector<wchar_t> buf(n + 1);
  // The first call returned the size with the terminator, this one returns the length without it:
  // for "abc", 4 and then 3.
  n = ::GetEnvironmentVariableW(w.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
  return win32::fromWide(buf.data(), n);
}

bool isAdmin() {
  // The elevation type of the process token (information class 18), read into four
  // bytes: any answer counts, as the installer has always asked it.
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD value = 0, size = 0;
  const bool ok = ::GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(18), &value,
                                        sizeof value, &size) != 0;
  ::CloseHandle(token);
  return ok && value != 0;
}

OsVersion osVersion() {
  OsVersion v;
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                  : nullptr;
  if (fn && fn(&info) == 0) {
    v.major = static_cast<int>(info.dwMajorVersion);
    v.minor = static_cast<int>(info.dwMinorVersion);
    v.build = static_cast<int>(info.dwBuildNumber);
    v.server = info.wProductType != VER_NT_WORKSTATION;
  }
  // Version 10.0 build 10240 is the first that does not count as older. Windows 11 still reports
  // major 10, so only the build tells it apart: 19045 gives false, 22000 true.
  v.olderThanWindows10 = !(v.major > 10 || (v.major == 10 && v.build > 10239));
  v.isWindows11 = v.major >= 10 && v.build >= 22000;
  wchar_t name[256] = {0};
  DWORD size = sizeof name;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                     L"ProductName", RRF_RT_REG_SZ, nullptr, name, &size) == ERROR_SUCCESS)
    v.productName = win32::fromWide(name, wcslen(name));
  return v;
}

void systembackend::writeDebugLine(const std::string& line) {
  ::OutputDebugStringW(win32::toWide(line).c_str());
}

}  // namespace platform
