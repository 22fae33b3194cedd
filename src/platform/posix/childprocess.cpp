// POSIX backend: posix_spawn with this process's environment and streams, then waitpid.
#include "platform/childprocess.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

// Starts a program with its path as argv[0], waits for its end and returns its exit code, or -1.
extern char** environ;

namespace platform {

int runAndWait(const std::string& path, const std::vector<std::string>& args, Error* err) {
  std::vector<std::string> todos;
  todos.reserve(args.size() + 1);
  todos.push_back(path);
  todos.insert(todos.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : todos) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int r = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns its error number instead of setting errno.
  if (r != 0) {
    if (err) *err = Error(r);
    return -1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (err) *err = Error::last();
      return -1;
    }
  }
  if (err) *err = Error();
  // Death by a signal also gives -1, but with err cleared, unlike a failed start or wait.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace platform
