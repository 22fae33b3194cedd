// Any bytes: parse, save, parse again; the second save must equal the first, and
// writing a key must not disturb that.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/lib.IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  ini::IniFile a;
  a.parse(bytes);
  a.writeString("db", "porta", platform::ansiToUtf8(bytes.substr(0, 16)));
  const std::string once = a.serialize();
  ini::IniFile b;
  b.parse(once);
  if (b.serialize() != once) std::abort();
  if (b.readString("db", "porta", "?") != a.readString("db", "porta", "!")) std::abort();
  return 0;
}
