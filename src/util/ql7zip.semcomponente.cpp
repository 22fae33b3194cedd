// The archive component where the build has none (the Windows build until 7-Zip's
// own library drives it there): every operation fails with a clear text, so that
// ql7zip answers an error instead of a wrong result. Chosen by the build in place of
// ql7zip.libarchive.cpp.
#include <string>
#include <vector>

#include "util/ql7zip.detail.h"

namespace ql7zip_detail {
namespace {
[[noreturn]] void semComponente(const std::string& pstrArquivo) {
  throw Falha(kErroSemSuporte,
              "Componente de compactação indisponível nesta versão: " + pstrArquivo);
}
}  // namespace

void verificaCaminho(const std::string& base, const std::string&, bool) { semComponente(base); }

void componenteExtrai(const PedidoExtracao& p) { semComponente(p.arquivo); }

void componenteLista(const std::string& pstrArquivo, const std::string&, bool, TaryDinStr&) {
  semComponente(pstrArquivo);
}

void componenteTesta(const std::string& pstrArquivo, const std::string&, const Tql7zEventos&) {
  semComponente(pstrArquivo);
}

void componenteCompacta(const std::string& pstrArquivo, const std::vector<ItemCompactar>&,
                        const std::string&, const Tql7zEventos&) {
  semComponente(pstrArquivo);
}

}  // namespace ql7zip_detail
