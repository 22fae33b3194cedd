// The connection manager's instance loggers and tagged values in the process log.
#include <gtest/gtest.h>

#include "fileserver/dss.LogInstancia.h"
#include "fileserver/dss.LogInstancia.qon.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "util/qon.lib.Log.h"

namespace {

// Gives each test a log of its own under the sandbox and a clock fixed at 17:45:00.005, so that
// whole lines can be compared. The process log and its clock are static, which is why TearDown
// ends the log first and then removes the clock.
class LogFileserverTest : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    qlLogI::setRelogio([] { return TqlLogMomento{2026, 3, 5, 17, 45, 0, 5}; });
  }
  void TearDown() override {
    qlLogI::termina(true);
    qlLogI::setRelogio(nullptr);
    SandboxTest::TearDown();
  }
  // Flushes what is pending, cuts the final CRLF and returns what follows the CRLF before it. The
  // file must therefore hold an earlier line break.
  std::string ultimaLinha() {
    qlLogI::log()->salvaLogPendente();
    std::string t = testsupport::readFile(qlLogI::log()->NomeArquivoCompleto());
    t.resize(t.size() - 2);
    return t.substr(t.rfind("\r\n") + 2);
  }
};

// One logger is used before and after the log starts: the first message creates no folder, and the
// same object writes once the log is there.
TEST_F(LogFileserverTest, DssCLoggerWritesOnlyOnceTheProcessLogIsStarted) {
  auto l = dss::criaLogInstancia("", "dssC", 7);
  l->logMetodoProgresso("tryExecute", "ini");  // no process log: nowhere, nothing raised
  EXPECT_FALSE(platform::pathExists(path("logs")));
  qlLogI::start("kelm", path("logs"));
  l->logMetodoProgresso("tryExecute", "fim");
  EXPECT_EQ(ultimaLinha(), "17:45:00.005 > #dssC.tryExecute: fim");
  l->logMetodoErro("tryExecute", "falhou");
  qlLogI::log()->salvaLogPendente();
  // An error is written as a block of several lines, so the whole file is searched and not just
  // its last line.
  EXPECT_NE(testsupport::readFile(qlLogI::log()->NomeArquivoCompleto())
                .find("> #dssC.tryExecute.ERROmsg_erro: falhou\r\n********* ERRO FIM"),
            std::string::npos);
}

TEST_F(LogFileserverTest, TaggedParametersAreWrittenAndFreed) {
  using namespace qlType;
  qlLogI::start("kelm", path("logs"));
  auto l = qlLogI::create_logI("", "dssC", 0);
  const TDateTime t = encodeDateTime(2024, 3, 5, 17, 45, 30, 250);
  TMemoryStream mem(std::string(10, 'z'));
  TJSONValue j = TJSONValue::object();
  j["a"] = 1;
  TAryDinTvar ary = aryToTAryDinTvar(
      Tvar::str("abc"), Tvar::int_(-5), Tvar::bol(true), Tvar::dta(t), Tvar::hr(t), Tvar::dtaHr(t),
      Tvar::json(j), Tvar::jsonStr("não json"), Tvar::null(), Tvar::crd(4294967295u),
      Tvar::dbl(1.5), Tvar::ansiStr("\xE9"), Tvar::blobMem(mem));
  qlType::logMetodoParametros(*l, "getPortas", std::move(ary));
  // Logging takes the values over and leaves the caller's array empty.
  EXPECT_TRUE(ary.empty());
  // All values share one line with no separator, each with its tag number. The same t shows as
  // date, time or both, without its 250 ms; the double has a decimal comma, the 8-bit character
  // becomes UTF-8, and a stream shows only its size.
  EXPECT_EQ(ultimaLinha(),
            "17:45:00.005 > #dssC.getPortas.parametros.parametros"
            "tipo: 2valor: abc"
            "tipo: 15valor: -5"
            "tipo: 14valor: True"
            "tipo: 27valor: 05/03/2024"
            "tipo: 28valor: 17:45:30"
            "tipo: 29valor: 05/03/2024 17:45:30"
            "tipo: 6valor : {\"a\":1}"
            "tipo: 35valor : não json"
            "tipo: -1valor: nulo"
            "tipo: 22valor: 4294967295"
            "tipo: 25valor: 1,5"
            "tipo: 3valor: é"
            "tipo: 32valor: [10 bytes]");
}

}  // namespace
