// The OpenSSL stack over cpp-httplib's socket client.
#include "cloud/lib.http.tls.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <mutex>

#include "platform/platform.h"
#include "util/lib.dll.h"

namespace http {
namespace {

std::atomic<bool>& carregado() {
  static std::atomic<bool> b{false};
  return b;
}

std::string minusculo(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void aplicaTempo(httplib::ClientImpl& cli, const Options& opt) {
  const int con = opt.connectTimeoutMs > 0 ? opt.connectTimeoutMs : 300000;
  cli.set_connection_timeout(con / 1000, (con % 1000) * 1000);
  if (opt.responseTimeoutMs > 0) {
    cli.set_read_timeout(opt.responseTimeoutMs / 1000, (opt.responseTimeoutMs % 1000) * 1000);
    cli.set_write_timeout(opt.responseTimeoutMs / 1000, (opt.responseTimeoutMs % 1000) * 1000);
  }
  cli.set_follow_location(false);
  cli.set_keep_alive(opt.keepAlive);
}

class TlsClient : public Client {
 public:
  explicit TlsClient(const Options& opt) : opt_(opt) {}

  bool send(const Request& req, Response& res, std::string& pstrErro) override {
    res = Response{};
    pstrErro.clear();
    Url u;
    if (!parseUrl(req.url, u)) {
      pstrErro = "HttpError: invalid URL";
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
          pstrErro = "HttpError: TLS context";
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
    std::int64_t recebido = 0;
    if (req.sink || req.continuar) {
      r.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t total) {
        recebido += static_cast<std::int64_t>(n);
        if (req.continuar && !req.continuar()) {
          res.aborted = true;
          return false;
        }
        const std::int64_t cl = total > 0 ? static_cast<std::int64_t>(total) : -1;
        if (!req.sink) {
          res.body.append(data, n);
          return true;
        }
        if (!req.sink(data, n, cl, recebido)) {
          res.aborted = true;
          return false;
        }
        return true;
      };
    }
    httplib::Response hr;
    httplib::Error e = httplib::Error::Success;
    const bool ok = cli_->send(r, hr, e);
    res.contentType = hr.get_header_value("Content-Type");
    if (!ok) {
      res.status = res.aborted ? hr.status : 0;
      std::string det = res.aborted ? std::string("transfer aborted") : httplib::to_string(e);
      if (e == httplib::Error::SSLServerVerification) {
        auto* s = dynamic_cast<httplib::SSLClient*>(cli_.get());
        if (s)
          det += std::string(": ") + X509_verify_cert_error_string(s->get_openssl_verify_result());
      }
      pstrErro = "HttpError: " + det;
      cli_.reset();
      return false;
    }
    res.status = hr.status;
    if (!r.content_receiver) res.body = std::move(hr.body);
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

std::unique_ptr<Client> createTlsClient(const Options& opt) {
  return std::make_unique<TlsClient>(opt);
}

bool openSSLCarregado() { return carregado().load(); }

bool carregaOpenSSL(const std::string& pstrDir) {
  if (carregado().load()) return true;
  if (pstrDir.empty()) return false;
  if (platform::fileExists(lDll::getArquivoDll(lDll::kDllLibCrypto1_1, pstrDir)) &&
      platform::fileExists(lDll::getArquivoDll(lDll::kDllLibSSL1_1, pstrDir)))
    carregado().store(true);
  return carregado().load();
}

}  // namespace http
