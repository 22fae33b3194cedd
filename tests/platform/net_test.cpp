// The platform's sockets on 127.0.0.1 (ephemeral ports): the TCP stream and its
// listener, the meanings of their errors, and the name resolver.
#include "platform/net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// A loopback port that nothing listens on (it was free a moment ago).
int closedPort() {
  platform::TcpListener l;
  if (!l.listen("127.0.0.1", 0)) return 0;
  return l.port();
}

TEST(NetworkFacts, LocalAddressesAndResolution) {
  for (const auto& a : platform::localIPv4Addresses()) EXPECT_NE(a.rfind("127.", 0), 0u) << a;
  for (const auto& a : platform::broadcastIPv4Addresses()) EXPECT_NE(a.rfind("127.", 0), 0u) << a;
  std::vector<std::string> out;
  platform::Error e;
  ASSERT_TRUE(platform::resolveIPv4("127.0.0.1", out, 0, &e)) << e.message();
  EXPECT_EQ(out, std::vector<std::string>{"127.0.0.1"});
  // Only names that need no name server: this test sends nothing off the machine.
  ASSERT_TRUE(platform::resolveIPv4("localhost", out, 5000, &e)) << e.message();
  EXPECT_NE(std::find(out.begin(), out.end(), "127.0.0.1"), out.end());
  EXPECT_FALSE(platform::resolveIPv4("", out, 5000, &e));
  EXPECT_FALSE(e.message().empty());
  EXPECT_LE(e.code(), 0);  // the resolver's own error, not a system number
}

TEST(TcpStream, ExchangeLinesAndTheEndOfTheStream) {
  platform::TcpListener l;
  platform::Error e;
  ASSERT_TRUE(l.listen("127.0.0.1", 0, &e)) << e.message();
  std::thread peer([&] {
    platform::TcpStream s;
    if (!l.accept(s, 5000)) return;
    const std::string greeting = "SSH-2.0-x\r\nrest";
    s.sendAll(greeting.data(), greeting.size(), 2000);
    char buf[16];
    std::size_t got = 0;
    if (s.recvSome(buf, sizeof buf, 5000, got) == platform::TcpStream::RecvStatus::Data)
      s.sendAll(buf, got, 2000);
  });
  platform::TcpStream c;
  ASSERT_TRUE(c.connect("localhost", l.port(), 5000, &e)) << e.message();
  std::string line;
  bool timedOut = true;
  ASSERT_TRUE(c.readLine(line, 5000, &timedOut));
  EXPECT_EQ(line, "SSH-2.0-x");
  EXPECT_FALSE(timedOut);
  // The line read consumed nothing after the line feed.
  char buf[16];
  std::size_t got = 0;
  ASSERT_EQ(c.recvSome(buf, sizeof buf, 5000, got), platform::TcpStream::RecvStatus::Data);
  EXPECT_EQ(std::string(buf, got), "rest");
  ASSERT_TRUE(c.sendAll("ping", 4, 2000));
  ASSERT_EQ(c.recvSome(buf, sizeof buf, 5000, got), platform::TcpStream::RecvStatus::Data);
  EXPECT_EQ(std::string(buf, got), "ping");
  peer.join();
  EXPECT_EQ(c.recvSome(buf, sizeof buf, 5000, got), platform::TcpStream::RecvStatus::Closed);
}

TEST(TcpStream, FailuresHaveTheirMeanings) {
  platform::Error e;
  platform::TcpStream c;

  // Refused at once.
  EXPECT_FALSE(c.connect("127.0.0.1", closedPort(), 5000, &e));
  EXPECT_TRUE(e.isConnectionRefused()) << e.code() << " " << e.message();
  EXPECT_FALSE(e.isTimeout());
  EXPECT_FALSE(c.isOpen());

  EXPECT_FALSE(c.connect("127.0.0.1", 65536, 5000, &e));
  EXPECT_FALSE(c.connect("127.0.0.1", -1, 5000, &e));

  // A peer that sends nothing: the receive and the line read end by their wait.
  platform::TcpListener l;
  ASSERT_TRUE(l.listen("127.0.0.1", 0));
  EXPECT_FALSE(l.accept(c, 0, &e));
  EXPECT_TRUE(e.isTimeout());
  ASSERT_TRUE(c.connect("127.0.0.1", l.port(), 5000, &e)) << e.message();
  platform::TcpStream server;
  ASSERT_TRUE(l.accept(server, 5000, &e)) << e.message();
  char buf[8];
  std::size_t got = 0;
  EXPECT_EQ(c.recvSome(buf, sizeof buf, 50, got, &e), platform::TcpStream::RecvStatus::TimedOut);
  EXPECT_TRUE(e.isTimeout());
  std::string line = "x";
  bool timedOut = false;
  EXPECT_TRUE(c.readLine(line, 50, &timedOut));
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(line, "");

  // The peer goes away: writes fail as a reset connection and raise no signal.
  server.close();
  const std::string block(64 * 1024, 'x');
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i)
    failed = !c.sendAll(block.data(), block.size(), 1000, &e);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(e.isConnectionReset()) << e.code() << " " << e.message();
}

TEST(TcpStream, ConnectNotEstablishedInTimeIsATimeout) {
  // A listener whose accept queue is full drops new connection requests, so the
  // attempt can only end by its wait.
  platform::TcpListener full;
  ASSERT_TRUE(full.listen("127.0.0.1", 0));
  std::vector<platform::TcpStream> fillers;
  platform::Error e;
  for (int i = 0; i < 200; ++i) {
    platform::TcpStream s;
    if (!s.connect("127.0.0.1", full.port(), 100, &e)) break;
    fillers.push_back(std::move(s));
  }
  ASSERT_TRUE(e.isTimeout()) << "the queue never filled: " << e.message();
  const auto t0 = Clock::now();
  platform::TcpStream late;
  EXPECT_FALSE(late.connect("127.0.0.1", full.port(), 300, &e));
  EXPECT_TRUE(e.isTimeout());
  EXPECT_EQ(e.message(), platform::systemMessage(e.code()));
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(290));
}

// What an IPv4 datagram can hold is sent whole; one byte more, an address that is not
// dotted IPv4, or a closed socket is refused before anything is sent.
TEST(UdpSocket, SendsAtMostOneIPv4DatagramsWorth) {
  platform::UdpSocket rx, tx, fechado;
  platform::Error e;
  ASSERT_TRUE(rx.open(false, "127.0.0.1", 0, &e)) << e.message();
  ASSERT_TRUE(tx.open(false, "127.0.0.1", 0, &e)) << e.message();
  const std::string maior(platform::kUdpMaxPayload + 1, 'x');
  ASSERT_TRUE(tx.sendTo("127.0.0.1", rx.localPort(), maior.data(), platform::kUdpMaxPayload, &e))
      << e.message();
  std::string got;
  EXPECT_EQ(rx.receive(got, 5000, &e), platform::UdpSocket::RecvStatus::Datagram);
  struct {
    platform::UdpSocket* s;
    const char* endereco;
    std::size_t n;
  } recusas[] = {
      {&tx, "127.0.0.1", maior.size()}, {&tx, "localhost", 1}, {&fechado, "127.0.0.1", 1}};
  std::vector<int> codigos;
  for (const auto& r : recusas) {
    e = platform::Error();
    EXPECT_FALSE(r.s->sendTo(r.endereco, rx.localPort(), maior.data(), r.n, &e)) << r.endereco;
    EXPECT_FALSE(e.ok()) << r.endereco << " " << r.n;
    codigos.push_back(e.code());
  }
  // The size is refused here as an invalid argument, as the address is, not by the
  // system's own limit.
  EXPECT_EQ(codigos[0], codigos[1]);
  EXPECT_EQ(rx.receive(got, 100, &e), platform::UdpSocket::RecvStatus::TimedOut);
}

TEST(UdpSocket, ARefusedDatagramIsAnErrorOfTheNextReceive) {
  // Nothing listens on the port: the refusal comes back as an error instead of the
  // receive waiting out its 20 s.
  platform::UdpSocket s;
  platform::Error e;
  ASSERT_TRUE(s.open(false, "0.0.0.0", 0, &e)) << e.message();
  platform::UdpSocket probe;
  ASSERT_TRUE(probe.open(false, "127.0.0.1", 0));
  const std::uint16_t port = probe.localPort();
  probe.close();
  ASSERT_TRUE(s.sendTo("127.0.0.1", port, "x", 1, &e)) << e.message();
  std::string got;
  const auto t0 = Clock::now();
  // wine keeps the refusals of unconnected UDP sockets to itself (Windows reports
  // them): there the receive can only wait out its time.
  const bool wine = platform::getEnv("TARNIS_UNDER_WINE").has_value();
  const auto st = s.receive(got, wine ? 2000 : 20000, &e);
  if (wine && st == platform::UdpSocket::RecvStatus::TimedOut)
    GTEST_SKIP() << "wine reports no ICMP refusal to an unconnected UDP socket";
  EXPECT_EQ(st, platform::UdpSocket::RecvStatus::Failed);
  // ECONNREFUSED here, WSAECONNRESET on Windows: both mean the refusal.
  EXPECT_TRUE(e.isConnectionRefused() || e.isConnectionReset()) << e.code() << " " << e.message();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
  // The report is consumed: the socket waits normally afterwards.
  EXPECT_EQ(s.receive(got, 50, &e), platform::UdpSocket::RecvStatus::TimedOut);
}

}  // namespace
