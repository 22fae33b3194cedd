// tarnis-tool users / write-users: the current user's servers in "tn.json".
#include <cstdio>

#include "app/tool/tool.h"
#include "installer/tn.ArqUsuario.h"
#include "platform/platform.h"
#include "util/qon.lib.JSON.h"

namespace {

// Prints the current user's server list as tab-separated lines, or replaces it with the entries of
// a JSON array file. The listing exits with 0 even when the list is not valid, so a script has to
// read the final valid= line.
int users(const std::vector<std::string>&) {
  TaryTNArqUsuarioServ lista;
  bool valido = tnArqUsuario::validaInstalacaoUsuario(lista);
  for (const auto& s : lista) std::printf("%d\t%s\t%s\n", s.id, s.nm.c_str(), s.dir.c_str());
  std::printf("valid=%d\n", valido ? 1 : 0);
  return 0;
}

int writeUsers(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: tarnis-tool write-users FILE.json\n");
    return 2;
  }
  std::string texto;
  TJSONValue ary;
  // An unreadable file and text that is not a JSON array end alike, with exit code 1.
  if (!platform::readFile(args[0], texto) || !json::tryStrToJsonAry(texto, ary)) {
    std::printf("false\n%s\n", "Lista inválida.");
    return 1;
  }
  TaryTNArqUsuarioServ lista;
  for (const auto& el : ary) {
    // Elements that are not objects are skipped without an error: [1, {...}] writes one entry.
    if (!el.is_object()) continue;
    lista.push_back({json::toInt(el, "id"), json::toStr(el, "nm"), json::toStr(el, "dir")});
  }
  std::string erro;
  if (tnArqUsuario::tryWriteServidor(lista, erro)) {
    std::printf("true\n");
    return 0;
  }
  std::printf("false\n%s\n", erro.c_str());
  return 1;
}

}  // namespace

TARNIS_TOOL_COMMAND("users", "", users);
TARNIS_TOOL_COMMAND("write-users", "FILE.json", writeUsers);
