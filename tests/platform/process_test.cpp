// Starting programs through shellOpen, and the two process lists.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

// These tests start small shell scripts through platform::shellOpen inside the sandbox folder and
// learn what happened from files the scripts write. The started program is detached, so the tests
// poll for its output with waitForFile instead of waiting for a child. An answer above 32 means
// started, and 32 or less is a failure code. The ProcessList tests need no sandbox: they look up
// this test program in both lists and terminate a real child.
class Process : public testsupport::SandboxTest {};

// The newline marks finished output, so a script must write it last or swap the whole file in.
// Gives up after 500 polls of 10 ms, about 5 s.
bool waitForFile(const std::string& p, std::string& content) {
  for (int i = 0; i < 500; ++i) {
    content = testsupport::readFile(p);
    if (content.find('\n') != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(Process, ShellOpenRunsAProgramDetachedWithSplitParameters) {
  const std::string script = path("bin/write.sh");
  testsupport::writeFile(script,
                         "#!/bin/sh\n"
                         "printf '%s|%s|%s|' \"$1\" \"$2\" \"$(pwd)\" > out.tmp\n"
                         "if [ -t 0 ] || [ -t 1 ]; then printf tty >> out.tmp; fi\n"
                         "cut -d' ' -f6 /proc/$$/stat >> out.tmp\n"
                         "mv out.tmp out.txt\n");
  ::chmod(script.c_str(), 0755);
  int answer = platform::shellOpen("open", script, "\"a b\" c\\\"d", "");
  EXPECT_GT(answer, 32);
  std::string out;
  ASSERT_TRUE(waitForFile(path("bin/out.txt"), out));
  // Parameters split as on Windows; the working folder is the program's; a session of its own.
  std::string expectPrefix = "a b|c\"d|" + path("bin") + "|";
  ASSERT_EQ(out.substr(0, expectPrefix.size()), expectPrefix) << out;
  std::string sid = out.substr(expectPrefix.size());
  ASSERT_GT(sid.size(), 1u) << out;
  sid.pop_back();
  EXPECT_NE(sid, std::to_string(::getsid(0)));
  EXPECT_EQ(sid.find_first_not_of("0123456789"), std::string::npos) << out;

  // Once the program has ended nothing is left for us to reap: no zombie remains.
  bool reaped = false;
  for (int i = 0; i < 500 && !reaped; ++i) {
    // WNOWAIT: a zombie is only looked at, never reaped by this check.
    siginfo_t info{};
    errno = 0;
    reaped = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reaped);

  // An explicit working folder is used.
  EXPECT_GT(platform::shellOpen("", script, "", path("tmp")), 32);
  ASSERT_TRUE(waitForFile(path("tmp/out.txt"), out));
}

TEST_F(Process, ShellOpenAnswers) {
  const std::string script = path("run.sh");
  testsupport::writeFile(script, "#!/bin/sh\nexit 0\n");
  ::chmod(script.c_str(), 0755);
  EXPECT_EQ(platform::shellOpen("OPEN", path("missing.sh"), "", ""), 2);
  EXPECT_EQ(platform::shellOpen("print", script, "", ""), 31);
  EXPECT_EQ(platform::shellOpen("OPEN", script, "", path("no/such/dir")), 3);
  // A program in a folder that is not there: the path is not found, as the shell says.
  EXPECT_EQ(platform::shellOpen("OPEN", path("no/such/run.sh"), "", ""), 3);
  // A program that cannot be run by the system at all.
  testsupport::writeFile(path("bad"),
                         "\x7f"
                         "ELF broken");
  ::chmod(path("bad").c_str(), 0755);
  EXPECT_LE(platform::shellOpen("OPEN", path("bad"), "", ""), 32);
}

TEST_F(Process, DocumentsAndEditGoToTheDesktopOpener) {
  // A stand-in for xdg-open on PATH records what it was asked to open.
  const std::string fakeBin = path("fakebin");
  testsupport::writeFile(fakeBin + "/xdg-open",
                         "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + path("opened") + "\n");
  ::chmod((fakeBin + "/xdg-open").c_str(), 0755);
  testsupport::writeFile(path("doc.txt"), "text");
  testsupport::writeFile(path("prog.sh"), "#!/bin/sh\ntouch " + path("ran") + "\n");
  ::chmod(path("prog.sh").c_str(), 0755);
  const char* oldPath = std::getenv("PATH");
  // Copied because the later setenv calls may invalidate the pointer from getenv.
  std::string saved = oldPath ? oldPath : "/usr/bin:/bin";
  ::setenv("PATH", (fakeBin + ":" + saved).c_str(), 1);
  int docAnswer = platform::shellOpen("", path("doc.txt"), "", "");
  std::string opened;
  bool first = waitForFile(path("opened"), opened);
  int editAnswer = platform::shellOpen("edit", path("prog.sh"), "", "");
  // waitForFile would return at once on the first line, so this loop waits for the second. The
  // first opening was already awaited, which fixes the order of the lines.
  for (int i = 0; i < 500 && std::count(opened.begin(), opened.end(), '\n') < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    opened = testsupport::readFile(path("opened"));
  }
  ::setenv("PATH", path("empty").c_str(), 1);
  int noOpener = platform::shellOpen("OPEN", path("doc.txt"), "", "");
  ::setenv("PATH", saved.c_str(), 1);

  // The checks wait until PATH is restored: a failing ASSERT leaves the test at once and would
  // pass the changed PATH on to later tests.
  EXPECT_GT(docAnswer, 32);
  EXPECT_GT(editAnswer, 32);
  ASSERT_TRUE(first);
  EXPECT_EQ(opened, path("doc.txt") + "\n" + path("prog.sh") + "\n");
  EXPECT_FALSE(testsupport::exists(path("ran")));  // "EDIT" opens a program, never runs it
  EXPECT_EQ(noOpener, 31);
}

TEST(ProcessList, BothSourcesFindThisProgram) {
  const int me = platform::currentProcessId();
  for (auto source : {platform::ProcessSource::Snapshot, platform::ProcessSource::Wmi}) {
    auto list = platform::listProcesses(source);
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.pid == me; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->name, "platform_test");
    if (source == platform::ProcessSource::Snapshot) {
      // The program file itself (the test program answers a link to it as its path).
      EXPECT_EQ(it->path, std::filesystem::canonical(platform::executablePath()).string());
    }
  }
}

TEST(ProcessList, TerminateStopsAProcess) {
  testsupport::Child child({"/bin/sleep", "30"});
  ASSERT_GT(child.pid(), 0);
  platform::Error err;
  EXPECT_TRUE(platform::terminateProcess(child.pid(), &err)) << err.message();
  // The wait of 5 s is far below the 30 s sleep, so a normal end of the child cannot pass for a
  // termination.
  EXPECT_EQ(child.wait(5000), -1);  // killed by a signal
}

}  // namespace
