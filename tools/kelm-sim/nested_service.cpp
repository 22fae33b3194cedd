// A hostile remote-method server: "--nested-rpc-port N" answers every request of the
// "tcp/ip" transport, "open" included and whatever the credentials, with a well-framed
// reply whose first parameter is a JSON value of "--nested-depth" nested arrays
// (default 100000). Clients must refuse it without a crash.
#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fileserver/rpc.Protocol.h"
#include "platform/net.h"
#include "sim.h"

namespace sim::nested {
namespace {

// Serves a TCP port with one accept thread plus one worker thread per connection, and answers each
// decoded frame with JSON nested to a chosen depth. The option callbacks fill a process-wide
// settings object, which the factory, start() and the workers read later. A request passes from
// the socket through the frame decoder to seqOf(), whose number goes back in the reply. All
// threads watch one atomic flag, and stop() joins the accept thread before the workers, so that
// the list of workers can no longer grow.
struct NestedOptions {
  int port = 0;
  int depth = 100000;
};

// A function-local static is built on first use, so callers need not care in which order static
// objects are initialised.
NestedOptions& options() {
  static NestedOptions o;
  return o;
}

const OptionRegistrar nestedOptionDefs({
    {"--nested-rpc-port", "N",
     "answer every remote-method request on this TCP port with a deeply nested reply",
     [](Options&, const std::string& v, std::string& err) {
       return parseInt(v, 1, 65535, options().port, err);
     }},
    {"--nested-depth", "N", "nesting depth of that reply (default 100000)",
     [](Options&, const std::string& v, std::string& err) {
       return parseInt(v, 1, INT_MAX, options().depth, err);
     }},
});

// Depth 2 with seq 7 gives {"seq":7,"ok":true,"params":[{"t":23,"v":[[]]}]} before framing; the
// text grows by two bytes per level.
std::string nestedReply(std::uint64_t seq, int depth) {
  std::string p = "{\"seq\":" + std::to_string(seq) + ",\"ok\":true,\"params\":[{\"t\":23,\"v\":";
  p.append(static_cast<std::size_t>(depth), '[');
  p.append(static_cast<std::size_t>(depth), ']');
  p += "}]}";
  return rpc::encodeFrame(p);
}

// The request's "seq", read without a JSON parser: the reply must match it so that
// only the nesting can make the client refuse it.
std::uint64_t seqOf(const std::string& payload) {
  auto at = payload.find("\"seq\":");
  if (at == std::string::npos) return 0;
  std::uint64_t n = 0;
  // The 6 is the length of "seq": with its quotes and colon. Digits must follow at once: from 42,
  // n becomes 4, then 42, and the comma ends it; a blank there gives 0.
  for (std::size_t i = at + 6; i < payload.size() && payload[i] >= '0' && payload[i] <= '9'; ++i)
    n = n * 10 + static_cast<std::uint64_t>(payload[i] - '0');
  return n;
}

class NestedService : public Service {
 public:
  explicit NestedService(const Options& o) : bind_(o.bind) {}
  ~NestedService() override { stop(); }

  bool start(std::string& err) override {
    platform::Error e;
    if (!listener_.listen(bind_, options().port, &e)) {
      err = "cannot listen on " + bind_ + ":" + std::to_string(options().port) + ": " + e.message();
      return false;
    }
    accept_ = std::thread([this] { acceptLoop(); });
    log("nested", "nested replies of depth " + std::to_string(options().depth) + " on " + bind_ +
                      ":" + std::to_string(listener_.port()));
    return true;
  }

  void stop() override {
    stopping_ = true;
    // Must come before taking mu_: acceptLoop() locks it to add a worker, so joining while holding
    // it could deadlock.
    if (accept_.joinable()) accept_.join();
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& t : workers_)
      if (t.joinable()) t.join();
    workers_.clear();
    listener_.close();
  }

 private:
  void acceptLoop() {
    while (!stopping_) {
      platform::TcpStream s;
      if (!listener_.accept(s, 200)) continue;
      std::lock_guard<std::mutex> lock(mu_);
      // The lambda is mutable because it moves its captured socket on into serve(), which then
      // owns the connection until it returns.
      workers_.emplace_back([this, sock = std::move(s)]() mutable { serve(std::move(sock)); });
    }
  }

  void serve(platform::TcpStream sock) {
    rpc::FrameDecoder dec;
    char buf[65536];
    while (!stopping_) {
      std::size_t got = 0;
      auto st = sock.recvSome(buf, sizeof buf, 200, got);
      // A timeout only leads back to the stopping_ test, which is how an idle connection notices
      // stop().
      if (st == platform::TcpStream::RecvStatus::TimedOut) continue;
      if (st != platform::TcpStream::RecvStatus::Data) return;
      try {
        dec.feed(buf, got);
      } catch (const std::exception&) {
        return;
      }
      std::string payload;
      // One receive may complete several frames or none, so the decoder outlives each pass and is
      // drained here.
      while (dec.next(payload)) {
        std::string frame = nestedReply(seqOf(payload), options().depth);
        if (!sock.sendAll(frame.data(), frame.size(), 30000)) return;
      }
    }
  }

  std::string bind_;
  platform::TcpListener listener_;
  std::thread accept_;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::vector<std::thread> workers_;
};

const ServiceRegistrar nestedService("nested", [](const Options& o) -> std::unique_ptr<Service> {
  if (options().port == 0) return nullptr;
  return std::make_unique<NestedService>(o);
});

}  // namespace
}  // namespace sim::nested
