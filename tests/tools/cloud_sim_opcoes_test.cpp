// cloud-sim names what is wrong with its command line before it listens anywhere.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "support/test_support.h"

namespace {

TEST(CloudSimOptions, ABadValueOrAnUnknownOptionIsNamed) {
  struct Caso {
    std::vector<std::string> args;
    std::string erro;
  } casos[] = {
      {{"--listen", "http:abc"},
       "cloud-sim: bad value for --listen: \"abc\" is not a whole number"},
      {{"--listen", "http:0", "--expire-tokens", "3x"},
       "cloud-sim: bad value for --expire-tokens: \"3x\" is not a whole number"},
      {{"--listen", "http:0", "--status", "/a=ok"},
       "cloud-sim: bad value for --status: \"ok\" is not a whole number"},
      {{"--listen", "http:0", "--oversize"}, "cloud-sim: missing value for --oversize"},
      {{"--porta", "1"}, "cloud-sim: unknown option --porta"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.erro);
    std::vector<std::string> argv{testsupport::binPath("cloud-sim")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = testsupport::run(argv, {}, 10000);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind(c.erro + "\n", 0), 0u) << r.err;
  }
}

// A port that one simulator holds is refused to a second one: two simulators on one
// port would each get part of the connections, and a test would meet the other's data.
class CloudSimPort : public testsupport::SandboxTest {};

TEST_F(CloudSimPort, ASecondSimulatorOnATakenPortFailsToBind) {
  int porta = 0;
  {
    platform::TcpListener livre;
    ASSERT_TRUE(livre.listen("127.0.0.1", 0));
    porta = livre.port();
  }
  testsupport::writeFile(path("dados.json"), "{}");
  const std::vector<std::string> argv{testsupport::binPath("cloud-sim"), "--data",
                                      path("dados.json"), "--listen",
                                      "http:" + std::to_string(porta)};
  testsupport::Child primeiro(argv);
  bool ouve = false;
  for (int i = 0; i < 100 && !ouve; ++i) {
    platform::TcpStream s;
    ouve = s.connect("127.0.0.1", porta, 200);
    if (!ouve) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(ouve) << "the first simulator never listened on " << porta;
  const auto r = testsupport::run(argv, {}, 3000);
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("cloud-sim: cannot bind 127.0.0.1:" + std::to_string(porta)),
            std::string::npos)
      << r.err;
}

}  // namespace
