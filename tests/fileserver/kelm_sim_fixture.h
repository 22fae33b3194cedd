#pragma once
// Test support for the file-server client: a fresh day-credential key shared with the
// simulator, free loopback ports, a kelm-sim child process and its counters (read
// over plain sockets, so the Windows build needs no HTTP library for them).
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fileserver/rpc.Credentials.h"
#include "platform/net.h"
#include "support/test_support.h"

namespace kelmtest {

using testsupport::randomHex;

// A port the kernel had free a moment ago (outside the 23000-26000 sweep range).
inline int freePort() {
  platform::TcpListener l;
  if (!l.listen("127.0.0.1", 0)) return 0;
  return l.port();
}

inline bool waitListening(int port, int timeoutMs = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    platform::TcpStream s;
    if (s.connect("127.0.0.1", port, 200)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// GET on 127.0.0.1 (HTTP/1.0, the simulator closes after the reply); "" when it fails.
// The reply is read for at most 5 s and 16 MiB.
inline std::string httpGet(int port, const std::string& path, long* status = nullptr) {
  if (status) *status = 0;
  platform::TcpStream s;
  if (!s.connect("127.0.0.1", port, 5000)) return "";
  const std::string q = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (!s.sendAll(q.data(), q.size(), 5000)) return "";
  std::string reply;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    std::size_t got = 0;
    if (left <= 0 || reply.size() > (16u << 20)) return "";
    const auto st = s.recvSome(buf, sizeof buf, static_cast<int>(left), got);
    if (st == platform::TcpStream::RecvStatus::Closed) break;
    if (st != platform::TcpStream::RecvStatus::Data) return "";
    reply.append(buf, got);
  }
  const auto head = reply.find("\r\n\r\n");
  if (reply.rfind("HTTP/1.", 0) != 0 || head == std::string::npos) return "";
  const long code = std::atol(reply.c_str() + 9);
  if (status) *status = code;
  return reply.substr(head + 4);
}

// Sets a fresh internal-connection key for this process (and its children).
inline std::string installKey() {
  std::string key = randomHex(32);
  setenv("TARNIS_SETTING_DSS_CREDENCIAL_INTERNA", key.c_str(), 1);
  return key;
}

// One kelm-sim with the remote methods on rpcPort and REST on httpPort. Stopped on
// destruction, when the test fails for every call the simulator did not expect (a
// method or REST path it does not serve; a test that calls one on purpose names it
// with "--expect").
struct Sim {
  Sim() = default;
  Sim(Sim&&) = default;
  Sim& operator=(Sim&& o) noexcept {
    if (this != &o) {
      stop();
      rpcPort = o.rpcPort;
      httpPort = o.httpPort;
      child = std::move(o.child);
    }
    return *this;
  }
  ~Sim() { stop(); }
  // Fails the test for each unexpected call, then stops the simulator.
  void stop() {
    if (!child) return;
    checkUnexpected();
    child.reset();
  }
  void checkUnexpected() const {
    long status = 0;
    std::string list = httpGet(httpPort, "/sim/unexpected", &status);
    EXPECT_EQ(status, 200) << "kelm-sim did not list its unexpected calls";
    for (std::size_t p = 0, e; p < list.size(); p = e + 1) {
      e = list.find('\n', p);
      if (e == std::string::npos) e = list.size();
      ADD_FAILURE() << "kelm-sim: unexpected call: " << list.substr(p, e - p);
    }
  }
  int rpcPort = 0, httpPort = 0;
  std::unique_ptr<testsupport::Child> child;

  bool start(const std::string& protocol, std::vector<std::string> extra = {}) {
    stop();
    rpcPort = freePort();
    httpPort = freePort();
    std::vector<std::string> argv = {testsupport::binPath("kelm-sim"),
                                     "--rpc-port",
                                     std::to_string(rpcPort),
                                     "--protocol",
                                     protocol,
                                     "--http-port",
                                     std::to_string(httpPort)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    child = std::make_unique<testsupport::Child>(argv);
    // A native simulator started from a Windows test under wine, with every core busy,
    // has been seen taking more than 5 s: the wait ends as soon as both ports answer.
    return waitListening(rpcPort, 20000) && waitListening(httpPort, 20000);
  }
  // A counter of "/sim/stats" ("connections", "calls", "refused", "reloads", "downloads").
  long stat(const std::string& name) const {
    std::string body = httpGet(httpPort, "/sim/stats");
    std::string key = "\"" + name + "\":";
    auto p = body.find(key);
    return p == std::string::npos ? -1 : std::atol(body.c_str() + p + key.size());
  }
};

}  // namespace kelmtest
