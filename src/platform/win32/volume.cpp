// Win32 backend: GetDiskFreeSpaceExW (the space this caller may use, quotas included).
#include "platform/volume.h"

#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace platform {

std::optional<std::uint64_t> diskFreeBytes(const std::string& path, Error* err) {
  ULARGE_INTEGER avail;
  if (!::GetDiskFreeSpaceExW(win32::widePath(path).c_str(), &avail, nullptr, nullptr)) {
    if (err) *err = Error::last();
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(avail.QuadPart);
}

}  // namespace platform
