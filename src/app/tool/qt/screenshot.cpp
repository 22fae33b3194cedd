// tarnis-tool-janela screenshot FILE.png [--rows=N] [SWITCHES...]: the window's picture
// for `tarnis-tool screenshot`, in a program of its own because it needs Qt.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/tool/tool.h"
#include "ui/qt/tn.JanelaQt.h"
#include "util/qon.lib.Sistema.h"

namespace {

int screenshotCommand(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: tarnis-tool screenshot FILE.png [--rows=N] [SWITCHES...]\n");
    return 2;
  }
  int linhas = 0;
  std::vector<std::string> chaves;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].rfind("--rows=", 0) == 0)
      linhas = std::atoi(args[i].c_str() + 7);
    else
      chaves.push_back(args[i]);
  }
  // Without switches the window is pictured as it waits for typed data ("-m"): no
  // search goes out on the network and the command ends by itself.
  if (chaves.empty()) chaves.push_back("-m");
  qlSis::setParametros(chaves);
  std::string erro;
  if (!capturaJanelaQt(args[0], linhas, erro)) {
    std::printf("false\n%s\n", erro.c_str());
    return 1;
  }
  std::printf("true\n");
  return 0;
}
TARNIS_TOOL_COMMAND("screenshot", "FILE.png [--rows=N] [SWITCHES...]", screenshotCommand);

}  // namespace
