// Times "process start -> Quillet started" for the installer's hand-off and for the
// baseline, alternating runs; prints medians and the ratio.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Each measurement spawns a program and polls a marker file until it has content, which stands for
// the stub having started. The children inherit this environment, and with it the QUILLET_STUB_LOG
// path that main polls. main alternates the two programs and stops at the first run that fails or
// times out.
extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

double runOnce(const std::vector<std::string>& argv, const std::string& marker) {
  // A marker left by the previous run would end the wait at once.
  unlink(marker.c_str());
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), environ) != 0) return -1;
  struct stat st;
  // Bounded: at most 10 s.
  while (stat(marker.c_str(), &st) != 0 || st.st_size == 0) {
    if (Clock::now() - t0 > std::chrono::seconds(10)) return -1;
    usleep(50);
  }
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  // Reaps the child after the time is taken, so its exit is not counted.
  waitpid(pid, nullptr, 0);
  return ms;
}

// An even count takes the upper middle value: 40 runs give index 20.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: runner TARNIS BASELINE STUB [RUNS]\n");
    return 2;
  }
  std::string marker = std::getenv("QUILLET_STUB_LOG");
  int runs = argc > 4 ? std::atoi(argv[4]) : 40;
  std::vector<double> tarnis, base;
  for (int i = 0; i < runs; ++i) {
    double t = runOnce({argv[1]}, marker);
    double b = runOnce({argv[2], argv[3]}, marker);
    if (t < 0 || b < 0) {
      std::fprintf(stderr, "a run did not start the stub\n");
      return 1;
    }
    tarnis.push_back(t);
    base.push_back(b);
  }
  double mt = median(tarnis), mb = median(base);
  std::printf("handoff_median_ms=%.3f baseline_median_ms=%.3f runs=%d\n", mt, mb, runs);
  // Lower is better here: 10.5 ms over 10 ms gives 1.05, within the target.
  double ratio = mt / mb;
  std::printf("handoff ratio=%.3f target=1.1 %s\n", ratio, ratio <= 1.1 ? "ok" : "short");
  return 0;
}
