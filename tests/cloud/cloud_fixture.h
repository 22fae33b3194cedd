#pragma once
// Test support for the cloud clients: fresh signing keys for each test (set for this
// process and handed to children), a test CA and server certificates made with
// `openssl req`, and cloud-sim child processes.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cloud/gresh.cliente.url.h"
#include "cloud/vorkelSUtil.cliente.nativo.h"
#include "http/loopback_server.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "util/deploy.settings.h"
#include "util/lib.ip.nativo.h"
#include "util/qon.lib.Sistema.h"

namespace cloudtest {

using testsupport::randomHex;

// A running cloud-sim; stopped on destruction, when the test fails if the simulator
// saw a request nobody expected (answered 404).
struct Sim {
  Sim() = default;
  Sim(Sim&&) = default;
  ~Sim() {
    if (!child) return;
    child->stop();
    for (const auto& l : requests())
      EXPECT_EQ(l.find(" 404"), std::string::npos) << "unexpected request: " << l;
  }
  std::unique_ptr<testsupport::Child> child;
  std::string log;
  std::vector<std::pair<std::string, int>> ports;  // kind, port
  int port(const std::string& kind) const {
    for (const auto& [k, p] : ports)
      if (k == kind) return p;
    return 0;
  }
  // The requests the simulator saw, one "METHOD PATH STATUS" per line.
  std::vector<std::string> requests() const {
    std::vector<std::string> r;
    std::ifstream f(log);
    for (std::string l; std::getline(f, l);) r.push_back(l);
    return r;
  }
};

class CloudTest : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    keys_ = {{"TARNIS_SETTING_WSKEYJWT", randomHex(32)},
             {"TARNIS_SETTING_SAWKEYJWT", randomHex(32)},
             {"TARNIS_SETTING_TOKENHMACKEY", randomHex(32)}};
    for (const auto& [k, v] : keys_) setenv(k.c_str(), v.c_str(), 1);
    for (const char* n : {"TARNIS_SETTING_CLOUD_HOST", "TARNIS_SETTING_JWTKEYDEFAULT",
                          "TARNIS_SETTING_IP_EXTERNO_URLS", "SSL_CERT_FILE", "CURL_CA_BUNDLE"})
      unsetenv(n);
    setenv("TARNIS_SETTINGS_FILE", path("none.settings").c_str(), 1);
    deploy::reload();
    qlSis::resetCache();
    qlSis::setParametros({});
    lsUtilClienteN::reset();
    http::resetProbeTLS();
  }
  void TearDown() override {
    for (const auto& [k, v] : keys_) unsetenv(k.c_str());
    for (const char* n : {"TARNIS_SETTING_CLOUD_HOST", "SSL_CERT_FILE", "TARNIS_SETTINGS_FILE"})
      unsetenv(n);
    qlSis::setParametros({});
    SandboxTest::TearDown();
  }

  std::map<std::string, std::string> childEnv() const {
    auto e = sandboxEnv();
    for (const auto& [k, v] : keys_) e[k] = v;
    e["TARNIS_SETTINGS_FILE"] = path("none.settings");
    return e;
  }
  std::string key(const std::string& name) const { return keys_.at(name); }

  // ca.pem, srv.pem and self.pem with their keys in the sandbox (httptest).
  void makeCertificates() { httptest::makeCertificates(root()); }

  // Starts cloud-sim with the data file and arguments; waits for its "ready" line.
  Sim startSim(const std::string& dataJson, std::vector<std::string> args) {
    static int n = 0;
    const std::string tag = std::to_string(++n);
    Sim s;
    s.log = path("sim" + tag + ".log");
    const std::string data = path("sim" + tag + ".json"), out = path("sim" + tag + ".out");
    testsupport::writeFile(data, dataJson);
    // The output file is an argument of its own, so the Windows build's support hands
    // cloud-sim its Linux path.
    std::vector<std::string> argv = {"/bin/sh",
                                     "-c",
                                     "o=$1; shift; exec \"$0\" \"$@\" > \"$o\"",
                                     testsupport::binPath("cloud-sim"),
                                     out,
                                     "--data",
                                     data,
                                     "--log",
                                     s.log};
    argv.insert(argv.end(), args.begin(), args.end());
    s.child = std::make_unique<testsupport::Child>(argv, childEnv());
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string linha;
    while (std::chrono::steady_clock::now() < fim) {
      if (testsupport::exists(out)) {
        linha = testsupport::readFile(out);
        if (linha.find('\n') != std::string::npos) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::istringstream is(linha);
    std::string w;
    is >> w;
    EXPECT_EQ(w, "ready") << "cloud-sim did not start";
    while (is >> w) {
      const auto p = w.find(':');
      s.ports.emplace_back(w.substr(0, p), std::stoi(w.substr(p + 1)));
    }
    return s;
  }

 private:
  std::map<std::string, std::string> keys_;
};

}  // namespace cloudtest
