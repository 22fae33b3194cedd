// tarnis-tool sweep and probe: the discovery sweep and the port probes from the
// command line, for administrators and for our own checks.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/tool/tool.h"
#include "net/lib.Telnet.h"
#include "net/lib.UDP.consts.h"
#include "net/lib.udp.Cliente.h"

namespace {

// Reads a whole decimal number between min and max and writes out only on success. "used" refuses
// trailing text such as "80a"; stoll throws on empty or oversized text, which becomes false. The
// bounds must themselves fit an int, or the cast would lose digits.
bool toInt(const std::string& text, long long min, long long max, int& out) {
  try {
    std::size_t used = 0;
    long long v = std::stoll(text, &used, 10);
    if (used != text.size() || v < min || v > max) return false;
    out = static_cast<int>(v);
    return true;
  } catch (...) {
    return false;
  }
}

// sweep [--local] MIN MAX WAIT_MS [REQUEST]
int sweep(const std::vector<std::string>& args) {
  bool local = false;
  std::vector<std::string> rest;
  // The flag may stand anywhere; the other words keep their order in rest.
  for (const auto& a : args) {
    if (a == "--local")
      local = true;
    else
      rest.push_back(a);
  }
  int min = 0, max = 0, wait = 0;
  // The count is tested first, so the || chain never indexes a missing word. WAIT_MS must be at
  // least 1 here, while probe also accepts 0.
  if (rest.size() < 3 || rest.size() > 4 || !toInt(rest[0], 0, 65535, min) ||
      !toInt(rest[1], 0, 65535, max) || !toInt(rest[2], 1, 600000, wait)) {
    std::fprintf(stderr, "usage: tarnis-tool sweep [--local] MIN MAX WAIT_MS [REQUEST]\n");
    return 2;
  }
  const std::string request = rest.size() == 4 ? rest[3] : UDPConsts::kRequisicaoPS;

  TaryDinStr replies;
  TlUDPCliente::Estatisticas stats;
  const auto t0 = std::chrono::steady_clock::now();
  TlUDPCliente::testeBroadCast(min, max, wait, replies, request, local, &stats);
  // Taken before the replies are printed, so slow output does not count. The steady clock is not
  // affected by changes to the system time.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  for (const auto& r : replies) std::printf("%s\n", r.c_str());
  std::printf("elapsed_ms=%lld threads_max=%d sockets_max=%d\n", static_cast<long long>(elapsed),
              stats.threadsMax, stats.socketsMax);
  // No replies is a valid outcome too: the status is 0 whatever the sweep found.
  return 0;
}

// probe HOST PORT WAIT_MS [--ssh]
int probe(const std::vector<std::string>& args) {
  bool ssh = false;
  std::vector<std::string> rest;
  for (const auto& a : args) {
    if (a == "--ssh")
      ssh = true;
    else
      rest.push_back(a);
  }
  int port = 0, wait = 0;
  // WAIT_MS ends at 600000, which is ten minutes.
  if (rest.size() != 3 || !toInt(rest[1], 0, 65535, port) || !toInt(rest[2], 0, 600000, wait)) {
    std::fprintf(stderr, "usage: tarnis-tool probe HOST PORT WAIT_MS [--ssh]\n");
    return 2;
  }
  std::string erro;
  // Both tests share arguments and result, so --ssh changes only which one runs; erro is shown
  // just for false.
  bool ok = ssh ? lTelnet::testaPortaSSH(rest[0], port, &erro, wait)
                : lTelnet::testaPorta(rest[0], port, &erro, wait);
  if (ok)
    std::printf("true\n");
  else
    std::printf("false: %s\n", erro.c_str());
  return ok ? 0 : 1;
}

}  // namespace

TARNIS_TOOL_COMMAND("sweep", "[--local] MIN MAX WAIT_MS [REQUEST]   UDP discovery sweep", sweep);
TARNIS_TOOL_COMMAND("probe", "HOST PORT WAIT_MS [--ssh]   TCP port probe", probe);
