// "tn.json" reader: any bytes on disk read as some list (or none), never a crash, and
// a write afterwards leaves a file that reads back exactly.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "installer/tn.ArqUsuario.h"

namespace {
std::string prepara() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/fuzz-tnjson-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("TARNIS_COMMON_APPDATA", dir.c_str(), 1);
    setenv("TARNIS_USER_NAME", "tester", 1);
    std::filesystem::create_directories(dir + "/vorkel");
    std::ofstream(dir + "/vorkel/quillet.exe") << "x";
  }
  return dir + "/vorkel/tn.json";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string arq = prepara();
  {
    std::ofstream f(arq, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  tnArqUsuario::limpaCache();
  TaryTNArqUsuarioServ lista = tnArqUsuario::usuarioServidor();
  TaryTNArqUsuarioServ validos;
  tnArqUsuario::validaInstalacaoUsuario(validos);
  std::string erro;
  if (lista.size() > 3) lista.resize(3);
  if (!tnArqUsuario::tryWriteServidor(lista, erro)) abort();
  tnArqUsuario::limpaCache();
  if (tnArqUsuario::usuarioServidor() != lista) abort();
  // An unreadable file was kept beside it before the write: drop those copies.
  const std::filesystem::path pasta = std::filesystem::path(arq).parent_path();
  for (const auto& e : std::filesystem::directory_iterator(pasta))
    if (e.path().filename().string().rfind("tn.json.corrompido-", 0) == 0)
      std::filesystem::remove(e.path());
  return 0;
}
