// One REST download through TlDScKelm::downFilesStrHTTP from a running kelm-sim:
// connects (tcp/ip), reads the port map, downloads NAME to DEST and prints the bytes
// per second and the process's peak resident memory.
//   bench-kelm-download RPC_PORT NAME DEST
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "config/erp.ini.h"
#include "fileserver/kelm.dsc.h"
#include "platform/platform.h"

static long peakRssKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench-kelm-download RPC_PORT NAME DEST\n");
    return 2;
  }
  TqIni::setGlobal(std::make_unique<TqIni>(std::string(argv[3]) + ".ini", true, true));
  TrecIni_quilletComunicacao rec;
  rec.host = rec.ip = "127.0.0.1";
  rec.tcp = std::atoi(argv[1]);
  TlDScKelm& k = TlDScKelm::global();
  if (!k.inicializa(rec) || !k.getPortasSCePreencheIni(false)) {
    std::fprintf(stderr, "no connection to the simulator\n");
    return 1;
  }
  std::string erro;
  auto t0 = std::chrono::steady_clock::now();
  bool ok = k.downFilesStrHTTP(argv[2], argv[3], erro);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!ok) {
    std::fprintf(stderr, "download failed: %s\n", erro.c_str());
    return 1;
  }
  auto size = platform::fileSize(argv[3]).value_or(0);
  std::printf("%.0f %ld\n", static_cast<double>(size) / s, peakRssKiB());
  return 0;
}
