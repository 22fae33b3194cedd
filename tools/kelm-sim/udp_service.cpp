// kelm-sim discovery answer: listens on one UDP port and answers the request
// "getPSv3" with one JSON datagram that describes the simulated server, to the
// sender's address and port. Other datagrams are logged and ignored.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "sim.h"

namespace sim {
namespace {

// Answers discovery datagrams from one worker thread that owns all traffic on a UDP socket. The
// option table fills Options, the factory at the end builds the service if a port was set, and the
// constructor prepares the fixed replies before any request can arrive. The loop sleeps in poll
// until a datagram, a due answer or a byte on the stop pipe, then queues accepted requests, sends
// what is due and keeps chatter going. Pending answers and chatter are touched by that thread
// alone, so they need no lock.
constexpr const char* kRequest = "getPSv3";
using Clock = std::chrono::steady_clock;

const OptionRegistrar udpOptions({
    {"--udp-port", "N", "answer discovery requests on this UDP port",
     [](Options& o, const std::string& v, std::string& err) {
       return parseInt(v, 1, 65535, o.udpPort, err);
     }},
    {"--reply-delay-ms", "N", "send each answer N ms after its request",
     [](Options& o, const std::string& v, std::string& err) {
       return parseInt(v, 0, 600000, o.replyDelayMs, err);
     }},
    {"--reply-twice", nullptr, "send every answer twice",
     [](Options& o, const std::string&, std::string&) {
       o.replyTwice = true;
       return true;
     }},
    {"--reply-raw", "TEXT", "answer with exactly these bytes instead of the JSON description",
     [](Options& o, const std::string& v, std::string&) {
       o.replyRaw = v;
       return true;
     }},
    {"--chatter-ms", "N",
     "after each answer keep sending distinct answers (the description with \"nm\" numbered) for N "
     "ms",
     [](Options& o, const std::string& v, std::string& err) {
       return parseInt(v, 0, 600000, o.chatterMs, err);
     }},
    {"--chatter-every-ms", "N", "the gap between two chattered answers (default 20)",
     [](Options& o, const std::string& v, std::string& err) {
       return parseInt(v, 0, 60000, o.chatterEveryMs, err);
     }},
    {"--servers", "N",
     "answer each request as N servers, one datagram each: ids --id to --id+N-1, --name "
     "followed by the number",
     [](Options& o, const std::string& v, std::string& err) {
       return parseInt(v, 1, 100000, o.servers, err);
     }},
    {"--reply-bytes-above-127", nullptr,
     "write the texts of the description as raw UTF-8 bytes (no \\u escapes), so a non-ASCII "
     "--name puts "
     "bytes above 127 on the wire",
     [](Options& o, const std::string&, std::string&) {
       o.replyBytesAbove127 = true;
       return true;
     }},
});

// Builds one answer. The raw text wins over everything, including the name passed in, so with it
// set all servers and all chattered answers carry the same bytes. The ordered JSON type keeps the
// keys in the order they are assigned here.
std::string buildReply(const Options& o, const std::string& name) {
  if (o.replyRaw) return *o.replyRaw;
  nlohmann::ordered_json j;
  j["v"] = o.replyV;
  j["id"] = o.id;
  j["nm"] = name;
  j["host"] = o.host;
  j["kelm.c.tcp"] = o.kelmTcp;
  j["kelm.c.tcpC"] = o.kelmTcpc;
  j["ips"] = o.ips;
  // These five fields go out only when v is exactly 4; any other value gives the shorter
  // description.
  if (o.replyV == 4) {
    j["tncid"] = o.tncid;
    j["tnc"] = o.tnc;
    j["contrato"] = o.contract;
    j["versao.int"] = o.versaoInt;
    j["versao.str"] = o.versaoStr;
  }
  // Indent -1 puts the JSON on one line. The replace handler turns invalid UTF-8 in an option text
  // into U+FFFD; the default handler would throw, and an exception leaving the worker thread ends
  // the process.
  return j.dump(-1, ' ', !o.replyBytesAbove127, nlohmann::json::error_handler_t::replace);
}

class UdpService : public Service {
 public:
  explicit UdpService(const Options& o) : opts_(o), reply_(buildReply(o, o.name)) {
    // Server 1 is reply_, so counting starts at 1. With id 1, name "X" and 3 servers, this adds id
    // 2 as "X 2" and id 3 as "X 3".
    for (int k = 1; k < o.servers; ++k) {
      Options outro = o;
      outro.id = o.id + k;
      others_.push_back(buildReply(outro, o.name + " " + std::to_string(k + 1)));
    }
  }
  ~UdpService() override { stop(); }

  bool start(std::string& err) override {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(opts_.udpPort));
    if (inet_pton(AF_INET, opts_.bind.c_str(), &addr.sin_addr) != 1) {
      err = "--bind '" + opts_.bind + "' is not an IPv4 address";
      return false;
    }
    // Non-blocking, because the loop reads until recvfrom fails; a blocking socket would hang
    // there once the queue is empty.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      err = "cannot listen on " + opts_.bind + ":" + std::to_string(opts_.udpPort) + ": " +
            std::strerror(errno);
      return false;
    }
    int p[2];
    // The pipe lets stop() wake a poll that may have no timeout.
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
      err = std::string("pipe: ") + std::strerror(errno);
      return false;
    }
    stopRead_ = p[0];
    stopWrite_ = p[1];
    thread_ = std::thread([this] { loop(); });
    log("udp", "listening on " + opts_.bind + ":" + std::to_string(opts_.udpPort));
    return true;
  }

  // The order matters: wake the thread, join it, and only then close the descriptors it polls. A
  // second call, as from the destructor, finds no joinable thread and only -1 descriptors, so it
  // does nothing.
  void stop() override {
    if (thread_.joinable()) {
      char c = 1;
      [[maybe_unused]] ssize_t n = ::write(stopWrite_, &c, 1);
      thread_.join();
    }
    for (int* fd : {&fd_, &stopRead_, &stopWrite_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

 private:
  struct Pending {
    Clock::time_point due;
    sockaddr_in to;
    Clock::time_point chatterEnd{};  // set for the chattered answers that follow
    // In chatter_, the number the next answer will carry, starting at 1.
    long n = 0;
  };

  void loop() {
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no request is cut short.
    char buf[65536];
    for (;;) {
      int timeout = -1;
      auto next = Clock::time_point::max();
      if (!pending_.empty()) next = pending_.front().due;
      // The end time counts too, so a chatter that is over gets removed on time even if its next
      // answer is due later.
      for (const auto& c : chatter_) next = std::min(next, std::min(c.due, c.chatterEnd));
      if (next != Clock::time_point::max()) {
        auto left = next - Clock::now();
        // Rounded up: with 0.3 ms left, poll waits 1 ms. Truncating to 0 would make the loop spin
        // until the answer is due.
        timeout =
            left <= Clock::duration::zero()
                ? 0
                : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
      }
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stopRead_, POLLIN, 0}};
      int r = ::poll(fds, 2, timeout);
      if (r < 0 && errno != EINTR) {
        log("udp", std::string("poll: ") + std::strerror(errno));
        return;
      }
      // Stop comes before any other work, so answers still waiting are dropped.
      if (r > 0 && fds[1].revents) return;
      if (r > 0 && (fds[0].revents & POLLIN)) {
        for (;;) {
          sockaddr_in from{};
          socklen_t len = sizeof from;
          ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
          // Only a negative result ends the reading. An empty datagram gives 0 and is logged as
          // ignored like any other unknown request.
          if (n < 0) break;
          std::string request(buf, static_cast<std::size_t>(n));
          if (request != kRequest) {
            log("udp", "ignored request '" + printable(request) + "' from " + describe(from));
            continue;
          }
          // Delays are all the same, so the queue stays ordered by due time.
          pending_.push_back({Clock::now() + std::chrono::milliseconds(opts_.replyDelayMs), from});
          if (chatter_.size() >= kMaxChatter) chatter_.erase(chatter_.begin());
        }
      }
      // Taken after reading, so with no delay a request just queued is already due and is answered
      // in this same pass.
      auto now = Clock::now();
      while (!pending_.empty() && pending_.front().due <= now) {
        Pending p = pending_.front();
        pending_.pop_front();
        if (p.n == 0) {
          answer(p.to);
          if (opts_.chatterMs > 0)
            chatter_.push_back({now, p.to, now + std::chrono::milliseconds(opts_.chatterMs), 1});
        }
      }
      // Chattering answers, each with another name, until their time is up.
      for (auto it = chatter_.begin(); it != chatter_.end();) {
        // Checked before sending, so a chatter whose time is up sends nothing more in this pass.
        if (now >= it->chatterEnd) {
          log("udp", "stopped chattering to " + describe(it->to) + " after " +
                         std::to_string(it->n - 1) + " answers");
          it = chatter_.erase(it);
          continue;
        }
        if (it->due <= now) {
          std::string r = buildReply(opts_, opts_.name + " #" + std::to_string(it->n++));
          ::sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<const sockaddr*>(&it->to),
                   sizeof it->to);
          // Counted from now and not from the old due time, so a late pass does not cause a burst
          // of catch-up answers.
          it->due = now + std::chrono::milliseconds(opts_.chatterEveryMs);
        }
        ++it;
      }
    }
  }

  // Only the main reply is doubled by the twice option. If sending it fails, the other servers'
  // answers are skipped as well.
  void answer(const sockaddr_in& to) {
    int copies = opts_.replyTwice ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      if (::sendto(fd_, reply_.data(), reply_.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to) < 0) {
        log("udp", "answer to " + describe(to) + " failed: " + std::strerror(errno));
        return;
      }
    }
    // The other servers, paced so that the client's receive buffer keeps up.
    for (std::size_t k = 0; k < others_.size(); ++k) {
      // Pauses before every fourth datagram: 100 servers mean 99 others and 24 pauses, at least 24
      // ms. The loop reads no requests meanwhile.
      if (k % 4 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ::sendto(fd_, others_[k].data(), others_[k].size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }
    log("udp",
        std::string("answered ") + kRequest + " from " + describe(to) + " (" +
            std::to_string(reply_.size()) + " bytes" + (copies > 1 ? ", twice" : "") +
            (others_.empty() ? "" : ", as " + std::to_string(others_.size() + 1) + " servers") +
            ")");
  }

  static std::string describe(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
  }

  Options opts_;
  std::string reply_;
  std::vector<std::string> others_;  // --servers: the answers of the other servers
  // -1 means not open, so stop() can clean up after a start() that failed halfway.
  int fd_ = -1;
  int stopRead_ = -1;
  int stopWrite_ = -1;
  std::thread thread_;
  std::deque<Pending> pending_;
  std::vector<Pending> chatter_;  // at most kMaxChatter at once
  static constexpr std::size_t kMaxChatter = 4096;
};

const ServiceRegistrar udpService("udp", [](const Options& o) -> std::unique_ptr<Service> {
  // The port defaults to 0, so without its option no service is created.
  if (o.udpPort <= 0) return nullptr;
  return std::make_unique<UdpService>(o);
});

}  // namespace
}  // namespace sim
