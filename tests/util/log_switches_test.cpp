// The switches the process log reads once per process: "lm" (memory in the header)
// and "gld" (direct write). A binary of its own, so the first read sees them.
#include <gtest/gtest.h>

#include <regex>

#include "support/test_support.h"
#include "util/qon.lib.Log.h"
#include "util/qon.lib.Sistema.h"

namespace {

class LogSwitchesTest : public testsupport::SandboxTest {
 protected:
  void TearDown() override {
    qlLogI::termina(true);
    SandboxTest::TearDown();
  }
};

TEST_F(LogSwitchesTest, MemoryInTheHeaderAndDirectWrite) {
  qlSis::setParametros({"\\LM", "/Gld"});
  EXPECT_TRUE(TllogThread::getGravarLogDireto());
  qlLogI::start("sw", path("logs"));
  auto l = qlLogI::create_logI("", "c", 0);
  l->logMetodoProgresso("m", "x");
  // Direct write: in the file without any flush being asked for.
  const std::string t = testsupport::readFile(qlLogI::log()->NomeArquivoCompleto());
  EXPECT_TRUE(std::regex_search(
      t, std::regex(R"(\r\n\d\d:\d\d:\d\d\.\d{3} \[MA: \d+(,\d\d)? [KMGT]?B\] > #c\.m: x\r\n$)")))
      << t;
  TllogThread::setGravarLogDireto(false);  // back to the switch, which is on
  EXPECT_TRUE(TllogThread::getGravarLogDireto());
}

}  // namespace
