// The half of the lock files that is the same on every system: who holds a lock, its
// moves, and what a try reports. Taking and giving back the system's lock are the
// backends' (lockfile_backend.h).
#include <string>
#include <utility>

#include "platform/lockfile_backend.h"
#include "platform/platform.h"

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
  Error e;
  const std::intptr_t h = lockbackend::acquire(path, &e);
  if (h < 0) {
    if (err) *err = e;
    return false;
  }
  handle_ = h;
  path_ = path;
  if (err) *err = Error();
  return true;
}

void LockFile::release() {
  if (handle_ < 0) return;
  lockbackend::release(handle_, path_);
  handle_ = -1;
  path_.clear();
}

}  // namespace platform
