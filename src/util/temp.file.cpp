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

}  // namespace util
