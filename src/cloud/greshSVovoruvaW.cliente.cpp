// The update service client.
#include "cloud/greshSVovoruvaW.cliente.h"

#include <algorithm>
#include <exception>

#include "cloud/gresh.cliente.url.h"
#include "cloud/jwt.util.h"
#include "config/erp.ini.h"
#include "platform/platform.h"
#include "platform/volume.h"
#include "util/lib.estacao.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace {

// Talks to the update service: logs in, asks for versions and file data, and downloads files that
// it checks before putting them in place. The constructor stores a configuration error instead of
// throwing, and later requests return that text. JSON calls go down from postPar through postJSON
// and postAutenticado to requisicao; file calls enter at postArquivo. FstrToken is kept between
// calls and renewed when the service answers 498. downFilesStr lends its callbacks and expected
// size to requisicao through members used without a lock, so one object should run one operation
// at a time.
bool lerInt64(const std::string& t, std::int64_t& n) {
  n = 0;
  if (t.empty() || t.size() > 18) return false;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

const char* kCancelado = "Download de vovoruvacao cancelado.";
// The longest a download of the service may take in all (30 minutes).
constexpr int kTotalDownloadMs = 30 * 60 * 1000;

}  // namespace

// Each failed check leaves its text in FstrErroConfig and stops, so the object exists but its
// requests are refused. The limit of 999 on the system id matters to autentica, which adds the id
// to a number whose last three digits are zero.
TgreshSVovoruvaWCliente::TgreshSVovoruvaWCliente(const std::string& pstrHost,
                                                 const std::string& pstrKeyJWT, int pintPorta,
                                                 int pintIdSistema, bool pbolHTTPS)
    : FstrKeyJWT(pstrKeyJWT), FintIdSistema(pintIdSistema) {
  if (text::trim(pstrHost, text::kControlsAndSpace).empty() || pintPorta < 0 || pintPorta > 65535 ||
      pstrKeyJWT.size() < 64 || pintIdSistema < 1 || pintIdSistema > 999) {
    FstrErroConfig =
        "Configure sawHost, sawPorta e sawKeyJWT em [gresh.comunicacao] e informe o idSistema.";
    return;
  }
  if (!jwt::chavesConfiguradas(pstrKeyJWT)) {
    FstrErroConfig = "Chave de assinatura do token nao configurada (tokenHmacKey).";
    return;
  }
  // May send a request, since building the URL can ask for the public address; constructing a
  // client can therefore take time.
  const std::string url = montaURL(pstrHost, pintPorta, pbolHTTPS, "");
  // The URL is parsed back to learn what montaURL decided. Scheme and port can differ from the
  // arguments: outside direct mode, port 0 without HTTPS turns into https on 443.
  http::Url u;
  if (!http::parseUrl(url, u)) {
    FstrErroConfig = "Host invalido para o greshSVovoruvaW.";
    return;
  }
  FbolHTTPS = u.scheme == "https";
  FstrHost = u.host;
  FintPorta = u.port;
  FstrOrigem = url.substr(0, url.find('/', url.find("://") + 3));
  // Routes start with a slash, so the prefix must not end with one: "/p/" becomes "/p", and a bare
  // "/" becomes empty.
  FstrPrefixoURL = u.path == "/" ? "" : u.path;
  while (!FstrPrefixoURL.empty() && FstrPrefixoURL.back() == '/') FstrPrefixoURL.pop_back();
}

std::string TgreshSVovoruvaWCliente::montaURL(const std::string& pstrHost, int pintPorta,
                                              bool pbolHTTPS, const std::string& pstrRota) {
  // The TLS answer is dropped here because the constructor reads it from the scheme of the URL.
  bool tls = false;
  return TgreshClienteURL::montaURL(pstrHost, kPrefixo, pstrRota, pintPorta, kPortaInterna,
                                    pbolHTTPS, false, tls);
}

// Null means that there is no global ini or no such section. Bad values inside the section still
// give an object, one that carries its configuration error.
std::unique_ptr<TgreshSVovoruvaWCliente> TgreshSVovoruvaWCliente::inicializaPeloErpIni(
    int pintIdSistema) {
  TqIni* ini = TqIni::global();
  if (!ini || !ini->sectionExists("gresh.comunicacao")) return nullptr;
  const TrecIni_greshComunicacao& c = ini->gresh().c;
  return std::make_unique<TgreshSVovoruvaWCliente>(c.sawHost, c.sawKeyJWT, c.sawPorta,
                                                   pintIdSistema, c.sawHTTPS);
}

std::unique_ptr<TgreshSVovoruvaWCliente> TgreshSVovoruvaWCliente::inicializa(int pintIdSistema) {
  auto p = inicializaPeloErpIni(pintIdSistema);
  // The empty host and key fail the constructor's first check on purpose: the caller gets an
  // object instead of null, and its first request explains what to configure.
  if (!p) p = std::make_unique<TgreshSVovoruvaWCliente>("", "", 0, pintIdSistema, false);
  return p;
}

bool TgreshSVovoruvaWCliente::aplicaVovoruvacao(const std::string& pstrExe,
                                                const std::string& pstrNovo,
                                                std::string& pstrErro) {
  return substituiExecutavel(pstrExe, pstrNovo, pstrErro);
}

std::string TgreshSVovoruvaWCliente::urlBase() const {
  std::string r = FstrOrigem + "/";
  if (FstrPrefixoURL.size() > 1) r += FstrPrefixoURL.substr(1) + "/";
  return r;
}

// The message is not used; what counts is the side effect, as a failed probe forces OpenSSL for
// the options built afterwards.
void TgreshSVovoruvaWCliente::testaTLS() { testaTLSNativo(urlBase() + "getUTC", 3000); }

// Runs for each piece that arrives, before it is written. A false stops the transfer, with the
// reason left in FstrErroDownload for requisicao to report.
bool TgreshSVovoruvaWCliente::verificaDownload(std::int64_t pintContentLength,
                                               std::int64_t pintLidos) {
  // Cancellation is asked first and wins over a size error. The announced length can stop an
  // oversized reply early, and the running count stops one whose length was not announced or not
  // true.
  if (FfuncContinuarDownload && !FfuncContinuarDownload())
    FstrErroDownload = kCancelado;
  else if (pintContentLength > FintTamanhoDownload || pintLidos > FintTamanhoDownload)
    FstrErroDownload = "O tamanho da resposta excede os metadados.";
  if (!FstrErroDownload.empty()) return false;
  // Called after the checks, so progress does not go beyond the expected size.
  if (FprocProgressoDownload) FprocProgressoDownload(pintLidos);
  return true;
}

// Returns true for a 2xx status without an error; the callers then compare the status with the
// exact one they expect. For other replies the status and body are still handed back beside the
// error text, which is how postAutenticado sees a 498.
bool TgreshSVovoruvaWCliente::requisicao(const std::string& pstrMetodo, const std::string& pstrRota,
                                         const std::string& pstrCorpo, const std::string& pstrToken,
                                         platform::File* pdestino, int& pintStatus,
                                         std::string& pstrRetorno, std::string& pstrErro) {
  pintStatus = 0;
  pstrRetorno.clear();
  pstrErro.clear();
  // Cleared for each request, or the cancellation of an earlier download would make this one fail.
  FstrErroDownload.clear();
  if (!FstrErroConfig.empty()) {
    pstrErro = FstrErroConfig;
    return false;
  }
  const std::string caminho = FstrPrefixoURL + pstrRota;
  try {
    // Comes before the options because the probe may force OpenSSL, which is then read both in the
    // condition below and in configuraOpcoesHttp.
    if (FbolHTTPS) testaTLS();
    const bool comCallbacks = FfuncContinuarDownload || FprocProgressoDownload;
    http::Options o;
    // A download with callbacks that does not need OpenSSL takes the shorter connect time-out
    // below. The other requests go through configuraOpcoesHttp, which also loads the OpenSSL
    // libraries when they are chosen.
    if (!pdestino || !comCallbacks || (FbolHTTPS && lSisN::useOpenSSL())) {
      if (!configuraOpcoesHttp(FbolHTTPS, o, http::kUserAgent, 0, 15000, pstrErro)) return false;
    } else {
      o.connectTimeoutMs = 10000;
      o.idleTimeoutMs = 15000;
    }
    // A download moves as long as bytes come, within a bound of its own; the size
    // checks bound what reaches the disk.
    if (pdestino) o.totalTimeoutMs = kTotalDownloadMs;
    auto cli = http::createClient(o);
    http::Request req;
    req.method = pstrMetodo;
    req.url = FstrOrigem + caminho;
    // A GET goes out without body, token or content type, so getUTC and /v work before a login.
    if (pstrMetodo != "GET") {
      req.body = pstrCorpo;
      if (!pstrToken.empty()) req.headers.emplace_back("Authorization", "Bearer " + pstrToken);
      req.headers.emplace_back("Content-Type", "application/json");
    }
    if (pdestino) {
      // Every download is checked against the announced size as it arrives, whatever
      // the stack: a reply larger than the metadata never reaches the disk whole.
      req.sink = [this, pdestino](const char* d, std::size_t n, std::int64_t cl,
                                  std::int64_t lidos) {
        // The check comes before the write, so the piece that would pass the expected size is not
        // stored.
        if (!verificaDownload(cl, lidos)) return false;
        if (!pdestino->writeAll(d, n)) {
          FstrErroDownload = "Falha ao gravar o arquivo baixado.";
          return false;
        }
        return true;
      };
      // Sets the same text as the check in the sink, so a cancelled transfer reads the same
      // whichever callback stopped it.
      if (FfuncContinuarDownload)
        req.progress = [this](std::int64_t, std::int64_t) {
          if (FfuncContinuarDownload()) return true;
          FstrErroDownload = kCancelado;
          return false;
        };
    }
    http::Response res;
    http::Error e;
    const bool ok = cli->send(req, res, e);
    // A transfer stopped on purpose keeps its status; any other failure has none.
    pintStatus = ok || e.kind == http::Error::Kind::Aborted ? res.status : 0;
    pstrRetorno = res.body;
    // When one of our callbacks stopped the transfer its reason is already stored, and the
    // client's general message must not take its place.
    if (!ok && FstrErroDownload.empty()) pstrErro = pstrRota + ": " + e.message;
    if (ok && (pintStatus < 200 || pintStatus > 299))
      pstrErro =
          pstrRota + " retornou HTTP " + std::to_string(pintStatus) + ". retorno: " + pstrRetorno;
  } catch (const std::exception& ex) {
    pstrErro = pstrRota + ": " + ex.what();
  }
  // The local reason replaces other errors, and the status goes to 0 so that a transfer stopped
  // during a 200 reply cannot pass for a complete one.
  if (!FstrErroDownload.empty()) {
    pintStatus = 0;
    pstrErro = FstrErroDownload;
  }
  return pstrErro.empty();
}

bool TgreshSVovoruvaWCliente::getUTC(std::int64_t& pintUTC, std::string& pstrErro) {
  pintUTC = 0;
  int status = 0;
  std::string r;
  requisicao("GET", "/getUTC", "", "", nullptr, status, r, pstrErro);
  // requisicao accepts the whole 2xx range, but the clock has to come with 200; a 202 ends in the
  // message for an unexpected reply.
  if (status == 200 && pstrErro.empty()) {
    std::int64_t n = 0;
    // Digits only, 1 to 18 of them, and above zero: "1700000000" passes, while "0", "-5" and "1.7"
    // do not.
    if (lerInt64(text::trim(r, text::kControlsAndSpace), n) && n > 0) {
      pintUTC = n;
      return true;
    }
    pstrErro = "UTC invalido retornado pelo greshSVovoruvaW.";
    return false;
  }
  if (pstrErro.empty()) pstrErro = "Resposta inesperada do greshSVovoruvaW na consulta UTC.";
  return false;
}

// Expects 202 exactly. A 200 brings no error from requisicao, so the text for it is made here.
bool TgreshSVovoruvaWCliente::verificaDisponibilidade(std::string& pstrErro) {
  int status = 0;
  std::string r;
  requisicao("GET", "/v", "", "", nullptr, status, r, pstrErro);
  if (status == 202 && pstrErro.empty()) return true;
  if (pstrErro.empty()) pstrErro = "/v retornou HTTP inesperado " + std::to_string(status) + ".";
  return false;
}

bool TgreshSVovoruvaWCliente::autentica(std::string& pstrErro, int pintIdSistema) {
  pstrErro.clear();
  if (!FstrErroConfig.empty()) {
    pstrErro = FstrErroConfig;
    return false;
  }
  // The old token goes before the first request, so a failed login leaves the object without one
  // and the next conecta tries again.
  FstrToken.clear();
  // Zero selects the system id given to the constructor.
  const int idsis = pintIdSistema != 0 ? pintIdSistema : FintIdSistema;
  if (idsis <= 0) {
    pstrErro = "Identificador do sistema invalido.";
    return false;
  }
  std::int64_t utc = 0;
  if (!getUTC(utc, pstrErro)) return false;
  // The time comes from the server's clock, so a wrong clock on this machine does not matter. With
  // dta 231114221320000 and system 42, the second value signed into the token is 231114221320042.
  const std::int64_t dta = dtaServidor(utc);
  const std::string jwtTxt = geraTokenJWT(std::to_string(dta), std::to_string(dta + idsis), 0, utc,
                                          true, true, false, false, FstrKeyJWT);
  if (jwtTxt.empty()) {
    pstrErro = "Chave de assinatura do token nao configurada (tokenHmacKey).";
    return false;
  }
  // The body repeats the time and the system id that went into the signed token, so the two must
  // be built from the same dta and idsis.
  TJson corpo = TJson::object();
  corpo["dta"] = dta;
  corpo["idsis"] = idsis;
  int status = 0;
  std::string r, erro;
  // The request's own error goes to a separate variable so that the final message can put it
  // before the address and the status received.
  requisicao("POST", "/auth", json::dumpAscii(corpo), jwtTxt, nullptr, status, r, erro);
  if (status == 202 && erro.empty()) {
    // The whole reply body is the token; an empty one is refused, because conecta takes an empty
    // FstrToken to mean that there was no login.
    FstrToken = text::trim(r, text::kControlsAndSpace);
    if (FstrToken.empty()) {
      pstrErro = "O greshSVovoruvaW retornou um token vazio.";
      return false;
    }
    return true;
  }
  pstrErro = (erro.empty() ? "" : erro + " ") + "Falha na autenticacao em " + urlBase() +
             "auth. Esperado HTTP 202; recebido HTTP " + std::to_string(status) + ".";
  return false;
}

// A stored token is used without asking whether it is still valid; its expiry shows up as a 498 in
// postAutenticado.
bool TgreshSVovoruvaWCliente::conecta(std::string& pstrErro) {
  pstrErro.clear();
  if (!FstrErroConfig.empty()) {
    pstrErro = FstrErroConfig;
    return false;
  }
  return !FstrToken.empty() || autentica(pstrErro);
}

// Logs in if necessary, sends, and repeats once with a new token after a 498. A second 498 is
// returned as an error, so a service that keeps refusing tokens cannot cause an endless loop.
bool TgreshSVovoruvaWCliente::postAutenticado(const std::string& pstrRota,
                                              const std::string& pstrCorpo,
                                              platform::File* pdestino, std::string& pstrRetorno,
                                              std::string& pstrErro) {
  pstrRetorno.clear();
  try {
    if (!conecta(pstrErro)) return false;
    int status = 0;
    requisicao("POST", pstrRota, pstrCorpo, FstrToken, pdestino, status, pstrRetorno, pstrErro);
    // The status is tested instead of the result, because a 498 is outside 2xx and has already set
    // pstrErro; the repeated request clears that text.
    if (status == 498) {
      // Bytes left by the refused attempt would end up in front of the real content, so the file
      // is emptied and rewound before the repeat.
      if (pdestino) {
        pdestino->truncate(0);
        pdestino->seek(0);
      }
      if (!autentica(pstrErro)) return false;
      requisicao("POST", pstrRota, pstrCorpo, FstrToken, pdestino, status, pstrRetorno, pstrErro);
    }
    // Anything but 200 is a failure, including other 2xx codes, for which requisicao gave no text.
    if (status == 200 && pstrErro.empty()) return true;
    if (pstrErro.empty())
      pstrErro = pstrRota + " retornou HTTP inesperado " + std::to_string(status) + ".";
  } catch (const std::exception& e) {
    pstrErro = pstrRota + ": " + e.what();
  }
  return false;
}

// Without an object it sends "{}". A JSON object in the reply is handed over even when the call
// failed, so that postPar can look in it for the service's explanation.
bool TgreshSVovoruvaWCliente::postJSON(const std::string& pstrRota, const TJson* pjo,
                                       std::optional<TJson>& pjoRetorno, std::string& pstrErro) {
  pjoRetorno.reset();
  std::string r;
  const bool ok =
      postAutenticado(pstrRota, pjo ? json::dumpAscii(*pjo) : "{}", nullptr, r, pstrErro);
  if (!text::trim(r, text::kControlsAndSpace).empty()) {
    TJson o = json::parseOuDescarte(r);
    if (!o.is_discarded() && o.is_object()) pjoRetorno = std::move(o);
  }
  // A 200 whose body is empty, not JSON or not an object counts as a failure, so a true result
  // guarantees that pjoRetorno is filled.
  if (ok && !pjoRetorno) {
    pstrErro = "Resposta JSON invalida: " + pstrRota;
    return false;
  }
  return ok;
}

// Success needs both the HTTP 200 and the success mark in the reply. On true pjoRetorno holds the
// reply and on false it is empty; the callers rely on this when they read *r without a test.
bool TgreshSVovoruvaWCliente::postPar(const std::string& pstrRota, const TaryQon_JSON_Par& pary,
                                      std::optional<TJson>& pjoRetorno, std::string& pstrErro) {
  const TJson o = json::objCreatePar(pary);
  bool ok = postJSON(pstrRota, &o, pjoRetorno, pstrErro);
  if (pjoRetorno) {
    ok = ok && json::toSucesso(*pjoRetorno);
    if (!ok) {
      // The service's own text, "erro" first and then "msg", replaces the HTTP error. If both are
      // empty the earlier error stays, or the general refusal below is used.
      std::string e = json::toStr(*pjoRetorno, "erro");
      if (e.empty()) e = json::toStr(*pjoRetorno, "msg");
      if (!e.empty()) pstrErro = e;
      pjoRetorno.reset();
    }
  }
  if (!ok && pstrErro.empty())
    pstrErro = "Operacao recusada pelo greshSVovoruvaW: " + pstrRota + ".";
  return ok;
}

// Shared by the three version queries, whose replies name the hash differently. The values are
// taken as received; the form of hash and size is checked in dadosArquivo, not here.
bool TgreshSVovoruvaWCliente::consultaDadosArquivo(const std::string& pstrRota,
                                                   const TaryQon_JSON_Par& pary,
                                                   const std::string& pstrChaveMD5,
                                                   TrecDadosArquivo& precDados,
                                                   std::string* pstrMD5Exe, std::string& pstrErro) {
  precDados = TrecDadosArquivo{};
  std::optional<TJson> r;
  if (!postPar(pstrRota, pary, r, pstrErro)) return false;
  precDados.md5 = json::toStr(*r, pstrChaveMD5);
  precDados.tamanho = json::toInt64(*r, "fs", 0);
  // "hd" is read only for a caller that passes a place for it, which versaoInstalador does.
  if (pstrMD5Exe) *pstrMD5Exe = json::toStr(*r, "hd");
  return true;
}

// Serves both steps of a file: dadosArquivo passes no destination and reads the reply as text,
// downFilesStr passes an open file that receives the content.
bool TgreshSVovoruvaWCliente::postArquivo(const std::string& pstrRota,
                                          const std::string& pstrNomeArq, int pintSistema,
                                          int pintTipoArq, int pintVersao, platform::File* pdestino,
                                          std::string& pstrRetorno, std::string& pstrErro) {
  TJson o = TJson::object();
  o["arq"] = pstrNomeArq;
  o["idsis"] = pintSistema;
  o["tparq"] = pintTipoArq;
  o["idv"] = pintVersao;
  return postAutenticado(pstrRota, json::dumpAscii(o), pdestino, pstrRetorno, pstrErro);
}

// Has three outcomes: true with the reply, false with an error, and false with an empty error when
// the service says that no version is available. A caller has to look at pstrErro before treating
// false as a failure.
bool TgreshSVovoruvaWCliente::versaoDisponivel(int pintIdCliente, int pintIdVersao,
                                               int pintIdSistema, int pintTipoInterno,
                                               int pintMostraVRA, int pintNroPatch,
                                               TJson& pjoRetorno, std::string& pstrErro) {
  std::optional<TJson> r;
  const bool ok = postPar("/vovoruva/versaoDisponivel",
                          {{"idc", pintIdCliente},
                           {"idv", pintIdVersao},
                           {"idsis", pintIdSistema},
                           {"isInternoTipo", pintTipoInterno},
                           {"mostraVRA", pintMostraVRA},
                           {"nrop", pintNroPatch}},
                          r, pstrErro);
  // r is empty after a failure, so the caller's object then keeps its earlier content.
  if (r) pjoRetorno = *r;
  // Works on a copy, so other errors keep their original case. The loop lowers ASCII letters only
  // and the accented one is changed afterwards: "VERSAO NÃO DISPONIVEL" becomes "versao nÃo
  // disponivel" and then matches.
  std::string m = pstrErro;
  for (char& c : m)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // "Ã" (C3 83) and "ã" (C3 A3) differ in their second byte only.
  for (std::size_t i = 0; i + 1 < m.size(); ++i)
    if (m[i] == '\xC3' && m[i + 1] == '\x83') m[i + 1] = '\xA3';
  if (!ok && m == "versao não disponivel") pstrErro.clear();
  return ok;
}

bool TgreshSVovoruvaWCliente::listaArquivos(int pintIdServidor, int pintIdVersao, int pintIdSistema,
                                            int pintIdUltimoSQL, int pintIdUltimoSQLRelease,
                                            int pintIdSistemaE, int pintNroPatch, int pintVersaoCfg,
                                            bool pbolX64, TJson& pjoRetorno, std::string& pstrErro,
                                            bool pbolDesenvolvimento) {
  std::optional<TJson> r;
  const bool ok = postPar("/vovoruva/listaArquivos",
                          {{"ids", pintIdServidor},
                           {"idv", pintIdVersao},
                           {"idsis", pintIdSistema},
                           {"idUltimoSQL", pintIdUltimoSQL},
                           {"idUltimoSQLRelease", pintIdUltimoSQLRelease},
                           {"idSistemaE", pintIdSistemaE},
                           {"nrop", pintNroPatch},
                           {"vcfg", pintVersaoCfg},
                           {"x64", pbolX64},
                           {"dev", pbolDesenvolvimento}},
                          r, pstrErro);
  // As in versaoDisponivel, pjoRetorno is written on success only, so its content means nothing
  // new after a false.
  if (r) pjoRetorno = *r;
  return ok;
}

bool TgreshSVovoruvaWCliente::vovoruvacaoInicia(int pintIdCliente, int pintIdServidor,
                                                int pintIdVersao, int pintNroPatch,
                                                std::int64_t& pintIdVovoruvacao,
                                                std::string& pstrErro) {
  // Zeroed first, so a failed start cannot leave the id of an earlier one with the caller.
  pintIdVovoruvacao = 0;
  std::optional<TJson> r;
  if (!postPar("/vovoruva/vovoruvacaoInicia",
               {{"v", pintIdVersao},
                {"patch", pintNroPatch},
                {"idc", pintIdCliente},
                {"ids", pintIdServidor}},
               r, pstrErro))
    return false;
  // A reply marked as successful but without a positive id is still refused, since
  // vovoruvacaoStatus needs that id to report on the update.
  pintIdVovoruvacao = json::toInt64(*r, "id");
  if (pintIdVovoruvacao > 0) return true;
  pstrErro = "Operacao recusada pelo greshSVovoruvaW: /vovoruva/vovoruvacaoInicia.";
  return false;
}

// Only the service's acceptance matters here; the rest of the reply is dropped.
bool TgreshSVovoruvaWCliente::vovoruvacaoStatus(std::int64_t pintIdVovoruvacao, int pintStatus,
                                                const std::string& pstrMsg, bool pbolVoltouBase,
                                                std::string& pstrErro) {
  std::optional<TJson> r;
  return postPar("/vovoruva/vovoruvacaoStatus",
                 {{"id", pintIdVovoruvacao},
                  {"status", pintStatus},
                  {"erro", pstrMsg},
                  {"voltou_base", pbolVoltouBase}},
                 r, pstrErro);
}

bool TgreshSVovoruvaWCliente::idServidor(int pintIdCliente, int& pintIdServidor,
                                         std::string& pstrErro) {
  pintIdServidor = 0;
  std::optional<TJson> r;
  if (!postPar("/vovoruva/idServidor", {{"idc", pintIdCliente}}, r, pstrErro)) return false;
  // Same rule as in vovoruvacaoInicia: success without a positive number is turned into a refusal,
  // and the caller must not use the output after a false.
  pintIdServidor = json::toInt(*r, "ids");
  if (pintIdServidor > 0) return true;
  pstrErro = "Operacao recusada pelo greshSVovoruvaW: /vovoruva/idServidor.";
  return false;
}

bool TgreshSVovoruvaWCliente::geraVersaoCriaDir(int pintIdVersaoBase, int pintIdVersao,
                                                std::string& pstrErro) {
  std::optional<TJson> r;
  return postPar("/vovoruva/geraVersaoCriaDir", {{"idvb", pintIdVersaoBase}, {"idv", pintIdVersao}},
                 r, pstrErro);
}

bool TgreshSVovoruvaWCliente::geraVersaoListaArq(int pintIdVersao, TJson& pjoRetorno,
                                                 std::string& pstrErro) {
  std::optional<TJson> r;
  // A refusal reaches the caller through pstrErro, and pjoRetorno is then left as it was.
  const bool ok = postPar("/vovoruva/geraVersaoListaArq", {{"idv", pintIdVersao}}, r, pstrErro);
  if (r) pjoRetorno = *r;
  return ok;
}

bool TgreshSVovoruvaWCliente::avisaNovaVersao(int pintIdVersao, std::string& pstrErro) {
  std::optional<TJson> r;
  return postPar("/vovoruva/avisaNovaVersao", {{"idv", pintIdVersao}}, r, pstrErro);
}

// Returns two hashes: "hc" goes into the record together with the size, "hd" into pstrMD5Exe.
// After a failure the record is reset but pstrMD5Exe keeps its old value.
bool TgreshSVovoruvaWCliente::versaoInstalador(TrecDadosArquivo& precDados, std::string& pstrMD5Exe,
                                               std::string& pstrErro) {
  return consultaDadosArquivo("/vovoruva/versaoInstalador", {}, "hc", precDados, &pstrMD5Exe,
                              pstrErro);
}

bool TgreshSVovoruvaWCliente::versaoVovoruvador(TrecDadosArquivo& precDados,
                                                std::string& pstrErro) {
  return consultaDadosArquivo("/vovoruva/versaoVovoruvador", {}, "h", precDados, nullptr, pstrErro);
}

bool TgreshSVovoruvaWCliente::versaoVovoruvadorFCx(int pintIdVersao, TrecDadosArquivo& precDados,
                                                   std::string& pstrErro) {
  // The version id goes into the request, unlike in versaoVovoruvador, which sends no parameters.
  return consultaDadosArquivo("/vovoruva/versaoVovoruvadorFCx", {{"idv", pintIdVersao}}, "h",
                              precDados, nullptr, pstrErro);
}

// Gets the hash and size that downFilesStr later checks the content against, which is why their
// form is tested strictly. After a false the record may hold the refused values, so use it only
// after a true.
bool TgreshSVovoruvaWCliente::dadosArquivo(const std::string& pstrNomeArq, int pintSistema,
                                           int pintTipoArq, int pintVersao,
                                           TrecDadosArquivo& precDados, std::string& pstrErro) {
  precDados = TrecDadosArquivo{};
  std::string r;
  if (!postArquivo("/arq/dadosArquivo", pstrNomeArq, pintSistema, pintTipoArq, pintVersao, nullptr,
                   r, pstrErro))
    return false;
  const TJson o = json::parseOuDescarte(r);
  bool valido = !o.is_discarded() && o.is_object() && json::toSucesso(o);
  if (valido) {
    // Raised to upper case before the test, so a hash sent in lower case passes the A..F check.
    precDados.md5 = text::upper(json::toStr(o, "h"));
    // The default of -1 makes a reply without a size fail the test below, whereas a real size of 0
    // passes and is left to the caller to judge.
    precDados.tamanho = json::toInt64(o, "fs", -1);
    valido = precDados.md5.size() == 32 && precDados.tamanho >= 0;
    for (char c : precDados.md5)
      valido = valido && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
  }
  if (!valido) {
    pstrErro = "Metadados invalidos retornados pelo greshSVovoruvaW.";
    return false;
  }
  return true;
}

bool TgreshSVovoruvaWCliente::downFilesStr(const std::string& pstrNomeArq,
                                           const std::string& pstrDestino, int pintSistema,
                                           int pintTipoArq, int pintVersao,
                                           const TrecDadosArquivo& precDados, std::string& pstrErro,
                                           const TfuncContinuar& pfuncContinuar,
                                           const TprocProgresso& pprocProgresso) {
  pstrErro.clear();
  struct Limpa {
    TgreshSVovoruvaWCliente* c;
    ~Limpa() {
      c->FfuncContinuarDownload = nullptr;
      c->FprocProgressoDownload = nullptr;
    }
  } limpa{this};
  FfuncContinuarDownload = pfuncContinuar;
  FprocProgressoDownload = pprocProgresso;
  FintTamanhoDownload = precDados.tamanho;
  std::string temp;
  bool ok = false;
  try {
    const std::string dir = platform::extractFilePath(platform::absolutePath(pstrDestino));
    if (precDados.tamanho > kMaxTamanhoDownload) {
      pstrErro = "O tamanho anunciado do arquivo (" + std::to_string(precDados.tamanho) +
                 " bytes) excede o limite de " + std::to_string(kMaxTamanhoDownload) + " bytes.";
      return false;
    }
    const auto livre = platform::diskFreeBytes(dir);
    if (livre &&
        static_cast<std::uint64_t>(std::max<std::int64_t>(precDados.tamanho, 0)) + kFolgaDisco >
            *livre) {
      pstrErro = "Espaço livre insuficiente em " + dir + " para baixar " +
                 std::to_string(precDados.tamanho) + " bytes (livres: " + std::to_string(*livre) +
                 ").";
      return false;
    }
    platform::File t;
    platform::Error e;
    for (int i = 0; i < 5 && !t.isOpen(); ++i) {
      // Named after the destination, so that a run that clears what a stopped download
      // left beside it (the placement of the executable, under its lock) knows it.
      temp = qlArq::nomeTemporario(dir + platform::extractFileName(pstrDestino));
      if (!t.open(temp, platform::File::Mode::CreateNew, &e) && !e.isExists()) break;
    }
    if (!t.isOpen()) {
      pstrErro = "Falha ao baixar o arquivo: " + e.message();
      temp.clear();
      return false;
    }
    std::string r;
    if (postArquivo("/arq/downFilesStr", pstrNomeArq, pintSistema, pintTipoArq, pintVersao, &t, r,
                    pstrErro)) {
      if (FfuncContinuarDownload && !FfuncContinuarDownload()) {
        pstrErro = kCancelado;
      } else {
        const auto tam = t.size();
        t.close();
        if (!tam || static_cast<std::int64_t>(*tam) != precDados.tamanho) {
          pstrErro = "O tamanho do arquivo baixado difere dos metadados.";
        } else {
          std::string md5;
          if (!jwt::md5Arquivo(temp, md5) || !text::iequals(md5, precDados.md5)) {
            pstrErro = "O MD5 do arquivo baixado difere dos metadados.";
          } else {
            // The rename replaces the destination in one step: it is never missing.
            platform::Error em;
            if (platform::moveReplaceDurable(temp, pstrDestino, &em))
              ok = true;
            else
              pstrErro = "Falha ao baixar o arquivo: " + em.message();
          }
        }
      }
    }
  } catch (const std::exception& ex) {
    pstrErro = std::string("Falha ao baixar o arquivo: ") + ex.what();
  }
  if (!ok && !temp.empty() && platform::pathExists(temp) && !platform::removeFile(temp))
    pstrErro += "\r\nNao foi possivel remover " + temp + ".";
  return ok;
}

// Fetches a new executable only if its hash differs from the current one. False with an empty
// error means that nothing was needed or that a check between the steps was cancelled; false with
// text is a failure or a cancellation during the download. The result stays in pstrNovo, and
// replacing the running program is left to aplicaVovoruvacao.
bool TgreshSVovoruvaWCliente::baixaVovoruvacao(const std::string& pstrNomeArq,
                                               const std::string& pstrExe,
                                               const std::string& pstrNovo, int pintSistema,
                                               int pintTipoArq, std::string& pstrErro,
                                               const TfuncContinuar& pfuncContinuar) {
  pstrErro.clear();
  if (pfuncContinuar && !pfuncContinuar()) return false;
  TrecDadosArquivo d;
  if (!dadosArquivo(pstrNomeArq, pintSistema, pintTipoArq, 0, d, pstrErro)) return false;
  if (pfuncContinuar && !pfuncContinuar()) return false;
  std::string md5;
  if (!jwt::md5Arquivo(pstrExe, md5)) {
    pstrErro = "Nao foi possivel calcular o MD5 do executavel atual.";
    return false;
  }
  // Equal hashes mean that the current executable is already the published one, so nothing is
  // downloaded.
  if (text::iequals(md5, d.md5)) return false;
  // dadosArquivo lets a size of 0 pass, but an empty file cannot serve as an executable.
  if (d.tamanho <= 0) {
    pstrErro = "O executavel publicado esta vazio.";
    return false;
  }
  if (pfuncContinuar && !pfuncContinuar()) return false;
  // The metadata just compared is passed on, so the download is checked against the same hash that
  // was found to differ.
  return downFilesStr(pstrNomeArq, pstrNovo, pintSistema, pintTipoArq, 0, d, pstrErro,
                      pfuncContinuar, nullptr);
}
