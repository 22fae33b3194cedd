// Broadcast mode, only inside two network namespaces that the test creates and
// joins by a veth pair: the client sweeps from namespace A, a kelm-sim answers in
// namespace B. Nothing reaches the machine's real interfaces. Needs root.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "net/lib.Telnet.h"
#include "net/lib.udp.Cliente.h"
#include "net/net_test_util.h"

namespace {

const char* const kPrefix = "tarnis-net-";
const char* const kAddrA = "10.231.0.1";
const char* const kAddrB = "10.231.0.2";
const char* const kAbsent = "10.231.0.9";  // on the link, owned by nobody: nothing ever answers

std::string ipTool() {
  for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

testsupport::RunResult ip(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ipTool()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run(argv, {}, 10000);
}

// Namespaces left by an earlier run of this test that died: their owner is gone.
void removeStaleNamespaces() {
  DIR* d = opendir("/run/netns");
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind(kPrefix, 0) != 0) continue;
    int pid = std::atoi(name.c_str() + std::strlen(kPrefix));
    if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) stale.push_back(name);
  }
  closedir(d);
  for (const auto& n : stale) ip({"netns", "del", n});
}

class BroadcastNetnsTest : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "broadcast tests need root to create network namespaces";
    if (ipTool().empty()) GTEST_SKIP() << "iproute2 (ip) is not installed";
    removeStaleNamespaces();
    const std::string pid = std::to_string(getpid());
    nsA_ = kPrefix + pid + "-a";
    nsB_ = kPrefix + pid + "-b";
    const std::string vethA = "tnv" + pid + "a", vethB = "tnv" + pid + "b";
    const std::vector<std::vector<std::string>> steps = {
        {"netns", "add", nsA_},
        {"netns", "add", nsB_},
        {"-n", nsA_, "link", "add", vethA, "type", "veth", "peer", "name", vethB, "netns", nsB_},
        {"-n", nsA_, "addr", "add", std::string(kAddrA) + "/24", "dev", vethA},
        {"-n", nsB_, "addr", "add", std::string(kAddrB) + "/24", "dev", vethB},
        {"-n", nsA_, "link", "set", "lo", "up"},
        {"-n", nsB_, "link", "set", "lo", "up"},
        {"-n", nsA_, "link", "set", vethA, "up"},
        {"-n", nsB_, "link", "set", vethB, "up"},
        // The limited broadcast needs a route; inside A it leaves through the veth.
        {"-n", nsA_, "route", "add", "default", "dev", vethA},
    };
    for (const auto& s : steps) {
      auto r = ip(s);
      ASSERT_EQ(r.exitCode, 0) << "ip " << testing::PrintToString(s) << ": " << r.err;
    }
  }

  void TearDown() override {
    sims_.clear();  // stop the simulators before their namespace goes
    for (const auto& n : {nsA_, nsB_})
      if (!n.empty()) ip({"netns", "del", n});
    SandboxTest::TearDown();
  }

  // Starts kelm-sim inside a namespace and waits until it answers there.
  void startSim(const std::string& ns, const std::string& bind, std::uint16_t port,
                const std::string& name) {
    sims_.push_back(std::make_unique<testsupport::Child>(std::vector<std::string>{
        ipTool(), "netns", "exec", ns, testsupport::binPath("kelm-sim"), "--bind", bind,
        "--udp-port", std::to_string(port), "--name", name}));
    bool ready = false;
    inNamespace(
        ns, [&] { ready = nettest::waitForAnswer(bind == "0.0.0.0" ? "127.0.0.1" : bind, port); });
    ASSERT_TRUE(ready) << "kelm-sim " << name << " in " << ns;
  }

  // Runs fn on a thread that has joined the namespace; threads it starts join too.
  void inNamespace(const std::string& ns, const std::function<void()>& fn) {
    std::string error;
    std::thread t([&] {
      int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
        error = std::string("setns: ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return;
      }
      close(fd);
      fn();
    });
    t.join();
    ASSERT_TRUE(error.empty()) << error;
  }

  static std::vector<std::string> names(const TaryDinStr& replies) {
    std::vector<std::string> out;
    for (const auto& r : replies) out.push_back(nlohmann::json::parse(r)["nm"]);
    return out;
  }

  std::string nsA_, nsB_;
  std::vector<std::unique_ptr<testsupport::Child>> sims_;
};

TEST_F(BroadcastNetnsTest, BroadcastReachesTheOtherMachineAndLocalModeDoesNot) {
  startSim(nsB_, "0.0.0.0", 23500, "remoto");
  startSim(nsA_, "127.0.0.1", 23501, "local");

  TaryDinStr broadcast, local;
  inNamespace(nsA_, [&] {
    TlUDPCliente::testeBroadCast(23498, 23503, 300, broadcast, "getPSv3", false);
    TlUDPCliente::testeBroadCast(23498, 23503, 300, local, "getPSv3", true);
  });
  // The broadcast leaves through the veth (not the loopback), so only B answers it.
  EXPECT_EQ(names(broadcast), (std::vector<std::string>{"remoto"}));
  EXPECT_EQ(names(local), (std::vector<std::string>{"local"}));
}

TEST_F(BroadcastNetnsTest, WithoutADefaultRouteTheInterfacesBroadcastAddressesStillReachTheLan) {
  // A LAN without a gateway: the limited broadcast has no route, the veth's own
  // broadcast address (10.231.0.255) does.
  auto r = ip({"-n", nsA_, "route", "del", "default"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  startSim(nsB_, "0.0.0.0", 23505, "remoto");

  TaryDinStr broadcast;
  std::vector<std::string> diretos;
  inNamespace(nsA_, [&] {
    diretos = platform::broadcastIPv4Addresses();
    TlUDPCliente::testeBroadCast(23504, 23506, 300, broadcast, "getPSv3", false);
  });
  EXPECT_EQ(diretos, (std::vector<std::string>{"10.231.0.255"}));
  EXPECT_EQ(names(broadcast), (std::vector<std::string>{"remoto"}));
}

// One datagram per port and per interface that has a directed broadcast address; the
// limited broadcast only when none has. Namespace B hears each request once per link.
struct DatagramCase {
  const char* name;
  std::vector<std::vector<std::string>> extra;  // ip commands; {A}/{B}: the namespaces
  std::vector<std::string> directed;            // A's directed broadcast addresses
  int perPort;                                  // datagrams per port, and copies B hears
};

void PrintTo(const DatagramCase& c, std::ostream* os) { *os << c.name; }

class BroadcastDatagramsTest : public BroadcastNetnsTest,
                               public testing::WithParamInterface<DatagramCase> {};

TEST_P(BroadcastDatagramsTest, OneDatagramPerPortAndInterface) {
  const std::string pid = std::to_string(getpid());
  for (auto step : GetParam().extra) {
    for (auto& w : step) {
      if (w == "{A}") w = nsA_;
      if (w == "{B}") w = nsB_;
      if (w == "{vA}") w = "tnv" + pid + "a";
      if (w == "{v2A}") w = "tnv" + pid + "c";
      if (w == "{v2B}") w = "tnv" + pid + "d";
    }
    auto r = ip(step);
    ASSERT_EQ(r.exitCode, 0) << "ip " << testing::PrintToString(step) << ": " << r.err;
  }
  constexpr std::uint16_t kFirst = 23510, kHeard = 23511, kLast = 23513;
  platform::UdpSocket listener;
  inNamespace(nsB_, [&] { ASSERT_TRUE(listener.open(false, "0.0.0.0", kHeard)); });

  TaryDinStr replies;
  TlUDPCliente::Estatisticas st;
  std::vector<std::string> directed;
  inNamespace(nsA_, [&] {
    directed = platform::broadcastIPv4Addresses();
    TlUDPCliente::testeBroadCast(kFirst, kLast, 200, replies, "getPSv3", false, &st);
  });
  EXPECT_EQ(directed, GetParam().directed);
  EXPECT_EQ(st.datagramas, GetParam().perPort * (kLast - kFirst + 1));
  int heard = 0;
  std::string got;
  for (int i = 0; i < 16 && listener.receive(got, 50) == platform::UdpSocket::RecvStatus::Datagram;
       ++i) {
    EXPECT_EQ(got, "getPSv3");
    ++heard;
  }
  EXPECT_EQ(heard, GetParam().perPort);
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, BroadcastDatagramsTest,
    testing::Values(DatagramCase{"one", {}, {"10.231.0.255"}, 1},
                    DatagramCase{"two",
                                 {{"-n", "{A}", "link", "add", "{v2A}", "type", "veth", "peer",
                                   "name", "{v2B}", "netns", "{B}"},
                                  {"-n", "{A}", "addr", "add", "10.232.0.1/24", "dev", "{v2A}"},
                                  {"-n", "{B}", "addr", "add", "10.232.0.2/24", "dev", "{v2B}"},
                                  {"-n", "{A}", "link", "set", "{v2A}", "up"},
                                  {"-n", "{B}", "link", "set", "{v2B}", "up"}},
                                 {"10.231.0.255", "10.232.0.255"},
                                 2},
                    // An address without a network (/32): only the limited broadcast, through the
                    // default route, reaches B.
                    DatagramCase{"none",
                                 {{"-n", "{A}", "addr", "del", "10.231.0.1/24", "dev", "{vA}"},
                                  {"-n", "{A}", "addr", "add", "10.231.0.1/32", "dev", "{vA}"},
                                  {"-n", "{A}", "route", "replace", "default", "dev", "{vA}"}},
                                 {},
                                 1}),
    [](const testing::TestParamInfo<DatagramCase>& i) { return std::string(i.param.name); });

TEST_F(BroadcastNetnsTest, ProbeOfAnAddressThatNeverAnswersTimesOut) {
  std::string erro;
  bool ok = true;
  inNamespace(nsA_, [&] { ok = lTelnet::testaPorta(kAbsent, 3560, &erro, 1000); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(erro, std::to_string(ETIMEDOUT) + " - " + std::strerror(ETIMEDOUT));
}

}  // namespace
