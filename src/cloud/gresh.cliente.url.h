#pragma once
// The shared ground of the cloud services' calls: service URLs inside and outside the
// maker's network, the services' result codes, the server clock, the result envelope,
// the request options and the once-per-process choice of the TLS stack.
//
// Every operation here may be called from any thread; nothing throws.
#include <cstdint>
#include <memory>
#include <string>

#include "http/client.h"

class TgreshClienteURL {
 public:
  TgreshClienteURL() = delete;
  // The service URL; "" when the host (letters, digits, "-" and ".") or the port
  // (0..65535) is invalid. May ask the public address (lIPn::ipExternoVorkel).
  static std::string montaURL(const std::string& pstrHost, const std::string& pstrPrefixoExterno,
                              const std::string& pstrRota, int pintPorta, int pintPortaInterna,
                              bool pbolHTTPS, bool pbolWebSocket, bool& pbolUsaTLS);
  // True in direct mode: switch "vpn", an internal machine, or a public address of the
  // maker's own.
  static bool modoDireto();
};

class lhttpServerConsts {
 public:
  lhttpServerConsts() = delete;
  // "498 - token expirou"; a code outside the table gives "N - retorno não tratado",
  // or "" with pbolSomenteValido.
  static std::string httpRetToStr(int pint, bool pbolSomenteValido);
};

// The cloud services host (deployment setting "cloud.host"; "" when not configured).
std::string hostServicosCloud();

// The request options of one connection (http::Options with the stack chosen).
using TrecOpcoesHttp = http::Options;

// Caps of the services' replies read into memory: JSON replies, tokens and the clock
// (kMaxRespostaServico); the public-address echo and the TLS probe (kMaxRespostaCurta).
inline constexpr std::size_t kMaxRespostaServico = 1u << 20;
inline constexpr std::size_t kMaxRespostaCurta = 64u << 10;

// Fills the record (the time-out is both the connect time-out and the limit without
// progress; a request takes at most twice the time-out in all; replies in memory up
// to kMaxRespostaServico) and,
// for an "https" URL with OpenSSL chosen, loads the OpenSSL libraries and selects the
// OpenSSL stack. false with the error text when they cannot be loaded.
bool configuraOpcoesHttp(bool pbolHTTPS, TrecOpcoesHttp& prec, const std::string& pstrUserAgent,
                         int pintMaxRedirects, int pintTimeOutMs, std::string& pstrErro);

// An open connection: a client and the base it talks to (scheme://host:port).
struct TconexaoHttp {
  std::unique_ptr<http::Client> cliente;
  std::string base;
};
// Opens a connection to the URL's host with configuraOpcoesHttp; false with the error.
bool abreConexaoHttp(const std::string& pstrURL, int pintTimeOutMs, TconexaoHttp& pcon,
                     std::string& pstrErro);

// The server clock by GET on the path (Unix seconds); 0 with the error text.
std::int64_t consultaUTC(TconexaoHttp& pcon, const std::string& pstrPath, std::string& pstrErro);
std::int64_t leRespostaUTC(int pintStatus, const std::string& pstrBody, std::string& pstrErro);
// The text inside {"result":[ ... ]} (line breaks removed, trimmed), else the trimmed text.
std::string removeEnvelopeResult(const std::string& pstr);
// Unix seconds as the services' "yyMMddhhnnsszzz" number (UTC, milliseconds "000").
std::int64_t dtaServidor(std::int64_t pintUTC);

// The once-per-process native TLS probe; returns its message ("" when nothing was
// done). Forces OpenSSL (lSisN::forcaOpenSSL) when the native stack fails.
std::string testaTLSNativo(const std::string& pstrURL, int pintTimeOutMs);

namespace http {
// Installs the HTTP GET hook of lIPn (public-address echo services); idempotent.
void instalaHttpGetIPn();
// For tests: the probe state back to 0 (OpenSSL stays forced once forced).
void resetProbeTLS();
int estadoProbeTLS();
}  // namespace http
