// POSIX backend of ql7zip's library route: p7zip's 7z.so.
// The default library file of the route.
#include <string>

#include "platform/platform.h"
#include "util/ql7zip.detail.h"

namespace ql7zip_detail {

std::string bibliotecaPadrao(const std::string& pstrDir) {
  return pstrDir.empty() ? "/usr/lib/p7zip/7z.so" : platform::joinPath(pstrDir, "7z.so");
}

}  // namespace ql7zip_detail
