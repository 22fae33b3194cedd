// POSIX backend: stat/utimensat/chmod on Linux.
#include "platform/fileattr.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {

bool copyTimeAndAttributes(const std::string& from, const std::string& to, Error* err) {
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) {
    if (err) *err = Error::last();
    return false;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0 ||
      ::chmod(to.c_str(), st.st_mode & 07777) != 0) {
    if (err) *err = Error::last();
    return false;
  }
  if (err) *err = Error();
  return true;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace platform
