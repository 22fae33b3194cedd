#pragma once
// lsUtilClienteN: the client of the contract directory service ("vorkelSUtil").
// Every call is an authenticated POST of the envelope {"idServidor", "dados"}; a fresh
// bearer token is fetched for every call (signed JWT from the service's own clock),
// and once more when the service answers 498.
//
// Class operations over process-wide state that is not locked: one thread at a time
// (the installer calls it from one background task). Nothing throws; failures return
// false with ultimoErro() set. Blocks on the network.
//
// Configuration: the host is the deployment setting "cloud.host" (a host of
// "127.0.0.1" means http://127.0.0.1:23432/v2), the JWT key the setting "wsKeyJWT",
// the "t" claim key "tokenHmacKey". Without a host the base URL does not parse and the
// call fails with "URL inválida para o vorkelSUtil." before any traffic.
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>

// (method name, message); optional everywhere.
using TlsUtilHttpCliente_log =
    std::function<void(const std::string& pstrMetodo, const std::string& pstrMsg)>;

class lsUtilClienteN {
 public:
  lsUtilClienteN() = delete;
  using TJson = nlohmann::ordered_json;

  static void setIdSistema(int pintIdSistema);
  static int idSistema();
  // Trimmed, trailing "/" removed.
  static void setURLBase(const std::string& pstrURLBase);
  static std::string ultimaURL();
  static std::string ultimoErro();
  // The base (composed on the spot when none is set) + "/" + pstrURI when given.
  static std::string getURL(const std::string& pstrURI = "");
  // Composes and stores the base when none is set; returns getURL(pstrURI).
  static std::string montaBaseURL(const std::string& pstrURI = "");
  static void testaTLS(const TlsUtilHttpCliente_log& plog);

  // One authenticated call. pbolJSON is not used. The status and a text (the status
  // text on success, the error otherwise) go to the optional pointers.
  static bool post(std::int64_t pintIdServidor, const std::string& pstrURI,
                   const std::string& pstrPatametros, const TlsUtilHttpCliente_log& plog,
                   bool pbolJSON, std::string& pstrResult, int* ppntIntResultCode = nullptr,
                   std::string* ppntStrResultText = nullptr, int pintTimeOut = 5000);

  // The servers registered under a contract: a non-empty JSON array.
  static bool listaServidorPorClienteOuContrato(std::int64_t pintNroContrato,
                                                std::int64_t pintIdServidor, TJson& pja,
                                                const TlsUtilHttpCliente_log& plog = nullptr);
  // A port of a server: a JSON object whose "sucesso" is true.
  static bool erpPortaGet(int pintIdSistema, const std::string& pstrPorta,
                          const std::string& pstrIni, std::int64_t pintIdServidor, TJson& pjo,
                          const TlsUtilHttpCliente_log& plog = nullptr);

  // The database mirror's operations (not used by the installer).
  static bool espelhoCadastro(const TJson& pjo, std::int64_t pintIdServidor,
                              const TlsUtilHttpCliente_log& plog);
  static bool espelhoJournal(const TJson& pja, const TlsUtilHttpCliente_log& plog);
  static bool espelhoBaixado(const TJson& pja, const TlsUtilHttpCliente_log& plog);
  static bool espelhoLimpaDta(const TlsUtilHttpCliente_log& plog, std::int64_t pintIdEspelho);
  static bool espelhoReini(const TlsUtilHttpCliente_log& plog, std::int64_t pintIdEspelho);
  static bool espelhoConsulta(const std::string& pstrURI, const std::string& pstrCorpo,
                              const TlsUtilHttpCliente_log& plog, TJson& pja,
                              bool pbolRepetirTimeout);
  static bool espelhoLista(const TlsUtilHttpCliente_log& plog, TJson& pja);

  // Back to the initial state (tests).
  static void reset();
};
