#pragma once
// Test support for HTTP clients: a cpp-httplib server on a free loopback port (HTTP,
// or HTTPS with a given certificate), and a test CA with certificates made by
// `openssl req`.
#include <gtest/gtest.h>
#include <httplib.h>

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
  Servidor(const std::string& cert = "", const std::string& chave = "") {
    if (cert.empty())
      s = std::make_unique<httplib::Server>();
    else
      s = std::make_unique<httplib::SSLServer>(cert.c_str(), chave.c_str());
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
    porta = s->bind_to_any_port("127.0.0.1");
    t = std::thread([this] { s->listen_after_bind(); });
    while (!s->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~Servidor() {
    s->stop();
    t.join();
  }
};

// In `dir`: ca.pem / ca.key, and srv.pem / srv.key signed by it for 127.0.0.1 and
// localhost; self.pem / self.key: a self-signed certificate for the same names.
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
  ok(testsupport::run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", p("self.key"), "-out",
                       p("self.pem"), "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", san}));
}

}  // namespace httptest
