#pragma once
// Shared test support: a sandbox folder per test with the platform overrides
// pointing into it, paths of the built programs, and running a child process.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace testsupport {

// Path of a program built into the build tree's bin folder ("tarnis-tool", "kelm-sim"...).
// The Windows build adds ".exe"; a program it does not build (the simulators) comes
// from the native build given as TARNIS_NATIVE_BUILD, as a Linux path.
std::string binPath(const std::string& name);
// Path inside the source tree.
std::string sourcePath(const std::string& rel);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);
bool exists(const std::string& path);
// The names in a folder, sorted (none when it cannot be listed).
inline std::set<std::string> namesIn(const std::string& dir) {
  std::vector<platform::DirEntry> es;
  platform::listDirectory(dir, es);
  std::set<std::string> out;
  for (const auto& e : es) out.insert(e.name);
  return out;
}

// Asks pred about every 5 ms until it holds or timeoutMs have passed; pred's last
// answer. For waits on something a test can observe, in place of a fixed sleep.
template <class Pred>
bool waitUntil(Pred pred, int timeoutMs = 5000) {
  const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= fim) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct RunResult {
  int exitCode = -1;  // -1 when killed by a signal or not started
  std::string out;    // standard output
  std::string err;    // standard error
};
// Runs argv[0] with the extra environment given (added to the current one), waits
// at most timeoutMs (then SIGKILL), captures both streams.
RunResult run(const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& env = {}, int timeoutMs = 60000);

// Runs fn in a forked child as an unprivileged user (nobody, group nogroup, when the
// tests run as root; the current user otherwise), so that permission failures are
// real. fn's text comes back through a pipe; an exception becomes "exception: ...".
// "cannot become nobody" or "child died" report a child that could not do the work.
std::string asNobody(const std::function<std::string()>& fn);

// The path under which a Linux program (a native simulator) finds the file: the path
// itself, except in the Windows build, where a Windows path becomes its Linux path.
// For paths inside the data a simulator reads; its arguments are turned by Child.
std::string nativePath(const std::string& path);

// A program's text output with every line ending in a line feed: Windows programs end
// their lines with CR LF (the Windows build turns those into LF; elsewhere unchanged).
std::string text(const std::string& out);

// Trusts the test CA in the PEM file the way the platform's stacks look for roots:
// SSL_CERT_FILE for OpenSSL and libcurl; the Windows build also puts it into the
// machine's "Root" store (WinHTTP), until the sandbox test ends. False when it failed.
bool trustTestCa(const std::string& caPemPath);

// True when a child can run as another, unprivileged user (root on Linux; never
// under wine, which has no other account).
bool canDropToNobody();

// A random hexadecimal text of 2 * bytes characters (keys the test makes itself).
std::string randomHex(std::size_t bytes);

// The program's own variables (names beginning "TARNIS_") and their values, as this
// process has them now.
std::map<std::string, std::string> programVariables();

// The variable that the support adds to the environment of every program it starts:
// a copy of a test program started by a test keeps the program variables its parent
// gave it, where a test program started by anyone else begins without them.
inline constexpr const char* kTestCopyVariable = "TARNIS_TEST_COPY";
// The variables of the test harness itself, kept from whoever started the tests.
inline constexpr const char* kHarnessVariables[] = {"TARNIS_KEEP_SANDBOX", "TARNIS_UPDATE_GOLDEN",
                                                    "TARNIS_UNDER_WINE"};

// Moves this process into a network namespace of its own with only a loopback, when
// the system lets it (root on Linux): the sweeps of 127.0.0.1 and the simulators of a
// test program then meet no other process's servers. Call before any thread exists.
// False (and nothing changed) when it cannot; the test program then shares the
// machine's loopback.
bool enterOwnNetwork();

class NativeProcess;

// A started child process that the test stops (SIGTERM, then SIGKILL) on destruction.
// In the Windows build, a Linux program (argv[0] without a Windows program's extension,
// such as a native simulator from binPath or "/bin/sh") runs through wine with its
// Windows path arguments turned into Linux paths; pid() is then its Linux pid.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  int pid() const { return pid_; }
  void stop();
  int wait(int timeoutMs = 10000);  // exit code, -1 on signal/timeout
 private:
  int pid_ = -1;
  std::shared_ptr<NativeProcess> native_;  // Windows build: a Linux program
};

// The environment overrides that point the platform folders and the user name into
// the sandbox `root`, and the folders it makes for them.
inline std::map<std::string, std::string> sandboxOverrides(const std::string& root) {
  return {
      {"TARNIS_COMMON_APPDATA", root + "/common"},
      {"TARNIS_CENTRAL_SETTINGS_FILE", root + "/central.settings"},
      {"TARNIS_DESKTOP", root + "/desktop"},
      {"TARNIS_COMMON_DESKTOP", root + "/common-desktop"},
      {"XDG_DATA_HOME", root + "/local"},
      {"TARNIS_USER_NAME", "tester"},
      {"HOME", root + "/home"},
  };
}
inline constexpr const char* kSandboxFolders[] = {"common", "desktop", "common-desktop",
                                                  "local",  "home",    "tmp"};

// Fixture: a fresh temporary folder for each test; the common data folder, the
// desktops, local data, temp and the user name point into it through the
// environment overrides. Removed afterwards (kept when TARNIS_KEEP_SANDBOX is set).
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }
  // The environment the overrides set, for child processes.
  std::map<std::string, std::string> sandboxEnv() const { return env_; }

 private:
  std::string root_;
  std::map<std::string, std::string> env_;
  std::map<std::string, std::string> saved_;
};

}  // namespace testsupport
