// The Windows test support's run(): one deadline for the process and for its output,
// also when the output stays open after the process ended (a program it started holds
// the pipes) or the process itself hangs.
#include <windows.h>

#include <chrono>
#include <cstdlib>

#include "support/test_support.h"

namespace {

// Ends the process whose id a run printed (the holding copy), if any.
void stopPrinted(const std::string& out) {
  const unsigned long pid = std::strtoul(out.c_str(), nullptr, 10);
  if (pid == 0) return;
  if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
    ::TerminateProcess(h, 1);
    ::WaitForSingleObject(h, 3000);
    ::CloseHandle(h);
  }
}

TEST(RunDeadline, TheDeadlineEndsTheRunWhoeverHoldsTheOutput) {
  const std::string holder = testsupport::binPath("pipe-holder");
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    const char* report;
  } cases[] = {
      // The holding copy sleeps for a minute: a run that waited for the end of its
      // output would come back only then.
      {"output held by a program it started", {holder}, "its output is still open"},
      {"process that does not end", {holder, "hold"}, "the process was stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = testsupport::run(c.argv, {}, 1500);
    const auto took = std::chrono::steady_clock::now() - t0;
    stopPrinted(r.out);
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_NE(r.err.find("time-out after 1500 ms"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
  }
}

}  // namespace
