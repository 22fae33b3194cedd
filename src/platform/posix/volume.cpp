// POSIX: statvfs (blocks available to unprivileged users).
#include "platform/volume.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "platform/platform.h"

namespace platform {

// Turns the statvfs answer into bytes: available blocks times f_frsize, the unit they are counted
// in, both widened to 64 bits before multiplying.
std::optional<std::uint64_t> diskFreeBytes(const std::string& path, Error* err) {
  struct statvfs v;
  if (::statvfs(path.c_str(), &v) != 0) {
    if (err) *err = Error::last();
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(v.f_bavail) * static_cast<std::uint64_t>(v.f_frsize);
}

}  // namespace platform
