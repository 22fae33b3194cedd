// Win32 backend: a lock file is a handle opened without any sharing, temporary and
// delete-on-close; the system removes the file when the last handle closes, also
// when the process dies.
#include <windows.h>

#include <string>

#include "platform/lockfile_backend.h"
#include "platform/win32/wide.h"

namespace platform::lockbackend {

std::intptr_t acquire(const std::string& path, Error* err) {
  HANDLE h =
      ::CreateFileW(win32::widePath(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A second open of a held lock fails with 32 (sharing violation): isBusy().
    *err = Error::last();
    return -1;
  }
  return reinterpret_cast<std::intptr_t>(h);
}

void release(std::intptr_t handle, const std::string&) {
  ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace platform::lockbackend
