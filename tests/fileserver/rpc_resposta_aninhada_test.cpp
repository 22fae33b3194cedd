// A server whose every reply, the answer to "open" first, carries a JSON value nested
// far deeper than the client accepts (kelm-sim --nested-rpc-port): the session is
// refused with the nesting text, without a crash, by the raw connection and by TdssC.
#include <gtest/gtest.h>

#include "fileserver/dss.Cliente.h"
#include "fileserver/rpc.Client.h"
#include "kelm_sim_fixture.h"
#include "util/qon.lib.JSON.h"

namespace {

TEST(RpcNestedReply, OpenAnswerNestedTooDeepIsRefused) {
  kelmtest::installKey();
  const int porta = kelmtest::freePort();
  testsupport::Child sim(
      {testsupport::binPath("kelm-sim"), "--nested-rpc-port", std::to_string(porta)});
  ASSERT_TRUE(kelmtest::waitListening(porta));
  const std::string texto =
      "JSON com mais de " + std::to_string(json::kProfundidadeMaxima) + " níveis de aninhamento.";

  rpc::Connection c;
  c.setParam(rpc::kHostName, "127.0.0.1");
  c.setParam(rpc::kPort, std::to_string(porta));
  c.setParam(rpc::kCommunicationTimeout, "5000");
  try {
    c.open();
    ADD_FAILURE() << "opened";
  } catch (const rpc::Error& e) {
    EXPECT_EQ(e.code(), rpc::kBadReply);
    EXPECT_NE(std::string(e.what()).find(texto), std::string::npos) << e.what();
  }
  EXPECT_FALSE(c.connected());

  std::vector<std::string> erros;
  TdssC m({TdssC::criaRecCfgDSc("127.0.0.1", porta, "", "", "tcp/ip", "", "", 2000)}, false,
          nullptr, nullptr, nullptr,
          [&](const TdssC::TRecCfgDSC&, const std::string& e) { erros.push_back(e); });
  EXPECT_FALSE(m.conecta(false));
  ASSERT_EQ(erros.size(), 1u);
  EXPECT_NE(erros[0].find(texto), std::string::npos) << erros[0];
}

}  // namespace
