/*
 * Deletes a scope's temporary file when the scope ends, and holds a lock around that for files in
 * use.
 */
#include "util/temp.file.h"

#include "platform/platform.h"
#include "util/qon.lib.Arquivo.h"

namespace util {

TempFile::~TempFile() {
  if (kept_ || path_.empty() || !platform::pathExists(path_)) return;
  if (attempts_ == 0)
    platform::removeFile(path_);
  else
    qlArq::delete_(path_, attempts_, waitMs_, true);
}

namespace {

platform::LockFile travaDe(const std::string& path) {
  platform::LockFile l;
  l.tryLock(qlArq::travaDoTemporario(path));
  return l;
}

}  // namespace

// travaDe must read path before std::move takes it; declaring lock_ before file_ gives that order.
TempFileInUse::TempFileInUse(std::string path, std::uint8_t attempts, std::uint16_t waitMs)
    : lock_(travaDe(path)), file_(std::move(path), attempts, waitMs) {}

}  // namespace util
