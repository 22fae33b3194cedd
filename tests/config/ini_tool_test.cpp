// tarnis-tool ini-save and ini-get, as a user of the tool sees them.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

// Runs the tarnis-tool binary as its own process and checks what it prints and the file it saves,
// with the sandbox environment keeping the host's settings out.
class IniToolTest : public testsupport::SandboxTest {
 protected:
  testsupport::RunResult tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{testsupport::binPath("tarnis-tool")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = sandboxEnv();
    // This file is not created, so the tool works without deployment settings.
    env["TARNIS_SETTINGS_FILE"] = path("none.settings");
    return testsupport::run(argv, env, 20000);
  }
};

TEST_F(IniToolTest, SaveAndGet) {
  testsupport::writeFile(path("erp.ini"),
                         "[sc.comunicacao]\nmc=0\n[quillet.interno]\nmc=3601\n[kelm]\nx=1\n");
  auto r = tool({"ini-save", path("erp.ini"), path("out.ini")});
  EXPECT_EQ(r.out, "true\n") << r.err;
  std::string out = testsupport::readFile(path("out.ini"));
  // A port of 0 counts as missing and is filled from [quillet.interno].
  EXPECT_NE(out.find("[sc.comunicacao]\r\nmc=3601\r\n"), std::string::npos);
  EXPECT_EQ(out.find("[kelm]"), std::string::npos);

  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {{"sc.comunicacao", "MC", "3601\n"},
               {"quillet", "servidor.procura", "0\n"},
               {"scp.udp", "fim", "52050\n"},
               {"db", "host", "localhost\n"},
               {"quillet.interno", "proxy.senha", "(vazia)\n"},
               {"unknown", "key", "\n"}};
  // The key MC matches mc whatever its case, and an unknown key prints an empty line.
  for (const auto& c : cases) {
    r = tool({"ini-get", path("out.ini"), c.section, c.key});
    EXPECT_EQ(r.out, c.value) << c.section << " " << c.key << r.err;
  }
  // A missing target folder is not created, so the save fails.
  r = tool({"ini-save", path("out.ini"), path("no/such/folder/out.ini")});
  EXPECT_EQ(r.out, "false\n");
}

}  // namespace
