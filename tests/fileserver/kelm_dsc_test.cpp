// TlDScKelm against a real kelm-sim: the port map into the INI, the REST download
// (errors, destinations that cannot be replaced, identical locked destinations), the
// download through the server method, the wrappers, the reload, and the tool commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <regex>

#include "fileserver/kelm.dsc.h"
#include "kelm_sim_fixture.h"
#include "util/lib.hash.h"
#include "util/qon.lib.Sistema.h"

namespace fs = std::filesystem;

namespace {

// Each test runs once per transport: GetParam() goes to the simulator as --protocol and to the
// client through setProtocoloPadrao. A test that downloads over HTTP calls startSim, openIni,
// connect and getPortasSCePreencheIni in that order, because the simulator's REST port reaches the
// client only through the port map. TlDScKelm::global() and TqIni::global() belong to the whole
// process, so what one test sets there is still in place for the next.
class KelmDscTest : public testsupport::SandboxTest,
                    public ::testing::WithParamInterface<const char*> {
 protected:
  // The key goes in before any simulator starts, because a child process takes its environment at
  // launch and both sides must hold the same key.
  void SetUp() override {
    SandboxTest::SetUp();
    kelmtest::installKey();
    quillet = path("srv/quillet.exe");
    std::string data;
    // 200000 bytes that repeat every 251, a length that does not line up with power-of-two
    // buffers, so a misplaced block changes the content. The largest product, 199999 * 7919, still
    // fits an int.
    for (int i = 0; i < 200000; ++i) data += static_cast<char>((i * 7919) % 251);
    testsupport::writeFile(quillet, data);
    testsupport::writeFile(path("srv/files/extra.bin"), "conteudo extra");
  }
  // Starts the simulator with a port map that points the download at its REST port.
  void startSim(const std::string& portsJson = "", std::vector<std::string> extra = {}) {
    // Picked before the map is written, since the default map carries it. This is why the
    // simulator is launched here and not with Sim::start, which picks its own ports.
    int http = kelmtest::freePort();
    std::string ports =
        portsJson.empty() ? "{\"kelm.c.tcpC\": " + std::to_string(http) + "}" : portsJson;
    testsupport::writeFile(path("srv/ports.json"), ports);
    std::vector<std::string> args = {
        "--quillet", quillet, "--ports", path("srv/ports.json"), "--files", path("srv/files")};
    args.insert(args.end(), extra.begin(), extra.end());
    // Set by hand because url(), stat() and the check for unexpected calls read the port from sim.
    sim.httpPort = http;
    int rpc = kelmtest::freePort();
    std::vector<std::string> argv = {testsupport::binPath("kelm-sim"),
                                     "--rpc-port",
                                     std::to_string(rpc),
                                     "--protocol",
                                     GetParam(),
                                     "--http-port",
                                     std::to_string(http)};
    argv.insert(argv.end(), args.begin(), args.end());
    sim.rpcPort = rpc;
    // Assigning over a running child would drop it without the check for unexpected calls, so a
    // test that restarts the simulator calls sim.stop() first.
    sim.child = std::make_unique<testsupport::Child>(argv);
    // A failed ASSERT returns from startSim only; the test body goes on and fails at its next
    // step.
    ASSERT_TRUE(kelmtest::waitListening(rpc) && kelmtest::waitListening(http));
  }
  void openIni(const std::string& text) {
    testsupport::writeFile(path("ini/erp.ini"), text);
    TqIni::setGlobal(std::make_unique<TqIni>(path("ini/erp.ini"), true, true));
  }
  // Host and address are the same text, which makes a single endpoint (see HostFirstThenAddress).
  // The protocol is set before inicializa so that the connection uses it.
  bool connect() {
    TlDScKelm::setProtocoloPadrao(GetParam());
    TrecIni_quilletComunicacao rec;
    rec.host = rec.ip = "127.0.0.1";
    rec.tcp = sim.rpcPort;
    return TlDScKelm::global().inicializa(rec);
  }
  // Files of the download folder whose name starts with the destination's stem.
  std::vector<std::string> temporarios(const std::string& stem) {
    std::vector<std::string> out;
    // With the error code a folder that does not exist gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(TlDScKelm::dirTempDown(), ec))
      if (e.path().filename().string().rfind(stem + "_", 0) == 0) out.push_back(e.path().string());
    return out;
  }
  // The client's error messages quote the whole address, query included, so this must match it
  // character for character.
  std::string url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(sim.httpPort) + "/rs/TdssMArquivo/downFile/" +
           name + "?json=false";
  }

  // sim.stop() can itself fail the test, as it asks the running simulator for unexpected calls. It
  // comes before the sandbox teardown because the simulator was given files inside the sandbox.
  // dssC() is checked for null since a test may end before it connects.
  void TearDown() override {
    // Close the process-wide client's session before the simulator stops.
    if (TdssC* m = TlDScKelm::global().dssC()) m->desConecta();
    sim.stop();
    SandboxTest::TearDown();
  }

  // The file the simulator offers as quillet.exe, and the reference for the content and hash
  // comparisons.
  std::string quillet;
  kelmtest::Sim sim;
};

TEST_P(KelmDscTest, PortMapIntoTheIni) {
  // The ports all differ, so a value written to the wrong key shows. sc.c.http is left out while
  // scSMS.c.http is sent as 0, because the two cases end differently.
  startSim(R"({"db.porta": 3051, "kelm.c.tcp": 211, "kelm.c.tcpC": 212, "sc.c.mc": 213,
              "sc.c.controleUsuario": 214, "sc.c.httpGE": 216, "scEFD.c.socket": 217,
              "mobile.par.portaDsWeb": 218, "mobile.par.portaWeb": 219, "scEcommerce.portaDssHTTP": 220,
              "sccru.http": 221, "scsinc.http": 222, "servImp.ip": "  10.9.8.7 ", "scSMS.c.http": 0})");
  // The starting values differ from those in the map, so each check can tell a key that was
  // overwritten from one that was left alone.
  openIni("[sc.comunicacao]\nhttp=999\n[scSMS.comunicacao]\nhttp=777\n[db]\nporta=4444\n");
  ASSERT_TRUE(connect());
  ASSERT_TRUE(TlDScKelm::global().getPortasSCePreencheIni(false));
  TqIni& i = *TqIni::global();
  // Without manual=1 the server's port replaces the 4444 of the INI.
  EXPECT_EQ(i.db().porta, 3051);
  EXPECT_EQ(i.kelm().c.tcp, 211);
  EXPECT_EQ(i.kelm().c.tcpC, 212);
  EXPECT_EQ(i.sc().c.mc, 213);
  EXPECT_EQ(i.sc().c.controleUsuario, 214);
  EXPECT_EQ(i.sc().c.http, 0);  // missing member: 0
  EXPECT_EQ(i.sc().c.httpGE, 216);
  EXPECT_EQ(i.scEFD().c.socket, 217);
  EXPECT_EQ(i.mobile().par.portaDsWeb, 218);
  EXPECT_EQ(i.mobile().par.portaWeb, 219);
  EXPECT_EQ(i.scEcommerce().c.portaDssHTTP, 220);
  EXPECT_EQ(i.scCRU().http, 221);
  EXPECT_EQ(i.scSinc().http, 222);
  EXPECT_EQ(i.scSMS().c.http, 777);  // 0 leaves it
  // The spaces around the address in the map are trimmed.
  EXPECT_EQ(i.servImp().ip, "10.9.8.7");
  // The map has no entry for these two; they end up as the address the client connected to.
  EXPECT_EQ(i.sc().c.ip_mc, "127.0.0.1");
  EXPECT_EQ(i.sc().c.host_mc, "127.0.0.1");
}

// The counterpart of the test above: manual=1 protects the database port, so 4444 survives the
// server's 3051, and a nonzero scSMS.c.http is written.
TEST_P(KelmDscTest, ManualDatabasePortAndLocalPrinterServer) {
  startSim(R"({"db.porta": 3051, "scSMS.c.http": 23999})");
  openIni("[db]\nporta=4444\nmanual=1\n");
  ASSERT_TRUE(connect());
  ASSERT_TRUE(TlDScKelm::global().getPortasSCePreencheIni(false));
  EXPECT_EQ(TqIni::global()->db().porta, 4444);
  EXPECT_EQ(TqIni::global()->scSMS().c.http, 23999);
  EXPECT_EQ(TqIni::global()->servImp().ip,
            "127.0.0.1");  // the default names this machine: the server's address
}

// The edge values of the port map: an SMS port only above 0 replaces the one there;
// a printer server that names this machine (by address or name, with blanks) or none
// becomes the server's address, another machine's stays as sent.
TEST_P(KelmDscTest, PortMapEdgeValues) {
  const struct {
    const char* mapa;
    int sms;
    const char* imp;
  } casos[] = {
      {R"({"scSMS.c.http": 1})", 1, "127.0.0.1"},
      {R"({"scSMS.c.http": -1})", 777, "127.0.0.1"},
      {R"({"scSMS.c.http": 0, "servImp.ip": "localhost"})", 777, "127.0.0.1"},
      {R"({"servImp.ip": " LOCALHOST\r\n"})", 777, "127.0.0.1"},
      {R"({"servImp.ip": "   "})", 777, "127.0.0.1"},
      {R"({"servImp.ip": "10.9.8.7"})", 777, "10.9.8.7"},
      {R"({"servImp.ip": "impressora.local"})", 777, "impressora.local"},
      {R"({"servImp.ip": " @NOME@ "})", 777, "127.0.0.1"},  // this computer's name
  };
  std::string nome = lSisN::getNomeComputador();
  for (auto& ch : nome) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const auto& c : casos) {
    SCOPED_TRACE(c.mapa);
    std::string mapa = c.mapa;
    if (const auto p = mapa.find("@NOME@"); p != std::string::npos) mapa.replace(p, 6, nome);
    startSim(mapa);
    openIni("[scSMS.comunicacao]\nhttp=777\n[servImp]\nip=10.1.1.1\n");
    ASSERT_TRUE(connect());
    ASSERT_TRUE(TlDScKelm::global().getPortasSCePreencheIni(false));
    EXPECT_EQ(TqIni::global()->scSMS().c.http, c.sms);
    EXPECT_EQ(TqIni::global()->servImp().ip, c.imp);
    if (TdssC* m = TlDScKelm::global().dssC()) m->desConecta();
    sim.stop();
  }
}

// The simulator answers with error 9, yet connect() still succeeds, so the failure belongs to the
// call and not to the connection.
TEST_P(KelmDscTest, FailedPortMapChangesNothing) {
  startSim("", {"--error-code", "9"});
  openIni("[sc.comunicacao]\nhttp=999\n");
  ASSERT_TRUE(connect());
  EXPECT_FALSE(TlDScKelm::global().getPortasSCePreencheIni(false));
  // A map that arrived without this member would have set 0, so 999 shows that nothing was
  // applied.
  EXPECT_EQ(TqIni::global()->sc().c.http, 999);
  // The plain call returns a result object on failure too, with the server's code in erro().
  auto r = TlDScKelm::global().getPortasSC();
  EXPECT_FALSE(r->sucesso());
  EXPECT_EQ(r->erro().getIdErro(), 9);
}

TEST_P(KelmDscTest, DownloadsTheUpdaterAndLeavesNoTemporary) {
  startSim();
  openIni("");
  ASSERT_TRUE(connect());
  // Puts the simulator's REST port into kelm.c.tcpC, which the HTTP download needs.
  ASSERT_TRUE(TlDScKelm::global().getPortasSCePreencheIni(false));
  std::vector<std::string> lines;
  std::string erro;
  std::string dest = path("dest/baixado1.exe");
  fs::create_directories(path("dest"));
  ASSERT_TRUE(TlDScKelm::global().downFilesStrHTTP(
      "quillet.exe", dest, erro, [&](const std::string& l) { lines.push_back(l); }))
      << erro;
  EXPECT_EQ(erro, "");
  EXPECT_EQ(testsupport::readFile(dest), testsupport::readFile(quillet));
  EXPECT_TRUE(temporarios("baixado1").empty());
  // An ASSERT, so that the indexing below never reaches past the end of a short list.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Preparando pasta temporaria.");
  EXPECT_NE(lines[3].find("GET concluido. HTTP 200. Tamanho recebido=200000 bytes."),
            std::string::npos)
      << lines[3];
  // Nothing stood at the destination, so the first move succeeds and no fallback is needed.
  EXPECT_EQ(lines.back(), "Primeira tentativa de mover: True");
  std::string hs, hq;
  ASSERT_TRUE(hashArquivo(quillet, hq));
  auto v = TlDScKelm::global().versaoQuillet();
  EXPECT_TRUE(v->sucesso());
  // The hash the server reports equals the one computed from the local file, which holds as long
  // as the simulator runs without --wrong-hash.
  EXPECT_EQ(v->getStr("h"), hq);
}

TEST_P(KelmDscTest, DownloadErrors) {
  struct Case {
    std::vector<std::string> simArgs;
    std::string name;
    std::string expected;  // "" = the url-failure text
  };
  openIni("");
  for (const Case& k : {Case{{}, "nao_existe.exe", "404 - Not Found"},
                        Case{{"--http-status", "503"}, "quillet.exe", "503 - Service Unavailable"},
                        Case{{"--truncate-download", "1000"}, "quillet.exe", ""},
                        // 100 bytes announced, the whole updater sent.
                        Case{{"--announce-length", "100"}, "quillet.exe", ""}}) {
    SCOPED_TRACE(k.name + " " + (k.simArgs.empty() ? "" : k.simArgs[0]));
    if (std::getenv("TARNIS_UNDER_WINE") && !k.simArgs.empty() &&
        k.simArgs[0] == "--announce-length") {
      // WinHTTP hands over the announced bytes and keeps the rest to itself.
      continue;
    }
    if (TdssC* m = TlDScKelm::global().dssC()) m->desConecta();
    sim.stop();
    startSim("", k.simArgs);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(TlDScKelm::global().getPortasSCePreencheIni(false));
    std::string erro, dest = path("dest/falha.exe");
    EXPECT_FALSE(TlDScKelm::global().downFilesStrHTTP(k.name, dest, erro));
    if (k.expected.empty())
      EXPECT_EQ(erro, "Falha executando a url: " + url(k.name));
    else
      EXPECT_EQ(erro, "Erro executando a url: " + url(k.name) + "\r\nerro http: " + k.expected);
    EXPECT_FALSE(testsupport::exists(dest));
    EXPECT_TRUE(temporarios("falha").empty());
  }
}

// Bodies without a length end with the connection: an orderly close ends them, a
// reset fails the download, and they stop at the cap; a download that keeps moving is
// not cut by the limit without progress, however long it takes in all.
TEST_P(KelmDscTest, UnannouncedLengthsResetsAndSlowDownloads) {
  struct Case {
    std::vector<std::string> simArgs;
    int semProgressoMs;
    std::uint64_t semTamanho;
    std::string expected;                // "" = success; "url" = the url-failure text
    const char* notUnderWine = nullptr;  // why wine's WinHTTP cannot show it
  };
  openIni("");
  // The number in the text is the semTamanho of the third case and has to change with it.
  const std::string limite = "O download sem tamanho anunciado excede o limite de 100000 bytes.";
  fs::create_directories(path("dest"));
  const bool wine = std::getenv("TARNIS_UNDER_WINE") != nullptr;
  std::string skipped;
  // The file has 200000 bytes: the reset comes after 50000 of them, and the cap of 100000 is
  // passed halfway. At 100000 bytes a second the last case takes about 2 s, well over its 800 ms
  // limit, and still succeeds because bytes keep arriving.
  for (const Case& k :
       {Case{{"--unannounced-download"}, 0, 0, ""},
        Case{{"--reset-download-after", "50000"},
             0,
             0,
             "url",
             "wine's WinHTTP may end a body without a length at a reset as if it were complete"},
        Case{{"--unannounced-download"}, 0, 100000, limite},
        Case{{"--slow-bytes-per-s", "100000"},
             800,
             0,
             "",
             "wine's WinHttpReadData returns only when the whole read size (512 KiB) has "
             "arrived, so 100000 bytes a second look like no progress"}}) {
    SCOPED_TRACE(k.simArgs[0]);
    // Leaves before the restart, so a skipped case starts no simulator.
    if (wine && k.notUnderWine) {
      skipped += k.simArgs[0] + ": " + k.notUnderWine + "; ";
      continue;
    }
    if (TdssC* m = TlDScKelm::global().dssC()) m->desConecta();
    sim.stop();
    startSim("", k.simArgs);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(TlDScKelm::global().getPortasSCePreencheIni(false));
    TlDScKelm::setLimitesDownload(k.semProgressoMs, k.semTamanho);
    std::string erro, dest = path("dest/sem.exe");
    // Kept in a variable so that the limits can be put back before anything is checked.
    const bool ok = TlDScKelm::global().downFilesStrHTTP("quillet.exe", dest, erro);
    // The limits are static and would otherwise carry over into later cases and tests.
    TlDScKelm::setLimitesDownload(0, 0);
    EXPECT_EQ(ok, k.expected.empty()) << erro;
    if (k.expected.empty()) {
      // Compared inside EXPECT_TRUE so that a mismatch does not print both files.
      EXPECT_TRUE(testsupport::readFile(dest) == testsupport::readFile(quillet));
      // The next cases use the same destination and expect no file there.
      fs::remove(dest);
    } else {
      EXPECT_EQ(erro,
                k.expected == "url" ? "Falha executando a url: " + url("quillet.exe") : k.expected);
      EXPECT_FALSE(testsupport::exists(dest));
    }
    EXPECT_TRUE(temporarios("sem").empty());
    // That simulator exits after its reset: there is nobody left to list its calls.
    if (k.simArgs[0] == "--reset-download-after") sim.child.reset();
  }
  // Comes after the loop because GTEST_SKIP returns from the test; placed inside, it would drop
  // the cases still to run.
  if (!skipped.empty()) GTEST_SKIP() << "the other cases ran; skipped " << skipped;
}

// Two downloads go to the same blocked place: the first uses the plain _apagar_ name, the second
// finds that name taken and has to make a new one.
TEST_P(KelmDscTest, DestinationThatCannotBeReplacedIsMovedAside) {
  startSim();
  openIni("");
  ASSERT_TRUE(connect());
  ASSERT_TRUE(TlDScKelm::global().getPortasSCePreencheIni(false));
  // A folder in the destination's place cannot be deleted but can be moved aside,
  // like a running executable.
  testsupport::writeFile(path("dest/programa.exe/ocupado"), "x");
  std::string erro;
  ASSERT_TRUE(TlDScKelm::global().downFilesStrHTTP("quillet.exe", path("dest/programa.exe"), erro))
      << erro;
  EXPECT_EQ(testsupport::readFile(path("dest/programa.exe")), testsupport::readFile(quillet));
  EXPECT_TRUE(testsupport::exists(path("dest/programa_apagar_.exe/ocupado")));
  // With that name taken too, the old file goes under a time-stamped name.
  fs::remove(path("dest/programa.exe"));
  // Puts a folder in the way again while programa_apagar_.exe still exists from the first round.
  testsupport::writeFile(path("dest/programa.exe/ocupado"), "y");
  ASSERT_TRUE(TlDScKelm::global().downFilesStrHTTP("quillet.exe", path("dest/programa.exe"), erro))
      << erro;
  EXPECT_EQ(testsupport::readFile(path("dest/programa.exe")), testsupport::readFile(quillet));
  // Counts names such as programa, 15 digits, then _apagar_.exe. The folder from the first round
  // has no digits and does not match.
  int stamped = 0;
  for (const auto& e : fs::directory_iterator(path("dest")))
    if (std::regex_match(e.path().filename().string(),
                         std::regex(R"(programa\d{15}_apagar_\.exe)")))
      ++stamped;
  EXPECT_EQ(stamped, 1);
  // This looks in the client's download folder, not in dest, where programa_apagar_.exe would
  // match the same prefix.
  EXPECT_TRUE(temporarios("programa").empty());
}

// The file comes over the remote-method connection, so neither an INI nor the port map is needed
// here.
TEST_P(KelmDscTest, DownloadThroughTheServerMethod) {
  startSim();
  ASSERT_TRUE(connect());
  fs::create_directories(path("dest"));
  std::string erro;
  ASSERT_TRUE(TlDScKelm::global().downFilesStrTCP("extra.bin", path("dest/extra.bin"), erro))
      << erro;
  EXPECT_EQ(testsupport::readFile(path("dest/extra.bin")), "conteudo extra");
  // For a name the server does not have, the call returns false and erro takes the server's own
  // message.
  EXPECT_FALSE(TlDScKelm::global().downFilesStrTCP("nada.bin", path("dest/nada.bin"), erro));
  EXPECT_EQ(erro, "Arquivo não existe no servidor");
}

TEST_P(KelmDscTest, WrappersAndReload) {
  startSim("", {"--wrong-hash"});
  openIni("");
  // Not connected yet: no manager, nothing reaches the server.
  TlDScKelm solto;
  // A separate object, because the global one may still hold a manager from an earlier test.
  // Without a manager each wrapper returns its empty result: no value, a failed result or port 0.
  EXPECT_FALSE(solto.dadosTarnis().has_value());
  EXPECT_FALSE(solto.getPortasSC()->sucesso());
  EXPECT_EQ(solto.getPortaSocket(), 0);
  // The simulator was started by this test, so a count of 0 proves that none of the calls above
  // went out.
  EXPECT_EQ(sim.stat("calls"), 0);
  ASSERT_TRUE(connect());
  TlDScKelm& k = TlDScKelm::global();
  auto d = k.dadosTarnis();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ((*d)["nm"], "Servidor Vorkel");
  EXPECT_TRUE(d->contains("kelm.c.tcpC"));
  std::string hq;
  ASSERT_TRUE(hashArquivo(quillet, hq));
  // --wrong-hash makes the server report another hash here, while the full hash list below still
  // starts with the first three characters of the true one.
  EXPECT_NE(k.versaoQuillet()->getStr("h"), hq);
  EXPECT_EQ(k.getPortaSocket(), sim.rpcPort);
  EXPECT_NE(k.getHashCompleto(false, 1).find("quillet.exe=" + hq.substr(0, 3)), std::string::npos);
  EXPECT_TRUE(k.listaArquivos(1)->sucesso());
  EXPECT_EQ(k.getCfgDSc().porta, sim.rpcPort);
  // The reload goes to the HTTP port, not to the RPC port, and the simulator counts it.
  TlDScKelm::reloadIni("127.0.0.1", sim.httpPort);
  EXPECT_EQ(sim.stat("reloads"), 1);
  TlDScKelm::reloadIni("127.0.0.1", kelmtest::freePort());  // nobody there: ignored
}

INSTANTIATE_TEST_SUITE_P(Transports, KelmDscTest, ::testing::Values("tcp/ip", "http"),
                         [](const auto& info) {
                           // A test name may hold only letters, digits and underscores, so
                           // "tcp/ip" cannot be used as it is; the first letter picks the name.
                           return std::string(info.param[0] == 't' ? "tcp" : "http");
                         });

// Checks how the endpoint lists are built, with no simulator running.
TEST(KelmDscEndpoints, HostFirstThenAddress) {
  TlDScKelm k;
  TrecIni_quilletComunicacao rec;
  rec.host = "servidor.local";
  rec.ip = "10.0.0.5";
  rec.tcp = 211;
  k.montaConexaoIni(rec);
  ASSERT_EQ(k.getAryConexao().size(), 2u);
  EXPECT_EQ(k.getAryConexao()[0].ip, "servidor.local");
  EXPECT_EQ(k.getAryConexao()[1].ip, "10.0.0.5");
  EXPECT_EQ(k.getAryConexao()[1].porta, 211);
  EXPECT_EQ(k.getAryConexao()[1].dsContext, "datasnap/");
  EXPECT_EQ(k.getAryConexao()[1].timeOut, 10000);
  // Equal host and address make one entry. The list goes from two entries to one, so each call
  // rebuilds it and does not append.
  rec.host = rec.ip = "10.0.0.6";
  k.montaConexaoIni(rec);
  ASSERT_EQ(k.getAryConexao().size(), 1u);
  TlDScKelm vazio;
  EXPECT_EQ(vazio.getCfgDSc().porta, 0);
  EXPECT_FALSE(vazio.conectado());
  // The fixed list: "127.0.0.1" always resolves, and its address is the name itself.
  vazio.montaConexaoEstatica();
  ASSERT_FALSE(vazio.getAryConexao().empty());
  EXPECT_EQ(vazio.getAryConexao()[0].ip, "127.0.0.1");
  int vezes = 0;
  for (const auto& r : vazio.getAryConexao()) vezes += r.ip == "127.0.0.1";
  EXPECT_EQ(vezes, 1);
  // A list that already holds it does not get it again.
  vazio.montaConexaoEstatica();
  // The second call leaves a list without the address, so it replaces the old entries and does not
  // add to them.
  for (const auto& r : vazio.getAryConexao()) EXPECT_NE(r.ip, "127.0.0.1");
}

// The tool commands, and a destination the process may not replace (another user's
// folder) that already holds the same bytes.
class KelmToolTest : public KelmDscTest {};

TEST_P(KelmToolTest, PortsKelmAndDownloadCommands) {
  startSim();
  auto env = sandboxEnv();
  env["TARNIS_SETTING_DSS_CREDENCIAL_INTERNA"] =
      std::getenv("TARNIS_SETTING_DSS_CREDENCIAL_INTERNA");
  std::string port = std::to_string(sim.rpcPort);
  auto r = testsupport::run({testsupport::binPath("tarnis-tool"), "ports", "127.0.0.1", port,
                             "--protocol", GetParam(), "--ini", path("ini/erp.ini")},
                            env);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  r.out = testsupport::text(r.out);
  EXPECT_NE(r.out.find("[kelm.comunicacao] tcpC=" + std::to_string(sim.httpPort) + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[sc.comunicacao] http=0\n"), std::string::npos);
  r = testsupport::run({testsupport::binPath("tarnis-tool"), "kelm", "127.0.0.1", port,
                        "getPortaSocket", "--protocol", GetParam()},
                       env);
  EXPECT_EQ(testsupport::text(r.out), port + "\nsucesso=1\n");

  if (!testsupport::canDropToNobody())
    GTEST_SKIP() << "the unprivileged part needs root to drop to nobody (no other account under "
                    "wine)";
  // The tool runs from a copy in the sandbox, so its download folder is there too.
  ::chmod(root().c_str(), 0755);
  fs::create_directories(path("bin"));
  ::chmod(path("bin").c_str(), 0777);
  fs::copy_file(testsupport::binPath("tarnis-tool"), path("bin/tarnis-tool"));
  fs::create_directories(path("dest"));
  fs::copy_file(quillet, path("dest/quillet.exe"));
  struct stat before {};
  ::stat(path("dest/quillet.exe").c_str(), &before);
  std::vector<std::string> asNobody = {"/usr/bin/setpriv",
                                       "--reuid=nobody",
                                       "--regid=nogroup",
                                       "--clear-groups",
                                       path("bin/tarnis-tool"),
                                       "download",
                                       "127.0.0.1",
                                       port,
                                       "quillet.exe",
                                       path("dest/quillet.exe"),
                                       "--protocol",
                                       GetParam(),
                                       "--ini",
                                       path("ini/erp.ini")};
  r = testsupport::run(asNobody, env);
  EXPECT_EQ(r.out, "true\n") << r.err;
  struct stat after {};
  ::stat(path("dest/quillet.exe").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtime, after.st_mtime);
  // Different bytes in a place it may not write: false, with the system's reason.
  testsupport::writeFile(path("dest/quillet.exe"), "outro conteudo");
  r = testsupport::run(asNobody, env);
  EXPECT_TRUE(std::regex_match(r.out, std::regex("false\nNão foi possível mover o arquivo: .*/arq/"
                                                 "temp/.* para .*/dest/quillet.exe\r\nErro do "
                                                 "S.O.: Permission denied\n")))
      << r.out << r.err;
  EXPECT_EQ(testsupport::readFile(path("dest/quillet.exe")), "outro conteudo");
}

// A destination on another file system than the download folder (a tmpfs of its own,
// in a mount namespace): the file arrives by a copy beside the destination, and when
// that copy does not fit, the old file stays and the error says why.
TEST_P(KelmToolTest, DownloadOntoAnotherFileSystem) {
  if (std::getenv("TARNIS_UNDER_WINE"))
    GTEST_SKIP() << "the other disk is a Linux mount namespace, where no Windows tool runs";
  if (testsupport::run({"/usr/bin/unshare", "-m", "/bin/true"}).exitCode != 0)
    GTEST_SKIP() << "no mount namespaces here (unshare -m needs root)";
  startSim();
  testsupport::writeFile(path("ini/erp.ini"), "");
  // The tool runs from a copy in the sandbox, so its download folder is there too.
  fs::create_directories(path("bin"));
  fs::copy_file(testsupport::binPath("tarnis-tool"), path("bin/tarnis-tool"));
  auto env = sandboxEnv();
  env["TARNIS_SETTING_DSS_CREDENCIAL_INTERNA"] =
      std::getenv("TARNIS_SETTING_DSS_CREDENCIAL_INTERNA");
  env["TOOL"] = path("bin/tarnis-tool");
  env["PORT"] = std::to_string(sim.rpcPort);
  env["PROTO"] = GetParam();
  env["INI"] = path("ini/erp.ini");
  env["SRC"] = quillet;
  struct Caso {
    const char* tamanho;  // of the destination's file system; the file has 200000 bytes
    const char* saida;
  } casos[] = {
      {"1m", "true\nrc=0\nnovo\nquillet.exe\n"},
      {"64k",
       "false\nNão foi possível mover o arquivo: TEMP para DEST\r\nErro do S.O.: No space left "
       "on device\nrc=1\nantigo\nquillet.exe\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tamanho);
    const std::string dir = path(std::string("outro-") + c.tamanho);
    fs::create_directories(dir);
    env["DIR"] = dir;
    env["SIZE"] = c.tamanho;
    auto r = testsupport::run(
        {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
         "mount --make-rprivate / && mount -t tmpfs -o size=$SIZE tmpfs \"$DIR\" || exit 9\n"
         "printf antigo > \"$DIR/quillet.exe\"\n"
         "\"$TOOL\" download 127.0.0.1 $PORT quillet.exe \"$DIR/quillet.exe\" --protocol $PROTO "
         "--ini \"$INI\"; echo rc=$?\n"
         "if cmp -s \"$SRC\" \"$DIR/quillet.exe\"; then echo novo; else cat \"$DIR/quillet.exe\"; "
         "echo; fi\n"
         "ls -A \"$DIR\""},
        env, 30000);
    // The temporary's name changes with the time of day.
    std::string out = std::regex_replace(r.out, std::regex(" [^ ]*/arq/temp/[^ ]* para [^\r]*"),
                                         " TEMP para DEST");
    EXPECT_EQ(out, c.saida) << r.err;
  }
}

// The native HTTP stack loads libcurl when first used: where it cannot (here a file of
// that name that is no library, found first through LD_LIBRARY_PATH), the download
// fails with its error instead of crashing, and no file is left at the destination
// (the stack's reason: tests/http).
TEST_P(KelmToolTest, DownloadWithoutLibcurlFails) {
  if (std::getenv("TARNIS_UNDER_WINE")) GTEST_SKIP() << "libcurl is the Linux stack";
  startSim();
  auto env = sandboxEnv();
  env["TARNIS_SETTING_DSS_CREDENCIAL_INTERNA"] =
      std::getenv("TARNIS_SETTING_DSS_CREDENCIAL_INTERNA");
  testsupport::writeFile(path("semcurl/libcurl.so.4"), "no library");
  env["LD_LIBRARY_PATH"] = path("semcurl");
  // From a copy in the sandbox: its download folder is beside it.
  fs::create_directories(path("bin"));
  fs::copy_file(testsupport::binPath("tarnis-tool"), path("bin/tarnis-tool"));
  auto r = testsupport::run(
      {path("bin/tarnis-tool"), "download", "127.0.0.1", std::to_string(sim.rpcPort), "quillet.exe",
       path("dest/quillet.exe"), "--protocol", GetParam(), "--ini", path("ini/erp.ini")},
      env);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  // Over http the connection itself is the first request: it fails first.
  const char* inicio = std::string(GetParam()) == "http" ? "não conectado: " : "false\n";
  EXPECT_EQ(r.out.rfind(inicio, 0), 0u) << r.out;
  EXPECT_FALSE(testsupport::exists(path("dest/quillet.exe")));
}

INSTANTIATE_TEST_SUITE_P(Transports, KelmToolTest, ::testing::Values("tcp/ip", "http"),
                         [](const auto& info) {
                           return std::string(info.param[0] == 't' ? "tcp" : "http");
                         });

}  // namespace
