// tarnis-tool subcommands of the cloud services:
//   jwt SUBJECT PROOF KEY          the signed token (claims "sub", "p", "t")
//   url HOST PREFIX ROUTE PORT INTERNAL_PORT HTTPS WS [SWITCHES...]
//                                  montaURL's result (an empty line when empty), then tls=0|1
//   contracts CONTRACT [SWITCHES...]
//                                  the contract directory's part of the installer's
//                                  contract search: one line "ids=N nrc=N nr_porta=N
//                                  ip_interno=A,B" per server, or the error
//   self-update EXE [--stop-after-ms N] [SWITCHES...]
//                                  one self-update pass on EXE; prints its message
// SWITCHES are the program's own ("-vpn", "-openssl", "-nau"). Exit 0 on success, 1
// on failure, 2 on bad usage. Hosts and keys come from the deployment settings.
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/tool/tool.h"
#include "cloud/gresh.cliente.url.h"
#include "cloud/jwt.util.h"
#include "cloud/tn.Vovoruva.h"
#include "cloud/vorkelSUtil.cliente.nativo.h"
#include "platform/platform.h"
#include "util/qon.lib.JSON.h"
#include "util/qon.lib.Sistema.h"

namespace {

int usage(const char* text) {
  std::fprintf(stderr, "usage: tarnis-tool %s\n", text);
  return 2;
}

// Reads an optional minus and decimal digits, nothing else: "+5", " 5" and a lone "-" are refused.
// At most 18 characters keep the value below 10^18, so the multiplication cannot overflow a long
// long. On false n may already hold part of the number: "12x" leaves 12. Callers must therefore
// drop it.
bool inteiro(const std::string& s, long long& n) {
  if (s.empty() || s.size() > 18) return false;
  std::size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  n = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    n = n * 10 + (s[i] - '0');
  }
  if (s[0] == '-') n = -n;
  return true;
}

// Hands the words from index "from" on to the program's parameter list. The min keeps the start
// iterator within args, so a "from" past the end gives an empty list.
void switches(const std::vector<std::string>& args, std::size_t from) {
  qlSis::setParametros(std::vector<std::string>(
      args.begin() + static_cast<long>(std::min(from, args.size())), args.end()));
}

int jwtCommand(const std::vector<std::string>& args) {
  if (args.size() != 3) return usage("jwt SUBJECT PROOF KEY");
  const std::string t = geraTokenJWT(args[0], args[1], 0, 0, true, true, false, false, args[2]);
  // An empty token is the one sign of failure geraTokenJWT gives here, hence the fixed text.
  if (t.empty()) {
    std::printf("no token: a signing key or the setting tokenHmacKey is missing\n");
    return 1;
  }
  std::printf("%s\n", t.c_str());
  return 0;
}

int urlCommand(const std::vector<std::string>& args) {
  const char* u = "url HOST PREFIX ROUTE PORT INTERNAL_PORT HTTPS WS [SWITCHES...]";
  if (args.size() < 7) return usage(u);
  long long porta = 0, interna = 0, https = 0, ws = 0;
  // HTTPS and WS are compared as numbers, so "01" counts as 1 and "2" is bad usage. PORT must fit
  // the int that montaURL takes; zero and negative values pass this check.
  if (!inteiro(args[3], porta) || !inteiro(args[4], interna) || !inteiro(args[5], https) ||
      !inteiro(args[6], ws) || (https != 0 && https != 1) || (ws != 0 && ws != 1) ||
      porta < -2147483648LL || porta > 2147483647LL)
    return usage(u);
  switches(args, 7);
  bool tls = false;
  const std::string r =
      TgreshClienteURL::montaURL(args[0], args[1], args[2], static_cast<int>(porta),
                                 static_cast<int>(interna), https == 1, ws == 1, tls);
  std::printf("%s\ntls=%d\n", r.c_str(), tls ? 1 : 0);
  return 0;
}

int contractsCommand(const std::vector<std::string>& args) {
  long long k = 0;
  if (args.empty() || !inteiro(args[0], k)) return usage("contracts CONTRACT [SWITCHES...]");
  switches(args, 1);
  lsUtilClienteN::setIdSistema(21);
  TJSONValue ja;
  if (!lsUtilClienteN::listaServidorPorClienteOuContrato(k, 0, ja)) {
    std::printf("%s\n", lsUtilClienteN::ultimoErro().empty()
                            ? "nenhum servidor"
                            : lsUtilClienteN::ultimoErro().c_str());
    return 1;
  }
  int n = 0;
  for (const TJSONValue& e : ja) {
    if (!e.is_object()) continue;
    const long long ids = json::toInt64(e, "ids"), nrc = json::toInt64(e, "nrc");
    if (ids <= 0 || nrc != k) continue;
    TJSONValue jo;
    if (!lsUtilClienteN::erpPortaGet(22, "", "kelm.c.tcp", ids, jo)) {
      std::printf("ids=%lld erro=%s\n", ids, lsUtilClienteN::ultimoErro().c_str());
      continue;
    }
    const int p = json::toInt(jo, "nr_porta");
    if (p < 1 || p > 65535) continue;
    std::printf("ids=%lld nrc=%lld nr_porta=%d ip_interno=%s\n", ids, nrc, p,
                json::toStr(jo, "ip_interno").c_str());
    ++n;
  }
  return n > 0 ? 0 : 1;
}

int selfUpdateCommand(const std::vector<std::string>& args) {
  const char* u = "self-update EXE [--stop-after-ms N] [SWITCHES...]";
  if (args.empty()) return usage(u);
  std::size_t i = 1;
  long long parar = -1;
  // Seen only directly after EXE and with a word following; anywhere else it is passed on as a
  // switch. parar stays -1 when no limit is given, which later means no timer thread.
  if (args.size() >= 3 && args[1] == "--stop-after-ms") {
    if (!inteiro(args[2], parar) || parar < 0) return usage(u);
    i = 3;
  }
  switches(args, i);
  std::mutex mu;
  std::vector<std::string> linhas;
  // The sink can be called from the update thread, so the mutex guards linhas. It holds references
  // to locals of this function and must be taken out again before each return that follows.
  platform::setDebugSink([&](const std::string& l) {
    std::lock_guard<std::mutex> g(mu);
    linhas.push_back(l);
  });
  auto ev = std::make_shared<platform::Event>(true, false);
  auto t = iniciaAutoUpdate(args[0], ev);
  // No thread is not a failure: the lines gathered so far are printed and the status is 0.
  if (!t) {
    platform::setDebugSink(nullptr);
    for (const auto& l : linhas) std::printf("%s\n", l.c_str());
    std::printf("no thread started\n");
    return 0;
  }
  // The timer thread waits for fim at most N ms and sets ev, the event given to iniciaAutoUpdate,
  // only if that wait runs out. It copies the shared pointers, so both events live as long as it
  // needs them.
  std::thread parador;
  auto fim = std::make_shared<platform::Event>(true, false);
  if (parar >= 0)
    parador = std::thread([ev, fim, parar] {
      if (!fim->wait(static_cast<int>(parar))) ev->set();
    });
  t->join();
  // Set after the join so that the timer wakes early: with a limit of 60000 ms and a pass that
  // takes 2 s, the command does not wait for the other 58. Without a limit parador is not joinable
  // and is skipped.
  fim->set();
  if (parador.joinable()) parador.join();
  platform::setDebugSink(nullptr);
  bool erro = false;
  // Read without the mutex, as both threads are joined and the sink is removed. The status comes
  // from the text: one line that begins with this prefix makes it 1.
  for (const auto& l : linhas) {
    std::printf("%s\n", l.c_str());
    erro = erro || l.rfind("Tarnis AutoUpdate: ", 0) == 0;
  }
  return erro ? 1 : 0;
}

}  // namespace

TARNIS_TOOL_COMMAND("jwt", "SUBJECT PROOF KEY", jwtCommand);
TARNIS_TOOL_COMMAND("url", "HOST PREFIX ROUTE PORT INTERNAL_PORT HTTPS WS [SWITCHES...]",
                    urlCommand);
TARNIS_TOOL_COMMAND("contracts", "CONTRACT [SWITCHES...]", contractsCommand);
TARNIS_TOOL_COMMAND("self-update", "EXE [--stop-after-ms N] [SWITCHES...]", selfUpdateCommand);
