#pragma once
// Helpers of the network tests: a kelm-sim process that the test waits for, and a
// scripted UDP responder thread on 127.0.0.1 that records what it receives.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "support/test_support.h"

namespace nettest {

// Sends "getPSv3" to address:port until an answer comes (at most timeoutMs in all).
inline bool waitForAnswer(const std::string& address, std::uint16_t port, int timeoutMs = 5000,
                          int firstWaitMs = 25) {
  // Short waits first (the simulator is usually up at once), longer ones for a
  // simulator that answers late on purpose.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int waitMs = firstWaitMs;
  while (std::chrono::steady_clock::now() < deadline) {
    platform::UdpSocket s;
    if (!s.open(false)) return false;
    if (s.sendTo(address, port, "getPSv3", 7)) {
      std::string got;
      auto st = s.receive(got, waitMs);
      if (st == platform::UdpSocket::RecvStatus::Datagram) return true;
      // A refusal (nobody listens yet) comes back at once: wait before asking again.
      if (st == platform::UdpSocket::RecvStatus::Failed)
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    }
    waitMs = std::min(waitMs * 2, 2000);
  }
  return false;
}

// A kelm-sim answering discovery on 127.0.0.1:port with the given extra options.
class Sim {
 public:
  Sim(std::uint16_t port, std::vector<std::string> extra)
      : port_(port), child_(argv(port, std::move(extra))) {}
  // True once the simulator answers; firstWaitMs above its reply delay saves retries.
  bool ready(int firstWaitMs = 25) { return waitForAnswer("127.0.0.1", port_, 5000, firstWaitMs); }
  testsupport::Child& child() { return child_; }

 private:
  static std::vector<std::string> argv(std::uint16_t port, std::vector<std::string> extra) {
    std::vector<std::string> a = {testsupport::binPath("kelm-sim"), "--udp-port",
                                  std::to_string(port)};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  std::uint16_t port_;
  testsupport::Child child_;
};

// A UDP responder bound to 127.0.0.1:port. For each datagram it records the payload
// and runs the script, which may answer through the given send function.
class Responder {
 public:
  using Send = std::function<void(const std::string&)>;
  using Script = std::function<void(const std::string& request, const Send& send)>;

  Responder(std::uint16_t port, Script script) : script_(std::move(script)) {
    ok_ = socket_.open(false, "127.0.0.1", port);
    if (ok_) thread_ = std::thread([this] { loop(); });
  }
  ~Responder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return ok_; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lk(lock_);
    return requests_;
  }

 private:
  void loop() {
    // Bounded: ends when the test ends, and never runs longer than a minute.
    auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!stop_ && std::chrono::steady_clock::now() < limit) {
      std::string got, from;
      std::uint16_t fromPort = 0;
      if (socket_.receive(got, 20, nullptr, &from, &fromPort) !=
          platform::UdpSocket::RecvStatus::Datagram)
        continue;
      {
        std::lock_guard<std::mutex> lk(lock_);
        requests_.push_back(got);
      }
      Send send = [this, from, fromPort](const std::string& bytes) {
        socket_.sendTo(from, fromPort, bytes.data(), bytes.size());
      };
      if (script_) script_(got, send);
    }
  }

  Script script_;
  platform::UdpSocket socket_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> requests_;
};

}  // namespace nettest
