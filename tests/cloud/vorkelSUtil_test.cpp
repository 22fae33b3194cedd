// The mirror operations of the contract directory client against a directory server
// in this process (a free loopback port named by the base URL): what each operation
// sends, how long it waits, what it logs when it fails, and what it reads back.
#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "cloud/vorkelSUtil.cliente.nativo.h"
#include "cloud_fixture.h"
#include "util/qon.lib.JSON.h"

namespace {

using cloudtest::CloudTest;

// The directory: the clock, any token, and every other POST recorded (path, body) and
// answered with the reply set for its path (200 with a result envelope by default),
// after the delay set for it.
class Diretorio {
 public:
  struct Resposta {
    int status = 200;
    std::string corpo = R"({"result":[{"sucesso":true}]})";
    int atrasoMs = 0;
  };
  Diretorio() {
    s_.Get("/v2/getUTC", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("1700000000", "text/plain");
    });
    s_.Post("/v2/auth", [](const httplib::Request&, httplib::Response& r) {
      r.status = 202;
      r.set_content("token-de-teste", "text/plain");
    });
    s_.Post(R"(/v2/(\w+))", [this](const httplib::Request& q, httplib::Response& r) {
      Resposta resp;
      {
        std::lock_guard<std::mutex> g(mu_);
        chamadas_.emplace_back(q.path, q.body);
        auto it = respostas_.find(q.path);
        if (it != respostas_.end()) resp = it->second;
      }
      for (int i = 0; i < resp.atrasoMs / 10 && !fim_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      r.status = resp.status;
      r.set_content(resp.corpo, "application/json");
    });
    porta_ = s_.bind_to_any_port("127.0.0.1");
    t_ = std::thread([this] { s_.listen_after_bind(); });
    while (!s_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~Diretorio() {
    fim_ = true;
    s_.stop();
    t_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(porta_) + "/v2"; }
  void responde(const std::string& path, Resposta r) {
    std::lock_guard<std::mutex> g(mu_);
    respostas_[path] = std::move(r);
  }
  std::vector<std::pair<std::string, std::string>> chamadas() {
    std::lock_guard<std::mutex> g(mu_);
    return chamadas_;
  }
  void limpa() {
    std::lock_guard<std::mutex> g(mu_);
    chamadas_.clear();
    respostas_.clear();
  }

 private:
  httplib::Server s_;
  std::thread t_;
  int porta_ = 0;
  std::atomic<bool> fim_{false};
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> chamadas_;
  std::map<std::string, Resposta> respostas_;
};

class EspelhoTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    lsUtilClienteN::setIdSistema(21);
    lsUtilClienteN::setURLBase(dir.base());
  }
  TlsUtilHttpCliente_log registra() {
    return [this](const std::string& m, const std::string& t) { linhas.push_back(m + "|" + t); };
  }
  bool registrou(const std::string& l) const {
    return std::find(linhas.begin(), linhas.end(), l) != linhas.end();
  }
  Diretorio dir;
  std::vector<std::string> linhas;
};

using TJson = lsUtilClienteN::TJson;

struct Operacao {
  const char* nome;
  std::function<bool(const TlsUtilHttpCliente_log&)> chama;
  const char* corpo;  // the request body it must send
};

std::vector<Operacao> operacoes() {
  return {
      {"espelhoCadastro",
       [](const TlsUtilHttpCliente_log& l) {
         return lsUtilClienteN::espelhoCadastro(TJson::parse(R"({"nome":"Loja","n":2})"), 77, l);
       },
       R"({"idServidor":77,"dados":{"nome":"Loja","n":2}})"},
      {"espelhoJournal",
       [](const TlsUtilHttpCliente_log& l) {
         return lsUtilClienteN::espelhoJournal(TJson::parse(R"([{"op":1},{"op":2}])"), l);
       },
       R"({"idServidor":1,"dados":[{"op":1},{"op":2}]})"},
      {"espelhoBaixado",
       [](const TlsUtilHttpCliente_log& l) {
         return lsUtilClienteN::espelhoBaixado(TJson::parse(R"([5,6])"), l);
       },
       R"({"idServidor":1,"dados":[5,6]})"},
      {"espelhoLimpaDta",
       [](const TlsUtilHttpCliente_log& l) { return lsUtilClienteN::espelhoLimpaDta(l, 9); },
       R"({"idServidor":1,"dados":{"ide":9}})"},
      {"espelhoReini",
       [](const TlsUtilHttpCliente_log& l) { return lsUtilClienteN::espelhoReini(l, 10); },
       R"({"idServidor":1,"dados":{"ide":10}})"},
  };
}

// Each operation sends its envelope (its server id and its parameters as "dados") to
// its own name; a refusal is false and logs the status and the text under the
// operation's name.
TEST_F(EspelhoTest, EachOperationSendsItsEnvelopeAndLogsARefusal) {
  for (const auto& op : operacoes()) {
    SCOPED_TRACE(op.nome);
    dir.limpa();
    linhas.clear();
    const std::string rota = std::string("/v2/") + op.nome;
    EXPECT_TRUE(op.chama(registra())) << lsUtilClienteN::ultimoErro();
    auto c = dir.chamadas();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].first, rota);
    EXPECT_EQ(c[0].second, op.corpo);

    dir.responde(rota, {512, "falhou", 0});
    EXPECT_FALSE(op.chama(registra()));
    const std::string erro = dir.base() + "/" + op.nome + " retornou HTTP 512. falhou";
    EXPECT_EQ(lsUtilClienteN::ultimoErro(), erro);
    const std::string quem = std::string("lsUtilClienteN.") + op.nome;
    EXPECT_TRUE(registrou(quem + "|resultCode: 512")) << testing::PrintToString(linhas);
    EXPECT_TRUE(registrou(quem + "|strResultText: " + erro)) << testing::PrintToString(linhas);
    EXPECT_EQ(dir.chamadas().size(), 2u) << "no second attempt";
  }
}

// A query reads the reply as a JSON array; anything else is the directory's invalid
// reply. The list is the query "espelhoLista" with {"ids":1}.
TEST_F(EspelhoTest, QueriesReadAJsonArray) {
  TJson ja;
  dir.responde("/v2/espelhoConsulta", {200, R"([{"id":3},{"id":4}])", 0});
  EXPECT_TRUE(lsUtilClienteN::espelhoConsulta("espelhoConsulta", R"({"de":"2026-01-01"})",
                                              registra(), ja, false))
      << lsUtilClienteN::ultimoErro();
  EXPECT_EQ(json::dumpCompact(ja), R"([{"id":3},{"id":4}])");
  dir.responde("/v2/espelhoLista", {200, R"([{"ide":1}])", 0});
  EXPECT_TRUE(lsUtilClienteN::espelhoLista(registra(), ja));
  EXPECT_EQ(json::dumpCompact(ja), R"([{"ide":1}])");
  auto c = dir.chamadas();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].second, R"({"idServidor":1,"dados":{"de":"2026-01-01"}})");
  EXPECT_EQ(c[1].first, "/v2/espelhoLista");
  EXPECT_EQ(c[1].second, R"({"idServidor":1,"dados":{"ids":1}})");

  for (const char* corpo : {R"({"result":[[]]})", "nao e JSON", R"("texto")"}) {
    SCOPED_TRACE(corpo);
    dir.responde("/v2/espelhoLista", {200, corpo, 0});
    EXPECT_FALSE(lsUtilClienteN::espelhoLista(registra(), ja));
    EXPECT_EQ(lsUtilClienteN::ultimoErro(), "O vorkelSUtil retornou uma resposta JSON inválida.");
  }

  // A refusal is logged under the query's own name and not repeated.
  linhas.clear();
  dir.limpa();
  dir.responde("/v2/espelhoConsulta", {514, "sem banco", 0});
  EXPECT_FALSE(lsUtilClienteN::espelhoConsulta("espelhoConsulta", "{}", registra(), ja, true));
  EXPECT_TRUE(registrou("espelhoConsulta|resultCode: 514")) << testing::PrintToString(linhas);
  EXPECT_EQ(dir.chamadas().size(), 1u);
}

// The operations that change the mirror wait five seconds for their reply; a query
// waits thirty. A reply after nine seconds tells them apart with room for the stacks'
// own rounding of a wait.
TEST_F(EspelhoTest, ChangesWaitFiveSecondsAndQueriesThirty) {
  dir.responde("/v2/espelhoReini", {200, R"({"result":[{"sucesso":true}]})", 9000});
  EXPECT_FALSE(lsUtilClienteN::espelhoReini(registra(), 1));
  dir.responde("/v2/espelhoLista", {200, "[]", 9000});
  TJson ja;
  EXPECT_TRUE(lsUtilClienteN::espelhoLista(registra(), ja)) << lsUtilClienteN::ultimoErro();
}

}  // namespace
