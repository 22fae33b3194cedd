// Win32 backend: shell links through COM (IShellLinkW, IPersistFile); the thread's
// COM apartment is entered for the call and left afterwards.
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include "platform/shortcut_backend.h"
#include "platform/win32/wide.h"

namespace platform::shortcutbackend {
namespace {
bool failHr(Error* err, HRESULT hr) {
  // HRESULT_FROM_WIN32 keeps the Windows code in the low word.
  const int code = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<int>(hr);
  *err = Error(code);
  return false;
}
}  // namespace

// IPersistFile::Save wants the name to end in ".lnk".
const char* const kTemporaryEnding = ".lnk";

bool writeLink(const ShortcutSpec& spec, const std::string& path, Error* err) {
  const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const bool mustUninit = SUCCEEDED(init);
  IShellLinkW* link = nullptr;
  HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link));
  bool ok = false;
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
      hr = file->Save(win32::widePath(path).c_str(), FALSE);
      file->Release();
      ok = SUCCEEDED(hr) || failHr(err, hr);
    }
    link->Release();
  }
  if (mustUninit) ::CoUninitialize();
  return ok;
}

bool moveOver(const std::string& from, const std::string& to, Error* err) {
  if (::MoveFileExW(win32::widePath(from).c_str(), win32::widePath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING))
    return true;
  *err = Error::last();
  return false;
}

}  // namespace platform::shortcutbackend
