// The Windows test support's Linux programs (run under wine): a Linux program started
// from a Windows test gets its Windows path arguments and environment values as Linux
// paths, reports its exit code and output, and ends when the test stops it.
#include <gtest/gtest.h>

#include <chrono>

#include "support/test_support.h"

namespace {

class NativeChildTest : public testsupport::SandboxTest {};

TEST_F(NativeChildTest, RunGivesTheExitCodeTheStreamsAndLinuxPaths) {
  testsupport::writeFile(path("dados/a.txt"), "conteudo");
  struct Case {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    int code;
    std::string out, err;
  };
  const Case cases[] = {
      {{"/bin/sh", "-c", "echo saida; echo erro >&2; exit 3"}, {}, 3, "saida\n", "erro\n"},
      // A Windows path argument names the same file for the Linux program.
      {{"/bin/cat", path("dados/a.txt")}, {}, 0, "conteudo", ""},
      // So does one in the environment, and one whose last part does not exist yet.
      {{"/bin/sh", "-c", "cat \"$A\" && test -d \"${B%/novo/x}\" && test ! -e \"$B\""},
       {{"A", path("dados/a.txt")}, {"B", path("dados/novo/x")}},
       0,
       "conteudo",
       ""},
      // The Windows environment stays out (a Windows PATH would hide the programs).
      {{"/bin/sh", "-c", "printf %s \"$PATH\""}, {}, 0, "/usr/local/bin:/usr/bin:/bin", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    auto r = testsupport::run(c.argv, c.env, 20000);
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // Past its time the program is stopped and the run reports no exit code.
  auto r = testsupport::run({"/bin/sh", "-c", "sleep 30"}, {}, 300);
  EXPECT_EQ(r.exitCode, -1);
}

TEST_F(NativeChildTest, ChildWaitsForTheExitAndStopsAProgramThatRuns) {
  testsupport::Child sai({"/bin/sh", "-c", "sleep 0.2; exit 5"});
  ASSERT_GT(sai.pid(), 0);
  EXPECT_EQ(sai.wait(10000), 5);
  EXPECT_EQ(sai.pid(), -1);

  // A program that ends on SIGTERM, and one that ignores it.
  for (const char* prog : {"exec sleep 30", "trap '' TERM; sleep 30"}) {
    SCOPED_TRACE(prog);
    testsupport::Child c({"/bin/sh", "-c", prog});
    const int pid = c.pid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(c.wait(200), -1);  // still running
    const auto t0 = std::chrono::steady_clock::now();
    c.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    EXPECT_EQ(c.pid(), -1);
    // Gone: its pid no longer exists.
    EXPECT_NE(testsupport::run({"/bin/kill", "-0", std::to_string(pid)}).exitCode, 0);
  }
}

TEST(NativeBinPath, SimulatorsAreLinuxProgramsAndTheToolIsTheWindowsOne) {
  const std::string sim = testsupport::binPath("kelm-sim");
  EXPECT_EQ(sim.substr(0, 1), "/");
  EXPECT_EQ(testsupport::run({"/usr/bin/test", "-x", sim}).exitCode, 0) << sim;
  const std::string tool = testsupport::binPath("tarnis-tool");
  EXPECT_EQ(tool.substr(tool.size() - 4), ".exe");
}

}  // namespace
