// bench-archive ARCHIVE WORK [RUNS]: extracts ARCHIVE with ql7zip::descompacta and with
// the 7z program, each run in a child process of its own (so both are timed and their
// peak memory read the same way), alternating. Prints the medians and the ratio line.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "util/ql7zip.h"

namespace {

struct Run {
  double seconds = 0;
  long maxRssKiB = 0;
  bool ok = false;
};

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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench-archive ARCHIVE WORK [RUNS]\n");
    return 2;
  }
  const std::string archive = argv[1];
  const std::string work = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::string oursDir = work + "/ours", theirsDir = work + "/7z";

  auto ours = [&] {
    std::string erro;
    if (!ql7zip::descompacta(archive, "", oursDir, "", &erro)) {
      std::fprintf(stderr, "bench-archive: %s\n", erro.c_str());
      return 1;
    }
    return 0;
  };
  // The 7z program as it runs by default, and (for reference, not for the ratio) with
  // one thread, as our decoder works.
  auto sevenZip = [&](const char* threads) {
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 1);
    std::string out = "-o" + theirsDir;
    ::execl("/usr/bin/7z", "7z", "x", "-y", "-bd", threads, out.c_str(), archive.c_str(),
            static_cast<char*>(nullptr));
    return 127;
  };
  auto theirs = [&] { return sevenZip("-mmt=on"); };
  auto theirs1 = [&] { return sevenZip("-mmt=1"); };

  std::vector<double> to, tt, t1;
  long rssOurs = 0, rssTheirs = 0;
  // One warm-up of each (page cache, first-touch costs), then alternate.
  for (int i = -1; i < runs; ++i) {
    platform::removeTree(oursDir);
    platform::removeTree(theirsDir);
    ::sync();
    Run a = inChild(ours);
    platform::removeTree(oursDir);
    platform::removeTree(theirsDir);
    ::sync();
    Run b = inChild(theirs);
    platform::removeTree(theirsDir);
    ::sync();
    Run c = inChild(theirs1);
    if (!a.ok || !b.ok || !c.ok) {
      std::fprintf(stderr, "bench-archive: extraction failed (ours %d, 7z %d)\n", a.ok, b.ok);
      return 1;
    }
    if (i < 0) continue;
    to.push_back(a.seconds);
    tt.push_back(b.seconds);
    t1.push_back(c.seconds);
    rssOurs = std::max(rssOurs, a.maxRssKiB);
    rssTheirs = std::max(rssTheirs, b.maxRssKiB);
  }
  platform::removeTree(oursDir);
  platform::removeTree(theirsDir);
  const double mo = median(to), mt = median(tt), ratio = mt / mo;
  const double mib = static_cast<double>(platform::fileSize(archive).value_or(0)) / 1048576.0;
  std::printf("archive %s, %.1f MiB, %d runs each (medians)\n", archive.c_str(), mib, runs);
  std::printf("ql7zip::descompacta: %.3f s  peak memory %.1f MiB\n", mo, rssOurs / 1024.0);
  std::printf("7z x:                %.3f s  peak memory %.1f MiB\n", mt, rssTheirs / 1024.0);
  std::printf("7z x -mmt=1:         %.3f s  (one thread, for reference)\n", median(t1));
  std::printf("archive ratio=%.2f target=0.9 %s\n", ratio, ratio >= 0.9 ? "ok" : "short");
  return 0;
}
