// N calls of "getPortaSocket" on one connection of a running kelm-sim through
// TlDScKelm::getPortaSocket (the manager reuses its prepared command), and N through a
// bare prepared rpc::Command of the same protocol (the baseline), in alternating
// rounds. Prints both rates.
//   bench-kelm-calls RPC_PORT tcp/ip|http N
#include <chrono>
#include <cstdio>
#include <string>

#include "fileserver/kelm.dsc.h"
#include "fileserver/rpc.Credentials.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench-kelm-calls RPC_PORT tcp/ip|http N\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string proto = argv[2];
  const int n = std::atoi(argv[3]);
  using clk = std::chrono::steady_clock;

  TlDScKelm::setProtocoloPadrao(proto);
  TrecIni_quilletComunicacao rec;
  rec.host = rec.ip = "127.0.0.1";
  rec.tcp = port;
  TlDScKelm& k = TlDScKelm::global();
  if (!k.inicializa(rec)) return 1;

  rpc::Connection c;
  c.setParam(rpc::kHostName, "127.0.0.1");
  c.setParam(rpc::kPort, std::to_string(port));
  c.setParam(rpc::kCommunicationProtocol, proto);
  rpc::DayCredentials cred = rpc::currentCredentials(false);
  c.setParam(rpc::kAuthUser, cred.user);
  c.setParam(rpc::kAuthPassword, cred.password);
  c.open();
  rpc::Command cmd(c);
  cmd.commandType = "DataSnap.ServerMethod";
  cmd.text = "TdssMArquivo.getPortaSocket";
  cmd.prepare();

  // Rounds alternate between the two so that a busy machine slows both alike.
  auto viaCliente = [&](int calls) {
    for (int i = 0; i < calls; ++i)
      if (k.getPortaSocket() != port) return false;
    return true;
  };
  auto viaComando = [&](int calls) {
    for (int i = 0; i < calls; ++i) {
      cmd.executeUpdate();
      if (cmd.parameters()[0].value.i != port) return false;
    }
    return true;
  };
  if (!viaCliente(200) || !viaComando(200)) return 1;  // warm-up
  const int rounds = 10, per = n / rounds;
  double tOurs = 0, tRaw = 0;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = clk::now();
    if (!viaCliente(per)) return 1;
    auto t1 = clk::now();
    if (!viaComando(per)) return 1;
    auto t2 = clk::now();
    tOurs += std::chrono::duration<double>(t1 - t0).count();
    tRaw += std::chrono::duration<double>(t2 - t1).count();
  }
  double ours = rounds * per / tOurs;
  double raw = rounds * per / tRaw;
  std::printf("%.0f %.0f\n", ours, raw);
  return 0;
}
