// Win32 backend of ql7zip's library route: the carried 7z.dll of the program's own word
// size. Windows 7 or later.
// The default library file of the route.
#include <string>

#include "platform/platform.h"
#include "util/lib.dll.h"
#include "util/ql7zip.detail.h"

namespace ql7zip_detail {

std::string bibliotecaPadrao(const std::string& pstrDir) {
  const int tipo = sizeof(void*) == 8 ? lDll::kDll7z221_64 : lDll::kDll7z221_32;
  const std::string dir =
      pstrDir.empty() ? platform::extractFilePath(platform::executablePath()) : pstrDir;
  const std::string arq = lDll::getArquivoDll(tipo, dir);
  // The window writes it while it is open; any other user of the archive class writes
  // it here (a failure shows when the route loads it).
  if (!platform::fileExists(arq)) lDll::extraiDll(tipo, dir);
  return arq;
}

}  // namespace ql7zip_detail
