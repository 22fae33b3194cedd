#pragma once
// tarnis-tool: diagnostics for administrators and for our own checks. Each
// subcommand lives in its own file and registers itself with TARNIS_TOOL_COMMAND.
#include <string>
#include <vector>

namespace tool {

// Runs one subcommand; args are the words after the subcommand's name. Returns the
// process exit code. Prints to standard output; never throws (main catches anyway).
using Command = int (*)(const std::vector<std::string>& args);

struct Registrar {
  Registrar(const char* name, const char* usage, Command fn);
};

}  // namespace tool

#define TARNIS_TOOL_CONCAT2(a, b) a##b
#define TARNIS_TOOL_CONCAT(a, b) TARNIS_TOOL_CONCAT2(a, b)
#define TARNIS_TOOL_COMMAND(name, usage, fn) \
  static ::tool::Registrar TARNIS_TOOL_CONCAT(tool_registrar_, __LINE__)(name, usage, fn)
