// quillet-stub: a stand-in for the workstation updater in tests. Appends one line
// with its arguments, separated by single blanks, to the file named by
// QUILLET_STUB_LOG (when set) and exits 0. It carries a version resource, so
// copies of it can be placed as "quillet.exe" (tarnis-tool stamp-version gives a
// copy another version). The same source builds the Windows quillet-stub.exe.
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
  const std::string log = platform::getEnv("QUILLET_STUB_LOG").value_or("");
  if (log.empty()) return 0;
  std::string line;
  for (const auto& a : platform::programArguments(argc, argv)) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  line += '\n';
  // One write in append mode: lines of concurrent stubs do not interleave.
  platform::File f;
  if (!f.open(log, platform::File::Mode::Append)) return 0;
  f.writeAll(line.data(), line.size());
  return 0;
}
