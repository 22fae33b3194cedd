// POSIX backend: Linux with /proc; names from the password database and gethostname.
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/system_backend.h"

namespace platform {

std::string systembackend::runningExecutable() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
}

std::vector<std::string> programArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

int currentProcessId() { return static_cast<int>(::getpid()); }

std::string systembackend::logonName() {
  struct passwd pw;
  struct passwd* res = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_name)
    return res->pw_name;
  const char* user = std::getenv("USER");
  if (user && *user) return user;
  return std::to_string(static_cast<unsigned long>(geteuid()));
}

std::string computerName() {
  char buf[HOST_NAME_MAX + 1] = {0};
  // The last byte stays zero, so even a truncated name is terminated.
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::string();
  return buf;
}

std::optional<std::string> getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

bool isAdmin() { return ::geteuid() == 0; }

OsVersion osVersion() {
  // Every supported POSIX system counts as a modern one.
  return OsVersion{};
}

void systembackend::writeDebugLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
