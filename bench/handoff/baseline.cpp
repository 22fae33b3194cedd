// Baseline of the hand-off benchmark: a program linked with the installer's libraries
// that does nothing but start the updater stub with posix_spawn.
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include "app/tarnis.h"
#ifdef TARNIS_WITH_QT
#include "ui/qt/tn.JanelaQt.h"
#endif

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // Keep the installer's code linked in, as in the real executable.
  if (argc > 99) return tarnisExecuta({});
#ifdef TARNIS_WITH_QT
  if (argc > 98) return executaJanelaQt(argc, argv);
#endif
  std::string exe = argv[1];
  char* args[] = {argv[1], nullptr};
  pid_t pid;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, args, environ) != 0) return 1;
  return 0;
}
