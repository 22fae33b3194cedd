/*
 * Maps the first command line word to a subcommand function and runs it with the remaining words.
 * Registrar objects fill the map during static initialization, so main finds it complete. The
 * function's result becomes the exit status; a std::exception gives 1, an unknown or absent
 * command 2.
 */
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "app/tool/tool.h"

namespace tool {
namespace {
struct Entry {
  const char* usage;
  Command fn;
};
std::map<std::string, Entry>& registry() {
  // Built on first use, because registrars in different source files run in no fixed order and the
  // first one needs an existing map.
  static std::map<std::string, Entry> r;
  return r;
}
}  // namespace

Registrar::Registrar(const char* name, const char* usage, Command fn) {
  // A repeated name replaces the earlier entry.
  registry()[name] = Entry{usage, fn};
}
}  // namespace tool

int main(int argc, char** argv) {
  auto& reg = tool::registry();
  auto uso = [&](std::FILE* f) {
    std::fprintf(f, "usage: tarnis-tool COMMAND ARGS...\n");
    for (const auto& [name, e] : reg) std::fprintf(f, "  %s %s\n", name.c_str(), e.usage);
  };
  if (argc >= 2) {
    const std::string a = argv[1];
    if (a == "--help" || a == "-h" || a == "help") {  // asked for: standard output, success
      uso(stdout);
      return 0;
    }
  }
  if (argc < 2 || reg.find(argv[1]) == reg.end()) {
    if (argc >= 2) std::fprintf(stderr, "tarnis-tool: unknown command \"%s\"\n", argv[1]);
    uso(stderr);
    return 2;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    return reg[argv[1]].fn(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnis-tool: %s\n", e.what());
    return 1;
  }
}
