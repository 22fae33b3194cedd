// The deployment settings file as other programs (a text editor) may leave it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_support.h"
#include "util/deploy.settings.h"

namespace {

class SettingsTest : public testsupport::SandboxTest {
 protected:
  // The variable must go before the reload. The other way round, the reload would read this test's
  // file again and its values would outlive the test.
  void TearDown() override {
    unsetenv("TARNIS_SETTINGS_FILE");
    deploy::reload();
    SandboxTest::TearDown();
  }
  void usa(const std::string& bytes) {
    const std::string arq = path("tarnis.settings");
    testsupport::writeFile(arq, bytes);
    setenv("TARNIS_SETTINGS_FILE", arq.c_str(), 1);
    deploy::reload();
  }
};

TEST_F(SettingsTest, AByteOrderMarkDoesNotHideTheFirstName) {
  // The first pass is the plain file; the second puts the three bytes of the UTF-8 mark right
  // before cloud.host. Taken as part of the name, they would make the lookup miss. The values must
  // also come back without the carriage return that ends their lines.
  for (const std::string& inicio : {std::string(), std::string("\xEF\xBB\xBF")}) {
    usa(inicio +
        "cloud.host = nuvem.example.test\r\n# nota\r\nvorkel.ips.novos = 10.0.0.1, 10.0.0.2\r\n");
    EXPECT_EQ(deploy::setting(deploy::kCloudHost), "nuvem.example.test");
    EXPECT_EQ(deploy::settingList(deploy::kVorkelIpsNew),
              (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  }
}

}  // namespace
