// The process log: file names and the change of day under a fixed clock, the banner,
// headers and bodies, the writer's wake-up, direct write, the size cap and encodings.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/platform.h"
#include "support/test_support.h"
#include "util/qon.lib.Log.detail.h"
#include "util/qon.lib.Log.h"
#include "util/qon.lib.Sistema.h"

namespace {

// A path below a folder the log was given, with the platform's separator between the
// parts the log adds: "/202601/x.log" reads \202601\x.log on Windows.
std::string sep(std::string rel) {
  for (auto& c : rel)
    if (c == '/') c = platform::kPathSep;
  return rel;
}

// gMu guards gAgora: a test sets the time through relogio while the clock lambda installed by
// SetUp reads it on whatever thread asks for the time.
std::mutex gMu;
// The time stands still until relogio is called again, so the stamps of the entries can be
// compared as exact text.
TqlLogMomento gAgora;

void relogio(int ano, int mes, int dia, int h, int mi, int s, int ms) {
  std::lock_guard<std::mutex> lock(gMu);
  gAgora = TqlLogMomento{ano, mes, dia, h, mi, s, ms};
}

// Splits at CR LF only, so a lone LF stays inside its line. A tail without CR LF is kept but
// marked: "a\r\nb" gives "a" and "b<no CR LF>", which fails a comparison with "b". An empty text
// gives no lines.
std::vector<std::string> linhas(const std::string& texto) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < texto.size()) {
    std::size_t j = texto.find("\r\n", i);
    if (j == std::string::npos) {
      out.push_back(texto.substr(i) + "<no CR LF>");
      break;
    }
    out.push_back(texto.substr(i, j - i));
    // Steps over both characters of the terminator. A text that ends in CR LF leaves the loop here
    // and gets no empty last line.
    i = j + 2;
  }
  return out;
}

// Shown when a line count is wrong. The brackets make empty lines and blanks at either end
// visible.
std::string junta(const std::vector<std::string>& a) {
  std::string s;
  for (const auto& l : a) s += "\n  [" + l + "]";
  return s;
}

// Waits (bounded) until the file holds at least n lines.
bool esperaLinhas(const std::string& arq, std::size_t n, int ms = 5000) {
  // One try per 10 ms of ms, so 5000 gives 500 tries. The time spent reading comes on top, and an
  // ms below 10 gives no try at all.
  for (int i = 0; i < ms / 10; ++i) {
    std::string t;
    // A file that cannot be read yet is no failure here, it only costs one more round.
    if (platform::readFile(arq, t) && linhas(t).size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Runs the process log in a sandbox folder under a fixed clock. The log, its clock and its
// switches are static state of the process, so TearDown has to put each of them back before the
// next test.
class LogTest : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // Two seconds before the end of a day that also ends a month. The one-digit month and
    // milliseconds show the zero padding: 1 becomes 01 in file names, 7 becomes 007 in stamps.
    relogio(2026, 1, 31, 23, 59, 58, 7);
    qlLogI::setRelogio([] {
      std::lock_guard<std::mutex> lock(gMu);
      return gAgora;
    });
    // The folder is only named here, not created. The test without a process log relies on that
    // when it checks that the folder does not exist.
    dir = path("logs");
  }
  void TearDown() override {
    // The log ends first, while the clock and the ini function of the test are still in place.
    // Only then are they taken away.
    qlLogI::termina(true);
    qlLogI::setRelogio(nullptr);
    qlLogI::setFuncNomeIni(nullptr);
    TllogThread::setGravarLogDireto(false);
    TllogThread::setForcaThreadID(false);
    SandboxTest::TearDown();
  }
  // Writes what is queued and returns the lines of the log's current file.
  std::vector<std::string> arquivo() {
    // Entries are queued, so the file may lag behind the calls. Without this flush the line counts
    // would depend on timing.
    qlLogI::log()->salvaLogPendente();
    // The name is asked for anew at each call because it follows the clock: after relogio moves to
    // another day, this reads that day's file.
    return linhas(testsupport::readFile(qlLogI::log()->NomeArquivoCompleto()));
  }
  std::string dir;
};

TEST_F(LogTest, WithoutAProcessLogInstanceLoggersWriteNothing) {
  // A logger can be made before the process log is started. It has no writer thread, and its
  // entries neither fail nor create the folder.
  auto l = qlLogI::create_logI("u", "dssC", 3);
  l->logMetodoProgresso("tryExecute", "ini");
  l->logMetodoErro("m", "e");
  l->salvaLogPendente();
  EXPECT_EQ(l->getLogThread(), nullptr);
  EXPECT_EQ(qlLogI::log(), nullptr);
  EXPECT_FALSE(platform::pathExists(dir));
}

TEST_F(LogTest, DailyFileInMonthlyFolderBannerOnceAndChangeOfDayAndMonth) {
  // One banner line is made from this path, with the file name as its label and the whole path as
  // its value: "erp.ini: /srv/erp.ini".
  qlLogI::setFuncNomeIni([] { return std::string("/srv/erp.ini"); });
  qlLogI::start("app", dir);
  auto l = qlLogI::create_logI("u", "cls", 1);
  l->logMetodoProgresso("m", "primeira");
  l->logMetodoProgresso("m", "segunda");
  const std::string dia1 = dir + sep("/202601/app_20260131.log");
  EXPECT_EQ(qlLogI::log()->NomeArquivoCompleto(), dia1);
  auto a = arquivo();
  // Five banner lines and two entries. The assertion stops the test before the indexing below
  // could run past the end.
  ASSERT_EQ(a.size(), 7u) << junta(a);
  // The banner writes the date and puts a colon before the milliseconds, while entries carry only
  // the time and use a point: 23:59:58:007 against 23:59:58.007.
  EXPECT_EQ(a[0], "log iniciado: 31/01/26 23:59:58:007");
  EXPECT_EQ(a[1], "exe: " + platform::executablePath() + " [ 0.0.0.0 ]");
  EXPECT_EQ(a[2], "usuario do windows: " + lSisN::getUsuarioLogado());
  EXPECT_EQ(a[3], "erp.ini: /srv/erp.ini");
  EXPECT_EQ(a[4], std::string(71, '-'));
  EXPECT_EQ(a[5], "23:59:58.007 > #cls.m: primeira");
  EXPECT_EQ(a[6], "23:59:58.007 > #cls.m: segunda");

  relogio(2026, 2, 1, 0, 0, 0, 120);  // a new day in a new month
  l->logMetodoProgresso("m", "fevereiro");
  EXPECT_EQ(qlLogI::log()->NomeArquivoCompleto(), dir + sep("/202602/app_20260201.log"));
  // The whole file is compared, which also shows that the first file of a new day gets no banner.
  EXPECT_EQ(arquivo(), (std::vector<std::string>{"00:00:00.120 > #cls.m: fevereiro"}));
  relogio(2026, 2, 2, 8, 0, 0, 0);  // same month, new day
  l->logMetodoProgresso("m", "dia 2");
  EXPECT_EQ(arquivo(), (std::vector<std::string>{"08:00:00.000 > #cls.m: dia 2"}));
  EXPECT_EQ(linhas(testsupport::readFile(dia1)).size(), 7u);  // the old day's file is untouched

  // Stopped and started again without being freed: no second banner.
  qlLogI::termina(false);
  // An entry logged between stop and start is dropped: the file compared below goes from "dia 2"
  // straight to "de novo". The logger itself stays usable after the restart.
  l->logMetodoProgresso("m", "parado");
  qlLogI::start("app", dir);
  l->logMetodoProgresso("m", "de novo");
  EXPECT_EQ(arquivo(), (std::vector<std::string>{"08:00:00.000 > #cls.m: dia 2",
                                                 "08:00:00.000 > #cls.m: de novo"}));
}

TEST_F(LogTest, FileNameOptionsAndFolderSetter) {
  // With these options the file name carries the time of day instead of the date, 23:59:58.007 as
  // 235958007. The monthly folder stays.
  qlLogI::start("x", dir, false, false, false, false, false, true);
  auto l = qlLogI::create_logI("", "c", 0);
  l->logMetodoIni("m");
  EXPECT_EQ(qlLogI::log()->NomeArquivoCompleto(), dir + sep("/202601/x_235958007.log"));
  // The folder reported is the base folder with a closing separator, without the monthly part that
  // the file name adds.
  EXPECT_EQ(qlLogI::log()->DiretorioArquivo(), dir + sep("/"));
  // A folder that cannot be created stores "".
  testsupport::writeFile(path("arquivo"), "x");
  // "arquivo" is a plain file, so no folder can be made below it.
  qlLogI::log()->setDiretorioArquivo(path("arquivo/sub"));
  EXPECT_EQ(qlLogI::log()->DiretorioArquivo(), "");
}

TEST_F(LogTest, HeadersWithEmptyMethodOperationAndClass) {
  qlLogI::start("app", dir);
  TqlLog* log = qlLogI::log();
  log->logMetodoProgresso(0, "", "cls", "", "", "", "", "p");  // banner goes first
  const auto ini = arquivo().size();                           // index of the next entry
  log->logMetodoProgresso(0, "", "cls", "", "", "", "", "a");
  log->logMetodoProgresso(0, "", "cls", "m", "", "", "", "b");
  log->logMetodoProgresso(0, "", "cls", "", "op", "", "", "c");
  log->logMetodoProgresso(0, "", "", "", "", "", "", "d");
  log->logGeral(0, "", "cls", "", "", "g");
  log->setThreadId(true);
  log->logMetodoIni(0, "", "cls", "m");
  auto a = arquivo();
  ASSERT_EQ(a.size(), ini + 6) << junta(a);
  // Method and operation add their ".name" only when they are not empty, so a lone operation
  // follows the class directly. An empty class leaves a bare "#".
  EXPECT_EQ(a[ini + 0], "23:59:58.007 > #cls: a");
  EXPECT_EQ(a[ini + 1], "23:59:58.007 > #cls.m: b");
  EXPECT_EQ(a[ini + 2], "23:59:58.007 > #cls.op: c");
  EXPECT_EQ(a[ini + 3], "23:59:58.007 > #: d");
  EXPECT_EQ(a[ini + 4], "23:59:58.007 > #cls.geral.msg : g");
  // A regular expression, because the thread number that setThreadId(true) puts after the time
  // differs from run to run.
  EXPECT_TRUE(std::regex_match(a[ini + 5], std::regex(R"(23:59:58\.007\[\d+\] > #cls\.m\.ini)")))
      << a[ini + 5];
}

TEST_F(LogTest, ResultTextRule) {
  // The flag alone decides between True and False. The text follows as "str: " unless it is empty
  // or spells true or false in any mix of case, and the JSON comes last. So "truex", false and
  // "[1]" give "False", "str: truex" and "json: [1]" joined without blanks.
  struct Caso {
    std::string result;
    bool bol;
    std::string json;
    std::string linha;
  } casos[] = {
      {"", true, "", " > #c.m.sucesso: True"},
      {"true", true, "", " > #c.m.sucesso: True"},
      {"TrUe", false, "", " > #c.m.sucesso: False"},
      {"FALSE", false, "{}", " > #c.m.sucesso: Falsejson: {}"},
      {"ok", true, "", " > #c.m.sucesso: Truestr: ok"},
      {"truex", false, "[1]", " > #c.m.sucesso: Falsestr: truexjson: [1]"},
  };
  qlLogI::start("app", dir);
  auto l = qlLogI::create_logI("", "c", 0);
  // The first entry brings the banner with it, so the count taken next is the index of the first
  // case.
  l->logMetodoIni("m");
  const auto ini = arquivo().size();
  for (const auto& c : casos) l->logMetodoResult("m", c.result, c.json, c.bol);
  // The overloads that take only a flag use another form, "result: True" after the header, without
  // the ".sucesso" part.
  l->logMetodoResult("m", true);
  l->logMetodoFim("m", false);
  auto a = arquivo();
  ASSERT_EQ(a.size(), ini + std::size(casos) + 2) << junta(a);
  for (std::size_t i = 0; i < std::size(casos); ++i)
    EXPECT_EQ(a[ini + i], "23:59:58.007" + casos[i].linha) << casos[i].result;
  EXPECT_EQ(a[ini + std::size(casos)], "23:59:58.007 > #c.m: result: True");
  EXPECT_EQ(a[ini + std::size(casos) + 1], "23:59:58.007 > #c.m: fim - result: False");
}

TEST_F(LogTest, EntryBodies) {
  qlLogI::start("app", dir);
  auto l = qlLogI::create_logI("", "c", 0);
  TqlLog* log = qlLogI::log();
  l->logMetodoIni("m");
  const auto ini = arquivo().size();
  const std::string t = "23:59:58.007 > #c.m";
  l->logMetodoFim("m");
  l->logMetodoProgresso("m", "op", "select 1", "{\"a\":1}", "msg");
  l->logMetodoProgresso("m", "op", TaryDinStr{"l1", "l2"}, "{}", "msg");
  l->logJSON("m", "op", "{\"x\":2}");
  l->logSQL("m", "op", "msg", "", "delete", tplSQLDelete);
  l->logSQL("m", "op", "msg", "[]", TaryDinStr{"a", "b"}, tplSQLVariosTipos);
  // The third field of a parameter changes the label from "valor: " to "valor : ". The fourth
  // writes "nulo" in place of the value.
  l->logMetodoParametros("m", {{2, "abc"}, {6, "{\"k\":1}", true}, {-1, "", false, true}});
  // An error gives three lines, the entry between two frame lines, so this call adds three
  // elements to the expected list. Warnings do the same.
  l->logErro("m", "op", "tec", "err", "usu", "{}", "sql");
  // Parts that are not given leave out their label too: only "msg_erro: " remains.
  l->logMetodoErro("m", "só a mensagem");
  l->logWarning("m", "op", "tec", "err", "usu", "", TaryDinStr{"s1"});
  log->logSessaoConexao(0, "", "c", "ok", "s1", "10.0.0.1", 211, "tcp/ip");
  // Session times are counts of days with the time as a fraction. 46023 is 01/01/2026, so 46023.5
  // is noon of that day and 46024.75 is 18:00 of the next.
  log->logSessaoConexaoFechada(0, "", "c", "s1", 46023.5, 46024.75);
  // The fraction 0.999988426 of 86400 seconds is 86399 seconds, which must read 23:59:59 and not
  // roll over to the next day.
  log->logLogOff(0, "", "c", "s1", 46023.0, 46023.999988426, "fim");
  // Labels follow the value before them with no separator, and the blanks around the colons differ
  // between kinds of entry. Both are part of the expected text.
  const std::vector<std::string> esperado = {
      t + ".fim",
      t + ".op: msgsql : select 1json : {\"a\":1}",
      t + ".op: msgsql: l1sql: l2json:{}",
      t + ".op.geral.json: {\"x\":2}",
      t + ".op.sqltipo: tplSQLDeletesql: deletemsg: msg",
      t + ".op.sqltipo: tplSQLVariosTipossql : asql : bmsg: msgjson: []",
      t + ".parametros.parametrostipo: 2valor: abctipo: 6valor : {\"k\":1}tipo: -1valor: nulo",
      "********* ERRO INI *********************************************",
      t + ".op.ERROmsg_tecnica: tecmsg_erro: errmsg_usuario: ususql: sqljson: {}",
      "********* ERRO FIM *********************************************",
      "********* ERRO INI *********************************************",
      t + ".ERROmsg_erro: só a mensagem",
      "********* ERRO FIM *********************************************",
      "********* Warning INI *********************************************",
      t + ".op.Warningmsg_tecnica: tec err  msg_usuario: usu  sql: s1",
      "********* Warning FIM *********************************************",
      "23:59:58.007 > #c.sessão conectada.sessaostatus: oknome: s1ip: 10.0.0.1porta: 211protocolo: "
      "tcp/ip",
      "23:59:58.007 > #c.sessão operante.sessaonome: s1inicio: 01/01/2026 12:00:00fim: 02/01/2026 "
      "18:00:00",
      "23:59:58.007 > #c.logOff.sessaosessao: s1inicio: 01/01/2026 00:00:00fim: 01/01/2026 "
      "23:59:59motivo: fim",
  };
  auto a = arquivo();
  ASSERT_EQ(a.size(), ini + esperado.size()) << junta(a);
  for (std::size_t i = 0; i < esperado.size(); ++i) EXPECT_EQ(a[ini + i], esperado[i]) << i;
}

TEST_F(LogTest, SessionEntryBodies) {
  qlLogI::start("app", dir);
  TqlLog* log = qlLogI::log();
  log->logSessaoCriada(0, "", "c", "nova", "s1");  // the banner goes first
  // One less than the count, because the entry that brought the banner is itself the first one
  // checked below.
  const auto ini = arquivo().size() - 1;
  log->logSessaoConexaoOperante(0, "", "c", "s1");
  log->logLogIn(0, "", "c", "s1", "10.0.0.2", "ana", "Windows 11", "PC-9", "SP2", "x64", "Win32NT",
                "nao", "/opt/q.exe", "-a -b");
  const std::string t = "23:59:58.007 > #c.";
  const std::vector<std::string> esperado = {
      t + "sessão inicializada.sessaostatus: novanome: s1",
      t + "sessão operante.sessao.nome: s1",
      t + "logIn.loginsessao: s1ip: 10.0.0.2os_usuario: anaos_string: Windows 11os_nome: PC-9"
          "os_sp: SP2os_arquitetura: x64os_plataforma: Win32NTwts: naoexe: /opt/q.exe"
          "exe_parametros: -a -b",
  };
  auto a = arquivo();
  ASSERT_EQ(a.size(), ini + esperado.size()) << junta(a);
  for (std::size_t i = 0; i < esperado.size(); ++i) EXPECT_EQ(a[ini + i], esperado[i]) << i;
}

// A second start keeps the running log unless it is asked to configure it again;
// then the log stops, takes the new name, folder and options, and goes on without a
// second banner.
TEST_F(LogTest, StartAgainOnlyReconfiguresWhenAsked) {
  qlLogI::start("um", dir);
  auto l = qlLogI::create_logI("", "c", 0);
  l->logMetodoIni("m");
  TqlLog* antes = qlLogI::log();
  const std::string dia = sep("/202601/um_20260131.log");
  EXPECT_EQ(antes->NomeArquivoCompleto(), dir + dia);

  // The third argument asks for a new configuration. Without it the call still returns true but
  // leaves name, folder and options alone. The other options are passed as false so that any of
  // them taking effect would show below.
  EXPECT_TRUE(qlLogI::start("dois", path("outra"), false, false, false, false));
  l->logMetodoFim("m");
  EXPECT_EQ(qlLogI::log(), antes);
  EXPECT_EQ(qlLogI::log()->NomeArquivoCompleto(), dir + dia);
  EXPECT_TRUE(qlLogI::log()->Pordia());
  EXPECT_TRUE(qlLogI::log()->MostrarMsg());

  EXPECT_TRUE(qlLogI::start("dois", path("outra"), true, false, false, false));
  EXPECT_EQ(qlLogI::log()->DiretorioArquivo(), path("outra") + sep("/"));
  EXPECT_FALSE(qlLogI::log()->Pordia());
  EXPECT_FALSE(qlLogI::log()->MostrarMsg());
  l->logMetodoIni("depois");
  // With the daily option off the name has no date, yet the file still goes into the monthly
  // folder.
  EXPECT_EQ(qlLogI::log()->NomeArquivoCompleto(), path("outra") + sep("/202601/dois.log"));
  EXPECT_EQ(arquivo(), (std::vector<std::string>{"23:59:58.007 > #c.depois.ini"}));
  const auto velho = linhas(testsupport::readFile(dir + dia));
  ASSERT_GE(velho.size(), 2u);
  EXPECT_EQ(velho.back(), "23:59:58.007 > #c.m.fim");  // written before the reconfiguration

  // With the default configuration the options come back on.
  EXPECT_TRUE(qlLogI::start("tres", dir, true));
  EXPECT_TRUE(qlLogI::log()->Pordia());
  EXPECT_TRUE(qlLogI::log()->MostrarMsg());
}

// ---------------------------------------------------------------- the writer alone

class WriterTest : public testsupport::SandboxTest {
 protected:
  // Both switches are static and would otherwise change how the writers of later tests behave.
  void TearDown() override {
    TllogThread::setGravarLogDireto(false);
    TllogThread::setForcaThreadID(false);
    SandboxTest::TearDown();
  }
};

TEST_F(WriterTest, TheThousandthTextWakesTheWorker) {
  const std::string arq = path("w/a.log");
  TllogThread w;
  w.reinicializa(arq, 0, 60000);  // a pause far longer than the test
  ASSERT_EQ(w.status(), tpstltIniciado);
  // The worker flushes as it starts and after a flush request: once it has answered
  // one, give it time to reach its pause again.
  w.salvaLogPendente();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 999; ++i) w.log("linha " + std::to_string(i));
  EXPECT_EQ(w.status(), tpstltIniciado);
  // One text short of the count that wakes the worker, so the wait that follows must leave the
  // file empty or absent.
  EXPECT_EQ(w.pendentes(), 999u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(platform::fileExists(arq) && !testsupport::readFile(arq).empty());
  w.log("linha 999");
  // The wait is at most some seconds against a pause of 60, so only the wake-up by count can bring
  // the lines in time.
  ASSERT_TRUE(esperaLinhas(arq, 1000));
  const auto a = linhas(testsupport::readFile(arq));
  EXPECT_EQ(a.front(), "linha 0");
  EXPECT_EQ(a[999], "linha 999");
  w.para();
  EXPECT_EQ(w.status(), tpstltParado);
}

TEST_F(WriterTest, DirectWriteIsInTheFileWhenLogReturns) {
  const std::string arq = path("d.log");
  TllogThread w;
  w.reinicializa(arq, 0, 60000);
  TllogThread::setGravarLogDireto(true);
  EXPECT_TRUE(TllogThread::getGravarLogDireto());
  // The second argument puts date and time before the text, the third the thread number in
  // brackets.
  w.log("um", false, true);
  EXPECT_TRUE(std::regex_match(testsupport::readFile(arq), std::regex(R"(\[\d+\] um\r\n)")));
  w.log("dois", true);
  EXPECT_TRUE(
      std::regex_search(testsupport::readFile(arq),
                        std::regex(R"(\r\n\d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} dois\r\n$)")));
  // With this switch on, a plain log call gets the thread number without asking for it.
  TllogThread::setForcaThreadID(true);
  w.log("três");
  EXPECT_TRUE(
      std::regex_search(testsupport::readFile(arq), std::regex(R"(\r\n\[\d+\] três\r\n$)")));
  TllogThread::setForcaThreadID(false);
  TllogThread::setGravarLogDireto(false);
  EXPECT_FALSE(TllogThread::getGravarLogDireto());  // back to the switch, which is absent
}

TEST_F(WriterTest, CapRotatesToOldAndReplacesAnOldOne) {
  const std::string arq = path("cap.log");
  // Exactly 1048576 bytes, the cap of 1 MB used below, so the first flush already has to move the
  // file.
  const std::string grande(1048576, 'x');
  testsupport::writeFile(arq, grande);
  TllogThread w(arq, 1, 60000);
  EXPECT_EQ(w.getNomeArqOld("/var/log/app_20260131.log"), "/var/log/app_20260131.log.old");
  w.inicia();
  w.log("depois da primeira");
  w.salvaLogPendente();
  EXPECT_EQ(testsupport::readFile(arq + ".old"), grande);
  EXPECT_EQ(testsupport::readFile(arq), "depois da primeira\r\n");

  // Second time the move cannot replace the ".old" file: it is replaced by a copy.
  testsupport::writeFile(arq, grande + "y");
  w.log("depois da segunda");
  w.salvaLogPendente();
  EXPECT_EQ(testsupport::readFile(arq + ".old"), grande + "y");
  EXPECT_EQ(testsupport::readFile(arq), "depois da segunda\r\n");

  // Below the cap nothing moves.
  w.log("terceira");
  w.salvaLogPendente();
  EXPECT_EQ(testsupport::readFile(arq), "depois da segunda\r\nterceira\r\n");
}

// The cap counts whole MB of 1048576 bytes: a file that stays short of the cap with
// the new text (one byte short after it) stays, one at the cap moves to ".old" before
// the text is written; a cap of 0 (or below) is no cap.
TEST_F(WriterTest, TheCapsBoundaries) {
  // "nova" with its CR LF takes 6 bytes: 1048569 + 6 = 1048575, one short of 1 MB, and 2097145 + 6
  // = 2097151, one short of 2 MB.
  const struct {
    int capMB;
    std::size_t tamanho;
    bool roda;
  } casos[] = {
      {1, 1048569, false}, {1, 1048576, true},  {2, 2097145, false},
      {2, 2097152, true},  {0, 3145728, false}, {-1, 3145728, false},
  };
  int n = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << "cap " << c.capMB << " MB, " << c.tamanho << " bytes");
    // A file name for each case, so that the ".old" file of one case cannot be taken for that of
    // the next.
    const std::string arq = path("cap" + std::to_string(n++) + ".log");
    testsupport::writeFile(arq, std::string(c.tamanho, 'x'));
    TllogThread w(arq, c.capMB, 60000);
    w.inicia();
    w.log("nova");
    w.salvaLogPendente();
    EXPECT_EQ(platform::fileExists(arq + ".old"), c.roda);
    EXPECT_EQ(platform::fileSize(arq).value_or(0), c.roda ? 6u : c.tamanho + 6);
  }
}

// Sizes for people, computed by hand: units of 1024, two decimals after a comma.
TEST(LogSizes, ReadableSizes) {
  // The unit is chosen before rounding: 1048575 bytes are 1023.999 KB and read "1024,00 KB", not 1
  // MB. Values are rounded, not cut: 12939427 bytes are 12.3399992 MB and read "12,34 MB". TB is
  // the last unit, so larger sizes keep counting in it.
  const struct {
    std::uint64_t bytes;
    const char* texto;
  } casos[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1,00 KB"},
      {1536, "1,50 KB"},
      {1048575, "1024,00 KB"},
      {1048576, "1,00 MB"},
      {5767168, "5,50 MB"},
      {12939427, "12,34 MB"},
      {1073741824, "1,00 GB"},
      {1095216660, "1,02 GB"},
      {1099511627776ull, "1,00 TB"},
      {1125899906842624ull, "1024,00 TB"},
  };
  for (const auto& c : casos) EXPECT_EQ(qonlog::tamanhoLegivel(c.bytes), c.texto) << c.bytes;
}

TEST_F(WriterTest, ExistingFileKeepsTheEncodingOfItsMarkNewFileHasNone) {
  // The UTF-16 texts are built with an explicit length of 8 because they contain zero bytes, at
  // which a plain literal would end.
  struct Caso {
    std::string bom;
    std::string esperado;  // bytes appended for "é€"
  } casos[] = {
      {"\xFF\xFE", std::string("\xE9\x00\xAC\x20\x0D\x00\x0A\x00", 8)},
      {"\xFE\xFF", std::string("\x00\xE9\x20\xAC\x00\x0D\x00\x0A", 8)},
      {"\xEF\xBB\xBF", "\xC3\xA9\xE2\x82\xAC\r\n"},
      {"", "\xC3\xA9\xE2\x82\xAC\r\n"},  // no file yet: UTF-8, no mark
  };
  int n = 0;
  for (const auto& c : casos) {
    const std::string arq = path("enc" + std::to_string(n++) + ".log");
    // A file that holds nothing but its mark already counts as existing and sets the encoding of
    // what is appended.
    if (!c.bom.empty()) testsupport::writeFile(arq, c.bom);
    TllogThread w(arq, 0, 60000);
    w.inicia();
    w.log("\xC3\xA9\xE2\x82\xAC");
    w.para();
    EXPECT_EQ(testsupport::readFile(arq), c.bom + c.esperado) << n;
  }
}

// A flush that cannot write loses its texts without a word; the texts after it reach
// the file once it can be written again.
TEST_F(WriterTest, AFailedFlushLosesItsTextsAndLaterOnesAreWritten) {
  const std::string arq = path("falha/f.log");
  TllogThread w(arq, 0, 60000);
  w.inicia();
  w.log("primeira");
  w.salvaLogPendente();
  ASSERT_EQ(testsupport::readFile(arq), "primeira\r\n");
  // The file's place becomes a folder: appends fail.
  ASSERT_TRUE(platform::removeFile(arq));
  ASSERT_TRUE(platform::createDirectories(arq));
  w.log("perdida");
  w.salvaLogPendente();
  // The texts left the queue although nothing was written, so they are not tried again.
  EXPECT_EQ(w.pendentes(), 0u);
  ASSERT_TRUE(platform::removeDirectory(arq));
  w.log("depois");
  w.para();
  // "primeira" went with the removed file and "perdida" with the failed flush.
  EXPECT_EQ(testsupport::readFile(arq), "depois\r\n");
}

TEST_F(WriterTest, TextsWaitForAPathAndStopWritesThem) {
  TllogThread w;
  EXPECT_EQ(w.status(), tpstltParado);
  // The writer has no path and is not running yet, so this text has to stay queued until
  // reinicializa supplies one.
  w.log("antes");
  const std::string arq = path("p/late.log");
  w.reinicializa(arq, 0, 60000);
  EXPECT_EQ(w.getNomeArqLog(), arq);
  w.log("depois");
  w.reinicializa("", 0, 60000);  // keeps the path, restarts
  EXPECT_EQ(w.getNomeArqLog(), arq);
  EXPECT_EQ(w.status(), tpstltIniciado);
  EXPECT_FALSE(w.isSinalizada());
  w.para();
  EXPECT_TRUE(w.isSinalizada());  // stopped counts as signalled
  EXPECT_EQ(testsupport::readFile(arq), "antes\r\ndepois\r\n");
  // Stopping is not final: the same writer can be started again.
  EXPECT_TRUE(w.inicia());
}

}  // namespace
