// One installation from the "&Instalar" button to Quillet started, through the
// headless window against a running kelm-sim: the server's row is listed as discovery
// would list it (no delayed first step, no UDP sweep) and the button is pressed.
// Prints one line per step: "STEP SECONDS", then "bytes N" (the updater's size) and
// "total SECONDS". The platform folders must point into a fresh folder (run.sh).
//   bench-install RPC_PORT HTTP_PORT SEED_INI
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/tn.util.h"
#include "config/erp.ini.h"
#include "fileserver/kelm.dsc.h"
#include "installer/tn.Cfg.h"
#include "platform/platform.h"
#include "ui/dialogs.h"

namespace {

using Relogio = std::chrono::steady_clock;

class Janela : public TtnCfg {
 public:
  void inicializa() override {}
};

double segundos(Relogio::time_point a, Relogio::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench-install RPC_PORT HTTP_PORT SEED_INI\n");
    return 2;
  }
  platform::MainThread::setCurrentAsMain();
  auto caixas = std::make_shared<ui::ScriptedDialogs>();
  ui::setDialogs(caixas);
  TqIni::abreIniInstalador(argv[3]);

  Janela f;
  f.inicializaIni();  // the seed of the common folder, which run.sh passes as SEED_INI
  f.insereServidorLista(1, "Matriz", 0, std::atoi(argv[2]), std::atoi(argv[1]), 1, {"127.0.0.1"},
                        "127.0.0.1");

  std::vector<std::pair<std::string, Relogio::time_point>> marcas;
  f.onEtapaInstalacao = [&](const char* e) { marcas.emplace_back(e, Relogio::now()); };
  const Relogio::time_point t0 = Relogio::now();
  f.btnConectarClick();
  const Relogio::time_point t1 = Relogio::now();

  if (caixas->count() > 0 || !ui::Application::instance().terminated()) {
    for (const auto& c : caixas->shown()) std::fprintf(stderr, "box: %s\n", c.text.c_str());
    std::fprintf(stderr, "the installation did not finish\n");
    return 1;
  }
  // The port map is read inside the connection step; its own cost, measured on the
  // same connection afterwards, is split out of that step.
  double mapa = 1e9;
  for (int i = 0; i < 5; ++i) {
    const Relogio::time_point a = Relogio::now();
    TlDScKelm::global().getPortasSCePreencheIni(false);
    mapa = std::min(mapa, segundos(a, Relogio::now()));
  }

  // Step names of the window -> the names printed.
  static const std::map<std::string, std::string> kNomes = {
      {"connect", "connect"},     {"hash", "hash-check"},     {"download", "download"},
      {"verify", "verify-place"}, {"config", "config-save"},  {"shared", "shared-updater"},
      {"users", "users-file"},    {"shortcuts", "shortcuts"}, {"handoff", "handoff"}};
  std::map<std::string, double> tempo;
  Relogio::time_point inicio = t0;
  std::string atual = "status";  // before the first step: the status line and its messages
  for (const auto& [nome, t] : marcas) {
    if (nome == "connected") {
      tempo["connect"] += segundos(inicio, t);
      inicio = t;
      atual = "between";
      continue;
    }
    tempo[atual] += segundos(inicio, t);
    auto it = kNomes.find(nome);
    atual = it != kNomes.end() ? it->second : nome;
    inicio = t;
  }
  tempo[atual] += segundos(inicio, t1);
  tempo["connect"] -= mapa;
  tempo["port-map"] = mapa;

  for (const char* n :
       {"connect", "port-map", "hash-check", "download", "verify-place", "config-save",
        "shared-updater", "users-file", "shortcuts", "handoff", "started"})
    std::printf("%s %.6f\n", n, tempo.count(n) ? tempo[n] : 0.0);
  double resto = 0;
  for (const auto& [n, s] : tempo)
    if (n != "download" && n != "connect" && n != "port-map" && n != "hash-check" &&
        n != "verify-place" && n != "config-save" && n != "shared-updater" && n != "users-file" &&
        n != "shortcuts" && n != "handoff" && n != "started")
      resto += s;
  std::printf("other %.6f\n", resto);
  const std::string arq = getDirComum(false, true) + "1-Matriz/quillet.exe";
  std::printf("bytes %llu\n", static_cast<unsigned long long>(platform::fileSize(arq).value_or(0)));
  std::printf("total %.6f\n", segundos(t0, t1));
  return 0;
}
