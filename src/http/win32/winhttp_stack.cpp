// Win32 backend of tarnis_http: WinHTTP of Windows 7 or later, in its synchronous mode.
// The native stack on Windows. The calls block, so the
// request runs on a helper thread and the caller's thread keeps the clock, as in the
// OpenSSL stack (http/stack_driver.h); to stop, it closes the request handle, which
// ends a blocked WinHTTP call on Windows. Where that call
// keeps blocking (wine), the caller leaves the helper behind after a short wait: it
// holds only the shared state and ends by WinHTTP's own time-out (the idle limit plus
// one second), which otherwise only backs the caller's clock up. Certificates are checked by the
// system against its own store; redirects are never followed; no proxy.
#include <windows.h>
// winhttp.h after windows.h.
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "http/stack_driver.h"
#include "http/stacks.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace http {
namespace {

using driver::Clock;
using driver::Passagem;

constexpr DWORD kLeitura = 64u << 10;  // the smallest read of the body
constexpr DWORD kMaxLeitura = 4u << 20;
// How long a stopped request waits for its helper before leaving it behind.
constexpr int kEsperaAjudante = 200;

std::wstring largo(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string estreito(const wchar_t* w, std::size_t n) {
  if (n == 0) return std::string();
  const int m =
      ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(m > 0 ? m : 0), '\0');
  if (m > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(n), out.data(), m, nullptr, nullptr);
  return out;
}

std::string minusculo(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The system's text of a WinHTTP error (its messages live in winhttp.dll).
std::string textoErro(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                 FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             ::GetModuleHandleW(L"winhttp.dll"), code, 0,
                             reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out = buf && n ? estreito(buf, n) : std::string();
  if (buf) ::LocalFree(buf);
  out = text::trimRight(out, "\n\r .");
  return out.empty() ? "WinHTTP error " + std::to_string(code) : out;
}

// Our own end of a reply whose Content-Length breaks the rule (no WinHTTP code is
// this large).
constexpr DWORD kTamanhoInvalido = 0xE0000001u;

Error::Kind kindOf(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return Error::Kind::InvalidUrl;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return Error::Kind::Connect;
    case ERROR_WINHTTP_TIMEOUT:
      return Error::Kind::Timeout;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return Error::Kind::Closed;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return Error::Kind::Tls;
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return Error::Kind::Aborted;
    default:
      return Error::Kind::Transport;
  }
}

void falha(Error& err, Error::Kind kind, int code, const std::string& text) {
  err.kind = kind;
  err.code = code;
  err.text = text;
  err.message = "HttpError: " + text + " (" + std::to_string(code) + ")";
}

// A header of the reply as text ("" when missing).
std::string cabecalho(HINTERNET h, DWORD which) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(h, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0 || size > (64u << 10)) return "";
  std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(h, which, WINHTTP_HEADER_NAME_BY_INDEX, buf.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return "";
  return estreito(buf.data(), size / sizeof(wchar_t));
}

// Closes handles on a thread of their own: under wine, closing a request whose call
// is blocked waits for that call, and the caller must not wait with it.
void fechaSemEsperar(std::vector<HINTERNET> handles) {
  // No thread: the handles stay open until the process ends.
  platform::startDetachedThread([handles] {
    for (HINTERNET h : handles)
      if (h) ::WinHttpCloseHandle(h);
  });
}

// The helper thread: send, receive the head, read the body into p.pendente.
void executa(const std::shared_ptr<Passagem>& pp, HINTERNET h, const std::wstring& extra,
             const std::string& corpo, DWORD leitura) {
  Passagem& p = *pp;
  DWORD erro = 0;
  bool ok = false;
  auto parado = [&p] {
    std::lock_guard<std::mutex> g(p.mu);
    return p.parar;
  };
  if (!::WinHttpSendRequest(
          h, extra.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra.c_str(),
          static_cast<DWORD>(extra.size()),
          corpo.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(corpo.data()),
          static_cast<DWORD>(corpo.size()), static_cast<DWORD>(corpo.size()), 0) ||
      parado() || !::WinHttpReceiveResponse(h, nullptr)) {
    erro = ::GetLastError();
  } else {
    Response cabeca;
    DWORD status = 0, size = sizeof status;
    ::WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    cabeca.status = static_cast<int>(status);
    cabeca.reason = cabecalho(h, WINHTTP_QUERY_STATUS_TEXT);
    cabeca.contentType = cabecalho(h, WINHTTP_QUERY_CONTENT_TYPE);
    const std::string cl = cabecalho(h, WINHTTP_QUERY_CONTENT_LENGTH);
    // The same rule for the length as on the other stacks: a value that breaks it is a
    // broken reply, never a body without a length.
    if (!cl.empty() && !parseContentLength(cl, cabeca.contentLength)) {
      p.termina(false, static_cast<int>(kTamanhoInvalido));
      return;
    }
    p.recebeCabeca(cabeca);
    std::string buf(leitura, '\0');
    std::int64_t total = 0;
    for (;;) {
      if (!p.esperaVez()) break;
      DWORD lidos = 0;
      if (!::WinHttpReadData(h, buf.data(), leitura, &lidos)) {
        erro = ::GetLastError();
        break;
      }
      if (lidos == 0) {
        // The end of the body. A connection that closed before the announced length
        // is a broken reply, not a short one (wine's WinHTTP reports it as an end).
        if (cabeca.contentLength >= 0 && total < cabeca.contentLength)
          erro = ERROR_WINHTTP_CONNECTION_ERROR;
        else
          ok = true;
        break;
      }
      total += lidos;
      p.recebe(buf.data(), lidos);
    }
  }
  p.termina(ok, static_cast<int>(erro));
}

class WinHttpClient : public Client {
 public:
  explicit WinHttpClient(const Options& opt) : opt_(opt) {}
  ~WinHttpClient() override { fechaConexao(); }

  bool send(const Request& req, Response& res, Error& err) override {
    res = Response{};
    err = Error{};
    Url u;
    if (!parseUrl(req.url, u)) {
      falha(err, Error::Kind::InvalidUrl, ERROR_WINHTTP_INVALID_URL,
            textoErro(ERROR_WINHTTP_INVALID_URL));
      return false;
    }
    if (!abre(u, err)) return false;

    const bool tls = u.scheme == "https";
    HINTERNET h = ::WinHttpOpenRequest(conexao_, largo(req.method).c_str(), largo(u.path).c_str(),
                                       opt_.version == Version::Http10 ? L"HTTP/1.0" : L"HTTP/1.1",
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       tls ? WINHTTP_FLAG_SECURE : 0);
    if (!h) {
      const DWORD e = ::GetLastError();
      falha(err, kindOf(e), static_cast<int>(e), textoErro(e));
      fechaConexao();
      return false;
    }
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    ::WinHttpSetOption(h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    if (!opt_.keepAlive) {
      DWORD off = WINHTTP_DISABLE_KEEP_ALIVE;
      ::WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off);
    }
    const int con = opt_.connectTimeoutMs > 0 ? opt_.connectTimeoutMs : 300000;
    const int espera = opt_.idleTimeoutMs > 0 ? opt_.idleTimeoutMs + 1000 : 300000;
    ::WinHttpSetTimeouts(h, con, con, espera, espera);

    std::string extra;
    bool temTipo = false, temConexao = false;
    for (const auto& [k, v] : req.headers) {
      const std::string m = minusculo(k);
      temTipo = temTipo || m == "content-type";
      temConexao = temConexao || m == "connection";
      extra += k + ": " + v + "\r\n";
    }
    if (!temConexao) {
      if (!opt_.keepAlive)
        extra += "Connection: close\r\n";
      else if (opt_.version == Version::Http10)
        extra += "Connection: Keep-Alive\r\n";
    }
    if (req.method != "GET" && !temTipo) extra += "Content-Type: application/octet-stream\r\n";
    const std::string corpo = req.method == "GET" ? std::string() : req.body;

    auto pp = std::make_shared<Passagem>();
    Passagem& p = *pp;
    const auto inicio = Clock::now();
    p.ultimoByte = inicio;
    // The read size: the caller's receive buffer for large bodies, within bounds.
    const DWORD leitura =
        static_cast<DWORD>(std::clamp<std::size_t>(opt_.receiveBufferBytes, kLeitura, kMaxLeitura));
    std::thread ajudante([pp, h, extraLargo = largo(extra), corpo, leitura] {
      executa(pp, h, extraLargo, corpo, leitura);
    });

    // The caller closes the request handle: at once when it stops (without waiting,
    // see fechaSemEsperar), else after the helper's end.
    HINTERNET pedido = h;
    const driver::Conducao c = driver::conduz(
        p, req, opt_, res, inicio,
        [&pedido] {
          fechaSemEsperar({pedido});
          pedido = nullptr;
        },
        kEsperaAjudante);
    if (pedido) ::WinHttpCloseHandle(pedido);
    if (c.terminou) {
      ajudante.join();
    } else {
      ajudante.detach();
      fechaSemEsperar({conexao_, sessao_});
      conexao_ = sessao_ = nullptr;
    }

    const DWORD e = static_cast<DWORD>(c.erro);
    if (c.desfecho == driver::Desfecho::PeloChamador) {
      falha(err, Error::Kind::Aborted, ERROR_WINHTTP_OPERATION_CANCELLED, "transfer aborted");
    } else if (c.desfecho == driver::Desfecho::Grande) {
      falha(err, Error::Kind::TooLarge, ERROR_WINHTTP_OPERATION_CANCELLED,
            tooLargeText(opt_.maxBodyBytes));
    } else if (c.desfecho == driver::Desfecho::Ocioso) {
      falha(err, Error::Kind::Timeout, ERROR_WINHTTP_TIMEOUT,
            "Operation too slow: no data for " + std::to_string(opt_.idleTimeoutMs) + " ms");
    } else if (c.desfecho == driver::Desfecho::Total) {
      falha(err, Error::Kind::Timeout, ERROR_WINHTTP_TIMEOUT,
            "Operation timed out after " + std::to_string(opt_.totalTimeoutMs) + " ms");
    } else if (!c.ok && e == kTamanhoInvalido) {
      falha(err, Error::Kind::Transport, ERROR_WINHTTP_INVALID_SERVER_RESPONSE,
            invalidLengthText());
    } else if (!c.ok) {
      falha(err, kindOf(e), static_cast<int>(e), textoErro(e));
    }
    if (err.failed() || !opt_.keepAlive) fechaConexao();
    return !err.failed();
  }

 private:
  // The session and the connection handle of the URL's server; WinHTTP keeps the
  // connections of a session alive between requests.
  bool abre(const Url& u, Error& err) {
    if (sessao_ && opt_.keepAlive && u.scheme == scheme_ && u.host == host_ && u.port == port_)
      return true;
    fechaConexao();
    sessao_ = ::WinHttpOpen(largo(opt_.userAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (sessao_) {
      DWORD protocolos = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
      // Systems without TLS 1.3 refuse the pair: TLS 1.2 alone then.
      if (!::WinHttpSetOption(sessao_, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocolos,
                              sizeof protocolos)) {
        protocolos = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        ::WinHttpSetOption(sessao_, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocolos,
                           sizeof protocolos);
      }
      conexao_ =
          ::WinHttpConnect(sessao_, largo(u.host).c_str(), static_cast<INTERNET_PORT>(u.port), 0);
    }
    if (!sessao_ || !conexao_) {
      const DWORD e = ::GetLastError();
      falha(err, kindOf(e), static_cast<int>(e), textoErro(e));
      fechaConexao();
      return false;
    }
    scheme_ = u.scheme;
    host_ = u.host;
    port_ = u.port;
    return true;
  }

  void fechaConexao() {
    if (conexao_) ::WinHttpCloseHandle(conexao_);
    if (sessao_) ::WinHttpCloseHandle(sessao_);
    conexao_ = sessao_ = nullptr;
  }

  Options opt_;
  HINTERNET sessao_ = nullptr;
  HINTERNET conexao_ = nullptr;
  std::string scheme_, host_;
  int port_ = 0;
};

}  // namespace

std::unique_ptr<Client> createNativeClient(const Options& opt) {
  return std::make_unique<WinHttpClient>(opt);
}

}  // namespace http
