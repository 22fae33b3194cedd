#pragma once
// Runs a check in a child process as an unprivileged user (nobody when the tests run
// as root), so that permission failures are real. The check returns its failures as
// text, one per line; "" means it passed.
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace arquivotest {

inline std::string comoNobody(const std::function<std::string()>& fn) {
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
    const ssize_t w = ::write(p[1], out.data(), out.size());
    (void)w;
    ::_exit(0);
  }
  ::close(p[1]);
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

// Collects failures for comoNobody: check(cond, "what") appends "what\n" when false.
struct Falhas {
  std::string texto;
  void check(bool cond, const std::string& oque) {
    if (!cond) texto += oque + "\n";
  }
};

}  // namespace arquivotest
