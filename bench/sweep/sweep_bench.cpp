// Times one full discovery sweep and prints the raw
// figures: wall time, the physical limit (waves of 256 waiting sockets times the
// wait), peak threads and sockets, and the CPU time the process used during it.
//
//   bench_sweep worker|main [MIN MAX WAIT_MS] [--broadcast]
//                                               the sweep, called from a second
//                                               thread or from the main thread
//                                               (which then pumps every 5 ms); local
//                                               mode unless --broadcast
//   bench_sweep pump-floor N                    CPU of N bare 5 ms timed waits
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "net/lib.UDP.consts.h"
#include "net/lib.udp.Cliente.h"

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int pumpFloor(int n) {
  std::mutex m;
  std::condition_variable cv;
  const double cpu0 = cpuSeconds();
  for (int i = 0; i < n; ++i) {
    std::unique_lock<std::mutex> lk(m);
    cv.wait_for(lk, std::chrono::milliseconds(UDPConsts::kPassoEsperaMs));
  }
  std::printf("pump_waits=%d pump_cpu_s=%.4f\n", n, cpuSeconds() - cpu0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bench_sweep worker|main [MIN MAX WAIT_MS] [--broadcast] | pump-floor N\n");
    return 2;
  }
  if (std::strcmp(argv[1], "pump-floor") == 0)
    return pumpFloor(argc > 2 ? std::atoi(argv[2]) : 200);
  const bool onMain = std::strcmp(argv[1], "main") == 0;
  bool local = true;
  int nums[3] = {UDPConsts::kPortaMin, UDPConsts::kPortaMax, UDPConsts::kTimeOutMs};
  int given = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--broadcast") == 0)
      local = false;
    else if (given < 3)
      nums[given++] = std::atoi(argv[i]);
  }
  const int min = nums[0];
  const int max = nums[1];
  const int wait = nums[2];
  const int ports = max - min + 1;
  const int waves = (ports + UDPConsts::kMaxThreads - 1) / UDPConsts::kMaxThreads;
  const double limitMs = static_cast<double>(waves) * wait;

  TaryDinStr replies;
  TlUDPCliente::Estatisticas st;
  auto sweep = [&] {
    TlUDPCliente::testeBroadCast(min, max, wait, replies, UDPConsts::kRequisicaoPS, local, &st);
  };
  const double cpu0 = cpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  if (onMain) {
    sweep();
  } else {
    std::thread caller(sweep);
    caller.join();
  }
  const double wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpuSeconds() - cpu0;

  std::printf("caller=%s mode=%s ports=%d wait_ms=%d waves=%d limit_ms=%.0f\n",
              onMain ? "main" : "worker", local ? "local" : "broadcast", ports, wait, waves,
              limitMs);
  std::printf(
      "wall_ms=%.1f ratio=%.4f threads_max=%d sockets_max=%d datagrams=%d replies=%zu cpu_s=%.4f\n",
      wallMs, wallMs / limitMs, st.threadsMax + (onMain ? 0 : 1), st.socketsMax, st.datagramas,
      replies.size(), cpu);
  return 0;
}
