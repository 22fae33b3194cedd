// The steps a system package runs as the administrator, and the common folder reserved
// to a group: who may replace the programs every user runs, and what a user outside
// the group is told.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/erp.ini.h"
#include "fileserver/kelm_sim_fixture.h"
#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using testsupport::binPath;
using testsupport::exists;
using testsupport::namesIn;
using testsupport::readFile;
using testsupport::writeFile;

class Pacote : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "the package's steps need the administrator";
    comum_ = path("common/vorkel/");
  }
  std::map<std::string, std::string> env(const std::string& grupo = "") const {
    auto e = sandboxEnv();
    e["DISPLAY"] = "";
    e["QT_QPA_PLATFORM"] = "";
    e["TARNIS_SETTINGS_FILE"] = path("none.settings");
    if (!grupo.empty()) e["TARNIS_SETTING_COMMON_FOLDER_GROUP"] = grupo;
    return e;
  }
  testsupport::RunResult tarnis(const std::vector<std::string>& args,
                                const std::string& grupo = "") const {
    std::vector<std::string> argv{binPath("tarnis")};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::run(argv, env(grupo), 60000);
  }
  // argv run as nobody (group nogroup), with the supplementary groups given ("" none).
  testsupport::RunResult comoNobody(std::vector<std::string> argv, const std::string& grupos,
                                    const std::string& grupo = "") const {
    std::vector<std::string> pre = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534"};
    pre.push_back(grupos.empty() ? "--clear-groups" : "--groups=" + grupos);
    argv.insert(argv.begin(), pre.begin(), pre.end());
    return testsupport::run(argv, env(grupo), 60000);
  }
  std::string versao(const std::string& arq) const {
    return testsupport::run({binPath("tarnis-tool"), "version", arq}).out;
  }
  void carimba(const std::string& arq, const char* v) const {
    auto r = testsupport::run({binPath("tarnis-tool"), "stamp-version", arq, v});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // Everyone may reach the sandbox (nobody runs programs in it).
  void abreSandbox() const {
    for (const auto& d : {root(), path("common"), path("tmp")}) fs::permissions(d, fs::perms::all);
  }
  std::string comum_;
};

TEST_F(Pacote, PlacesOnlyWhenNewerAndRemovesWhatItPlacedKeepingTheUsersData) {
  // A copy there already: newer stays, older is replaced by the running program.
  fs::create_directories(comum_);
  const std::string copia = comum_ + "tarnis.exe";
  const std::string propria = versao(binPath("tarnis"));
  struct Caso {
    const char* existente;  // nullptr: none
    bool fica;
  } casos[] = {{nullptr, false}, {"9.9.0.0", true}, {"0.5.0.0", false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.existente ? c.existente : "none");
    platform::removeFile(copia);
    if (c.existente) {
      ASSERT_TRUE(platform::copyFile(binPath("tarnis"), copia, false));
      carimba(copia, c.existente);
    }
    const std::string antes = c.existente ? versao(copia) : "";
    auto r = tarnis({"-instalarPastaComum"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(versao(copia), c.fica ? antes : propria) << r.out;
    EXPECT_NE(readFile(comum_ + "Definir empresas para o usuário.desktop").find("-f"),
              std::string::npos);
  }

  // What the users made stays; what the program placed goes.
  const std::set<std::string> usuarios = {"tn.json", "erp.ini", "12-Matriz"};
  writeFile(comum_ + "tn.json", R"({"tester":[{"id":12,"nm":"Matriz","dir":"x"}]})");
  writeFile(comum_ + "erp.ini", "[gresh]\n");
  writeFile(comum_ + "12-Matriz/erp.ini", "[gresh]\n");
  writeFile(comum_ + "12-Matriz/quillet.exe", "q");
  for (const char* n :
       {"tarnis.exe.old", "7za.dll", "7z.dll", "7z221_32.dll", "7z221_64.dll", "libcrypto-1_1.dll",
        "libssl-1_1.dll", "tarnis.log", "7za.dll.aB3dE5gH.x1Z", "arq/temp/tester/quillet.exe.part"})
    writeFile(comum_ + n, "x");
  const std::string todos = path("common-desktop/Vorkel Vuzuzezo.desktop");
  writeFile(todos, "[Desktop Entry]\nExec=\"" + copia + "\"\n");
  writeFile(path("common-desktop/Outro.desktop"), "[Desktop Entry]\nExec=/usr/bin/outro\n");
  auto r = tarnis({"-removerPastaComum"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(namesIn(comum_), usuarios) << r.out;
  EXPECT_EQ(namesIn(comum_ + "12-Matriz"), (std::set<std::string>{"erp.ini", "quillet.exe"}));
  EXPECT_EQ(namesIn(path("common-desktop")), std::set<std::string>{"Outro.desktop"});
  // Again: nothing left to take, still fine.
  EXPECT_EQ(tarnis({"-removerPastaComum"}).exitCode, 0);

  // Only the administrator runs the steps.
  abreSandbox();
  for (const char* passo : {"-instalarPastaComum", "-removerPastaComum"}) {
    auto n = comoNobody({binPath("tarnis"), passo}, "");
    EXPECT_EQ(n.exitCode, 6) << passo;
    EXPECT_NE(n.err.find("precisa do administrador"), std::string::npos) << n.err;
  }
  EXPECT_EQ(namesIn(comum_), usuarios);
}

// The seed the MSI writes from SERVIDOR=HOST:PORTA is read back as the window's first
// step reads it; other keys of an existing seed stay.
TEST_F(Pacote, TheSeedIsWrittenWithTheKeysTheFirstStepReads) {
  writeFile(comum_ + "erp.ini", "[gresh]\r\nservidor=7\r\n[quillet]\r\nInternet=1\r\n");
  struct Caso {
    const char* valor;
    int codigo;
    const char* host;
    int porta;
  } casos[] = {
      {"servidor.empresa.local:3560", 0, "servidor.empresa.local", 3560},
      {"192.168.0.10:65535", 0, "192.168.0.10", 65535},
      {"servidor:0", 2, nullptr, 0},
      {"servidor:65536", 2, nullptr, 0},
      {"servidor", 2, nullptr, 0},
      {":3560", 2, nullptr, 0},
      {"um host:3560", 2, nullptr, 0},
      {"a:b:3560", 2, nullptr, 0},
      {"servidor:35x", 2, nullptr, 0},
  };
  std::string ultimo = "servidor.empresa.local";
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor);
    auto r = tarnis({"-gravarSemente", c.valor});
    EXPECT_EQ(r.exitCode, c.codigo) << r.err;
    if (c.host) ultimo = c.host;
    TqIni ini(comum_ + "erp.ini", true, true);
    EXPECT_EQ(ini.quillet().interno.host, ultimo);
    EXPECT_FALSE(ini.quillet().g.internet);
    if (c.host) {
      EXPECT_EQ(ini.kelm().c.tcp, c.porta);
    }
    EXPECT_NE(readFile(comum_ + "erp.ini").find("servidor=7"), std::string::npos);
  }
  EXPECT_EQ(tarnis({"-gravarSemente"}).exitCode, 2);
}

// Group 0 ("root") exists on every system and nobody is not in it unless given.
TEST_F(Pacote, OnlyMembersOfTheGroupMayReplaceTheProgramsAndOthersAreToldSo) {
  // An installation made with the everyone-rights, then the group given.
  fs::create_directories(comum_ + "12-Matriz");
  ASSERT_EQ(tarnis({"-instalarPastaComum"}).exitCode, 0);
  ASSERT_TRUE(platform::copyFile(binPath("quillet-stub"), comum_ + "quillet.exe", false));
  ASSERT_TRUE(platform::copyFile(binPath("quillet-stub"), comum_ + "12-Matriz/quillet.exe", false));
  writeFile(comum_ + "tn.json", "{}");
  fs::permissions(comum_ + "tn.json", fs::perms(0666));
  // Names in the folder that lead out of it (anyone could make them under the
  // everyone-rights) are not followed.
  writeFile(path("fora/segredo"), "s");
  fs::permissions(path("fora/segredo"), fs::perms(0600));
  ASSERT_EQ(::chown(path("fora/segredo").c_str(), 0, 65534), 0);
  fs::create_symlink(path("fora/segredo"), comum_ + "ligacao");
  fs::create_directory_symlink(path("fora"), comum_ + "12-Matriz/pasta");
  auto r = tarnis({"-instalarPastaComum"}, "root");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct stat fora;
  ASSERT_EQ(::stat(path("fora/segredo").c_str(), &fora), 0);
  EXPECT_EQ(fora.st_mode & 07777, 0600u);
  EXPECT_EQ(fora.st_gid, 65534u);
  struct stat st;
  ASSERT_EQ(::stat(comum_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02775u);
  EXPECT_EQ(st.st_gid, 0u);
  ASSERT_EQ(::stat((comum_ + "tn.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);

  abreSandbox();
  writeFile(path("tmp/novo.exe"), "trocado");
  fs::permissions(path("tmp/novo.exe"), fs::perms(0666));
  const std::vector<std::string> alvos = {"quillet.exe", "tarnis.exe", "12-Matriz/quillet.exe"};
  // Write into it, move another file over it, delete it: each refused outside the group.
  auto tentativas = [&](const std::string& alvo) {
    const std::string a = comum_ + alvo;
    return std::vector<std::vector<std::string>>{
        {"/bin/sh", "-c", "echo trocado > \"$0\"", a},
        {"/bin/mv", "-f", path("tmp/novo.exe"), a},
        {"/bin/rm", "-f", a},
    };
  };
  for (const auto& alvo : alvos) {
    const std::string antes = readFile(comum_ + alvo);
    for (const auto& t : tentativas(alvo)) {
      SCOPED_TRACE(alvo + ": " + t[0] + " " + t[1]);
      EXPECT_NE(comoNobody(t, "").exitCode, 0);
      EXPECT_EQ(readFile(comum_ + alvo), antes);
    }
  }
  // A member may.
  EXPECT_EQ(
      comoNobody({"/bin/mv", "-f", path("tmp/novo.exe"), comum_ + "quillet.exe"}, "0").exitCode, 0);
  EXPECT_EQ(readFile(comum_ + "quillet.exe"), "trocado");

  // Outside the group an installation is refused in words, as a rights failure, before
  // anything is asked of a server (port 9 on the loopback answers nothing).
  auto n =
      comoNobody({binPath("tarnis"), "-instalar", "127.0.0.1:9:12:Matriz", "-nau"}, "", "root");
  EXPECT_EQ(n.exitCode, 6) << n.out << n.err;
  EXPECT_NE(n.err.find("não pertence ao grupo \"root\", o único que pode instalar na pasta comum"),
            std::string::npos)
      << n.err;
  EXPECT_EQ(n.out.find("Conectando"), std::string::npos) << n.out;
}

// A member of the group installs a server as an ordinary user: what the installation
// makes in the common folder gets the group's rights, so the next member can change it.
TEST_F(Pacote, AMemberOfTheGroupInstallsAndWhatItMakesIsTheGroups) {
  const std::string chave = testsupport::randomHex(32);
  abreSandbox();
  const std::string pub = path("srv");
  fs::create_directories(pub);
  fs::permissions(pub, fs::perms::all);
  const std::string quillet = pub + "/quillet.exe";
  ASSERT_TRUE(platform::copyFile(binPath("quillet-stub"), quillet, false));
  carimba(quillet, "3.2.0.0");
  kelmtest::Sim sim;
  sim.httpPort = kelmtest::freePort();
  sim.rpcPort = kelmtest::freePort();
  writeFile(pub + "/ports.json", "{\"kelm.c.tcpC\": " + std::to_string(sim.httpPort) + "}");
  sim.child = std::make_unique<testsupport::Child>(
      std::vector<std::string>{binPath("kelm-sim"), "--rpc-port", std::to_string(sim.rpcPort),
                               "--http-port", std::to_string(sim.httpPort), "--quillet", quillet,
                               "--ports", pub + "/ports.json", "--id", "12", "--name", "Matriz"},
      std::map<std::string, std::string>{{"TARNIS_SETTING_DSS_CREDENCIAL_INTERNA", chave}});
  ASSERT_TRUE(kelmtest::waitListening(sim.rpcPort) && kelmtest::waitListening(sim.httpPort));
  ASSERT_EQ(tarnis({"-instalarPastaComum"}, "root").exitCode, 0);
  for (const char* d : {"desktop", "home"}) fs::permissions(path(d), fs::perms::all);

  auto e = env("root");
  e["TARNIS_SETTING_DSS_CREDENCIAL_INTERNA"] = chave;
  const auto r = testsupport::run(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--groups=0", binPath("tarnis"),
       "-instalar", "127.0.0.1:" + std::to_string(sim.rpcPort) + ":12", "-nau"},
      e, 60000);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  struct Caso {
    const char* rel;
    unsigned modo;
  } casos[] = {
      {"12-Matriz", 02775}, {"12-Matriz/erp.ini", 0664}, {"tn.json", 0664}, {"quillet.exe", 0775}};
  for (const auto& c : casos) {
    struct stat st;
    ASSERT_EQ(::stat((comum_ + c.rel).c_str(), &st), 0) << c.rel;
    EXPECT_EQ(st.st_mode & 07777, c.modo) << c.rel;
    EXPECT_EQ(st.st_gid, 0u) << c.rel;
  }
}

}  // namespace
