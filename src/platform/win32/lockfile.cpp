// Win32 backend: a lock file is a handle opened without any sharing, temporary and
// delete-on-close; the system removes the file when the last handle closes, also
// when the process dies.
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace platform {

LockFile::~LockFile() { release(); }

LockFile::LockFile(LockFile&& o) noexcept : handle_(o.handle_), path_(std::move(o.path_)) {
  o.handle_ = -1;
}

LockFile& LockFile::operator=(LockFile&& o) noexcept {
  if (this != &o) {
    release();
    handle_ = o.handle_;
    path_ = std::move(o.path_);
    o.handle_ = -1;
  }
  return *this;
}

bool LockFile::tryLock(const std::string& path, Error* err) {
  release();
  HANDLE h =
      ::CreateFileW(win32::widePath(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A second open of a held lock fails with 32 (sharing violation): isBusy().
    if (err) *err = Error::last();
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  path_ = path;
  if (err) *err = Error();
  return true;
}

void LockFile::release() {
  if (handle_ < 0) return;
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  path_.clear();
}

}  // namespace platform
