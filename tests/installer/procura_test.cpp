// Server discovery of the installer window, headless, against kelm-sim processes on
// 127.0.0.1 (UDP answers in local mode, the Kelm service) and an in-process contract
// directory that fails on calls nobody expected. The installation itself is replaced
// by a recorder: these tests see which rows it was started with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/tn.util.h"
#include "cloud/vorkelSUtil.cliente.nativo.h"
#include "config/erp.ini.h"
#include "fileserver/kelm.dsc.h"
#include "installer/rede_remota.h"
#include "installer/tn.ArqUsuario.h"
#include "installer/tn.Cfg.Contrato.h"
#include "installer/tn.Cfg.h"
#include "net/lib.udp.Cliente.h"
#include "platform/net.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "ui/dialogs.h"
#include "util/qon.lib.JSON.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace {

// A row of the grid as the tests compare it.
struct Linha {
  int id;
  std::string ds;
  std::string host;
  int fl;
  int flJSON;
  bool operator==(const Linha&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Linha& l) {
  return o << "{" << l.id << ", " << l.ds << ", " << l.host << ", fl " << l.fl << ", flJSON "
           << l.flJSON << "}";
}

// The window with the installation replaced by a recorder of the table's rows.
class CfgProcura : public TtnCfg {
 public:
  int instalacoes = 0;
  std::vector<Linha> instaladas;  // the rows when the installation started
  void instalaSelecionados() override {
    ++instalacoes;
    instaladas = linhas();
  }
  std::vector<Linha> linhas() {
    std::vector<Linha> r;
    if (!cds.active()) return r;
    for (int i = 0; i < cds.recordCount(); ++i)
      r.push_back({static_cast<int>(ui::valueInt(cds.valueAt(i, "id"))),
                   ui::valueText(cds.valueAt(i, "ds")), ui::valueText(cds.valueAt(i, "host")),
                   static_cast<int>(ui::valueInt(cds.valueAt(i, "fl"))),
                   static_cast<int>(ui::valueInt(cds.valueAt(i, "flJSON")))});
    return r;
  }
};

int freeTcpPort() {
  platform::TcpListener l;
  if (!l.listen("127.0.0.1", 0)) return 0;
  return l.port();
}

bool waitTcp(const std::string& ip, int port, int timeoutMs = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    platform::TcpStream s;
    if (s.connect(ip, port, 200)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// One kelm-sim: a UDP answer on a port of the sweep range and, when asked, the Kelm
// service (remote methods and REST) with a port map naming both ports.
struct Servidor {
  int udpPort = 0, rpcPort = 0, httpPort = 0;
  std::unique_ptr<testsupport::Child> child;

  // pbolKelm: also the Kelm service. pbolUdp: the discovery answer.
  // The UDP port is drawn from pintMin..pintMax (the sweep goes up from 23000).
  bool start(const std::string& pastaMapa, std::vector<std::string> extra, bool pbolKelm,
             bool pbolUdp = true, int pintMin = 23000, int pintMax = 26000) {
    static std::mt19937 gerador{std::random_device{}()};
    for (int tentativa = 0; tentativa < 8; ++tentativa) {
      std::vector<std::string> argv = {testsupport::binPath("kelm-sim")};
      if (pbolKelm) {
        rpcPort = freeTcpPort();
        httpPort = freeTcpPort();
        const std::string mapa = pastaMapa + "/portas-" + std::to_string(rpcPort) + ".json";
        testsupport::writeFile(mapa, "{\"sucesso\":true,\"kelm.c.tcp\":" + std::to_string(rpcPort) +
                                         ",\"kelm.c.tcpC\":" + std::to_string(httpPort) + "}");
        argv.insert(argv.end(), {"--rpc-port", std::to_string(rpcPort), "--http-port",
                                 std::to_string(httpPort), "--ports", mapa, "--kelm-tcp",
                                 std::to_string(rpcPort), "--kelm-tcpc", std::to_string(httpPort)});
      }
      if (pbolUdp) {
        udpPort = std::uniform_int_distribution<int>(pintMin, pintMax)(gerador);
        argv.insert(argv.end(), {"--udp-port", std::to_string(udpPort)});
      }
      argv.insert(argv.end(), extra.begin(), extra.end());
      child = std::make_unique<testsupport::Child>(argv);
      if (pronto(pbolKelm, pbolUdp)) return true;
      child.reset();
    }
    return false;
  }

  bool pronto(bool pbolKelm, bool pbolUdp) {
    if (pbolKelm && !(waitTcp("127.0.0.1", rpcPort) && waitTcp("127.0.0.1", httpPort)))
      return false;
    if (!pbolUdp) return true;
    // A port that is not bound yet refuses at once, so the wait is counted in time,
    // not in tries.
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < fim) {
      TaryDinStr r;
      if (TlUDPCliente::testeBroadCast(udpPort, udpPort, 150, r, "getPSv3", true)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

// A contract directory that knows one contract and fails the test on anything else.
class DiretorioDeTeste : public installer::ContractDirectory {
 public:
  int contrato = 0;
  std::string lista;                  // the array for that contract
  std::map<int, std::string> portas;  // erpPortaGet replies by server id
  std::string base = "http://127.0.0.1:23432/v2";
  std::mutex mu;
  std::vector<std::string> chamadas;

  std::string preparaBase() override {
    anota("preparaBase");
    return base;
  }
  bool listaServidorPorClienteOuContrato(int pintContrato, TJSONValue& pja) override {
    anota("lista " + std::to_string(pintContrato));
    if (pintContrato != contrato) {
      ADD_FAILURE() << "contrato inesperado " << pintContrato;
      return false;
    }
    return json::tryStrToJsonAry(lista, pja);
  }
  bool erpPortaGet(int pintIdServidor, TJSONValue& pjo) override {
    anota("porta " + std::to_string(pintIdServidor));
    auto it = portas.find(pintIdServidor);
    if (it == portas.end()) {
      ADD_FAILURE() << "servidor inesperado " << pintIdServidor;
      return false;
    }
    return json::tryStrToJsonObj(it->second, pjo);
  }
  std::vector<std::string> vistas() {
    std::lock_guard<std::mutex> l(mu);
    return chamadas;
  }

 private:
  void anota(const std::string& s) {
    std::lock_guard<std::mutex> l(mu);
    chamadas.push_back(s);
  }
};

class Procura : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    ui::Application::instance().reset();
    caixas = std::make_shared<ui::ScriptedDialogs>();
    anteriores = ui::setDialogs(caixas);
    parametros({});
    tnArqUsuario::limpaCache();
    // The key the Kelm client and the simulators share for the internal login.
    // A copy of this program shares its parent's key.
    std::string chave;
    std::mt19937 g{std::random_device{}()};
    for (int i = 0; i < 64; ++i) chave += text::hexDigit(g() % 16);
    if (!redetest::filho()) setenv("TARNIS_SETTING_DSS_CREDENCIAL_INTERNA", chave.c_str(), 1);
    platform::createDirectories(path("common/vorkel"));
    // The log is rewritten whole from the lines of the process: start after them.
    logInstalador("teste: " +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    inicioLog = testsupport::readFile(arqLog()).size();
  }
  void TearDown() override {
    for (const char* v :
         {"TARNIS_SETTING_CLOUD_HOST", "TARNIS_SETTING_WSKEYJWT", "TARNIS_SETTING_TOKENHMACKEY"})
      unsetenv(v);
    lsUtilClienteN::reset();
    installer::setContractDirectory(nullptr);
    ui::setDialogs(anteriores);
    qlSis::setParametros({});
    ui::Application::instance().reset();
    platform::removeFile(platform::changeFileExt(getExeInstalador(), ".log"));
    tnArqUsuario::limpaCache();
    SandboxTest::TearDown();
  }
  // The debug log is always on, so the tests can read its lines.
  static void parametros(std::vector<std::string> p) {
    p.insert(p.begin(), "-l");
    qlSis::setParametros(p);
  }
  static std::string arqLog() { return platform::changeFileExt(getExeInstalador(), ".log"); }
  // This test's lines (the log keeps the earlier tests' lines of the process).
  std::string log() const {
    const std::string t = testsupport::readFile(arqLog());
    return t.size() > inicioLog ? t.substr(inicioLog) : std::string();
  }
  // A seed configuration in the common folder.
  void seed(const std::string& texto) {
    testsupport::writeFile(path("common/vorkel/erp.ini"), texto);
  }
  // An installation of the current user: the common updater, one folder per server.
  void instalacaoDoUsuario(const TaryTNArqUsuarioServ& pary) {
    testsupport::writeFile(path("common/vorkel/quillet.exe"), "updater");
    for (const auto& s : pary) testsupport::writeFile(s.dir + "quillet.exe", "updater");
    tnArqUsuario::writeServidor(pary);
    tnArqUsuario::limpaCache();
  }
  std::vector<ui::ScriptedDialogs::Shown> tarefas() const {
    std::vector<ui::ScriptedDialogs::Shown> r;
    for (const auto& s : caixas->shown())
      if (s.kind == ui::ScriptedDialogs::Kind::TaskDialog) r.push_back(s);
    return r;
  }

  std::shared_ptr<ui::ScriptedDialogs> caixas;
  std::shared_ptr<ui::Dialogs> anteriores;
  std::size_t inicioLog = 0;
};

// ---------------------------------------------------------------- without a network

// The searches and the installation log from worker threads: every line of every
// caller is in the file, which is rewritten whole at each line.
TEST_F(Procura, TheDebugLogKeepsEveryLineOfConcurrentCallers) {
  // Each round ends with the threads' last writes meeting: a list written without the
  // others' newest lines shows there.
  constexpr int kRodadas = 6, kThreads = 8, kLinhas = 30;
  for (int r = 0; r < kRodadas; ++r) {
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
      ts.emplace_back([r, t] {
        for (int i = 0; i < kLinhas; ++i)
          logInstalador("rodada " + std::to_string(r) + " fio " + std::to_string(t) + " linha " +
                        std::to_string(i));
      });
    for (auto& t : ts) t.join();
    const std::string texto = log();
    int faltam = 0;
    for (int t = 0; t < kThreads; ++t)
      for (int i = 0; i < kLinhas; ++i)
        faltam += texto.find("# rodada " + std::to_string(r) + " fio " + std::to_string(t) +
                             " linha " + std::to_string(i) + "\n") == std::string::npos;
    EXPECT_EQ(faltam, 0) << "round " << r;
  }
}

TEST_F(Procura, ServerRecordReadFromRepliesAndDescriptions) {
  struct Caso {
    const char* json;
    bool valido;
    TrecServ r;
  } casos[] = {
      {R"({"v":4,"id":"7","nm":"Matriz","host":"  srv1 ","kelm.c.tcp":3560,"kelm.c.tcpC":"3561",
           "ips":[" 10.0.0.5 ","",7,"  "],"tncid":11,"tnc":"ABC","contrato":1234,
           "versao.int":"310","versao.str":"3.1"})",
       true,
       {11, 1234, 310, 4, 7, 3560, 3561, "Matriz", "srv1", "ABC", "3.1", {"10.0.0.5", "7"}}},
      // Version 3 reads no version-4 members.
      {R"({"v":"3","id":2,"nm":"L","host":"h","kelm.c.tcp":1,"tncid":1,"contrato":9})",
       true,
       {0, 0, 0, 3, 2, 1, 0, "L", "h", "", "", {}}},
      {R"({"v":5,"id":2,"kelm.c.tcp":3560})", false, {0, 0, 0, 5, 0, 0, 0, "", "", "", "", {}}},
      {R"({"id":2,"kelm.c.tcp":3560})", false, {}},
      {R"({"v":4,"id":0,"kelm.c.tcp":3560})", false, {0, 0, 0, 4, 0, 3560, 0, "", "", "", "", {}}},
      {R"({"v":4,"id":1,"kelm.c.tcp":65536})",
       false,
       {0, 0, 0, 4, 1, 65536, 0, "", "", "", "", {}}},
      {R"({"v":4,"id":"x","kelm.c.tcp":"35a"})", false, {0, 0, 0, 4, 0, 0, 0, "", "", "", "", {}}},
      {R"({"v":3,"id":1,"kelm.c.tcp":3560,"ips":"10.0.0.1"})",
       true,
       {0, 0, 0, 3, 1, 3560, 0, "", "", "", "", {}}},
  };
  for (const auto& c : casos) {
    TJSONValue j;
    ASSERT_TRUE(json::tryStrToJsonObj(c.json, j)) << c.json;
    TrecServ r;
    r.nm = "lixo";
    r.ips = {"lixo"};
    EXPECT_EQ(TtnCfg::leServidorJSON(j, r), c.valido) << c.json;
    EXPECT_EQ(r.v, c.r.v) << c.json;
    EXPECT_EQ(r.id, c.r.id) << c.json;
    EXPECT_EQ(r.kelmTCP, c.r.kelmTCP) << c.json;
    EXPECT_EQ(r.kelmTCPc, c.r.kelmTCPc) << c.json;
    EXPECT_EQ(r.nm, c.r.nm) << c.json;
    EXPECT_EQ(r.host, c.r.host) << c.json;
    EXPECT_EQ(r.ips, c.r.ips) << c.json;
    EXPECT_EQ(r.tncid, c.r.tncid) << c.json;
    EXPECT_EQ(r.tnc, c.r.tnc) << c.json;
    EXPECT_EQ(r.contrato, c.r.contrato) << c.json;
    EXPECT_EQ(r.versao_int, c.r.versao_int) << c.json;
    EXPECT_EQ(r.versao_str, c.r.versao_str) << c.json;
  }
}

TEST_F(Procura, UsableLanAddresses) {
  struct Caso {
    const char* ip;
    bool ok;
  } casos[] = {{"10.1.2.3", true},     {"192.168.0.9", true}, {"172.16.0.1", true},
               {"172.31.255.1", true}, {"172.32.0.1", false}, {"127.0.0.1", true},
               {"8.8.8.8", false},     {"fe80::1", false},    {"::1", false},
               {"servidor", false},    {"", false},           {"10.0.0", false}};
  for (const auto& c : casos) EXPECT_EQ(TtnCfg::isIPRedeLocalValido(c.ip), c.ok) << c.ip;
}

TEST_F(Procura, RepliesBecomeCandidatesByContractAndAddressRules) {
  const std::string v4 =
      R"({"v":4,"id":5,"nm":"Matriz","host":"srv","kelm.c.tcp":3560,"kelm.c.tcpC":3561,)"
      R"("ips":["8.8.4.4","192.168.1.5","10.0.0.5"],"contrato":1234})";
  const std::string publico =
      R"({"v":4,"id":6,"nm":"Nuvem","host":"srv6","kelm.c.tcp":3560,"ips":["8.8.4.4"],"contrato":1234})";
  const std::string outro =
      R"({"v":4,"id":7,"nm":"Outro","host":"srv7","kelm.c.tcp":3560,"ips":["10.0.0.7"],"contrato":99})";
  const std::string v3 =
      R"({"v":3,"id":8,"nm":"Antigo","host":"srv8","kelm.c.tcp":3560,"ips":["10.0.0.8"]})";
  const std::string semEndereco = R"({"v":3,"id":9,"nm":"X","kelm.c.tcp":3560})";
  const std::string antigo = "Servidor;[10.0.0.9]:3560";
  const TaryDinStr respostas = {"", antigo, "{nao json", v4, publico, outro, v3, semEndereco};

  struct Caso {
    bool contrato, local;
    std::vector<std::pair<int, std::string>> idHost;
    std::vector<TaryDinStr> ips;
  } casos[] = {
      // Not a contract user: every valid JSON reply with an address, as it came.
      {false, false, {{5, "srv"}, {6, "srv6"}, {7, "srv7"}, {8, "srv8"}}, {}},
      // A contract user: own contracts only, LAN addresses only, host = first address.
      {true, false, {{5, "192.168.1.5"}}, {{"192.168.1.5", "10.0.0.5"}}},
      // Local mode keeps a contract server with public addresses, through 127.0.0.1.
      {true,
       true,
       {{5, "127.0.0.1"}, {6, "127.0.0.1"}},
       {{"127.0.0.1", "192.168.1.5", "10.0.0.5"}, {"127.0.0.1"}}},
  };
  for (const auto& c : casos) {
    setenv("TARNIS_USER_NAME", c.contrato ? "1234-caixa" : "caixa", 1);
    parametros({c.local ? "-local" : "-rede"});
    CfgProcura f;
    TaryRecServ r;
    EXPECT_EQ(f._converteAry(respostas, r), !c.idHost.empty());
    std::vector<std::pair<int, std::string>> idHost;
    for (const auto& s : r) idHost.emplace_back(s.id, s.host);
    EXPECT_EQ(idHost, c.idHost) << c.contrato << c.local;
    for (std::size_t i = 0; i < c.ips.size() && i < r.size(); ++i) EXPECT_EQ(r[i].ips, c.ips[i]);
  }
  EXPECT_NE(log().find("_converteAry - resposta UDP: " + antigo), std::string::npos);
}

// The list is capped by servers, not by reply texts: a server that answers with many
// texts of one id takes one place, and the replies of ids past the cap are counted.
TEST_F(Procura, RepliesAreCappedByDistinctServers) {
  parametros({"-local"});
  auto resposta = [](int id, const std::string& nome) {
    return R"({"v":3,"id":)" + std::to_string(id) + R"(,"nm":")" + nome +
           R"(","host":"h","kelm.c.tcp":3560})";
  };
  TaryDinStr respostas;
  for (int i = 0; i < 100; ++i) respostas.push_back(resposta(1, "um " + std::to_string(i)));
  for (int id = 2; id <= 301; ++id) respostas.push_back(resposta(id, "s"));
  CfgProcura f;
  TaryRecServ r;
  ASSERT_TRUE(f._converteAry(respostas, r));
  std::vector<int> ids;
  for (const auto& s : r)
    if (std::find(ids.begin(), ids.end(), s.id) == ids.end()) ids.push_back(s.id);
  EXPECT_EQ(ids.size(), 256u);
  EXPECT_EQ(ids.back(), 256);
  EXPECT_EQ(f.avisoRespostasDeixadas(),
            "45 respostas à busca UDP ficaram de fora (a lista mostra no máximo 256 servidores)");
}

TEST_F(Procura, LocalModeBySwitchesBeforeTheProcessList) {
  // The maker's server program, as a process of this machine: any program under its name.
  const std::string servidor = path("srv/vorkelSP.exe");
  platform::createDirectories(path("srv"));
  ASSERT_TRUE(platform::copyFile("/bin/sleep", servidor, false));
  ::chmod(servidor.c_str(), 0755);
  struct Caso {
    std::vector<std::string> sw;
    bool rodando;  // the server program runs
    bool local;
  } casos[] = {{{"-local"}, false, true}, {{"-rede", "-local"}, false, false},
               {{"/LOCAL"}, false, true}, {{}, false, false},
               {{}, true, true},          {{"-rede"}, true, false}};
  for (const auto& c : casos) {
    std::unique_ptr<testsupport::Child> processo;
    if (c.rodando) {
      processo = std::make_unique<testsupport::Child>(std::vector<std::string>{servidor, "30"});
      std::string erro;
      for (int i = 0;
           i < 100 && !qlSis::trySistemaRodando({"vorkelSP.exe"}, {""}, 0, nullptr, erro); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    parametros(c.sw);
    CfgProcura f;
    EXPECT_EQ(f.isModoLocal(), c.local);
    // Worked out once per window: later switches do not change it.
    parametros({c.local ? "-rede" : "-local"});
    EXPECT_EQ(f.isModoLocal(), c.local);
  }
}

TEST_F(Procura, SeedConfigurationFillsTheFieldsAndManualModeWaits) {
  parametros({"-m"});
  struct Caso {
    const char* ini;
    bool internet;
    const char* host;
    const char* porta;
  } casos[] = {
      {"[quillet.interno]\nhost=srv-interno\n[quillet.internet]\nhost=srv.example\ntcp=4000\n"
       "[kelm.comunicacao]\ntcp=3600\n",
       false, "srv-interno", "3600"},
      {"[quillet]\nInternet=1\n[quillet.interno]\nhost=srv-interno\n[quillet.internet]\nhost=srv."
       "example\n"
       "tcp=4000\n[kelm.comunicacao]\ntcp=3600\n",
       true, "srv.example", "4000"},
      {"[quillet]\nInternet=1\n[quillet.internet]\nhost=srv.example\n", true, "srv.example",
       "3560"},
      {"", false, "", "3560"},
  };
  for (const auto& c : casos) {
    seed(c.ini);
    CfgProcura f;
    f.inicializa();
    EXPECT_EQ(f.chkInternet.checked(), c.internet) << c.ini;
    EXPECT_EQ(f.edtServidor.text(), c.host) << c.ini;
    EXPECT_EQ(f.edtPorta.text(), c.porta) << c.ini;
    EXPECT_EQ(f.iniLocal(), path("common/vorkel/erp.ini"));
    EXPECT_EQ(f.pnlStatus.caption(), " Informe os dados do servidor");
    EXPECT_FALSE(TqIni::global()->quillet().s.procura);
    EXPECT_FALSE(f.cds.active());
  }
  // No seed in the common folder: the executable's folder is named.
  platform::removeFile(path("common/vorkel/erp.ini"));
  CfgProcura f;
  f.inicializa();
  EXPECT_EQ(f.iniLocal(),
            platform::joinPath(platform::extractFilePath(getExeInstalador()), "erp.ini"));
  EXPECT_NE(log().find("inicializaIni - ini 2: "), std::string::npos);
}

// ---------------------------------------------------------------- the search

TEST_F(Procura, NoUdpAndNothingFoundShowsTheTaskDialog) {
  parametros({"-nudp"});
  CfgProcura f;
  f.edtServidor.setText("127.0.0.1");
  f.edtPorta.setText(std::to_string(freeTcpPort()));  // nothing listens there
  f.edtIdServidor.setText("4");
  f.btnConectarClick();
  ASSERT_EQ(tarefas().size(), 1u);
  const ui::TaskDialogSpec d = tarefas()[0].task;
  EXPECT_EQ(d.title, "Vorkel Vuzuzezo");
  EXPECT_EQ(d.mainInstruction, "Conecta servidor");
  EXPECT_EQ(d.content, "Nenhum servidor encontrado");
  EXPECT_EQ(d.mainIcon, ui::DialogIcon::Error);
  EXPECT_EQ(d.footer, "Tarnis");
  EXPECT_EQ(d.footerIcon, ui::DialogIcon::Warning);
  EXPECT_EQ(d.expandedText,
            "Verifique se o servidor está ligado e se este computador tem acesso à rede interna ou "
            "à VPN.");
  EXPECT_EQ(d.expandButtonCaption, "Mais detalhes");
  EXPECT_EQ(d.collapseButtonCaption, "Menos detalhes");
  EXPECT_EQ(d.buttons, ui::DialogButtons::OK);
  // Once the box is answered the status line no longer says that a search runs.
  EXPECT_EQ(f.pnlStatus.caption(), " Nenhum servidor encontrado");
  EXPECT_FALSE(f.prbDown.visible());
  EXPECT_EQ(f.falha(), TtnCfg::Falha::SemServidor);
  EXPECT_NE(f.causaFalha().find("(código 124)"), std::string::npos) << f.causaFalha();
  EXPECT_FALSE(f.cds.active());
  EXPECT_EQ(f.instalacoes, 0);
  EXPECT_EQ(log().find("procuraUDP"), std::string::npos);
  EXPECT_NE(log().find("conectaKelm - falha na conexao ou na leitura das portas"),
            std::string::npos);
  // The table stays closed, so the button searches again.
  EXPECT_EQ(f.btnConectar.caption(), "&Instalar");
  EXPECT_TRUE(f.btnConectar.enabled());

  // With "Conexão via Internet" there is no dialog, only the status.
  f.chkInternet.setChecked(true);
  f.btnConectarClick();
  EXPECT_EQ(tarefas().size(), 1u);
  EXPECT_EQ(f.pnlStatus.caption(), " Confira o host, a porta e o ID do servidor.");
}

TEST_F(Procura, ManualModeConnectsOnlyWithAnIdAndInstallsTheOneRow) {
  parametros({"-m"});
  Servidor s;
  ASSERT_TRUE(s.start(root(), {"--id", "9"}, true, false));
  seed("");

  struct Caso {
    const char* id;
    const char* nome;
    bool acha;
    const char* ds;
  } casos[] = {{"", "", false, ""},
               {"9", "", true, "9 - Vorkel"},
               {" 9 ", "Loja Centro", true, "9 - Loja Centro"}};
  for (const auto& c : casos) {
    CfgProcura f;
    f.inicializa();
    f.edtServidor.setText(" 127.0.0.1 ");
    f.edtPorta.setText(std::to_string(s.rpcPort));
    f.edtIdServidor.setText(c.id);
    f.edtNomeServidor.setText(c.nome);
    TqIni::global()->kelm().c.tcpC = 0;
    f.btnConectarClick();
    if (!c.acha) {
      EXPECT_EQ(f.pnlStatus.caption(), " Confira o host, a porta e o ID do servidor.");
      EXPECT_EQ(f.instalacoes, 0);
      EXPECT_EQ(log().find("conectaKelm - conectaKelm: "), std::string::npos)
          << "no connection attempt";
      continue;
    }
    ASSERT_EQ(f.instalacoes, 1) << c.id;
    const std::vector<Linha> esperado = {{9, c.ds, "127.0.0.1", 1, 0}};
    EXPECT_EQ(f.instaladas, esperado);
    EXPECT_EQ(ui::valueInt(f.cds.valueAt(0, "kelmTCP")), s.rpcPort);
    EXPECT_EQ(ui::valueText(f.cds.valueAt(0, "ips")), "127.0.0.1");
    // The server's port map is in the configuration.
    EXPECT_EQ(TqIni::global()->kelm().c.tcpC, s.httpPort);
    EXPECT_NE(log().find("conectaKelm: sucesso"), std::string::npos);
  }
  EXPECT_TRUE(tarefas().empty());
}

TEST_F(Procura, ThreeServersWaitForTheUsersChoice) {
  parametros({"-local"});
  Servidor a, b, c;
  ASSERT_TRUE(a.start(root(), {"--id", "12", "--name", "Doze"}, false));
  ASSERT_TRUE(b.start(root(), {"--id", "3", "--name", "Tres", "--reply-v", "3"}, false));
  // Low in the range, so its answer comes seconds before the one of the last ports.
  ASSERT_TRUE(
      c.start(root(), {"--id", "7", "--name", "Sete", "--reply-twice"}, false, true, 23000, 23100));
  // A second machine answering with id 7 adds no row.
  Servidor d;
  ASSERT_TRUE(d.start(root(), {"--id", "7", "--name", "Sete de novo"}, false, true, 25900, 26000));

  CfgProcura f;
  // While the sweep runs, the bar is a busy indicator (no maximum) and the servers'
  // group says what is searched.
  std::vector<std::string> durante;
  f.prbDown.setViewHook([&](ui::Control&) {
    if (f.prbDown.visible() && f.prbDown.max() == 0)
      durante.push_back(f.gbxServidor.caption() + "|" + f.pnlStatus.caption());
  });
  f.btnConectarClick();
  ASSERT_FALSE(durante.empty());
  EXPECT_EQ(durante.back(),
            " Servidores: procurando neste computador (UDP 23000 a 26000) | Localizando o "
            "servidor via UDP...");
  EXPECT_FALSE(f.prbDown.visible());
  EXPECT_EQ(f.prbDown.max(), 100);
  EXPECT_EQ(f.instalacoes, 0);
  ASSERT_EQ(f.linhas().size(), 3u);
  EXPECT_EQ(f.linhas()[0].ds, "3 - Tres");
  EXPECT_EQ(f.linhas()[1].ds, "7 - Sete");
  EXPECT_EQ(f.linhas()[2].ds, "12 - Doze");
  for (const auto& l : f.linhas()) EXPECT_EQ(l.fl, 2) << l;
  EXPECT_EQ(f.pnlStatus.caption(), " Escolha o servidor");
  EXPECT_EQ(f.gbxServidor.caption(), " Servidores [ 3 ] ");
  EXPECT_TRUE(f.chkAllUser.checked());
  EXPECT_FALSE(f.dbgServ.options().verticalScrollBar);
  EXPECT_TRUE(f.btnConectar.enabled());
  EXPECT_EQ(f.btnConectar.caption(), "&Instalar");

  // The user marks two and presses the button: now the installation starts.
  f.setVisible(true);
  f.dbgServ.clickCell(0, 0);
  f.dbgServ.clickCell(2, 0);
  f.btnConectarClick();
  ASSERT_EQ(f.instalacoes, 1);
  EXPECT_EQ(f.instaladas[0].fl, 1);
  EXPECT_EQ(f.instaladas[1].fl, 2);
  EXPECT_EQ(f.instaladas[2].fl, 1);
}

TEST_F(Procura, TheUsersFileMarksFoundServersAndAddsTheOthers) {
  parametros({"-local"});
  Servidor s;
  ASSERT_TRUE(s.start(root(), {"--id", "5", "--name", "Matriz"}, false));
  const std::string dir8 = path("common/vorkel/8/");
  instalacaoDoUsuario({{5, "MATRIZ", path("common/vorkel/5/")}, {8, "Filial", dir8}});

  for (bool adiciona : {true, false}) {
    CfgProcura f;
    f.chkAddServidor.setChecked(adiciona);
    ASSERT_TRUE(f.procuraServidor("", 0));
    std::vector<Linha> esperado = {{5, "5 - Matriz", "127.0.0.1", 1, 0}};
    if (adiciona) esperado.push_back({8, "8 - Filial", dir8, 1, 1});
    EXPECT_EQ(f.linhas(), esperado) << adiciona;
    // Two rows wait for the user; one (the file left out) is marked and installs at once.
    EXPECT_EQ(f.instalacoes, adiciona ? 0 : 1);
  }
  EXPECT_NE(log().find("insereRegDoJSON: 5 - MATRIZ - 5 - Matriz"), std::string::npos);
  EXPECT_NE(log().find("insereRegDoJSON: inserindo manual - 8 - Filial"), std::string::npos);
}

TEST_F(Procura, ContractUserIsServedByTheDirectoryThroughTheSecondInternalAddress) {
  setenv("TARNIS_USER_NAME", "1234-caixa", 1);
  parametros({"-nudp", "-local"});
  Servidor s;
  ASSERT_TRUE(
      s.start(root(), {"--id", "7", "--name", "Loja 7", "--contract", "1234"}, true, false));
  auto dir = std::make_shared<DiretorioDeTeste>();
  dir->contrato = 1234;
  dir->lista =
      R"([{"ids":7,"nrc":1234},{"ids":8,"nrc":99},{"ids":0,"nrc":1234},"x",{"ids":7,"nrc":1234}])";
  // Nothing listens on 127.0.0.2; a public address is never probed.
  dir->portas[7] = R"({"sucesso":true,"nr_porta":)" + std::to_string(s.rpcPort) +
                   R"(,"ip_interno":"8.8.8.8, 127.0.0.2 , 127.0.0.1"})";
  installer::setContractDirectory(dir);

  CfgProcura f;
  ASSERT_TRUE(f.isUsuarioContrato());
  f.chkInternet.setChecked(true);  // cleared for a contract user
  f.edtServidor.setText("127.0.0.1");
  f.edtPorta.setText(std::to_string(s.rpcPort));
  f.edtIdServidor.setText("7");  // no direct attempt for a contract user
  f.btnConectarClick();
  EXPECT_FALSE(f.chkInternet.checked());
  EXPECT_EQ(dir->vistas(), (std::vector<std::string>{"preparaBase", "lista 1234", "porta 7"}));
  ASSERT_EQ(f.servidoresContrato().size(), 1u);
  EXPECT_EQ(f.servidoresContrato()[0].host, "127.0.0.1");
  EXPECT_TRUE(f.servidoresContrato()[0].ips.empty());
  EXPECT_EQ(f.servidoresContrato()[0].contrato, 1234);
  ASSERT_EQ(f.instalacoes, 1);
  const std::vector<Linha> esperado = {{7, "7 - Loja 7", "127.0.0.1", 1, 0}};
  EXPECT_EQ(f.instaladas, esperado);
  EXPECT_EQ(log().find("conectaKelm - conectaKelm: "), std::string::npos);
  EXPECT_NE(log().find("a:  Buscando os servidores do contrato no vorkelSUtil..."),
            std::string::npos);

  // Before installing, the row's server is checked again through its description.
  seed("");
  f.inicializaIni();
  f.edtServidor.setText("127.0.0.1");
  f.edtPorta.setText(std::to_string(s.rpcPort));
  EXPECT_TRUE(f.conectaKelm());
  // Other servers at that address that fail the check: the description names another
  // contract, or a second port other than the one of the server's port map.
  const std::vector<std::string> falhas[] = {{"--contract", "4321"},
                                             {"--contract", "1234", "--kelm-tcpc", "1"}};
  std::vector<std::unique_ptr<Servidor>> outros;
  for (const auto& extra : falhas) {
    std::vector<std::string> argv = {"--id", "7", "--name", "Loja 7"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    outros.push_back(std::make_unique<Servidor>());
    ASSERT_TRUE(outros.back()->start(root(), argv, true, false));
    f.edtServidor.setText("127.0.0.1");
    f.edtPorta.setText(std::to_string(outros.back()->rpcPort));
    EXPECT_FALSE(f.conectaKelm()) << testing::PrintToString(extra);
    // Under another host text the row is not that server: no check, the port map decides.
    f.edtServidor.setText("localhost");
    EXPECT_TRUE(f.conectaKelm()) << testing::PrintToString(extra);
  }
}

// Which sources the first search asks, in their order: the contract directory only for
// a contract user outside the manual mode, and only after the sweep found nothing.
TEST_F(Procura, TheContractDirectoryComesLastAndOnlyForContractUsers) {
  Servidor s;
  ASSERT_TRUE(s.start(root(),
                      {"--id", "7", "--name", "Loja 7", "--contract", "1234", "--reply-v", "4",
                       "--ips", "127.0.0.1"},
                      true));
  const struct {
    const char* nome;
    const char* usuario;
    std::vector<std::string> chaves;
    std::vector<std::string> vistas;  // what the directory was asked
    int instalacoes;
  } casos[] = {
      {"not a contract user", "tester", {"-nudp", "-local"}, {}, 0},
      {"contract user in manual mode", "1234-caixa", {"-m", "-local"}, {}, 0},
      {"contract user found by the sweep", "1234-caixa", {"-local"}, {}, 1},
      {"contract user the sweep does not find",
       "1234-caixa",
       {"-nudp", "-local"},
       {"preparaBase", "lista 1234"},
       0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    setenv("TARNIS_USER_NAME", c.usuario, 1);
    parametros(c.chaves);
    auto dir = std::make_shared<DiretorioDeTeste>();
    dir->contrato = 1234;
    dir->lista = "[]";
    installer::setContractDirectory(dir);
    seed("");
    CfgProcura f;
    f.inicializa();  // the window's first step searches (the manual mode waits)
    if (c.chaves[0] == "-m") {
      // The manual mode searches when asked, with the typed data (nothing listens).
      f.edtServidor.setText("127.0.0.1");
      f.edtPorta.setText(std::to_string(freeTcpPort()));
      f.edtIdServidor.setText("4");
      f.chkInternet.setChecked(true);
      f.btnConectarClick();
      EXPECT_TRUE(f.chkInternet.checked());  // the manual mode leaves the user's choice
    }
    EXPECT_EQ(dir->vistas(), c.vistas);
    EXPECT_EQ(f.instalacoes, c.instalacoes);
  }
}

TEST_F(Procura, ContractServerThatDoesNotConfirmIsLeftOut) {
  setenv("TARNIS_USER_NAME", "1234-caixa", 1);
  parametros({"-nudp"});
  Servidor s;
  // The server answers, but its description carries another contract.
  ASSERT_TRUE(s.start(root(), {"--id", "7", "--name", "Loja 7", "--contract", "55"}, true, false));
  auto dir = std::make_shared<DiretorioDeTeste>();
  dir->contrato = 1234;
  dir->lista = R"([{"ids":7,"nrc":1234}])";
  dir->portas[7] = R"({"sucesso":true,"nr_porta":)" + std::to_string(s.rpcPort) +
                   R"(,"ip_interno":"127.0.0.1"})";
  installer::setContractDirectory(dir);
  CfgProcura f;
  f.btnConectarClick();
  EXPECT_TRUE(f.servidoresContrato().empty());
  EXPECT_EQ(tarefas().size(), 1u);
  EXPECT_EQ(f.instalacoes, 0);
}

}  // namespace

namespace {

// A directory whose list call asks the window to close and then takes its time.
class DiretorioLento : public DiretorioDeTeste {
 public:
  TtnCfg* janela = nullptr;
  bool listaServidorPorClienteOuContrato(int pintContrato, TJSONValue& pja) override {
    platform::MainThread::post([j = janela] { j->close(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return DiretorioDeTeste::listaServidorPorClienteOuContrato(pintContrato, pja);
  }
};

TEST_F(Procura, ClosingDuringTheContractSearchStopsItQuietly) {
  setenv("TARNIS_USER_NAME", "1234-5678-caixa", 1);
  parametros({"-nudp"});
  auto dir = std::make_shared<DiretorioLento>();
  dir->contrato = 1234;
  dir->lista = R"([{"ids":7,"nrc":1234}])";
  installer::setContractDirectory(dir);
  CfgProcura f;
  dir->janela = &f;
  f.btnConectarClick();
  EXPECT_TRUE(f.cancelando());
  // The task stopped before the server's port and before the second contract.
  EXPECT_EQ(dir->vistas(), (std::vector<std::string>{"preparaBase", "lista 1234"}));
  EXPECT_TRUE(f.servidoresContrato().empty());
  EXPECT_TRUE(caixas->shown().empty());
  EXPECT_EQ(f.instalacoes, 0);
  EXPECT_TRUE(ui::Application::instance().terminated());
}

}  // namespace

namespace {

std::string hexAleatorio(int n) {
  static std::mt19937 g{std::random_device{}()};
  std::string r;
  for (int i = 0; i < n; ++i) r += text::hexDigit(g() % 16);
  return r;
}

// The contract directory of cloud-sim on 127.0.0.1:23432, through the service client.
TEST_F(Procura, ContractUserServedByTheCloudDirectoryWhereOnlyTheSecondAddressAnswers) {
  setenv("TARNIS_USER_NAME", "1234-caixa", 1);
  setenv("TARNIS_SETTING_CLOUD_HOST", "127.0.0.1", 1);
  setenv("TARNIS_SETTING_WSKEYJWT", hexAleatorio(64).c_str(), 1);
  setenv("TARNIS_SETTING_TOKENHMACKEY", hexAleatorio(64).c_str(), 1);
  parametros({"-nudp"});
  lsUtilClienteN::reset();

  Servidor s;
  ASSERT_TRUE(
      s.start(root(), {"--id", "7", "--name", "Loja 7", "--contract", "1234"}, true, false));
  const std::string dados = path("cloud.json");
  testsupport::writeFile(
      dados, R"({"contratos":[{"nrc":1234,"servidores":[{"ids":7,"nm":"Loja 7","nr_porta":)" +
                 std::to_string(s.rpcPort) +
                 R"(,"ip_interno":"127.0.0.2,127.0.0.1"}]},)"
                 R"({"nrc":99,"servidores":[{"ids":8,"nm":"Outra"}]}]})");
  testsupport::Child nuvem(
      {testsupport::binPath("cloud-sim"), "--data", dados, "--listen", "http:23432"});
  ASSERT_TRUE(waitTcp("127.0.0.1", 23432));

  CfgProcura f;
  f.btnConectarClick();
  EXPECT_EQ(lsUtilClienteN::ultimoErro(), "");
  ASSERT_EQ(f.servidoresContrato().size(), 1u);
  EXPECT_EQ(f.servidoresContrato()[0].host, "127.0.0.1");
  ASSERT_EQ(f.instalacoes, 1);
  const std::vector<Linha> esperado = {{7, "7 - Loja 7", "127.0.0.1", 1, 0}};
  EXPECT_EQ(f.instaladas, esperado);
  EXPECT_TRUE(caixas->shown().empty());
}

}  // namespace

namespace {

// From the first step of the window to Quillet started: the seed, the sweep, the one
// server found, its installation.
TEST_F(Procura, OneServerFoundByTheSweepIsInstalledAndQuilletStarted) {
  parametros({"-local"});
  const std::string quillet = path("srv/quillet.exe");
  platform::createDirectories(path("srv"));
  ASSERT_TRUE(platform::copyFile(testsupport::binPath("quillet-stub"), quillet, false));
  ASSERT_EQ(
      testsupport::run({testsupport::binPath("tarnis-tool"), "stamp-version", quillet, "3.2.0.0"})
          .out,
      "true\n");
  const std::string stubLog = path("quillet-started.log");
  setenv("QUILLET_STUB_LOG", stubLog.c_str(), 1);
  Servidor s;
  ASSERT_TRUE(s.start(
      root(),
      {"--id", "21", "--name", "Matriz", "--quillet", quillet, "--ips", "127.0.0.1,10.9.9.9"},
      true));
  seed("[gresh]\nservidor=0\n");

  TtnCfg f;
  f.inicializa();
  unsetenv("QUILLET_STUB_LOG");

  EXPECT_TRUE(caixas->shown().empty()) << caixas->shown()[0].text;
  EXPECT_TRUE(ui::Application::instance().terminated());
  for (int i = 0; i < 100 && !testsupport::exists(stubLog); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(testsupport::exists(stubLog) ? testsupport::readFile(stubLog) : "", "-allSisDir\n");
  const std::string comum = getDirComum(false, true);
  const std::string dir = comum + "21-Matriz/";
  EXPECT_EQ(testsupport::readFile(dir + "quillet.exe"), testsupport::readFile(quillet));
  TqIni ini(dir + "erp.ini", false, true);
  EXPECT_EQ(ini.readCustomString("quillet.interno", "tcp", ""), std::to_string(s.rpcPort));
  EXPECT_EQ(ini.readCustomString("kelm.comunicacao", "tcpC", ""), std::to_string(s.httpPort));
  EXPECT_TRUE(testsupport::exists(dir + "erp_base.ini"));
  tnArqUsuario::limpaCache();
  EXPECT_EQ(tnArqUsuario::usuarioServidor(), (TaryTNArqUsuarioServ{{21, "Matriz", dir}}));
  EXPECT_FALSE(testsupport::exists(comum + "erp.ini"));  // the seed goes after the hand-off

  // The row as the sweep gave it, marked when it was the only one.
  ASSERT_EQ(f.cds.recordCount(), 1);
  EXPECT_EQ(ui::valueText(f.cds.valueAt(0, "ds")), "21 - Matriz");
  EXPECT_EQ(ui::valueText(f.cds.valueAt(0, "host")), "127.0.0.1");
  EXPECT_EQ(ui::valueText(f.cds.valueAt(0, "ips")), "127.0.0.1;10.9.9.9");
  EXPECT_EQ(ui::valueInt(f.cds.valueAt(0, "kelmTCP")), s.rpcPort);
  EXPECT_EQ(ui::valueInt(f.cds.valueAt(0, "kelmTCPc")), s.httpPort);
  EXPECT_EQ(ui::valueInt(f.cds.valueAt(0, "fl")), 1);
  const std::string l = log();
  EXPECT_NE(l.find("a:  Localizando o servidor via UDP..."), std::string::npos);
  EXPECT_NE(l.find("escolheServidor - cds.recordCount = 1"), std::string::npos);
}

}  // namespace

namespace {

// The sweep of the local network (not local mode) with the server on another machine:
// the window, in a copy of this program inside the station's namespace, finds the
// server of the other namespace by the broadcast and installs it at once.
TEST_F(Procura, TheBroadcastFindsAServerOnAnotherMachineAndInstallsIt) {
  const std::string b = redetest::kEnderecoB;
  if (redetest::filho()) {
    bool pronto = false;
    for (int i = 0; i < 250 && !pronto; ++i) {
      platform::TcpStream t;
      pronto = t.connect(b, 3560, 200);
      if (!pronto) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(pronto);
    parametros({});
    seed("");
    TtnCfg f;
    f.inicializa();
    EXPECT_FALSE(f.isModoLocal());  // as the sweep had it
    EXPECT_TRUE(caixas->shown().empty()) << caixas->shown()[0].text;
    EXPECT_TRUE(ui::Application::instance().terminated());
    ASSERT_EQ(f.cds.recordCount(), 1);
    EXPECT_EQ(ui::valueText(f.cds.valueAt(0, "ds")), "31 - Remoto");
    EXPECT_EQ(ui::valueText(f.cds.valueAt(0, "host")), b);
    const std::string dir = getDirComum(false, true) + "31-Remoto/";
    TqIni ini(dir + "erp.ini", false, true);
    EXPECT_EQ(ini.readCustomString("quillet.interno", "ip", ""), b);
    tnArqUsuario::limpaCache();
    EXPECT_EQ(tnArqUsuario::usuarioServidor(), (TaryTNArqUsuarioServ{{31, "Remoto", dir}}));
    return;
  }
  redetest::RedeRemota rede;
  if (!rede.ok()) GTEST_SKIP() << rede.erro();
  const std::string quillet = path("srv/quillet.exe");
  platform::createDirectories(path("srv"));
  ASSERT_TRUE(platform::copyFile(testsupport::binPath("quillet-stub"), quillet, false));
  ASSERT_EQ(
      testsupport::run({testsupport::binPath("tarnis-tool"), "stamp-version", quillet, "3.0.0.0"})
          .out,
      "true\n");
  testsupport::writeFile(path("srv/ports.json"),
                         R"({"sucesso":true,"kelm.c.tcp":3560,"kelm.c.tcpC":3561})");
  rede.iniciaNoServidor({testsupport::binPath("kelm-sim"),
                         "--bind",
                         "0.0.0.0",
                         "--udp-port",
                         "24321",
                         "--rpc-port",
                         "3560",
                         "--http-port",
                         "3561",
                         "--ports",
                         path("srv/ports.json"),
                         "--kelm-tcp",
                         "3560",
                         "--kelm-tcpc",
                         "3561",
                         "--quillet",
                         quillet,
                         "--id",
                         "31",
                         "--name",
                         "Remoto",
                         "--host",
                         b,
                         "--ips",
                         b});
  auto r = rede.rodaNaEstacao("Procura.TheBroadcastFindsAServerOnAnotherMachineAndInstallsIt", {});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

// A server renamed since the user installed it (same id, another name) is one server:
// one row in the grid, one entry in the user's file, in the folder it already had.
TEST_F(Procura, ARenamedServerIsOneRowAndOneEntryOfTheUsersFile) {
  parametros({"-local"});
  const std::string quillet = path("srv/quillet.exe");
  platform::createDirectories(path("srv"));
  ASSERT_TRUE(platform::copyFile(testsupport::binPath("quillet-stub"), quillet, false));
  ASSERT_EQ(
      testsupport::run({testsupport::binPath("tarnis-tool"), "stamp-version", quillet, "3.2.0.0"})
          .out,
      "true\n");
  Servidor matriz, filial;
  ASSERT_TRUE(matriz.start(
      root(), {"--id", "21", "--name", "Matriz", "--quillet", quillet, "--ips", "127.0.0.1"},
      true));
  ASSERT_TRUE(filial.start(
      root(), {"--id", "22", "--name", "Filial", "--quillet", quillet, "--ips", "127.0.0.1"},
      true));
  seed("");
  const std::string comum = getDirComum(false, true);
  const std::string antiga = comum + "21-Matriz antiga/";
  instalacaoDoUsuario({{21, "Matriz antiga", antiga}});

  TtnCfg f;
  f.setVisible(true);
  f.inicializa();
  // The sweep found both servers; the user's file marks server 21 under its new name.
  std::vector<std::string> ds;
  for (int i = 0; i < f.cds.recordCount(); ++i) ds.push_back(ui::valueText(f.cds.valueAt(i, "ds")));
  EXPECT_EQ(ds, (std::vector<std::string>{"21 - Matriz", "22 - Filial"}));
  EXPECT_EQ(f.pnlStatus.caption(), " Escolha o servidor");

  // The user marks every row and installs.
  for (int i = 0; i < f.cds.recordCount(); ++i)
    if (ui::valueInt(f.cds.valueAt(i, "fl")) != 1) f.dbgServ.clickCell(i, 0);
  f.btnConectarClick();
  EXPECT_TRUE(caixas->shown().empty()) << caixas->shown()[0].text;
  EXPECT_TRUE(ui::Application::instance().terminated());
  tnArqUsuario::limpaCache();
  EXPECT_EQ(tnArqUsuario::usuarioServidor(),
            (TaryTNArqUsuarioServ{{21, "Matriz", antiga}, {22, "Filial", comum + "22-Filial/"}}));
}

}  // namespace

namespace {

// OpenSSL is linked in; what can keep it from starting is its own initialisation, which
// reads its configuration when the process starts (here one it must honour, naming a
// provider that does not exist). The case runs in a copy of this program started with
// that configuration: with OpenSSL chosen the search does not run; otherwise it goes on.
TEST_F(Procura, HttpsDirectoryWhenOpenSslCannotStart) {
  testsupport::writeFile(path("openssl.cnf"),
                         "config_diagnostics = 1\nopenssl_conf = inicio\n[inicio]\n"
                         "providers = provedores\n[provedores]\nnenhum = nenhum_sect\n"
                         "[nenhum_sect]\nactivate = 1\n");
  auto r = testsupport::run({platform::executablePath(), "--gtest_also_run_disabled_tests",
                             "--gtest_filter=Procura.DISABLED_SemOpenSsl"},
                            {{"OPENSSL_CONF", path("openssl.cnf")}});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
}

// Started by the case above.
TEST_F(Procura, DISABLED_SemOpenSsl) {
  setenv("TARNIS_USER_NAME", "1234-caixa", 1);
  std::mutex mu;
  std::vector<std::string> depurador;
  platform::setDebugSink([&](const std::string& l) {
    std::lock_guard<std::mutex> g(mu);
    depurador.push_back(l);
  });
  struct Caso {
    bool openssl;
    std::vector<std::string> chamadas;
  } casos[] = {{true, {"preparaBase"}}, {false, {"preparaBase", "lista 1234"}}};
  for (const auto& c : casos) {
    parametros(c.openssl ? std::vector<std::string>{"-nudp", "-openssl"}
                         : std::vector<std::string>{"-nudp"});
    auto dir = std::make_shared<DiretorioDeTeste>();
    dir->contrato = 1234;
    dir->lista = "[]";
    dir->base = "https://directory.invalid/asu";
    installer::setContractDirectory(dir);
    CfgProcura f;
    f.btnConectarClick();
    EXPECT_EQ(dir->vistas(), c.chamadas) << c.openssl;
    EXPECT_FALSE(f.cds.active());
  }
  platform::setDebugSink(nullptr);
  int vezes = 0;
  for (const auto& l : depurador) vezes += l.rfind("Tarnis: OpenSSL indisponível: ", 0) == 0;
  EXPECT_EQ(vezes, 2);
  EXPECT_EQ(tarefas().size(), 2u);
}

}  // namespace
