#pragma once
// Test support for HTTP clients: a cpp-httplib server on a free loopback port (HTTP,
// or HTTPS with a given certificate), and a test CA with certificates made by
// `openssl req`.
#include <gtest/gtest.h>
#include <httplib.h>  // also the socket calls below

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace httptest {

// A loopback server on a free port (HTTP, or HTTPS with the given certificate).
struct Servidor {
  std::unique_ptr<httplib::Server> s;
  std::thread t;
  int porta = 0;
  // `rude`: every connection is closed after its reply with a reset instead of an
  // orderly close (the peer's next write then meets a dead socket).
  Servidor(const std::string& cert = "", const std::string& chave = "", bool rude = false) {
    if (cert.empty())
      s = std::make_unique<httplib::Server>();
    else
      s = std::make_unique<httplib::SSLServer>(cert.c_str(), chave.c_str());
    if (rude) {
      s->set_socket_options([](socket_t sock) {
        int um = 1;
        // The option's value as the bytes both socket APIs accept.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&um), sizeof um);
        linger l{1, 0};  // inherited by the accepted sockets
        setsockopt(sock, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
      });
      s->set_keep_alive_max_count(1);
    }
    s->Get("/ok", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content("ua=" + q.get_header_value("User-Agent"), "text/plain");
    });
    s->Get("/redir", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/ok"); });
    s->Get("/grande", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
    });
    s->Post("/eco", [](const httplib::Request& q, httplib::Response& r) {
      r.status = 202;
      r.set_content(q.get_header_value("Content-Type") + "|" + q.body, "text/plain");
    });
    // 1000 bytes of 100000, then nothing for up to 20 s.
    s->Get("/parado", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content_provider(100000, "application/octet-stream",
                             [this](size_t off, size_t, httplib::DataSink& sink) {
                               if (off == 0) return sink.write(std::string(1000, 'p').data(), 1000);
                               for (int i = 0; i < 400 && !fim; ++i)
                                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
                               return false;
                             });
    });
    // One byte every 50 ms, 400 at most, no length announced.
    s->Get("/gotas", [this](const httplib::Request&, httplib::Response& r) {
      r.set_chunked_content_provider("text/plain", [this](size_t off, httplib::DataSink& sink) {
        if (off >= 400 || fim) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return sink.write("g", 1);
      });
    });
    // 64 MiB without a length, as fast as it goes.
    s->Get("/sem-fim", [this](const httplib::Request&, httplib::Response& r) {
      r.set_chunked_content_provider("text/plain", [this](size_t off, httplib::DataSink& sink) {
        static const std::string bloco(64 << 10, 'z');
        if (off >= (64u << 20) || fim) {
          sink.done();
          return true;
        }
        return sink.write(bloco.data(), bloco.size());
      });
    });
    // N bytes with their length announced, or in chunks of 64 KiB without it.
    s->Get(R"(/bytes/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content(std::string(std::stoul(q.matches[1].str()), 'b'), "application/octet-stream");
    });
    s->Get(R"(/pedacos/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
      const std::size_t n = std::stoul(q.matches[1].str());
      r.set_chunked_content_provider("text/plain", [n](size_t off, httplib::DataSink& sink) {
        if (off >= n) {
          sink.done();
          return true;
        }
        const std::string bloco(std::min<std::size_t>(64 << 10, n - off), 'c');
        return sink.write(bloco.data(), bloco.size());
      });
    });
    porta = s->bind_to_any_port("127.0.0.1");
    t = std::thread([this] { s->listen_after_bind(); });
    while (!s->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::atomic<bool> fim{false};
  ~Servidor() {
    fim = true;
    s->stop();
    t.join();
  }
};

// In `dir`: ca.pem / ca.key, and srv.pem / srv.key signed by it for 127.0.0.1 and
// localhost; other.pem / other.key signed by it for another name; self.pem / self.key:
// a self-signed certificate for 127.0.0.1 and localhost.
inline void makeCertificates(const std::string& dir) {
  auto p = [&](const char* n) { return dir + "/" + n; };
  const std::string san = "subjectAltName=IP:127.0.0.1,DNS:localhost";
  testsupport::writeFile(p("ext.cnf"), san + "\n");
  auto ok = [](const testsupport::RunResult& r) { ASSERT_EQ(r.exitCode, 0) << r.err; };
  ok(testsupport::run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", p("ca.key"), "-out",
                       p("ca.pem"), "-days", "1", "-subj", "/CN=Tarnis Test CA"}));
  ok(testsupport::run({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", p("srv.key"), "-out",
                       p("srv.csr"), "-subj", "/CN=127.0.0.1"}));
  ok(testsupport::run({"/usr/bin/openssl", "x509", "-req", "-in", p("srv.csr"), "-CA", p("ca.pem"),
                       "-CAkey", p("ca.key"), "-CAcreateserial", "-out", p("srv.pem"), "-days", "1",
                       "-extfile", p("ext.cnf")}));
  // other.pem: signed by the CA for another name only.
  testsupport::writeFile(p("other.cnf"), "subjectAltName=DNS:nome.errado.test\n");
  ok(testsupport::run({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", p("other.key"), "-out",
                       p("other.csr"), "-subj", "/CN=nome.errado.test"}));
  ok(testsupport::run({"/usr/bin/openssl", "x509", "-req", "-in", p("other.csr"), "-CA",
                       p("ca.pem"), "-CAkey", p("ca.key"), "-CAcreateserial", "-out",
                       p("other.pem"), "-days", "1", "-extfile", p("other.cnf")}));
  ok(testsupport::run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", p("self.key"), "-out",
                       p("self.pem"), "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", san}));
}

// A sandbox whose certificate variables start unset, so each case chooses the CA its
// client trusts; makeCertificates() writes a test CA and a server certificate into it.
class HttpSandbox : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    unsetenv("SSL_CERT_FILE");
    unsetenv("CURL_CA_BUNDLE");
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    SandboxTest::TearDown();
  }
  void makeCertificates() { httptest::makeCertificates(root()); }
};

}  // namespace httptest
