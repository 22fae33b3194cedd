// Test probe: prints every folder rule as name=path for the process it runs in
// (copied into a test's sandbox, so that "the executable's folder" lies there).
// Arguments: "dll:NAME" prints getDiretorioDllStr(NAME); anything else is taken as
// a command-line switch of the program.
#include <cstdio>
#include <string>
#include <vector>

#include "config/qon.lib.Dir.h"
#include "util/qon.lib.Sistema.h"

int main(int argc, char** argv) {
  std::vector<std::string> params, dlls;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("dll:", 0) == 0)
      dlls.push_back(a.substr(4));
    else
      params.push_back(a);
  }
  qlSis::setParametros(params);
  for (const auto& [nome, caminho] : qlDir::todasAsRegras())
    std::printf("%s=%s\n", nome.c_str(), caminho.c_str());
  for (const auto& d : dlls)
    std::printf("getDiretorioDllStr(%s)=%s\n", d.c_str(), qlDir::getDiretorioDllStr(d).c_str());
  return 0;
}
