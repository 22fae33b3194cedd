// Bad input from a server: a fake server thread on 127.0.0.1 answers the session and
// the preparation normally and then the call with crafted bytes. The call fails with
// the manager's texts and the client's codes, without a crash, without allocating
// what a header announces and without waiting past the time-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fileserver/dss.Cliente.h"
#include "fileserver/rpc.Client.h"
#include "kelm_sim_fixture.h"

namespace {

// The call is the third request of a connection (open, prepare, call): its seq is 3.
// Serves connections until stopped: "open" and "prepare" are answered properly, every
// "call" gets `reply` (raw bytes) and then the connection is closed when `closeAfter`.
class FakeServer {
 public:
  FakeServer(std::string reply, bool closeAfter) : reply_(std::move(reply)), close_(closeAfter) {
    listener_.listen("127.0.0.1", 0);
    thread_ = std::thread([this] { loop(); });
  }
  ~FakeServer() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return listener_.port(); }
  int connections() const { return connections_; }

 private:
  void loop() {
    while (!stop_) {
      platform::TcpStream s;
      if (!listener_.accept(s, 100)) continue;
      ++connections_;
      serve(s);
    }
  }
  void serve(platform::TcpStream& s) {
    rpc::FrameDecoder d;
    char buf[4096];
    while (!stop_) {
      std::size_t got = 0;
      auto st = s.recvSome(buf, sizeof buf, 100, got);
      if (st == platform::TcpStream::RecvStatus::TimedOut) continue;
      if (st != platform::TcpStream::RecvStatus::Data) return;
      d.feed(buf, got);
      std::string payload;
      while (d.next(payload)) {
        rpc::Request req = rpc::decodeRequest(payload);
        rpc::Reply rep;
        rep.seq = req.seq;
        rep.ok = true;
        std::string out;
        if (req.op == "prepare") {
          rep.desc = {{"ReturnParameter", rpc::DataType::Int32, rpc::ParamDirection::Return}};
        } else if (req.op == "call") {
          out = reply_;
          s.sendAll(out.data(), out.size(), 1000);
          if (close_) return;
          continue;
        }
        out = rpc::encodeFrame(rpc::encodeReply(rep));
        s.sendAll(out.data(), out.size(), 1000);
      }
    }
  }
  std::string reply_;
  bool close_;
  platform::TcpListener listener_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
};

std::string frameOf(const std::string& payload) { return rpc::encodeFrame(payload); }

TEST(RpcBadServer, CallFailsWithTheManagersTexts) {
  kelmtest::installKey();
  struct Case {
    const char* name;
    std::string bytes;
    bool closeAfter;
    int code;
  };
  std::string good = R"({"seq":3,"ok":true,"params":[{"t":6,"v":5}]})";
  std::string full = frameOf(good);
  std::vector<Case> cases = {
      {"truncated header", full.substr(0, 5), true, rpc::kConnectionClosed},
      {"truncated payload", full.substr(0, full.size() - 4), true, rpc::kConnectionClosed},
      {"claims 4 GiB", std::string("KRP1\xff\xff\xff\xff", 8) + "xx", false, rpc::kFrameTooLarge},
      {"bad magic", "HTTP/1.1 200 OK\r\n\r\n", false, rpc::kProtocolError},
      {"malformed JSON", frameOf("{\"seq\":3,\"ok\":tru"), false, rpc::kBadReply},
      {"wrong types", frameOf(R"({"seq":3,"ok":true,"params":[{"t":6,"v":"cinco"}]})"), false,
       rpc::kBadReply},
      {"wrong parameter count", frameOf(R"({"seq":3,"ok":true,"params":[]})"), false,
       rpc::kBadReply},
      {"longer than announced", full + "lixo", false, rpc::kProtocolError},
      {"closed mid-reply", "", true, rpc::kConnectionClosed},
      {"reply of another request", frameOf(R"({"seq":777,"ok":true,"params":[{"t":6,"v":5}]})"),
       false, rpc::kProtocolError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer srv(c.bytes, c.closeAfter);
    TdssC m({TdssC::criaRecCfgDSc("127.0.0.1", srv.port(), "", "", "tcp/ip", "", "", 2000)});
    ASSERT_TRUE(m.conecta(false));
    qlType::TAryDinTvar p, r;
    EXPECT_FALSE(m.tryExecute("TdssMArquivo", "getPortaSocket", p, r, false, false, 0));
    EXPECT_EQ(m.erro().getIdErro(), c.code) << m.erro().getErro();
    EXPECT_EQ(m.erro().getMsgTecnica(),
              "Erro ao executar dbxC.ExecuteUpdate (TdssMArquivo.getPortaSocket)");
    EXPECT_EQ(TdssC::getErroMsg(r), "Erro ao executar a função no servidor");
    // Framing faults mean the stream is lost: the manager reconnected.
    EXPECT_EQ(srv.connections(), rpc::isCallError(c.code) ? 1 : 2);
  }
  // The well-formed reply works through the same server.
  FakeServer ok(full, false);
  TdssC m({TdssC::criaRecCfgDSc("127.0.0.1", ok.port(), "", "", "tcp/ip", "", "", 2000)});
  ASSERT_TRUE(m.conecta(false));
  qlType::TAryDinTvar p, r;
  ASSERT_TRUE(m.tryExecute("TdssMArquivo", "getPortaSocket", p, r, false, false, 0));
  EXPECT_EQ(r[0]->varInt, 5);
}

TEST(RpcBadServer, SilentServerEndsAtTheCommunicationTimeOut) {
  kelmtest::installKey();
  FakeServer srv("", false);  // answers the call with nothing and keeps the connection
  rpc::Connection c;
  c.setParam(rpc::kHostName, "127.0.0.1");
  c.setParam(rpc::kPort, std::to_string(srv.port()));
  c.setParam(rpc::kCommunicationTimeout, "300");
  c.open();
  rpc::Command cmd(c);
  cmd.commandType = "DataSnap.ServerMethod";
  cmd.text = "TdssMArquivo.getPortaSocket";
  cmd.prepare();
  try {
    cmd.executeUpdate();
    ADD_FAILURE() << "no error";
  } catch (const rpc::Error& e) {
    EXPECT_EQ(e.code(), rpc::kTimeout);
  }
  EXPECT_FALSE(c.connected());
}

TEST(RpcBadServer, NobodyListening) {
  rpc::Connection c;
  c.setParam(rpc::kHostName, "127.0.0.1");
  c.setParam(rpc::kPort, std::to_string(kelmtest::freePort()));
  try {
    c.open();
    ADD_FAILURE() << "opened";
  } catch (const rpc::Error& e) {
    EXPECT_EQ(e.code(), rpc::kConnectFailed);
  }
  c.setParam(rpc::kFilters, R"({"ZLibCompression":{}})");
  EXPECT_THROW(c.open(), rpc::Error);
}

}  // namespace
