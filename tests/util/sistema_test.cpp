#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/platform.h"
#include "support/test_support.h"
#include "util/lib.ip.nativo.h"
#include "util/qon.lib.Sistema.h"

namespace {

using namespace std::chrono_literals;

// Tests here force values, install callbacks that refer to their own local variables and set
// variables in the environment. The reset in TearDown is needed so that no such callback is left
// behind after the locals are gone.
class SistemaTest : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    qlSis::setParametros({});
    qlSis::resetCache();
    qlSis::setConfigSource({});
    // Set here as well as in the tests, so that a test which stopped halfway with an ignored
    // process or the closing flag does not affect the next one.
    qlSis::setIdProcessoIgnorar(0);
    qlSis::setFechandoSistema(false);
    lIPn::setHttpGet(nullptr);
  }
  void TearDown() override {
    qlSis::setParametros({});
    qlSis::resetCache();
    qlSis::setConfigSource({});
    lIPn::setHttpGet(nullptr);
    for (const char* n :
         {"TARNIS_SETTING_IP_EXTERNO_URLS", "TARNIS_SETTING_VORKEL_IPS_NOVOS",
          "TARNIS_SETTING_VORKEL_IPS_ANTIGOS", "TARNIS_SETTING_VORKEL_IPS_NETWORK2"})
      unsetenv(n);
    SandboxTest::TearDown();
  }
};

// Waits (bounded) until a process with that name shows in the given source.
int esperaProcesso(const std::string& nome, platform::ProcessSource fonte) {
  // 300 rounds with 10 ms between them give about three seconds plus the time the listing takes.
  for (int i = 0; i < 300; ++i) {
    std::vector<platform::ProcessInfo> lista;
    // A failed listing counts as not found yet. The list is then empty and the next round tries
    // again.
    try {
      lista = platform::listProcesses(fonte);
    } catch (...) {
    }
    for (const auto& p : lista)
      if (p.name == nome) return p.pid;
    std::this_thread::sleep_for(10ms);
  }
  // No process found has the number 0, so callers can test for it.
  return 0;
}

TEST_F(SistemaTest, SwitchesMatchWholeParametersWithTheirOwnPrefixes) {
  // The name must equal the whole parameter after one prefix character, without regard to case:
  // -fm is neither f nor m. The hyphen and the slash work for the names tried with them, while the
  // backslash works for f, l and lm but not for nudp or lsql.
  struct Caso {
    std::vector<std::string> params;
    const char* nome;
    bool esperado;
  } casos[] = {
      {{"-F"}, "f", true},
      {{"/f"}, "f", true},
      {{"\\f"}, "f", true},
      {{"--f"}, "f", false},
      {{"-fm"}, "f", false},
      {{"-fm"}, "m", false},
      {{"f"}, "f", false},
      {{"-"}, "f", false},
      {{"\\nudp"}, "nudp", false},
      {{"/NUDP"}, "nudp", true},
      {{"-deAllDir"}, "de", false},
      {{"-deAllDir"}, "deAllDir", true},
      {{"/DEALLDIR"}, "deAllDir", true},
      {{"x", "-l", "y"}, "l", true},
      {{"\\l"}, "l", true},
      {{"\\lm"}, "lm", true},
      {{"\\lsql"}, "lsql", false},
      {{"-nusewmi"}, "nUseWMI", true},
      {{"-m=1"}, "m", false},
      {{" -m"}, "m", false},
  };
  for (const auto& c : casos) {
    // The name f is asked for in many rows with different results, so an answer kept from the row
    // before would show as a failure.
    qlSis::setParametros(c.params);
    EXPECT_EQ(qlSis::isSwitch(c.nome), c.esperado) << c.nome << " in " << c.params[0];
  }
}

TEST_F(SistemaTest, SwitchAnswersAreCachedAndResetWithNewParameters) {
  qlSis::setParametros({"-l"});
  // This call makes the answer known while the switch is present; the second one, after the
  // parameters are replaced, must not repeat it.
  EXPECT_TRUE(qlSis::logDebug());
  qlSis::setParametros({});
  EXPECT_FALSE(qlSis::logDebug());
}

TEST_F(SistemaTest, InternalModes) {
  // The switches -t and -e count only together with -i. The type is 1 for -d, 2 for -i with -t, 3
  // for -i with -e and otherwise 0 in these rows. With -d, -i and -e together the type is 1,
  // although the external support answer is still true.
  struct Caso {
    std::vector<std::string> params;
    bool teste, ext, interno;
    int tipo;
  } casos[] = {
      {{}, false, false, false, 0},
      {{"-t"}, false, false, false, 0},
      {{"-i", "-t"}, true, false, true, 2},
      {{"-e"}, false, false, false, 0},
      {{"/i", "/e"}, false, true, true, 3},
      {{"-d"}, false, false, true, 1},
      {{"-d", "-i", "-e"}, false, true, true, 1},
  };
  for (const auto& c : casos) {
    qlSis::setParametros(c.params);
    std::string p = c.params.empty() ? "" : c.params[0];
    EXPECT_EQ(qlSis::isInternoTeste(), c.teste) << p;
    EXPECT_EQ(qlSis::isInternoSuporteExt(), c.ext) << p;
    EXPECT_EQ(qlSis::isInterno(), c.interno) << p;
    EXPECT_EQ(qlSis::isInternoTipo(), c.tipo) << p;
  }
}

TEST_F(SistemaTest, UseWMIFromSwitchConfigurationAndForcedValue) {
  EXPECT_TRUE(qlSis::useWMI());
  qlSis::setParametros({"-nUseWMI"});
  EXPECT_FALSE(qlSis::useWMI());
  qlSis::setParametros({});

  bool carregado = false;
  TqlSisConfigSource cfg;
  // The callback refers to the local variable, so the source can become loaded in the middle of
  // the test without being installed again.
  cfg.carregado = [&] { return carregado; };
  cfg.lerBol = [](const std::string& s, const std::string& k, bool def) {
    return s == "scp.sis" && k == "wmi" ? false : def;
  };
  qlSis::setConfigSource(cfg);
  EXPECT_TRUE(qlSis::useWMI());  // not loaded yet
  carregado = true;
  // Once the source reports itself loaded, its false for wmi in scp.sis counts. The true given
  // before that must not have been kept as the final answer.
  EXPECT_FALSE(qlSis::useWMI());
  // A forced value wins over the configuration, which still says false.
  qlSis::setUseWMI(true);
  EXPECT_TRUE(qlSis::useWMI());
}

// Run by the case below in a copy of this program named services.exe, which starts the
// program itself: the child's parent is then "services.exe".
TEST(SistemaServico, DISABLED_Pai) {
  auto r = testsupport::run({testsupport::binPath("util_sistema_test"),
                             "--gtest_also_run_disabled_tests",
                             "--gtest_filter=SistemaServico.DISABLED_Filho"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}
TEST(SistemaServico, DISABLED_Filho) { EXPECT_TRUE(qlSis::isService()); }

TEST_F(SistemaTest, AProgramStartedByServicesExeIsAService) {
  qlSis::setParametros({});
  EXPECT_FALSE(qlSis::isService());  // started by the test runner
  ASSERT_TRUE(
      platform::copyFile(testsupport::binPath("util_sistema_test"), path("services.exe"), false));
  auto r = testsupport::run({path("services.exe"), "--gtest_also_run_disabled_tests",
                             "--gtest_filter=SistemaServico.DISABLED_Pai"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
}

// The queries of the WMI search, as WMI receives them.
TEST(SistemaWql, QueriesByIdFolderAndName) {
  struct Caso {
    int id;
    const char *nome, *dir;
    int ignorar;
    const char* wql;
  } casos[] = {
      {42, "x.exe", "C:\\a", 7, "SELECT * FROM Win32_Process Where ProcessId=42"},
      {0, "vorkelSP.exe", "", 0, "SELECT * FROM Win32_Process Where Name=\"vorkelSP.exe\""},
      {0, "q.exe", "", 9, "SELECT * FROM Win32_Process Where Name=\"q.exe\" and ProcessId<>\"9\""},
      {0, "q.exe", "C:\\vorkel\\", 0,
       "SELECT * FROM Win32_Process Where ExecutablePath=\"C:\\\\vorkel\\\\q.exe\""},
  };
  for (const auto& c : casos) EXPECT_EQ(qlSis::wqlProcesso(c.id, c.nome, c.dir, c.ignorar), c.wql);
}

TEST_F(SistemaTest, ServiceAndProtocolSwitches) {
  EXPECT_FALSE(qlSis::isService());
  qlSis::setParametros({"/S"});
  EXPECT_TRUE(qlSis::isService());
  qlSis::setParametros({"-openssl", "-vpn", "-vorkelCloud"});
  EXPECT_TRUE(lSisN::useOpenSSL());
  EXPECT_TRUE(lSisN::useVPN());
  EXPECT_TRUE(lSisN::vorkelCloud());
  qlSis::setParametros({});
  EXPECT_FALSE(lSisN::useOpenSSL());
  // Turns the protocol on with no switch given; the line before shows that it was off.
  lSisN::forcaOpenSSL();
  EXPECT_TRUE(lSisN::useOpenSSL());
}

TEST_F(SistemaTest, ServiceAccountsCountAsService) {
  EXPECT_EQ(lSisN::getUsuarioLogado(), "tester");
  EXPECT_FALSE(qlSis::isService());
  setenv("TARNIS_USER_NAME", "Sistema Local", 1);  // a new override is read again
  // The account name alone makes this a service, as no /S was given.
  EXPECT_TRUE(qlSis::isService());
  EXPECT_EQ(lSisN::getUsuarioLogado(), "Sistema Local");
}

TEST_F(SistemaTest, WindowsVersionRules) {
  // The build number matters when the major version is 10: from 10240 it counts as 10 and from
  // 22000 as 11. Major version 11 passes with build 0, and version 6 fails in spite of its build
  // 9600.
  EXPECT_TRUE(lSisN::isWindows10OuMaior(10, 10240));
  EXPECT_FALSE(lSisN::isWindows10OuMaior(10, 10239));
  EXPECT_TRUE(lSisN::isWindows10OuMaior(11, 0));
  EXPECT_FALSE(lSisN::isWindows10OuMaior(6, 9600));
  EXPECT_TRUE(lSisN::isWindows11OuMaior(10, 22000));
  EXPECT_FALSE(lSisN::isWindows11OuMaior(10, 21999));
  EXPECT_TRUE(lSisN::isWindows10OuMaior());
}

TEST_F(SistemaTest, SystemErrorTexts) {
  EXPECT_EQ(lSisN::getErroOS(0, true), "");
  // The second argument puts the number before the system's text. Code 0 gives no text at all, and
  // a code the system does not know gives a fixed text with the number in it.
  EXPECT_EQ(lSisN::getErroOS(5, true), "5 " + platform::systemMessage(5));
  EXPECT_EQ(lSisN::getErroOS(5, false), platform::systemMessage(5));
  EXPECT_EQ(lSisN::getErroOS(99999, true), "Erro desconhecido (99999)");

  // errno is set right before the call because library calls in between may change it. The same is
  // done again below for the next check.
  errno = ENOENT;
  EXPECT_EQ(lSisN::addUltimoErroOS(true), "\r\nMensagem do S.O.: " + std::to_string(ENOENT) + " " +
                                              platform::systemMessage(ENOENT));
  std::string texto;
  errno = ENOENT;
  // The composed text goes to the caller's string and also becomes the last error. Clearing
  // empties both.
  qlSis::setUltimoErroInterno(texto, "Falha ao abrir", true);
  EXPECT_EQ(texto, "Falha ao abrir\r\nMensagem do S.O.: " + platform::systemMessage(ENOENT));
  EXPECT_EQ(qlSis::getUltimoErro(), texto);
  qlSis::setUltimoErroInterno(texto, "Só o texto", false);
  EXPECT_EQ(qlSis::getUltimoErro(), "Só o texto");
  qlSis::clearUltimoErroInterno(texto);
  EXPECT_EQ(texto, "");
  EXPECT_EQ(qlSis::getUltimoErro(), "");
  errno = 0;
  // Without an error pending, not even the line break and the heading are added.
  EXPECT_EQ(lSisN::addUltimoErroOS(false), "");
}

TEST_F(SistemaTest, WaitStepsAndEarlyEnds) {
  auto t0 = std::chrono::steady_clock::now();
  int chamadas = 0;
  EXPECT_TRUE(qlSis::wait(450, [&] {
    ++chamadas;
    return true;
  }));
  // The limit is below the 450 ms asked for, which leaves room for a remainder shorter than a step
  // not being waited. The two callbacks show that the wait is cut into steps.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 400ms);
  EXPECT_EQ(chamadas, 2);
  // A callback that returns false ends the wait early with false. The closing flag below does the
  // same without a callback.
  EXPECT_FALSE(qlSis::wait(5000, [] { return false; }));
  qlSis::setFechandoSistema(true);
  EXPECT_FALSE(qlSis::wait(5000));
  qlSis::setFechandoSistema(false);
}

TEST_F(SistemaTest, AddressTests) {
  struct {
    const char* ip;
    bool valido;
  } ips[] = {{"192.168.0.1", true},     {" 10.0.0.1 ", true},
             {"256.1.1.1", false},      {"1.2.3", false},
             {"1.2.3.4.5", false},      {"01.2.3.4", true},
             {"1.2.3.4a", false},       {"::1", true},
             {"fe80::1", true},         {"2001:db8::8a2e:370:7334", true},
             {"::ffff:10.0.0.1", true}, {"1:2:3:4:5:6:7:8", true},
             {"1:2:3:4:5:6:7", false},  {"1::2::3", false},
             {"12345::", false},        {"", false},
             {"host", false},           {"1:2:3:4:5:6:7:8:9", false},
             {"0.0.0.0", true},         {"255.255.255.255", true},
             {"1.2.3.256", false},      {"001.002.003.004", true},
             {"0001.2.3.4", false},     {"1.2.3.0004", false},
             {"1..2.3", false},         {"1.2.3.4.", false}};
  for (const auto& c : ips) EXPECT_EQ(lIPn::isIP(c.ip), c.valido) << c.ip;

  struct {
    const char* ip;
    bool aceita172, esperado;
  } redes[] = {{"172.20.1.5", false, false},    {"172.20.1.5", true, true},
               {"172.32.0.1", true, false},     {"169.254.3.4", false, true},
               {"192.168.10.1", false, true},   {"10.9.9.9", false, true},
               {"127.0.0.2", false, true},      {"8.8.8.8", true, false},
               {"localhost", false, true},      {"", true, false},
               {"172.16.0.0", true, true},      {"172.31.255.255", true, true},
               {"172.15.255.255", true, false}, {"169.254.0.1", false, true},
               {"169.253.0.1", false, false},   {"169.255.0.1", false, false},
               {"192.169.0.1", false, false},   {"192.167.0.1", false, false},
               {"11.0.0.1", false, false},      {"9.255.255.255", false, false},
               {"126.0.0.1", false, false},     {"128.0.0.1", false, false}};
  for (const auto& c : redes) EXPECT_EQ(lIPn::isIPRedeLocal(c.ip, c.aceita172), c.esperado) << c.ip;

  EXPECT_TRUE(lIPn::ipOuHostLocal("", "LOCALHOST"));
  EXPECT_TRUE(lIPn::ipOuHostLocal(" 127.0.0.1 ", ""));
  EXPECT_FALSE(lIPn::ipOuHostLocal("", ""));
  EXPECT_FALSE(lIPn::ipOuHostLocal("203.0.113.7", "servidor-que-nao-existe"));
  std::string nome = lSisN::getNomeComputador();
  for (auto& c : nome) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(lIPn::hostLocal(" " + nome + " "));
  EXPECT_TRUE(lIPn::ipLocalInterno("LocalHost"));
  for (const auto& a : lIPn::ips()) EXPECT_TRUE(lIPn::ipLocal(true, a)) << a;
  EXPECT_TRUE(lIPn::isIPv4(lIPn::ip()));
  EXPECT_TRUE(lIPn::ipFaixaVorkel("10.0.1.20"));
  EXPECT_FALSE(lIPn::ipFaixaVorkel("10.0.10.2"));
}

TEST_F(SistemaTest, ExternalAddressWithoutConfiguredServicesAsksNobody) {
  int chamadas = 0;
  lIPn::setHttpGet(
      [&](const std::string&, int, int, int&, std::string&, std::string&, std::string&) {
        ++chamadas;
        return false;
      });
  // The text starts as x, so finding it empty shows that the call clears it even when there is no
  // service to ask.
  std::string ip, retorno = "x";
  EXPECT_FALSE(lIPn::ipExterno(ip, true, &retorno));
  EXPECT_EQ(chamadas, 0);
  EXPECT_EQ(retorno, "");
  EXPECT_FALSE(lIPn::ipExternoVorkel());
}

TEST_F(SistemaTest, ExternalAddressTriesTheServicesInOrderAndCaches) {
  // Only the first comma is followed by a blank, and the addresses requested must come out without
  // it.
  setenv("TARNIS_SETTING_IP_EXTERNO_URLS",
         "http://127.0.0.1:9/a, http://127.0.0.1:9/b,http://127.0.0.1:9/c", 1);
  std::vector<std::string> pedidos;
  lIPn::setHttpGet([&](const std::string& url, int conn, int resp, int& status, std::string& texto,
                       std::string& body, std::string& erro) {
    EXPECT_EQ(conn, 1000);
    EXPECT_EQ(resp, 1000);
    pedidos.push_back(url);
    if (url.back() == 'a') {
      erro = "tempo esgotado";
      return false;
    }
    // The body holds a perfectly good address, but the status is 503. The third request shows that
    // the body was not accepted.
    if (url.back() == 'b') {
      status = 503;
      texto = "Service Unavailable";
      body = "203.0.113.9";
      return true;
    }
    status = 200;
    texto = "OK";
    body = " 203.0.113.9\r\n";
    return true;
  });
  std::string ip, retorno;
  ASSERT_TRUE(lIPn::ipExterno(ip, false, &retorno));
  EXPECT_EQ(ip, "203.0.113.9");
  // The report has one line for each service asked, in order, and keeps the blank at the start of
  // the last body. The address handed back has it removed.
  EXPECT_EQ(retorno,
            "url: http://127.0.0.1:9/a; erro: tempo esgotado\r\n"
            "url: http://127.0.0.1:9/b; ret.: Service Unavailable (503); texto: 203.0.113.9\r\n"
            "url: http://127.0.0.1:9/c; ret.: OK (200); texto:  203.0.113.9\r\n");
  EXPECT_EQ(pedidos.size(), 3u);
  std::string outra;
  ASSERT_TRUE(lIPn::ipExterno(outra));
  EXPECT_EQ(outra, "203.0.113.9");
  EXPECT_EQ(pedidos.size(), 3u);  // cached
  // Passing true skips the remembered address and goes through the three services again, so the
  // count rises from 3 to 6.
  ASSERT_TRUE(lIPn::ipExterno(outra, true));
  EXPECT_EQ(pedidos.size(), 6u);

  setenv("TARNIS_SETTING_VORKEL_IPS_NOVOS", "198.51.100.1, 203.0.113.9", 1);
  setenv("TARNIS_SETTING_VORKEL_IPS_ANTIGOS", "198.51.100.2", 1);
  EXPECT_TRUE(lIPn::ipExternoVorkel());  // combined lists, address from ipExterno
  EXPECT_TRUE(lIPn::ipExternoVorkel("203.0.113.9", true));
  EXPECT_FALSE(lIPn::ipExternoVorkel("203.0.113.9", false, true));
  EXPECT_TRUE(lIPn::ipExternoVorkel("198.51.100.2", false, true, true));
  EXPECT_FALSE(lIPn::ipExternoVorkel("198.51.100.2", false, false, true));
  qlSis::setParametros({"-vorkelCloud"});
  // This address is in neither list set above. It passes with -vorkelCloud given and the fourth
  // argument true, whereas the check before the switch was given failed.
  EXPECT_TRUE(lIPn::ipExternoVorkel("192.0.2.1", false, false, true));
}

TEST_F(SistemaTest, ProcessSearchByNameFolderAndId) {
  std::string exe = path("tnsleep_core.exe");
  ASSERT_EQ(testsupport::run({"/bin/cp", "/bin/sleep", exe}).exitCode, 0);
  testsupport::Child filho({exe, "30"});
  ASSERT_NE(esperaProcesso("tnsleep_core.exe", platform::ProcessSource::Snapshot), 0);

  int pid = 0;
  EXPECT_TRUE(qlSis::sistemaRodandoProcess({"outro.exe", "TNSLEEP_CORE.EXE"}, {}, 0, &pid));
  EXPECT_EQ(pid, filho.pid());
  EXPECT_TRUE(qlSis::sistemaRodandoProcess({"tnsleep_core.exe"}, {root()}, 0));
  EXPECT_TRUE(qlSis::sistemaRodandoProcess({"tnsleep_core.exe"}, {root() + "/"}, 0));
  EXPECT_FALSE(qlSis::sistemaRodandoProcess({"tnsleep_core.exe"}, {path("outra")}, 0));
  EXPECT_TRUE(qlSis::sistemaRodandoProcess({}, {}, filho.pid()));
  std::string dir;
  ASSERT_TRUE(qlSis::getDirProcessoId(filho.pid(), "tnsleep_core.exe", dir));
  EXPECT_EQ(dir, root() + "/");
  // The process list names the program file itself (the test program answers the link
  // in a programs folder of its own as its path).
  EXPECT_EQ(qlSis::getFileNameByProcessID(platform::currentProcessId()),
            std::filesystem::canonical(platform::executablePath()).string());

  qlSis::setIdProcessoIgnorar(filho.pid());
  EXPECT_FALSE(qlSis::sistemaRodandoProcess({"tnsleep_core.exe"}, {}, 0));
  qlSis::setIdProcessoIgnorar(0);

  EXPECT_FALSE(qlSis::forcaFecharSistemaProcessoNome("tnsleep_co", path("outra")));
  EXPECT_TRUE(qlSis::forcaFecharSistemaProcessoNome("TNSLEEP_CO", root()));
  EXPECT_EQ(filho.wait(5000), -1);  // killed
  std::string erro;
  EXPECT_FALSE(qlSis::trySistemaRodandoNome("tnsleep_core.exe", "", erro));
  EXPECT_EQ(erro, "");
}

TEST_F(SistemaTest, SecondSourceFindsWhatTheSnapshotDoesNot) {
  // The snapshot sees "sleep"; the second source sees the name the process gave itself.
  testsupport::Child filho({"/bin/bash", "-c", "exec -a " + path("vorkelSP.exe") + " sleep 30"});
  ASSERT_NE(esperaProcesso("vorkelSP.exe", platform::ProcessSource::Wmi), 0);
  std::string erro;
  // The fourth argument allows the second source. Without it the snapshot alone is asked, and it
  // does not know this name.
  EXPECT_FALSE(qlSis::trySistemaRodandoNome("vorkelSP.exe", "", erro, false));
  EXPECT_TRUE(qlSis::trySistemaRodandoNome("VORKELSP.EXE", "", erro, true));
  EXPECT_TRUE(qlSis::trySistemaRodandoNome("vorkelSP.exe", root(), erro, true));
  EXPECT_FALSE(qlSis::trySistemaRodandoNome("vorkelSP.exe", path("outra"), erro, true));
  EXPECT_TRUE(qlSis::isServidor());  // the server program runs here
  qlSis::setUseWMI(false);
  // Turning WMI off wins over the fourth argument, so the same running process is no longer found.
  EXPECT_FALSE(qlSis::trySistemaRodandoNome("vorkelSP.exe", "", erro, true));
  EXPECT_FALSE(qlSis::isServidor());
}

TEST_F(SistemaTest, ForcedCloseRunsTheCallbackAndEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child shares this sandbox
  std::string marca = path("antes-de-fechar");
  // The statement runs in a forked child that must die by SIGKILL. The callback throws on purpose:
  // the exception has to be swallowed for the close to go on. The child's memory is not shared, so
  // the file is what tells the parent that the callback ran.
  EXPECT_EXIT(
      {
        qlSis::setOnBeforeForcaFecharSistema([&] {
          testsupport::writeFile(marca, "1");
          throw std::runtime_error("ignored");
        });
        qlSis::forcaFecharSistema();
        std::exit(3);  // not reached when the close works
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_TRUE(testsupport::exists(marca));
  EXPECT_FALSE(qlSis::fechandoSistema());  // only the child was closing
}

TEST_F(SistemaTest, ServerFromTheConfiguration) {
  // The keys are a section and a name joined by a slash. The callbacks refer to this map, so each
  // new assignment changes the configuration without installing the source again.
  std::map<std::string, std::string> valores;
  TqlSisConfigSource cfg;
  cfg.carregado = [] { return true; };
  cfg.lerStr = [&](const std::string& s, const std::string& k, const std::string& def) {
    auto it = valores.find(s + "/" + k);
    return it == valores.end() ? def : it->second;
  };
  cfg.lerBol = [&](const std::string& s, const std::string& k, bool def) {
    auto it = valores.find(s + "/" + k);
    return it == valores.end() ? def : it->second == "1";
  };
  qlSis::setConfigSource(cfg);
  // With WMI off, a server program that happens to run on the machine cannot be found through the
  // second source and change the answers.
  qlSis::setUseWMI(false);
  EXPECT_FALSE(qlSis::isServidor());

  // par.updt set to 1 selects the section quillet.interno, and its address is this machine's own.
  valores = {{"quillet/par.updt", "1"}, {"quillet.interno/ip", "127.0.0.1"}};
  EXPECT_TRUE(qlSis::isServidor());
  // The address is foreign but the host is local, and one of the two is enough.
  valores = {{"quillet/par.updt", "1"},
             {"quillet.interno/ip", "203.0.113.5"},
             {"quillet.interno/host", "localhost"}};
  EXPECT_TRUE(qlSis::isServidor());
  // The local host now stands in quillet.nupdt, which is not looked at while par.updt is 1. What
  // is left is the foreign address.
  valores = {{"quillet/par.updt", "1"},
             {"quillet.interno/ip", "203.0.113.5"},
             {"quillet.nupdt/host", "localhost"}};
  EXPECT_FALSE(qlSis::isServidor());
  // With par.updt at 0 it is quillet.nupdt that counts, so the same host makes this machine the
  // server.
  valores = {{"quillet/par.updt", "0"}, {"quillet.nupdt/host", "LocalHost"}};
  EXPECT_TRUE(qlSis::isServidor());
  // Internet set to 1 brings in the host from quillet.internet, although par.updt is 1 and
  // quillet.interno is empty.
  valores = {
      {"quillet/par.updt", "1"}, {"quillet/Internet", "1"}, {"quillet.internet/host", "localhost"}};
  EXPECT_TRUE(qlSis::isServidor());
}

}  // namespace
