// tarnis-tool dirs and copy: the folder rules of this process, and one copy by a
// given method with its result code and text.
#include <cstdio>
#include <string>

#include "app/tool/tool.h"
#include "config/qon.lib.Dir.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"

namespace {

// dirs [SWITCHES...]: the switches (e.g. -d, -i) are taken as the program's own.
int dirs(const std::vector<std::string>& args) {
  qlSis::setParametros(args);
  for (const auto& [nome, caminho] : qlDir::todasAsRegras())
    std::printf("%s=%s\n", nome.c_str(), caminho.c_str());
  return 0;
}

// copy METHOD SRC DST: prints "code=N" and "text=" + the code's text with the
// system's message; exit code 0 on success, 1 on a copy failure, 2 on bad usage.
int copy(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: tarnis-tool copy METHOD SRC DST\n");
    return 2;
  }
  int metodo = -1;
  try {
    std::size_t fim = 0;
    metodo = std::stoi(args[0], &fim);
    if (fim != args[0].size()) metodo = -1;
  } catch (...) {
    metodo = -1;
  }
  if (metodo < 0 || metodo > 255) {
    std::fprintf(stderr, "tarnis-tool copy: METHOD is a number from 0 to 255\n");
    return 2;
  }
  const std::uint8_t r =
      qlArq::copiaArquivoVariasFormas(args[1], args[2], static_cast<std::uint8_t>(metodo));
  std::printf("code=%d\ntext=%s\n", r, qlArq::retornaErroCopia(r, r != 0).c_str());
  return r == 0 ? 0 : 1;
}

}  // namespace

TARNIS_TOOL_COMMAND("dirs", "[SWITCHES...]", dirs);
TARNIS_TOOL_COMMAND("copy", "METHOD SRC DST", copy);
