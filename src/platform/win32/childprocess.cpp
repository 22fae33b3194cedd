// Win32 backend: CreateProcessW with inherited handles, then WaitForSingleObject.
#include "platform/childprocess.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/wide.h"

namespace platform {

int runAndWait(const std::string& path, const std::vector<std::string>& args, Error* err) {
  // The program's name with the system's separators before it is quoted: a '/' turned
  // into '\\' afterwards could escape the closing quote.
  std::string nome = path;
  std::replace(nome.begin(), nome.end(), '/', '\\');
  std::string linha = quoteCommandLineArgument(nome);
  for (const std::string& a : args) linha += " " + quoteCommandLineArgument(a);
  std::wstring largura = win32::toWide(linha);
  const std::wstring programa = win32::widePath(path);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(programa.c_str(), largura.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &si, &pi)) {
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
