// The main of every test program: each test starts from the same set of the program's
// own variables (TARNIS_*), whatever the caller's environment held and whatever an
// earlier test of the same program left set. A test program started by a test (a
// copy run in another namespace or folder) keeps the set its parent gave it.
// Where it may, every test program runs in a network namespace of its own, so that no
// other process answering on 127.0.0.1 (another run's simulators) changes a result; a
// copy stays in the namespace its parent chose for it. What the code keeps beside its
// program (downloads, libraries, a seed configuration) goes to a programs folder of the
// test program's own, which holds a link to the test program and goes at the end; the
// build's programs folder stays as the build made it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

// The link in the programs folder of the test program that started the tests, for the
// copies it starts.
constexpr const char* kProgramVariable = "TARNIS_TEST_PROGRAM";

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

// A fresh folder under the temporary folder with a link to this program; empty when
// it cannot be made (the real folder is used then).
std::string ownProgramsFolder() {
  namespace fs = std::filesystem;
  const std::string real = platform::executablePath();
  std::error_code ec;
  const fs::path dir =
      fs::temp_directory_path(ec) / ("tarnis-programs-" + testsupport::randomHex(6));
  if (ec || !fs::create_directory(dir, ec)) return "";
  const fs::path link = dir / fs::path(real).filename();
  fs::create_symlink(real, link, ec);
  if (ec) {
    fs::remove_all(dir, ec);
    return "";
  }
  platform::setExecutablePath(link.string());
  return dir.string();
}

}  // namespace

int main(int argc, char** argv) {
  const auto given = testsupport::programVariables();
  // The build lists the cases of every program (ctest's registration): nothing runs.
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::string(argv[i]) == "--gtest_list_tests";
  if (given.count(testsupport::kTestCopyVariable)) {
    baseline() = given;
  } else {
    if (!listing && !testsupport::enterOwnNetwork())
      std::fprintf(
          stderr,
          "note: no network namespace of its own (none may be made here): these tests share the "
          "machine's loopback\n");
    for (const char* k : testsupport::kHarnessVariables)
      if (auto it = given.find(k); it != given.end()) baseline().insert(*it);
    // No test reads the machine's central settings: an empty name means none (a
    // sandbox points it into its own folder).
    baseline()["TARNIS_CENTRAL_SETTINGS_FILE"] = "";
  }
  std::string programs;
  if (!given.count(testsupport::kTestCopyVariable)) {
    programs = ownProgramsFolder();
    if (!programs.empty()) {
      baseline()[kProgramVariable] = platform::executablePathSet();
      setenv(kProgramVariable, platform::executablePathSet().c_str(), 1);
    }
  } else if (auto it = given.find(kProgramVariable); it != given.end()) {
    // A copy of the same program file shares its parent's programs folder; a copy put
    // somewhere else on purpose (a test of the program's own folder) keeps its place.
    std::error_code ec;
    if (std::filesystem::equivalent(it->second, platform::executablePath(), ec) && !ec)
      platform::setExecutablePath(it->second);
  }
  restoreBaseline();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new CleanVariables);
  const int r = RUN_ALL_TESTS();
  if (!programs.empty() && !std::getenv("TARNIS_KEEP_SANDBOX")) {
    std::error_code ec;
    std::filesystem::remove_all(programs, ec);
  }
  return r;
}
