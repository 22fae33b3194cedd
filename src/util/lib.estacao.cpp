#include "util/lib.estacao.h"

#include <atomic>
#include <stdexcept>

namespace {

// Constant-initialised to null, so instala may run from another file's static initialiser without
// depending on initialisation order.
std::atomic<const estacao::Implementacao*> gImpl{nullptr};

const estacao::Implementacao& impl() {
  const estacao::Implementacao* p = gImpl.load(std::memory_order_acquire);
  if (!p)
    throw std::logic_error(
        "Programa montado sem tarnis_app_util (pasta comum e instalação de executáveis).");
  return *p;
}

}  // namespace

namespace estacao {
void instala(const Implementacao* pimpl) { gImpl.store(pimpl, std::memory_order_release); }
}  // namespace estacao

std::string getDirComum(bool pbolCria, bool pbolPermiteDirExe) {
  return impl().getDirComum(pbolCria, pbolPermiteDirExe);
}
bool isDirExe() { return impl().isDirExe(); }
std::string getParamDeAllDir() { return impl().getParamDeAllDir(); }
std::string getExeInstalador() { return impl().getExeInstalador(); }

void logInstalador(const std::string& pstrMsg, bool pbolMostra) {
  // Loads the pointer itself instead of going through impl(), because a log call must not throw
  // when nothing is installed.
  if (const auto* p = gImpl.load(std::memory_order_acquire)) p->logInstalador(pstrMsg, pbolMostra);
}
void setMensagemLogInstalador(std::function<void(const std::string&)> pfnMostra) {
  impl().setMensagemLogInstalador(std::move(pfnMostra));
}

bool instalaExecutavel(const std::string& pstrOrigem, const std::string& pstrDestino,
                       std::string& pstrErro, const TfornecedorExecutavel& pfornecedor,
                       int pintEsperaTravaMs) {
  return impl().instalaExecutavel(pstrOrigem, pstrDestino, pstrErro, pfornecedor,
                                  pintEsperaTravaMs);
}
bool instalaExecutavelPreparado(const std::string& pstrPreparado, const std::string& pstrDestino,
                                std::string& pstrErro, bool pbolSomenteSeMaisNovo,
                                int pintEsperaTravaMs) {
  return impl().instalaExecutavelPreparado(pstrPreparado, pstrDestino, pstrErro,
                                           pbolSomenteSeMaisNovo, pintEsperaTravaMs);
}
bool substituiExecutavel(const std::string& pstrExecutavel, const std::string& pstrNovo,
                         std::string& pstrErro) {
  return impl().substituiExecutavel(pstrExecutavel, pstrNovo, pstrErro);
}
