// Win32 backend: CreateProcessW with inherited handles, then WaitForSingleObject.
#include "platform/childprocess.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {

// One argument quoted by the rules that CommandLineToArgvW and the C runtime read:
// backslashes double only before a quote or the closing quote.
std::wstring citado(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
  std::wstring r = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t barras = 0;
    while (i < a.size() && a[i] == L'\\') ++i, ++barras;
    if (i == a.size()) {
      r.append(barras * 2, L'\\');
      break;
    }
    if (a[i] == L'"') {
      r.append(barras * 2 + 1, L'\\');
    } else {
      r.append(barras, L'\\');
    }
    r += a[i];
  }
  return r + L"\"";
}

}  // namespace

int runAndWait(const std::string& path, const std::vector<std::string>& args, Error* err) {
  const std::wstring programa = win32::widePath(path);
  std::wstring linha = citado(programa);
  for (const std::string& a : args) linha += L" " + citado(win32::toWide(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(programa.c_str(), linha.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &si, &pi)) {
    if (err) *err = Error::last();
    return -1;
  }
  ::CloseHandle(pi.hThread);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD codigo = 0;
  const bool ok = ::GetExitCodeProcess(pi.hProcess, &codigo) != 0;
  if (err) *err = ok ? Error() : Error::last();
  ::CloseHandle(pi.hProcess);
  return ok ? static_cast<int>(codigo) : -1;
}

}  // namespace platform
