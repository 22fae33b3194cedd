#pragma once
// A temporary file owned by a scope: its destructor deletes the file unless keep()
// was called, so no way out of the operation that made it leaves it behind.
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace util {

class TempFile {
 public:
  // No file yet; assign() names one later.
  TempFile() = default;
  // Deleted with one attempt (platform::removeFile).
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  // Deleted by qlArq::delete_ with that many attempts, waitMs apart (for files a
  // scanner or an indexer may hold open for a moment on Windows).
  TempFile(std::string path, std::uint8_t attempts, std::uint16_t waitMs)
      : path_(std::move(path)), attempts_(attempts), waitMs_(waitMs) {}
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  // Names the file this object owns from now on, to be deleted even after an earlier
  // keep() (the former file is left alone).
  void assign(std::string path) {
    path_ = std::move(path);
    kept_ = false;
  }
  // The file survives this object.
  void keep() { kept_ = true; }

 private:
  std::string path_;
  std::uint8_t attempts_ = 0;  // 0: one plain removal
  std::uint16_t waitMs_ = 0;
  bool kept_ = false;
};

// A temporary next to a target that its writer fills outside the target's own lock
// (the installer's copy of an updater before it is placed): for the object's life it
// holds the lock qlArq::travaDoTemporario names, taken before the file exists and
// released after the file is deleted, so qlArq::apagaTemporarios of another process
// leaves the file alone. Moving the file away (into place) needs no keep(): the
// destructor then finds nothing to delete.
class TempFileInUse {
 public:
  TempFileInUse(std::string path, std::uint8_t attempts, std::uint16_t waitMs);
  TempFileInUse(const TempFileInUse&) = delete;
  TempFileInUse& operator=(const TempFileInUse&) = delete;

  const std::string& path() const { return file_.path(); }
  // False when the lock could not be taken (the file is then unprotected, as a
  // plain TempFile).
  bool marked() const { return lock_.locked(); }

 private:
  platform::LockFile lock_;  // before file_: destroyed after it
  TempFile file_;
};

}  // namespace util
