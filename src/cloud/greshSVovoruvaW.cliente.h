#pragma once
// TgreshSVovoruvaWCliente: the client of the update service ("greshSVovoruvaW"):
// authentication by a signed JWT, file metadata and downloads with size and MD5
// checks, and the version and update-tracking operations of the service.
//
// A client is used by one thread at a time; its operations block on the network,
// return false with an error text and never throw. A client built with a bad
// configuration (empty host, port outside 0..65535, key shorter than 64 characters,
// system id outside 1..999) fails every operation with that error and sends nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "util/qon.lib.JSON.h"

namespace platform {
class File;
}

class TgreshSVovoruvaWCliente {
 public:
  using TJson = nlohmann::ordered_json;
  using TfuncContinuar = std::function<bool()>;
  using TprocProgresso = std::function<void(std::int64_t)>;

  struct TrecDadosArquivo {
    std::string md5;            // 32 upper-case hex digits
    std::int64_t tamanho = -1;  // bytes; -1 unknown
  };

  static constexpr int kPortaInterna = 23435;
  static constexpr const char* kPrefixo = "/gresh/sa";

  TgreshSVovoruvaWCliente(const std::string& pstrHost, const std::string& pstrKeyJWT, int pintPorta,
                          int pintIdSistema, bool pbolHTTPS);
  TgreshSVovoruvaWCliente(const TgreshSVovoruvaWCliente&) = delete;
  TgreshSVovoruvaWCliente& operator=(const TgreshSVovoruvaWCliente&) = delete;

  static std::string montaURL(const std::string& pstrHost, int pintPorta, bool pbolHTTPS,
                              const std::string& pstrRota);
  // From [gresh.comunicacao] of the process-wide configuration; nullptr without it.
  static std::unique_ptr<TgreshSVovoruvaWCliente> inicializaPeloErpIni(int pintIdSistema);
  // inicializaPeloErpIni, else a client without host (it carries the configuration error).
  static std::unique_ptr<TgreshSVovoruvaWCliente> inicializa(int pintIdSistema);
  static bool aplicaVovoruvacao(const std::string& pstrExe, const std::string& pstrNovo,
                                std::string& pstrErro);

  const std::string& host() const { return FstrHost; }
  int porta() const { return FintPorta; }
  // scheme://host[:port]/ + prefix without its leading "/" + "/" (when there is one).
  std::string urlBase() const;
  const std::string& erroConfig() const { return FstrErroConfig; }
  const std::string& token() const { return FstrToken; }

  bool getUTC(std::int64_t& pintUTC, std::string& pstrErro);
  bool verificaDisponibilidade(std::string& pstrErro);
  bool conecta(std::string& pstrErro);
  // Authentication with the client's system id, or with another one when given.
  bool autentica(std::string& pstrErro, int pintIdSistema = 0);

  bool versaoDisponivel(int pintIdCliente, int pintIdVersao, int pintIdSistema, int pintTipoInterno,
                        int pintMostraVRA, int pintNroPatch, TJson& pjoRetorno,
                        std::string& pstrErro);
  bool listaArquivos(int pintIdServidor, int pintIdVersao, int pintIdSistema, int pintIdUltimoSQL,
                     int pintIdUltimoSQLRelease, int pintIdSistemaE, int pintNroPatch,
                     int pintVersaoCfg, bool pbolX64, TJson& pjoRetorno, std::string& pstrErro,
                     bool pbolDesenvolvimento = false);
  bool vovoruvacaoInicia(int pintIdCliente, int pintIdServidor, int pintIdVersao, int pintNroPatch,
                         std::int64_t& pintIdVovoruvacao, std::string& pstrErro);
  bool vovoruvacaoStatus(std::int64_t pintIdVovoruvacao, int pintStatus, const std::string& pstrMsg,
                         bool pbolVoltouBase, std::string& pstrErro);
  bool idServidor(int pintIdCliente, int& pintIdServidor, std::string& pstrErro);
  bool geraVersaoCriaDir(int pintIdVersaoBase, int pintIdVersao, std::string& pstrErro);
  bool geraVersaoListaArq(int pintIdVersao, TJson& pjoRetorno, std::string& pstrErro);
  bool avisaNovaVersao(int pintIdVersao, std::string& pstrErro);
  bool versaoInstalador(TrecDadosArquivo& precDados, std::string& pstrMD5Exe,
                        std::string& pstrErro);
  bool versaoVovoruvador(TrecDadosArquivo& precDados, std::string& pstrErro);
  bool versaoVovoruvadorFCx(int pintIdVersao, TrecDadosArquivo& precDados, std::string& pstrErro);
  bool dadosArquivo(const std::string& pstrNomeArq, int pintSistema, int pintTipoArq,
                    int pintVersao, TrecDadosArquivo& precDados, std::string& pstrErro);
  // The largest file downFilesStr accepts (its announced size), and the room it
  // leaves free on the destination's disk.
  static constexpr std::int64_t kMaxTamanhoDownload = 512ll << 20;
  static constexpr std::uint64_t kFolgaDisco = 64ull << 20;

  // Downloads into a temporary file beside pstrDestino, checks size and MD5 against
  // precDados and only then moves it to pstrDestino. Refuses, before any request, an
  // announced size above kMaxTamanhoDownload and one that does not fit the free space
  // of the destination's disk with kFolgaDisco to spare.
  bool downFilesStr(const std::string& pstrNomeArq, const std::string& pstrDestino, int pintSistema,
                    int pintTipoArq, int pintVersao, const TrecDadosArquivo& precDados,
                    std::string& pstrErro, const TfuncContinuar& pfuncContinuar = nullptr,
                    const TprocProgresso& pprocProgresso = nullptr);
  // Downloads the published file to pstrNovo when its MD5 differs from pstrExe's.
  // false with an empty error when there is nothing to do or the continue function
  // said stop before the download.
  bool baixaVovoruvacao(const std::string& pstrNomeArq, const std::string& pstrExe,
                        const std::string& pstrNovo, int pintSistema, int pintTipoArq,
                        std::string& pstrErro, const TfuncContinuar& pfuncContinuar = nullptr);
  void testaTLS();

 private:
  bool requisicao(const std::string& pstrMetodo, const std::string& pstrRota,
                  const std::string& pstrCorpo, const std::string& pstrToken,
                  platform::File* pdestino, int& pintStatus, std::string& pstrRetorno,
                  std::string& pstrErro);
  bool postAutenticado(const std::string& pstrRota, const std::string& pstrCorpo,
                       platform::File* pdestino, std::string& pstrRetorno, std::string& pstrErro);
  bool postJSON(const std::string& pstrRota, const TJson* pjo, std::optional<TJson>& pjoRetorno,
                std::string& pstrErro);
  bool postPar(const std::string& pstrRota, const TaryQon_JSON_Par& pary,
               std::optional<TJson>& pjoRetorno, std::string& pstrErro);
  bool consultaDadosArquivo(const std::string& pstrRota, const TaryQon_JSON_Par& pary,
                            const std::string& pstrChaveMD5, TrecDadosArquivo& precDados,
                            std::string* pstrMD5Exe, std::string& pstrErro);
  bool postArquivo(const std::string& pstrRota, const std::string& pstrNomeArq, int pintSistema,
                   int pintTipoArq, int pintVersao, platform::File* pdestino,
                   std::string& pstrRetorno, std::string& pstrErro);
  // false when the transfer must stop (FstrErroDownload set).
  bool verificaDownload(std::int64_t pintContentLength, std::int64_t pintLidos);

  bool FbolHTTPS = false;
  std::string FstrHost;
  int FintPorta = 0;
  std::string FstrOrigem;  // scheme://host[:port]
  std::string FstrPrefixoURL;
  std::string FstrKeyJWT;
  std::string FstrErroConfig;
  std::string FstrToken;
  int FintIdSistema = 0;
  TfuncContinuar FfuncContinuarDownload;
  TprocProgresso FprocProgressoDownload;
  std::int64_t FintTamanhoDownload = 0;
  std::string FstrErroDownload;
};
