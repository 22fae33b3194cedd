// Win32 backend: shell links through COM (IShellLinkW, IPersistFile); the thread's
// COM apartment is entered for the call and left afterwards.
#include "platform/shortcut.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {
bool failHr(Error* err, HRESULT hr) {
  // HRESULT_FROM_WIN32 keeps the Windows code in the low word.
  const int code = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<int>(hr);
  if (err) *err = Error(code);
  return false;
}
}  // namespace

bool createShortcut(const ShortcutSpec& spec, Error* err) {
  // A read-only link is one the system will not delete, so it is not replaced either:
  // Windows' MoveFileExW refuses it with access denied, wine's would replace it.
  const DWORD attributes = ::GetFileAttributesW(win32::widePath(spec.linkPath).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    if (err) *err = Error(ERROR_ACCESS_DENIED);
    return false;
  }
  const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const bool mustUninit = SUCCEEDED(init);
  IShellLinkW* link = nullptr;
  HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link));
  bool ok = false;
  // Saved beside the link and moved over it: a link that cannot be replaced stays. It is
  // marked in use while it exists (the lock file beside it, taken before it is made and
  // released after it is gone): the next writer of the link removes only what a killed
  // writer left.
  const std::string tmp = spec.linkPath + "." + temporaryNameSuffix() + ".lnk";
  LockFile marca;
  marca.tryLock(tmp + ".lock");
  if (FAILED(hr)) {
    failHr(err, hr);
  } else {
    link->SetPath(win32::widePath(spec.target).c_str());
    link->SetDescription(win32::toWide(spec.description).c_str());
    if (!spec.arguments.empty()) link->SetArguments(win32::toWide(spec.arguments).c_str());
    if (!spec.workingDir.empty())
      link->SetWorkingDirectory(win32::widePath(spec.workingDir).c_str());
    IPersistFile* file = nullptr;
    hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (FAILED(hr)) {
      failHr(err, hr);
    } else {
      hr = file->Save(win32::widePath(tmp).c_str(), FALSE);
      file->Release();
      if (FAILED(hr)) {
        failHr(err, hr);
      } else if (!::MoveFileExW(win32::widePath(tmp).c_str(),
                                win32::widePath(spec.linkPath).c_str(),
                                MOVEFILE_REPLACE_EXISTING)) {
        if (err) *err = Error::last();
      } else {
        ok = true;
        if (err) *err = Error();
      }
    }
    link->Release();
  }
  ::DeleteFileW(win32::widePath(tmp).c_str());
  if (mustUninit) ::CoUninitialize();
  return ok;
}

}  // namespace platform
