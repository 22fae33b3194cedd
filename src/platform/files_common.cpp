// The half of the files that is the same on every system: whole-file reading and
// writing, built on platform::File (each backend's files.cpp).
#include <string>

#include "platform/platform.h"

namespace platform {

bool readFile(const std::string& path, std::string& out, Error* err) {
  out.clear();
  File f;
  if (!f.open(path, File::Mode::Read, err)) return false;
  char buf[65536];
  for (;;) {
    const std::int64_t n = f.read(buf, sizeof buf, err);
    if (n < 0) return false;
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  if (err) *err = Error();
  return true;
}

bool writeFile(const std::string& path, const std::string& data, Error* err) {
  File f;
  if (!f.open(path, File::Mode::CreateTrunc, err)) return false;
  if (!f.writeAll(data.data(), data.size(), err)) return false;
  f.close();
  if (err) *err = Error();
  return true;
}

}  // namespace platform
