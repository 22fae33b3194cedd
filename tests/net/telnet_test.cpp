// Port probes against real TCP listeners on 127.0.0.1 (ephemeral ports).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "net/lib.Telnet.h"
#include "platform/net.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 with a free port; closed by the destructor.
struct Listener {
  int fd = -1;
  // Stays 0 when bind or listen fails, which is why the tests check it before they use the
  // listener.
  int port = 0;
  explicit Listener(int backlog = 16) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves sin_port at 0, so bind picks a free port, and getsockname then
    // tells which one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0)
      return;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
  // Accepts one connection within timeoutMs; -1 when none came.
  int acceptOne(int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

// A port on 127.0.0.1 with nothing listening on it.
int closedPort() {
  // The kernel picks a free port and the socket closes without ever listening, so a connection to
  // that number is refused. Nothing reserves the number after the close.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Builds the text that a failed probe must give: on Linux, ECONNREFUSED yields "111 - Connection
// refused".
std::string sysText(int code) { return std::to_string(code) + " - " + std::strerror(code); }

class TelnetTest : public testsupport::SandboxTest {};

TEST_F(TelnetTest, ListeningPortIsTrueAndThePeerSeesNoData) {
  Listener l;
  ASSERT_GT(l.port, 0);
  std::atomic<int> accepted{0};
  std::atomic<long> peerBytes{0};
  std::thread peer([&] {
    // Two rounds, one for each of the two probes made below.
    for (int i = 0; i < 2; ++i) {
      int c = l.acceptOne(5000);
      if (c < 0) return;
      ++accepted;
      char buf[16];
      pollfd p{c, POLLIN, 0};
      // poll wakes for data and for the probe's close alike; only the read tells them apart, as 0
      // bytes means closed. Bytes sent before the close would therefore be counted.
      while (poll(&p, 1, 5000) > 0) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        peerBytes += n;
      }
      close(c);
    }
  });
  std::string erro = "untouched";
  EXPECT_TRUE(lTelnet::testaPorta("127.0.0.1", l.port, &erro, 2000));
  EXPECT_TRUE(lTelnet::testaPortaSock("localhost", l.port, &erro, 2000));
  // A successful probe must leave the caller's error text as it was.
  EXPECT_EQ(erro, "untouched");
  // The join comes before the counters are checked, so the peer has seen the second connection to
  // its end.
  peer.join();
  EXPECT_EQ(accepted.load(), 2);
  EXPECT_EQ(peerBytes.load(), 0);
}

TEST_F(TelnetTest, FailuresGiveCodeAndDescription) {
  const int refused = closedPort();

  // A listener whose accept queue is full drops new connection requests, so the
  // connect attempt can only end by the wait.
  Listener full(0);
  ASSERT_GT(full.port, 0);
  std::vector<int> fillers;
  // With a backlog of 0 Linux still queues one finished connection, so three attempts more than
  // fill it. Nothing accepts them, and they stay open until the cases are done.
  for (int i = 0; i < 3; ++i) {
    // Non-blocking, because a blocking connect to the full queue would hang the test itself.
    int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(full.port));
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(c);
  }
  // Leaves the handshakes time to settle, so the queue is full before the first probe.
  std::this_thread::sleep_for(100ms);

  struct Case {
    const char* what;
    int port;
    int waitMs;
    std::string expected;
  };
  const Case cases[] = {
      {"refused", refused, 2000, sysText(ECONNREFUSED)},
      {"full backlog", full.port, 500, sysText(ETIMEDOUT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string erro;
    EXPECT_FALSE(lTelnet::testaPorta("127.0.0.1", c.port, &erro, c.waitMs));
    EXPECT_EQ(erro, c.expected);
    // Cleared so that each probe has to write the text itself and cannot pass on the one before.
    erro.clear();
    EXPECT_FALSE(lTelnet::testaPortaSSH("127.0.0.1", c.port, &erro, c.waitMs));
    EXPECT_EQ(erro, c.expected);
    erro.clear();
    EXPECT_FALSE(lTelnet::testaPortaSock("127.0.0.1", c.port, &erro, c.waitMs));
    EXPECT_EQ(erro, c.expected);
    // The error text is optional: a null pointer must still give a plain false.
    EXPECT_FALSE(lTelnet::testaPorta("127.0.0.1", c.port, nullptr, c.waitMs));
  }
  for (int c : fillers) close(c);
}

// Ports outside 0..65535 are refused before any connection, with their number; the
// ends of the range are tried (nothing listens there: the system's refusal). A plain
// probe of a silent listener is true where the SSH probe wants a greeting.
TEST_F(TelnetTest, PortRules) {
  const struct {
    int port;
    const char* erro;  // nullptr: the system's refusal
  } cases[] = {
      {-1, "Porta inválida: -1"},
      {-65536, "Porta inválida: -65536"},
      {65536, "Porta inválida: 65536"},
      {70000, "Porta inválida: 70000"},
      {0, nullptr},
      {65535, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    const std::string esperado = c.erro ? c.erro : sysText(ECONNREFUSED);
    std::string erro;
    EXPECT_FALSE(lTelnet::testaPorta("127.0.0.1", c.port, &erro, 1000));
    EXPECT_EQ(erro, esperado);
    erro.clear();
    EXPECT_FALSE(lTelnet::testaPortaSSH("127.0.0.1", c.port, &erro, 1000));
    EXPECT_EQ(erro, esperado);
    erro.clear();
    EXPECT_FALSE(lTelnet::testaPortaSock("127.0.0.1", c.port, &erro, 1000));
    EXPECT_EQ(erro, esperado);
  }
  Listener l;
  ASSERT_GT(l.port, 0);
  std::thread peer([&] {
    for (int i = 0; i < 2; ++i) {
      const int s = l.acceptOne(5000);
      if (s < 0) return;
      char buf[16];
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, 3000) > 0) {
        [[maybe_unused]] ssize_t n = read(s, buf, sizeof buf);
      }
      close(s);
    }
  });
  std::string erro;
  EXPECT_TRUE(lTelnet::testaPortaSock("127.0.0.1", l.port, &erro, 300));
  EXPECT_EQ(erro, "");
  EXPECT_FALSE(lTelnet::testaPortaSSH("127.0.0.1", l.port, &erro, 300));
  peer.join();
}

TEST_F(TelnetTest, SshProbeReadsOneGreetingLine) {
  struct Case {
    const char* what;
    std::string greeting;  // what the peer sends after accepting
    bool closeAfter;       // close at once after sending (else stay silent)
    bool expected;
    std::string erro;
  };
  const Case cases[] = {
      {"openssh", "SSH-2.0-OpenSSH_9.2\r\n", false, true, ""},
      {"openssh no newline then close", "SSH-2.0-OpenSSH_8.4p1 Debian", true, true, ""},
      {"other ssh", "SSH-2.0-dropbear_2022.83\r\nmore\r\n", false, false,
       "Retorno inesperado: ssh-2.0-dropbear_2022.83"},
      {"silent web server", "", false, false, "Retorno inesperado: "},
      {"high bytes", "HTTP/1.1 \xC3\xA9\n", false, false, "Retorno inesperado: http/1.1 ??"},
      {"bytes at the 7-bit edge", "X\x7F\x80Y\n", false, false, "Retorno inesperado: x\x7F?y"},
      // The first 1024 bytes of the line are kept: a signature inside them counts, one
      // after them does not.
      {"signature inside the kept part", std::string(1000, ' ') + "SSH-2.0-OpenSSH_9.2\r\n", false,
       true, ""},
      {"signature after the kept part", std::string(1024, ' ') + "SSH-2.0-OpenSSH_9.2\r\n", false,
       false, "Retorno inesperado: " + std::string(1024, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Listener l;
    ASSERT_GT(l.port, 0);
    std::thread peer([&] {
      int s = l.acceptOne(5000);
      if (s < 0) return;
      if (!c.greeting.empty()) {
        [[maybe_unused]] ssize_t n = write(s, c.greeting.data(), c.greeting.size());
      }
      if (!c.closeAfter) {
        char buf[16];
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 3000) > 0) {
          [[maybe_unused]] ssize_t n = read(s, buf, sizeof buf);
        }
      }
      close(s);
    });
    std::string erro;
    EXPECT_EQ(lTelnet::testaPortaSSH("127.0.0.1", l.port, &erro, 400), c.expected);
    EXPECT_EQ(erro, c.erro);
    peer.join();
  }
}

// A name server that never answers, inside new network and mount namespaces: the
// test program runs itself there with a resolv.conf that names 127.0.0.1, where a
// socket swallows the queries. Each lookup would take 10 s (two tries of 5 s).
constexpr const char* kDentro = "TARNIS_TEST_SLOW_DNS_INSIDE";

TEST_F(TelnetTest, ASlowNameServerHoldsNeitherTheProbeNorTheWindow) {
  // The body runs twice: the outer run only starts the inner one and checks its result, and the
  // variable marks the inner run.
  if (!std::getenv(kDentro)) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for the namespaces";
    const std::string conf = path("resolv.conf");
    testsupport::writeFile(conf, "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n");
    // In the shell command below, $0 is the resolv.conf, $1 this program and $2 the filter, which
    // must match this test's name. The loopback of a new network namespace starts down, hence the
    // ip call.
    const std::string self = testsupport::binPath("net_telnet_test");
    auto r =
        testsupport::run({"/usr/bin/unshare", "-n", "-m", "/bin/sh", "-c",
                          "PATH=/usr/sbin:/usr/bin:/sbin:/bin; mount --bind \"$0\" "
                          "/etc/resolv.conf && ip link set lo up && exec "
                          "\"$1\" --gtest_filter=\"$2\"",
                          conf, self, "TelnetTest.ASlowNameServerHoldsNeitherTheProbeNorTheWindow"},
                         {{kDentro, "1"}}, 60000);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Exit code 0 alone would also come from a skipped test or a filter that matches nothing; this
    // line shows that the inner test ran.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    return;
  }
  platform::UdpSocket sink;  // the name server: reads the queries, never answers
  // A bound port takes the queries in silence. With nothing bound, the refusal could end the
  // lookup early and the wait would go untested.
  ASSERT_TRUE(sink.open(false, "127.0.0.1", 53));
  using Clock = std::chrono::steady_clock;

  // The probe's wait bounds the lookup.
  std::string erro;
  auto t0 = Clock::now();
  EXPECT_FALSE(lTelnet::testaPorta("servidor-lento.test", 3560, &erro, 1000));
  // Far below the 10 s of a full lookup, with room above the 1 s wait for a slow machine.
  EXPECT_LT(Clock::now() - t0, 4s);
  EXPECT_EQ(erro, sysText(ETIMEDOUT));

  // On the main thread the window's messages go on while a name is looked up.
  platform::MainThread::setCurrentAsMain();
  std::atomic<bool> resolvendo{true};
  std::atomic<bool> rodouDurante{false};
  std::thread poster([&] {
    // After 100 ms the lookup below should be well inside its 1500 ms wait. The message stores
    // resolvendo at the moment it runs, so one handled only after the lookup would store false.
    std::this_thread::sleep_for(100ms);
    platform::MainThread::post([&] { rodouDurante = resolvendo.load(); });
  });
  std::vector<std::string> out;
  platform::Error e;
  t0 = Clock::now();
  EXPECT_FALSE(platform::resolveIPv4("outro-lento.test", out, 1500, &e));
  resolvendo = false;
  poster.join();
  EXPECT_TRUE(e.isTimeout()) << e.message();
  EXPECT_LT(Clock::now() - t0, 5s);
  EXPECT_TRUE(rodouDurante);
}

}  // namespace
