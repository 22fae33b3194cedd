// kelm-sim HTTP side of the Kelm service: the REST paths
// "/rs/TdssMArquivo/downFile/NAME" and "/rs/TdssMArquivo/reloadIni", the counters at
// "/sim/stats", and the "http" transport of the remote methods (POST to the context
// path) when --protocol http is given.
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <thread>

#include "kelm_service.h"
#include "platform/platform.h"

namespace sim::kelm {
namespace {

// Misbehaviours of the REST download.
struct RestFaults {
  bool unannounced = false;   // no Content-Length: the body ends with the connection
  long long resetAfter = -1;  // with it: after this many bytes the process dies (resets)
  long long announce = -1;    // the Content-Length announced instead of the file's size
};
RestFaults& restFaults() {
  static RestFaults f;
  return f;
}

const OptionRegistrar restOptionDefs({
    {"--unannounced-download", nullptr, "send downloads without Content-Length (ended by closing)",
     [](Options&, const std::string&, std::string&) {
       restFaults().unannounced = true;
       return true;
     }},
    {"--reset-download-after", "N",
     "send N bytes of a download without a length, then die (resets)",
     [](Options&, const std::string& v, std::string& err) {
       int n = 0;
       if (!parseInt(v, 0, INT_MAX, n, err)) return false;
       restFaults().unannounced = true;
       restFaults().resetAfter = n;
       return true;
     }},
    {"--announce-length", "N",
     "announce N bytes as the Content-Length of every download, and send the whole file",
     [](Options&, const std::string& v, std::string& err) {
       int n = 0;
       if (!parseInt(v, 0, INT_MAX, n, err)) return false;
       restFaults().announce = n;
       return true;
     }},
});

class HttpServer : public Service {
 public:
  HttpServer(const Options& o, int port, bool rest, bool rpc)
      : bind_(o.bind), port_(port), rest_(rest), rpc_(rpc) {}
  ~HttpServer() override { stop(); }

  bool start(std::string& err) override {
    srv_.set_keep_alive_max_count(1000000);
    srv_.set_tcp_nodelay(true);  // replies go out as several writes: no Nagle delay between them
    srv_.set_read_timeout(30, 0);
    srv_.set_write_timeout(30, 0);
    srv_.set_payload_max_length(256u * 1024 * 1024);
    // SO_REUSEADDR only (the library's default adds SO_REUSEPORT, which lets a second
    // simulator bind the same port and take half of the connections).
    const bool reinicia = restFaults().resetAfter >= 0;
    srv_.set_socket_options([reinicia](socket_t sock) {
      int one = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (reinicia) {
        linger l{1, 0};  // inherited by accepted sockets: closing sends a reset
        setsockopt(sock, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      }
    });
    srv_.Get("/sim/stats", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(statsJson(), "application/json");
    });
    srv_.Get("/sim/unexpected", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(unexpectedList(), "text/plain");
    });
    if (rest_) {
      srv_.Get("/rs/TdssMArquivo/reloadIni", [](const httplib::Request&, httplib::Response& res) {
        stats().reloads++;
        res.set_content("{\"sucesso\":true}", "application/json");
      });
      srv_.Get(R"(/rs/TdssMArquivo/downFile/(.*))",
               [](const httplib::Request& req, httplib::Response& res) {
                 download(req.matches[1], res);
               });
    }
    if (rpc_) {
      srv_.Post(R"(/datasnap.*)",
                [](const httplib::Request& req, httplib::Response& res) { rpcPost(req, res); });
    }
    // Everything else: not found, and reported as an unexpected call.
    auto other = [](const httplib::Request& req, httplib::Response& res) {
      noteUnexpected(req.path);
      res.status = 404;
    };
    srv_.Get(".*", other);
    srv_.Post(".*", other);
    if (!srv_.bind_to_port(bind_.c_str(), port_)) {
      err = "cannot listen on " + bind_ + ":" + std::to_string(port_);
      return false;
    }
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    for (int i = 0; i < 200 && !srv_.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    log("kelm", std::string(rest_ ? "REST" : "") + (rest_ && rpc_ ? " and " : "") +
                    (rpc_ ? "remote methods (http)" : "") + " on " + bind_ + ":" +
                    std::to_string(port_));
    return true;
  }

  void stop() override {
    if (thread_.joinable()) {
      srv_.stop();
      thread_.join();
    }
  }

 private:
  static void rpcPost(const httplib::Request& req, httplib::Response& res) {
    // Each request carries its credentials; the session lives for one request, and
    // the call count for the drop switch is kept per client connection address.
    static std::mutex mu;
    static std::map<std::string, long> callsPerPeer;
    Session s;
    std::string peer = req.remote_addr + ":" + std::to_string(req.remote_port);
    {
      std::lock_guard<std::mutex> lock(mu);
      s.calls = callsPerPeer[peer];
    }
    rpc::Reply rep;
    try {
      rep = dispatch(rpc::decodeRequest(req.body), s, true);
    } catch (const rpc::Error& e) {
      rep.ok = false;
      rep.code = e.code();
      rep.message = e.what();
    }
    {
      std::lock_guard<std::mutex> lock(mu);
      callsPerPeer[peer] = s.calls;
    }
    std::string body = rpc::encodeReply(rep);
    if (s.drop) {
      // Announce the reply, then cut the connection before its body.
      res.set_content_provider(body.size(), "application/json",
                               [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    res.set_content(body, "application/json");
  }

  static void download(const std::string& name, httplib::Response& res) {
    const KelmOptions& k = kelmOptions();
    stats().downloads++;
    if (k.httpStatus && k.httpStatus != 200) {
      res.status = k.httpStatus;
      res.set_content("erro simulado", "text/plain");
      return;
    }
    std::string path = fileForName(name);
    auto size = path.empty() ? std::nullopt : platform::fileSize(path);
    if (!size) {
      res.status = 404;
      res.set_content("Arquivo não encontrado: " + name, "text/plain");
      return;
    }
    auto file = std::shared_ptr<std::FILE>(std::fopen(path.c_str(), "rb"), [](std::FILE* f) {
      if (f) std::fclose(f);
    });
    if (!file) {
      res.status = 500;
      res.set_content("não foi possível abrir " + name, "text/plain");
      return;
    }
    if (restFaults().unannounced) {
      const long long reset = restFaults().resetAfter;
      res.set_content_provider(
          "application/octet-stream", [file, reset](size_t offset, httplib::DataSink& sink) {
            if (reset >= 0 && static_cast<long long>(offset) >= reset) {
              // A server that dies mid-body: with SO_LINGER 0 every connection it held is
              // reset, with no orderly end of the body before it.
              log("kelm", "reset after " + std::to_string(offset) + " bytes: exiting");
              ::_exit(3);
            }
            static thread_local std::vector<char> buf(1u << 20);
            std::size_t want = buf.size();
            if (reset >= 0)
              want = std::min<std::size_t>(want, static_cast<std::size_t>(reset - offset));
            if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
            std::size_t n = std::fread(buf.data(), 1, want, file.get());
            if (n == 0) {
              sink.done();
              return true;
            }
            return sink.write(buf.data(), n);
          });
      return;
    }
    if (restFaults().announce >= 0) {
      // The library writes whatever the provider gives, past the length as well.
      std::string all(static_cast<std::size_t>(*size), '\0');
      all.resize(std::fread(all.data(), 1, all.size(), file.get()));
      res.set_content_provider(static_cast<size_t>(restFaults().announce),
                               "application/octet-stream",
                               [all](size_t offset, size_t, httplib::DataSink& sink) {
                                 return offset == 0 && sink.write(all.data(), all.size());
                               });
      return;
    }
    const long long limit = k.truncateDownload;
    const long long rate = k.slowBytesPerS;
    auto start = std::chrono::steady_clock::now();
    res.set_content_provider(
        static_cast<size_t>(*size), "application/octet-stream",
        [file, limit, rate, start](size_t offset, size_t length, httplib::DataSink& sink) {
          if (limit >= 0 && static_cast<long long>(offset) >= limit)
            return false;  // cut the body here
          std::size_t chunk = std::min<std::size_t>(length, 1u << 20);
          if (rate > 0) {
            chunk = std::min<std::size_t>(chunk, std::max<long long>(1, rate / 10));
            auto due =
                start + std::chrono::microseconds(static_cast<long long>(offset) * 1000000 / rate);
            std::this_thread::sleep_until(due);
          }
          if (limit >= 0)
            chunk = std::min<std::size_t>(chunk, static_cast<std::size_t>(limit - offset));
          static thread_local std::vector<char> buf(1u << 20);
          if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
          std::size_t n = std::fread(buf.data(), 1, chunk, file.get());
          if (n == 0) return false;
          return sink.write(buf.data(), n);
        });
  }

  std::string bind_;
  int port_;
  bool rest_, rpc_;
  httplib::Server srv_;
  std::thread thread_;
};

const ServiceRegistrar kelmRestService(
    "kelm-rest", [](const Options& o) -> std::unique_ptr<Service> {
      const KelmOptions& k = kelmOptions();
      bool rpcHttp = k.rpcPort != 0 && k.protocol == "http";
      if (k.httpPort == 0 && !rpcHttp) return nullptr;
      if (k.httpPort != 0 && rpcHttp && k.httpPort == k.rpcPort)
        return std::make_unique<HttpServer>(o, k.httpPort, true, true);
      if (k.httpPort != 0) return std::make_unique<HttpServer>(o, k.httpPort, true, false);
      return std::make_unique<HttpServer>(o, k.rpcPort, false, true);
    });

// With both on different ports, the remote methods get a server of their own.
const ServiceRegistrar kelmHttpRpcService(
    "kelm-rpc-http", [](const Options& o) -> std::unique_ptr<Service> {
      const KelmOptions& k = kelmOptions();
      if (k.rpcPort == 0 || k.protocol != "http" || k.httpPort == 0 || k.httpPort == k.rpcPort)
        return nullptr;
      return std::make_unique<HttpServer>(o, k.rpcPort, false, true);
    });

}  // namespace
}  // namespace sim::kelm
