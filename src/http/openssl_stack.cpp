// The OpenSSL stack over cpp-httplib's socket client. cpp-httplib blocks in its reads,
// so the request runs on a helper thread and the caller's thread keeps the clock: it
// hands the body to the sink, runs the progress callback at least every
// kProgressPeriodMs and enforces the idle and total limits; to stop, it shuts the
// socket down under cpp-httplib (ClientImpl::stop, safe while a request is in flight).
#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "http/stacks.h"
#include "platform/nosigpipe.h"

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

// The helper thread stops reading when this much is waiting for the caller, who
// hands it on in pieces of at most kPedaco bytes.
constexpr std::size_t kMaxPendente = 256u << 10;
constexpr std::size_t kPedaco = 16u << 10;

std::string minusculo(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void aplicaTempo(httplib::ClientImpl& cli, const Options& opt) {
  const int con = opt.connectTimeoutMs > 0 ? opt.connectTimeoutMs : 300000;
  cli.set_connection_timeout(con / 1000, (con % 1000) * 1000);
  // The caller's clock enforces the idle limit; cpp-httplib's own read limit only
  // backs it up.
  const int leitura = opt.idleTimeoutMs > 0 ? opt.idleTimeoutMs + 1000 : 300000;
  cli.set_read_timeout(leitura / 1000, (leitura % 1000) * 1000);
  cli.set_write_timeout(leitura / 1000, (leitura % 1000) * 1000);
  cli.set_follow_location(false);
  cli.set_keep_alive(opt.keepAlive);
}

// What the helper thread and the caller share during one request.
struct Passagem {
  std::mutex mu;
  std::condition_variable cv;
  bool cabecaChegou = false;
  Response cabeca;
  std::string pendente;  // body bytes not yet handed to the caller
  bool parar = false;    // the caller stops the request
  bool fim = false;
  bool ok = false;
  httplib::Error erro = httplib::Error::Success;
  Clock::time_point ultimoByte;
};

void falha(Error& err, Error::Kind kind, int code, const std::string& text) {
  err.kind = kind;
  err.code = code;
  err.text = text;
  err.message = "HttpError: " + text;
}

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

    Passagem p;
    const auto inicio = Clock::now();
    p.ultimoByte = inicio;
    r.response_handler = [&p](const httplib::Response& hr) {
      std::lock_guard<std::mutex> g(p.mu);
      p.cabeca.status = hr.status;
      p.cabeca.reason = hr.reason;
      p.cabeca.contentType = hr.get_header_value("Content-Type");
      if (hr.has_header("Content-Length")) {
        try {
          p.cabeca.contentLength = std::stoll(hr.get_header_value("Content-Length"));
        } catch (...) {
          p.cabeca.contentLength = -1;
        }
      }
      p.cabecaChegou = true;
      p.ultimoByte = Clock::now();
      p.cv.notify_all();
      return !p.parar;
    };
    r.content_receiver = [&p](const char* data, size_t n, uint64_t, uint64_t) {
      std::unique_lock<std::mutex> g(p.mu);
      p.cv.wait(g, [&] { return p.parar || p.pendente.size() < kMaxPendente; });
      if (p.parar) return false;
      p.pendente.append(data, n);
      p.ultimoByte = Clock::now();
      p.cv.notify_all();
      return true;
    };
    httplib::ClientImpl* cli = cli_.get();
    std::thread ajudante([&p, &r, cli] {
      platform::NoSigPipeScope semSinal;
      httplib::Response hr;
      httplib::Error e = httplib::Error::Success;
      const bool ok = cli->send(r, hr, e);
      std::lock_guard<std::mutex> g(p.mu);
      p.ok = ok;
      p.erro = e;
      p.fim = true;
      p.cv.notify_all();
    });

    // The caller's side: body, progress and limits, until the helper is done.
    bool cabecaEntregue = false, parado = false, grande = false, paradoPeloChamador = false;
    int limite = 0;  // 1 idle, 2 total
    std::string bloco;
    std::unique_lock<std::mutex> g(p.mu);
    for (;;) {
      // Once stopped, only the helper's end counts: a head or bytes that still arrive
      // are not taken, and waking for them would spin with the lock held.
      p.cv.wait_for(g, std::chrono::milliseconds(kProgressPeriodMs), [&] {
        return p.fim || (!parado && (!p.pendente.empty() || (p.cabecaChegou && !cabecaEntregue)));
      });
      if (!parado) {
        if (p.cabecaChegou && !cabecaEntregue) {
          cabecaEntregue = true;
          res = p.cabeca;
          g.unlock();
          if (req.onHead && !req.onHead(res)) parado = paradoPeloChamador = true;
          g.lock();
        }
        if (!parado && !p.pendente.empty()) {
          bloco.clear();
          bloco.swap(p.pendente);
          p.cv.notify_all();
          g.unlock();
          for (std::size_t i = 0; i < bloco.size() && !parado; i += kPedaco) {
            const std::size_t n = std::min(kPedaco, bloco.size() - i);
            res.received += static_cast<std::int64_t>(n);
            if (req.progress && !req.progress(res.received, res.contentLength)) {
              parado = paradoPeloChamador = true;
            } else if (req.sink) {
              if (!req.sink(bloco.data() + i, n, res.contentLength, res.received))
                parado = paradoPeloChamador = true;
            } else if (res.body.size() + n > opt_.maxBodyBytes) {
              parado = grande = true;
            } else {
              res.body.append(bloco, i, n);
            }
          }
          g.lock();
        }
      }
      if (p.fim && (parado || p.pendente.empty())) break;
      if (!parado) {
        const auto agora = Clock::now();
        if (opt_.idleTimeoutMs > 0 &&
            agora - p.ultimoByte >= std::chrono::milliseconds(opt_.idleTimeoutMs))
          limite = 1;
        else if (opt_.totalTimeoutMs > 0 &&
                 agora - inicio >= std::chrono::milliseconds(opt_.totalTimeoutMs))
          limite = 2;
        if (!limite && req.progress && !p.fim) {
          g.unlock();
          if (!req.progress(res.received, res.contentLength)) parado = paradoPeloChamador = true;
          g.lock();
        }
        if (limite) parado = true;
      }
      if (parado && !p.parar) {
        // Once: the helper gives up at its next step, and a blocked read ends now.
        p.parar = true;
        p.cv.notify_all();
        g.unlock();
        cli->stop();
        g.lock();
      }
    }
    const bool ok = p.ok;
    const httplib::Error e = p.erro;
    g.unlock();
    ajudante.join();

    if (!cabecaEntregue && p.cabecaChegou) {
      res.status = p.cabeca.status;
      res.reason = p.cabeca.reason;
      res.contentType = p.cabeca.contentType;
      res.contentLength = p.cabeca.contentLength;
    }
    if (paradoPeloChamador) {
      falha(err, Error::Kind::Aborted, static_cast<int>(httplib::Error::Canceled),
            "transfer aborted");
    } else if (grande) {
      falha(err, Error::Kind::TooLarge, static_cast<int>(httplib::Error::Canceled),
            tooLargeText(opt_.maxBodyBytes));
    } else if (limite == 1) {
      falha(err, Error::Kind::Timeout, static_cast<int>(httplib::Error::Read),
            "Read: no data for " + std::to_string(opt_.idleTimeoutMs) + " ms");
    } else if (limite == 2) {
      falha(err, Error::Kind::Timeout, static_cast<int>(httplib::Error::Read),
            "Read: the request took more than " + std::to_string(opt_.totalTimeoutMs) + " ms");
    } else if (!ok) {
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
  std::unique_ptr<httplib::ClientImpl> cli_;
  std::string scheme_, host_;
  int port_ = 0;
};

}  // namespace

std::unique_ptr<Client> createOpenSslClient(const Options& opt) {
  return std::make_unique<TlsClient>(opt);
}

}  // namespace http
