// The contract directory service client.
#include "cloud/vorkelSUtil.cliente.nativo.h"

#include "cloud/gresh.cliente.url.h"
#include "cloud/jwt.util.h"
#include "util/deploy.settings.h"
#include "util/lib.ip.nativo.h"
#include "util/qon.lib.JSON.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace {

// Builds and sends signed POST requests to the contract directory service and checks the answers.
// The public calls go through postServico or postEspelho, or straight to post, which opens one
// connection, fetches a token over it with obtemToken and sends the envelope. Base URL, system id,
// last URL and last error live in one static Estado shared without a lock. A positive system id
// must be set before post: postServico takes it from qlSis when that has one, while the espelho
// calls rely on setIdSistema.
constexpr int kPortaInterna = 23432;
constexpr const char* kErroResposta = "O vorkelSUtil retornou uma resposta JSON inválida.";
constexpr const char* kErroChaves =
    "Chaves de assinatura do vorkelSUtil não configuradas (wsKeyJWT, tokenHmacKey).";

// An empty base means none is set and getURL composes one on each call; an idSistema of zero or
// less makes obtemToken refuse before any request.
struct Estado {
  int idSistema = 0;
  std::string base, ultimaURL, ultimoErro;
};
Estado& st() {
  static Estado e;
  return e;
}

void loga(const TlsUtilHttpCliente_log& plog, const std::string& m, const std::string& t) {
  if (plog) plog(m, t);
}

// The path (and query) of a URL, "/" when it has none.
std::string caminho(const std::string& url) {
  http::Url u;
  return http::parseUrl(url, u) ? u.path : "/";
}

bool abreConexao(int pintTimeOut, TconexaoHttp& pcon, std::string& pstrErro) {
  // Anything up to 5000 is raised to 5000: 3000 becomes 5000 and 30000 stays.
  const int t = pintTimeOut <= 5000 ? 5000 : pintTimeOut;
  http::Url u;
  if (!http::parseUrl(lsUtilClienteN::getURL(), u)) {
    pstrErro = "URL inválida para o vorkelSUtil.";
    return false;
  }
  return abreConexaoHttp(lsUtilClienteN::getURL(), t, pcon, pstrErro);
}

// Needs two round trips on the open connection: getUTC for the service's clock, then auth with a
// JWT made from it. The JWT is built from dta and dta + idsis as text, so a dta of 100 with system
// 21 gives "100" and "121", and the body repeats dta and idsis. Taking the service's clock keeps a
// wrong local clock from spoiling the token.
bool obtemToken(TconexaoHttp& pcon, std::string& pstrToken, std::string& pstrErro) {
  pstrToken.clear();
  const int idsis = st().idSistema;
  if (idsis <= 0) {
    pstrErro = "Sistema não identificado para autenticação.";
    return false;
  }
  const std::int64_t utc = consultaUTC(pcon, caminho(lsUtilClienteN::getURL("getUTC")), pstrErro);
  if (utc <= 0) return false;
  const std::int64_t dta = dtaServidor(utc);
  const std::string jwtTxt =
      geraTokenJWT(std::to_string(dta), std::to_string(dta + idsis), 0, utc, true, true, false,
                   false, deploy::setting(deploy::kWsKeyJWT));
  if (jwtTxt.empty()) {
    pstrErro = kErroChaves;
    return false;
  }
  TJSONValue corpo = TJSONValue::object();
  corpo["dta"] = dta;
  corpo["idsis"] = idsis;
  http::Request req;
  req.method = "POST";
  const std::string urlAuth = lsUtilClienteN::getURL("auth");
  req.url = pcon.base + caminho(urlAuth);
  req.headers = {{"Authorization", "Bearer " + jwtTxt}, {"Content-Type", "application/json"}};
  req.body = json::dumpAscii(corpo);
  http::Response res;
  if (!pcon.cliente->send(req, res, pstrErro)) {
    pstrErro = urlAuth + ": " + pstrErro;
    return false;
  }
  // Only 202 carries a token; a 200 counts as a failure here, although post accepts both.
  if (res.status == 202) {
    pstrToken = text::trim(res.body, text::kControlsAndSpace);
    if (pstrToken.empty()) {
      pstrErro = "O vorkelSUtil retornou um token vazio.";
      return false;
    }
    return true;
  }
  pstrErro = urlAuth + " retornou HTTP " + std::to_string(res.status) + ". " + res.body;
  return false;
}

// Stores the base before the call, so later calls reuse it until setURLBase or reset changes it.
// The id is overwritten only by a positive one, which keeps a value set earlier.
bool postServico(const std::string& pstrURI, const std::string& pstrParametros, int pintTimeOut,
                 std::int64_t pintIdServidor, std::string& pstrResult,
                 const TlsUtilHttpCliente_log& plog) {
  lsUtilClienteN::montaBaseURL(pstrURI);
  if (qlSis::sistema() > 0) lsUtilClienteN::setIdSistema(qlSis::sistema());
  const bool ok = lsUtilClienteN::post(pintIdServidor, pstrURI, pstrParametros, plog, true,
                                       pstrResult, nullptr, nullptr, pintTimeOut);
  if (!ok) loga(plog, "post", lsUtilClienteN::ultimoErro());
  return ok;
}

bool postEspelho(const char* nome, std::int64_t pintIdServidor, const std::string& pstrParametros,
                 const TlsUtilHttpCliente_log& plog) {
  std::string r, texto;
  int cod = 0;
  const bool ok =
      lsUtilClienteN::post(pintIdServidor, nome, pstrParametros, plog, true, r, &cod, &texto, 5000);
  if (!ok) {
    loga(plog, std::string("lsUtilClienteN.") + nome, "resultCode: " + std::to_string(cod));
    loga(plog, std::string("lsUtilClienteN.") + nome, "strResultText: " + texto);
  }
  return ok;
}

}  // namespace

void lsUtilClienteN::setIdSistema(int pintIdSistema) { st().idSistema = pintIdSistema; }
int lsUtilClienteN::idSistema() { return st().idSistema; }

void lsUtilClienteN::setURLBase(const std::string& pstrURLBase) {
  std::string s = text::trim(pstrURLBase, text::kControlsAndSpace);
  while (!s.empty() && s.back() == '/') s.pop_back();
  st().base = s;
}

std::string lsUtilClienteN::ultimaURL() { return st().ultimaURL; }
std::string lsUtilClienteN::ultimoErro() { return st().ultimoErro; }

// The composed base is not stored, so the choice is made again on each call. Without VPN, with a
// host other than loopback and with ipExternoVorkel() false it is https with the path /asu;
// otherwise it is http on port 23432 with /v2. For "auth" the path is then /asu/auth or /v2/auth.
std::string lsUtilClienteN::getURL(const std::string& pstrURI) {
  std::string base = st().base;
  if (base.empty()) {
    http::instalaHttpGetIPn();
    const std::string host = hostServicosCloud();
    if (!lSisN::useVPN() && host != "127.0.0.1" && !lIPn::ipExternoVorkel())
      base = "https://" + host + "/asu";
    else
      base = "http://" + host + ":" + std::to_string(kPortaInterna) + "/v2";
  }
  return pstrURI.empty() ? base : base + "/" + pstrURI;
}

std::string lsUtilClienteN::montaBaseURL(const std::string& pstrURI) {
  if (!st().base.empty()) return getURL(pstrURI);
  const std::string host = hostServicosCloud();
  std::string base;
  if (host == "127.0.0.1") {
    base = "http://" + host + ":" + std::to_string(kPortaInterna) + "/v2";
  } else {
    bool tls = false;
    // montaURL reports through tls which scheme it chose; only the plain one gets the version
    // path. If it returns nothing, an empty base is stored and getURL falls back to its own
    // choice.
    base = TgreshClienteURL::montaURL(host, "/asu", "", 0, kPortaInterna, false, false, tls);
    if (!base.empty() && !tls) base += "/v2";
  }
  setURLBase(base);
  return getURL(pstrURI);
}

// Diagnostic only: a failed test is logged and the call goes on.
void lsUtilClienteN::testaTLS(const TlsUtilHttpCliente_log& plog) {
  const std::string m = testaTLSNativo(getURL("getUTC"), 3000);
  if (!m.empty()) loga(plog, "testaTLS", m);
}

bool lsUtilClienteN::post(std::int64_t pintIdServidor, const std::string& pstrURI,
                          const std::string& pstrPatametros, const TlsUtilHttpCliente_log& plog,
                          bool, std::string& pstrResult, int* ppntIntResultCode,
                          std::string* ppntStrResultText, int pintTimeOut) {
  pstrResult.clear();
  const std::string url = getURL(pstrURI);
  // Set before any check, so ultimaURL and ultimoErro describe this call even when nothing is
  // sent.
  st().ultimaURL = url;
  st().ultimoErro.clear();
  loga(plog, "post", "URL: " + url);
  int status = 0;
  std::string textoStatus;
  bool ok = false;
  std::string erro;
  TconexaoHttp con;
  std::string token;
  // Without the signing keys no token can be made: nothing is sent at all.
  const bool chaves = jwt::chavesConfiguradas(deploy::setting(deploy::kWsKeyJWT));
  if (!chaves)
    erro = kErroChaves;
  else
    testaTLS(plog);
  // Each step runs only if the one before succeeded, and the failing one leaves its text in erro.
  if (chaves && abreConexao(pintTimeOut, con, erro) && obtemToken(con, token, erro)) {
    TJSONValue corpo = TJSONValue::object();
    corpo["idServidor"] = pintIdServidor;
    // Parameters that parse as JSON are embedded as JSON and the rest as a string: "55" becomes
    // the number 55, while "abc" goes out as text.
    TJSONValue dados = json::parseOuDescarte(pstrPatametros);
    corpo["dados"] = dados.is_discarded() ? TJSONValue(pstrPatametros) : dados;
    http::Request req;
    req.method = "POST";
    req.url = con.base + caminho(url);
    req.body = json::dumpAscii(corpo);
    // At most two sends. A 498 on the first leads to a new token and one repeat, which is why the
    // headers are built inside the loop; a second 498 is final. A transport failure is not
    // repeated.
    for (int tentativa = 0; tentativa < 2; ++tentativa) {
      req.headers = {{"Authorization", "Bearer " + token},
                     {"Content-Type", "application/json"},
                     {"Connection", "close"}};
      http::Response res;
      std::string e;
      if (!con.cliente->send(req, res, e)) {
        erro = url + ": " + e;
        status = 0;
        break;
      }
      status = res.status;
      textoStatus = lhttpServerConsts::httpRetToStr(status, false);
      pstrResult = res.body;
      ok = status == 200 || status == 202;
      if (status != 498 || tentativa == 1) break;
      if (!obtemToken(con, token, erro)) break;
    }
    // erro is already set when the send or the token renewal failed, and that text says more than
    // the last status.
    if (!ok && erro.empty())
      erro = url + " retornou HTTP " + std::to_string(status) + ". " + pstrResult;
  }
  if (!ok) {
    st().ultimoErro = erro;
    pstrResult = erro;
    loga(plog, "post", erro);
  }
  // Zero tells the caller that the service request itself got no HTTP answer; espelhoConsulta
  // relies on this to decide on a repeat.
  if (ppntIntResultCode) *ppntIntResultCode = status;
  if (ppntStrResultText) *ppntStrResultText = ok ? textoStatus : erro;
  return ok;
}

bool lsUtilClienteN::listaServidorPorClienteOuContrato(std::int64_t pintNroContrato,
                                                       std::int64_t pintIdServidor, TJson& pja,
                                                       const TlsUtilHttpCliente_log& plog) {
  pja = TJson();
  const std::string uri = "listaServidorPorClienteOuContrato";
  std::string r;
  if (!postServico(uri, std::to_string(pintNroContrato), 5000, pintIdServidor, r, plog))
    return false;
  TJSONValue a = json::parseOuDescarte(removeEnvelopeResult(r));
  if (a.is_discarded() || !a.is_array()) {
    st().ultimoErro = kErroResposta;
    loga(plog, uri, st().ultimoErro);
    return false;
  }
  // An empty list is a failure for the caller and pja stays null, so a true result guarantees at
  // least one element.
  if (a.empty()) {
    loga(plog, uri, "retorno: " + json::dumpCompact(a));
    return false;
  }
  pja = std::move(a);
  return true;
}

bool lsUtilClienteN::erpPortaGet(int pintIdSistema, const std::string& pstrPorta,
                                 const std::string& pstrIni, std::int64_t pintIdServidor,
                                 TJson& pjo, const TlsUtilHttpCliente_log& plog) {
  pjo = TJson();
  TJSONValue par = TJSONValue::object();
  par["idsis"] = pintIdSistema;
  par["dsporta"] = pstrPorta;
  par["ini"] = pstrIni;
  std::string r;
  if (!postServico("erpPortaGet", json::dumpCompact(par), 5000, pintIdServidor, r, plog))
    return false;
  TJSONValue o = json::parseOuDescarte(removeEnvelopeResult(r));
  if (o.is_discarded() || !o.is_object()) {
    st().ultimoErro = kErroResposta;
    loga(plog, "erpPortaGet", st().ultimoErro);
    return false;
  }
  if (!json::toBol(o, "sucesso")) {
    loga(plog, "erpPortaGet", "retorno: " + json::dumpCompact(o));
    return false;
  }
  pjo = std::move(o);
  return true;
}

bool lsUtilClienteN::espelhoCadastro(const TJson& pjo, std::int64_t pintIdServidor,
                                     const TlsUtilHttpCliente_log& plog) {
  return postEspelho("espelhoCadastro", pintIdServidor, json::dumpCompact(pjo), plog);
}
bool lsUtilClienteN::espelhoJournal(const TJson& pja, const TlsUtilHttpCliente_log& plog) {
  // The server id is fixed at 1 here and in the other espelho calls that take none.
  return postEspelho("espelhoJournal", 1, json::dumpCompact(pja), plog);
}
bool lsUtilClienteN::espelhoBaixado(const TJson& pja, const TlsUtilHttpCliente_log& plog) {
  return postEspelho("espelhoBaixado", 1, json::dumpCompact(pja), plog);
}
bool lsUtilClienteN::espelhoLimpaDta(const TlsUtilHttpCliente_log& plog,
                                     std::int64_t pintIdEspelho) {
  return postEspelho("espelhoLimpaDta", 1, "{\"ide\":" + std::to_string(pintIdEspelho) + "}", plog);
}
bool lsUtilClienteN::espelhoReini(const TlsUtilHttpCliente_log& plog, std::int64_t pintIdEspelho) {
  return postEspelho("espelhoReini", 1, "{\"ide\":" + std::to_string(pintIdEspelho) + "}", plog);
}

bool lsUtilClienteN::espelhoConsulta(const std::string& pstrURI, const std::string& pstrCorpo,
                                     const TlsUtilHttpCliente_log& plog, TJson& pja,
                                     bool pbolRepetirTimeout) {
  pja = TJson();
  std::string r, texto;
  int cod = 0;
  bool ok = post(1, pstrURI, pstrCorpo, plog, true, r, &cod, &texto, 30000);
  // "(12002)" is the time-out code of the Windows stack; "(28)" is libcurl's.
  const bool timeout =
      texto.find("(12002)") != std::string::npos || texto.find("(28)") != std::string::npos;
  // Repeats once, and only when no HTTP status came back and the text carries a time-out code: a
  // text with "(28)" and cod 0 is tried again, a 504 is not. The repeat overwrites r, cod and
  // texto, so the checks below see the last try.
  if (!ok && cod == 0 && timeout && pbolRepetirTimeout)
    ok = post(1, pstrURI, pstrCorpo, plog, true, r, &cod, &texto, 30000);
  if (!ok) {
    loga(plog, pstrURI, "resultCode: " + std::to_string(cod));
    loga(plog, pstrURI, "strResultText: " + texto);
    return false;
  }
  TJSONValue a = json::parseOuDescarte(r);
  if (a.is_discarded() || !a.is_array()) {
    st().ultimoErro = kErroResposta;
    return false;
  }
  pja = std::move(a);
  return true;
}

bool lsUtilClienteN::espelhoLista(const TlsUtilHttpCliente_log& plog, TJson& pja) {
  return espelhoConsulta("espelhoLista", "{\"ids\":1}", plog, pja, true);
}

void lsUtilClienteN::reset() { st() = Estado{}; }
