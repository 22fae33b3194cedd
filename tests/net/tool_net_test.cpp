// tarnis-tool sweep and probe: their output lines, against a kelm-sim and local
// TCP ports.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>

#include "net/net_test_util.h"

namespace {

// Runs tarnis-tool as a child process and compares its exit code and its standard output as a
// whole, so a changed word or line break fails a test. The sweep meets a kelm-sim on a fixed port
// inside the range, while the probe meets one socket that the test takes from bound to listening.
class ToolNetTest : public testsupport::SandboxTest {};

TEST_F(ToolNetTest, SweepPrintsRepliesThenItsFigures) {
  nettest::Sim sim(23131, {"--name", "Ferramenta"});
  ASSERT_TRUE(sim.ready());
  auto r = testsupport::run(
      {testsupport::binPath("tarnis-tool"), "sweep", "--local", "23130", "23133", "200"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::smatch m;
  // regex_match must cover the entire output: one reply line, then the figures. The groups catch
  // the elapsed time and the socket count.
  ASSERT_TRUE(std::regex_match(
      r.out, m,
      std::regex(
          R"(\{[^\n]*"nm":"Ferramenta"[^\n]*\}\nelapsed_ms=(\d+) threads_max=2 sockets_max=(\d)\n)")))
      << r.out;
  EXPECT_GE(std::stoi(m[1]), 200);
  EXPECT_GE(std::stoi(m[2]), 1);
  // The range 23130 to 23133 holds four ports, so there are at most four sockets.
  EXPECT_LE(std::stoi(m[2]), 4);

  auto empty = testsupport::run(
      {testsupport::binPath("tarnis-tool"), "sweep", "--local", "23133", "23130", "200"});
  // A minimum above the maximum is an empty sweep and no error, unlike the missing arguments
  // below, which give 2.
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_TRUE(
      std::regex_match(empty.out, std::regex(R"(elapsed_ms=\d+ threads_max=1 sockets_max=0\n)")))
      << empty.out;

  auto bad = testsupport::run({testsupport::binPath("tarnis-tool"), "sweep", "23130"});
  EXPECT_EQ(bad.exitCode, 2);
}

TEST_F(ToolNetTest, ProbePrintsTrueOrFalseWithTheText) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string port = std::to_string(ntohs(a.sin_port));

  // Bound but not listening: refused.
  auto refused =
      testsupport::run({testsupport::binPath("tarnis-tool"), "probe", "127.0.0.1", port, "500"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out,
            "false: " + std::to_string(ECONNREFUSED) + " - " + std::strerror(ECONNREFUSED) + "\n");

  // Listening on the same socket turns the port that was just refused into an open one.
  ASSERT_EQ(listen(fd, 4), 0);
  auto open =
      testsupport::run({testsupport::binPath("tarnis-tool"), "probe", "127.0.0.1", port, "500"});
  EXPECT_EQ(open.exitCode, 0);
  EXPECT_EQ(open.out, "true\n");
  // The kernel completes the connection without an accept, so the probe connects but no greeting
  // comes, and the text after the colon stays empty.
  auto ssh = testsupport::run(
      {testsupport::binPath("tarnis-tool"), "probe", "127.0.0.1", port, "300", "--ssh"});
  EXPECT_EQ(ssh.out, "false: Retorno inesperado: \n");
  close(fd);
}

}  // namespace
