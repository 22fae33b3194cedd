// qlSis: processes by folder, local accounts (in an account tree of the test's own,
// never the machine's), the system path; TlCronometro.
#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/test_support.h"
#include "util/qon.lib.Sistema.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// In the table, 3723004 ms is 3600000 + 120000 + 3000 + 4, that is 1 h, 2 min, 3 s and 4 ms.
// 90000000 ms gives 25 hours: the hours run on and do not turn into days.
TEST(TlCronometro, FormatsAndMeasures) {
  struct {
    std::int64_t ms;
    const char* texto;
  } casos[] = {{0, "00:00:00.000"},
               {3723004, "01:02:03.004"},
               {59999, "00:00:59.999"},
               {90000000, "25:00:00.000"}};
  for (const auto& c : casos) EXPECT_EQ(TlCronometro::formataTempo(c.ms), c.texto) << c.ms;

  TlCronometro t;
  EXPECT_EQ(t.getTempoStr(), "00:00:00.000");
  t.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  const std::string parcial1 = t.getTempoStrParcial();
  t.stop();
  const std::int64_t total = t.getTempoMs();
  EXPECT_GE(total, 40);
  // Comparing the texts works because the fields have a fixed width with leading zeros, so the
  // order of the letters is the order of the times while the hours have two digits.
  EXPECT_GE(parcial1, "00:00:00.040");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(t.getTempoMs(), total);  // frozen by stop
  // A partial reading does not count from the start. If it did, this one could not be below
  // parcial1, which was taken before the stop.
  EXPECT_LT(t.getTempoStrParcial(), parcial1);
  t.start();
  EXPECT_LT(t.getTempoMs(), total);  // starts from zero again
}

// Gives each test a small account tree in the sandbox and points qlSis at it through
// TARNIS_ACCOUNTS_ROOT. The checks read the files of that tree directly, so they do not depend on
// the functions under test.
class ContasTest : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // The account tools change root (--root) into the test's tree: only root may.
    if (::geteuid() != 0) GTEST_SKIP() << "the account tools need root";
    contas_ = path("contas");
    ::mkdir(contas_.c_str(), 0755);
    ::mkdir((contas_ + "/etc").c_str(), 0755);
    writeFile(contas_ + "/etc/passwd",
              "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
              "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n");
    // A lone asterisk in the second field matches no password. One test later looks for exactly
    // this value to show that root's entry was not changed.
    writeFile(
        contas_ + "/etc/shadow",
        "root:*:19000:0:99999:7:::\ndaemon:*:19000:0:99999:7:::\nnobody:*:19000:0:99999:7:::\n");
    // All groups start without members, so a name found in sudo or users later was put there by
    // the test.
    writeFile(contas_ + "/etc/group",
              "root:x:0:\ndaemon:x:1:\nsudo:x:27:\nusers:x:100:\nnogroup:x:65534:\n");
    writeFile(contas_ + "/etc/gshadow", "root:*::\ndaemon:*::\nsudo:*::\nusers:*::\nnogroup:*::\n");
    ::chmod((contas_ + "/etc/shadow").c_str(), 0640);
    ::setenv("TARNIS_ACCOUNTS_ROOT", contas_.c_str(), 1);
  }
  // This also runs when SetUp skipped the test. The variable may then not be set, and unsetting it
  // does no harm.
  void TearDown() override {
    ::unsetenv("TARNIS_ACCOUNTS_ROOT");
    SandboxTest::TearDown();
  }
  // Splits the first line whose leading field is the given name. An unknown name gives an empty
  // vector, so callers check the size or use at() instead of reading past the end.
  std::vector<std::string> campos(const std::string& arquivo, const std::string& nome) {
    std::istringstream in(readFile(contas_ + "/etc/" + arquivo));
    for (std::string l; std::getline(in, l);) {
      std::vector<std::string> f;
      std::stringstream ss(l);
      for (std::string x; std::getline(ss, x, ':');) f.push_back(x);
      if (!f.empty() && f[0] == nome) {
        // getline reports no empty piece after a final colon. The line sudo:x:27: would give three
        // pieces; the added one makes the empty member list readable as index 3.
        if (l.back() == ':') f.push_back("");
        return f;
      }
    }
    return {};
  }
  // The stored hash also serves as the setting for crypt_r, which takes the method and the salt
  // from it. The right password therefore reproduces the whole stored string. The work area must
  // be zeroed before its first use.
  bool senhaConfere(const std::string& nome, const std::string& senha) {
    auto f = campos("shadow", nome);
    if (f.size() < 2) return false;
    crypt_data d{};
    const char* h = crypt_r(senha.c_str(), f[1].c_str(), &d);
    return h && f[1] == h;
  }
  std::string contas_;
};

TEST_F(ContasTest, CreatesChangesAndFindsAccounts) {
  std::string erro;
  ASSERT_TRUE(qlSis::usuarioSOCria("fulano", "Senha#1", "Fulano de Tal", erro)) << erro;
  auto p = campos("passwd", "fulano");
  ASSERT_GE(p.size(), 5u);
  EXPECT_EQ(p[4], "Fulano de Tal");
  EXPECT_TRUE(senhaConfere("fulano", "Senha#1"));
  EXPECT_FALSE(senhaConfere("fulano", "Senha#2"));

  ASSERT_TRUE(qlSis::usuarioSOAltera("fulano", "Senha#2", erro)) << erro;
  EXPECT_TRUE(senhaConfere("fulano", "Senha#2"));

  // A maximum age first, so that clearing it shows.
  auto r = testsupport::run({"/usr/bin/chage", "--root", contas_, "-M", "90", "fulano"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(campos("shadow", "fulano").at(4), "90");
  ASSERT_TRUE(qlSis::usuarioSOSenhaNaoExpira("fulano", erro)) << erro;
  // Index 4 of a shadow line is the maximum password age in days. Empty means no limit.
  EXPECT_EQ(campos("shadow", "fulano").at(4), "");

  ASSERT_TRUE(qlSis::usuarioSOGrupo("fulano", "users", erro)) << erro;
  ASSERT_TRUE(qlSis::usuarioSOSetAdm("fulano", erro)) << erro;
  // Both groups are looked at after both calls, so giving administrator rights must not take the
  // account out of users.
  EXPECT_EQ(campos("group", "sudo").at(3), "fulano");
  EXPECT_EQ(campos("group", "users").at(3), "fulano");

  // The tree also holds daemon and nobody, and the list must leave these system accounts out.
  EXPECT_EQ(qlSis::usuarioSOLista(), (TaryDinStr{"root", "fulano"}));
  EXPECT_TRUE(qlSis::usuarioSOLocaliza("fulano"));
  EXPECT_FALSE(qlSis::usuarioSOLocaliza("beltrano"));

  // Failures come back with the tool's message.
  EXPECT_FALSE(qlSis::usuarioSOCria("fulano", "x", "", erro));
  EXPECT_NE(erro.find("fulano"), std::string::npos) << erro;
  EXPECT_FALSE(qlSis::usuarioSOGrupo("fulano", "naoexiste", erro));
  EXPECT_FALSE(erro.empty());
  EXPECT_FALSE(qlSis::usuarioSOAltera("beltrano", "x", erro));
  EXPECT_FALSE(erro.empty());
}

TEST_F(ContasTest, NamesThatLookLikeOptionsAreRefused) {
  // A leading hyphen could be read as an option by the account tools, a colon separates the fields
  // of the account files, and a line break ends an entry. The empty name and the one with a blank
  // are refused with the same message.
  for (const char* nome : {"-o", "a:b", "", "a b", "x\ny"}) {
    std::string erro;
    EXPECT_FALSE(qlSis::usuarioSOCria(nome, "s", "", erro)) << nome;
    EXPECT_NE(erro.find("inválido"), std::string::npos) << erro;
  }
  // The list still holds just root, so none of the refused names reached the files.
  EXPECT_EQ(qlSis::usuarioSOLista(), (TaryDinStr{"root"}));
  std::string erro;
  EXPECT_FALSE(qlSis::usuarioSOAltera("root", "linha\nnova", erro));
  EXPECT_TRUE(campos("shadow", "root").at(1) == "*");
}

TEST(SistemaPath, SetsThePathOfThisProcessAndItsPrograms) {
  const std::string antigo = qlSis::getPathWidnows();
  EXPECT_EQ(antigo, std::getenv("PATH"));
  std::string erro;
  ASSERT_TRUE(qlSis::setPathWindows("/opt/tarnis-teste:" + antigo, erro)) << erro;
  EXPECT_EQ(qlSis::getPathWidnows(), "/opt/tarnis-teste:" + antigo);
  // A program started after the change must inherit the new value, not just this process see it.
  auto r = testsupport::run({"/bin/sh", "-c", "echo \"$PATH\""});
  EXPECT_EQ(r.out, "/opt/tarnis-teste:" + antigo + "\n");
  // The path belongs to the whole test process, so it is put back for the tests that follow.
  ASSERT_TRUE(qlSis::setPathWindows(antigo, erro));
}

class ProcessosPorPastaTest : public testsupport::SandboxTest {};

TEST_F(ProcessosPorPastaTest, ListsAndEndsTheProcessesOfAFolder) {
  const std::string app = path("app"), sub = path("app/sub"), fora = path("fora");
  for (const auto& d : {app, sub, fora}) ::mkdir(d.c_str(), 0755);
  // Copies of sleep under the sandbox give each process an executable path in a folder of its own.
  // Ending processes by folder then cannot reach a sleep that someone else started.
  std::string sleep = readFile("/bin/sleep");
  for (const auto& f : {app + "/dorme", sub + "/dorme2", fora + "/dorme3"}) {
    writeFile(f, sleep);
    ::chmod(f.c_str(), 0755);
  }
  testsupport::Child a({app + "/dorme", "30"}), b({sub + "/dorme2", "30"}),
      c({fora + "/dorme3", "30"});
  // Until the three have started their programs.
  for (int i = 0; i < 200 && qlSis::listaExeDirProcess(path(""), true).size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  EXPECT_EQ(qlSis::listaExeDirProcess(app), (TaryDinStr{app + "/dorme"}));
  auto comSub = qlSis::listaExeDirProcess(app + "/", true);
  // The order in which processes are listed is not part of what is tested, so both lists are
  // sorted before they are compared. The folder is accepted with or without its final slash.
  std::sort(comSub.begin(), comSub.end());
  EXPECT_EQ(comSub, (TaryDinStr{app + "/dorme", sub + "/dorme2"}));
  auto wmi = qlSis::listaExeDirProcessWMI(app, true);
  std::sort(wmi.begin(), wmi.end());
  EXPECT_EQ(wmi, comSub);
  EXPECT_TRUE(qlSis::listaExeDirProcess(path("ap")).empty());  // a prefix of a name is no folder

  std::string erro;
  EXPECT_TRUE(qlSis::finalizarProcessoPorDiretorio(app, true, erro)) << erro;
  a.wait(3000);
  b.wait(3000);
  // The return value of wait cannot tell the cases apart, as it is -1 for the running third child
  // too. pid() can: it is -1 once the child has ended.
  EXPECT_EQ(a.pid(), -1);
  EXPECT_EQ(b.pid(), -1);
  EXPECT_EQ(c.wait(200), -1);
  EXPECT_GT(c.pid(), 0);  // outside the folder: still running
  EXPECT_TRUE(qlSis::finalizarProcessoPorDiretorioWMI(fora, false, erro)) << erro;
  c.wait(3000);
  EXPECT_EQ(c.pid(), -1);
}

}  // namespace
