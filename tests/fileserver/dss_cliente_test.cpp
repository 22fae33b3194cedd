// TdssC against a real kelm-sim over both transports: endpoint order, in-out and
// output parameters, unexpected result types, the reconnect decision, credentials,
// queries and the error result.
#include <gtest/gtest.h>

#include "fileserver/dss.Cliente.h"
#include "kelm_sim_fixture.h"

using qlType::TAryDinTvar;
using qlType::TAryDinTvarAry;
using qlType::Tvar;

namespace {

// Connects a TdssC to a simulator started for the test and checks the returned values together
// with the simulator's own counters, so an extra connection or call shows even when the result
// looks right. The test parameter names the transport and goes to both sides, which must agree.
// SetUp installs the key before a simulator starts, because client and server derive the login
// from it. The tests at the end need no simulator and cover an empty endpoint list and the record
// helpers.
class DssCTest : public testsupport::SandboxTest,
                 public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    kelmtest::installKey();
  }
  void startSim(std::vector<std::string> extra = {}) {
    ASSERT_TRUE(sim.start(GetParam(), std::move(extra)));
  }
  TdssC::TRecCfgDSC endpoint(int port) const {
    // User and password stay empty, and the last value is the connect timeout in milliseconds.
    return TdssC::criaRecCfgDSc("127.0.0.1", port, "", "", GetParam(), "", "", 2000);
  }
  kelmtest::Sim sim;
};

TEST_P(DssCTest, OnlySecondEndpointAnswersAndMovesToTheFront) {
  startSim();
  // Nobody listens on this port, so the first endpoint fails and the client has to move on.
  int dead = kelmtest::freePort();
  std::vector<int> tried;
  int errors = 0;
  // The first callback runs before each attempt and records the port; the last one runs for an
  // endpoint that failed.
  TdssC c(
      {endpoint(dead), endpoint(sim.rpcPort)}, false, nullptr,
      [&](const TdssC::TRecCfgDSC& r, bool&) { tried.push_back(r.porta); }, nullptr,
      [&](const TdssC::TRecCfgDSC&, const std::string&) { ++errors; });
  ASSERT_TRUE(c.conecta(false));
  EXPECT_EQ(c.status(), TdssC::kConectado);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(c.getCfgDSc().porta, sim.rpcPort);
  ASSERT_EQ(c.getAryCfgDSc().size(), 2u);
  EXPECT_EQ(c.getAryCfgDSc()[0].porta, sim.rpcPort);
  EXPECT_EQ(c.getAryCfgDSc()[1].porta, dead);
  tried.clear();
  // Connecting again starts with the endpoint that worked last, so the dead one costs no time.
  ASSERT_TRUE(c.conecta(false));
  ASSERT_FALSE(tried.empty());
  EXPECT_EQ(tried.front(), sim.rpcPort);
}

TEST_P(DssCTest, TwoOutputsAndAnInOutParameter) {
  startSim();
  TdssC c({endpoint(sim.rpcPort)});
  ASSERT_TRUE(c.conecta(false));
  TAryDinTvar p = qlType::aryToTAryDinTvar(Tvar::int_(5), Tvar::int_(7)), r;
  ASSERT_TRUE(c.tryExecute("TdssMTeste", "ecoInOut", p, r, false, false, 1))
      << c.erro().getMsgTecnicaCompleta();
  // The results hold the in-out parameter first and then the two outputs; the plain input 5 is not
  // among them.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]->varTipo, qlType::vrInt);
  EXPECT_EQ(r[0]->varInt, 14);  // the in-out parameter's new value
  EXPECT_EQ(r[1]->varTipo, qlType::vrStr);
  EXPECT_EQ(r[1]->varStr, "a=5");
  EXPECT_EQ(r[2]->varInt, 12);
  // The second form picks positions; the prepared command is reused.
  TAryDinTvar r2;
  // Positions count from 0 over all four parameters: 1 is the in-out one and 3 the last output.
  // The results come in the order asked for, so 12 precedes 14.
  ASSERT_TRUE(c.tryExecute("TdssMTeste", "ecoInOut", p, r2, std::vector<int>{3, 1}, false));
  ASSERT_EQ(r2.size(), 2u);
  EXPECT_EQ(r2[0]->varInt, 12);
  EXPECT_EQ(r2[1]->varInt, 14);
}

TEST_P(DssCTest, UnexpectedResultTypeGivesTheErrorResult) {
  startSim();
  TdssC c({endpoint(sim.rpcPort)});
  ASSERT_TRUE(c.conecta(false));
  TAryDinTvar p, r;
  EXPECT_FALSE(c.tryExecute("TdssMTeste", "tipoInesperado", p, r, false, false, 0));
  // A failed call fills the result with six values, the first of them false, so a caller can tell
  // it from real output.
  ASSERT_EQ(r.size(), 6u);
  EXPECT_FALSE(r[0]->varBol);
  EXPECT_EQ(TdssC::getErroMsg(r), "O servidor retornou um valor inesperado");
  // The data type number appears in the technical message only, not in the text for the user.
  EXPECT_EQ(c.erro().getMsgTecnica(),
            "O servidor retornou um valor inesperado. dbxc.Parameters[l].DataType = 99");
  EXPECT_EQ(c.erro().getOperacao(), "TdssC.tryExecute");
  auto j = TdssC::getErroJson(r);
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ((*j)["msg_erro"], "O servidor retornou um valor inesperado");
  EXPECT_EQ((*j)["sucesso"], false);
}

// Every error of the call itself keeps the connection; every other code means the
// connection is lost, and the manager opens a new one.
TEST_P(DssCTest, CallErrorKeepsTheConnectionAndLostConnectionReconnects) {
  struct Case {
    int code;
    long connectionsAfter;
  };
  std::vector<Case> cases;
  for (int code : {3, 5, 6, 7, 9, 13, 14, 25, 26, 27, 33, 102, 103, 104, 105, 112})
    cases.push_back({code, 1});
  for (int code : {1, 2, 4, 8, 21, 100, 113, 120, 121, 122, 123, 124, 125, 126, 999})
    cases.push_back({code, 2});
  // The error code is a start option and the counters must begin at zero, so each code gets its
  // own simulator.
  for (Case k : cases) {
    SCOPED_TRACE(k.code);
    kelmtest::Sim s;
    ASSERT_TRUE(s.start(GetParam(), {"--error-code", std::to_string(k.code)}));
    int reconnects = 0;
    // The callback counts the reconnects and returns true, which lets the client go on with them.
    TdssC c({endpoint(s.rpcPort)}, false, [&] { return ++reconnects > 0; });
    ASSERT_TRUE(c.conecta(false));
    TAryDinTvar p, r;
    // Retry is off, so the call fails even where a new connection was opened.
    EXPECT_FALSE(c.tryExecute("TdssMArquivo", "getPortaSocket", p, r, false, false, 0));
    EXPECT_EQ(c.erro().getIdErro(), k.code);
    EXPECT_EQ(c.erro().getTipoErro(), 2);
    EXPECT_EQ(c.erro().getMsgTecnica(),
              "Erro ao executar dbxC.ExecuteUpdate (TdssMArquivo.getPortaSocket)");
    EXPECT_EQ(TdssC::getErroMsg(r), "Erro ao executar a função no servidor");
    // Code 3 leaves 1 connection and 0 reconnects, code 21 leaves 2 and 1.
    EXPECT_EQ(s.stat("connections"), k.connectionsAfter);
    EXPECT_EQ(reconnects, k.connectionsAfter - 1);
  }
}

TEST_P(DssCTest, DroppedConnectionIsReconnectedAndTheRetrySucceeds) {
  // The simulator cuts the connection after one call, so the first call works and the second meets
  // a dead connection.
  startSim({"--drop-connection-after", "1"});
  TdssC c({endpoint(sim.rpcPort)});
  ASSERT_TRUE(c.conecta(false));
  TAryDinTvar p, r;
  ASSERT_TRUE(c.tryExecute("TdssMArquivo", "getPortaSocket", p, r, false, false, 0));
  EXPECT_EQ(r[0]->varInt, sim.rpcPort);
  r.clear();
  // The second call finds the connection cut, reconnects, and the retry answers.
  ASSERT_TRUE(c.tryExecute("TdssMArquivo", "getPortaSocket", p, r, false, true, 0))
      << c.erro().getMsgTecnicaCompleta();
  EXPECT_EQ(r[0]->varInt, sim.rpcPort);
  // The error object keeps code 21 from the first attempt although the call succeeded, so success
  // must be judged by the return value.
  EXPECT_EQ(c.erro().getIdErro(), 21);
  EXPECT_EQ(sim.stat("connections"), 2);
}

TEST_P(DssCTest, WrongCredentialsAreRefused) {
  startSim();
  kelmtest::installKey();  // the client now derives from another key than the server
  std::string erro;
  TdssC c({endpoint(sim.rpcPort)}, false, nullptr, nullptr, nullptr,
          [&](const TdssC::TRecCfgDSC&, const std::string& e) { erro = e; });
  EXPECT_FALSE(c.conecta(false));
  EXPECT_EQ(c.status(), TdssC::kDesconectado);
  EXPECT_EQ(erro, "Usuário ou senha inválidos");
  EXPECT_GE(sim.stat("refused"), 1);
  EXPECT_EQ(sim.stat("connections"), 0);
  // A call without connection fails without reaching the server.
  TAryDinTvar p, r;
  EXPECT_FALSE(c.tryExecute("TdssMArquivo", "getPortaSocket", p, r, false, false, 0));
  EXPECT_EQ(sim.stat("calls"), 0);
  ASSERT_EQ(r.size(), 6u);
  // The error object keeps the refusal of the connection (text, code, endpoint), and
  // so does the error result of that call: the caller can say why.
  EXPECT_EQ(c.erro().getErro(), "Usuário ou senha inválidos");
  EXPECT_EQ(c.erro().getIdErro(), 26);
  EXPECT_EQ(c.erro().getTipoErro(), 2);
  EXPECT_EQ(c.erro().getOperacao(), "TdssC.conecta");
  EXPECT_EQ(c.erro().getMsgTecnica(), "127.0.0.1:" + std::to_string(sim.rpcPort));
  EXPECT_EQ(TdssC::getErroMsg(r), "Usuário ou senha inválidos");
}

TEST_P(DssCTest, QueryRowsAndUnexpectedColumn) {
  startSim();
  TdssC c({endpoint(sim.rpcPort)});
  ASSERT_TRUE(c.conecta(false));
  TAryDinTvar p = qlType::aryToTAryDinTvar(Tvar::int_(3));
  TAryDinTvarAry rows;
  ASSERT_TRUE(c.tryExecuteQuery("TdssMTeste", "tabela", p, rows, false));
  ASSERT_EQ(rows.size(), 3u);
  // Rows count from 0, so the last of the three holds 2 and its text.
  EXPECT_EQ(rows[2][0]->varInt, 2);
  EXPECT_EQ(rows[2][1]->varStr, "linha 2");
  TAryDinTvar bad = qlType::aryToTAryDinTvar(Tvar::int_(-1));
  EXPECT_FALSE(c.tryExecuteQuery("TdssMTeste", "tabela", bad, rows, false));
  // The rows of the earlier query are replaced by a single row that carries the error values.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(TdssC::getErroMsg(rows), "O servidor retornou um valor inesperado");
  EXPECT_EQ(c.erro().getMsgTecnica(),
            "O servidor retornou um valor inesperado. dbxR.ValueType[l].DataType = 99");
}

TEST_P(DssCTest, BeforeExecuteCheckRefusesWithoutRetry) {
  startSim();
  // The last callback is asked before each call and refuses this one method by returning false.
  TdssC c({endpoint(sim.rpcPort)}, false, nullptr, nullptr, nullptr, nullptr, false, false,
          [](const std::string&, const std::string& m) { return m != "getPortaSocket"; });
  ASSERT_TRUE(c.conecta(false));
  TAryDinTvar p, r;
  EXPECT_FALSE(c.tryExecute("TdssMArquivo", "getPortaSocket", p, r, false, true, 0));
  const std::string t =
      "Não é possível executar o metodo (TdssMArquivo.getPortaSocket).\r\nNegado por "
      "doBeforeTryExecute";
  EXPECT_EQ(TdssC::getErroMsg(r), t);
  EXPECT_EQ(c.erro().getMsgTecnica(), t);
  // Retry was allowed, yet the refusal is final and the server sees no call.
  EXPECT_EQ(sim.stat("calls"), 0);
}

TEST_P(DssCTest, UnknownMethodFailsAtPrepare) {
  startSim({"--expect", "TdssMArquivo.naoExiste"});
  TdssC c({endpoint(sim.rpcPort)});
  ASSERT_TRUE(c.conecta(false));
  TAryDinTvar p, r;
  EXPECT_FALSE(c.tryExecute("TdssMArquivo", "naoExiste", p, r, false, true, 0));
  EXPECT_EQ(c.erro().getMsgTecnica(), "Erro ao executar pdbxc.Prepare");
  EXPECT_EQ(c.erro().getOperacao(), "TdssC.tryPrepare");
  EXPECT_EQ(c.erro().getIdErro(), rpc::kMethodNotFound);
  // A failed prepare is an error of the call, so the connection stays open.
  EXPECT_EQ(c.status(), TdssC::kConectado);
}

TEST_P(DssCTest, ConnectionOnABackgroundTask) {
  startSim();
  TdssC c({endpoint(sim.rpcPort)}, false, nullptr, nullptr, nullptr, nullptr, false, true);
  EXPECT_FALSE(c.conecta(false));  // with a task: false at once
  // The result arrives later, so the caller waits for it before using the connection.
  EXPECT_TRUE(c.waitConecta(5000));
  EXPECT_EQ(c.status(), TdssC::kConectado);
  TAryDinTvar p, r;
  ASSERT_TRUE(c.tryExecute("TdssMArquivo", "getPortaSocket", p, r, false, false, 0));
  EXPECT_EQ(r[0]->varInt, sim.rpcPort);
  // Keep-connected against nobody: cancelling ends the waiting task at once.
  TdssC dead({endpoint(kelmtest::freePort())}, false, nullptr, nullptr, nullptr, nullptr, true,
             true);
  EXPECT_FALSE(dead.conecta(false));
  EXPECT_FALSE(dead.waitConecta(300));
  dead.cancelaTentativaConexao(5000);
  EXPECT_EQ(dead.status(), TdssC::kDesconectado);
}

INSTANTIATE_TEST_SUITE_P(Transports, DssCTest, ::testing::Values("tcp/ip", "http"),
                         [](const auto& info) {
                           // Test names may not contain the slash of tcp/ip, so the first letter
                           // picks a plain name.
                           return std::string(info.param[0] == 't' ? "tcp" : "http");
                         });

TEST(DssCSemServidor, EmptyListAndDefaults) {
  TdssC c({});
  EXPECT_FALSE(c.conecta(false));
  // With no endpoint to return, the client gives a default record with a timeout of 10000 and port
  // 0.
  EXPECT_EQ(c.getCfgDSc().timeOut, 10000);
  EXPECT_EQ(c.getCfgDSc().porta, 0);
  EXPECT_TRUE(c.desConecta());
  // Disconnecting twice, or without ever having connected, still succeeds.
  EXPECT_TRUE(c.desConecta());
  TAryDinTvar p, r;
  EXPECT_FALSE(c.tryExecute("TdssMArquivo", "getPortaSocket", p, r, false, false, 0));
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(TdssC::getErroMsg(r), "");  // nothing failed before: the error object is empty
}

TEST(DssCSemServidor, ConnectionSettingsAndRecordHelpers) {
  std::unique_ptr<rpc::Connection> con;
  TdssC::criaConexao(con);
  auto a = TdssC::criaRecCfgDSc("10.0.0.1", 211, "u", "s", "", "", "", 1500);
  // The two overloads take the same fields in a different order and must build equal records.
  auto b = TdssC::criaRecCfgDSc(211, "10.0.0.1", "", "", "", "u", "s", 1500);
  EXPECT_TRUE(TdssC::compareRecCfgDSC(a, b));
  // The password is compared with regard to case, so s and S make different records.
  b.senha = "S";
  EXPECT_FALSE(TdssC::compareRecCfgDSC(a, b));
  TdssC::cfgConexao(*con, a);
  EXPECT_EQ(con->param("DatasnapContext"), "datasnap/");
  EXPECT_EQ(con->param("Filters"), "{}");
  EXPECT_EQ(con->param("CommunicationProtocol"), "tcp/ip");
  EXPECT_EQ(con->param("HostName"), "10.0.0.1");
  // The settings are texts, so the port 211 is stored as a string; the empty protocol became
  // tcp/ip.
  EXPECT_EQ(con->param("Port"), "211");
  EXPECT_EQ(con->param("ConnectTimeout"), "1500");
  // The user of the record, u, is not copied into this setting.
  EXPECT_EQ(con->param("DSAuthenticationUser"), "");
}

}  // namespace
