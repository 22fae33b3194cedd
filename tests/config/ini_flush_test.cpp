// TqIni::writeAll writes its file once, after the last area: the file on disk keeps
// its old content while the areas are written and then holds all of them at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/erp.ini.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "util/deploy.settings.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

class TqIniFlushTest : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    const std::string settings = path("tarnis.settings");
    setenv("TARNIS_SETTINGS_FILE", settings.c_str(), 1);
    deploy::reload();
    TqIni::setEsperaRetentativa([this](int ms) { waits_.push_back(ms); });
    platform::createDirectories(path("ws"));
  }
  void TearDown() override {
    TqIni::setEsperaRetentativa(nullptr);
    unsetenv("TARNIS_SETTINGS_FILE");
    deploy::reload();
    SandboxTest::TearDown();
  }
  std::vector<int> waits_;
};

TEST_F(TqIniFlushTest, WriteAllWritesTheFileOnceWithEveryArea) {
  const std::string text = "[tnc]\r\nid=1\r\n\r\n[kelm]\r\nporta=1\r\n\r\n";
  const std::string p = path("ws/erp.ini");
  writeFile(p, text);
  TqIni ini(p, true, false);
  std::vector<std::string> mudou;  // steps after which the disk no longer held the seed
  ini.writeAll(false, [&](const std::string& s) {
    if (readFile(p) != text) mudou.push_back(s);
  });
  ASSERT_FALSE(mudou.empty());
  EXPECT_EQ(mudou.front(), "writeAll - FbolReadOnly");
  // What is on disk is the whole configuration, as a save of the same object writes it.
  ASSERT_TRUE(ini.salvaComo(path("copy.ini")));
  EXPECT_EQ(readFile(p), readFile(path("copy.ini")));
  EXPECT_NE(readFile(p).find("[tnc]\r\nid=1\r\n"), std::string::npos);
  EXPECT_NE(readFile(p).find("[quillet.interno]"), std::string::npos);
  EXPECT_TRUE(waits_.empty());

  // An area written on its own still reaches the disk at once.
  ini.tnc().id = 7;
  ini.writeTNC();
  EXPECT_NE(readFile(p).find("\r\nid=7\r\n"), std::string::npos);
}

TEST_F(TqIniFlushTest, AFailedFinalFlushWaitsOnceAndTheNextSaveWritesEverything) {
  const std::string p = path("ws/erp.ini");
  writeFile(p, "[tnc]\r\nid=1\r\n\r\n");
  TqIni ini(p, true, false);
  platform::removeTree(path("ws"));
  ini.writeAll(false);
  EXPECT_EQ(waits_, std::vector<int>{5000});
  EXPECT_FALSE(platform::pathExists(p));
  platform::createDirectories(path("ws"));
  EXPECT_TRUE(ini.salva());
  EXPECT_NE(readFile(p).find("[quillet.interno]"), std::string::npos);
}

}  // namespace
