// tarnis-tool lock PATH SECONDS: holds a lock file for that long, then releases it.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/tool/tool.h"
#include "platform/platform.h"

namespace {
int lockCommand(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: tarnis-tool lock PATH SECONDS\n");
    return 2;
  }
  double seconds = 0;
  try {
    std::size_t used = 0;
    // Fractions such as "0.5" are fine. stod ignores trailing text, so "used" refuses "5s"; the
    // throw sends this and negative values down the same path as stod's own exceptions.
    seconds = std::stod(args[1], &used);
    if (used != args[1].size() || seconds < 0) throw std::invalid_argument(args[1]);
  } catch (const std::exception&) {
    std::fprintf(stderr, "tarnis-tool lock: SECONDS must be a number >= 0, not \"%s\"\n",
                 args[1].c_str());
    return 2;
  }
  platform::LockFile lock;
  platform::Error err;
  // A lock held elsewhere is told apart from other errors by the first word, yet both end with 1.
  if (!lock.tryLock(args[0], &err)) {
    if (err.isBusy())
      std::printf("busy: %s\n", err.message().c_str());
    else
      std::printf("error %d: %s\n", err.code(), err.message().c_str());
    std::fflush(stdout);
    return 1;
  }
  std::printf("locked\n");
  // Needed before the sleep: into a pipe the text is buffered, and a waiting reader would see
  // "locked" only after the lock was gone.
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  lock.release();
  return 0;
}
}  // namespace

TARNIS_TOOL_COMMAND("lock", "PATH SECONDS", lockCommand);
