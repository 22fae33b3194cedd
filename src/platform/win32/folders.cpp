// Win32 backend: the shell's folder query (SHGetFolderPathW, the current path);
// the environment overrides are read on every call so that tests can move them.
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/acting_win32.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {
std::string shellFolder(int csidl) {
  wchar_t buf[MAX_PATH] = {0};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf))) return "";
  return win32::fromWide(buf, wcslen(buf));
}

std::string tempFolder() {
  std::vector<wchar_t> buf(MAX_PATH + 2);
  DWORD n = ::GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
  if (n == 0) return "";
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = ::GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
  }
  return win32::fromWide(buf.data(), n);
}

std::string firstSet(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    std::string v = win32::envValue(n);
    if (!v.empty()) return v;
  }
  return "";
}
}  // namespace

std::string folder(Folder which) {
  std::string out;
  // The account acted for has its own folders under its profile, whatever this
  // process's (the administrator's) say.
  if (const auto* a = win32detail::actingAccount()) {
    if (which == Folder::LocalAppData) return joinPath(a->profile, "AppData\\Local");
    if (which == Folder::Desktop) return joinPath(a->profile, "Desktop");
  }
  switch (which) {
    case Folder::CommonAppData:
      out = firstSet({"TARNIS_COMMON_APPDATA"});
      if (out.empty()) out = shellFolder(CSIDL_COMMON_APPDATA);
      break;
    case Folder::LocalAppData:
      out = firstSet({"TARNIS_LOCAL_APPDATA", "XDG_DATA_HOME"});
      if (out.empty()) out = shellFolder(CSIDL_LOCAL_APPDATA);
      break;
    case Folder::Desktop:
      out = firstSet({"TARNIS_DESKTOP"});
      if (out.empty()) out = shellFolder(CSIDL_DESKTOPDIRECTORY);
      break;
    case Folder::CommonDesktop:
      out = firstSet({"TARNIS_COMMON_DESKTOP"});
      if (out.empty()) out = shellFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
      break;
    case Folder::Temp:
      out = firstSet({"TMPDIR"});
      if (out.empty()) out = tempFolder();
      break;
  }
  return excludeTrailingSep(out);
}

}  // namespace platform
