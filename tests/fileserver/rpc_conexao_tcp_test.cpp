// Connecting to a port where something listens but never answers (a web server
// behind "tcp/ip", a typo in the port): the connection, handshake included, fails
// within the endpoint's connect time-out instead of the communication one, over
// both transports. A port where nothing listens names the system's reason.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "fileserver/dss.Cliente.h"
#include "fileserver/rpc.Client.h"
#include "platform/net.h"

namespace {

using Clock = std::chrono::steady_clock;

// Accepts connections and keeps them open, reading and never answering.
class SilentServer {
 public:
  SilentServer() {
    listener_.listen("127.0.0.1", 0);
    thread_ = std::thread([this] {
      std::vector<platform::TcpStream> held;
      while (!stop_) {
        platform::TcpStream s;
        if (listener_.accept(s, 50)) held.push_back(std::move(s));
        char buf[512];
        std::size_t got = 0;
        for (auto& h : held) h.recvSome(buf, sizeof buf, 0, got);
      }
    });
  }
  ~SilentServer() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return listener_.port(); }

 private:
  platform::TcpListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(RpcTcpConnect, TheHandshakeWaitsNoLongerThanTheConnectTimeOut) {
  SilentServer server;
  ASSERT_GT(server.port(), 0);

  for (const char* proto : {"tcp/ip", "http"}) {
    SCOPED_TRACE(proto);
    rpc::Connection c;
    c.setParam(rpc::kHostName, "127.0.0.1");
    c.setParam(rpc::kPort, std::to_string(server.port()));
    c.setParam(rpc::kCommunicationProtocol, proto);
    c.setParam(rpc::kConnectTimeout, "500");
    auto t0 = Clock::now();
    try {
      c.open();
      ADD_FAILURE() << "open() succeeded against a server that never answers";
    } catch (const rpc::Error& e) {
      EXPECT_EQ(e.code(), rpc::kTimeout) << e.what();
    }
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));  // 30 s is the communication time-out
    EXPECT_FALSE(c.connected());

    // Through the manager: the endpoint's time-out bounds the attempt.
    TdssC m({TdssC::criaRecCfgDSc("127.0.0.1", server.port(), "", "", proto, "", "", 500)}, false,
            nullptr, nullptr, nullptr, nullptr, false, false, nullptr);
    t0 = Clock::now();
    EXPECT_FALSE(m.conecta(false));
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
  }
}

// A port where nothing listens, over either transport: the client's own code, and the
// system's number and text (111 on Linux, 10061 on Windows) for the reason.
TEST(RpcTcpConnect, ARefusedConnectionNamesTheSystemsNumberAndText) {
  int port = 0;
  {
    platform::TcpListener l;
    ASSERT_TRUE(l.listen("127.0.0.1", 0));
    port = l.port();
  }
  platform::TcpStream direct;
  platform::Error sys;
  ASSERT_FALSE(direct.connect("127.0.0.1", port, 2000, &sys));
  ASSERT_TRUE(sys.isConnectionRefused()) << sys.code() << " " << sys.message();
  EXPECT_TRUE(sys.code() == 111 || sys.code() == 10061) << sys.code();

  const std::string sistema = std::to_string(sys.code()) + " " + sys.message();
  const std::string destino = "127.0.0.1:" + std::to_string(port);
  // Over http the stack's own text comes first and the system's follows in brackets.
  const struct {
    const char* protocolo;
    std::string inicio, fim;
  } casos[] = {
      {"tcp/ip", "Não foi possível conectar a " + destino + ": " + sistema, ""},
      {"http", "Falha na requisição HTTP a http://" + destino + "/", " (" + sistema + ")"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.protocolo);
    rpc::Connection c;
    c.setParam(rpc::kHostName, "127.0.0.1");
    c.setParam(rpc::kPort, std::to_string(port));
    c.setParam(rpc::kCommunicationProtocol, caso.protocolo);
    c.setParam(rpc::kConnectTimeout, "2000");
    try {
      c.open();
      ADD_FAILURE() << "open() succeeded on a closed port";
    } catch (const rpc::Error& e) {
      const std::string t = e.what();
      EXPECT_EQ(e.code(), rpc::kConnectFailed);
      EXPECT_EQ(t.rfind(caso.inicio, 0), 0u) << t;
      EXPECT_TRUE(t.size() >= caso.fim.size() &&
                  t.compare(t.size() - caso.fim.size(), caso.fim.size(), caso.fim) == 0)
          << t;
    }
  }
}

}  // namespace
