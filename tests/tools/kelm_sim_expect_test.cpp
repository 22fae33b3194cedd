// kelm-sim's unexpected calls: a method or REST path the simulator does not serve
// fails the test that started it (through the fixture), over both transports, unless
// the test named it with --expect.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>

#include "fileserver/dss.Cliente.h"
#include "fileserver/kelm_sim_fixture.h"

namespace {

class KelmSimExpectTest : public testsupport::SandboxTest,
                          public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    kelmtest::installKey();
  }
};

// The failures fn reports (the fixture's included), kept from the running test: the
// line of each that names kelm-sim, or its whole text.
std::vector<std::string> failuresOf(const std::function<void()>& fn) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    fn();
  }
  std::vector<std::string> out;
  for (int i = 0; i < results.size(); ++i) {
    std::string m = results.GetTestPartResult(i).message();
    auto p = m.find("kelm-sim: ");
    out.push_back(p == std::string::npos ? m : m.substr(p, m.find('\n', p) - p));
  }
  return out;
}

bool callMethod(const kelmtest::Sim& sim, const std::string& protocol, const std::string& method) {
  TdssC c({TdssC::criaRecCfgDSc("127.0.0.1", sim.rpcPort, "", "", protocol, "", "", 2000)});
  if (!c.conecta(false)) return false;
  qlType::TAryDinTvar p, r;
  return c.tryExecute("TdssMArquivo", method, p, r, false, true, 0);
}

TEST_P(KelmSimExpectTest, AnUndeclaredCallFailsTheTestThatStartedTheSimulator) {
  const std::string protocol = GetParam();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(const kelmtest::Sim&)> calls;
    std::vector<std::string> failures;  // texts of the failures, in order
  };
  auto restGet = [](const char* path) {
    return [path](const kelmtest::Sim& s) {
      long status = 0;
      kelmtest::httpGet(s.httpPort, path, &status);
      EXPECT_EQ(status, 404);
    };
  };
  const Case cases[] = {
      {"served calls only",
       {},
       [&](const kelmtest::Sim& s) {
         EXPECT_TRUE(callMethod(s, protocol, "getPortaSocket"));
         EXPECT_NE(kelmtest::httpGet(s.httpPort, "/rs/TdssMArquivo/reloadIni"), "");
         long status = 0;
         kelmtest::httpGet(s.httpPort, "/rs/TdssMArquivo/downFile/faltando.bin", &status);
         EXPECT_EQ(status, 404);  // a missing file is an answer, not an unexpected call
       },
       {}},
      {"unknown method",
       {},
       [&](const kelmtest::Sim& s) { EXPECT_FALSE(callMethod(s, protocol, "naoExiste")); },
       {"kelm-sim: unexpected call: TdssMArquivo.naoExiste"}},
      {"unknown method, declared",
       {"--expect", "TdssMArquivo.outro,TdssMArquivo.naoExiste"},
       [&](const kelmtest::Sim& s) { EXPECT_FALSE(callMethod(s, protocol, "naoExiste")); },
       {}},
      {"unknown REST paths",
       {},
       [&](const kelmtest::Sim& s) {
         restGet("/rs/TdssMArquivo/naoExiste")(s);
         restGet("/outro?x=1")(s);
       },
       {"kelm-sim: unexpected call: /rs/TdssMArquivo/naoExiste",
        "kelm-sim: unexpected call: /outro"}},
      {"unknown REST path, declared",
       {"--expect", "/rs/TdssMArquivo/naoExiste"},
       restGet("/rs/TdssMArquivo/naoExiste"),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = failuresOf([&] {
      kelmtest::Sim sim;
      ASSERT_TRUE(sim.start(protocol, c.args));
      c.calls(sim);
    });
    EXPECT_EQ(got, c.failures);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, KelmSimExpectTest, ::testing::Values("tcp/ip", "http"));

}  // namespace
