// The OpenSSL stack over cpp-httplib's socket client. cpp-httplib blocks in its reads,
// so the request runs on a helper thread and the caller's thread keeps the clock
// (http/stack_driver.h); to stop, it shuts the socket down under cpp-httplib
// (ClientImpl::stop, safe while a request is in flight).
#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <mutex>
#include <thread>

#include "http/stack_driver.h"
#include "http/stacks.h"
#include "platform/net.h"
#include "platform/nosigpipe.h"

namespace http {
namespace {

using driver::Clock;

// Folds only the ASCII letters A to Z and ignores the locale, which is enough for comparing header
// names; other bytes pass unchanged.
std::string minusculo(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// cpp-httplib takes each limit as seconds plus microseconds, so 1500 ms is passed as 1 and 500000.
// A connect limit of zero or less falls back to 300000 ms, five minutes.
void aplicaTempo(httplib::ClientImpl& cli, const Options& opt) {
  const int con = opt.connectTimeoutMs > 0 ? opt.connectTimeoutMs : 300000;
  cli.set_connection_timeout(con / 1000, (con % 1000) * 1000);
  // The caller's clock enforces the idle limit; cpp-httplib's own read limit only
  // backs it up.
  const int leitura = opt.idleTimeoutMs > 0 ? opt.idleTimeoutMs + 1000 : 300000;
  // An idle limit of 2500 ms becomes 3500 here. The extra second lets conduz reach its own limit
  // first and report it with its own text.
  cli.set_read_timeout(leitura / 1000, (leitura % 1000) * 1000);
  cli.set_write_timeout(leitura / 1000, (leitura % 1000) * 1000);
  // A redirect reaches the caller as an ordinary reply, with its own status and head.
  cli.set_follow_location(false);
  cli.set_keep_alive(opt.keepAlive);
}

void falha(Error& err, Error::Kind kind, int code, const std::string& text) {
  err.kind = kind;
  err.code = code;
  err.text = text;
  err.message = "HttpError: " + text;
}

// Used only for failures that cpp-httplib reports by itself; stops decided in conduz are turned
// into an Error before this is consulted. A broken read or write counts as the server closing the
// connection.
Error::Kind kindOf(httplib::Error e) {
  switch (e) {
    case httplib::Error::ConnectionTimeout:
      return Error::Kind::Timeout;
    case httplib::Error::Connection:
      return Error::Kind::Connect;
    case httplib::Error::Read:
    case httplib::Error::Write:
      return Error::Kind::Closed;
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification:
      return Error::Kind::Tls;
    case httplib::Error::Canceled:
      return Error::Kind::Aborted;
    default:
      return Error::Kind::Transport;
  }
}

class TlsClient : public Client {
 public:
  explicit TlsClient(const Options& opt) : opt_(opt) {}
  ~TlsClient() override {
    platform::NoSigPipeScope semSinal;  // closing writes the TLS close alert
    // Members are destroyed only after the destructor's body, when semSinal is already gone, so
    // the connection has to be closed explicitly here.
    cli_.reset();
  }

  bool send(const Request& req, Response& res, Error& err) override {
    // No write of this thread (the close alert of a dropped connection) or of the
    // helper raises SIGPIPE when the server has gone away.
    platform::NoSigPipeScope semSinal;
    res = Response{};
    err = Error{};
    Url u;
    if (!parseUrl(req.url, u)) {
      falha(err, Error::Kind::InvalidUrl, static_cast<int>(httplib::Error::Unknown), "invalid URL");
      return false;
    }
    if (!cli_ || !opt_.keepAlive || u.scheme != scheme_ || u.host != host_ || u.port != port_) {
      cli_.reset();
      scheme_ = u.scheme;
      host_ = u.host;
      port_ = u.port;
      if (u.scheme == "https") {
        auto s = std::make_unique<httplib::SSLClient>(u.host, u.port);
        const std::string ca = caBundle();
        if (!ca.empty()) s->set_ca_cert_path(ca);
        s->enable_server_certificate_verification(true);
        SSL_CTX* ctx = s->ssl_context();
        if (!ctx || SSL_CTX_set_cipher_list(ctx, kCipherList) != 1 ||
            SSL_CTX_set_ciphersuites(ctx, kTls13Suites) != 1 ||
            SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
          falha(err, Error::Kind::Tls, static_cast<int>(httplib::Error::SSLConnection),
                "TLS context");
          return false;
        }
        cli_ = std::move(s);
      } else {
        cli_ = std::make_unique<httplib::ClientImpl>(u.host, u.port);
      }
      aplicaTempo(*cli_, opt_);
    }

    httplib::Request r;
    r.method = req.method;
    r.path = u.path;
    bool temTipo = false;
    for (const auto& [k, v] : req.headers) {
      if (minusculo(k) == "content-type") temTipo = true;
      r.headers.emplace(k, v);
    }
    r.headers.emplace("User-Agent", opt_.userAgent);
    if (!opt_.keepAlive) r.headers.emplace("Connection", "close");
    if (req.method != "GET") {
      r.body = req.body;
      if (!temTipo) r.headers.emplace("Content-Type", "application/octet-stream");
    }

    driver::Passagem p;
    const auto inicio = Clock::now();
    p.ultimoByte = inicio;
    httplib::ClientImpl* cli = cli_.get();
    bool tamanhoRuim = false, excesso = false;
    std::int64_t anunciado = -1, chegados = 0;
    // Both run on the helper thread, inside cli->send.
    r.response_handler = [&](const httplib::Response& hr) {
      Response cabeca;
      cabeca.status = hr.status;
      cabeca.reason = hr.reason;
      cabeca.contentType = hr.get_header_value("Content-Type");
      if (hr.has_header("Content-Length")) {
        if (!parseContentLength(hr.get_header_value("Content-Length"), cabeca.contentLength)) {
          tamanhoRuim = true;
          return false;
        }
      }
      anunciado = cabeca.contentLength;
      return p.recebeCabeca(cabeca);
    };
    const bool claro = u.scheme == "http";
    r.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
      if (!p.esperaVez()) return false;
      p.recebe(data, n);
      chegados += static_cast<std::int64_t>(n);
      // cpp-httplib stops at the length; what waits on the connection then is more
      // body. (Over TLS the socket holds records, not bytes of the body: not looked at.)
      if (claro && anunciado >= 0 && chegados == anunciado &&
          platform::streamHasUnreadBytes(static_cast<std::intptr_t>(cli->socket()))) {
        excesso = true;
        return false;
      }
      return true;
    };
    std::thread ajudante([&p, &r, cli] {
      platform::NoSigPipeScope semSinal;
      httplib::Response hr;
      httplib::Error e = httplib::Error::Success;
      const bool ok = cli->send(r, hr, e);
      p.termina(ok, static_cast<int>(e));
    });
    const driver::Conducao c = driver::conduz(
        p, req, opt_, res, inicio, [cli] { cli->stop(); }, -1);
    ajudante.join();

    const httplib::Error e = static_cast<httplib::Error>(c.erro);
    if (tamanhoRuim) {
      falha(err, Error::Kind::Transport, static_cast<int>(httplib::Error::Read),
            invalidLengthText());
    } else if (excesso) {
      falha(err, Error::Kind::Transport, static_cast<int>(httplib::Error::Read),
            excessBodyText(anunciado));
    } else if (c.desfecho == driver::Desfecho::PeloChamador) {
      falha(err, Error::Kind::Aborted, static_cast<int>(httplib::Error::Canceled),
            "transfer aborted");
    } else if (c.desfecho == driver::Desfecho::Grande) {
      falha(err, Error::Kind::TooLarge, static_cast<int>(httplib::Error::Canceled),
            tooLargeText(opt_.maxBodyBytes));
    } else if (c.desfecho == driver::Desfecho::Ocioso) {
      falha(err, Error::Kind::Timeout, static_cast<int>(httplib::Error::Read),
            "Read: no data for " + std::to_string(opt_.idleTimeoutMs) + " ms");
    } else if (c.desfecho == driver::Desfecho::Total) {
      falha(err, Error::Kind::Timeout, static_cast<int>(httplib::Error::Read),
            "Read: the request took more than " + std::to_string(opt_.totalTimeoutMs) + " ms");
    } else if (!c.ok) {
      std::string det = httplib::to_string(e);
      if (e == httplib::Error::SSLServerVerification) {
        auto* s = dynamic_cast<httplib::SSLClient*>(cli_.get());
        if (s) {
          // The chain was good, so the name was not: cpp-httplib checks the host name
          // after OpenSSL has answered "ok".
          const long v = s->get_openssl_verify_result();
          det += std::string(": ") +
                 X509_verify_cert_error_string(v == X509_V_OK ? X509_V_ERR_HOSTNAME_MISMATCH : v);
        }
      }
      falha(err, kindOf(e), static_cast<int>(e), det);
    }
    if (err.failed()) {
      cli_.reset();
      return false;
    }
    if (!opt_.keepAlive) cli_.reset();
    return true;
  }

 private:
  Options opt_;
  // scheme_, host_ and port_ below describe the origin this client was built for, and mean
  // something only while it is set.
  std::unique_ptr<httplib::ClientImpl> cli_;
  std::string scheme_, host_;
  int port_ = 0;
};

}  // namespace

bool iniciaOpenSSL(std::string& pstrCausa) {
  static std::once_flag once;
  static bool ok = false;
  static std::string causa;
  std::call_once(once, [] {
    auto erroDaBiblioteca = [](const char* passo) {
      const unsigned long e = ERR_get_error();
      char buf[256] = {0};
      if (e != 0) ERR_error_string_n(e, buf, sizeof buf);
      ERR_clear_error();
      return std::string(passo) + (e != 0 ? std::string(": ") + buf : " falhou");
    };
    if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_LOAD_SSL_STRINGS |
                             OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                         nullptr) != 1) {
      causa = erroDaBiblioteca("OPENSSL_init_ssl");
      return;
    }
    // A client context is what every connection of the stack needs: no usable provider
    // or cipher shows here rather than at the first connection.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
      causa = erroDaBiblioteca("SSL_CTX_new");
      return;
    }
    SSL_CTX_free(ctx);
    ok = true;
  });
  pstrCausa = causa;
  return ok;
}

std::unique_ptr<Client> createOpenSslClient(const Options& opt) {
  return std::make_unique<TlsClient>(opt);
}

}  // namespace http
