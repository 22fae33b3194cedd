// The test support's run(): its deadline holds when the output stays open after the
// program ended (a program it started in the background holds the pipes).
#include <signal.h>

#include <chrono>
#include <cstdlib>

#include "support/test_support.h"

namespace {

TEST(RunDeadline, OutputHeldByAProgramItStartedEndsTheRunAtTheDeadline) {
  const auto t0 = std::chrono::steady_clock::now();
  // The background sleep keeps both pipes for half a minute; the shell ends at once.
  const auto r = testsupport::run({"/bin/sh", "-c", "sleep 30 & echo $!"}, {}, 500);
  const auto took = std::chrono::steady_clock::now() - t0;
  if (const int pid = std::atoi(r.out.c_str()); pid > 0) kill(pid, SIGKILL);
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_NE(r.err.find("time-out after 500 ms"), std::string::npos) << r.err;
}

}  // namespace
