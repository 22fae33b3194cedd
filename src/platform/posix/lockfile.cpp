// POSIX backend: advisory flock locks; the lock lives on the open file, not on the name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/lockfile_backend.h"

namespace platform::lockbackend {
namespace {
// A releasing holder unlinks the name; an opener that raced with it holds a lock on
// a file that no longer has the name. Retry on a fresh file a few times.
constexpr int kAttempts = 8;
}  // namespace

std::intptr_t acquire(const std::string& path, Error* err) {
  int ultimo = EWOULDBLOCK;  // what the last attempt met, when none took the lock
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int fd;
    do fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    // Another user's lock file in a shared folder may be read-only to us; flock
    // works on a read-only descriptor just as well.
    if (fd < 0 && errno == EACCES) {
      do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      while (fd < 0 && errno == EINTR);
      // Gone between the two opens: its holder released it and removed the name, so
      // the next attempt makes a fresh file of our own. (A folder we may not write
      // to gives this every time, and ends as the refusal it is.)
      if (fd < 0 && errno == ENOENT) {
        ultimo = EACCES;
        continue;
      }
      if (fd < 0) errno = EACCES;
    }
    if (fd < 0) {
      *err = Error::last();
      return -1;
    }
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int e = errno;
      ::close(fd);
      *err = Error(e);
      return -1;
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return fd;
    ::close(fd);
    ultimo = EWOULDBLOCK;
  }
  *err = Error(ultimo);
  return -1;
}

void release(std::intptr_t handle, const std::string& path) {
  // Unlink first, while the lock is still held: nobody can lock the old file and
  // believe it still stands for the name.
  ::unlink(path.c_str());
  ::close(static_cast<int>(handle));
}

}  // namespace platform::lockbackend
