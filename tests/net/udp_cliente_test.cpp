// The discovery client against real sockets on 127.0.0.1 (local mode): kelm-sim
// processes and scripted responders in the 23000..26000 range.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "net/lib.UDP.consts.h"
#include "net/lib.udp.Cliente.h"
#include "net/net_test_util.h"

namespace {

using nettest::Responder;
using nettest::Sim;
using namespace std::chrono_literals;

const std::string kFFFD = "\xEF\xBF\xBD";

class UdpClienteTest : public testsupport::SandboxTest {};

TEST_F(UdpClienteTest, FindsServerAndKeepsItsReplyMembers) {
  Sim sim(23105, {"--reply-v",    "4",
                  "--id",         "7",
                  "--name",       "Alfa",
                  "--host",       "srv-alfa",
                  "--kelm-tcp",   "3560",
                  "--kelm-tcpc",  "3580",
                  "--ips",        "192.168.0.10,10.0.0.5",
                  "--contract",   "1234",
                  "--tncid",      "99",
                  "--tnc",        "C-1",
                  "--versao-int", "2024001",
                  "--versao-str", "2024.0.1"});
  ASSERT_TRUE(sim.ready());

  TaryDinStr replies = {"stale"};
  ASSERT_TRUE(TlUDPCliente::testeBroadCast(23100, 23110, 300, replies, "getPSv3", true));
  ASSERT_EQ(replies.size(), 1u);
  auto j = nlohmann::json::parse(replies[0]);
  EXPECT_EQ(j[UDPConsts::kV], 4);
  EXPECT_EQ(j[UDPConsts::kId], 7);
  EXPECT_EQ(j[UDPConsts::kNm], "Alfa");
  EXPECT_EQ(j[UDPConsts::kHost], "srv-alfa");
  EXPECT_EQ(j[UDPConsts::kKelmTCP], 3560);
  EXPECT_EQ(j[UDPConsts::kKelmTCPc], 3580);
  EXPECT_EQ(j[UDPConsts::kIps], nlohmann::json::array({"192.168.0.10", "10.0.0.5"}));
  EXPECT_EQ(j[UDPConsts::kContrato], 1234);
  EXPECT_EQ(j[UDPConsts::kTncid], 99);
  EXPECT_EQ(j[UDPConsts::kTnc], "C-1");
  EXPECT_EQ(j[UDPConsts::kVersaoInt], 2024001);
  EXPECT_EQ(j[UDPConsts::kVersaoStr], "2024.0.1");
}

TEST_F(UdpClienteTest, IdenticalRepliesMergeAndCaseMakesTwo) {
  // Two servers with byte-identical replies (one of them answering twice) and a
  // third that differs only in the case of one letter.
  Sim a(23101, {"--name", "Alfa", "--reply-twice"});
  Sim b(23102, {"--name", "Alfa"});
  Sim c(23103, {"--name", "alfa"});
  ASSERT_TRUE(a.ready() && b.ready() && c.ready());

  TaryDinStr replies;
  ASSERT_TRUE(TlUDPCliente::testeBroadCast(23100, 23104, 300, replies, "getPSv3", true));
  ASSERT_EQ(replies.size(), 2u);
  std::vector<std::string> names;
  for (const auto& r : replies) names.push_back(nlohmann::json::parse(r)["nm"]);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Alfa", "alfa"}));
}

TEST_F(UdpClienteTest, ReplyAfterTheWaitIsNotHeard) {
  Sim late(23104, {"--name", "tarde", "--reply-delay-ms", "900"});
  Sim early(23106, {"--name", "cedo", "--reply-delay-ms", "100"});
  ASSERT_TRUE(late.ready(1200) && early.ready(300));

  TaryDinStr replies;
  ASSERT_TRUE(TlUDPCliente::testeBroadCast(23104, 23106, 400, replies, "getPSv3", true));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(replies[0])["nm"], "cedo");
}

TEST_F(UdpClienteTest, SenderKeepsListeningWhileRepliesComeInsideTheWait) {
  // Replies 150 ms apart keep the 300 ms wait alive well past its first end; the
  // last one comes after a 700 ms silence and is not heard.
  Responder r(23107, [](const std::string&, const Responder::Send& send) {
    for (int i = 1; i <= 5; ++i) {
      send("r" + std::to_string(i));
      std::this_thread::sleep_for(150ms);
    }
    std::this_thread::sleep_for(550ms);
    send("tarde");
  });
  ASSERT_TRUE(r.ok());
  TaryDinStr replies;
  ASSERT_TRUE(TlUDPCliente::testeBroadCast(23107, 23107, 300, replies, "getPSv3", true));
  EXPECT_EQ(replies, (TaryDinStr{"r1", "r2", "r3", "r4", "r5"}));
}

TEST_F(UdpClienteTest, DatagramEdgeCases) {
  // A datagram longer than the buffer is cut to 8192 bytes; an empty datagram ends
  // that port's exchange, so what follows it is not heard.
  Responder r(23108, [](const std::string&, const Responder::Send& send) {
    send(std::string(9000, 'a'));
    send("");
    send("depois");
  });
  ASSERT_TRUE(r.ok());
  TaryDinStr replies;
  ASSERT_TRUE(TlUDPCliente::testeBroadCast(23108, 23108, 300, replies, "getPSv3", true));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], std::string(platform::kUdpReceiveBuffer, 'a'));
}

TEST_F(UdpClienteTest, BytesAbove127BecomeReplacementCharacters) {
  Sim sim(23109, {"--name", "S\xC3\xA3o", "--reply-bytes-above-127"});
  ASSERT_TRUE(sim.ready());
  TaryDinStr replies;
  ASSERT_TRUE(TlUDPCliente::testeBroadCast(23109, 23109, 300, replies, "getPSv3", true));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(replies[0].find("\"nm\":\"S" + kFFFD + kFFFD + "o\""), std::string::npos) << replies[0];

  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string expected(all.substr(0, 128));
  for (int b = 128; b < 256; ++b) expected += kFFFD;
  EXPECT_EQ(lUDPTexto::decodificaASCII(all), expected);
  EXPECT_EQ(lUDPTexto::codificaASCII("getPSv3"), "getPSv3");
  EXPECT_EQ(lUDPTexto::codificaASCII("a\xC3\xA7\xC3\xA3o \xE2\x82\xAC"), "a??o ?");
}

TEST_F(UdpClienteTest, PortRangeEdges) {
  std::vector<std::unique_ptr<Responder>> rs;
  for (std::uint16_t p = 23110; p <= 23112; ++p) {
    rs.push_back(std::make_unique<Responder>(p, nullptr));
    ASSERT_TRUE(rs.back()->ok());
  }

  // Max below min: nothing is sent, no exchange is made.
  TaryDinStr replies;
  TlUDPCliente::Estatisticas st;
  EXPECT_FALSE(TlUDPCliente::testeBroadCast(23111, 23110, 60000, replies, "getPSv3", true, &st));
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(st.threads, 0);
  EXPECT_EQ(st.datagramas, 0);

  // Min equal to max: one exchange, one datagram of exactly the request's bytes.
  EXPECT_FALSE(TlUDPCliente::testeBroadCast(23111, 23111, 200, replies, "getPSv3", true, &st));
  EXPECT_EQ(st.threads, 1);
  EXPECT_EQ(st.datagramas, 1);
  EXPECT_EQ(st.threadsMax, 2);  // the caller and one pool worker
  EXPECT_TRUE(testsupport::waitUntil([&] { return !rs[1]->requests().empty(); }));
  EXPECT_TRUE(rs[0]->requests().empty());
  EXPECT_EQ(rs[1]->requests(), (std::vector<std::string>{"getPSv3"}));
  EXPECT_TRUE(rs[2]->requests().empty());
}

TEST_F(UdpClienteTest, SecondCallOnOneClientAddsToTheSameList) {
  Responder a(23113, [](const std::string&, const Responder::Send& send) { send("um"); });
  Responder b(23114, [](const std::string&, const Responder::Send& send) { send("dois"); });
  ASSERT_TRUE(a.ok() && b.ok());
  TlUDPCliente c;
  c.broadCast(23113, 23113, 200, "getPSv3", true);
  c.broadCast(23113, 23114, 200, "getPSv3", true);
  TaryDinStr replies;
  ASSERT_TRUE(c.getDadosRecebidos(replies));
  EXPECT_EQ(replies, (TaryDinStr{"um", "dois"}));
}

// The test's own simulators carry a random server id: where the test program shares
// the machine's loopback (no namespace of its own), another process answering inside
// the range is told apart and left out.
TEST_F(UdpClienteTest, FullRangeFindsBothEndsWithinTheLimits) {
  const std::string id =
      std::to_string(100000 + std::stoul(testsupport::randomHex(3), nullptr, 16));
  Sim low(23000, {"--name", "baixo", "--id", id});
  Sim high(26000, {"--name", "alto", "--id", id});
  ASSERT_TRUE(low.ready() && high.ready());

  TaryDinStr replies;
  TlUDPCliente::Estatisticas st;
  ASSERT_TRUE(TlUDPCliente::testeBroadCast(UDPConsts::kPortaMin, UDPConsts::kPortaMax, 100, replies,
                                           UDPConsts::kRequisicaoPS, true, &st));
  std::vector<std::string> names;
  for (const auto& r : replies) {
    const auto j = nlohmann::json::parse(r, nullptr, false);
    if (j.is_object() && j.value("id", 0) == std::stoi(id)) names.push_back(j["nm"]);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"alto", "baixo"}));
  EXPECT_EQ(st.threads, 3001);
  EXPECT_EQ(st.datagramas, 3001);
  EXPECT_LE(st.socketsMax, 256);
  // The sweep runs in parallel; how far depends on the machine's load (192 of 256 seen
  // on a busy one), so only "more than one at a time" is asked.
  EXPECT_GT(st.socketsMax, 1);
  EXPECT_LE(st.threadsMax, 4);
}

TEST_F(UdpClienteTest, MainThreadKeepsProcessingMessagesDuringTheSweep) {
  platform::MainThread::setCurrentAsMain();
  std::atomic<bool> sweeping{true};
  std::atomic<bool> ranDuringSweep{false};
  std::atomic<bool> ranOnCaller{false};
  const auto caller = std::this_thread::get_id();
  std::thread poster([&] {
    std::this_thread::sleep_for(50ms);
    platform::MainThread::post([&] {
      ranDuringSweep = sweeping.load();
      ranOnCaller = std::this_thread::get_id() == caller;
    });
  });
  // A listener that never answers: the port does not refuse, so the exchange keeps
  // its whole wait.
  Responder silent(23115, nullptr);
  ASSERT_TRUE(silent.ok());
  TaryDinStr replies;
  TlUDPCliente::testeBroadCast(23115, 23115, 400, replies, "getPSv3", true);
  sweeping = false;
  poster.join();
  EXPECT_TRUE(ranDuringSweep);
  EXPECT_TRUE(ranOnCaller);
}

TEST_F(UdpClienteTest, RefusingPortsEndTheirExchangesAndRepliesAreStillHeard) {
  if (std::getenv("TARNIS_UNDER_WINE"))
    GTEST_SKIP() << "wine reports no ICMP refusal to an unconnected UDP socket";
  // Nobody listens on these ports: each refusal ends its exchange long before the
  // wait of 20 s (without the refusals the sweep lasts the whole wait).
  using Clock = std::chrono::steady_clock;
  TaryDinStr replies;
  TlUDPCliente::Estatisticas st;
  auto t0 = Clock::now();
  EXPECT_FALSE(TlUDPCliente::testeBroadCast(23117, 23120, 20000, replies, "getPSv3", true, &st));
  EXPECT_LT(Clock::now() - t0, 10s);
  EXPECT_EQ(st.datagramas, 4);

  // A server among refusing ports is heard, by both forms of the exchange.
  Responder r(23118, [](const std::string&, const Responder::Send& send) { send("um"); });
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(TlUDPCliente::testeBroadCast(23117, 23119, 300, replies, "getPSv3", true));
  EXPECT_EQ(replies, (TaryDinStr{"um"}));
  int ends = 0;
  t0 = Clock::now();
  TlUDPCliente::TUDPBroadCastTThread refused(
      23119, [](const std::string&) {}, [&] { ++ends; }, 20000, "getPSv3", true);
  refused.Execute();
  EXPECT_LT(Clock::now() - t0, 10s);
  EXPECT_EQ(ends, 1);
}

TEST_F(UdpClienteTest, AChatteringPeerCannotHoldTheSweepNorFillTheList) {
  // A peer that sends new replies as fast as it can for 15 s: each reply comes well
  // inside the wait, yet the port's wait ends after kMaxEsperasPorPorta waits, only
  // kMaxRespostas distinct texts are kept, and the dropped ones are counted.
  using Clock = std::chrono::steady_clock;
  Sim chatty(23121, {"--chatter-ms", "15000", "--chatter-every-ms", "0"});
  ASSERT_TRUE(chatty.ready());
  TaryDinStr replies;
  TlUDPCliente::Estatisticas st;
  const auto t0 = Clock::now();
  ASSERT_TRUE(TlUDPCliente::testeBroadCast(23121, 23121, 300, replies, "getPSv3", true, &st));
  EXPECT_LT(Clock::now() - t0, 5s);
  EXPECT_EQ(replies.size(), static_cast<std::size_t>(UDPConsts::kMaxRespostas));
  EXPECT_GT(st.descartadas, 0);

  // The blocking form of the exchange keeps the same bound.
  int heard = 0;
  TlUDPCliente::TUDPBroadCastTThread t(
      23121, [&](const std::string&) { ++heard; }, [] {}, 300, "getPSv3", true);
  const auto t1 = Clock::now();
  t.Execute();
  EXPECT_LT(Clock::now() - t1, 5s);
  EXPECT_GT(heard, 1);
}

TEST_F(UdpClienteTest, TheClosingFlagEndsTheSweep) {
  using Clock = std::chrono::steady_clock;
  // Listeners that never answer: without the flag each exchange would wait 20 s.
  std::vector<std::unique_ptr<Responder>> silent;
  for (std::uint16_t p = 23122; p <= 23124; ++p) {
    silent.push_back(std::make_unique<Responder>(p, nullptr));
    ASSERT_TRUE(silent.back()->ok());
  }
  struct Restore {
    ~Restore() { qlSis::setFechandoSistema(false); }
  } restore;
  for (bool principal : {false, true}) {
    SCOPED_TRACE(principal ? "main thread" : "other thread");
    if (principal) platform::MainThread::setCurrentAsMain();
    qlSis::setFechandoSistema(false);
    std::thread closer([] {
      std::this_thread::sleep_for(200ms);
      qlSis::setFechandoSistema(true);
    });
    TaryDinStr replies;
    const auto t0 = Clock::now();
    TlUDPCliente::testeBroadCast(23122, 23124, 20000, replies, "getPSv3", true);
    EXPECT_LT(Clock::now() - t0, 10s);
    closer.join();
  }
  // While the flag is set a sweep sends nothing.
  TaryDinStr replies;
  TlUDPCliente::Estatisticas st;
  EXPECT_FALSE(TlUDPCliente::testeBroadCast(23122, 23124, 20000, replies, "getPSv3", true, &st));
  EXPECT_EQ(st.datagramas, 0);
}

TEST_F(UdpClienteTest, BlockingExecuteKeepsTheSameRules) {
  Responder r(23116, [](const std::string&, const Responder::Send& send) {
    send("x");
    send("x");
    send("y\xFF");
  });
  ASSERT_TRUE(r.ok());
  std::vector<std::string> got;
  int ends = 0;
  TlUDPCliente::TUDPBroadCastTThread t(
      23116, [&](const std::string& s) { got.push_back(s); }, [&] { ++ends; }, 200, "getPSv3",
      true);
  t.Execute();
  EXPECT_EQ(got, (std::vector<std::string>{"x", "x",
                                           "y" + kFFFD}));  // the unit hands on; the client merges
  EXPECT_EQ(ends, 1);
  t.finish();
  EXPECT_EQ(ends, 1);
}

}  // namespace
