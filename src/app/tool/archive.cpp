// tarnis-tool archive compress|extract|list|test: the archive class for a person to try.
// Exit status 0 only when the operation succeeded; the error text goes to stderr.
#include <cstdio>
#include <string>
#include <vector>

#include "app/tool/tool.h"
#include "util/ql7zip.h"

namespace {

// Gives back the usage status 2, so a caller can print the help and leave in one return.
int uso() {
  std::fprintf(stderr,
               "usage: tarnis-tool archive compress ARCHIVE PATH... [--password P]\n"
               "       tarnis-tool archive extract ARCHIVE FOLDER [NAMES] [--password P]\n"
               "       tarnis-tool archive list ARCHIVE [--password P]\n"
               "       tarnis-tool archive test ARCHIVE [--password P]\n");
  return 2;
}

int falhou(const std::string& erro) {
  std::fprintf(stderr, "%s\n", erro.c_str());
  return 1;
}

int archive(const std::vector<std::string>& args) {
  std::vector<std::string> pos;
  std::string senha;
  // Takes "--password" and the word after it out from any position; the other words keep their
  // order in pos. As the last word it has no value and is bad usage. If it is given twice, the
  // last value wins.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password") {
      if (i + 1 >= args.size()) return uso();
      senha = args[++i];
    } else {
      pos.push_back(args[i]);
    }
  }
  // Both references below point into pos, so the two words must exist before they are bound.
  if (pos.size() < 2) return uso();
  const std::string& cmd = pos[0];
  const std::string& pacote = pos[1];
  std::string erro;
  if (cmd == "compress") {
    if (pos.size() < 3) return uso();
    std::vector<std::string> origem(pos.begin() + 2, pos.end());
    return ql7zip::Compacta(pacote, origem, senha, &erro) ? 0 : falhou(erro);
  }
  if (cmd == "extract") {
    if (pos.size() < 3 || pos.size() > 4) return uso();
    // The command line has the folder before the names, descompacta the names before the folder.
    // "extract a.7z out x.txt" passes "x.txt" and then "out"; without NAMES an empty string goes
    // in.
    const std::string nomes = pos.size() == 4 ? pos[3] : "";
    return ql7zip::descompacta(pacote, nomes, pos[2], senha, &erro) ? 0 : falhou(erro);
  }
  if (cmd == "list") {
    if (pos.size() != 2) return uso();
    TaryDinStr nomes;
    if (!ql7zip::lista(pacote, nomes, senha, &erro)) return falhou(erro);
    for (const auto& n : nomes) std::printf("%s\n", n.c_str());
    return 0;
  }
  if (cmd == "test") {
    if (pos.size() != 2) return uso();
    if (!ql7zip::teste(pacote, senha, &erro)) return falhou(erro);
    std::printf("ok\n");
    return 0;
  }
  return uso();
}

}  // namespace

TARNIS_TOOL_COMMAND("archive", "compress|extract|list|test ARCHIVE ... [--password P]", archive);
