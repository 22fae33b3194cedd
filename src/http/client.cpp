// The HTTP client interface: choosing the stack, the trusted roots, URL parsing.
#include "http/client.h"

#include <cctype>
#include <cstdint>

#include "http/stacks.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace http {

// Gives callers only the message. The Error starts out fresh on each call, so its code and kind
// are dropped here; callers that must tell a time-out from an abort need the three-argument
// overload with Error.
bool Client::send(const Request& req, Response& res, std::string& pstrErro) {
  Error e;
  const bool ok = send(req, res, e);
  pstrErro = e.message;
  return ok;
}

// Every stack value other than OpenSSL ends up on the native client. The caller owns the result.
std::unique_ptr<Client> createClient(const Options& opt) {
  return opt.stack == Stack::OpenSSL ? createOpenSslClient(opt) : createNativeClient(opt);
}

// The variables are tried in order and one set to an empty text counts as unset, so SSL_CERT_FILE
// wins when both name a file.
std::string caBundle() {
  for (const char* n : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
    const auto v = platform::getEnv(n);
    if (v && !v->empty()) return *v;
  }
  return "";
}

bool parseUrl(const std::string& pstrUrl, Url& purl) {
  purl = Url{};
  const std::string u = text::trim(pstrUrl, text::kControlsAndSpace);
  const std::size_t p = u.find("://");
  if (p == std::string::npos || p == 0) return false;
  purl.scheme = text::lower(u.substr(0, p));
  if (purl.scheme != "http" && purl.scheme != "https") return false;
  std::string resto = u.substr(p + 3);
  const std::size_t barra = resto.find_first_of("/?#");
  std::string autoridade = resto.substr(0, barra);
  purl.path = barra == std::string::npos ? "/" : resto.substr(barra);
  if (!purl.path.empty() && purl.path[0] != '/') purl.path = "/" + purl.path;
  const std::size_t arroba = autoridade.rfind('@');
  if (arroba != std::string::npos) {
    const std::string ui = autoridade.substr(0, arroba);
    const std::size_t dp = ui.find(':');
    purl.user = ui.substr(0, dp);
    if (dp != std::string::npos) purl.password = ui.substr(dp + 1);
    autoridade = autoridade.substr(arroba + 1);
  }
  std::string porta;
  if (!autoridade.empty() && autoridade[0] == '[') {
    const std::size_t fecha = autoridade.find(']');
    if (fecha == std::string::npos) return false;
    purl.host = autoridade.substr(1, fecha - 1);
    const std::string r = autoridade.substr(fecha + 1);
    if (!r.empty()) {
      if (r[0] != ':') return false;
      porta = r.substr(1);
    }
  } else {
    const std::size_t dp = autoridade.find(':');
    purl.host = autoridade.substr(0, dp);
    if (dp != std::string::npos) porta = autoridade.substr(dp + 1);
  }
  if (purl.host.empty()) return false;
  for (char c : purl.host)
    if (static_cast<unsigned char>(c) <= ' ') return false;
  if (porta.empty()) {
    purl.port = purl.scheme == "https" ? 443 : 80;
  } else {
    if (porta.size() > 5) return false;
    int n = 0;
    for (char c : porta) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 65535) return false;
    purl.port = n;
  }
  return true;
}

bool parseContentLength(std::string_view pstrValor, std::int64_t& pintTamanho) {
  std::size_t i = 0, f = pstrValor.size();
  while (i < f && (pstrValor[i] == ' ' || pstrValor[i] == '\t')) ++i;
  while (f > i && (pstrValor[f - 1] == ' ' || pstrValor[f - 1] == '\t')) --f;
  if (i == f) return false;
  std::uint64_t n = 0;
  for (; i < f; ++i) {
    const char c = pstrValor[i];
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return false;
  }
  pintTamanho = static_cast<std::int64_t>(n);
  return true;
}

std::string invalidLengthText() {
  // Without the value: libcurl refuses it before anyone sees the line.
  return "Invalid Content-Length: not a whole number of bytes";
}

std::string excessBodyText(std::int64_t pintAnunciado) {
  return "the server sent more than its Content-Length of " + std::to_string(pintAnunciado) +
         " bytes";
}

// With the default limit the number shown is 8388608.
std::string tooLargeText(std::size_t pintLimite) {
  return "a resposta excede o limite de " + std::to_string(pintLimite) + " bytes";
}

}  // namespace http
