// tarnis-tool.exe under wine: the diagnostics a person runs on a workstation agree with
// the Linux build (the file hash of a fixed content, versions), and placement between
// two processes meets the other process's lock file.
#include <chrono>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

class WindowsTool : public testsupport::SandboxTest {
 protected:
  testsupport::RunResult tool(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::binPath("tarnis-tool"));
    return testsupport::run(args, sandboxEnv(), 60000);
  }
};

TEST_F(WindowsTool, DiagnosticsAgreeWithTheLinuxBuild) {
  testsupport::writeFile(path("abc.txt"), "abc");
  struct Caso {
    std::vector<std::string> args;
    std::string out;
  } casos[] = {
      // The same text the Linux build prints for the same bytes.
      {{"hash", path("abc.txt")}, "4952883123889572249"},
      {{"version", testsupport::binPath("quillet-stub")}, "3.0.0.0 844424930131968"},
      {{"url", "host.example", "/p/", "rota", "80", "8080", "1", "0"},
       "https://host.example:80/p/rota"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.args[0]);
    const auto r = tool(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find_first_of("\r\n")), c.out);
  }
  EXPECT_NE(tool({"hash", path("falta.txt")}).exitCode, 0);
}

TEST_F(WindowsTool, PlacementMeetsAnotherProcesssLock) {
  const std::string target = path("common/q.exe");
  platform::createDirectories(path("common"));
  testsupport::Child holder(
      {testsupport::binPath("tarnis-tool"), "lock", target + ".autoupdate.lock", "8"},
      sandboxEnv());
  for (int i = 0; i < 400 && !platform::pathExists(target + ".autoupdate.lock"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(platform::pathExists(target + ".autoupdate.lock"));
  auto r = tool({"place", testsupport::binPath("quillet-stub"), target});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_FALSE(platform::pathExists(target));
  r = tool({"place-prepared", testsupport::binPath("quillet-stub"), target});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find(platform::systemMessage(32)), std::string::npos) << r.out;
  holder.stop();
  // The holder is gone: its delete-on-close file went with it.
  for (int i = 0; i < 400 && platform::pathExists(target + ".autoupdate.lock"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_FALSE(platform::pathExists(target + ".autoupdate.lock"));
  r = tool({"place", testsupport::binPath("quillet-stub"), target});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(testsupport::readFile(target),
            testsupport::readFile(testsupport::binPath("quillet-stub")));
}

}  // namespace
