// Installing marked servers end to end, headless: the window on the control model with
// scripted dialogs, kelm-sim processes on 127.0.0.1 (ephemeral ports) serving
// quillet-stub copies of chosen versions, and the stub recording how it was started.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/tn.util.Executavel.h"
#include "app/tn.util.h"
#include "config/erp.ini.h"
#include "config/lib.IniFile.h"
#include "config/qon.lib.Dir.h"
#include "fileserver/kelm_sim_fixture.h"
#include "installer/rede_remota.h"
#include "installer/tn.ArqUsuario.h"
#include "installer/tn.Cfg.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "ui/dialogs.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"

namespace {

using testsupport::binPath;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

// The window without its delayed search: the test lists the servers itself.
class Janela : public TtnCfg {
 public:
  // Does nothing, so constructing the window starts no search; janela() calls inicializaIni() by
  // hand and the tests add their rows with insereServidorLista().
  void inicializa() override {}
};

// One simulated server: kelm-sim serving an updater of the given version and a port map.
struct Servidor {
  // Holds both port numbers as well as the process. A test that runs as a child fills in just the
  // ports, with no simulator of its own, and still passes the object to lista().
  kelmtest::Sim sim;
  // Path of the stamped updater the simulator serves; the tests compare installed files with it,
  // or change it before a download.
  std::string quillet;

  // marca: bytes appended to the updater after its version (two updaters of one
  // version that differ).
  bool inicia(const std::string& pasta, const std::string& versao,
              std::vector<std::string> extra = {}, const std::string& marca = "") {
    platform::createDirectories(pasta);
    quillet = pasta + "/quillet.exe";
    if (!platform::copyFile(binPath("quillet-stub"), quillet, false)) return false;
    if (testsupport::run({binPath("tarnis-tool"), "stamp-version", quillet, versao}).out !=
        "true\n")
      return false;
    if (!marca.empty()) writeFile(quillet, readFile(quillet) + marca);
    // The HTTP port must be known before the port map is written.
    sim.httpPort = kelmtest::freePort();
    const std::string portas = pasta + "/ports.json";
    writeFile(portas, "{\"kelm.c.tcpC\": " + std::to_string(sim.httpPort) +
                          ", \"sc.c.mc\": 3050, \"db.porta\": 3025, \"sc.c.http\": 3052}");
    sim.rpcPort = kelmtest::freePort();
    std::vector<std::string> argv = {binPath("kelm-sim"),
                                     "--rpc-port",
                                     std::to_string(sim.rpcPort),
                                     "--http-port",
                                     std::to_string(sim.httpPort),
                                     "--quillet",
                                     quillet,
                                     "--ports",
                                     portas};
    argv.insert(argv.end(), extra.begin(), extra.end());
    sim.child = std::make_unique<testsupport::Child>(argv);
    return kelmtest::waitListening(sim.rpcPort) && kelmtest::waitListening(sim.httpPort);
  }
};

// Texts of the message boxes alone, in the order shown. Questions are left out, so back() is the
// last box even when a question came before it.
std::vector<std::string> vistas_(const std::shared_ptr<ui::ScriptedDialogs>& c) {
  std::vector<std::string> r;
  for (const auto& x : c->shown())
    if (x.kind == ui::ScriptedDialogs::Kind::MessageBox) r.push_back(x.text);
  return r;
}

// Puts each test in its own sandbox with scripted dialogs, empty caches and a seed configuration.
// The application object, the caches, the dialogs and the environment belong to the whole process,
// so they are reset here and again by the tests that install several times in one body.
class Instala : public testsupport::SandboxTest {
 protected:
  // The base SetUp comes first because path() and the folders below depend on the sandbox. The
  // parameters must be set before getDirComum(), since they decide whether the common folder is
  // the program's own folder.
  void SetUp() override {
    SandboxTest::SetUp();
    if (!filhoPastaExe() && !redetest::filho())
      kelmtest::installKey();  // a child shares its parent's key
    ui::Application::instance().reset();
    tnArqUsuario::limpaCache();
    qlDir::limpaCache();
    caixas = std::make_shared<ui::ScriptedDialogs>();
    // The replaced dialogs are kept so that TearDown can put them back, even if a test has since
    // installed another set.
    anteriores = ui::setDialogs(caixas);
    // A copy of this program started by ExecutableFolderMode* runs with "-de" from the
    // start (the mode is worked out once per process).
    qlSis::setParametros(filhoPastaExe() ? std::vector<std::string>{"-de"}
                                         : std::vector<std::string>{});
    comum = getDirComum(true, true);
    stubLog = path("quillet-started.log");
    // The updater is started as a separate process and finds its log through the environment it
    // inherits, so the variable has to be set before any installation.
    setenv("QUILLET_STUB_LOG", stubLog.c_str(), 1);
    // The seed configuration that discovery would have opened.
    seed = comum + "erp.ini";
    writeFile(seed, "[gresh]\nservidor=0\n");
    // The seed has to be on disk before it is opened as the installer's configuration.
    TqIni::abreIniInstalador(seed);
  }
  // Undoes the process-wide changes while the sandbox still exists; the base TearDown therefore
  // runs last.
  void TearDown() override {
    unsetenv("QUILLET_STUB_LOG");
    ui::setDialogs(anteriores);
    ui::Application::instance().reset();
    tnArqUsuario::limpaCache();
    SandboxTest::TearDown();
  }

  // Ready for rows to be added. The seed is made again when missing because a successful run
  // deletes it, and a test may open a second window. The check is an EXPECT because a gtest ASSERT
  // cannot be used in a function that returns a value.
  std::unique_ptr<Janela> janela() {
    if (!exists(seed)) writeFile(seed, "");  // an earlier installation deleted it
    auto f = std::make_unique<Janela>();
    f->inicializaIni();  // the seed, as the first step opens it
    EXPECT_EQ(f->iniLocal(), seed);
    return f;
  }
  // Adds a row for a simulated server. A marca of 1 selects it for installation and 2 leaves it
  // out. The HTTP port goes before the RPC port in insereServidorLista(); both are integers, so
  // swapping them would still compile.
  static void lista(TtnCfg& f, int id, const std::string& nm, const Servidor& s, int marca = 1,
                    const std::string& host = "127.0.0.1", const TaryDinStr& ips = {"127.0.0.1"}) {
    f.insereServidorLista(id, nm, 0, s.sim.httpPort, s.sim.rpcPort, marca, ips, host);
  }
  // What the stub wrote, once it ran (it is started detached).
  std::string quilletIniciado() {
    // Polls up to 100 times with 20 ms between, about two seconds in total. If the log does not
    // appear the result is "", which makes the caller's comparison fail instead of hanging.
    for (int i = 0; i < 100 && !exists(stubLog); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return exists(stubLog) ? readFile(stubLog) : "";
  }
  static std::string versao(const std::string& arq) { return qlArq::getFileVersion(arq); }
  // A missing key gives "<ausente>", so it cannot be mistaken for a key that is present with an
  // empty value.
  static std::string ini(const std::string& arq, const std::string& s, const std::string& k) {
    TqIni i(arq, false, true);
    return i.readCustomString(s, k, "<ausente>");
  }
  // Texts of one kind of dialog in the order shown, for tests that check questions and message
  // boxes separately.
  std::vector<std::string> textos(ui::ScriptedDialogs::Kind k) const {
    std::vector<std::string> r;
    for (const auto& s : caixas->shown())
      if (s.kind == k) r.push_back(s.text);
    return r;
  }
  // Names left behind by an unfinished write: those that begin with "quillet-" or hold ".ini." in
  // the middle. The finished files do not match, since "quillet.exe" has a dot where the hyphen
  // would be and "erp.ini" has nothing after "ini". Tests expect an empty list after success,
  // failure and cancellation alike.
  static std::vector<std::string> pastasTemporarias(const std::string& dir) {
    std::vector<platform::DirEntry> e;
    platform::listDirectory(dir, e);
    std::vector<std::string> r;
    for (const auto& x : e)
      if (x.name.rfind("quillet-", 0) == 0 || x.name.find(".ini.") != std::string::npos)
        r.push_back(x.name);
    return r;
  }

  // The mere presence of the variable marks the child process; its value is not looked at. The
  // parent sets it when it starts the copy.
  static bool filhoPastaExe() { return std::getenv("INSTALA_FILHO_PASTA_EXE") != nullptr; }

  // The dialogs now in use. Tests with several cases replace them, because shown() keeps adding up
  // over the life of the object.
  std::shared_ptr<ui::ScriptedDialogs> caixas;
  std::shared_ptr<ui::Dialogs> anteriores;
  // The common folder's path ends with a slash, so file and folder names are appended to it
  // directly.
  std::string comum, stubLog, seed;
};

TEST_F(Instala, OneServerInstallsWritesTheFilesAndStartsQuillet) {
  Servidor s;
  ASSERT_TRUE(s.inicia(path("srv"), "3.2.0.0"));
  auto f = janela();
  lista(*f, 12, "Matriz", s);
  f->btnConectarClick();

  EXPECT_EQ(caixas->count(), 0u) << (caixas->count() ? caixas->shown()[0].text : "");
  EXPECT_TRUE(ui::Application::instance().terminated());
  EXPECT_EQ(quilletIniciado(), "-allSisDir\n");

  // The folder name is the server's number, a hyphen and its name: 12 and "Matriz" give
  // "12-Matriz".
  const std::string dir = comum + "12-Matriz/";
  EXPECT_EQ(readFile(dir + "quillet.exe"), readFile(s.quillet));
  // With one server and no shared updater beforehand, the common folder receives that server's
  // version.
  EXPECT_EQ(readFile(comum + "quillet.exe"), readFile(s.quillet));
  // Both files get the same checks, and the byte comparison after the loop shows they start out
  // identical.
  for (const char* arq : {"erp.ini", "erp_base.ini"}) {
    SCOPED_TRACE(arq);
    const std::string a = dir + arq;
    EXPECT_EQ(ini(a, "quillet.interno", "ip"), "127.0.0.1");
    EXPECT_EQ(ini(a, "quillet.interno", "host"), "127.0.0.1");
    EXPECT_EQ(ini(a, "quillet.interno", "tcp"), std::to_string(s.sim.rpcPort));
    EXPECT_EQ(ini(a, "quillet.interno", "mc"), "3050");
    EXPECT_EQ(ini(a, "kelm.comunicacao", "tcpC"), std::to_string(s.sim.httpPort));
    EXPECT_EQ(ini(a, "sc.comunicacao", "mc"), "3050");
    EXPECT_EQ(ini(a, "db", "porta"), "3025");
    EXPECT_EQ(ini(a, "gresh", "servidor"), "12");
    EXPECT_EQ(ini(a, "gresh", "nome"), "Matriz");
    EXPECT_EQ(ini(a, "quillet", "servidor.procura"), "0");  // a local server is not searched for
  }
  EXPECT_EQ(readFile(dir + "erp.ini"), readFile(dir + "erp_base.ini"));
  EXPECT_TRUE(pastasTemporarias(dir).empty());

  // Dropping the cache makes the next call read the user's list from disk, so this checks what was
  // saved and not what the installation left in memory.
  tnArqUsuario::limpaCache();
  const auto servidores = tnArqUsuario::usuarioServidor();
  ASSERT_EQ(servidores.size(), 1u);
  EXPECT_EQ(servidores[0], (TrecTNArqUsuarioServ{12, "Matriz", dir}));

  EXPECT_TRUE(exists(comum + "tarnis.exe"));
  // The all-users box was not checked, so the shortcut belongs on the user's own desktop and must
  // be absent from the common one.
  EXPECT_TRUE(exists(path("desktop/Vorkel Vuzuzezo.desktop")));
  EXPECT_FALSE(exists(path("common-desktop/Vorkel Vuzuzezo.desktop")));
  const std::string reinstala = readFile(comum + "Definir empresas para o usuário.desktop");
  EXPECT_NE(reinstala.find("tarnis.exe"), std::string::npos);
  EXPECT_NE(reinstala.find("-f"), std::string::npos);
  EXPECT_FALSE(exists(seed));  // the seed goes once Quillet was started

  // The bar followed the download to its end.
  EXPECT_EQ(f->prbDown.max(), 100);
  EXPECT_EQ(f->prbDown.position(), 100);
}

TEST_F(Instala, AServerIsReachedThroughTheRowsAddressesAndTheLocalHostNameBecomesLoopback) {
  Servidor s;
  ASSERT_TRUE(s.inicia(path("srv"), "3.0.0.0"));
  struct Caso {
    const char* nome;
    std::string host;
    TaryDinStr ips;
    const char* ipGravado;
    const char* hostGravado;
  } casos[] = {
      // Nothing listens on 127.0.0.3 or 127.0.0.2: the third attempt connects.
      {"enderecos", "127.0.0.3", {"127.0.0.2", " 127.0.0.1 "}, "127.0.0.1", "127.0.0.1"},
      // This computer's name and a first address of this machine: straight to loopback.
      {"nome local",
       platform::computerName(),
       {"127.0.0.1", "127.0.0.2"},
       "127.0.0.1",
       "127.0.0.1"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    ui::Application::instance().reset();
    // Both cases install server 5; without this the second could pass by reading the file the
    // first one wrote.
    platform::removeTree(comum + "5-Filial");
    auto f = janela();
    lista(*f, 5, "Filial", s, 1, c.host, c.ips);
    f->btnConectarClick();
    EXPECT_EQ(caixas->count(), 0u);
    EXPECT_TRUE(ui::Application::instance().terminated());
    EXPECT_EQ(ini(comum + "5-Filial/erp.ini", "quillet.interno", "ip"), c.ipGravado);
    EXPECT_EQ(ini(comum + "5-Filial/erp.ini", "quillet.interno", "host"), c.hostGravado);
  }
}

TEST_F(Instala, TwoServersEachKeepTheirUpdaterAndTheSharedOneBecomesTheNewest) {
  // Versions are chosen around a shared updater of 3.1: the 3.0 of the first server must not
  // replace it and the 3.2 of the second must. The 3.5 stamped later must then survive another
  // installation.
  Servidor a, b;
  ASSERT_TRUE(a.inicia(path("a"), "3.0.0.0"));
  ASSERT_TRUE(b.inicia(path("b"), "3.2.0.0"));
  // The shared updater is 3.1 already; a folder for server 2 exists under another name.
  platform::copyFile(binPath("quillet-stub"), comum + "quillet.exe", false);
  ASSERT_EQ(
      testsupport::run({binPath("tarnis-tool"), "stamp-version", comum + "quillet.exe", "3.1.0.0"})
          .out,
      "true\n");
  // The folder is found by its leading number, so server 2 goes into "2 - Loja antiga" and no
  // "2-Loja" is made, although the row's name is "Loja".
  platform::createDirectories(comum + "2 - Loja antiga");

  auto f = janela();
  f->chkAllUser.setChecked(true);
  lista(*f, 1, "Matriz", a);
  lista(*f, 2, "Loja", b);
  lista(*f, 3, "Nao marcado", b, 2);
  f->btnConectarClick();

  // The message indexes shown()[0], which is evaluated just when the assertion fails, and at that
  // point there is at least one box.
  ASSERT_EQ(caixas->count(), 0u) << caixas->shown()[0].text;
  EXPECT_EQ(versao(comum + "1-Matriz/quillet.exe"), "3.0.0.0");
  EXPECT_EQ(versao(comum + "2 - Loja antiga/quillet.exe"), "3.2.0.0");
  EXPECT_EQ(versao(comum + "quillet.exe"), "3.2.0.0");
  EXPECT_FALSE(exists(comum + "2-Loja"));
  EXPECT_FALSE(exists(comum + "3-Nao marcado"));
  EXPECT_EQ(ini(comum + "2 - Loja antiga/erp.ini", "quillet.interno", "tcp"),
            std::to_string(b.sim.rpcPort));
  EXPECT_EQ(ini(comum + "1-Matriz/erp.ini", "quillet.interno", "tcp"),
            std::to_string(a.sim.rpcPort));
  EXPECT_TRUE(exists(path("common-desktop/Vorkel Vuzuzezo.desktop")));
  EXPECT_FALSE(exists(path("desktop/Vorkel Vuzuzezo.desktop")));
  // The saved entry pairs the name from the row, "Loja", with the older folder that was reused.
  tnArqUsuario::limpaCache();
  EXPECT_EQ(tnArqUsuario::usuarioServidor(),
            (TaryTNArqUsuarioServ{{1, "Matriz", comum + "1-Matriz/"},
                                  {2, "Loja", comum + "2 - Loja antiga/"}}));

  // A newer shared updater stays as it is.
  ui::Application::instance().reset();
  ASSERT_EQ(
      testsupport::run({binPath("tarnis-tool"), "stamp-version", comum + "quillet.exe", "3.5.0.0"})
          .out,
      "true\n");
  writeFile(seed, "");
  // A second window repeats the installation with server 1 at 3.0, so the shared updater at 3.5 is
  // the newer one this time.
  auto g = janela();
  lista(*g, 1, "Matriz", a);
  g->btnConectarClick();
  EXPECT_EQ(caixas->count(), 0u);
  EXPECT_EQ(versao(comum + "quillet.exe"), "3.5.0.0");
}

// Which updater becomes the shared one: the newest, wherever its server is in the list;
// of two of the same version, the earlier server's.
TEST_F(Instala, TheSharedUpdaterIsTheNewestAndTiesKeepTheEarlierServer) {
  const struct {
    const char* nome;
    const char* v1;
    const char* v2;
    int vencedor;  // the server whose updater the shared copy is
  } casos[] = {
      {"newest first", "3.3.0.0", "3.1.0.0", 1},
      {"newest last", "3.1.0.0", "3.3.0.0", 2},
      {"a tie", "3.2.0.0", "3.2.0.0", 1},
  };
  int n = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string dir = path("caso" + std::to_string(n++));
    Servidor a, b;
    ASSERT_TRUE(a.inicia(dir + "/a", c.v1, {}, "servidor 1"));
    ASSERT_TRUE(b.inicia(dir + "/b", c.v2, {}, "servidor 2"));
    platform::removeFile(comum + "quillet.exe");
    ui::Application::instance().reset();
    auto f = janela();
    lista(*f, 1, "Matriz", a);
    lista(*f, 2, "Loja", b);
    f->btnConectarClick();
    ASSERT_EQ(caixas->count(), 0u) << caixas->shown()[0].text;
    EXPECT_EQ(readFile(comum + "quillet.exe"), readFile((c.vencedor == 1 ? a : b).quillet));
    EXPECT_EQ(readFile(comum + "1-Matriz/quillet.exe"), readFile(a.quillet));
    EXPECT_EQ(readFile(comum + "2-Loja/quillet.exe"), readFile(b.quillet));
  }
}

TEST_F(Instala, TheUsersEarlierServersStayOnlyWhileTheBoxIsChecked) {
  Servidor s;
  ASSERT_TRUE(s.inicia(path("srv"), "3.0.0.0"));
  // Server 9 was installed before: its folder holds an updater.
  const std::string antigo = comum + "9-Antigo/";
  platform::createDirectories(antigo);
  // The updater in the folder is what makes the earlier server count as installed; a row whose
  // folder is empty leads to the "Selecione ao menos uma empresa" failure tested further down.
  platform::copyFile(binPath("quillet-stub"), antigo + "quillet.exe", false);
  for (bool manter : {true, false}) {
    SCOPED_TRACE(manter ? "marcado" : "desmarcado");
    ui::Application::instance().reset();
    tnArqUsuario::limpaCache();
    // The list is set back to server 9 alone on both passes, because the previous pass saved its
    // own result over it.
    tnArqUsuario::writeServidor(TaryTNArqUsuarioServ{{9, "Antigo", antigo}});
    writeFile(seed, "");
    auto f = janela();
    f->chkAddServidor.setChecked(manter);
    lista(*f, 1, "Matriz", s);
    // A row for a server already installed: the third argument is 1, there are no ports or
    // addresses to connect to, and the folder is passed where lista() passes the host.
    f->insereServidorLista(9, "Antigo", 1, 0, 0, 1, {}, antigo);
    f->btnConectarClick();
    ASSERT_EQ(caixas->count(), 0u);
    tnArqUsuario::limpaCache();
    // The newly installed server is expected first and the kept one after it; the comparison
    // covers the order too.
    TaryTNArqUsuarioServ esperado{{1, "Matriz", comum + "1-Matriz/"}};
    if (manter) esperado.push_back({9, "Antigo", antigo});
    EXPECT_EQ(tnArqUsuario::usuarioServidor(), esperado);
  }
}

TEST_F(Instala, AnUpdaterThatDoesNotMatchThePublishedHashIsOfferedAgainAndNoCountsAsAFailure) {
  Servidor s;
  ASSERT_TRUE(s.inicia(path("srv"), "3.2.0.0", {"--wrong-hash"}));
  const std::string dir = comum + "1-Matriz/";
  platform::createDirectories(dir);
  // Recognisable contents that must still be there at the end, which shows a rejected download
  // does not replace the updater in place.
  writeFile(dir + "quillet.exe", "the folder's previous updater");
  // Yes to the first question causes a second download, No to the second gives up. That accounts
  // for exactly two questions and two downloads below.
  caixas->pushAnswer(ui::DialogAnswer::Yes);
  caixas->pushAnswer(ui::DialogAnswer::No);

  auto f = janela();
  lista(*f, 1, "Matriz", s);
  f->btnConectarClick();

  const std::string pergunta =
      "O executável recebido não corresponde ao arquivo publicado no Kelm.\r\nDeseja tentar "
      "novamente?";
  EXPECT_EQ(textos(ui::ScriptedDialogs::Kind::Question),
            (std::vector<std::string>{pergunta, pergunta}));
  for (const auto& c : caixas->shown())
    if (c.kind == ui::ScriptedDialogs::Kind::Question) {
      EXPECT_EQ(c.title, "Instalador da Estação");
    }
  EXPECT_EQ(s.sim.stat("downloads"), 2);
  const std::string falha =
      "Uma ou mais empresas não foram instaladas. Confira a conexão e tente novamente.";
  EXPECT_EQ(textos(ui::ScriptedDialogs::Kind::MessageBox), (std::vector<std::string>{falha}));
  EXPECT_EQ(f->pnlStatus.caption(), " " + falha);
  EXPECT_EQ(readFile(dir + "quillet.exe"), "the folder's previous updater");
  EXPECT_FALSE(exists(dir + "erp.ini"));
  EXPECT_TRUE(pastasTemporarias(dir).empty());
  // One failed server is enough to leave the user's list unwritten and Quillet unstarted; the
  // window stays open with its seed so that the user can try again.
  EXPECT_FALSE(exists(tnArqUsuario::getArq()));
  EXPECT_FALSE(exists(stubLog));
  EXPECT_FALSE(ui::Application::instance().terminated());
  EXPECT_EQ(f->btnConectar.caption(), "&Instalar");
  EXPECT_TRUE(exists(seed));
}

TEST_F(Instala, ANameWithASlashStopsAfterItsConnectionAndKeepsTheEarlierFolders) {
  Servidor a, b;
  ASSERT_TRUE(a.inicia(path("a"), "3.0.0.0"));
  ASSERT_TRUE(b.inicia(path("b"), "3.0.0.0"));
  auto f = janela();
  lista(*f, 1, "Matriz", a);
  lista(*f, 2, "Loja 1/2", b);
  f->btnConectarClick();

  EXPECT_EQ(textos(ui::ScriptedDialogs::Kind::MessageBox),
            (std::vector<std::string>{"Nome de diretório inválido para Loja 1/2"}));
  // The server has been contacted before its name is turned down, so a connection must show on the
  // simulator.
  EXPECT_GE(b.sim.stat("connections"), 1);  // raised after the connection
  EXPECT_TRUE(exists(comum + "1-Matriz/quillet.exe"));
  EXPECT_TRUE(exists(comum + "1-Matriz/erp.ini"));
  // "2-Loja 1" is the folder that would appear if the slash in the name were taken as a path
  // separator.
  EXPECT_FALSE(exists(comum + "2-Loja 1"));
  // The run stops before the steps shared by the servers, so there is no user's list, no shortcut
  // and no started updater, while server 1 keeps its files.
  EXPECT_FALSE(exists(tnArqUsuario::getArq()));
  EXPECT_FALSE(exists(path("desktop/Vorkel Vuzuzezo.desktop")));
  EXPECT_FALSE(exists(comum + "Definir empresas para o usuário.desktop"));
  EXPECT_FALSE(exists(stubLog));
  // The grid shows all its rows again.
  EXPECT_FALSE(f->cds.filtered());
  EXPECT_EQ(f->cds.recordCount(), 2);
}

TEST_F(Instala, AConfigurationThatCannotBeSavedShowsItsReasonAndKeepsThePreviousBaseFile) {
  Servidor s;
  ASSERT_TRUE(s.inicia(path("srv"), "3.0.0.0"));
  struct Caso {
    const char* nome;
    const char* diretorio;     // made a folder so that the file cannot take its place
    const char* baseAnterior;  // erp_base.ini before the run ("" = none)
    const char* inicioMensagem;
  } casos[] = {
      {"INI base", "erp_base.ini", "", "Não foi possível gravar o INI base. "},
      {"INI do servidor", "erp.ini", "[anterior]\nx=1\n",
       "Não foi possível gravar o INI do servidor. "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    ui::Application::instance().reset();
    // A new object for each case, so that the count of two boxes below covers this run alone.
    // TearDown still puts back the dialogs saved in SetUp.
    auto novas = std::make_shared<ui::ScriptedDialogs>();
    ui::setDialogs(novas);
    caixas = novas;
    const std::string dir = comum + "1-Matriz/";
    platform::removeTree(dir);
    platform::createDirectories(dir + c.diretorio);
    // The folder is given a file so that it is not empty and cannot simply be replaced by the file
    // being saved.
    writeFile(dir + c.diretorio + "/x", "keeps the folder busy");
    // An empty string means no earlier base file. It must be skipped in the first case, where a
    // folder already occupies the name "erp_base.ini".
    if (*c.baseAnterior) writeFile(dir + "erp_base.ini", c.baseAnterior);

    auto f = janela();
    lista(*f, 1, "Matriz", s);
    f->btnConectarClick();

    const auto shown = caixas->shown();
    ASSERT_EQ(shown.size(), 2u);
    // rfind with position 0 tests for a prefix; the rest of the text is the system's reason, which
    // varies, so just its presence is checked by length.
    EXPECT_EQ(shown[0].text.rfind(c.inicioMensagem, 0), 0u) << shown[0].text;
    EXPECT_GT(shown[0].text.size(), std::string(c.inicioMensagem).size());  // the system's reason
    EXPECT_EQ(shown[0].icon, ui::DialogIcon::Error);
    EXPECT_EQ(shown[0].title, "Instalador da Estação");
    EXPECT_EQ(shown[1].text,
              "Uma ou mais empresas não foram instaladas. Confira a conexão e tente novamente.");
    // When "erp.ini" cannot be saved, "erp_base.ini" must hold its earlier contents, so the two
    // files do not end up from different installations. The loop below also checks that no ".old"
    // name remains.
    if (*c.baseAnterior) {
      EXPECT_EQ(readFile(dir + "erp_base.ini"), c.baseAnterior);
    }
    EXPECT_TRUE(pastasTemporarias(dir).empty());
    std::vector<platform::DirEntry> e;
    platform::listDirectory(dir, e);
    for (const auto& x : e) EXPECT_EQ(x.name.find(".old"), std::string::npos) << x.name;
    EXPECT_FALSE(exists(tnArqUsuario::getArq()));
  }
}

TEST_F(Instala, TheCloseButtonDuringTheDownloadStopsTheWorkAndEndsWithoutABox) {
  Servidor s;
  // A 4 MiB updater sent at 2 MiB/s: about two seconds of download.
  ASSERT_TRUE(s.inicia(path("srv"), "3.0.0.0", {"--slow-bytes-per-s", "2097152"}));
  {
    std::string grande = readFile(s.quillet);
    // 4u << 20 is 4,194,304 bytes; at 2,097,152 bytes per second that gives about two seconds,
    // roughly a hundred sampling intervals of 20 ms. The padding goes after the existing contents.
    grande.resize(4u << 20, '\0');
    writeFile(s.quillet, grande);
  }
  auto f = janela();
  lista(*f, 1, "Matriz", s);

  // Samples of the bar and the status line, taken on the main thread while the body
  // arrives; the window is asked to close once the bar has moved.
  struct Amostra {
    int pos;
    std::string status;
    bool visivel;
  };
  // Needs no lock, because it is touched on the main thread alone: by the posted functions, and by
  // the checks after the queue has been drained.
  std::vector<Amostra> amostras;
  // Set by the main thread and read by the sampler, hence atomic; it ends the sampling early once
  // the click returns.
  std::atomic<bool> fim{false};
  // Tries up to 300 times at 20 ms, at least six seconds, which outlasts the download. It does not
  // touch the window itself but posts the work, which runs while btnConectarClick() is processing
  // messages.
  std::thread amostrador([&] {
    for (int i = 0; i < 300 && !fim; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      platform::MainThread::post([&] {
        // Nothing is recorded before the installation starts or after the cancellation, so the
        // samples describe just the running download.
        if (!f->instalando() || f->cancelando()) return;
        if (f->prbDown.visible())
          amostras.push_back({f->prbDown.position(), f->pnlStatus.caption(), true});
        // Waits for three samples and a bar above zero, so the checks below have a series to
        // compare and the close falls within the transfer.
        if (amostras.size() >= 3 && amostras.back().pos > 0) f->close();
      });
    }
  });
  f->btnConectarClick();
  fim = true;
  // The order matters: join first, so that nothing more is posted, then process the messages still
  // queued. Those functions hold references to f and amostras and must run while both exist.
  amostrador.join();
  ui::processMessages();

  EXPECT_TRUE(f->cancelando());
  EXPECT_TRUE(ui::Application::instance().terminated());
  EXPECT_EQ(caixas->count(), 0u);
  ASSERT_GE(amostras.size(), 3u);
  int anterior = 0;
  // The bar may stand still between two samples but must not go back, and it must stay below 100
  // because the download was cut short.
  for (const auto& a : amostras) {
    EXPECT_EQ(a.status, " Baixando...");
    EXPECT_GE(a.pos, anterior);
    EXPECT_LT(a.pos, 100);
    anterior = a.pos;
  }
  EXPECT_GT(anterior, 0);
  EXPECT_FALSE(exists(comum + "1-Matriz/quillet.exe"));
  EXPECT_TRUE(pastasTemporarias(comum + "1-Matriz").empty());
  EXPECT_FALSE(exists(tnArqUsuario::getArq()));
  EXPECT_FALSE(exists(stubLog));
}

// A server on another machine: the configuration names it for the Internet or for the
// local network as the box says, and a server of the local network that is not this
// machine is searched for again ("servidor.procura"). The window runs in a copy of this
// program inside the station's namespace; the server runs in the other one.
TEST_F(Instala, AServerOnAnotherMachineIsRecordedForTheInternetOrTheLocalNetwork) {
  // The same test body serves two processes. The child takes this branch and returns at its end;
  // going on would make it build the network and start children of its own.
  if (redetest::filho()) {
    Servidor s;  // only its ports: the parent runs the simulator
    s.sim.rpcPort = std::atoi(std::getenv("INSTALA_RPC"));
    s.sim.httpPort = std::atoi(std::getenv("INSTALA_HTTP"));
    const bool internet = std::string(std::getenv("INSTALA_INTERNET")) == "1";
    bool pronto = false;
    // The simulator runs in the other namespace, so the child checks for itself that it is
    // reachable. It makes up to 250 attempts, with a new stream for each, before giving up.
    for (int i = 0; i < 250 && !pronto; ++i) {
      platform::TcpStream t;
      pronto = t.connect(redetest::kEnderecoB, s.sim.rpcPort, 200);
      if (!pronto) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(pronto);
    auto f = janela();
    f->chkInternet.setChecked(internet);
    lista(*f, 31, "Remoto", s, 1, redetest::kEnderecoB, {redetest::kEnderecoB});
    f->btnConectarClick();
    ASSERT_EQ(caixas->count(), 0u) << caixas->shown()[0].text;
    EXPECT_TRUE(ui::Application::instance().terminated());
    const std::string a = comum + "31-Remoto/erp.ini";
    const std::string b = redetest::kEnderecoB;
    // The box decides which of the two sections receives the server's address; the other is
    // checked with EXPECT_NE, so it may be missing or hold something else but not this address.
    const char* usado = internet ? "quillet.internet" : "quillet.interno";
    const char* outro = internet ? "quillet.interno" : "quillet.internet";
    EXPECT_EQ(ini(a, usado, "ip"), b);
    EXPECT_EQ(ini(a, usado, "host"), b);
    EXPECT_EQ(ini(a, usado, "tcp"), std::to_string(s.sim.rpcPort));
    EXPECT_EQ(ini(a, usado, "mc"), "3050");
    EXPECT_NE(ini(a, outro, "ip"), b);
    EXPECT_EQ(ini(a, "quillet", "Internet"), internet ? "1" : "0");
    // The search is turned on just for the local network: with the Internet box checked the value
    // is 0, without it 1.
    EXPECT_EQ(ini(a, "quillet", "servidor.procura"), internet ? "0" : "1");
    EXPECT_EQ(ini(a, "db", "ip"), b);
    EXPECT_EQ(ini(a, "db", "host"), b);
    EXPECT_EQ(ini(a, "sc.comunicacao", "ip"), b);
    EXPECT_EQ(ini(a, "sc.comunicacao", "host"), b);
    EXPECT_EQ(ini(a, "sc.comunicacao", "manual"), internet ? "1" : "0");
    return;
  }
  redetest::RedeRemota rede;
  // Where the namespaces cannot be set up, the test is skipped with the reason instead of failing.
  if (!rede.ok()) GTEST_SKIP() << rede.erro();
  const std::string quillet = path("srv/quillet.exe");
  platform::createDirectories(path("srv"));
  ASSERT_TRUE(platform::copyFile(binPath("quillet-stub"), quillet, false));
  ASSERT_EQ(testsupport::run({binPath("tarnis-tool"), "stamp-version", quillet, "3.0.0.0"}).out,
            "true\n");
  const int rpc = 3560, http = 3561;  // the server's namespace has nothing else
  writeFile(path("srv/ports.json"), "{\"kelm.c.tcpC\": " + std::to_string(http) +
                                        ", \"sc.c.mc\": 3050, \"db.porta\": 3025}");
  rede.iniciaNoServidor({binPath("kelm-sim"), "--bind", "0.0.0.0", "--rpc-port",
                         std::to_string(rpc), "--http-port", std::to_string(http), "--quillet",
                         quillet, "--ports", path("srv/ports.json")});
  for (bool internet : {false, true}) {
    SCOPED_TRACE(internet ? "Internet" : "rede local");
    // The text must stay equal to this test's own suite and name; it selects the test the child
    // runs.
    auto r = rede.rodaNaEstacao(
        "Instala.AServerOnAnotherMachineIsRecordedForTheInternetOrTheLocalNetwork",
        {{"INSTALA_RPC", std::to_string(rpc)},
         {"INSTALA_HTTP", std::to_string(http)},
         {"INSTALA_INTERNET", internet ? "1" : "0"}});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The exit code is not enough: gtest also exits with 0 when the name matches no test or the
    // test is skipped. This line proves that one test ran and passed.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
  }
}

// A folder made immutable (chattr +i) for the life of the object: nothing can be created
// in it, even by root; what it holds stays readable.
class PastaImutavel {
 public:
  // Check ok() afterwards: chattr may fail for lack of rights or of file system support, and then
  // the folder is still writable.
  explicit PastaImutavel(std::string d) : dir_(std::move(d)) {
    ok_ = testsupport::run({"/usr/bin/chattr", "+i", dir_}).exitCode == 0;
  }
  // Clears the flag just if the constructor set it. Until then the folder cannot be emptied or
  // removed, so the object must end before any cleanup.
  ~PastaImutavel() {
    if (ok_) testsupport::run({"/usr/bin/chattr", "-i", dir_});
  }
  // A copy would clear the flag when it ended, while the other object still counted on it.
  PastaImutavel(const PastaImutavel&) = delete;
  PastaImutavel& operator=(const PastaImutavel&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  bool ok_ = false;
};

// The all-users shortcut cannot be written: the user's desktop gets one instead, unless
// an all-users shortcut of that name exists already, which counts as done.
TEST_F(Instala, AnAllUsersShortcutThatCannotBeWrittenFallsBackToTheUsersDesktopUnlessOneExists) {
  Servidor s;
  ASSERT_TRUE(s.inicia(path("srv"), "3.0.0.0"));
  const std::string todos = path("common-desktop/");
  const std::string usuario = path("desktop/Vorkel Vuzuzezo.desktop");
  struct Caso {
    const char* nome;
    bool existente;  // an all-users shortcut is there before
    bool doUsuario;  // the user's desktop gets the shortcut
  } casos[] = {{"nenhum atalho para todos", false, true},
               {"atalho para todos existente", true, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    ui::Application::instance().reset();
    // Each case starts without shortcuts on either desktop, as the first one leaves a shortcut on
    // the user's.
    platform::removeTree(todos);
    platform::removeFile(usuario);
    platform::createDirectories(todos);
    // The existing shortcut has to be written before the folder is made immutable on the next
    // step.
    if (c.existente)
      writeFile(todos + "Vorkel Vuzuzezo.desktop", "[Desktop Entry]\nType=Application\n");
    // Lives to the end of this pass, past the installation and its checks. Its destructor then
    // makes the folder writable again, which removeTree() needs in the next pass.
    PastaImutavel imutavel(todos);
    if (!imutavel.ok()) GTEST_SKIP() << "chattr +i needs root and a file system that has it";
    auto f = janela();
    f->chkAllUser.setChecked(true);
    lista(*f, 1, "Matriz", s);
    f->btnConectarClick();
    EXPECT_EQ(caixas->count(), 0u) << (caixas->count() ? caixas->shown()[0].text : "");
    EXPECT_TRUE(ui::Application::instance().terminated());
    EXPECT_EQ(exists(usuario), c.doUsuario);
    // Checks both ways: the existing shortcut is still there, and in the other case none was
    // written in spite of the flag.
    EXPECT_EQ(exists(todos + "Vorkel Vuzuzezo.desktop"), c.existente);
  }
}

// Of several folders of one server, the first in name order is reused (letters without
// regard to case), whatever order the file system lists them in.
TEST_F(Instala, TheFolderReusedForAServerIsTheFirstInNameOrder) {
  Servidor s;
  ASSERT_TRUE(s.inicia(path("srv"), "3.0.0.0"));
  // Folders whose listing does not begin with the first in name order ("7-a...").
  std::string sufixo, primeira;
  // The order of a listing depends on the file system, so up to 20 suffixes are tried. If "7-a0"
  // happens to be listed first, the set proves nothing; it is removed and "7-a1" and its
  // companions are tried. The first set that lists another name ahead is kept.
  for (int k = 0; k < 20 && primeira.empty(); ++k) {
    sufixo = std::to_string(k);
    // The capital B is deliberate: by byte value "7-B" sorts before "7-a", so a comparison that
    // minds case would choose the wrong folder.
    const std::string nomes[] = {"7-B", "7-a", "7-c", "7-d"};
    for (const auto& n : nomes) platform::createDirectories(comum + n + sufixo);
    std::vector<platform::DirEntry> e;
    platform::listDirectory(comum, e);
    std::string listada;
    for (const auto& x : e)
      if (listada.empty() && x.name.rfind("7", 0) == 0) listada = x.name;
    if (listada != "7-a" + sufixo) primeira = "7-a" + sufixo;
    for (const auto& n : nomes)
      if (primeira.empty()) platform::removeTree(comum + n + sufixo);
  }
  // Fails if the wanted folder was listed first for all 20 suffixes, since the installation would
  // then pass without sorting anything.
  ASSERT_FALSE(primeira.empty());

  auto f = janela();
  lista(*f, 7, "Matriz", s);
  f->btnConectarClick();
  ASSERT_EQ(caixas->count(), 0u) << caixas->shown()[0].text;
  tnArqUsuario::limpaCache();
  EXPECT_EQ(tnArqUsuario::usuarioServidor(),
            (TaryTNArqUsuarioServ{{7, "Matriz", comum + primeira + "/"}}));
  EXPECT_TRUE(exists(comum + primeira + "/quillet.exe"));
  // The other folders of server 7 must be left without a configuration.
  for (const char* n : {"7-B", "7-c", "7-d"}) EXPECT_FALSE(exists(comum + n + sufixo + "/erp.ini"));
}

TEST_F(Instala, AnUpdaterThatAlreadyHasThePublishedHashIsNotDownloadedAgain) {
  Servidor s;
  ASSERT_TRUE(s.inicia(path("srv"), "3.0.0.0"));
  const std::string dir = comum + "1-Matriz/";
  platform::createDirectories(dir);
  // Copied from the served file after stamping, so its bytes, and therefore its hash, are the same
  // as what the server publishes.
  platform::copyFile(s.quillet, dir + "quillet.exe", false);
  auto f = janela();
  lista(*f, 1, "Matriz", s);
  f->btnConectarClick();
  EXPECT_EQ(caixas->count(), 0u);
  // Skipping the download does not skip the rest: the configuration is still written and Quillet
  // is still started.
  EXPECT_EQ(s.sim.stat("downloads"), 0);
  EXPECT_TRUE(exists(dir + "erp.ini"));
  EXPECT_EQ(quilletIniciado(), "-allSisDir\n");
}

TEST_F(Instala, AnUnreachableServerIsAFailureAfterTheOthersWereInstalled) {
  Servidor s;
  ASSERT_TRUE(s.inicia(path("srv"), "3.0.0.0"));
  auto f = janela();
  // The RPC port is a free one with nothing listening, so both addresses refuse. The row comes
  // first, which shows that the next server is still tried.
  f->insereServidorLista(1, "Fora", 0, 1, kelmtest::freePort(), 1, {"127.0.0.2"}, "127.0.0.1");
  lista(*f, 2, "Matriz", s);
  f->btnConectarClick();
  EXPECT_EQ(
      textos(ui::ScriptedDialogs::Kind::MessageBox),
      (std::vector<std::string>{
          "Uma ou mais empresas não foram instaladas. Confira a conexão e tente novamente."}));
  // The folder is not made until a connection succeeds, and the user's list is not saved when one
  // of the servers failed.
  EXPECT_FALSE(exists(comum + "1-Fora"));
  EXPECT_TRUE(exists(comum + "2-Matriz/erp.ini"));
  EXPECT_FALSE(exists(tnArqUsuario::getArq()));
}

// The other messages the installation raises, each from the situation that causes it;
// the boxes keep their texts while the failure's kind and cause are recorded, and the
// cause of a failed connection shows in that step's status line.
TEST_F(Instala, EachFailureEndsWithItsOwnMessageAndStartsNothing) {
  const std::string chave = std::getenv("TARNIS_SETTING_DSS_CREDENCIAL_INTERNA");
  Servidor s, semHash;
  ASSERT_TRUE(s.inicia(path("srv"), "3.0.0.0"));
  ASSERT_TRUE(semHash.inicia(path("sem-hash"), "3.0.0.0"));
  semHash.sim.stop();  // restarted below without an updater to publish
  {
    std::vector<std::string> argv = {binPath("kelm-sim"),
                                     "--rpc-port",
                                     std::to_string(semHash.sim.rpcPort),
                                     "--http-port",
                                     std::to_string(semHash.sim.httpPort),
                                     "--ports",
                                     path("sem-hash/ports.json")};
    semHash.sim.child = std::make_unique<testsupport::Child>(argv);
    ASSERT_TRUE(kelmtest::waitListening(semHash.sim.rpcPort));
  }
  const std::string antigo = comum + "9-Antigo/";  // a folder of the user's file
  struct Caso {
    const char* nome;
    std::function<void()> prepara;
    std::function<void(TtnCfg&)> lista;
    std::vector<std::string> mensagens;  // every box shown, in order
    TtnCfg::Falha falha;
    std::vector<std::string> causa;  // texts the recorded cause holds
    std::string status;              // a status line the failing step showed ("" = none)
  } casos[] = {
      {"sem hash publicado",
       [] {},
       [&](TtnCfg& f) { lista(f, 1, "Matriz", semHash); },
       {"O Kelm não informou o hash do Quillet.\r\nDeseja tentar novamente?",
        "Uma ou mais empresas não foram instaladas. Confira a conexão e tente novamente."},
       TtnCfg::Falha::Download,
       {"O Kelm não informou o hash do Quillet."},
       "Baixando: O Kelm não informou o hash do Quillet."},
      {"pasta impossível",
       [&] { writeFile(comum + "1-Matriz", "a file where the folder goes"); },
       [&](TtnCfg& f) { lista(f, 1, "Matriz", s); },
       {"Não foi possível criar " + comum + "1-Matriz/"},
       TtnCfg::Falha::Pasta,
       {comum + "1-Matriz/: ", platform::Error(ENOTDIR).message()},
       "Não foi possível criar " + comum + "1-Matriz/: " + platform::Error(ENOTDIR).message()},
      {"nada a instalar",
       [&] { platform::createDirectories(antigo); },
       [&](TtnCfg& f) { f.insereServidorLista(9, "Antigo", 1, 0, 0, 1, {}, antigo); },
       {"Selecione ao menos uma empresa para continuar."},
       TtnCfg::Falha::Nenhuma,
       {},
       ""},
      {"sem Quillet comum",
       [&] {
         platform::createDirectories(antigo);
         platform::copyFile(binPath("quillet-stub"), antigo + "quillet.exe", false);
       },
       [&](TtnCfg& f) { f.insereServidorLista(9, "Antigo", 1, 0, 0, 1, {}, antigo); },
       {"Não foi possível localizar um Quillet válido."},
       TtnCfg::Falha::Download,
       {comum + "quillet.exe não tem versão"},
       ""},
      {"arquivo do usuário",
       [&] { platform::createDirectories(comum + "tn.json/x"); },
       [&](TtnCfg& f) { lista(f, 1, "Matriz", s); },
       {"Não foi possível salvar as empresas selecionadas. "},
       TtnCfg::Falha::Pasta,
       {comum + "tn.json: "},
       ""},
      {"sem a chave das conexões internas",
       [&] { unsetenv("TARNIS_SETTING_DSS_CREDENCIAL_INTERNA"); },
       [&](TtnCfg& f) { lista(f, 1, "Matriz", s); },
       {"Uma ou mais empresas não foram instaladas. Confira a conexão e tente novamente."},
       TtnCfg::Falha::Configuracao,
       {"a configuração \"dss.credencial.interna\" não está definida",
        "127.0.0.1:" + std::to_string(s.sim.rpcPort) + ": ", "(código 26)"},
       "Sem conexão com Matriz: a configuração \"dss.credencial.interna\" não está definida"},
      {"chave de outro servidor",
       [&] {
         setenv("TARNIS_SETTING_DSS_CREDENCIAL_INTERNA", testsupport::randomHex(32).c_str(), 1);
       },
       [&](TtnCfg& f) { lista(f, 1, "Matriz", s); },
       {"Uma ou mais empresas não foram instaladas. Confira a conexão e tente novamente."},
       TtnCfg::Falha::Conexao,
       {"127.0.0.1:" + std::to_string(s.sim.rpcPort) + ": ", "(código 26)"},
       "Sem conexão com Matriz: 127.0.0.1:" + std::to_string(s.sim.rpcPort) + ": "},
      {"servidor desligado",
       [] {},
       [&](TtnCfg& f) {
         f.insereServidorLista(1, "Fora", 0, 1, kelmtest::freePort(), 1, {}, "127.0.0.1");
       },
       {"Uma ou mais empresas não foram instaladas. Confira a conexão e tente novamente."},
       TtnCfg::Falha::Conexao,
       {"127.0.0.1:", "(código 124)"},
       "Sem conexão com Fora: "},
      {"Quillet não abre",
       [&] {
         // A newer shared updater stays in place, and it cannot be run.
         platform::copyFile(binPath("quillet-stub"), comum + "quillet.exe", false);
         testsupport::run(
             {binPath("tarnis-tool"), "stamp-version", comum + "quillet.exe", "3.9.0.0"});
         ::chmod((comum + "quillet.exe").c_str(), 0644);
       },
       [&](TtnCfg& f) { lista(f, 1, "Matriz", s); },
       {"Não foi possível abrir o Quillet."},
       TtnCfg::Falha::Outra,
       {comum + "quillet.exe não pôde ser iniciado"},
       ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    platform::removeTree(comum);
    platform::createDirectories(comum);
    writeFile(seed, "");
    tnArqUsuario::limpaCache();
    ui::Application::instance().reset();
    caixas = std::make_shared<ui::ScriptedDialogs>();
    caixas->pushAnswer(ui::DialogAnswer::No);
    ui::setDialogs(caixas);
    setenv("TARNIS_SETTING_DSS_CREDENCIAL_INTERNA", chave.c_str(), 1);
    c.prepara();
    auto f = janela();
    c.lista(*f);
    std::vector<std::string> estados;
    f->pnlStatus.setViewHook(
        [&](ui::Control&) { estados.push_back(f->pnlStatus.caption().substr(1)); });
    f->btnConectarClick();
    setenv("TARNIS_SETTING_DSS_CREDENCIAL_INTERNA", chave.c_str(), 1);
    EXPECT_EQ(f->falha(), c.falha);
    for (const auto& t : c.causa)
      EXPECT_NE(f->causaFalha().find(t), std::string::npos) << f->causaFalha();
    if (c.causa.empty()) {
      EXPECT_EQ(f->causaFalha(), "");
    }
    if (!c.status.empty()) {
      bool visto = false;
      for (const auto& e : estados) visto = visto || e.rfind(c.status, 0) == 0;
      EXPECT_TRUE(visto) << c.status;
    }
    // The status line after the box is the box's text, as before.
    ASSERT_FALSE(vistas_(caixas).empty());
    EXPECT_EQ(f->pnlStatus.caption(), " " + vistas_(caixas).back());
    std::vector<std::string> vistas;
    for (const auto& x : caixas->shown()) vistas.push_back(x.text);
    ASSERT_EQ(vistas.size(), c.mensagens.size()) << (vistas.empty() ? "" : vistas.back());
    for (std::size_t i = 0; i < vistas.size(); ++i)
      EXPECT_EQ(vistas[i].rfind(c.mensagens[i], 0), 0u) << vistas[i];
    EXPECT_FALSE(ui::Application::instance().terminated());
    EXPECT_FALSE(exists(stubLog));
    EXPECT_TRUE(exists(seed));
  }
}

// Executable-folder mode: the common folder is the program's own folder, no desktop
// shortcut is made and the reinstall shortcut points to that folder's "tarnis.exe",
// or to the running program file when the folder holds none.
// A copy of this test program runs the installation from a folder of the sandbox.
TEST_F(Instala, ExecutableFolderModeWritesOnlyTheReinstallShortcut) {
  // This branch runs in the copy started below. It installs and checks its own side, then returns
  // so that it does not start another copy.
  if (filhoPastaExe()) {
    ASSERT_TRUE(isDirExe());
    Servidor s;  // only its ports: the parent runs the simulator
    s.sim.rpcPort = std::atoi(std::getenv("INSTALA_RPC"));
    s.sim.httpPort = std::atoi(std::getenv("INSTALA_HTTP"));
    auto f = janela();
    lista(*f, 1, "Matriz", s);
    f->btnConectarClick();
    ASSERT_EQ(caixas->count(), 0u) << caixas->shown()[0].text;
    EXPECT_EQ(comum, platform::extractFilePath(getExeInstalador()));
    // In this mode Quillet gets "-deAllDir" as well; an ordinary installation passes "-allSisDir"
    // alone.
    EXPECT_EQ(quilletIniciado(), "-allSisDir -deAllDir\n");
    EXPECT_FALSE(exists(path("desktop/Vorkel Vuzuzezo.desktop")));
    EXPECT_FALSE(exists(path("common-desktop/Vorkel Vuzuzezo.desktop")));
    return;
  }
  Servidor s;
  ASSERT_TRUE(s.inicia(path("srv"), "3.0.0.0"));
  const std::string pasta = path("pasta-exe/");
  platform::createDirectories(pasta);
  // The program must lie in the folder to be installed into, because its own location decides the
  // common folder.
  const std::string copia = pasta + "instala_test";
  ASSERT_TRUE(platform::copyFile(getExeInstalador(), copia, false));
  // The filter must match this test's name, and the ports go through the environment because the
  // simulator belongs to the parent. The key for internal connections is inherited the same way;
  // SetUp installs none in a child.
  auto r = testsupport::run(
      {copia, "--gtest_filter=Instala.ExecutableFolderModeWritesOnlyTheReinstallShortcut"},
      {{"INSTALA_FILHO_PASTA_EXE", "1"},
       {"INSTALA_RPC", std::to_string(s.sim.rpcPort)},
       {"INSTALA_HTTP", std::to_string(s.sim.httpPort)}},
      60000);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(exists(pasta + "1-Matriz/quillet.exe"));
  EXPECT_TRUE(exists(pasta + "1-Matriz/erp.ini"));
  EXPECT_TRUE(exists(pasta + "tn.json"));
  EXPECT_FALSE(exists(pasta + "tarnis.exe"));  // nothing is copied in this mode
  const std::string reinstala = readFile(pasta + "Definir empresas para o usuário.desktop");
  // No "tarnis.exe" there: the shortcut starts the program file that ran, which exists.
  EXPECT_NE(reinstala.find("Exec=" + copia + " -f\n"), std::string::npos) << reinstala;
  EXPECT_TRUE(exists(copia));
  // The parent's own common folder stays without a user's list, so the child wrote to the
  // program's folder and not here.
  EXPECT_FALSE(exists(comum + "tn.json"));
}

}  // namespace
