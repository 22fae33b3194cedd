/*
 * Holds one error as separate texts, ids and a type, and builds a single message from them.
 * Creating, refilling and copying all end in setErroCompleto, so the operation name passes through
 * setOperacao on each of these paths. The owner is a raw pointer that is not freed here; it must
 * still be alive whenever setOperacao needs its class name.
 */
#include "util/qon.classe.Error.h"

TqClassError::TqClassError(const TqOwner* powner) : Fowner(powner) {}

void TqClassError::setOperacao(const std::string& pstr) {
  // A name that already has a dot counts as qualified and is stored as is: with an owner of class
  // "TqX", "abre" becomes "TqX.abre", and "TqX.abre" stays unchanged.
  if (!pstr.empty() && Fowner != nullptr && pstr.find('.') == std::string::npos) {
    FstrOperacao = Fowner->className() + "." + pstr;
  } else {
    FstrOperacao = pstr;
  }
}

void TqClassError::setErroCompleto(const std::string& pstrErro, const std::string& pstrMsgtecnica,
                                   const std::string& pstrMsg, const std::string& pstrOperacao,
                                   std::int32_t pintId, std::int16_t pTipoIdErro,
                                   std::int16_t pTipoErro) {
  setErro(pstrErro);
  setMsgTecnica(pstrMsgtecnica);
  setMsg(pstrMsg);
  setOperacao(pstrOperacao);
  setIdErro(pintId, pTipoIdErro);
  setTipo(pTipoErro);
}

std::string TqClassError::getMsgTecnicaCompleta() const {
  std::string r;
  if (!FstrMsg.empty()) r += FstrMsg + "\r\n";
  if (!FstrMsgTecnica.empty()) r += "\r\n" + FstrMsgTecnica + "\r\n";
  if (!FstrOperacao.empty()) r += "Operação: " + FstrOperacao + "\r\n";
  if (!FstrErro.empty()) {
    r += "Erro: " + FstrErro;
  } else if (r.size() >= 2) {
    // Without an error text the last line break is dropped: "Falha\r\n" becomes "Falha". The size
    // test keeps an empty result from underflowing.
    r.resize(r.size() - 2);
  }
  return r;
}

void TqClassError::limpa() {
  FstrMsgTecnica.clear();
  FstrMsg.clear();
  FstrErro.clear();
  FstrOperacao.clear();
  FIntdIdErro = 0;
  FTipoIdErro = 0;
}

bool TqClassError::copy(const TqClassError* pSource, std::unique_ptr<TqClassError>& pDestino) {
  if (pSource == nullptr) return false;
  // The operation copied from an owned source normally has its dot already, so it is not prefixed
  // twice. A null source leaves the destination untouched.
  tryCreateAndSet(pDestino, pSource->Fowner, pSource->FstrErro, pSource->FstrMsgTecnica,
                  pSource->FstrMsg, pSource->FstrOperacao, pSource->FIntdIdErro,
                  pSource->FTipoIdErro, pSource->FtipoErro);
  return true;
}

std::unique_ptr<TqClassError> TqClassError::createAndSet(
    const TqOwner* powner, const std::string& pstrErro, const std::string& pstrMsgtecnica,
    const std::string& pstrMsg, const std::string& pstrOperacao, std::int32_t pintId,
    std::int16_t pTipoIdErro, std::int16_t pTipo) {
  auto e = std::make_unique<TqClassError>(powner);
  e->setErroCompleto(pstrErro, pstrMsgtecnica, pstrMsg, pstrOperacao, pintId, pTipoIdErro, pTipo);
  return e;
}

void TqClassError::tryCreateAndSet(std::unique_ptr<TqClassError>& pDestino, const TqOwner* powner,
                                   const std::string& pstrErro, const std::string& pstrMsgtecnica,
                                   const std::string& pstrMsg, const std::string& pstrOperacao,
                                   std::int32_t pintId, std::int16_t pTipoIdErro,
                                   std::int16_t pTipo) {
  if (pDestino) {
    // The owner must be set first, because setOperacao reads it for the prefix. Refilling in place
    // keeps pointers to the existing object valid.
    pDestino->Fowner = powner;
    pDestino->setErroCompleto(pstrErro, pstrMsgtecnica, pstrMsg, pstrOperacao, pintId, pTipoIdErro,
                              pTipo);
  } else {
    pDestino = createAndSet(powner, pstrErro, pstrMsgtecnica, pstrMsg, pstrOperacao, pintId,
                            pTipoIdErro, pTipo);
  }
}
