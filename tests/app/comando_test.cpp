// The programs' command lines, as real processes in a sandbox: tarnis's usage and
// version (nothing placed, no window, no search), the unattended install by two users
// of one workstation, and tarnis-tool's own answers.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fileserver/kelm_sim_fixture.h"
#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using testsupport::binPath;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

class Comando : public testsupport::SandboxTest {
 protected:
  // No display and no offscreen platform: a window could not open at all.
  std::map<std::string, std::string> semTela() const {
    auto e = sandboxEnv();
    e["DISPLAY"] = "";
    e["WAYLAND_DISPLAY"] = "";
    e["QT_QPA_PLATFORM"] = "";
    return e;
  }
};

TEST_F(Comando, HelpAndVersionAnswerWithoutPlacingShowingOrSearching) {
  struct Caso {
    std::vector<std::string> args;
    std::string inicio;  // standard output begins with it
  } casos[] = {
      {{"--help"}, "Uso: tarnis [opções]\n"}, {{"-h"}, "Uso: tarnis [opções]\n"},
      {{"/?"}, "Uso: tarnis [opções]\n"},     {{"-l", "--HELP"}, "Uso: tarnis [opções]\n"},
      {{"--version"}, "tarnis 1.0.0.0\n"},    {{"/Version"}, "tarnis 1.0.0.0\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> argv{binPath("tarnis")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = testsupport::run(argv, semTela(), 20000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind(c.inicio, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(exists(path("common/vorkel/tarnis.exe")));  // not placed
    EXPECT_FALSE(exists(binPath("tarnis.log")));
  }
  const auto ajuda = testsupport::run({binPath("tarnis"), "-h"}, semTela()).out;
  for (const char* t : {"-instalar", "-iniciaQuillet", "3 nenhum servidor encontrado", "-nudp"})
    EXPECT_NE(ajuda.find(t), std::string::npos) << t;
}

// Without a display the window cannot open: the run says so and fails, instead of
// handing over to a copy that dies unseen.
TEST_F(Comando, WithoutADisplayTheWindowRunSaysSoAndFails) {
  const auto r = testsupport::run({binPath("tarnis"), "-nudp", "-nau"}, semTela(), 20000);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("tarnis: Não há tela para a janela"), std::string::npos) << r.err;
}

// Only the administrator installs for another user: an unprivileged run asked to is
// refused before anything is installed.
TEST_F(Comando, AnUnprivilegedRunCannotInstallForAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the command as nobody";
  fs::permissions(root(), fs::perms::all, fs::perm_options::replace);  // nobody walks in
  const auto r =
      testsupport::run({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                        binPath("tarnis"), "-instalar", "127.0.0.1:1:1", "-usuario", "root"},
                       semTela(), 20000);
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("Causa: não foi possível instalar para o usuário \"root\": só o "
                       "administrador"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("Conectando"), std::string::npos) << r.out;
}

// One user installs; a second, unprivileged user of the same workstation installs
// another server into the same common folder, and both are in "tn.json".
TEST_F(Comando, ASecondUnprivilegedUserInstallsBesideTheFirst) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the second user as nobody";
  const std::string chave = testsupport::randomHex(32);
  struct Srv {
    kelmtest::Sim sim;
  } a, b;
  fs::permissions(root(), fs::perms::all, fs::perm_options::replace);  // nobody walks in
  const std::string pub = root() + "/srv";
  fs::create_directories(pub);
  fs::permissions(pub, fs::perms::all, fs::perm_options::replace);
  const std::string quillet = pub + "/quillet.exe";
  fs::copy_file(binPath("quillet-stub"), quillet);
  ASSERT_EQ(testsupport::run({binPath("tarnis-tool"), "stamp-version", quillet, "3.2.0.0"}).out,
            "true\n");
  auto inicia = [&](Srv& s, int id, const char* nome) {
    s.sim.httpPort = kelmtest::freePort();
    s.sim.rpcPort = kelmtest::freePort();
    const std::string portas = pub + "/ports-" + std::to_string(id) + ".json";
    writeFile(portas, "{\"kelm.c.tcpC\": " + std::to_string(s.sim.httpPort) + "}");
    s.sim.child = std::make_unique<testsupport::Child>(
        std::vector<std::string>{binPath("kelm-sim"), "--rpc-port", std::to_string(s.sim.rpcPort),
                                 "--http-port", std::to_string(s.sim.httpPort), "--quillet",
                                 quillet, "--ports", portas, "--id", std::to_string(id), "--name",
                                 nome},
        std::map<std::string, std::string>{{"TARNIS_SETTING_DSS_CREDENCIAL_INTERNA", chave}});
    return kelmtest::waitListening(s.sim.rpcPort) && kelmtest::waitListening(s.sim.httpPort);
  };
  ASSERT_TRUE(inicia(a, 12, "Matriz"));
  ASSERT_TRUE(inicia(b, 7, "Filial Sul"));

  auto env = sandboxEnv();
  env["TARNIS_SETTING_DSS_CREDENCIAL_INTERNA"] = chave;
  env["TARNIS_USER_NAME"] = "admin";
  const auto r1 = testsupport::run(
      {binPath("tarnis"), "-instalar", "127.0.0.1:" + std::to_string(a.sim.rpcPort) + ":12"}, env,
      60000);
  ASSERT_EQ(r1.exitCode, 0) << r1.out << r1.err;
  const std::string comum = root() + "/common/vorkel/";
  struct stat st {};
  ASSERT_EQ(::stat(comum.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u);

  // The second user has a desktop and a home of its own.
  for (const char* d : {"desktop2", "home2"}) {
    fs::create_directories(root() + "/" + d);
    fs::permissions(root() + "/" + d, fs::perms::all, fs::perm_options::replace);
  }
  env["TARNIS_USER_NAME"] = "segundo";
  env["TARNIS_DESKTOP"] = root() + "/desktop2";
  env["HOME"] = root() + "/home2";
  const std::string saida = testsupport::asNobody([&] {
    const auto r2 = testsupport::run(
        {binPath("tarnis"), "-instalar", "127.0.0.1:" + std::to_string(b.sim.rpcPort) + ":7"}, env,
        60000);
    return std::to_string(r2.exitCode) + "\n" + r2.out + r2.err;
  });
  EXPECT_EQ(saida.rfind("0\n", 0), 0u) << saida;
  EXPECT_TRUE(exists(comum + "7-Filial Sul/erp.ini"));
  EXPECT_EQ(readFile(comum + "tn.json"),
            "{\"admin\":[{\"id\":12,\"nm\":\"Matriz\",\"dir\":\"" + comum +
                "12-Matriz/\"}],\"segundo\":[{\"id\":7,\"nm\":\"Filial Sul\",\"dir\":\"" + comum +
                "7-Filial Sul/\"}]}");
}

// An existing common folder made without the everyone-rights is repaired by a user
// who may (here its owner); nobody else can, and that run fails with its cause.
TEST_F(Comando, AnExistingCommonFolderWithoutTheRightsIsRepairedByItsOwner) {
  const std::string comum = root() + "/common/vorkel";
  fs::create_directories(comum);
  fs::permissions(comum,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  const auto r = testsupport::run({binPath("tarnis"), "-instalar", "srv:x:1"}, sandboxEnv());
  EXPECT_EQ(r.exitCode, 2);  // a bad parameter: nothing else ran
  const auto r2 = testsupport::run({binPath("tarnis"), "-instalar", "-nudp"}, sandboxEnv(), 30000);
  EXPECT_EQ(r2.exitCode, 3) << r2.out << r2.err;
  struct stat st {};
  ASSERT_EQ(::stat(comum.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u);
}

TEST(TarnisTool, HelpUnknownCommandsAndMissingFilesAnswerPlainly) {
  const auto ajuda = testsupport::run({binPath("tarnis-tool"), "--help"});
  EXPECT_EQ(ajuda.exitCode, 0);
  EXPECT_EQ(ajuda.out.rfind("usage: tarnis-tool COMMAND ARGS...\n", 0), 0u) << ajuda.out;
  EXPECT_EQ(ajuda.err, "");
  const auto nada = testsupport::run({binPath("tarnis-tool"), "nada"});
  EXPECT_EQ(nada.exitCode, 2);
  EXPECT_EQ(nada.err.rfind("tarnis-tool: unknown command \"nada\"\n", 0), 0u) << nada.err;
  const auto versao = testsupport::run({binPath("tarnis-tool"), "version", "/nao/existe.exe"});
  EXPECT_EQ(versao.exitCode, 1);
  EXPECT_EQ(versao.out, "");
  EXPECT_EQ(versao.err, "tarnis-tool: /nao/existe.exe: no such file\n");
}

}  // namespace
