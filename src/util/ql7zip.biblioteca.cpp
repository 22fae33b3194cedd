// ql7zip's second route: the 7-Zip library driven through its own exported interface
// (CreateObject and the archive handler objects it gives).
//
// The interface is a set of C++ classes whose layout the library fixes (virtual tables
// in its declaration order, property values, wide strings of its own kind). Driving
// it needs those declarations exactly as the library was built with them; no system
// package ships them, and a guess at the layout would call through a wrong table. So on
// this platform the route checks that the library loads and exports its entry point and
// then answers a clear error instead of calling through an unverified layout. The
// component route (libarchive) does the work here; see docs/archive.md.
#include "util/ql7zip.h"

#include <mutex>
#include <string>

#include "platform/platform.h"

namespace {

struct Config {
  std::mutex mu;
  std::string dll;
  std::string dir;
};

Config& cfg() {
  static Config c;
  return c;
}

constexpr const char* kDllPadrao = "7z.so";
constexpr const char* kDllSistema = "/usr/lib/p7zip/7z.so";

// Loads the library and looks for its entry point; raises with what is missing.
void verificaBiblioteca() {
  const std::string dll = ql7zip::getDLL7z();
  std::string erro;
  void* h = platform::loadLibrary(dll, &erro);
  if (!h) throw Eql7z("Biblioteca 7-Zip não encontrada ou inválida: " + dll + " (" + erro + ")");
  const bool temEntrada = platform::librarySymbol(h, "CreateObject") != nullptr;
  platform::freeLibrary(h);
  if (!temEntrada) throw Eql7z("A biblioteca " + dll + " não exporta CreateObject.");
  throw Eql7z("Rota da biblioteca 7-Zip indisponível nesta plataforma (" + dll +
              "): a interface da biblioteca não é usada aqui; use o componente de compactação.");
}

}  // namespace

void ql7zip::setDLL7z(const std::string& pstr7zArq) {
  std::lock_guard<std::mutex> lock(cfg().mu);
  cfg().dll = pstr7zArq;
}

void ql7zip::setDirDLL(const std::string& pstrDir) {
  std::lock_guard<std::mutex> lock(cfg().mu);
  cfg().dir = pstrDir;
}

std::string ql7zip::getDLL7z() {
  std::lock_guard<std::mutex> lock(cfg().mu);
  std::string nome = cfg().dll.empty() ? kDllPadrao : cfg().dll;
  if (platform::extractFileName(nome) != nome) return nome;  // a path: used as given
  if (!cfg().dir.empty()) return platform::joinPath(cfg().dir, nome);
  return cfg().dll.empty() ? kDllSistema : nome;
}

void ql7zip::dllCompacta(const std::string&, const TaryDinStr&, const std::string&,
                         const Tql7zEventos&, std::ostream*) {
  verificaBiblioteca();
}

void ql7zip::dllDescompacta(const std::string&, const std::string&, const std::string&,
                            const std::string&, const Tql7zEventos&, const Tql7zOpcoes&,
                            std::string*, std::istream*, std::ostream*) {
  verificaBiblioteca();
}
