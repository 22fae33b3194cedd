// bench-log DIR ENTRIES RUNS: four threads each write ENTRIES progress entries through
// the process log (the worker writes the file), and the same entries as plain fprintf
// lines to one file under a mutex. Entries per second count until everything is in
// the file (the log stopped, the FILE closed); latency is each call's own time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "util/qon.lib.Log.h"

namespace {

using Clock = std::chrono::steady_clock;
// nosso and base each prepare a log and hand mede two callbacks, one that writes an entry and one
// that finishes the file. mede runs the first from all the threads at once, timing each call, then
// runs the second before it stops the clock. main alternates the two and compares the medians of
// their throughput, while the latencies are only printed.
constexpr int kThreads = 4;

struct Resultado {
  double porSegundo = 0;
  double medianaNs = 0;
  double p99Ns = 0;
};

// Returns 0 for an empty vector; an even count takes the upper middle value.
double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// `chamada` runs concurrently on the threads and must do its own locking; `fim` runs once, on the
// calling thread, after the joins. n must be above 0, or there is no latency to pick from.
template <class Fn>
Resultado mede(int n, Fn&& chamada, const std::function<void()>& fim) {
  // Sized up front, with one row per thread, so the threads store their latencies without a lock
  // and nothing reallocates while the clock runs.
  std::vector<std::vector<std::uint32_t>> lat(
      kThreads, std::vector<std::uint32_t>(static_cast<std::size_t>(n)));
  std::vector<std::thread> ts;
  const auto t0 = Clock::now();
  // `t` is captured by value because the loop changes it while the threads already run.
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      const std::string msg = "entrada de teste numero ";
      for (int i = 0; i < n; ++i) {
        const auto a = Clock::now();
        chamada(t, i, msg);
        lat[t][static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - a).count());
      }
    });
  for (auto& th : ts) th.join();
  // Counted in the elapsed time, so entries still waiting to be written lower the throughput.
  fim();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::vector<std::uint32_t> todas;
  todas.reserve(static_cast<std::size_t>(n) * kThreads);
  for (auto& v : lat) todas.insert(todas.end(), v.begin(), v.end());
  // With 4 threads and 250000 entries there are 1000000 samples, so these are indexes 500000 and
  // 990000.
  const std::size_t mid = todas.size() / 2, p99 = todas.size() * 99 / 100;
  std::nth_element(todas.begin(), todas.begin() + static_cast<std::ptrdiff_t>(mid), todas.end());
  Resultado r;
  // Read before the second nth_element, which may reorder the samples.
  r.medianaNs = todas[mid];
  std::nth_element(todas.begin(), todas.begin() + static_cast<std::ptrdiff_t>(p99), todas.end());
  r.p99Ns = todas[p99];
  r.porSegundo = static_cast<double>(n) * kThreads / s;
  return r;
}

Resultado nosso(const std::string& dir, int n) {
  // Each run starts without the files of the one before.
  platform::removeTree(dir + "/nosso");
  qlLogI::start("bench", dir + "/nosso");
  std::vector<std::unique_ptr<TqonLog_Utils_Instance>> logs;
  for (int t = 0; t < kThreads; ++t)
    logs.push_back(qlLogI::create_logI("", "bench" + std::to_string(t), 0));
  logs[0]->logMetodoIni("inicio");  // the banner and the file, before the clock runs
  return mede(
      n,
      [&](int t, int i, const std::string& msg) {
        logs[static_cast<std::size_t>(t)]->logMetodoProgresso("m", msg + std::to_string(i));
      },
      [] { qlLogI::termina(true); });
}

Resultado base(const std::string& dir, int n) {
  // Removed first because the "ab" mode appends.
  const std::string arq = dir + "/base.log";
  platform::removeFile(arq);
  std::FILE* f = std::fopen(arq.c_str(), "ab");
  if (!f) {
    std::fprintf(stderr, "bench-log: cannot open %s\n", arq.c_str());
    std::exit(1);
  }
  std::mutex mu;
  // Sized by kThreads: raising that constant without adding names here would leave null pointers
  // for the %s below.
  const char* classes[kThreads] = {"bench0", "bench1", "bench2", "bench3"};
  Resultado r = mede(
      n,
      [&](int t, int i, const std::string& msg) {
        // Taken outside the lock, so the mutex covers just the fprintf; the measured latency
        // includes both, and the wait for the lock.
        const TqlLogMomento m = qlLogI::agora();
        std::lock_guard<std::mutex> lock(mu);
        std::fprintf(f, "%02d:%02d:%02d.%03d > #%s.m: %s%d\r\n", m.hora, m.minuto, m.segundo,
                     m.milissegundo, classes[t], msg.c_str(), i);
      },
      [&] { std::fclose(f); });
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-log DIR [ENTRIES] [RUNS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int n = argc > 2 ? std::max(1000, std::atoi(argv[2])) : 250000;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  std::vector<double> oPs, oMed, oP99, bPs, bMed, bP99;
  // A tenth of the entries, at least 100 given the floor of 1000 above; the results are dropped.
  nosso(dir, n / 10);  // warm-up of both
  base(dir, n / 10);
  for (int i = 0; i < runs; ++i) {
    const Resultado o = nosso(dir, n);
    const Resultado b = base(dir, n);
    oPs.push_back(o.porSegundo);
    oMed.push_back(o.medianaNs);
    oP99.push_back(o.p99Ns);
    bPs.push_back(b.porSegundo);
    bMed.push_back(b.medianaNs);
    bP99.push_back(b.p99Ns);
  }
  // A ratio of two medians, not a median of ratios per run; 300000 against 200000 entries per
  // second gives 1.50, which meets the target.
  const double ratio = mediana(oPs) / mediana(bPs);
  std::printf("%d threads x %d entries, %d runs (medians of the runs)\n", kThreads, n, runs);
  std::printf(
      "process log (worker writes):  %10.0f entries/s  log() median %5.0f ns  p99 %6.0f ns\n",
      mediana(oPs), mediana(oMed), mediana(oP99));
  std::printf(
      "fprintf under a mutex:        %10.0f entries/s  call  median %5.0f ns  p99 %6.0f ns\n",
      mediana(bPs), mediana(bMed), mediana(bP99));
  std::printf("log ratio=%.2f target=1.5 %s\n", ratio, ratio >= 1.5 ? "ok" : "short");
  return 0;
}
