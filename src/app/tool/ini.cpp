// tarnis-tool ini-save IN OUT: opens IN as the installer does (read-only, full
// reading, [quillet] "servidor.procura" false) and saves the whole configuration to
// OUT (salvaComo); prints "true" or "false".
// tarnis-tool ini-get FILE SECTION KEY: the value the readers give for that key
// (after defaults and repairs); signing keys and passwords are shown only as set or
// not set.
#include <cstdio>

#include "app/tool/tool.h"
#include "config/erp.ini.h"
#include "config/lib.IniFile.h"

namespace {

int iniSave(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "uso: ini-save IN OUT\n");
    return 2;
  }
  TqIni* ini = TqIni::abreIniInstalador(args[0]);
  bool ok = ini->salvaComo(args[1]);
  std::printf("%s\n", ok ? "true" : "false");
  return ok ? 0 : 1;
}

int iniGet(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::fprintf(stderr, "uso: ini-get FILE SECTION KEY\n");
    return 2;
  }
  TqIni ini(args[0], true, true);
  std::string v = ini.valorEfetivo(args[1], args[2]);
  for (const char* secret : {"wsKeyJWT", "sawKeyJWT", "httpKeyJWT", "proxy.senha"})
    if (ini::sameName(args[2], secret)) v = v.empty() ? "(vazia)" : "(definida)";
  std::printf("%s\n", v.c_str());
  return 0;
}

}  // namespace

TARNIS_TOOL_COMMAND("ini-save", "IN OUT", iniSave);
TARNIS_TOOL_COMMAND("ini-get", "FILE SECTION KEY", iniGet);
