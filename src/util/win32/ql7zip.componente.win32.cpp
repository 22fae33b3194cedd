// Win32 backend of ql7zip: the archive component is the carried 7z.dll of the program's
// own word size, driven through the library route (sevenzip/ql7zip.interface.cpp).
// Windows 7 or later. Chosen by the build in place of ql7zip.libarchive.cpp.
#include <string>
#include <vector>

#include "platform/fileattr.h"
#include "platform/platform.h"
#include "util/ql7zip.detail.h"

namespace ql7zip_detail {
namespace {

// A failure of the route, as the component's: no second route is tried after it.
template <typename F>
void pelaBiblioteca(F&& f) {
  try {
    f();
  } catch (const Falha&) {
    throw;
  } catch (const std::exception& e) {
    throw Falha(kErroBiblioteca, e.what());
  }
}

}  // namespace

// As on POSIX, and also: a ':' inside a name would write an alternate data stream of
// another file, and a junction or symbolic link (a reparse point) is never passed through.
void verificaCaminho(const std::string& base, const std::string& rel, bool pbolSubstituir) {
  if (rel.find(':') != std::string::npos)
    throw Falha(kErroNomeInseguro, "Entrada recusada (nome inválido no Windows): " + rel);
  verificaPartes(base, rel, pbolSubstituir, '\\');
}

void componenteExtrai(const PedidoExtracao& p) {
  pelaBiblioteca([&] {
    bibliotecaDescompacta(ql7zip::getDLL7z(), p.arquivo, p.nomes, p.destino, p.senha, p.eventos,
                          p.opcoes, nullptr, false, nullptr, nullptr);
  });
}

void componenteLista(const std::string& pstrArquivo, const std::string& pstrSenha, bool,
                     TaryDinStr& pary) {
  pelaBiblioteca([&] {
    TaryDinStr lista;
    bibliotecaDescompacta(ql7zip::getDLL7z(), pstrArquivo, {}, "", pstrSenha, {}, {}, &lista, false,
                          nullptr, nullptr);
    pary = std::move(lista);
  });
}

void componenteTesta(const std::string& pstrArquivo, const std::string& pstrSenha,
                     const Tql7zEventos& peventos) {
  pelaBiblioteca([&] { bibliotecaTeste(pstrArquivo, pstrSenha, peventos); });
}

void componenteCompacta(const std::string& pstrArquivo, const std::vector<ItemCompactar>& paryItens,
                        const std::string& pstrSenha, const Tql7zEventos& peventos) {
  pelaBiblioteca(
      [&] { bibliotecaCompacta(ql7zip::getDLL7z(), pstrArquivo, paryItens, pstrSenha, peventos); });
}

}  // namespace ql7zip_detail
