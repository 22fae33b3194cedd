// The programs' command lines, as real processes in a sandbox: tarnis's usage and
// version (nothing placed, no window, no search), the unattended install by two users
// of one workstation, and tarnis-tool's own answers.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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

// A kelm-sim serving a stamped quillet-stub as server 12 "Matriz", from a folder every
// user may read.
struct Servidor12 {
  kelmtest::Sim sim;
  std::string chave = testsupport::randomHex(32);
  bool inicia(const std::string& pub, std::vector<std::string> extra = {}) {
    fs::create_directories(pub);
    fs::permissions(pub, fs::perms::all, fs::perm_options::replace);
    const std::string quillet = pub + "/quillet.exe";
    fs::copy_file(binPath("quillet-stub"), quillet, fs::copy_options::overwrite_existing);
    if (testsupport::run({binPath("tarnis-tool"), "stamp-version", quillet, "3.2.0.0"}).out !=
        "true\n")
      return false;
    sim.httpPort = kelmtest::freePort();
    sim.rpcPort = kelmtest::freePort();
    writeFile(pub + "/ports.json", "{\"kelm.c.tcpC\": " + std::to_string(sim.httpPort) + "}");
    std::vector<std::string> argv{binPath("kelm-sim"),
                                  "--rpc-port",
                                  std::to_string(sim.rpcPort),
                                  "--http-port",
                                  std::to_string(sim.httpPort),
                                  "--quillet",
                                  quillet,
                                  "--ports",
                                  pub + "/ports.json",
                                  "--id",
                                  "12",
                                  "--name",
                                  "Matriz"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    sim.child = std::make_unique<testsupport::Child>(
        argv, std::map<std::string, std::string>{{"TARNIS_SETTING_DSS_CREDENCIAL_INTERNA", chave}});
    return kelmtest::waitListening(sim.rpcPort) && kelmtest::waitListening(sim.httpPort);
  }
  std::string param() const { return "127.0.0.1:" + std::to_string(sim.rpcPort) + ":12"; }
};

// Eight unattended installations of one server at the same moment, by one user and by
// two (the second one unprivileged): every one succeeds, and each user's list holds
// the server once.
TEST_F(Comando, EightInstallationsOfOneServerAtOnceAllSucceed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the second user as nobody";
  fs::permissions(root(), fs::perms::all, fs::perm_options::replace);  // nobody walks in
  for (const char* d : {"desktop2", "home2"}) {
    fs::create_directories(root() + "/" + d);
    fs::permissions(root() + "/" + d, fs::perms::all, fs::perm_options::replace);
  }
  Servidor12 srv;
  ASSERT_TRUE(srv.inicia(root() + "/srv"));
  const std::string comum = root() + "/common/vorkel/";
  auto env = sandboxEnv();
  env["TARNIS_SETTING_DSS_CREDENCIAL_INTERNA"] = srv.chave;
  env["TARNIS"] = binPath("tarnis");
  env["SRV"] = srv.param();
  env["OUT"] = root() + "/saidas";
  env["DESKTOP2"] = root() + "/desktop2";
  env["HOME2"] = root() + "/home2";
  fs::create_directories(root() + "/saidas");
  struct Caso {
    const char* nome;
    bool doisUsuarios;
  } casos[] = {{"one user", false}, {"two users", true}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(comum);
    fs::create_directories(comum);
    fs::permissions(comum, fs::perms::all, fs::perm_options::replace);
    env["DOIS"] = c.doisUsuarios ? "1" : "0";
    // Odd runs are the second user's when there are two; each prints "N rc=CODE".
    const auto r = testsupport::run(
        {"/bin/sh", "-c",
         "i=0; while [ $i -lt 8 ]; do\n"
         "  ( if [ $DOIS = 1 ] && [ $((i % 2)) = 1 ]; then\n"
         "      TARNIS_USER_NAME=segundo TARNIS_DESKTOP=$DESKTOP2 HOME=$HOME2 \\\n"
         "        setpriv --reuid=nobody --regid=nogroup --clear-groups \"$TARNIS\" -instalar "
         "\"$SRV\"\n"
         "    else \"$TARNIS\" -instalar \"$SRV\"; fi >\"$OUT/$i\" 2>&1; echo \"$i rc=$?\" ) &\n"
         "  i=$((i + 1))\n"
         "done; wait"},
        env, 120000);
    int sucessos = 0;
    for (int i = 0; i < 8; ++i) {
      const bool ok = r.out.find(std::to_string(i) + " rc=0\n") != std::string::npos;
      sucessos += ok;
      if (!ok)
        ADD_FAILURE() << "run " << i << ": " << readFile(root() + "/saidas/" + std::to_string(i));
    }
    EXPECT_EQ(sucessos, 8) << r.out << r.err;
    const std::string um = "[{\"id\":12,\"nm\":\"Matriz\",\"dir\":\"" + comum + "12-Matriz/\"}]";
    // Each user's member once; the user who wrote last comes last.
    const std::string arq = readFile(comum + "tn.json");
    if (c.doisUsuarios)
      EXPECT_TRUE(arq == "{\"tester\":" + um + ",\"segundo\":" + um + "}" ||
                  arq == "{\"segundo\":" + um + ",\"tester\":" + um + "}")
          << arq;
    else
      EXPECT_EQ(arq, "{\"tester\":" + um + "}");
  }
}

// An installation killed during its download (SIGTERM, SIGKILL): the next one leaves
// nothing of it behind, in the download folder or beside the files it writes.
TEST_F(Comando, WhatAKilledInstallationLeftGoesWithTheNextOne) {
  const std::string comum = root() + "/common/vorkel/";
  const std::string downloads = comum + "arq/temp/tester/";
  struct Caso {
    const char* nome;
    int sinal;
  } casos[] = {{"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(comum);
    fs::create_directories(comum);
    // Started as the common copy, so that the killed process is the installer itself.
    fs::copy_file(binPath("tarnis"), comum + "tarnis.exe");
    auto env = sandboxEnv();
    {
      Servidor12 lento;
      ASSERT_TRUE(lento.inicia(root() + "/srv-lento", {"--slow-bytes-per-s", "100000"}));
      env["TARNIS_SETTING_DSS_CREDENCIAL_INTERNA"] = lento.chave;
      testsupport::Child run({comum + "tarnis.exe", "-instalar", lento.param()}, env);
      bool baixando = false;
      for (int i = 0; i < 1000 && !baixando; ++i) {
        baixando = !testsupport::namesIn(downloads).empty();
        if (!baixando) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_TRUE(baixando);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the body is arriving
      ::kill(run.pid(), c.sinal);
      run.wait(10000);
    }
    ASSERT_FALSE(testsupport::namesIn(downloads).empty());  // what the killed run left
    Servidor12 srv;
    ASSERT_TRUE(srv.inicia(root() + "/srv"));
    env["TARNIS_SETTING_DSS_CREDENCIAL_INTERNA"] = srv.chave;
    const auto r = testsupport::run({comum + "tarnis.exe", "-instalar", srv.param()}, env, 60000);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(testsupport::namesIn(downloads), std::set<std::string>{});
    EXPECT_EQ(testsupport::namesIn(comum + "12-Matriz"),
              (std::set<std::string>{"erp.ini", "erp_base.ini", "quillet.exe"}));
  }
}

// A common folder on a full disk: the configuration that does not fit says why.
TEST_F(Comando, AFullDiskIsNamedInTheFailure) {
  if (testsupport::run({"/usr/bin/unshare", "-m", "/bin/true"}).exitCode != 0)
    GTEST_SKIP() << "no mount namespaces here (unshare -m needs root)";
  Servidor12 srv;
  ASSERT_TRUE(srv.inicia(root() + "/srv"));
  const std::string comum = root() + "/common/vorkel/";
  fs::create_directories(comum);
  auto env = sandboxEnv();
  env["TARNIS_SETTING_DSS_CREDENCIAL_INTERNA"] = srv.chave;
  env["TARNIS"] = binPath("tarnis");
  env["SRV"] = srv.param();
  env["DIR"] = comum;
  env["QUILLET"] = root() + "/srv/quillet.exe";
  // The program's copy is there already; what is left holds the updater's download
  // and nothing more.
  const auto r = testsupport::run(
      {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
       "mount --make-rprivate / && mount -t tmpfs -o size=96m tmpfs \"$DIR\" || exit 9\n"
       "cp \"$TARNIS\" \"$DIR/tarnis.exe\" || exit 9\n"
       "q=$(stat -c %s \"$QUILLET\"); livre=$(df -B1 --output=avail \"$DIR\" | tail -1)\n"
       "head -c $((livre - (q + 4095) / 4096 * 4096)) /dev/zero > \"$DIR/cheio\" || exit 9\n"
       "\"$TARNIS\" -instalar \"$SRV\"; echo rc=$?"},
      env, 90000);
  EXPECT_NE(r.out.find("rc=7\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.err.find("Não foi possível preparar a configuração em " + comum +
                       "12-Matriz/. No space left on device"),
            std::string::npos)
      << r.err;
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
