// Any bytes as "erp.ini": open read-only with full reading, salvaComo, open the copy,
// salvaComo again; both copies must be equal. Files live in a private temporary folder
// (set TMPDIR to a tmpfs for speed).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/erp.ini.h"
#include "platform/platform.h"

namespace {
std::string gDir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string base = platform::folder(platform::Folder::Temp);
  gDir = platform::joinPath(base, "fuzz_ini_tqini." + std::to_string(platform::currentProcessId()));
  platform::createDirectories(gDir);
  setenv("TARNIS_SETTINGS_FILE", platform::joinPath(gDir, "none.settings").c_str(), 1);
  TqIni::setEsperaRetentativa([](int) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in = platform::joinPath(gDir, "erp.ini"),
                    one = platform::joinPath(gDir, "one.ini"),
                    two = platform::joinPath(gDir, "two.ini");
  platform::writeFile(in, std::string(reinterpret_cast<const char*>(data), size));
  std::string a, b;
  {
    TqIni ini(in, true, true);
    if (!ini.salvaComo(one)) std::abort();
  }
  {
    TqIni ini(one, true, true);
    if (!ini.salvaComo(two)) std::abort();
  }
  platform::readFile(one, a);
  platform::readFile(two, b);
  if (a != b) std::abort();
  return 0;
}
