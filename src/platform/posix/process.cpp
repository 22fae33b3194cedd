// POSIX backend: Linux with /proc; programs start detached through posix_spawn, and a
// thread reaps each, so that no child of ours is left as a zombie.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/process_backend.h"
#include "platform/text.h"

extern char** environ;

namespace platform {
namespace {
using namespace shellAnswer;

int answerFor(int e) {
  switch (e) {
    case 0:
      return kOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
      return kAccessDenied;
    case ENOEXEC:
      return kBadFormat;
    case ENOMEM:
      return kOutOfMemory;
    default:
      return kAccessDenied;
  }
}

// A bare name is looked for in the current folder, then along PATH, as the shell does.
std::string lookUp(const std::string& file) {
  if (file.find('/') != std::string::npos) return file;
  if (::access(file.c_str(), F_OK) == 0) return "./" + file;
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find(':', i);
    if (j == std::string::npos) j = p.size();
    std::string dir = p.substr(i, j - i);
    std::string cand = (dir.empty() ? std::string(".") : dir) + "/" + file;
    if (::access(cand.c_str(), X_OK) == 0) return cand;
    i = j + 1;
  }
  return file;
}

// Starts argv detached: new session, standard streams on /dev/null, working folder dir,
// no descriptor of ours beyond the three, default signal handling. One posix_spawn
// (a vfork-like clone: no copy of this process's memory map), which reports an exec
// failure itself. Returns 0 when the program was executed, else the errno of the
// failure. The child is reaped by a thread of its own, so that it never stays a zombie
// while this process lives; a child reaped elsewhere ends that thread at once.
int spawnDetached(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t fa;
  if (int e = ::posix_spawnattr_init(&attr)) return e;
  if (int e = ::posix_spawn_file_actions_init(&fa)) {
    ::posix_spawnattr_destroy(&attr);
    return e;
  }
  sigset_t none, dfl;
  sigemptyset(&none);
  sigemptyset(&dfl);
  for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2})
    sigaddset(&dfl, sig);
  int e = ::posix_spawnattr_setflags(
      &attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (e == 0) e = ::posix_spawnattr_setsigmask(&attr, &none);
  if (e == 0) e = ::posix_spawnattr_setsigdefault(&attr, &dfl);
  for (int fd = 0; e == 0 && fd < 3; ++fd)
    e = ::posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_RDWR, 0);
  // Our sockets and lock files must not live on in the started program.
  if (e == 0) e = ::posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (e == 0 && !dir.empty()) e = ::posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid = -1;
  if (e == 0) e = ::posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&fa);
  ::posix_spawnattr_destroy(&attr);
  if (e != 0) return e;
  try {
    std::thread([pid] {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread: the started program is reaped when this process ends.
  }
  return 0;
}

std::string readLink(const std::string& path) {
  char buf[4096];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// A /proc file of a process that may end while we read it: "" then, never a throw.
std::string readSmall(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > (1u << 20)) break;
  }
  ::close(fd);
  return out;
}

std::string comm(const std::string& procDir) {
  std::string c = readSmall(procDir + "/comm");
  while (!c.empty() && c.back() == '\n') c.pop_back();
  return c;
}
}  // namespace

std::string processbackend::findProgram(const std::string& file) { return lookUp(file); }

bool processbackend::isProgram(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

int processbackend::openDocument(const std::string&, const std::string& path, const std::string&,
                                 const std::string& dir, bool) {
  // Documents and folders go to the desktop's opener; "EDIT" too, which opens the file
  // in the program associated with its type.
  const std::string opener = lookUp("xdg-open");
  if (::access(opener.c_str(), X_OK) != 0) return kNoAssociation;
  return answerFor(spawnDetached({opener, path}, dir));
}

int processbackend::startProgram(const std::vector<std::string>& args, const std::string& dir,
                                 bool) {
  return answerFor(spawnDetached(args, dir));
}

bool processbackend::terminate(int pid, Error* err) {
  if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) return true;
  *err = Error::last();
  return false;
}

std::vector<ProcessInfo> listProcesses(ProcessSource source) {
  std::vector<ProcessInfo> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (struct dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    if (!*name ||
        !std::all_of(name, name + std::strlen(name), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::string procDir = std::string("/proc/") + name;
    ProcessInfo info;
    info.pid = std::atoi(name);
    // The parent's pid is the fourth field of stat, after the name in parentheses.
    const std::string stat = readSmall(procDir + "/stat");
    const std::size_t fecha = stat.rfind(')');
    if (fecha != std::string::npos) {
      int pai = 0;
      char estado = 0;
      if (std::sscanf(stat.c_str() + fecha + 1, " %c %d", &estado, &pai) == 2) info.parentPid = pai;
    }
    std::string cmdline = readSmall(procDir + "/cmdline");
    std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    if (source == ProcessSource::Snapshot) {
      std::string exe = readLink(procDir + "/exe");
      const std::string deleted = " (deleted)";
      if (exe.size() > deleted.size() &&
          exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
      info.path = exe;
      // Another user's process hides its exe link; its name still shows.
      info.name = !exe.empty()     ? extractFileName(exe)
                  : !argv0.empty() ? extractFileName(argv0)
                                   : comm(procDir);
    } else {
      if (!argv0.empty() && argv0[0] == '/') info.path = argv0;
      info.name = !argv0.empty() ? extractFileName(argv0) : comm(procDir);
    }
    if (info.name.empty()) continue;
    out.push_back(std::move(info));
  }
  ::closedir(d);
  return out;
}

}  // namespace platform
