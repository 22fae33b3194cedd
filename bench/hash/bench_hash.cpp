// bench-hash FILE [RUNS]: hashArquivo of a file in the page cache against
// `cat FILE >/dev/null`, in alternated pairs; prints the medians and the ratio line
// (cat's time / ours, the median of the pairs' ratios).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "util/lib.hash.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const Clock::time_point& a) {
  return std::chrono::duration<double>(Clock::now() - a).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds that `cat FILE >/dev/null` takes, start to exit; negative when it fails.
double timeCat(const std::string& file) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(file.c_str()), nullptr};
  const auto t = Clock::now();
  pid_t pid;
  const int rc = posix_spawnp(&pid, "cat", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds(t);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-hash FILE [RUNS]\n");
    return 2;
  }
  const std::string file = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  const auto size = platform::fileSize(file);
  if (!size || *size == 0) {
    std::fprintf(stderr, "bench-hash: cannot read %s\n", file.c_str());
    return 1;
  }
  const double gb = static_cast<double>(*size) / 1e9;
  std::vector<double> ours, cat, ratios;
  std::string h;
  // One warm-up of each, then alternate so both see the same machine state.
  hashArquivo(file, h);
  timeCat(file);
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    if (!hashArquivo(file, h)) return 1;
    const double o = seconds(t);
    const double c = timeCat(file);
    if (c < 0) {
      std::fprintf(stderr, "bench-hash: cat failed\n");
      return 1;
    }
    ours.push_back(o);
    cat.push_back(c);
    ratios.push_back(c / o);
  }
  const double ratio = median(ratios);
  std::printf("file %s, %.2f GB, %d alternated pairs (medians)\n", file.c_str(), gb, runs);
  std::printf("hashArquivo:       %6.1f ms  %5.2f GB/s  hash %s\n", median(ours) * 1e3,
              gb / median(ours), h.c_str());
  std::printf("cat FILE >/dev/null: %6.1f ms  %5.2f GB/s\n", median(cat) * 1e3, gb / median(cat));
  std::printf("hash ratio=%.2f target=1.2 %s\n", ratio, ratio >= 1.2 ? "ok" : "short");
  return 0;
}
