// POSIX backend: advisory flock locks; the lock lives on the open file, not on the name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace platform {
namespace {
// A releasing holder unlinks the name; an opener that raced with it holds a lock on
// a file that no longer has the name. Retry on a fresh file a few times.
constexpr int kAttempts = 8;
}  // namespace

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
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int fd;
    do fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    // Another user's lock file in a shared folder may be read-only to us; flock
    // works on a read-only descriptor just as well.
    if (fd < 0 && errno == EACCES) {
      do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      while (fd < 0 && errno == EINTR);
      if (fd < 0) errno = EACCES;
    }
    if (fd < 0) {
      if (err) *err = Error::last();
      return false;
    }
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      int e = errno;
      ::close(fd);
      if (err) *err = Error(e);
      return false;
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      handle_ = fd;
      path_ = path;
      if (err) *err = Error();
      return true;
    }
    ::close(fd);
  }
  if (err) *err = Error(EWOULDBLOCK);
  return false;
}

void LockFile::release() {
  if (handle_ < 0) return;
  // Unlink first, while the lock is still held: nobody can lock the old file and
  // believe it still stands for the name.
  ::unlink(path_.c_str());
  ::close(handle_);
  handle_ = -1;
  path_.clear();
}

}  // namespace platform
