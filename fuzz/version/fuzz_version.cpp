// libFuzzer target: the version reader never crashes, never reads outside the
// input, and a fixed block it reports is really one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/lib.versao.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  versioninfo::MemorySource src(bytes);
  if (auto vi = versioninfo::read(src)) {
    if (vi->fixedValid() && vi->fixedBytes.size() < versioninfo::kFixedMinSize) std::abort();
    (void)vi->findString("040904b0", "FileVersion");
  }
  if (auto vi = versioninfo::parse(bytes)) (void)vi->fileVersion();
  std::string image = bytes;
  if (versioninfo::stampImage(image, 0x0003000200010000ULL, 1) && image.size() != bytes.size())
    std::abort();
  return 0;
}
