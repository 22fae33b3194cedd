// Service URLs, result codes, the server clock, the envelope, request options and the
// native TLS probe.
#include "cloud/gresh.cliente.url.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "cloud/lib.http.tls.h"
#include "platform/platform.h"
#include "util/deploy.settings.h"
#include "util/lib.ip.nativo.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace {

// Turns hosts and routes into service URLs, opens keep-alive connections, reads the server clock
// through them and settles which TLS stack is used. The threads share gProbe: 0 is undecided, 1
// keeps the native stack, 2 means the native stack failed. testaTLSNativo may force OpenSSL, and
// configuraOpcoesHttp reads that choice, so the probe has to run before the options of a
// connection are built. abreConexaoHttp fills the connection that consultaUTC then works on.
std::atomic<int> gProbe{0};
std::mutex& probeMu() {
  static std::mutex m;
  return m;
}

}  // namespace

namespace http {

// The once_flag lets each caller ask for the hook just before it needs it, whichever thread comes
// first.
void instalaHttpGetIPn() {
  static std::once_flag once;
  std::call_once(once, [] {
    lIPn::setHttpGet([](const std::string& pstrUrl, int pintConnectMs, int pintResponseMs,
                        int& pintStatus, std::string& pstrStatusText, std::string& pstrBody,
                        std::string& pstrErro) {
      Options o;
      o.connectTimeoutMs = pintConnectMs;
      o.idleTimeoutMs = pintResponseMs;
      // The bound covers the slower phase twice: 3000 ms to connect and 5000 ms to respond give
      // 10000 ms.
      o.totalTimeoutMs = 2 * std::max(pintConnectMs, pintResponseMs);
      o.maxBodyBytes = kMaxRespostaCurta;
      auto cli = createClient(o);
      Request req;
      req.url = pstrUrl;
      Response res;
      if (!cli->send(req, res, pstrErro)) return false;
      pintStatus = res.status;
      // With true, a code outside the table gives an empty text: 200 becomes "200 - ok", 404
      // becomes "".
      pstrStatusText = lhttpServerConsts::httpRetToStr(res.status, true);
      pstrBody = res.body;
      return true;
    });
  });
}

void resetProbeTLS() { gProbe = 0; }
int estadoProbeTLS() { return gProbe.load(); }

}  // namespace http

// The hook goes in first because the public address check may need it. The tests run from left to
// right, so the address is asked for only when neither the VPN switch nor the internal check has
// answered.
bool TgreshClienteURL::modoDireto() {
  http::instalaHttpGetIPn();
  return lSisN::useVPN() || qlSis::isInterno() || lIPn::ipExternoVorkel();
}

std::string TgreshClienteURL::montaURL(const std::string& pstrHost,
                                       const std::string& pstrPrefixoExterno,
                                       const std::string& pstrRota, int pintPorta,
                                       int pintPortaInterna, bool pbolHTTPS, bool pbolWebSocket,
                                       bool& pbolUsaTLS) {
  // Set before the first return, so a refused host or port also leaves the output defined.
  pbolUsaTLS = false;
  const std::string host = text::trim(pstrHost, text::kControlsAndSpace);
  if (host.empty() || pintPorta < 0 || pintPorta > 65535) return "";
  // Since ":", "/" and "@" are refused, the host cannot bring its own port, path or user, and an
  // IPv6 literal is not accepted.
  for (char c : host)
    if (!(c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
          (c >= 'A' && c <= 'Z')))
      return "";
  const bool direto = modoDireto();
  bool tls;
  std::string prefixo;
  int porta = pintPorta;
  if (direto) {
    // The VPN switch turns TLS off even if the caller asked for HTTPS.
    tls = pbolHTTPS && !lSisN::useVPN();
    if (porta == 0) porta = pintPortaInterna;
  } else {
    tls = true;
    prefixo = pstrPrefixoExterno;
    if (porta == 0) porta = 443;
  }
  std::string url = std::string(pbolWebSocket ? "ws" : "http") + (tls ? "s" : "") + "://" + host;
  // Direct URLs carry their port even when it is 443; outside, 443 is left out as the default of
  // https and wss.
  if (direto || porta != 443) url += ":" + std::to_string(porta);
  pbolUsaTLS = tls;
  return url + prefixo + pstrRota;
}

std::string lhttpServerConsts::httpRetToStr(int pint, bool pbolSomenteValido) {
  const char* t = nullptr;
  switch (pint) {
    case 200:
      t = "ok";
      break;
    case 204:
      t = "requisicao incorreta";
      break;
    case 422:
      t = "dados não processaveis";
      break;
    case 423:
      t = "bloqueado";
      break;
    case 429:
      t = "muitas requisicoes por minuto";
      break;
    case 460:
      t = "bloqueado erro token";
      break;
    case 461:
      t = "bloqueado muitas requisicoes por minuto";
      break;
    case 462:
      t = "bloqueado requisicao incorreta";
      break;
    case 463:
      t = "bloqueado dados incorretos";
      break;
    case 470:
      t = "banido";
      break;
    case 471:
      t = "banido por erro no token";
      break;
    case 472:
      t = "banido por dados incorretos";
      break;
    case 498:
      t = "token expirou";
      break;
    case 499:
      t = "erro no token";
      break;
    case 512:
      t = "erro executando função no servidor";
      break;
    case 514:
      t = "erro conectando ao db";
      break;
    case 515:
      t = "erro executando sql";
      break;
    case 516:
      t = "registro nao encontrato";
      break;
    default:
      break;
  }
  // Reached by codes outside the table. The flag decides between an empty text and the generic
  // one, e.g. "404 - retorno não tratado".
  if (!t) {
    if (pbolSomenteValido) return "";
    t = "retorno não tratado";
  }
  return std::to_string(pint) + " - " + t;
}

std::string hostServicosCloud() {
  return text::trim(deploy::setting(deploy::kCloudHost), text::kControlsAndSpace);
}

bool configuraOpcoesHttp(bool pbolHTTPS, TrecOpcoesHttp& prec, const std::string& pstrUserAgent,
                         int pintMaxRedirects, int pintTimeOutMs, std::string& pstrErro) {
  pstrErro.clear();
  prec = TrecOpcoesHttp{};
  prec.connectTimeoutMs = pintTimeOutMs;
  prec.idleTimeoutMs = pintTimeOutMs;
  prec.totalTimeoutMs = pintTimeOutMs > 0 ? 2 * pintTimeOutMs : 0;
  prec.maxBodyBytes = kMaxRespostaServico;
  (void)pintMaxRedirects;  // redirects are never followed, whatever is asked
  prec.userAgent = pstrUserAgent;
  if (pbolHTTPS && lSisN::useOpenSSL()) {
    std::string causa;
    if (!http::carregaOpenSSL(causa)) {
      pstrErro = "OpenSSL indisponível. Confira a inicialização do OpenSSL: " + causa + ".";
      return false;
    }
    prec.stack = http::Stack::OpenSSL;
  }
  return pstrErro.empty();
}

bool abreConexaoHttp(const std::string& pstrURL, int pintTimeOutMs, TconexaoHttp& pcon,
                     std::string& pstrErro) {
  // Emptied first, so after a failure the client is null, which consultaUTC reports as a
  // connection that is not open.
  pcon = TconexaoHttp{};
  http::Url u;
  if (!http::parseUrl(pstrURL, u)) {
    pstrErro = "URL inválida: " + pstrURL;
    return false;
  }
  TrecOpcoesHttp o;
  if (!configuraOpcoesHttp(u.scheme == "https", o, http::kUserAgent, 0, pintTimeOutMs, pstrErro))
    return false;
  o.keepAlive = true;
  pcon.cliente = http::createClient(o);
  // A colon inside the host marks an IPv6 address, which needs brackets before the port: "::1"
  // with port 80 becomes [::1]:80.
  const bool ipv6 = u.host.find(':') != std::string::npos;
  pcon.base =
      u.scheme + "://" + (ipv6 ? "[" + u.host + "]" : u.host) + ":" + std::to_string(u.port);
  return true;
}

// Zero is the failure value, so a body of "0" is refused as well. The error text tells a wrong
// status from a body that is not a plain number.
std::int64_t leRespostaUTC(int pintStatus, const std::string& pstrBody, std::string& pstrErro) {
  pstrErro.clear();
  if (pintStatus != 200 && pintStatus != 202) {
    pstrErro = "HTTP: " + std::to_string(pintStatus);
    return 0;
  }
  const std::string t = text::trim(pstrBody, text::kControlsAndSpace);
  std::int64_t n = 0;
  bool ok = !t.empty() && t.size() <= 18;
  for (char c : t) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    n = n * 10 + (c - '0');
  }
  if (!ok || n <= 0) {
    pstrErro = "resposta UTC invalida";
    return 0;
  }
  return n;
}

std::int64_t consultaUTC(TconexaoHttp& pcon, const std::string& pstrPath, std::string& pstrErro) {
  pstrErro.clear();
  if (!pcon.cliente) {
    pstrErro = "HttpError: connection not open";
    return 0;
  }
  http::Request req;
  req.url = pcon.base + pstrPath;
  req.headers.emplace_back("Connection", "keep-alive");
  req.headers.emplace_back("Keep-Alive", "timeout=30");
  http::Response res;
  http::Error erro;
  bool ok = pcon.cliente->send(req, res, erro);
  // The connection may have been dropped by the server since the last request: one
  // more try on a fresh connection.
  // Only that: a time-out is not repeated (it would cost its length twice).
  if (!ok && erro.kind == http::Error::Kind::Closed) ok = pcon.cliente->send(req, res, erro);
  if (!ok) {
    pstrErro = erro.message;
    return 0;
  }
  const std::int64_t r = leRespostaUTC(res.status, res.body, pstrErro);
  // Ten characters are compared so that "text/plain; charset=utf-8" also counts. The server's own
  // explanation then follows the status, as in "HTTP: 500 - text".
  if (r == 0 && res.status != 200 && res.status != 202 &&
      text::iequals(res.contentType.substr(0, 10), "text/plain"))
    pstrErro += " - " + res.body;
  return r;
}

// Only the wrapper goes; the elements stay as written: {"result":[1,2]} gives 1,2 and
// {"result":["a"]} gives "a" with its quotes.
std::string removeEnvelopeResult(const std::string& pstr) {
  std::string s;
  for (char c : pstr)
    if (c != '\r' && c != '\n') s += c;
  s = text::trim(s, text::kControlsAndSpace);
  const std::string ini = "{\"result\":[", fim = "]}";
  if (s.size() >= ini.size() + fim.size() && s.compare(0, ini.size(), ini) == 0 &&
      s.compare(s.size() - fim.size(), fim.size(), fim) == 0)
    return s.substr(ini.size(), s.size() - ini.size() - fim.size());
  return s;
}

std::int64_t dtaServidor(std::int64_t pintUTC) {
  // Civil date of a day count (proleptic Gregorian calendar), without the C library's
  // time zone functions.
  std::int64_t dias = pintUTC / 86400, seg = pintUTC % 86400;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 gives day 0 and second
  // -1, corrected to day -1 and second 86399.
  if (seg < 0) {
    seg += 86400;
    --dias;
  }
  // Days are counted from 1 March of year 0, which puts the leap day at the end of the counted
  // year. For 1700000000: dias 19675, z 739143, era 5, doe 8658, yoe 23, doy 258, mp 8, which is
  // 14 November 2023.
  const std::int64_t z = dias + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t dia = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t mes = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t ano = yoe + era * 400 + (mes <= 2 ? 1 : 0);
  // Two digits of the year are kept; the second modulo brings a negative remainder into 0..99.
  std::int64_t n = ((ano % 100) + 100) % 100;
  // Each field shifts the number by two digits: 1700000000 ends as 231114221320000. Being a
  // number, it has no leading zero for the years 00 to 09.
  for (std::int64_t v : {mes, dia, seg / 3600, (seg / 60) % 60, seg % 60}) n = n * 100 + v;
  return n * 1000;
}

std::string testaTLSNativo(const std::string& pstrURL, int pintTimeOutMs) {
  if (lSisN::useOpenSSL() || gProbe.load() != 0) return "";
  std::lock_guard<std::mutex> lock(probeMu());
  // Checked again under the lock: a thread that waited here while another one probed must not
  // probe a second time.
  if (lSisN::useOpenSSL() || gProbe.load() != 0) return "";
  http::instalaHttpGetIPn();
  // These cases settle on the native stack without sending a request.
  if (platform::osVersion().olderThanWindows10 || lIPn::ipExternoVorkel()) {
    gProbe = 1;
    return "";
  }
  // An unsuitable URL leaves the state at 0, so a later call with a proper https URL can still
  // probe.
  http::Url u;
  if (!http::parseUrl(text::trim(pstrURL, text::kControlsAndSpace), u) || u.scheme != "https" ||
      !u.user.empty() || !u.password.empty())
    return "";
  http::Options o;
  o.connectTimeoutMs = pintTimeOutMs > 0 ? pintTimeOutMs : 3000;
  o.idleTimeoutMs = o.connectTimeoutMs;
  o.totalTimeoutMs = 2 * o.connectTimeoutMs;
  o.maxBodyBytes = kMaxRespostaCurta;
  auto cli = http::createClient(o);
  http::Request req;
  req.url = text::trim(pstrURL, text::kControlsAndSpace);
  http::Response res;
  std::string erro, texto;
  int estado;
  if (!cli->send(req, res, erro)) {
    estado = 2;
    texto = erro;
  } else {
    // An ordinary error such as 404 or 500 still shows that the TLS exchange worked. Only 505 or a
    // status outside 100..599 counts against the native stack.
    estado = (res.status < 100 || res.status >= 600 || res.status == 505) ? 2 : 1;
    texto = "HTTP " + std::to_string(res.status);
  }
  gProbe = estado;
  if (estado == 2) {
    lSisN::forcaOpenSSL();
    return "Teste HTTPS nativo falhou: " + texto + ". Forçado OpenSSL; useOpenSSL=1.";
  }
  return "Teste HTTPS nativo: " + texto + ". Mantido o TLS nativo.";
}
