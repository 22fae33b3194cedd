// The main of every test program: each test starts from the same set of the program's
// own variables (TARNIS_*), whatever the caller's environment held and whatever an
// earlier test of the same program left set. A test program started by a test (a
// copy run in another namespace or folder) keeps the set its parent gave it.
// Where it may, every test program runs in a network namespace of its own, so that no
// other process answering on 127.0.0.1 (another run's simulators) changes a result; a
// copy stays in the namespace its parent chose for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "support/test_support.h"

namespace {

std::map<std::string, std::string>& baseline() {
  static std::map<std::string, std::string> b;
  return b;
}

void restoreBaseline() {
  for (const auto& [k, v] : testsupport::programVariables())
    if (!baseline().count(k)) unsetenv(k.c_str());
  for (const auto& [k, v] : baseline()) setenv(k.c_str(), v.c_str(), 1);
}

class CleanVariables : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { restoreBaseline(); }
};

}  // namespace

int main(int argc, char** argv) {
  const auto given = testsupport::programVariables();
  if (given.count(testsupport::kTestCopyVariable)) {
    baseline() = given;
  } else {
    if (!testsupport::enterOwnNetwork())
      std::fprintf(stderr,
                   "note: no network namespace of its own (not root): these tests share the "
                   "machine's loopback\n");
    for (const char* k : testsupport::kHarnessVariables)
      if (auto it = given.find(k); it != given.end()) baseline().insert(*it);
  }
  restoreBaseline();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new CleanVariables);
  return RUN_ALL_TESTS();
}
