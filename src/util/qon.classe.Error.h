#pragma once
// TqClassError: one error as a user message, a technical message, an error text, the
// operation in which it arose, a numeric id with its kind and an error kind. Its JSON
// form lives with the JSON helpers (erroToJson / jsonToErro in qon.lib.JSON.h).
// Plain value type; no operation throws.
#include <cstdint>
#include <memory>
#include <string>

// Anything that owns errors: gives the class name that setOperacao puts in front of an
// operation text without a dot ("TqlJSONObj" + "." + "lista").
class TqOwner {
 public:
  virtual ~TqOwner() = default;
  virtual std::string className() const = 0;
};

class TqClassError {
 public:
  static constexpr std::int16_t kTipoErroPadrao = 100;  // error kind at creation

  // create(powner): kind 100, everything else empty. The owner is not owned.
  explicit TqClassError(const TqOwner* powner = nullptr);

  void setMsgTecnica(const std::string& p) { FstrMsgTecnica = p; }
  void setMsg(const std::string& p) { FstrMsg = p; }
  void setErro(const std::string& p) { FstrErro = p; }
  void setTipo(std::int16_t p) { FtipoErro = p; }
  void setIdErro(std::int32_t pintId, std::int16_t pTipoIdErro) {
    FIntdIdErro = pintId;
    FTipoIdErro = pTipoIdErro;
  }
  // Stores the text; a non-empty text without "." on an error with an owner gets the
  // owner's class name and "." in front.
  void setOperacao(const std::string& pstr);
  // The six setters in order: erro, msg técnica, msg, operação, id + kind, error kind.
  void setErroCompleto(const std::string& pstrErro, const std::string& pstrMsgtecnica,
                       const std::string& pstrMsg, const std::string& pstrOperacao,
                       std::int32_t pintId, std::int16_t pTipoIdErro, std::int16_t pTipoErro);

  const std::string& getMsgTecnica() const { return FstrMsgTecnica; }
  const std::string& getMsg() const { return FstrMsg; }
  const std::string& getErro() const { return FstrErro; }
  const std::string& getOperacao() const { return FstrOperacao; }
  std::int32_t getIdErro() const { return FIntdIdErro; }
  std::int16_t getTipoErro() const { return FTipoIdErro; }  // the id's kind
  std::int16_t getTipo() const { return FtipoErro; }        // the error kind
  const TqOwner* getOwner() const { return Fowner; }
  void setOwner(const TqOwner* p) { Fowner = p; }

  // One text for display: message, empty line, technical message, "Operação: ...",
  // "Erro: ..."; no trailing line break.
  std::string getMsgTecnicaCompleta() const;
  // Empties the four texts, id and id kind 0; error kind and owner stay.
  void limpa();

  // false when there is no source; otherwise tryCreateAndSet on the destination with
  // all the source's values and owner, and true.
  static bool copy(const TqClassError* pSource, std::unique_ptr<TqClassError>& pDestino);
  static std::unique_ptr<TqClassError> createAndSet(
      const TqOwner* powner, const std::string& pstrErro, const std::string& pstrMsgtecnica,
      const std::string& pstrMsg, const std::string& pstrOperacao, std::int32_t pintId,
      std::int16_t pTipoIdErro, std::int16_t pTipo);
  // An existing destination gets the owner replaced and all values set; an empty one
  // is created with createAndSet.
  static void tryCreateAndSet(std::unique_ptr<TqClassError>& pDestino, const TqOwner* powner,
                              const std::string& pstrErro, const std::string& pstrMsgtecnica,
                              const std::string& pstrMsg, const std::string& pstrOperacao,
                              std::int32_t pintId, std::int16_t pTipoIdErro, std::int16_t pTipo);

 private:
  std::string FstrMsgTecnica;
  std::string FstrMsg;
  std::string FstrErro;
  std::string FstrOperacao;
  std::int32_t FIntdIdErro = 0;
  std::int16_t FTipoIdErro = 0;
  const TqOwner* Fowner = nullptr;
  std::int16_t FtipoErro = kTipoErroPadrao;
};
