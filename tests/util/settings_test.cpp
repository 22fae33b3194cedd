// The deployment settings file as other programs (a text editor) may leave it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.h"
#include "support/test_support.h"
#include "util/deploy.settings.h"

namespace {

class SettingsTest : public testsupport::SandboxTest {
 protected:
  void TearDown() override {
    unsetenv("TARNIS_SETTINGS_FILE");
    unsetenv("TARNIS_SETTING_CLOUD_HOST");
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

// The layers, each over the one before: the central file, the file beside the program
// (here TARNIS_SETTINGS_FILE), the environment.
TEST_F(SettingsTest, TheFileBesideTheProgramWinsOverTheCentralOneAndTheEnvironmentOverBoth) {
  struct Caso {
    const char* central;  // nullptr: no central file
    const char* local;    // nullptr: no file beside the program
    const char* env;      // nullptr: unset
    const char* hostEsperado;
    const char* autoEsperado;
    bool grande = false;  // the central file padded past the size bound
  };
  const Caso casos[] = {
      {"cloud.host = central\nautoupdate = off\n", nullptr, nullptr, "central", "off"},
      {"cloud.host = central\nautoupdate = off\n", "CLOUD.HOST=local\n", nullptr, "local", "off"},
      {"cloud.host = central\n", "cloud.host = local\n", "env", "env", ""},
      {nullptr, "cloud.host = local\n", nullptr, "local", ""},
      // A central file past the size bound is not read.
      {"cloud.host = grande\n# ", nullptr, nullptr, "", "", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.central ? c.central : "-") + " | " + (c.local ? c.local : "-"));
    const std::string central = path("central.settings"), local = path("local.settings");
    platform::removeFile(central);
    platform::removeFile(local);
    if (c.central) {
      testsupport::writeFile(central,
                             std::string(c.central) + std::string(c.grande ? 1 << 20 : 0, 'x'));
    }
    if (c.local) testsupport::writeFile(local, c.local);
    setenv("TARNIS_CENTRAL_SETTINGS_FILE", central.c_str(), 1);
    setenv("TARNIS_SETTINGS_FILE", local.c_str(), 1);
    if (c.env)
      setenv("TARNIS_SETTING_CLOUD_HOST", c.env, 1);
    else
      unsetenv("TARNIS_SETTING_CLOUD_HOST");
    deploy::reload();
    EXPECT_EQ(deploy::setting(deploy::kCloudHost), c.hostEsperado);
    EXPECT_EQ(deploy::setting(deploy::kAutoUpdate), c.autoEsperado);
  }
}

TEST_F(SettingsTest, YesNoSettingsReadTheUsualWordsAndKeepTheDefaultOtherwise) {
  const std::pair<const char*, int> casos[] = {{"off", 0},   {"0", 0},  {"Não", 0},    {"NAO", 0},
                                               {"false", 0}, {"on", 1}, {"SIM", 1},    {"1", 1},
                                               {"true", 1},  {"", -1},  {"talvez", -1}};
  for (const auto& [valor, esperado] : casos) {
    usa(std::string("autoupdate = ") + valor + "\n");
    EXPECT_EQ(deploy::settingFlag(deploy::kAutoUpdate, true), esperado != 0) << valor;
    EXPECT_EQ(deploy::settingFlag(deploy::kAutoUpdate, false), esperado == 1) << valor;
  }
}

}  // namespace
