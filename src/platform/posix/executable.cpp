// POSIX backend: execute permission through chmod; the file's other mode bits stay.
#include "platform/executable.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

bool markExecutable(const std::string& path, Error* err) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (err) *err = Error::last();
    return false;
  }
  const mode_t mode = st.st_mode & 07777;
  const mode_t want = mode | ((mode & 0444) >> 2);
  if (want != mode && ::chmod(path.c_str(), want) != 0) {
    if (err) *err = Error::last();
    return false;
  }
  return true;
}

}  // namespace platform
