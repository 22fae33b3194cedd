// bench-compress TREE WORK [RUNS]: writes a .7z of TREE's contents with ql7zip::Compacta
// and with `7z a` (LZMA2, the default level, the default threads), each in a child
// process of its own (timed, peak memory read the same way), in alternated pairs.
// Prints the medians, the sizes and the ratio line (7z's time / ours, the median of the
// pairs' ratios).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "util/ql7zip.h"

namespace {

// Each pair forks one child per compressor and turns its exit status, wall time and resource usage
// into a Run. Both children go through the same inChild path, so the cost of the fork and the exit
// falls on both sides. main collects the times and the per-pair ratios, keeps the highest memory
// peaks, and reads the archive sizes from the files of the last pair. The verdict needs both the
// speed target and a lower memory peak than 7z.
struct Run {
  double seconds = 0;
  long maxRssKiB = 0;
  bool ok = false;
};

// The child leaves with _exit, so stdio text still buffered from the parent is not printed a
// second time. wait4 returns the usage of just this child, with ru_maxrss in KiB on Linux. If the
// fork or the wait fails, the default Run comes back with ok false; a child killed by a signal
// also gives ok false.
Run inChild(const std::function<int()>& body) {
  Run r;
  const auto t = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  struct rusage ru {};
  if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  r.maxRssKiB = ru.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// Works on a copy, so the caller's order is kept. An even count averages the two middle values: 1,
// 2, 3, 4 gives 2.5. The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench-compress TREE WORK [RUNS]\n");
    return 2;
  }
  // Done before any fork so that the child running Compacta inherits it; an exec'd 7z sets its own
  // locale from the environment.
  std::setlocale(LC_ALL, "C.UTF-8");
  const std::string tree = argv[1];
  const std::string work = argv[2];
  // atoi gives 0 for text that is not a number, so the floor of 1 also keeps the medians from
  // seeing an empty vector.
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const std::string oursFile = work + "/ours.7z", theirsFile = work + "/7z.7z";

  std::vector<platform::DirEntry> top;
  platform::listDirectory(tree, top);
  TaryDinStr origem;
  // The entries of TREE are passed, not TREE itself, to match the "." that 7z gets from inside
  // TREE.
  for (const auto& e : top) origem.push_back(platform::joinPath(tree, e.name));
  auto ours = [&] {
    std::string erro;
    if (!ql7zip::Compacta(oursFile, origem, "", &erro)) {
      std::fprintf(stderr, "bench-compress: %s\n", erro.c_str());
      return 1;
    }
    return 0;
  };
  // Runs inside the forked child, so the redirected stdout and the changed directory never reach
  // the benchmark process.
  auto theirs = [&] {
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 1);
    if (::chdir(tree.c_str()) != 0) return 127;
    ::execl("/usr/bin/7z", "7z", "a", "-t7z", "-m0=lzma2", "-bd", theirsFile.c_str(), ".",
            static_cast<char*>(nullptr));
    // Reached only when execl fails; the nonzero code makes inChild report ok as false.
    return 127;
  };

  std::vector<double> to, tt, ratios;
  long rssOurs = 0, rssTheirs = 0;
  for (int i = 0; i < runs; ++i) {
    // `7z a` updates an archive that already exists, so a leftover file would change the work
    // being timed.
    platform::removeFile(oursFile);
    platform::removeFile(theirsFile);
    Run a = inChild(ours);
    Run b = inChild(theirs);
    if (!a.ok || !b.ok) {
      std::fprintf(stderr, "bench-compress: compression failed (ours %d, 7z %d)\n", a.ok, b.ok);
      return 1;
    }
    to.push_back(a.seconds);
    tt.push_back(b.seconds);
    // Above 1 means ours was faster: 9 s for 7z against 10 s for ours gives 0.90.
    ratios.push_back(b.seconds / a.seconds);
    // Memory keeps the worst run, not the median.
    rssOurs = std::max(rssOurs, a.maxRssKiB);
    rssTheirs = std::max(rssTheirs, b.maxRssKiB);
    std::printf("pair %d: ours %.3f s, 7z a %.3f s\n", i + 1, a.seconds, b.seconds);
  }
  const double ratio = median(ratios);
  const double so = static_cast<double>(platform::fileSize(oursFile).value_or(0)) / 1048576.0;
  const double st = static_cast<double>(platform::fileSize(theirsFile).value_or(0)) / 1048576.0;
  platform::removeFile(oursFile);
  platform::removeFile(theirsFile);
  std::printf("%d alternated pairs (medians)\n", runs);
  std::printf("ql7zip::Compacta: %.3f s  peak memory %.1f MiB  archive %.1f MiB\n", median(to),
              rssOurs / 1024.0, so);
  std::printf("7z a:             %.3f s  peak memory %.1f MiB  archive %.1f MiB\n", median(tt),
              rssTheirs / 1024.0, st);
  const bool memoria = rssOurs < rssTheirs;
  std::printf("memory below 7z's: %s\n", memoria ? "yes" : "no");
  std::printf("compress ratio=%.2f target=0.8 %s\n", ratio,
              ratio >= 0.8 && memoria ? "ok" : "short");
  return 0;
}
