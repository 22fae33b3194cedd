// bench-window-runner FRAME_FILE RUNS -- OURS... -- BASE...: starts each program in turn
// (alternated pairs) with the frame shim preloaded, times process start to its first
// painted frame, then ends it. Prints the medians and the ratio line (ours / base, the
// median of the pairs' ratios).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

long long nowNs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Milliseconds from start to the first frame; negative when none came within 20 s.
double firstFrame(const std::vector<std::string>& args, const std::string& marker) {
  unlink(marker.c_str());
  std::vector<char*> a;
  for (const auto& s : args) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  const long long t0 = nowNs();
  pid_t pid;
  if (posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), environ) != 0) return -1;
  long long t = -1;
  while (nowNs() - t0 < 20000000000LL) {
    std::ifstream f(marker);
    if (f >> t) break;
    t = -1;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    usleep(200);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return t < 0 ? -1 : static_cast<double>(t - t0) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: bench-window-runner FRAME_FILE RUNS -- OURS... -- BASE...\n");
    return 2;
  }
  const std::string marker = argv[1];
  const int runs = std::max(1, std::atoi(argv[2]));
  std::vector<std::string> ours, base;
  std::vector<std::string>* cur = nullptr;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      cur = cur == nullptr ? &ours : &base;
      continue;
    }
    if (cur) cur->push_back(argv[i]);
  }
  std::vector<double> to, tb, ratios;
  firstFrame(ours, marker);  // warm-up of both
  firstFrame(base, marker);
  for (int i = 0; i < runs; ++i) {
    const double o = firstFrame(ours, marker);
    const double b = firstFrame(base, marker);
    if (o < 0 || b < 0) {
      std::fprintf(stderr, "a program showed no frame (ours %.1f, base %.1f)\n", o, b);
      return 1;
    }
    to.push_back(o);
    tb.push_back(b);
    ratios.push_back(o / b);
  }
  const double r = median(ratios);
  std::printf(
      "first frame, %d alternated pairs (medians): ours %.1f ms, minimal Qt program %.1f ms\n",
      runs, median(to), median(tb));
  std::printf("window ratio=%.2f target=1.5 %s\n", r, r <= 1.5 ? "ok" : "short");
  return 0;
}
