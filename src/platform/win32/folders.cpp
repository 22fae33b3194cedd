// Win32 backend: the shell's folder query (SHGetFolderPathW, the current path) and the
// profile folder of the account acted for.
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/folders_backend.h"
#include "platform/platform.h"
#include "platform/win32/acting_win32.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {
// Failure is reported only as an empty string, which folder() passes on without an error.
std::string shellFolder(int csidl) {
  wchar_t buf[MAX_PATH] = {0};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf))) return "";
  return win32::fromWide(buf, wcslen(buf));
}

std::string tempFolder() {
  std::vector<wchar_t> buf(MAX_PATH + 2);
  DWORD n = ::GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
  if (n == 0) return "";
  // On success GetTempPathW returns the length without the terminator; when the buffer is too
  // small, it returns the size needed with it. With 262 slots and a result of 300, the buffer
  // grows to 301 and the second call returns 299, the length to convert.
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = ::GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
  }
  return win32::fromWide(buf.data(), n);
}

}  // namespace

std::optional<std::string> foldersbackend::actingFolder(Folder which) {
  const auto* a = win32detail::actingAccount();
  if (!a) return std::nullopt;
  if (which == Folder::LocalAppData) return joinPath(a->profile, "AppData\\Local");
  if (which == Folder::Desktop) return joinPath(a->profile, "Desktop");
  return std::nullopt;
}

std::string foldersbackend::systemFolder(Folder which) {
  switch (which) {
    case Folder::CommonAppData:
      return shellFolder(CSIDL_COMMON_APPDATA);
    case Folder::LocalAppData:
      return shellFolder(CSIDL_LOCAL_APPDATA);
    case Folder::Desktop:
      return shellFolder(CSIDL_DESKTOPDIRECTORY);
    case Folder::CommonDesktop:
      return shellFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    case Folder::Temp:
      return tempFolder();
  }
  return "";
}

}  // namespace platform
