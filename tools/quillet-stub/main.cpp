// quillet-stub: a stand-in for the workstation updater in tests. Appends one line
// with its arguments, separated by single blanks, to the file named by
// QUILLET_STUB_LOG (when set) and exits 0. It carries a version resource, so
// copies of it can be placed as "quillet.exe" (tarnis-tool stamp-version gives a
// copy another version).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* log = std::getenv("QUILLET_STUB_LOG");
  if (!log || !*log) return 0;
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  line += '\n';
  // One write with O_APPEND: lines of concurrent stubs do not interleave.
  int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  ssize_t w = ::write(fd, line.data(), line.size());
  (void)w;
  ::close(fd);
  return 0;
}
