/*
 * Starts programs for the tests, collects their output, and gives each sandbox test its own folder
 * and environment. Both run() and Child go through spawn(), which builds the child's environment
 * from this process's current one, so the variables SetUp sets reach every program started later.
 * run() drains two pipes against a deadline and then reaps the process; Child keeps the pid and
 * reaps it in wait() or stop(). Exit statuses pass through decode(), where -1 stands for anything
 * but a normal exit.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "util/text.h"

extern char** environ;

namespace testsupport {
namespace fs = std::filesystem;

std::string binPath(const std::string& name) { return std::string(TARNIS_BIN_DIR) + "/" + name; }
std::string sourcePath(const std::string& rel) {
  return std::string(TARNIS_SOURCE_DIR) + "/" + rel;
}

// A file that cannot be opened reads as an empty string, the same as an empty file; a test that
// must tell them apart asks exists() too.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

// lstat looks at the name itself, so a symbolic link whose target is gone still counts as
// existing.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

namespace {
// The map keeps one entry per name, so a value in extra replaces the inherited one. The copy mark
// goes in last and no caller can override it.
std::vector<std::string> mergedEnv(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) all[std::string(*e, eq - *e)] = eq + 1;
  }
  for (const auto& [k, v] : extra) all[k] = v;
  all[kTestCopyVariable] = "1";
  std::vector<std::string> out;
  for (const auto& [k, v] : all) out.push_back(k + "=" + v);
  return out;
}

// Returns the pid, or -1 when the start failed. argv[0] must be a path, since posix_spawn does not
// search PATH. A negative descriptor leaves that stream shared with the test program.
int spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          int outFd, int errFd) {
  // The pointer arrays below point into these strings and into argv, so both must live until
  // posix_spawn returns.
  std::vector<std::string> envs = mergedEnv(env);
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : envs) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&fa, errFd, 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
}  // namespace

RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              int timeoutMs) {
  RunResult r;
  int outP[2], errP[2];
  // Close-on-exec keeps the pipe ends out of other children; the copies that dup2 makes on 1 and 2
  // lose the flag and survive the exec.
  if (pipe2(outP, O_CLOEXEC) != 0 || pipe2(errP, O_CLOEXEC) != 0) return r;
  int pid = spawn(argv, env, outP[1], errP[1]);
  // The parent must give up its write ends, or the reads below would never see the end of the
  // output.
  close(outP[1]);
  close(errP[1]);
  if (pid < 0) {
    close(outP[0]);
    close(errP[0]);
    r.err = "spawn failed: " + argv[0];
    return r;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool outOpen = true, errOpen = true, killed = false, held = false;
  while (outOpen || errOpen) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // With a timeout of 500 ms the process is killed at about 500 ms, and reading goes on until
    // about 1500 ms to collect what is still in the pipes.
    if (left <= 0 && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    // Something else (a program it started) still holds the pipes: stop reading.
    if (left <= -1000) {
      held = true;
      break;
    }
    // poll skips a negative descriptor and reports no events for it, so a stream that has ended
    // drops out while the other is still read.
    pollfd p[2] = {{outOpen ? outP[0] : -1, POLLIN, 0}, {errOpen ? errP[0] : -1, POLLIN, 0}};
    poll(p, 2, left > 0 ? static_cast<int>(std::min<long long>(left, 200)) : 200);
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n <= 0) {
        (i == 0 ? outOpen : errOpen) = false;
      } else {
        (i == 0 ? r.out : r.err).append(buf, n);
      }
    }
  }
  close(outP[0]);
  close(errP[0]);
  int status = 0;
  // When the loop gave up on held pipes, the process has already been sent SIGKILL, so this reaps
  // it without a long wait.
  waitpid(pid, &status, 0);
  r.exitCode = held ? -1 : decode(status);
  if (held)
    r.err += "\ntestsupport::run: time-out after " + std::to_string(timeoutMs) +
             " ms (its output is still open)\n";
  return r;
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  pid_ = spawn(argv, env, -1, -1);
}

Child::~Child() { stop(); }

void Child::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // wait() gives -1 both for a timeout and for a death by signal, but clears pid_ only when it
  // reaped the process. A program ended by SIGTERM thus skips the SIGKILL, which could otherwise
  // hit a reused pid.
  if (wait(3000) == -1 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

// Polls about every 5 ms. After a timeout pid_ stays set, so wait() or stop() can be called again;
// once reaped, further calls return -1 at once.
int Child::wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return decode(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

std::map<std::string, std::string> programVariables() {
  std::map<std::string, std::string> out;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq && std::strncmp(*e, "TARNIS_", 7) == 0) out[std::string(*e, eq - *e)] = eq + 1;
  }
  return out;
}

bool enterOwnNetwork() {
  if (::geteuid() != 0) return false;
  // This descriptor is the way back: setns needs it if the loopback cannot be brought up after the
  // switch.
  const int original = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (original < 0) return false;
  bool ok = ::unshare(CLONE_NEWNET) == 0;
  if (ok) {
    // The new namespace's loopback starts down.
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq r{};
    std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads the current flags first and adds IFF_UP to them, so the interface's other flags are
    // kept.
    ok = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &r) == 0 &&
         (r.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &r) == 0);
    if (s >= 0) ::close(s);
    if (!ok && ::setns(original, CLONE_NEWNET) != 0) std::abort();  // no loopback, no way back
  }
  ::close(original);
  return ok;
}

std::string text(const std::string& out) { return out; }

std::string nativePath(const std::string& path) { return path; }

bool trustTestCa(const std::string& caPemPath) {
  // Children started afterwards inherit the variable through mergedEnv().
  return setenv("SSL_CERT_FILE", caPemPath.c_str(), 1) == 0;
}

bool canDropToNobody() { return ::geteuid() == 0; }

std::string asNobody(const std::function<std::string()>& fn) {
  int p[2];
  if (::pipe(p) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(p[0]);
    std::string out;
    if (::geteuid() == 0) {
      struct passwd* pw = ::getpwnam("nobody");
      struct group* gr = ::getgrnam("nogroup");
      // The order matters: groups can be changed only while still root, so setuid comes last.
      if (!pw || ::setgroups(0, nullptr) != 0 || ::setgid(gr ? gr->gr_gid : pw->pw_gid) != 0 ||
          ::setuid(pw->pw_uid) != 0)
        out = "cannot become nobody\n";
    }
    if (out.empty()) {
      try {
        out = fn();
      } catch (const std::exception& e) {
        out = std::string("exception: ") + e.what() + "\n";
      } catch (...) {
        out = "exception\n";
      }
    }
    // The text is the child's whole report, as its exit code is 0 whatever fn did. _exit then
    // leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent.
    const ssize_t w = ::write(p[1], out.data(), out.size());
    (void)w;
    ::_exit(0);
  }
  ::close(p[1]);
  // Reads to the end before waitpid; a child with more text than the pipe holds would otherwise
  // block in write while the parent waited for it.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) out += "child died\n";
  return out;
}

std::string randomHex(std::size_t bytes) {
  std::random_device rd;
  std::string raw;
  for (std::size_t i = 0; i < bytes; ++i) raw += static_cast<char>(rd() & 0xff);
  return text::hex(raw);
}

void SandboxTest::SetUp() {
  std::string base = fs::temp_directory_path().string() + "/tarnis-test-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated buffer.
  std::vector<char> tmpl(base.begin(), base.end());
  tmpl.push_back('\0');
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  root_ = tmpl.data();
  env_ = sandboxOverrides(root_);
  for (const char* d : kSandboxFolders) fs::create_directories(root_ + "/" + d);
  for (const auto& [k, v] : env_) {
    const char* old = std::getenv(k.c_str());
    // The "\x01" mark records a variable that was not set, which TearDown must unset; an empty
    // string is a real value and is restored as such.
    saved_[k] = old ? old : std::string("\x01");
    setenv(k.c_str(), v.c_str(), 1);
  }
}

void SandboxTest::TearDown() {
  for (const auto& [k, v] : saved_) {
    if (v == "\x01")
      unsetenv(k.c_str());
    else
      setenv(k.c_str(), v.c_str(), 1);
  }
  // root_ is empty when mkdtemp failed, as TearDown runs even then; there is no folder to remove.
  if (!std::getenv("TARNIS_KEEP_SANDBOX") && !root_.empty()) {
    std::error_code ec;
    // A test may leave read-only folders behind: open them up first.
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
}

}  // namespace testsupport
