// tarnis-tool switches ARGS...: how the programs read the given parameters; one line
// per switch of the table, "name=0|1".
#include <cstdio>

#include "app/tool/tool.h"
#include "util/qon.lib.Sistema.h"

namespace {

int switchesCommand(const std::vector<std::string>& args) {
  qlSis::setParametros(args);
  for (const auto& s : qlSis::switches())
    std::printf("%s=%d\n", s.nome, qlSis::isSwitch(s.nome, s.prefixos) ? 1 : 0);
  return 0;
}

}  // namespace

TARNIS_TOOL_COMMAND("switches", "ARGS...", switchesCommand);
