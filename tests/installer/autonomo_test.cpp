// The unattended install, in process: the window's installation driven headless by
// tnAutonomo::executa against kelm-sim processes on 127.0.0.1, its progress and
// failure lines, and one exit code per failure class.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/tn.util.h"
#include "config/erp.ini.h"
#include "config/qon.lib.Dir.h"
#include "fileserver/kelm.dsc.h"
#include "fileserver/kelm_sim_fixture.h"
#include "installer/tn.ArqUsuario.h"
#include "installer/tn.Autonomo.h"
#include "installer/tn.Comando.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "ui/controls.h"
#include "util/qon.lib.Sistema.h"
#include "util/temp.file.h"

namespace {

using testsupport::binPath;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

// One kelm-sim child process together with the folder it serves from. inicia has to succeed before
// param is used, because param reads the RPC port that inicia picks.
struct Servidor {
  kelmtest::Sim sim;
  // Returns false when the stub cannot be copied or when either port does not start listening, so
  // callers wrap it in ASSERT_TRUE and stop before an installation runs against nothing.
  bool inicia(const std::string& pasta, int id, const std::string& nome,
              std::vector<std::string> extra = {}) {
    platform::createDirectories(pasta);
    // Each server gets its own copy of the stub in its own folder, so the version stamp goes onto
    // the copy and not onto the binary shared by the tests.
    const std::string quillet = pasta + "/quillet.exe";
    if (!platform::copyFile(binPath("quillet-stub"), quillet, false)) return false;
    testsupport::run({binPath("tarnis-tool"), "stamp-version", quillet, "3.2.0.0"});
    // The HTTP port has to be chosen before ports.json is written, since the file carries the
    // number; the same value is passed again on the command line below.
    sim.httpPort = kelmtest::freePort();
    const std::string portas = pasta + "/ports.json";
    writeFile(portas, "{\"kelm.c.tcpC\": " + std::to_string(sim.httpPort) + ", \"sc.c.mc\": 3050}");
    sim.rpcPort = kelmtest::freePort();
    std::vector<std::string> argv = {binPath("kelm-sim"),
                                     "--rpc-port",
                                     std::to_string(sim.rpcPort),
                                     "--http-port",
                                     std::to_string(sim.httpPort),
                                     "--quillet",
                                     quillet,
                                     "--ports",
                                     portas,
                                     "--id",
                                     std::to_string(id),
                                     "--name",
                                     nome,
                                     "--kelm-tcp",
                                     std::to_string(sim.rpcPort),
                                     "--kelm-tcpc",
                                     std::to_string(sim.httpPort)};
    // Options of a single test, such as "--wrong-hash" or "--udp-port", follow the fixed ones.
    argv.insert(argv.end(), extra.begin(), extra.end());
    sim.child = std::make_unique<testsupport::Child>(argv);
    // The process needs a moment to open its ports. Waiting for both here keeps the installation
    // under test from meeting a refused connection just because it came too early.
    return kelmtest::waitListening(sim.rpcPort) && kelmtest::waitListening(sim.httpPort);
  }
  std::string param(int id, const std::string& nome = "") const {
    return "127.0.0.1:" + std::to_string(sim.rpcPort) + ":" + std::to_string(id) +
           (nome.empty() ? "" : ":" + nome);
  }
};

// Splits on line feeds and keeps empty lines: "a\n\nb\n" gives "a", "" and "b". A final line feed
// adds no empty entry, and a last line without one is still returned. linhasDe below drops the
// empty lines instead.
std::vector<std::string> linhas(const std::string& s) {
  std::vector<std::string> r;
  std::size_t i = 0;
  for (std::size_t f; (f = s.find('\n', i)) != std::string::npos; i = f + 1)
    r.push_back(s.substr(i, f - i));
  if (i < s.size()) r.push_back(s.substr(i));
  return r;
}

// Gives an empty string when there was no output, so a caller's comparison or JSON check fails
// normally instead of calling back() on an empty vector.
std::string ultimaLinha(const std::string& s) {
  const std::vector<std::string> l = linhas(s);
  return l.empty() ? std::string() : l.back();
}

struct Saida {
  int codigo = -1;
  std::string out, err;
};

// Runs each installation inside the sandbox of the base class. Because the installer is called in
// process, its singletons, caches and parameters outlive a run, and the fixture has to clear them
// between tests and between two runs of the same test.
class Autonomo : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // The key is kept because the failure test removes it from the environment for one case and
    // must be able to put it back.
    chave = kelmtest::installKey();
    ui::Application::instance().reset();
    tnArqUsuario::limpaCache();
    // The caches are cleared before getDirComum is called, so that the common folder is worked out
    // for this test's sandbox and not taken from an earlier one.
    qlDir::limpaCache();
    qlSis::setParametros({});
    comum = getDirComum(true, true);
    // The stub is told through the environment where to leave its log. The existence of this file
    // is how the tests know whether Quillet was started, and its content shows the arguments it
    // got.
    stubLog = path("quillet-started.log");
    setenv("QUILLET_STUB_LOG", stubLog.c_str(), 1);
  }
  // Undoes SetUp in reverse: the state built on the sandbox is dropped first and the base class
  // comes last.
  void TearDown() override {
    unsetenv("QUILLET_STUB_LOG");
    ui::Application::instance().reset();
    tnArqUsuario::limpaCache();
    SandboxTest::TearDown();
  }
  // Takes the arguments through the same two steps as a real run: tnComando::le reads them, and
  // its installation part goes to tnAutonomo::executa. They are also handed to qlSis, whose
  // parameters are global. The state is reset first, so a second call in one test does not start
  // from what the first left in memory.
  Saida executa(const std::vector<std::string>& args) {
    ui::Application::instance().reset();
    tnArqUsuario::limpaCache();
    qlSis::setParametros(args);
    // Separate temporary files keep the two streams apart, which the tests on "standard error
    // only" depend on. They have no name to clean up and disappear when closed.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Saida s;
    s.codigo = tnAutonomo::executa(tnComando::le(args).instalacao, out, err);
    // The stream stands at its end after the run, hence the rewind. The lambda also closes the
    // file, so it may be called once per stream.
    auto le = [](std::FILE* f) {
      std::string r;
      std::rewind(f);
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) r.append(buf, n);
      std::fclose(f);
      return r;
    };
    s.out = le(out);
    s.err = le(err);
    return s;
  }
  std::string chave, comum, stubLog;
};

TEST(AutonomoParametros, ServersAreHostPortIdAndAnOptionalNameAndSwitchesAreSkipped) {
  struct Caso {
    std::vector<std::string> args;
    bool ok;
    std::vector<tnAutonomo::Servidor> servidores;
  } casos[] = {
      {{"-instalar", "srv:3560:12", "/l", "10.0.0.2:1:7:Loja 1: Centro"},
       true,
       {{"srv", 3560, 12, ""}, {"10.0.0.2", 1, 7, "Loja 1: Centro"}}},
      {{"/INSTALAR"}, true, {}},
      {{"-instalar", "srv:3560"}, false, {}},
      {{"-instalar", "srv:0:12"}, false, {}},
      {{"-instalar", "srv:65536:12"}, false, {}},
      {{"-instalar", "srv:3560:0"}, false, {}},
      {{"-instalar", ":3560:1"}, false, {}},
      {{"-instalar", "srv:35a:1"}, false, {}},
      {{"-instalar", "srv:3560:99999999999"}, false, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.args.back());
    std::vector<tnAutonomo::Servidor> r;
    std::string erro;
    EXPECT_EQ(tnAutonomo::leServidores(c.args, r, erro), c.ok) << erro;
    if (!c.ok) {
      // rfind with position 0 can match at the start alone, so this is a prefix test; whatever
      // explanation follows the quoted argument is left open.
      EXPECT_EQ(erro.rfind("Servidor inválido: \"" + c.args.back() + "\"", 0), 0u) << erro;
      continue;
    }
    // An assertion and not an expectation, because the loop below indexes both vectors by the size
    // of one.
    ASSERT_EQ(r.size(), c.servidores.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
      EXPECT_EQ(r[i].host, c.servidores[i].host);
      EXPECT_EQ(r[i].porta, c.servidores[i].porta);
      EXPECT_EQ(r[i].id, c.servidores[i].id);
      EXPECT_EQ(r[i].nome, c.servidores[i].nome);
    }
  }
  // The switch takes either "-" or "/" and any letter case, and may come after others. It must
  // match as a whole word: a doubled dash, an extra letter and a shortened form are all refused.
  EXPECT_TRUE(tnComando::le({"-l", "/Instalar"}).acao == tnComando::Acao::Instalar);
  EXPECT_FALSE(tnComando::le({"--instalar"}).acao == tnComando::Acao::Instalar);
  EXPECT_FALSE(tnComando::le({"-instalarx", "-install"}).acao == tnComando::Acao::Instalar);
}

// One reading of the parameters gives each step what it needs: the usage and the
// version win over the unattended install, which wins over the window.
TEST(ComandoLeitura, TheActionAndEachStepsSwitchesComeFromOneReading) {
  using tnComando::Acao;
  // Expected reading of one command line. Rows that do not end in Acao::Instalar expect an
  // installation part left at its defaults, even where "-instalar" is present. In the error rows
  // no server is kept: "h:1:2" followed by a bare "-usuario" gives 0 servers, and "-usuario"
  // before "-json" does not take the switch as a user name, so json is still set.
  struct Caso {
    std::vector<std::string> args;
    Acao acao;
    bool mantemJanela;
    bool iniciaQuillet, todosUsuarios, json;
    std::size_t servidores;
    bool erro;
    std::string usuario = "";
  } casos[] = {
      {{}, Acao::Janela, false, false, false, false, 0, false},
      {{"-F"}, Acao::Janela, true, false, false, false, 0, false},
      {{"\\m"}, Acao::Janela, true, false, false, false, 0, false},
      {{"/nudp", "-l"}, Acao::Janela, true, false, false, false, 0, false},
      {{"-fm", "--f", "\\nudp"}, Acao::Janela, false, false, false, false, 0, false},
      {{"-instalar", "-h"}, Acao::Ajuda, false, false, false, false, 0, false},
      {{"/?"}, Acao::Ajuda, false, false, false, false, 0, false},
      {{"/VERSION", "-instalar"}, Acao::Versao, false, false, false, false, 0, false},
      {{"-gravarSemente", "h:1"}, Acao::PassoPacote, false, false, false, false, 0, false},
      {{"-instalar", "/REMOVERPASTACOMUM"},
       Acao::PassoPacote,
       false,
       false,
       false,
       false,
       0,
       false},
      {{"/instalar", "h:1:2", "-IniciaQuillet", "-todosusuarios", "/JSON"},
       Acao::Instalar,
       false,
       true,
       true,
       true,
       1,
       false},
      {{"-instalar", "-json", "h:x:2"}, Acao::Instalar, false, false, false, true, 0, true},
      {{"-instalar", "/Usuario", "maria", "h:1:2"},
       Acao::Instalar,
       false,
       false,
       false,
       false,
       1,
       false,
       "maria"},
      {{"-instalar", "h:1:2", "-usuario"}, Acao::Instalar, false, false, false, false, 0, true},
      {{"-instalar", "-usuario", "-json"}, Acao::Instalar, false, false, false, true, 0, true},
  };
  for (const auto& c : casos) {
    // The whole list is printed because the first row has no arguments, so there is no last one to
    // name it by.
    SCOPED_TRACE(testing::PrintToString(c.args));
    const tnComando::Comando r = tnComando::le(c.args);
    EXPECT_EQ(r.acao, c.acao);
    EXPECT_EQ(r.parametros, c.args);
    EXPECT_EQ(r.mantemJanela, c.mantemJanela);
    EXPECT_EQ(r.instalacao.iniciaQuillet, c.iniciaQuillet);
    EXPECT_EQ(r.instalacao.todosUsuarios, c.todosUsuarios);
    EXPECT_EQ(r.instalacao.json, c.json);
    EXPECT_EQ(r.instalacao.servidores.size(), c.servidores);
    // Only the presence of an error is compared here; its text is shown if the expectation fails.
    EXPECT_EQ(!r.instalacao.erro.empty(), c.erro) << r.instalacao.erro;
    EXPECT_EQ(r.instalacao.usuario, c.usuario);
  }
}

// Two named servers (one named on the command line, one by its own description): the
// same files as the window's installation, progress lines, Quillet not started.
TEST_F(Autonomo, NamedServersAreInstalledWithTheWindowsFilesAndQuilletOnlyWhenAsked) {
  Servidor a, b;
  ASSERT_TRUE(a.inicia(path("a"), 12, "Matriz"));
  ASSERT_TRUE(b.inicia(path("b"), 7, "Filial Sul"));
  // An empty seed is put in place beforehand, so that its absence at the end proves it was removed
  // and not that it never existed.
  writeFile(comum + "erp.ini", "");
  // The second server is given without a name, so "Filial Sul" in the progress lines and in the
  // folder name can come only from the server's own answer.
  Saida r = executa({"-instalar", a.param(12, "Matriz"), b.param(7)});
  ASSERT_EQ(r.codigo, tnAutonomo::kSucesso) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("tarnis: Conectando a Matriz\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tarnis: Conectando a Filial Sul\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tarnis: Baixando...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tarnis: Baixando: 100%\n"), std::string::npos) << r.out;
  const std::string fim = "tarnis: Instalação concluída.\n";
  // The start is clamped with min: if the output were shorter than the expected ending, the plain
  // subtraction would wrap round and substr would throw instead of showing a failed comparison.
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), fim.size())), fim);
  for (const char* d : {"12-Matriz/", "7-Filial Sul/"})
    for (const char* f : {"quillet.exe", "erp.ini", "erp_base.ini"})
      EXPECT_TRUE(exists(comum + d + f)) << d << f;
  // Without this the list could be answered from memory; clearing the cache makes the check read
  // what was really saved.
  tnArqUsuario::limpaCache();
  EXPECT_EQ(tnArqUsuario::usuarioServidor(),
            (TaryTNArqUsuarioServ{{7, "Filial Sul", comum + "7-Filial Sul/"},
                                  {12, "Matriz", comum + "12-Matriz/"}}));  // in id order
  EXPECT_TRUE(exists(comum + "tarnis.exe"));
  EXPECT_TRUE(exists(comum + "quillet.exe"));
  EXPECT_TRUE(exists(path("desktop/Vorkel Vuzuzezo.desktop")));
  EXPECT_TRUE(exists(comum + "Definir empresas para o usuário.desktop"));
  // A started Quillet would write its log from another process a little later, so its absence
  // means something only after a pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(exists(stubLog));
  EXPECT_FALSE(exists(comum + "erp.ini"));  // an installation done leaves no seed

  // Again with Quillet: the earlier server stays in the user's list.
  platform::removeTree(comum + "7-Filial Sul");
  r = executa({"-instalar", b.param(7, "Filial Sul"), "/INICIAQUILLET", "-json"});
  ASSERT_EQ(r.codigo, tnAutonomo::kSucesso) << r.out << r.err;
  // The last line is the result as JSON: only the server of this run, not the one kept.
  EXPECT_EQ(ultimaLinha(r.out),
            "{\"codigo\":0,\"servidores\":[{\"id\":7,\"nome\":\"Filial Sul\",\"pasta\":\"" + comum +
                "7-Filial Sul/\"}],\"causa\":\"\"}");
  // Waits up to 100 times 20 ms, 2 seconds in all, and goes on as soon as the log appears.
  for (int i = 0; i < 100 && !exists(stubLog); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(exists(stubLog) ? readFile(stubLog) : "", "-allSisDir\n");
  tnArqUsuario::limpaCache();
  EXPECT_EQ(tnArqUsuario::usuarioServidor().size(), 2u);
  EXPECT_FALSE(exists(comum + "erp.ini"));
}

// An administrator installs for a named user: the user's entry in tn.json, the launcher
// on the user's own desktop (read from the user's home, not the administrator's
// environment) and owned by the user; a user that does not exist installs nothing.
TEST_F(Autonomo, ForANamedUserTheEntryAndTheLauncherAreThatUsers) {
  // The run has to give the launcher to another account, which an ordinary user may not do; the
  // test is skipped then and not failed.
  if (!platform::isAdmin()) GTEST_SKIP() << "acting for another user needs root";
  Servidor a;
  ASSERT_TRUE(a.inicia(path("a"), 12, "Matriz"));
  const std::string home = path("home/maria");
  platform::createDirectories(home + "/Mesa");
  // The desktop folder has a name other than the usual one, so the launcher can land there only if
  // this file of maria's home was read.
  writeFile(home + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Mesa\"\n");
  // A made-up account list with root and maria but no joao. The uid and gid 65534 are the ones
  // checked on the launcher at the end.
  writeFile(path("contas/etc/passwd"),
            "root:x:0:0::/root:/bin/sh\nmaria:x:65534:65534::" + home + ":/bin/sh\n");
  setenv("TARNIS_ACCOUNTS_ROOT", path("contas").c_str(), 1);

  Saida r = executa({"-instalar", a.param(12, "Matriz"), "-usuario", "joao"});
  EXPECT_EQ(r.codigo, tnAutonomo::kUsoIncorreto) << r.out << r.err;
  EXPECT_NE(r.err.find("não há usuário \"joao\""), std::string::npos) << r.err;
  // The unknown user has to be refused before anything is saved, so not even the list of servers
  // exists.
  EXPECT_FALSE(exists(tnArqUsuario::getArq()));

  r = executa({"-instalar", "-usuario", "maria", a.param(12, "Matriz")});
  // Removed before the first assertion that can leave the test, so the made-up accounts do not
  // reach later tests.
  unsetenv("TARNIS_ACCOUNTS_ROOT");
  ASSERT_EQ(r.codigo, tnAutonomo::kSucesso) << r.out << r.err;
  EXPECT_EQ(tnArqUsuario::usuarioServidor("maria"),
            (TaryTNArqUsuarioServ{{12, "Matriz", comum + "12-Matriz/"}}));
  EXPECT_TRUE(tnArqUsuario::usuarioServidor("tester").empty());
  const std::string lancador = home + "/Mesa/Vorkel Vuzuzezo.desktop";
  ASSERT_TRUE(exists(lancador));
  EXPECT_FALSE(exists(path("desktop/Vorkel Vuzuzezo.desktop")));
  // Ownership is read from the file system itself, since a launcher in the right place could still
  // belong to root.
  struct stat st {};
  ASSERT_EQ(::stat(lancador.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

// With no server named, discovery decides: two servers answering the sweep are listed
// and nothing is installed (exit 3); with one left, that one is installed.
TEST_F(Autonomo, WithNoServerNamedTheSingleServerTheSweepFindsIsInstalled) {
  Servidor a, b;
  // Both simulators run on the same address, so they need different UDP ports to be told apart.
  // The sweep has to reach both for the first run to count two servers.
  const int udpA = 23000 + 17, udpB = 25990;
  ASSERT_TRUE(a.inicia(path("a"), 12, "Matriz",
                       {"--udp-port", std::to_string(udpA), "--ips", "127.0.0.1"}));
  ASSERT_TRUE(b.inicia(path("b"), 7, "Filial Sul",
                       {"--udp-port", std::to_string(udpB), "--ips", "127.0.0.1"}));
  Saida r = executa({"-instalar", "-local"});
  EXPECT_EQ(r.codigo, tnAutonomo::kSemServidor) << r.out << r.err;
  EXPECT_NE(r.err.find("mais de um servidor encontrado"), std::string::npos) << r.err;
  // The expected text stops after the address because the port differs from run to run.
  EXPECT_NE(r.err.find("7 - Filial Sul [127.0.0.1:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("12 - Matriz [127.0.0.1:"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(tnArqUsuario::getArq()));

  // With this server gone, the same command line finds a single server and goes on to install it.
  b.sim.stop();
  r = executa({"-instalar", "-local"});
  ASSERT_EQ(r.codigo, tnAutonomo::kSucesso) << r.out << r.err;
  EXPECT_NE(r.out.find("tarnis: Localizando o servidor via UDP...\n"), std::string::npos) << r.out;
  tnArqUsuario::limpaCache();
  EXPECT_EQ(tnArqUsuario::usuarioServidor(),
            (TaryTNArqUsuarioServ{{12, "Matriz", comum + "12-Matriz/"}}));
}

// One exit code per failure class, each from the situation that causes it, with the
// cause on standard error.
TEST_F(Autonomo, EachFailureClassHasItsOwnExitCodeAndItsCause) {
  Servidor ok, hashErrado;
  ASSERT_TRUE(ok.inicia(path("ok"), 1, "Matriz"));
  ASSERT_TRUE(hashErrado.inicia(path("hash"), 2, "Loja", {"--wrong-hash"}));
  // One way to fail, with the change that brings it about. prepara runs after the common folder
  // was emptied and the key restored, so a row spoils one thing and need not undo it.
  struct Caso {
    const char* nome;
    std::function<void()> prepara;
    std::vector<std::string> args;
    int codigo;
    std::string causa;  // held by the last line of standard error
  } casos[] = {
      {"parâmetro inválido",
       [] {},
       {"-instalar", "srv:porta:1"},
       tnAutonomo::kUsoIncorreto,
       "Servidor inválido: \"srv:porta:1\""},
      {"nenhum servidor",
       [] {},
       {"-instalar", "-nudp"},
       tnAutonomo::kSemServidor,
       "Causa: nenhum servidor respondeu à busca"},
      {"conexão",
       [] {},
       {"-instalar", "127.0.0.1:" + std::to_string(kelmtest::freePort()) + ":3:Fora"},
       tnAutonomo::kConexao,
       "(código 124)"},
      {"hash",
       [] {},
       {"-instalar", hashErrado.param(2, "Loja")},
       tnAutonomo::kDownload,
       "Causa: O executável recebido não corresponde ao arquivo publicado no Kelm."},
      {"pasta",
       [&] { writeFile(comum + "1-Matriz", "a file where the folder goes"); },
       {"-instalar", ok.param(1, "Matriz")},
       tnAutonomo::kPasta,
       "Causa: " + comum + "1-Matriz/: "},
      {"tn.json é uma pasta",
       [&] { platform::createDirectories(comum + "tn.json"); },
       {"-instalar", ok.param(1, "Matriz")},
       tnAutonomo::kPasta,
       "Causa: " + comum + "tn.json: " + comum +
           "tn.json não é um arquivo (há uma pasta ou outro objeto com esse nome)"},
      {"configuração",
       [] { unsetenv("TARNIS_SETTING_DSS_CREDENCIAL_INTERNA"); },
       {"-instalar", ok.param(1, "Matriz")},
       tnAutonomo::kConfiguracao,
       "\"dss.credencial.interna\" não está definida"},
      {"id de outro servidor",
       [] {},
       {"-instalar", ok.param(9, "Matriz")},
       tnAutonomo::kSemServidor,
       ":" + std::to_string(ok.sim.rpcPort) + " é o servidor 1, não o servidor 9 indicado"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Clears what the row before left, such as the file standing where "1-Matriz/" should go,
    // which would otherwise make the next rows fail for the wrong reason.
    platform::removeTree(comum);
    platform::createDirectories(comum);
    // Set before prepara and not after it, because the configuration row removes this variable.
    setenv("TARNIS_SETTING_DSS_CREDENCIAL_INTERNA", chave.c_str(), 1);
    c.prepara();
    std::vector<std::string> args = c.args;
    args.push_back("-json");
    const Saida r = executa(args);
    // Restored ahead of the ASSERT lines, which may leave the test early.
    setenv("TARNIS_SETTING_DSS_CREDENCIAL_INTERNA", chave.c_str(), 1);
    EXPECT_EQ(r.codigo, c.codigo) << r.out << r.err;
    ASSERT_FALSE(r.err.empty());
    // Takes the text from the last "tarnis: " on, so that the cause is looked for in the closing
    // message and not in an earlier line that happens to contain it.
    const std::string ultima = r.err.substr(r.err.rfind("tarnis: "));
    EXPECT_NE(ultima.find(c.causa), std::string::npos) << r.err;
    // A usage error is left out of this check; for the other classes the closing message begins
    // with the same number that the run returned.
    if (c.codigo != tnAutonomo::kUsoIncorreto) {
      EXPECT_EQ(ultima.rfind("tarnis: A instalação não foi concluída (código " +
                                 std::to_string(c.codigo) + ").",
                             0),
                0u)
          << ultima;
    }
    // Each failure line once, on standard error only; standard output ends with the
    // same end as JSON.
    const std::vector<std::string> erros = linhas(r.err), saidas = linhas(r.out);
    for (std::size_t i = 0; i < erros.size(); ++i) {
      EXPECT_EQ(std::count(erros.begin(), erros.end(), erros[i]), 1) << erros[i];
      EXPECT_EQ(std::count(saidas.begin(), saidas.end(), erros[i]), 0) << erros[i];
    }
    // With the last argument false, a text that is not JSON gives a discarded value instead of an
    // exception, and the next line reports it with the output.
    const auto j = nlohmann::json::parse(ultimaLinha(r.out), nullptr, false);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j.value("codigo", -1), c.codigo);
    const std::string causa = j.value("causa", std::string());
    // Checked before the search below, since an empty string would be found in any text.
    EXPECT_FALSE(causa.empty());
    EXPECT_NE(ultima.find(causa), std::string::npos) << r.out;
    EXPECT_EQ(j["servidores"], nlohmann::json::array());
    // Asks for a file and not for mere existence: in one row a folder called tn.json was put there
    // on purpose and is still there after the run.
    EXPECT_FALSE(platform::fileExists(tnArqUsuario::getArq()));
    EXPECT_FALSE(exists(stubLog));
  }
}

// Every line of a text ("" lines left out).
std::vector<std::string> linhasDe(const std::string& t) {
  // Splits like linhas but skips empty lines, so "a\n\nb\n" gives "a" and "b".
  std::vector<std::string> r;
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t f = t.find('\n', i);
    const std::string l = t.substr(i, f == std::string::npos ? std::string::npos : f - i);
    if (!l.empty()) r.push_back(l);
    // The loop has to end here when no line feed is left: npos + 1 wraps to 0, and the search
    // would start again from the beginning.
    if (f == std::string::npos) break;
    i = f + 1;
  }
  return r;
}

// A server that answers with a port nobody can use is named with the reason, not
// reported as silence; the line breaks and controls of its name are shown escaped on
// standard error and in the log, so they cannot forge a line of their own.
TEST_F(Autonomo, ARefusedReplyIsNamedWithItsReasonAndServerTextsStayOnOneLine) {
  const std::string escapado = "Falso\\r\\ntarnis: Instalacao concluida.\\x1b[2K";
  // One port below and one above the range of 1 to 65535. The text goes into the reply without
  // quotes, so it is read as a number.
  for (const char* porta : {"0", "70000"}) {
    SCOPED_TRACE(porta);
    Servidor s;
    // The raw string leaves the escapes for the JSON reader to decode, so the name reaches the
    // installer with a real line break followed by something that looks like a line of its own,
    // and with an escape character.
    const std::string resposta =
        R"({"v":4,"id":9,"nm":"Falso\r\ntarnis: Instalacao concluida.\u001b[2K",)"
        R"("host":"127.0.0.1","kelm.c.tcp":)" +
        std::string(porta) + R"(,"kelm.c.tcpC":3561,"ips":["127.0.0.1"]})";
    ASSERT_TRUE(s.inicia(path(std::string("s") + porta), 9, "x",
                         {"--udp-port", "23011", "--reply-raw", resposta}));
    // The log stands beside the installer under the same name with another extension. It is
    // deleted first so that the text read later belongs to this run.
    const std::string log = platform::changeFileExt(getExeInstalador(), ".log");
    platform::removeFile(log);
    const Saida r = executa({"-instalar", "-local", "-l"});
    EXPECT_EQ(r.codigo, tnAutonomo::kSemServidor) << r.out << r.err;
    const std::string motivo = "o servidor 9 (" + escapado + ") informou a porta \"kelm.c.tcp\" " +
                               porta + ", fora de 1 a 65535";
    EXPECT_NE(r.err.find("1 resposta à busca foi recusada: " + motivo), std::string::npos) << r.err;
    const std::string textoLog = readFile(log);
    EXPECT_NE(textoLog.find(motivo), std::string::npos) << textoLog;
    for (const std::string& saida : {r.out, r.err, textoLog})
      for (const std::string& l : linhasDe(saida)) {
        // linhasDe has already split at line feeds, so an unescaped break in the name would show
        // up here as a carriage return, or in the next check as a line beginning with the forged
        // text. That text has no accents, unlike the program's own "Instalação concluída.", so a
        // real message cannot match it.
        EXPECT_EQ(l.find_first_of("\r\x1b"), std::string::npos) << l;
        EXPECT_NE(l.rfind("tarnis: Instalacao concluida.", 0), 0u) << l;
      }
    platform::removeFile(log);
  }
}

// 300 servers answer: 256 are listed (distinct ids), and the 44 replies left out are
// said in the log, in the status line (a progress line) and in the failure's cause.
TEST_F(Autonomo, ThreeHundredServersAreCappedAndTheLeftOutAreSaid) {
  Servidor s;
  // A single simulator answers for all 300, and 300 less the 256 listed leaves the 44 named in the
  // notice.
  ASSERT_TRUE(s.inicia(path("s"), 1, "Loja", {"--udp-port", "23012", "--servers", "300"}));
  const std::string log = platform::changeFileExt(getExeInstalador(), ".log");
  platform::removeFile(log);
  const Saida r = executa({"-instalar", "-local", "-l"});
  EXPECT_EQ(r.codigo, tnAutonomo::kSemServidor) << r.out << r.err;
  const std::string aviso =
      "44 respostas à busca UDP ficaram de fora (a lista mostra no máximo 256 servidores)";
  EXPECT_NE(r.out.find("tarnis: Escolha o servidor (" + aviso + ")\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("; " + aviso), std::string::npos) << r.err;
  // The two checks sit on either side of the limit: 256 is the last id listed and 257 the first
  // left out.
  EXPECT_NE(r.err.find("256 - Loja 256 ["), std::string::npos);
  EXPECT_EQ(r.err.find("257 - Loja 257 ["), std::string::npos);
  EXPECT_NE(readFile(log).find("procuraUDP - " + aviso), std::string::npos);
  platform::removeFile(log);
}

// The seed after a run: gone once the servers are installed (as after Quillet has
// started), and byte for byte as it was when the run fails (here after the first of
// two servers was saved, which rewrites the opened seed).
TEST_F(Autonomo, TheSeedIsGoneAfterAnInstallationAndAsItWasAfterAFailure) {
  Servidor a;
  ASSERT_TRUE(a.inicia(path("a"), 12, "Matriz"));
  // Written with CRLF line ends and a blank last line, so a seed that was merely saved again with
  // the same values but another layout would not compare equal.
  const std::string semente = "[quillet.interno]\r\nip=10.1.2.3\r\ntcp=211\r\n\r\n";
  // In the second row the first server is reachable and the second points to a free port where
  // nothing listens, so the run fails with part of its work already done.
  struct Caso {
    const char* nome;
    std::vector<std::string> args;
    bool instala;
  } casos[] = {
      {"instalado", {"-instalar", a.param(12, "Matriz")}, true},
      {"um servidor fora",
       {"-instalar", a.param(12, "Matriz"),
        "127.0.0.1:" + std::to_string(kelmtest::freePort()) + ":3:Fora"},
       false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Written again for each row, because the successful one removes it.
    writeFile(comum + "erp.ini", semente);
    const Saida r = executa(c.args);
    EXPECT_EQ(r.codigo == tnAutonomo::kSucesso, c.instala) << r.out << r.err;
    if (c.instala)
      EXPECT_FALSE(exists(comum + "erp.ini"));
    else
      EXPECT_EQ(exists(comum + "erp.ini") ? readFile(comum + "erp.ini") : "(none)", semente);
    for (const auto& n : testsupport::namesIn(comum))
      EXPECT_NE(n.rfind("erp.ini.", 0), 0u) << n;  // nor any temporary of it
  }
}

// What killed runs left beside the files this run writes goes, whoever left it: the
// temporaries of the INI saves (with their own inner temporaries and backups), of the
// updater's download and of its copy onto another disk, of the launchers, of the
// seed, of a stopped self-update, and the download folder's killed downloads. A
// temporary another run is writing at this moment (marked in use) stays.
TEST_F(Autonomo, WhatKilledRunsLeftIsRemovedAndALiveWritersTemporaryStays) {
  Servidor a;
  ASSERT_TRUE(a.inicia(path("a"), 12, "Matriz"));
  const std::string pasta = comum + "12-Matriz/";
  // Asked of the download code itself, so the leftovers are put in the very folder it uses.
  const std::string downloads = TlDScKelm::dirTempDown();
  // Each name is a target file followed by further dotted parts. Where a temporary was itself
  // being saved or copied, a second pair follows the first, as in
  // "quillet.exe.Dn1oad00.abc.Cp0000yy.abc", and ".old" and ".lock" may come on top. A clean-up
  // that knew just the simple form would miss those.
  const std::vector<std::string> restos = {
      pasta + "erp.ini.Ab12Cd34.x9Z",
      pasta + "erp.ini.Ab12Cd34.x9Z.Zz99Yy88.q1w",
      pasta + "erp_base.ini.Qw3rTy12.zZ9",
      pasta + "erp_base.ini.Qw3rTy12.zZ9.old",
      pasta + "erp_base.ini.Qw3rTy12.zZ9.old.lock",
      pasta + "quillet.exe.Dn1oad00.abc",
      pasta + "quillet.exe.Dn1oad00.abc.Cp0000yy.abc",
      comum + "erp.ini.Se3d0000.abc",
      comum + "Definir empresas para o usuário.desktop.Ln1k0000.abc",
      comum + "tarnis.exe.Up0date0.abc.In2er000.abc",
      path("desktop/Vorkel Vuzuzezo.desktop.Ln1k0001.abc"),
      downloads + "quillet.exe.Dn1oad00_101010.123",
      downloads + "quillet.exe.Dn1oad01_101010.124.lock",
  };
  platform::createDirectories(pasta);
  platform::createDirectories(path("desktop"));
  for (const auto& r : restos) writeFile(r, "left by a killed run");
  writeFile(comum + "erp.ini", "");
  // Has the same form of name as the leftovers beside it, so the mark is what tells them apart.
  // The object has to live until the run is over, because it holds the mark.
  util::TempFileInUse vivo(pasta + "erp.ini.L1ve0000.abc", 1, 0);
  ASSERT_TRUE(vivo.marked());
  writeFile(vivo.path(), "being written");

  const Saida r = executa({"-instalar", a.param(12, "Matriz")});
  ASSERT_EQ(r.codigo, tnAutonomo::kSucesso) << r.out << r.err;
  for (const auto& resto : restos) EXPECT_FALSE(exists(resto)) << resto;
  // The content is compared too, since a file removed and created again would still exist.
  EXPECT_EQ(readFile(vivo.path()), "being written");
  EXPECT_TRUE(exists(pasta + "erp.ini"));
}

// Another installation of the same server holding the shared updater and the server
// folder's configuration: this one waits for it and succeeds; and when the shared
// updater already holds this server's file, its lock held throughout does not matter.
TEST_F(Autonomo, AnotherInstallationsLocksAreWaitedForAndTheSameUpdaterCountsAsPlaced) {
  Servidor a;
  ASSERT_TRUE(a.inicia(path("a"), 12, "Matriz"));
  struct Caso {
    const char* nome;
    int soltaMs;  // the other installation lets go after that long; -1: never
  } casos[] = {{"solta depois", 1500}, {"mesmo conteúdo", -1}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    platform::removeTree(comum);
    platform::createDirectories(comum + "12-Matriz");
    // In the row whose lock is never released, the shared updater already has the bytes this
    // server offers, so the run has no need to replace it and must not wait for the lock.
    if (c.soltaMs < 0) platform::copyFile(path("a/quillet.exe"), comum + "quillet.exe", false);
    // Shared between the test and the thread, which copies the pointer. Clearing the vector
    // destroys the lock objects and so lets go of the locks.
    auto travas = std::make_shared<std::vector<platform::LockFile>>(2);
    ASSERT_TRUE((*travas)[0].tryLock(comum + "quillet.exe.autoupdate.lock"));
    // The configuration lock is taken only when it will be released again; this file has to be
    // written in both rows, and a lock held throughout would block it.
    if (c.soltaMs >= 0) {
      ASSERT_TRUE((*travas)[1].tryLock(comum + "12-Matriz/erp.ini.lock"));
    }
    // Started after the assertions on the locks: leaving the test with a thread still to be joined
    // would end the whole process.
    std::thread solta;
    if (c.soltaMs >= 0)
      solta = std::thread([travas, ms = c.soltaMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        travas->clear();
      });
    const Saida r = executa({"-instalar", a.param(12, "Matriz")});
    // Joined before the vector is cleared here, so that two threads do not change it at once. In
    // the row without a thread this clear is what releases the lock.
    if (solta.joinable()) solta.join();
    travas->clear();
    EXPECT_EQ(r.codigo, tnAutonomo::kSucesso) << r.out << r.err;
    EXPECT_EQ(readFile(comum + "quillet.exe"), readFile(path("a/quillet.exe")));
    EXPECT_TRUE(exists(comum + "12-Matriz/erp.ini"));
  }
}

}  // namespace
