// Win32 backend: the attribute word and the last-write time (GetFileAttributesExW,
// SetFileTime); file identity from the volume serial number and the file index.
#include "platform/fileattr.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {
HANDLE openForInfo(const std::string& path, DWORD access) {
  return ::CreateFileW(win32::widePath(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
}  // namespace

bool copyTimeAndAttributes(const std::string& from, const std::string& to, Error* err) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!::GetFileAttributesExW(win32::widePath(from).c_str(), GetFileExInfoStandard, &d)) {
    if (err) *err = Error::last();
    return false;
  }
  // The read-only attribute goes on last: it would refuse the time change.
  const std::wstring wto = win32::widePath(to);
  HANDLE h = openForInfo(to, FILE_WRITE_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) {
    if (err) *err = Error::last();
    return false;
  }
  const bool timeOk = ::SetFileTime(h, nullptr, &d.ftLastAccessTime, &d.ftLastWriteTime) != 0;
  const DWORD e = ::GetLastError();
  ::CloseHandle(h);
  if (!timeOk) {
    if (err) *err = Error(static_cast<int>(e));
    return false;
  }
  DWORD a = d.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_DIRECTORY);
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileAttributesW(wto.c_str(), a)) {
    if (err) *err = Error::last();
    return false;
  }
  if (err) *err = Error();
  return true;
}

bool sameFile(const std::string& a, const std::string& b) {
  HANDLE ha = openForInfo(a, 0), hb = openForInfo(b, 0);
  bool same = false;
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (ha != INVALID_HANDLE_VALUE && hb != INVALID_HANDLE_VALUE &&
      ::GetFileInformationByHandle(ha, &ia) && ::GetFileInformationByHandle(hb, &ib))
    same = ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
  if (ha != INVALID_HANDLE_VALUE) ::CloseHandle(ha);
  if (hb != INVALID_HANDLE_VALUE) ::CloseHandle(hb);
  return same;
}

}  // namespace platform
