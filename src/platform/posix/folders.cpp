// POSIX backend: freedesktop folder conventions (the home folder, user-dirs.dirs); the
// environment is read on every call.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/folders_backend.h"
#include "platform/platform.h"
#include "platform/posix/acting_posix.h"
#include "platform/text.h"

namespace platform {
namespace {
// Maps each folder kind to a path. An environment variable that is set and non-empty wins;
// otherwise the answer is a fixed default or a path under the home directory. Only the desktop has
// a middle step, the user-dirs.dirs file, which is searched with the home directory already found
// so that a $HOME prefix can be expanded. Every result passes through excludeTrailingSep.
std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

std::string homeDir() {
  const char* h = std::getenv("HOME");
  if (h && *h) return h;
  struct passwd pw;
  struct passwd* res = nullptr;
  char buf[4096];
  // A user without an entry gives return code 0 and a null res, so both are tested. pw_dir points
  // into buf, so it is copied into the returned string while buf still exists.
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir)
    return res->pw_dir;
  return "/";
}

// What xdg-user-dir reads: XDG_DESKTOP_DIR="$HOME/Desktop" in user-dirs.dirs.
std::string userDirsDesktop(const std::string& home, const std::string& config) {
  std::ifstream in(joinPath(config, "user-dirs.dirs"));
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DESKTOP_DIR=";
    const std::string l = text::trimLeft(line, " \t");
    if (l.compare(0, key.size(), key) != 0) continue;
    std::string v = text::trimRight(l.substr(key.size()), "\r \t");
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0)
      v = home + v.substr(5);
    else if (v.empty() || v[0] != '/')
      continue;
    return v;
  }
  return std::string();
}
}  // namespace

std::optional<std::string> foldersbackend::actingFolder(Folder which) {
  const auto* a = posixdetail::actingAccount();
  if (!a) return std::nullopt;
  if (which == Folder::LocalAppData) return joinPath(a->home, ".local/share");
  if (which == Folder::Desktop) {
    const std::string out = userDirsDesktop(a->home, joinPath(a->home, ".config"));
    return out.empty() ? joinPath(a->home, "Desktop") : out;
  }
  return std::nullopt;
}

std::string foldersbackend::systemFolder(Folder which) {
  switch (which) {
    case Folder::CommonAppData:
      return "/var/lib";
    case Folder::LocalAppData:
      return joinPath(homeDir(), ".local/share");
    case Folder::Desktop: {
      const std::string home = homeDir();
      const std::string out =
          userDirsDesktop(home, envOr("XDG_CONFIG_HOME", joinPath(home, ".config")));
      return out.empty() ? joinPath(home, "Desktop") : out;
    }
    case Folder::CommonDesktop:
      return "/usr/share/applications";
    case Folder::Temp:
      return "/tmp";
  }
  return "";
}

}  // namespace platform
