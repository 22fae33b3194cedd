// The cloud services' HTTP ground: URL rules, result codes, server clock, envelope,
// tokens (checked by PyJWT and Python's hmac), and the native TLS probe.
#include <httplib.h>

#include <atomic>
#include <thread>

#include "cloud/gresh.cliente.url.h"
#include "cloud/jwt.util.h"
#include "cloud/lib.http.tls.h"
#include "cloud_fixture.h"
#include "http/loopback_server.h"

namespace {

using cloudtest::CloudTest;
using httptest::Servidor;

TEST_F(CloudTest, MontaURLRules) {
  struct Caso {
    std::vector<std::string> sw;
    const char* host;
    const char* prefixo;
    const char* rota;
    int porta, interna;
    bool https, ws;
    const char* url;
    bool tls;
  } casos[] = {
      {{},
       "cloud.example.test",
       "/asu",
       "",
       0,
       23432,
       false,
       false,
       "https://cloud.example.test/asu",
       true},
      {{},
       " cloud.example.test ",
       "/asu",
       "/x",
       8443,
       23432,
       false,
       false,
       "https://cloud.example.test:8443/asu/x",
       true},
      {{}, "h", "/p", "", 443, 1, false, true, "wss://h/p", true},
      {{"-vpn"}, "10.0.0.1", "/asu", "", 0, 23432, false, false, "http://10.0.0.1:23432", false},
      {{"-vpn"}, "10.0.0.1", "/asu", "/r", 0, 23432, true, false, "http://10.0.0.1:23432/r", false},
      {{"-d"}, "h", "/asu", "", 0, 23435, true, false, "https://h:23435", true},
      {{"-d"}, "h", "/asu", "", 443, 23435, false, true, "ws://h:443", false},
      {{}, "bad_host", "/asu", "", 0, 1, false, false, "", false},
      {{}, "host:1", "/asu", "", 0, 1, false, false, "", false},
      {{}, "  ", "/asu", "", 0, 1, false, false, "", false},
      {{}, "h", "/asu", "", 65536, 1, false, false, "", false},
      {{}, "h", "/asu", "", -1, 1, false, false, "", false},
  };
  for (const auto& c : casos) {
    // The switches are process-wide, so every row sets its own list, even an empty one. Otherwise
    // the -d of the seventh row would still apply to the refused hosts after it.
    qlSis::setParametros(c.sw);
    // Starting from the opposite of the expected value proves that montaURL writes the flag in
    // every row, the refused ones included.
    bool tls = !c.tls;
    EXPECT_EQ(TgreshClienteURL::montaURL(c.host, c.prefixo, c.rota, c.porta, c.interna, c.https,
                                         c.ws, tls),
              c.url)
        << c.host << " " << c.porta;
    EXPECT_EQ(tls, c.tls) << c.host << " " << c.porta;
  }
}

TEST_F(CloudTest, ResultCodesUtcAndEnvelope) {
  EXPECT_EQ(lhttpServerConsts::httpRetToStr(498, false), "498 - token expirou");
  EXPECT_EQ(lhttpServerConsts::httpRetToStr(512, true), "512 - erro executando função no servidor");
  EXPECT_EQ(lhttpServerConsts::httpRetToStr(418, true), "");
  EXPECT_EQ(lhttpServerConsts::httpRetToStr(418, false), "418 - retorno não tratado");

  // The body is trimmed and must hold a positive number. Zero and negative values fail with the
  // same text as "abc" or an empty body. The status is judged apart from the body: 202 is accepted
  // like 200, while 503 fails although its body is a valid time.
  struct Caso {
    int status;
    const char* body;
    std::int64_t r;
    const char* erro;
  } casos[] = {{200, " 1700000000 \r\n", 1700000000, ""}, {202, "5", 5, ""},
               {200, "0", 0, "resposta UTC invalida"},    {200, "-5", 0, "resposta UTC invalida"},
               {200, "abc", 0, "resposta UTC invalida"},  {200, "", 0, "resposta UTC invalida"},
               {503, "1700000000", 0, "HTTP: 503"}};
  for (const auto& c : casos) {
    // A new string for each row, so an empty text after a good answer is not left over from
    // another row.
    std::string e;
    EXPECT_EQ(leRespostaUTC(c.status, c.body, e), c.r) << c.body;
    EXPECT_EQ(e, c.erro) << c.body;
  }

  // Only the outer {"result":[ and its closing ]} go, so a result that is itself an array keeps
  // its own brackets.
  EXPECT_EQ(removeEnvelopeResult("{\"result\":[[{\"ids\":1}]]}"), "[{\"ids\":1}]");
  EXPECT_EQ(removeEnvelopeResult(" {\"result\":[\r\n{\"a\":1}]}\n"), "{\"a\":1}");
  // Text without the envelope is still trimmed and loses its line breaks.
  EXPECT_EQ(removeEnvelopeResult("  [1,\r\n2] "), "[1,2]");
  // The text opens like an envelope but does not end in ]}, so it comes back whole instead of
  // being cut at one end.
  EXPECT_EQ(removeEnvelopeResult("{\"result\":[1}"), "{\"result\":[1}");

  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(dtaServidor(1700000000), 231114221320000LL);
  // The number reads yyMMddhhmmss plus three digits of milliseconds, and as an integer it loses
  // its leading zeros: 00 02 29 00 00 00 000 becomes 229000000000. This date also checks that 2000
  // counts as a leap year.
  EXPECT_EQ(dtaServidor(951782400), 229000000000LL);   // 2000-02-29 00:00:00
  // The input is above 2147483647, so it needs more than a signed 32-bit time. The year has two
  // digits, so 2100 gives 00 just as 2000 does.
  EXPECT_EQ(dtaServidor(4107542399), 228235959000LL);  // 2100-02-28 23:59:59
}

// Every result code of the services reads "code - text"; any other code reads
// "retorno não tratado", or nothing when only known codes are wanted.
TEST(ResultCodes, EveryCodeOfTheServicesHasItsText) {
  struct Caso {
    int codigo;
    const char* texto;
  } casos[] = {{200, "ok"},
               {204, "requisicao incorreta"},
               {422, "dados não processaveis"},
               {423, "bloqueado"},
               {429, "muitas requisicoes por minuto"},
               {460, "bloqueado erro token"},
               {461, "bloqueado muitas requisicoes por minuto"},
               {462, "bloqueado requisicao incorreta"},
               {463, "bloqueado dados incorretos"},
               {470, "banido"},
               {471, "banido por erro no token"},
               {472, "banido por dados incorretos"},
               {498, "token expirou"},
               {499, "erro no token"},
               {512, "erro executando função no servidor"},
               {514, "erro conectando ao db"},
               {515, "erro executando sql"},
               {516, "registro nao encontrato"}};
  for (const auto& c : casos) {
    const std::string esperado = std::to_string(c.codigo) + " - " + c.texto;
    EXPECT_EQ(lhttpServerConsts::httpRetToStr(c.codigo, false), esperado);
    EXPECT_EQ(lhttpServerConsts::httpRetToStr(c.codigo, true), esperado);
  }
  // Many of these sit right beside a known code (201, 464, 497, 513, 517), which would expose a
  // lookup by range instead of by exact code. 202 has no text here, although leRespostaUTC accepts
  // it as a good status.
  for (int codigo : {0, -1, 100, 201, 202, 404, 418, 464, 497, 500, 513, 517, 999}) {
    EXPECT_EQ(lhttpServerConsts::httpRetToStr(codigo, false),
              std::to_string(codigo) + " - retorno não tratado");
    EXPECT_EQ(lhttpServerConsts::httpRetToStr(codigo, true), "") << codigo;
  }
}

// Runs PyJWT on a token: prints the claims as JSON or the exception.
std::string pyjwt(const std::string& token, const std::string& key) {
  // Expiry is not verified because the tests use fixed times long past, such as 1060; the
  // signature still is. Sorted keys make the output comparable as plain text, whatever the order
  // of the claims in the token.
  const char* prog =
      "import sys, json, jwt\n"
      "o = {'verify_exp': False}\n"
      "print(json.dumps(jwt.decode(sys.argv[1], sys.argv[2], algorithms=['HS256'], options=o), "
      "sort_keys=True))\n";
  auto r = testsupport::run({"/usr/bin/python3", "-c", prog, token, key});
  return r.exitCode == 0 ? r.out : "ERROR " + r.err;
}

// A token made by tarnis-tool in a child process is compared with one made in this process, then
// verified by PyJWT. The claim "t" is computed separately by Python, so the expected value does
// not come from the code under test.
TEST_F(CloudTest, TokenVerifiedByPyJwtAndHmac) {
  const std::string chave = cloudtest::randomHex(32);
  // childEnv hands over this test's keys; the child needs the same tokenHmacKey for its "t" to
  // match the one computed here.
  auto r = testsupport::run(
      {testsupport::binPath("tarnis-tool"), "jwt", "231114221320000", "231114221320021", chave},
      childEnv());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string token = testsupport::text(r.out).substr(0, testsupport::text(r.out).find('\n'));
  // The same inputs give the same bytes (no time-dependent claim).
  EXPECT_EQ(token, geraTokenJWT("231114221320000", "231114221320021", 0, 0, true, true, false,
                                false, chave));
  // "t" is the HMAC-SHA256, in lower-case hex, of the two values joined by a colon. The key is the
  // setting's text as it stands, not bytes decoded from hex.
  const std::string t = [&] {
    auto h = testsupport::run(
        {"/usr/bin/python3", "-c",
         "import hmac, hashlib, sys\n"
         "print(hmac.new(sys.argv[1].encode(), sys.argv[2].encode(), hashlib.sha256).hexdigest())",
         key("TARNIS_SETTING_TOKENHMACKEY"), "231114221320000:231114221320021"});
    return h.out.substr(0, h.out.find('\n'));
  }();
  // A SHA-256 digest has 64 hex digits. If Python failed, the text would be empty or short, and
  // the test stops here rather than at a puzzling claim mismatch.
  ASSERT_EQ(t.size(), 64u);
  EXPECT_EQ(pyjwt(token, chave),
            "{\"p\": \"231114221320021\", \"sub\": \"231114221320000\", \"t\": \"" + t + "\"}\n");
  // Another key fails verification.
  EXPECT_EQ(pyjwt(token, cloudtest::randomHex(32)).rfind("ERROR", 0), 0u);
  // Claims order and the optional ones.
  const std::string completo =
      geraTokenJWT("s", "p", 60, 1000, true, true, true, true, " " + chave + " ");
  // Sorted output puts "exp" first, right after the opening brace, hence position 1. Its value is
  // the time plus the validity, 1000 + 60. The token was signed with blanks around the key and
  // verifies with the bare key, so the key is trimmed before signing.
  EXPECT_EQ(pyjwt(completo, chave).find("\"exp\": 1060"), 1u) << pyjwt(completo, chave);
  std::string carga;
  {
    // The claims are the part between the first and last dots. They are read raw because pyjwt()
    // sorts the keys and would hide their order. Tokens carry base64url without padding, so Python
    // adds it back: a length of 42 needs two '=' signs.
    const auto a = completo.find('.'), b = completo.rfind('.');
    auto d = testsupport::run({"/usr/bin/python3", "-c",
                               "import base64, sys\ns = sys.argv[1]\n"
                               "print(base64.urlsafe_b64decode(s + '=' * (-len(s) % 4)).decode())",
                               completo.substr(a + 1, b - a - 1)});
    carga = d.out;
  }
  EXPECT_EQ(carga.find("{\"sub\":\"s\",\"p\":\"p\",\"u\":1000,\"t\":\""), 0u) << carga;
  // No key anywhere, or no HMAC key for "t": no token.
  EXPECT_EQ(geraTokenJWT("s", "p", 0, 0, false, true, false, false, ""), "");
  // The variable is removed without a deploy::reload(), and both calls below expect that to count
  // at once.
  unsetenv("TARNIS_SETTING_TOKENHMACKEY");
  EXPECT_EQ(geraTokenJWT("s", "p", 0, 0, true, true, false, false, chave), "");
  EXPECT_EQ(geraAssinaturaToken("s", "p"), "");
}

// The tool takes its arguments in the order of montaURL's parameters, with switches after them,
// and prints the URL on one line and the flag on the next. A refused host leaves the first line
// empty.
TEST_F(CloudTest, ToolUrlPrintsUrlAndTls) {
  auto r = testsupport::run({testsupport::binPath("tarnis-tool"), "url", "h.example.test", "/asu",
                             "/x", "0", "23432", "0", "0"},
                            childEnv());
  EXPECT_EQ(testsupport::text(r.out), "https://h.example.test/asu/x\ntls=1\n");
  r = testsupport::run(
      {testsupport::binPath("tarnis-tool"), "url", "h_x", "/asu", "", "0", "1", "0", "0"},
      childEnv());
  EXPECT_EQ(testsupport::text(r.out), "\ntls=0\n");
  r = testsupport::run(
      {testsupport::binPath("tarnis-tool"), "url", "h", "/asu", "", "0", "23435", "1", "0", "-vpn"},
      childEnv());
  EXPECT_EQ(testsupport::text(r.out), "http://h:23435\ntls=0\n");
}

// The server shows a certificate that the native stack does not trust, so the probe fails and
// turns useOpenSSL on for the process. The second call returns an empty text because the probe has
// already been spent.
TEST_F(CloudTest, NativeProbeFailingForcesOpenSSLOnce) {
  if (platform::osVersion().olderThanWindows10)
    GTEST_SKIP() << "older than Windows 10 (wine's default version): OpenSSL without a probe";
  makeCertificates();
  Servidor s(path("self.pem"), path("self.key"));
  // Must hold before the probe, or the later check could pass without the probe having changed
  // anything.
  ASSERT_FALSE(lSisN::useOpenSSL());
  const std::string url = "https://127.0.0.1:" + std::to_string(s.porta) + "/ok";
  const std::string m = testaTLSNativo(url, 3000);
  EXPECT_EQ(m.rfind("Teste HTTPS nativo falhou: HttpError: ", 0), 0u) << m;
  EXPECT_NE(m.find(". Forçado OpenSSL; useOpenSSL=1."), std::string::npos) << m;
  EXPECT_TRUE(lSisN::useOpenSSL());
  // 2 is the state after a failed probe; 0 means that none has been made since the last reset.
  EXPECT_EQ(http::estadoProbeTLS(), 2);
  EXPECT_EQ(testaTLSNativo(url, 3000), "");

  // OpenSSL chosen: the linked library starts, and nothing is written for it.
  TrecOpcoesHttp o;
  std::string erro;
  // The first argument alone picks the stack: false gives Native below even though the failed
  // probe has left useOpenSSL on.
  EXPECT_TRUE(configuraOpcoesHttp(true, o, "vshttpag", 0, 1000, erro)) << erro;
  EXPECT_EQ(o.stack, http::Stack::OpenSSL);
  EXPECT_TRUE(http::openSSLCarregado());
  EXPECT_TRUE(configuraOpcoesHttp(false, o, "vshttpag", 0, 1000, erro));
  EXPECT_EQ(o.stack, http::Stack::Native);
  EXPECT_TRUE(testsupport::namesIn(platform::extractFilePath(platform::executablePath()))
                  .count("libssl-1_1.dll") == 0);
}

// What can fail in the OpenSSL start is the library's own initialisation: a
// configuration it must honour (config_diagnostics) naming a provider that does not
// exist. The request is not made, and the text names the library's reason.
TEST_F(CloudTest, OpenSSLStartFailingNamesTheLibrarysCause) {
  // The sections lead from inicio to provedores to nenhum_sect, whose activate = 1 makes the
  // library try to load the provider "nenhum". Without config_diagnostics the library would ignore
  // the error and start normally.
  testsupport::writeFile(path("openssl.cnf"),
                         "config_diagnostics = 1\nopenssl_conf = inicio\n[inicio]\n"
                         "providers = provedores\n[provedores]\nnenhum = nenhum_sect\n"
                         "[nenhum_sect]\nactivate = 1\n");
  // "localhost" is not an internal address: the directory is an "https" URL.
  auto env = childEnv();
  env["TARNIS_SETTING_CLOUD_HOST"] = "localhost";
  // Set only for the child, since the library reads its configuration while initialising; each run
  // of the tool therefore starts it afresh.
  env["OPENSSL_CONF"] = path("openssl.cnf");
  auto r =
      testsupport::run({testsupport::binPath("tarnis-tool"), "contracts", "4711", "-openssl"}, env);
  r.out = testsupport::text(r.out);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("OpenSSL indisponível. Confira a inicialização do OpenSSL: SSL", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find(": error:"), std::string::npos) << r.out;
  // The same configuration read well: the start succeeds and the search goes on.
  testsupport::writeFile(path("openssl.cnf"), "config_diagnostics = 1\n");
  r = testsupport::run({testsupport::binPath("tarnis-tool"), "contracts", "4711", "-openssl"}, env);
  // Only the absence of the start failure is checked; how the search itself ends is left open.
  EXPECT_EQ(testsupport::text(r.out).find("OpenSSL indisponível"), std::string::npos) << r.out;
}

TEST_F(CloudTest, NativeProbeKeepsNativeTls) {
  if (platform::osVersion().olderThanWindows10)
    GTEST_SKIP() << "older than Windows 10 (wine's default version): OpenSSL without a probe";
  makeCertificates();
  // The CA has to be trusted before the probe, because srv.pem is accepted only through it.
  ASSERT_TRUE(testsupport::trustTestCa(path("ca.pem")));
  Servidor s(path("srv.pem"), path("srv.key"));
  const std::string m = testaTLSNativo("https://127.0.0.1:" + std::to_string(s.porta) + "/nada", 0);
  // A 404 still counts as success: the probe judges whether the TLS connection works, not what the
  // page answers.
  EXPECT_EQ(m, "Teste HTTPS nativo: HTTP 404. Mantido o TLS nativo.");
  EXPECT_FALSE(lSisN::useOpenSSL());
  // Plain HTTP and URLs with credentials are never probed.
  http::resetProbeTLS();
  // After the reset a probe is possible again, so the empty text comes from the URL being refused
  // and not from an earlier probe. The state staying 0 shows that a refused URL does not use up
  // the single probe.
  EXPECT_EQ(testaTLSNativo("http://127.0.0.1:1/", 0), "");
  EXPECT_EQ(testaTLSNativo("https://u:p@127.0.0.1:1/", 0), "");
  EXPECT_EQ(http::estadoProbeTLS(), 0);
}

TEST_F(CloudTest, ConcurrentProbesProbeOnce) {
  if (platform::osVersion().olderThanWindows10)
    GTEST_SKIP() << "older than Windows 10 (wine's default version): OpenSSL without a probe";
  makeCertificates();
  ASSERT_TRUE(testsupport::trustTestCa(path("ca.pem")));
  // Atomic because the server's threads increment it, and declared before the server so that it
  // outlives the handler that refers to it.
  std::atomic<int> pedidos{0};
  Servidor s(path("srv.pem"), path("srv.key"));
  s.s->Get("/conta", [&](const httplib::Request&, httplib::Response& r) {
    ++pedidos;
    r.set_content("1", "text/plain");
  });
  const std::string url = "https://127.0.0.1:" + std::to_string(s.porta) + "/conta";
  std::vector<std::thread> ts;
  std::atomic<int> mensagens{0};
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&] {
      // Only the thread that makes the probe gets the message; the other seven get an empty text.
      if (!testaTLSNativo(url, 3000).empty()) ++mensagens;
    });
  // Both counters are read only after every thread has finished.
  for (auto& t : ts) t.join();
  EXPECT_EQ(pedidos.load(), 1);
  EXPECT_EQ(mensagens.load(), 1);
}

// The digests and tokens against answers computed by /usr/bin/python3 (hashlib, hmac,
// base64): MD5 in upper case, however it is fed; the token's signature and claims.
TEST_F(CloudTest, DigestsAndTokensGiveTheKnownAnswers) {
  const struct {
    std::string dados;
    const char* md5;
  } casos[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {std::string(8 * 10, '0')
           .replace(0, 80,
                    "1234567890123456789012345678901234567890"
                    "1234567890123456789012345678901234567890"),
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  // Feeding each text in two halves tests the state kept between updates. The empty text gives two
  // updates of length 0, and "a" an empty one followed by one byte. The 80 digits go in as 40 +
  // 40, so the second update crosses MD5's 64-byte block; the 62 characters leave no room for the
  // padding, which spills into a second block.
  for (const auto& c : casos) {
    jwt::Md5 m;
    const std::size_t meio = c.dados.size() / 2;
    m.update(c.dados.data(), meio);
    m.update(c.dados.data() + meio, c.dados.size() - meio);
    EXPECT_EQ(m.finalHex(), c.md5) << c.dados;
  }
  // A file of several read blocks and a piece: 3 MiB + 5 bytes of (i * 31 + 7).
  std::string grande(3 * 1048576 + 5, '\0');
  // The cast keeps the low byte: i = 8 gives 255 and i = 9 gives 286 - 256 = 30.
  for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i * 31 + 7);
  testsupport::writeFile(path("grande.bin"), grande);
  std::string md5 = "x";
  ASSERT_TRUE(jwt::md5Arquivo(path("grande.bin"), md5));
  EXPECT_EQ(md5, "F633D6E604F38810625E48475177476F");
  EXPECT_FALSE(jwt::md5Arquivo(path("nao-existe.bin"), md5));
  // A failed read clears the output, so the digest of the previous file cannot be taken for this
  // one's.
  EXPECT_EQ(md5, "");

  // Replaces the random key from SetUp, because the expected signatures below are constants and
  // need a fixed key.
  setenv("TARNIS_SETTING_TOKENHMACKEY", "hmac-fixa", 1);
  deploy::reload();
  EXPECT_EQ(geraAssinaturaToken("s", "p"),
            "01b6fc1ca053add291391de39b357439a73c5a753312740d2e96f0d845cd375b");
  const std::string cabeca = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.";
  // No expiry given: 180 s after the time given with "u".
  EXPECT_EQ(geraTokenJWT("s", "p", 0, 1000, false, false, true, true, "k"),
            cabeca +
                "eyJzdWIiOiJzIiwidSI6MTAwMCwiZXhwIjoxMTgwfQ."
                "2QmKMkTM7GJBA522EMlrZ4pAsaa52PiKN4szbfuCPJM");
  // The key is trimmed of tabs and line breaks too, so this signs with plain "k". An explicit
  // validity replaces the default: 1000 + 60 = 1060.
  EXPECT_EQ(geraTokenJWT("s", "p", 60, 1000, false, false, true, true, "\t k \r\n"),
            cabeca +
                "eyJzdWIiOiJzIiwidSI6MTAwMCwiZXhwIjoxMDYwfQ."
                "vzcqOqyLitAcpsBTpsxZgaushHZkFPYbBjHVzSD9wek");
  // The first two flags bring in "p" and "t", the last two "u" and "exp"; with those off, the
  // token does not depend on time. Its "t" is the signature checked above for the same "s" and
  // "p".
  EXPECT_EQ(geraTokenJWT("s", "p", 0, 0, true, true, false, false, "k"),
            cabeca +
                "eyJzdWIiOiJzIiwicCI6InAiLCJ0IjoiMDFiNmZjMWNhMDUzYWRkMjkxMzkxZGUzOWIzNTc0MzlhNzNj"
                "NWE3NTMzMTI3NDBkMmU5NmYwZDg0NWNkMzc1YiJ9."
                "VWOxrRQcbeNDUHG0qqIEXj_O79oIeSX5uWVizi9GNoU");

  // Whether a token with "t" can be signed: a key (given or the default setting) and
  // the HMAC setting.
  const struct {
    const char* chave;
    const char* padrao;  // jwtKeyDefault (nullptr: not set)
    const char* hmac;    // tokenHmacKey (nullptr: not set)
    bool configuradas;
  } chaves[] = {
      {"k", nullptr, "h", true}, {" \t", nullptr, "h", false},   {"", "d", "h", true},
      {"", " ", "h", false},     {"k", nullptr, nullptr, false}, {"", "d", nullptr, false},
  };
  // A blank key counts as none, whether given or default: " \t" without a default fails, and ""
  // passes with the default "d" but not with " ". Without the HMAC setting the answer is false
  // even with a good key.
  for (const auto& c : chaves) {
    // nullptr removes the variable instead of skipping it; otherwise the default "d" of the third
    // row would carry over into later ones.
    c.padrao ? setenv("TARNIS_SETTING_JWTKEYDEFAULT", c.padrao, 1)
             : unsetenv("TARNIS_SETTING_JWTKEYDEFAULT");
    c.hmac ? setenv("TARNIS_SETTING_TOKENHMACKEY", c.hmac, 1)
           : unsetenv("TARNIS_SETTING_TOKENHMACKEY");
    deploy::reload();
    EXPECT_EQ(jwt::chavesConfiguradas(c.chave), c.configuradas)
        << "key '" << c.chave << "' default " << (c.padrao ? c.padrao : "none") << " hmac "
        << (c.hmac ? c.hmac : "none");
  }
  // TearDown does not remove this variable, and the last row leaves it set to "d".
  unsetenv("TARNIS_SETTING_JWTKEYDEFAULT");
}

}  // namespace
