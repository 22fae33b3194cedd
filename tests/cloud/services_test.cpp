// The contract directory client (on 127.0.0.1:23432, as the URL rule fixes it) and the
// update service client (on free ports) against cloud-sim over HTTP and HTTPS.
#include "cloud/greshSVovoruvaW.cliente.h"
#include "cloud/jwt.util.h"
#include "cloud/lib.http.tls.h"
#include "cloud/vorkelSUtil.cliente.nativo.h"
#include "cloud_fixture.h"
#include "config/erp.ini.h"
#include "util/qon.lib.JSON.h"

namespace {

using cloudtest::CloudTest;

// Contract 4711 has one server, number 5, and 4712 has an empty list, which the client must report
// as a failure. Server 99, asked for below, is in neither.
const char* kDados =
    R"({"contratos":[{"nrc":4711,"servidores":[{"ids":5,"nr_porta":211,"ip_interno":"10.1.1.1,127.0.0.1"}]},
                                      {"nrc":4712,"servidores":[]}]})";

// The directory port is fixed, so two simulators cannot run side by side. Tests that need several
// keep each in a block or loop body of its own, whose end stops it and frees the port.
class DiretorioTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    // Must follow CloudTest::SetUp, which unsets the cloud host and resets the client; set
    // earlier, both values would be lost.
    setenv("TARNIS_SETTING_CLOUD_HOST", "127.0.0.1", 1);
    lsUtilClienteN::setIdSistema(21);
  }
  cloudtest::Sim sim(std::vector<std::string> extra = {}) {
    // The listen address goes in front and the test's own switches follow it, so a caller passes
    // only what differs from a plain simulator.
    extra.insert(extra.begin(), {"--listen", "http:23432"});
    return startSim(kDados, extra);
  }
};

// Follows one list call and the port lookups through getURL, the log callback and the simulator's
// own record, so the URL is checked on both the client's and the server's side.
TEST_F(DiretorioTest, ListsServersAndPorts) {
  auto s = sim();
  std::vector<std::string> log;
  auto plog = [&](const std::string& m, const std::string& t) { log.push_back(m + ": " + t); };
  TJSONValue ja;
  // The callback is optional: later tests leave it out and read ultimoErro instead.
  ASSERT_TRUE(lsUtilClienteN::listaServidorPorClienteOuContrato(4711, 0, ja, plog))
      << lsUtilClienteN::ultimoErro();
  EXPECT_EQ(lsUtilClienteN::getURL(), "http://127.0.0.1:23432/v2");
  EXPECT_EQ(lsUtilClienteN::ultimaURL(),
            "http://127.0.0.1:23432/v2/listaServidorPorClienteOuContrato");
  // ASSERT rather than EXPECT, because the lines below index ja[0].
  ASSERT_EQ(ja.size(), 1u);
  EXPECT_EQ(json::toInt(ja[0], "ids"), 5);
  EXPECT_EQ(json::toInt(ja[0], "nrc"), 4711);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "post: URL: http://127.0.0.1:23432/v2/listaServidorPorClienteOuContrato");

  TJSONValue jo;
  ASSERT_TRUE(lsUtilClienteN::erpPortaGet(22, "", "kelm.c.tcp", 5, jo))
      << lsUtilClienteN::ultimoErro();
  EXPECT_EQ(json::toInt(jo, "nr_porta"), 211);
  EXPECT_EQ(json::toStr(jo, "ip_interno"), "10.1.1.1,127.0.0.1");
  // The service has no server 99; that comes back as false, like a failed call.
  EXPECT_FALSE(lsUtilClienteN::erpPortaGet(22, "", "kelm.c.tcp", 99, jo));

  // An empty array in the envelope is a failure, logged under the URI.
  log.clear();
  EXPECT_FALSE(lsUtilClienteN::listaServidorPorClienteOuContrato(4712, 0, ja, plog));
  EXPECT_NE(std::find(log.begin(), log.end(), "listaServidorPorClienteOuContrato: retorno: []"),
            log.end());
  // A token per call: three calls with getUTC and auth each.
  int auths = 0;
  // The comparison gives 0 or 1 and is added up. The whole line is matched, status included, so
  // only granted tokens count.
  for (const auto& l : s.requests()) auths += l == "POST /v2/auth 202";
  // Two lists and two port lookups were made above, and each of the four fetched a token of its
  // own, the ones that ended in failure too.
  EXPECT_EQ(auths, 4);
}

// The same post is sent with digits and with letters. Only the digits travel as a JSON number,
// which is what the service takes as a contract.
TEST_F(DiretorioTest, DadosTravelAsNumberOrString) {
  auto s = sim();
  std::string r;
  int cod = 0;
  std::string texto;
  EXPECT_TRUE(lsUtilClienteN::post(0, "listaServidorPorClienteOuContrato", "4711", nullptr, true, r,
                                   &cod, &texto));
  EXPECT_EQ(texto, "200 - ok");
  // Letters travel as a JSON string, which the service refuses as unprocessable.
  EXPECT_FALSE(lsUtilClienteN::post(0, "listaServidorPorClienteOuContrato", "abc", nullptr, true, r,
                                    &cod, &texto));
  // The status still reaches the caller through the out parameter when post returns false.
  EXPECT_EQ(cod, 422);
  EXPECT_EQ(texto,
            "http://127.0.0.1:23432/v2/listaServidorPorClienteOuContrato retornou HTTP 422. dados "
            "nao processaveis");
  // On failure r holds the same message as texto instead of a reply body, so a caller must look at
  // the return value before parsing r.
  EXPECT_EQ(r, texto);
}

TEST_F(DiretorioTest, ExpiredTokenIsRenewedOnce) {
  {
    // The simulator answers the first authenticated request with 498. The client fetches a new
    // token and repeats the request, so the caller sees plain success.
    auto s = sim({"--expire-tokens", "1"});
    TJSONValue ja;
    EXPECT_TRUE(lsUtilClienteN::listaServidorPorClienteOuContrato(4711, 0, ja))
        << lsUtilClienteN::ultimoErro();
    int n498 = 0, auths = 0;
    for (const auto& l : s.requests()) {
      n498 += l == "POST /v2/listaServidorPorClienteOuContrato 498";
      auths += l == "POST /v2/auth 202";
    }
    // One refusal and two tokens: the first token, and the one fetched for the repeat.
    EXPECT_EQ(n498, 1);
    EXPECT_EQ(auths, 2);
  }
  {
    // Two refusals in a row use up the single renewal, so the 498 reaches the caller as an error.
    auto s = sim({"--expire-tokens", "2"});
    TJSONValue ja;
    EXPECT_FALSE(lsUtilClienteN::listaServidorPorClienteOuContrato(4711, 0, ja));
    EXPECT_EQ(lsUtilClienteN::ultimoErro(),
              "http://127.0.0.1:23432/v2/listaServidorPorClienteOuContrato retornou HTTP 498. "
              "token expirou");
    int n = 0;
    // Matched by prefix, whatever the status, because the point is how many times the request was
    // sent: the first try and one repeat, never a third.
    for (const auto& l : s.requests())
      n += l.rfind("POST /v2/listaServidorPorClienteOuContrato", 0) == 0;
    EXPECT_EQ(n, 2);
  }
}

// Each part breaks one setting and mends the one before, so the message seen belongs to that
// setting alone. The simulator runs throughout, and its empty request list proves that the check
// came before any traffic.
TEST_F(DiretorioTest, FailuresInTheirOrderAndWithoutTraffic) {
  auto s = sim();
  TJSONValue ja;
  // A system number of 0 counts as not set and is refused before the clock or the token is asked
  // for.
  lsUtilClienteN::setIdSistema(0);
  EXPECT_FALSE(lsUtilClienteN::listaServidorPorClienteOuContrato(4711, 0, ja));
  EXPECT_EQ(lsUtilClienteN::ultimoErro(), "Sistema não identificado para autenticação.");
  EXPECT_TRUE(s.requests().empty());

  // No host configured: a base that does not parse, and nothing sent.
  lsUtilClienteN::reset();
  // The number is set again after each reset, so that the "Sistema não identificado" error cannot
  // hide the one under test.
  lsUtilClienteN::setIdSistema(21);
  unsetenv("TARNIS_SETTING_CLOUD_HOST");
  EXPECT_FALSE(lsUtilClienteN::listaServidorPorClienteOuContrato(4711, 0, ja));
  EXPECT_EQ(lsUtilClienteN::ultimoErro(), "URL inválida para o vorkelSUtil.");
  EXPECT_TRUE(s.requests().empty());

  // No HMAC key for the "t" claim: no token can be made, nothing is sent.
  lsUtilClienteN::reset();
  lsUtilClienteN::setIdSistema(21);
  // The host is put back so that the missing HMAC key is the only fault left.
  setenv("TARNIS_SETTING_CLOUD_HOST", "127.0.0.1", 1);
  unsetenv("TARNIS_SETTING_TOKENHMACKEY");
  EXPECT_FALSE(lsUtilClienteN::listaServidorPorClienteOuContrato(4711, 0, ja));
  EXPECT_EQ(lsUtilClienteN::ultimoErro(),
            "Chaves de assinatura do vorkelSUtil não configuradas (wsKeyJWT, tokenHmacKey).");
  EXPECT_TRUE(s.requests().empty());
  {
    qlSis::setParametros({"-vpn"});
    // The update client finds the same missing key already when it is built. erroConfig holds the
    // text, and conecta then fails without sending anything.
    TgreshSVovoruvaWCliente cli("127.0.0.1", key("TARNIS_SETTING_SAWKEYJWT"), 23432, 21, false);
    EXPECT_EQ(cli.erroConfig(), "Chave de assinatura do token nao configurada (tokenHmacKey).");
    std::string e;
    EXPECT_FALSE(cli.conecta(e));
    // The switches are global, so "-vpn" is taken back before the directory client is used again.
    qlSis::setParametros({});
  }
  EXPECT_TRUE(s.requests().empty());
  // Restored from the fixture's copy; otherwise the last part would stop at the missing key and
  // never reach the service.
  setenv("TARNIS_SETTING_TOKENHMACKEY", key("TARNIS_SETTING_TOKENHMACKEY").c_str(), 1);

  // A key the service does not know.
  lsUtilClienteN::reset();
  lsUtilClienteN::setIdSistema(21);
  setenv("TARNIS_SETTING_CLOUD_HOST", "127.0.0.1", 1);
  // The simulator got its keys at start through childEnv, so changing the variable here alters the
  // client's side only. The token is well formed but signed with a key the service does not share,
  // hence 499 on /auth.
  setenv("TARNIS_SETTING_WSKEYJWT", cloudtest::randomHex(32).c_str(), 1);
  EXPECT_FALSE(lsUtilClienteN::listaServidorPorClienteOuContrato(4711, 0, ja));
  EXPECT_EQ(lsUtilClienteN::ultimoErro().rfind(
                "http://127.0.0.1:23432/v2/auth retornou HTTP 499. erro no token", 0),
            0u)
      << lsUtilClienteN::ultimoErro();
}

// A call first asks the clock, then /auth, then the service itself. These rows break the first two
// steps and check that the message of the failing step reaches ultimoErro unchanged.
TEST_F(DiretorioTest, TokenAndClockFaults) {
  struct Caso {
    std::vector<std::string> sw;
    const char* erro;
  } casos[] = {
      {{"--empty-token"}, "O vorkelSUtil retornou um token vazio."},
      {{"--utc-body", "abc"}, "resposta UTC invalida"},
      {{"--status", "/getUTC=503"}, "HTTP: 503 - forced status 503"},
      {{"--status", "/auth=429"},
       "http://127.0.0.1:23432/v2/auth retornou HTTP 429. forced status 429"},
  };
  // The simulator lives for one turn of the loop, so it is stopped and its port is free before the
  // next row starts one.
  for (const auto& c : casos) {
    auto s = sim(c.sw);
    TJSONValue ja;
    EXPECT_FALSE(lsUtilClienteN::listaServidorPorClienteOuContrato(4711, 0, ja));
    EXPECT_EQ(lsUtilClienteN::ultimoErro(), c.erro);
  }
}

// The connection time-out has a floor of five seconds and no ceiling: with 1000 the
// call waits for a clock that answers after 1.5 s but not for one that answers after
// 8 s; 20000 stays 20000 and waits for that one too.
TEST_F(DiretorioTest, ShortTimeOutsBecomeFiveSeconds) {
  // 1000 is raised to 5000: a reply after 1.5 s arrives in time and one after 8 s does not. 20000
  // lies above the floor and is kept, so the same 8 s delay succeeds.
  struct Caso {
    int atrasoMs, timeOutMs;
    bool ok;
  } casos[] = {{1500, 1000, true}, {8000, 1000, false}, {8000, 20000, true}};
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.atrasoMs) + " ms, time-out " + std::to_string(c.timeOutMs));
    auto s = sim({"--utc-delay-ms", std::to_string(c.atrasoMs)});
    std::string r;
    // c.ok is the only thing that varies with the limit; r is printed on failure because it then
    // holds the client's message.
    EXPECT_EQ(lsUtilClienteN::post(0, "listaServidorPorClienteOuContrato", "4711", nullptr, true, r,
                                   nullptr, nullptr, c.timeOutMs),
              c.ok)
        << r;
  }
}

// The two calls want different shapes once the envelope is off: the list an array, erpPortaGet an
// object. Valid JSON of the wrong shape is refused with the same message as text that is no JSON
// at all.
TEST_F(DiretorioTest, MalformedRepliesSaySo) {
  const std::string invalida = "O vorkelSUtil retornou uma resposta JSON inválida.";
  struct Caso {
    const char* raw;
    bool lista;  // listaServidorPorClienteOuContrato, else erpPortaGet
  } casos[] = {
      {"/listaServidorPorClienteOuContrato=isto nao e JSON", true},
      {"/listaServidorPorClienteOuContrato={\"result\":[{\"ids\":5,\"nrc\":4711}]}", true},
      {"/listaServidorPorClienteOuContrato=\"texto\"", true},
      {"/erpPortaGet=[{\"sucesso\":true}]", false},
      {"/erpPortaGet={\"result\":[nao]}", false},
  };
  for (const auto& c : casos) {
    auto s = sim({"--raw", c.raw});
    TJSONValue j;
    // Both calls go through the same j and the same error text, so a row only has to say which of
    // the two to make.
    EXPECT_FALSE(c.lista ? lsUtilClienteN::listaServidorPorClienteOuContrato(4711, 0, j)
                         : lsUtilClienteN::erpPortaGet(22, "", "kelm.c.tcp", 5, j))
        << c.raw;
    EXPECT_EQ(lsUtilClienteN::ultimoErro(), invalida) << c.raw;
  }
}

TEST_F(DiretorioTest, EndlessDrippingAndSlowRepliesEnd) {
  // A reply without end stops at the cap of a service reply.
  {
    auto s = sim({"--endless", "/listaServidorPorClienteOuContrato"});
    TJSONValue ja;
    EXPECT_FALSE(lsUtilClienteN::listaServidorPorClienteOuContrato(4711, 0, ja));
    // The cap is 1048576 bytes, 1024 * 1024. Without it a reply that never ends would keep growing
    // in memory.
    EXPECT_NE(lsUtilClienteN::ultimoErro().find("a resposta excede o limite de 1048576 bytes"),
              std::string::npos)
        << lsUtilClienteN::ultimoErro();
  }
  // A clock that drips a byte now and then: the call ends at its total limit.
  {
    auto s = sim({"--drip", "/getUTC=400"});
    TJSONValue ja;
    EXPECT_FALSE(lsUtilClienteN::listaServidorPorClienteOuContrato(4711, 0, ja));
    // The text after "HttpError: " is left open; the test asks only that the call ends and is
    // reported as a transport error, not as a bad clock value.
    EXPECT_EQ(lsUtilClienteN::ultimoErro().rfind("HttpError: ", 0), 0u)
        << lsUtilClienteN::ultimoErro();
  }
  // A clock that does not answer in time is asked once: only a dropped connection is
  // asked again.
  {
    auto s = sim({"--utc-delay-ms", "7000"});
    TJSONValue ja;
    EXPECT_FALSE(lsUtilClienteN::listaServidorPorClienteOuContrato(4711, 0, ja));
    int relogio = 0;
    // Any status counts here, since a late answer is still a request that was sent.
    for (const auto& l : s.requests()) relogio += l.rfind("GET /v2/getUTC", 0) == 0;
    EXPECT_EQ(relogio, 1);
  }
}

TEST_F(DiretorioTest, ToolContracts) {
  auto s = sim();
  auto env = childEnv();
  // childEnv adds only the keys and the settings path, so the host is given to the tool
  // explicitly.
  env["TARNIS_SETTING_CLOUD_HOST"] = "127.0.0.1";
  auto r = testsupport::run({testsupport::binPath("tarnis-tool"), "contracts", "4711"}, env);
  r.out = testsupport::text(r.out);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "ids=5 nrc=4711 nr_porta=211 ip_interno=10.1.1.1,127.0.0.1\n");
  r = testsupport::run({testsupport::binPath("tarnis-tool"), "contracts", "4712"}, env);
  // A contract without servers ends the tool with exit code 1, so a script can tell it from a
  // contract that lists some.
  EXPECT_EQ(r.exitCode, 1);
}

// ---------------------------------------------------------------- update service

class AtualizacaoTest : public CloudTest {
 protected:
  // Writes the file the service will offer and returns the simulator's data for it. extra is
  // spliced in behind the path, inside the same object, so it must start with a comma, as in
  // ,"fs":10. Each call overwrites the same pub.exe.
  std::string publica(const std::string& conteudo, const std::string& extra = "") {
    testsupport::writeFile(path("pub.exe"), conteudo);
    return R"({"arquivos":[{"arq":"tarnis.exe","idsis":21,"tparq":1,"caminho":")" +
           testsupport::nativePath(path("pub.exe")) + "\"" + extra + "}]}";
  }
  // Changes the switches of the whole process and not just of this client: a test that builds
  // another client afterwards inherits the mode unless it sets its own.
  std::unique_ptr<TgreshSVovoruvaWCliente> cliente(int porta, bool https) {
    // Plain HTTP on a given port needs direct mode (the switch "vpn").
    qlSis::setParametros(https ? std::vector<std::string>{} : std::vector<std::string>{"-vpn"});
    return std::make_unique<TgreshSVovoruvaWCliente>("127.0.0.1", key("TARNIS_SETTING_SAWKEYJWT"),
                                                     porta, 21, https);
  }
};

// Every row is checked through two operations besides erroConfig, to show that a badly configured
// client repeats the same error on each call and never opens a connection.
TEST_F(AtualizacaoTest, ConfigurationErrorsSendNothing) {
  auto s = startSim(publica("x"), {"--listen", "http:0"});
  const std::string k = key("TARNIS_SETTING_SAWKEYJWT");
  const int p = s.port("http");
  // One value is wrong per row: a key cut to 63 characters, system numbers 1000 and 0, a blank
  // host, and port 65536, one above the highest.
  struct Caso {
    const char* host;
    std::string chave;
    int porta, idsis;
  } casos[] = {{"127.0.0.1", k.substr(0, 63), p, 21},
               {"127.0.0.1", k, p, 1000},
               {"127.0.0.1", k, p, 0},
               {" ", k, p, 21},
               {"127.0.0.1", k, 65536, 21}};
  qlSis::setParametros({"-vpn"});
  for (const auto& c : casos) {
    TgreshSVovoruvaWCliente cli(c.host, c.chave, c.porta, c.idsis, false);
    const std::string esperado =
        "Configure sawHost, sawPorta e sawKeyJWT em [gresh.comunicacao] e informe o idSistema.";
    EXPECT_EQ(cli.erroConfig(), esperado);
    std::string e;
    TgreshSVovoruvaWCliente::TrecDadosArquivo d;
    EXPECT_FALSE(cli.dadosArquivo("tarnis.exe", 21, 1, 0, d, e));
    EXPECT_EQ(e, esperado);
    std::int64_t utc = 0;
    EXPECT_FALSE(cli.getUTC(utc, e));
    EXPECT_EQ(e, esperado);
  }
  // A host that is present but malformed gets a message of its own instead of the general
  // configuration text; the underscore is what makes it invalid.
  TgreshSVovoruvaWCliente ruim("bad_host", k, p, 21, false);
  EXPECT_EQ(ruim.erroConfig(), "Host invalido para o greshSVovoruvaW.");
  EXPECT_TRUE(s.requests().empty());
}

// The client of the configuration file: [gresh.comunicacao] gives its host, port, key
// and TLS request, and the file's key signs its token. Without the shared
// configuration, or without that section, there is none, and the fallback client
// carries the configuration error.
TEST_F(AtualizacaoTest, TheClientOfTheConfigurationFile) {
  auto s = startSim(publica("x"), {"--listen", "http:0"});
  const std::string porta = std::to_string(s.port("http"));
  const std::string erroConfig =
      "Configure sawHost, sawPorta e sawKeyJWT em [gresh.comunicacao] e informe o idSistema.";
  // Each file gets a directory of its own in the sandbox and replaces the global configuration, so
  // the client built next reads this text and not the previous one.
  auto ini = [&](const std::string& nome, const std::string& texto) {
    testsupport::writeFile(path(nome + "/erp.ini"), texto);
    TqIni::setGlobal(std::make_unique<TqIni>(path(nome + "/erp.ini")));
  };
  auto secao = [&](const std::string& chave, bool https) {
    return "[gresh.comunicacao]\nsawHost=127.0.0.1\nsawPorta=" + porta + "\nsawKeyJWT=" + chave +
           "\nsawHTTPS=" + (https ? "1" : "0") + "\n";
  };
  qlSis::setParametros({"-vpn"});
  TqIni::setGlobal(nullptr);
  // The two factories differ when there is nothing to read: inicializaPeloErpIni returns null,
  // while inicializa always hands back a client here, whose erroConfig explains the fault.
  EXPECT_EQ(TgreshSVovoruvaWCliente::inicializaPeloErpIni(21), nullptr);
  EXPECT_EQ(TgreshSVovoruvaWCliente::inicializa(21)->erroConfig(), erroConfig);
  ini("sem", "[db]\nip=10.0.0.1\n");
  EXPECT_EQ(TgreshSVovoruvaWCliente::inicializaPeloErpIni(21), nullptr);
  EXPECT_EQ(TgreshSVovoruvaWCliente::inicializa(21)->erroConfig(), erroConfig);

  ini("com", secao(key("TARNIS_SETTING_SAWKEYJWT"), false));
  auto cli = TgreshSVovoruvaWCliente::inicializa(21);
  ASSERT_NE(cli, nullptr);
  EXPECT_EQ(cli->erroConfig(), "");
  EXPECT_EQ(cli->host(), "127.0.0.1");
  // Under "-vpn" the base has neither prefix nor TLS, and the port is the one from the file.
  EXPECT_EQ(cli->urlBase(), "http://127.0.0.1:" + porta + "/");
  std::string e;
  // A connection proves that the key in the file was the one used, since the simulator accepts no
  // other.
  EXPECT_TRUE(cli->conecta(e)) << e;
  // Another key in the file signs a token the service refuses.
  ini("outra", secao(cloudtest::randomHex(32), false));
  cli = TgreshSVovoruvaWCliente::inicializaPeloErpIni(21);
  ASSERT_NE(cli, nullptr);
  EXPECT_FALSE(cli->conecta(e));
  EXPECT_NE(e.find("Esperado HTTP 202; recebido HTTP 499."), std::string::npos) << e;
  // The TLS request counts on a machine of the maker's network without "vpn".
  qlSis::setParametros({"-d"});
  ini("tls", secao(key("TARNIS_SETTING_SAWKEYJWT"), true));
  cli = TgreshSVovoruvaWCliente::inicializaPeloErpIni(21);
  ASSERT_NE(cli, nullptr);
  // Only the URL is checked: this simulator listens for plain HTTP, so a TLS connection to it
  // would fail.
  EXPECT_EQ(cli->urlBase(), "https://127.0.0.1:" + porta + "/");
  // The configuration is global and points into this test's sandbox, so it is dropped before the
  // next test.
  TqIni::setGlobal(nullptr);
}

TEST_F(AtualizacaoTest, UrlsOfTheClient) {
  qlSis::setParametros({});
  // Port 0 and no TLS request, yet the result is https with the service's path: without switches
  // the URL rule decides both.
  TgreshSVovoruvaWCliente fora("cloud.example.test", key("TARNIS_SETTING_SAWKEYJWT"), 0, 21, false);
  EXPECT_EQ(fora.urlBase(), "https://cloud.example.test/gresh/sa/");
  qlSis::setParametros({"-vpn"});
  // The opposite case: TLS is requested, but "-vpn" wins and gives plain HTTP. Port 0 becomes the
  // internal 23435, and porta() returns that value, not the 0 passed in.
  TgreshSVovoruvaWCliente dentro("cloud.example.test", key("TARNIS_SETTING_SAWKEYJWT"), 0, 21,
                                 true);
  EXPECT_EQ(dentro.urlBase(), "http://cloud.example.test:23435/");
  EXPECT_EQ(dentro.porta(), 23435);
}

// The hash must be 32 hex digits and the size a number. The rows break this with 31 digits, a null
// size and a "g" as last digit.
TEST_F(AtualizacaoTest, MetadataRules) {
  const std::string md5ok = "0123456789abcdef0123456789abcdef";
  struct Caso {
    std::string extra;
    bool ok;
  } casos[] = {{",\"h\":\"0123456789abcdef0123456789abcde\"", false},
               {",\"h\":\"" + md5ok + "\",\"fs\":10", true},
               {",\"h\":\"" + md5ok + "\",\"fs\":null", false},
               {",\"h\":\"0123456789abcdef0123456789abcdeg\"", false}};
  for (const auto& c : casos) {
    auto s = startSim(publica("conteudo", c.extra), {"--listen", "http:0"});
    auto cli = cliente(s.port("http"), false);
    TgreshSVovoruvaWCliente::TrecDadosArquivo d;
    std::string e;
    EXPECT_EQ(cli->dadosArquivo("tarnis.exe", 21, 1, 0, d, e), c.ok) << c.extra << " " << e;
    if (c.ok) {
      // The hash was sent in lower case and comes out in upper case, so later comparisons need one
      // form only.
      EXPECT_EQ(d.md5, "0123456789ABCDEF0123456789ABCDEF");
      // pub.exe holds 8 bytes, but the data says 10 and 10 is returned: at this step the reported
      // size is taken as it is and not compared with the content.
      EXPECT_EQ(d.tamanho, 10);
    } else {
      EXPECT_EQ(e, "Metadados invalidos retornados pelo greshSVovoruvaW.");
    }
  }
}

TEST_F(AtualizacaoTest, DownloadOverHttpAndHttpsWithRenewedToken) {
  makeCertificates();
  ASSERT_TRUE(testsupport::trustTestCa(path("ca.pem")));
  std::string conteudo(300000, '\0');
  for (std::size_t i = 0; i < conteudo.size(); ++i) conteudo[i] = static_cast<char>(i * 7 + 3);
  for (const bool https : {false, true}) {
    auto s = startSim(publica(conteudo), {"--listen", https ? "https:0" : "http:0", "--cert",
                                          path("srv.pem"), "--key", path("srv.key")});
    auto cli = cliente(s.port(https ? "https" : "http"), https);
    TgreshSVovoruvaWCliente::TrecDadosArquivo d;
    std::string e;
    ASSERT_TRUE(cli->dadosArquivo("tarnis.exe", 21, 1, 0, d, e)) << e;
    // MD5 of the content, by /usr/bin/python3's hashlib.
    EXPECT_EQ(d.md5, "67C92C696C610B8EC1123DEAC0A7B3A3");
    EXPECT_EQ(d.tamanho, 300000);
    platform::createDirectories(path("dl"));
    std::vector<std::int64_t> progresso;
    ASSERT_TRUE(cli->downFilesStr("tarnis.exe", path("dl/novo.exe"), 21, 1, 0, d, e, nullptr,
                                  [&](std::int64_t n) { progresso.push_back(n); }))
        << e;
    EXPECT_EQ(testsupport::readFile(path("dl/novo.exe")), conteudo);
    ASSERT_FALSE(progresso.empty());
    EXPECT_EQ(progresso.back(), 300000);
    std::vector<platform::DirEntry> ls;
    platform::listDirectory(path("dl"), ls);
    EXPECT_EQ(ls.size(), 1u);
    platform::removeFile(path("dl/novo.exe"));
  }
  // The first authenticated answer 498: the partial reply is thrown away, a new token
  // is fetched and the second answer decides.
  auto s = startSim(publica(conteudo), {"--listen", "http:0", "--expire-tokens", "1"});
  auto cli = cliente(s.port("http"), false);
  // The hash as a caller may hold it, in lower case.
  TgreshSVovoruvaWCliente::TrecDadosArquivo d{"67c92c696c610b8ec1123deac0a7b3a3", 300000};
  std::string e;
  ASSERT_TRUE(cli->downFilesStr("tarnis.exe", path("dl/novo.exe"), 21, 1, 0, d, e)) << e;
  EXPECT_EQ(testsupport::readFile(path("dl/novo.exe")), conteudo);
  int auths = 0;
  for (const auto& l : s.requests()) auths += l == "POST /auth 202";
  EXPECT_EQ(auths, 2);
}

// conecta asks for the time, then for a token. The rows make each step fail in turn, and the error
// must name the step and, for a refused status, the one expected.
TEST_F(AtualizacaoTest, AuthenticationFailures) {
  struct Caso {
    std::vector<std::string> sw;
    std::string erro;
  } casos[] = {
      {{"--empty-token"}, "O greshSVovoruvaW retornou um token vazio."},
      {{"--utc-body", "0"}, "UTC invalido retornado pelo greshSVovoruvaW."},
      {{"--status", "/auth=403"},
       "/auth retornou HTTP 403. retorno: forced status 403 Falha na autenticacao em "
       "http://127.0.0.1:PORT/auth. Esperado HTTP 202; recebido HTTP 403."},
  };
  // Not const, because the expected text is completed in place below.
  for (auto& c : casos) {
    auto sw = c.sw;
    sw.insert(sw.begin(), {"--listen", "http:0"});
    auto s = startSim(publica("x"), sw);
    auto cli = cliente(s.port("http"), false);
    std::string e;
    EXPECT_FALSE(cli->conecta(e));
    const auto p = c.erro.find("PORT");
    // The port is known only once the simulator runs, so the four letters PORT stand in the table
    // until here.
    if (p != std::string::npos) c.erro.replace(p, 4, std::to_string(s.port("http")));
    EXPECT_EQ(e, c.erro);
  }
  // Another update-service key: the service refuses the JWT.
  auto s = startSim(publica("x"), {"--listen", "http:0"});
  qlSis::setParametros({"-vpn"});
  // The key has the right form, so it passes the configuration check and is refused by the
  // service, with 499.
  TgreshSVovoruvaWCliente outro("127.0.0.1", cloudtest::randomHex(32), s.port("http"), 21, false);
  std::string e;
  EXPECT_FALSE(outro.conecta(e));
  EXPECT_NE(e.find("Esperado HTTP 202; recebido HTTP 499."), std::string::npos) << e;
}

TEST_F(AtualizacaoTest, ServiceOperations) {
  // Canned replies for four operations. Two say "sucesso": false, one with "erro" and the other
  // with "msg", to show that the client treats them differently.
  auto s = startSim(
      R"({"vovoruva":{"versaoDisponivel":{"sucesso":false,"erro":"VERSAO NÃO DISPONIVEL"},
                       "vovoruvacaoInicia":{"sucesso":true,"id":77},
                       "idServidor":{"sucesso":false,"msg":"cliente desconhecido"},
                       "versaoInstalador":{"sucesso":true,"hc":"AA","fs":3,"hd":"BB"}}})",
      {"--listen", "http:0"});
  auto cli = cliente(s.port("http"), false);
  std::string e;
  EXPECT_TRUE(cli->verificaDisponibilidade(e)) << e;
  TgreshSVovoruvaWCliente::TJson jo;
  EXPECT_FALSE(cli->versaoDisponivel(1, 2, 21, 0, 0, 0, jo, e));
  // "Not available" is an ordinary answer: the call returns false but e stays empty, so a caller
  // must not take false alone as a fault.
  EXPECT_EQ(e, "");
  std::int64_t id = 0;
  EXPECT_TRUE(cli->vovoruvacaoInicia(1, 2, 3, 4, id, e)) << e;
  EXPECT_EQ(id, 77);
  int ids = 0;
  EXPECT_FALSE(cli->idServidor(1, ids, e));
  // Here the service's "msg" does become the error text.
  EXPECT_EQ(e, "cliente desconhecido");
  TgreshSVovoruvaWCliente::TrecDadosArquivo d;
  std::string hd;
  EXPECT_TRUE(cli->versaoInstalador(d, hd, e)) << e;
  // hc, fs and hd are passed on as they came; "AA" is accepted although it is far from 32 digits,
  // so the hash rule of dadosArquivo does not apply to this call.
  EXPECT_EQ(d.md5, "AA");
  EXPECT_EQ(d.tamanho, 3);
  EXPECT_EQ(hd, "BB");
  EXPECT_TRUE(cli->vovoruvacaoStatus(77, 1, "ok", false, e)) << e;
  EXPECT_TRUE(cli->avisaNovaVersao(3, e)) << e;
  // One token for the whole session.
  int auths = 0;
  for (const auto& l : s.requests()) auths += l == "POST /auth 202";
  // Unlike the directory client, which fetches a token per call, this one keeps its token in the
  // object and uses it for all the operations above.
  EXPECT_EQ(auths, 1);
}

}  // namespace
