// The server simulator's discovery answer and its command line.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "fileserver/kelm_sim_fixture.h"
#include "net/net_test_util.h"

namespace {

using nettest::Sim;

// Runs the kelm-sim binary as a child process and checks it from outside: exit code and error text
// for bad command lines, UDP answers for discovery, and a prompt exit after SIGTERM. The discovery
// test starts its simulators through Sim and needs ready() to succeed before the first ask(); the
// HTTP test starts its own child and waits for the listening port instead. The discovery ports are
// fixed numbers, so they must be free when the tests run.
class KelmSimTest : public testsupport::SandboxTest {};

// Sends one datagram to the simulator and gathers what comes back within waitMs.
std::vector<std::string> ask(std::uint16_t port, const std::string& request, int waitMs = 300) {
  platform::UdpSocket s;
  std::vector<std::string> out;
  if (!s.open(false) || !s.sendTo("127.0.0.1", port, request.data(), request.size())) return out;
  // waitMs starts afresh at each receive, so the loop ends after one silent gap of that length:
  // with a single reply after 10 ms and the default 300, the call returns at about 310 ms.
  std::string got;
  while (s.receive(got, waitMs) == platform::UdpSocket::RecvStatus::Datagram) out.push_back(got);
  return out;
}

TEST_F(KelmSimTest, CommandLineErrorsAreRejectedClearly) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // 70000 is above 65535, the largest 16-bit port, and gets the same message as text that is no
  // number.
  const Case cases[] = {
      {{"--udp-port", "23120", "--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--udp-port"}, "option --udp-port needs a value"},
      {{"--udp-port", "70000"}, "option --udp-port: '70000' is not a number"},
      {{"--reply-twice=yes", "--udp-port", "23120"}, "option --reply-twice takes no value"},
      {{"--name", "x"}, "nothing to run"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {testsupport::binPath("kelm-sim")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = testsupport::run(argv, {}, 10000);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(KelmSimTest, AnswersTheRequestByVersionAndStopsOnSigterm) {
  Sim v3(23121, {"--reply-v", "3", "--id", "5", "--ips=", "--contract", "77"});
  Sim raw(23122, {"--reply-raw", "1;Antigo;srv;3560"});
  ASSERT_TRUE(v3.ready() && raw.ready());

  auto got = ask(23121, "getPSv3");
  ASSERT_EQ(got.size(), 1u);
  // ordered_json keeps the members in the order of the reply; plain json would sort the keys and
  // hide a change of order.
  auto j = nlohmann::ordered_json::parse(got[0]);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The list is exact: the contract given on the command line has no member in a version 3 reply.
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "id", "nm", "host", "kelm.c.tcp", "kelm.c.tcpC",
                                            "ips"}));
  EXPECT_EQ(j["id"], 5);
  EXPECT_TRUE(j["ips"].is_array() && j["ips"].empty());

  EXPECT_EQ(ask(23122, "getPSv3"), (std::vector<std::string>{"1;Antigo;srv;3560"}));
  EXPECT_TRUE(ask(23122, "getPSv2").empty());  // other requests are not answered

  ASSERT_EQ(kill(v3.child().pid(), SIGTERM), 0);
  EXPECT_EQ(v3.child().wait(5000), 0);
}

TEST_F(KelmSimTest, StopsOnSigtermWhileAClientKeepsItsHttpConnectionOpen) {
  // A client that pools its connections leaves an idle keep-alive connection behind:
  // the HTTP library alone would wait its keep-alive time (5 s) for it.
  const int port = kelmtest::freePort();
  testsupport::Child sim({testsupport::binPath("kelm-sim"), "--http-port", std::to_string(port)});
  ASSERT_TRUE(kelmtest::waitListening(port));
  platform::TcpStream s;
  ASSERT_TRUE(s.connect("127.0.0.1", port, 2000));
  const std::string q = "GET /sim/stats HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_TRUE(s.sendAll(q.data(), q.size(), 2000));
  std::string reply;
  char buf[4096];
  // The reply may arrive in several pieces, so reading goes on until the first closing brace, by
  // which time the headers are complete.
  while (reply.find("}") == std::string::npos) {
    std::size_t got = 0;
    ASSERT_EQ(s.recvSome(buf, sizeof buf, 2000, got), platform::TcpStream::RecvStatus::Data)
        << reply;
    reply.append(buf, got);
  }
  ASSERT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  // An HTTP/1.1 connection stays open unless the reply says otherwise; with a close here the
  // SIGTERM below would meet no idle connection.
  EXPECT_EQ(reply.find("Connection: close"), std::string::npos) << reply;
  ASSERT_EQ(kill(sim.pid(), SIGTERM), 0);
  // The 2 s limit lies below the 5 s keep-alive time, and s is still open, so merely waiting for
  // the client would fail here.
  EXPECT_EQ(sim.wait(2000), 0);
}

}  // namespace
