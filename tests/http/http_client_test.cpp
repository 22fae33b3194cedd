// The HTTP client: both stacks against loopback servers with a test CA (trust, host
// names, redirects, aborts, refusals).
#include <cstdio>
#include <regex>
#include <thread>

#include "http/client.h"
#include "http/loopback_server.h"
#include "platform/net.h"

namespace {

using httptest::Servidor;

class HttpTest : public httptest::HttpSandbox {};

http::Response envia(http::Stack pilha, const std::string& url, std::string& erro,
                     const std::string& metodo = "GET", http::ChunkSink sink = nullptr,
                     http::Error* falha = nullptr) {
  http::Options o;
  o.stack = pilha;
  o.connectTimeoutMs = 3000;
  o.idleTimeoutMs = 3000;
  auto cli = http::createClient(o);
  http::Request q;
  q.method = metodo;
  q.url = url;
  if (metodo == "POST") {
    q.body = "{\"a\":1}";
    q.headers.emplace_back("Content-Type", "application/json");
  }
  q.sink = std::move(sink);
  http::Response r;
  http::Error e;
  cli->send(q, r, e);
  erro = e.message;
  if (falha) *falha = e;
  return r;
}

class StackTest : public HttpTest, public ::testing::WithParamInterface<http::Stack> {};

TEST_P(StackTest, HttpsWithTheTestCaNoRedirectsAbortAndRefusal) {
  if (GetParam() == http::Stack::Native && std::getenv("TARNIS_UNDER_WINE"))
    GTEST_SKIP() << "wine's WinHTTP matches a host only against the certificate's DNS names, "
                    "never 127.0.0.1 (windows_http_stacks_test checks its TLS with localhost)";
  makeCertificates();
  Servidor conf(path("srv.pem"), path("srv.key"));
  Servidor auto_(path("self.pem"), path("self.key"));
  const std::string base = "https://127.0.0.1:" + std::to_string(conf.porta);
  std::string erro;

  // Not trusted yet: the test CA is not in the system store.
  auto r = envia(GetParam(), base + "/ok", erro);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(erro, "");

  ASSERT_TRUE(testsupport::trustTestCa(path("ca.pem")));
  r = envia(GetParam(), base + "/ok", erro);
  EXPECT_EQ(r.status, 200) << erro;
  EXPECT_EQ(r.body, "ua=vshttpag");
  r = envia(GetParam(), base + "/eco", erro, "POST");
  EXPECT_EQ(r.status, 202) << erro;
  EXPECT_EQ(r.body, "application/json|{\"a\":1}");
  r = envia(GetParam(), base + "/redir", erro);
  EXPECT_EQ(r.status, 302) << erro;
  std::int64_t visto = 0, anunciado = 0;
  http::Error falha;
  r = envia(
      GetParam(), base + "/grande", erro, "GET",
      [&](const char*, std::size_t, std::int64_t cl, std::int64_t n) {
        visto = n;
        anunciado = cl;
        return n < 100000;
      },
      &falha);
  EXPECT_EQ(falha.kind, http::Error::Kind::Aborted);
  EXPECT_EQ(anunciado, 1 << 20);
  EXPECT_GE(visto, 100000);
  EXPECT_LT(visto, 1 << 20);

  // A self-signed certificate stays refused even with a CA file given.
  r = envia(GetParam(), "https://127.0.0.1:" + std::to_string(auto_.porta) + "/ok", erro);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(erro, "");
  // The right certificate under another name is refused too.
  r = envia(GetParam(), "https://127.0.0.2:" + std::to_string(conf.porta) + "/ok", erro);
  EXPECT_EQ(r.status, 0);
  // A good chain for another name: refused, and the text says why, not "ok".
  Servidor outroNome(path("other.pem"), path("other.key"));
  r = envia(GetParam(), "https://127.0.0.1:" + std::to_string(outroNome.porta) + "/ok", erro);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(erro.find(": ok"), std::string::npos) << erro;
  if (GetParam() == http::Stack::OpenSSL)
    EXPECT_EQ(erro, "HttpError: SSLServerVerification: hostname mismatch");
  else
    EXPECT_NE(erro.find("(60)"), std::string::npos) << erro;
}

// The limits of one request, each ending a reply that would otherwise go on: no byte
// for the idle time, a drip past the total time, a stop asked while nothing arrives,
// an in-memory body past its cap.
TEST_P(StackTest, LimitsEndStalledDrippingStoppedAndOversizedReplies) {
  Servidor s;
  struct Caso {
    const char* rota;
    int ocioso, total;
    bool parar;
    std::size_t limite;
    http::Error::Kind kind;
    const char* texto;
  } casos[] = {
      {"/parado", 300, 0, false, http::kDefaultMaxBody, http::Error::Kind::Timeout, "HttpError: "},
      {"/gotas", 1000, 500, false, http::kDefaultMaxBody, http::Error::Kind::Timeout,
       "HttpError: "},
      {"/parado", 15000, 0, true, http::kDefaultMaxBody, http::Error::Kind::Aborted,
       "HttpError: transfer aborted"},
      {"/grande", 3000, 0, false, 1000, http::Error::Kind::TooLarge,
       "a resposta excede o limite de 1000 bytes"},
      {"/sem-fim", 3000, 0, false, 4u << 20, http::Error::Kind::TooLarge,
       "a resposta excede o limite de 4194304 bytes"},
  };
  for (const auto& c : casos) {
    http::Options o;
    o.stack = GetParam();
    o.idleTimeoutMs = c.ocioso;
    o.totalTimeoutMs = c.total;
    o.maxBodyBytes = c.limite;
    auto cli = http::createClient(o);
    http::Request q;
    q.url = "http://127.0.0.1:" + std::to_string(s.porta) + c.rota;
    std::atomic<bool> pare{false};
    std::thread relogio;
    int chamadas = 0;
    if (c.parar) {
      q.progress = [&](std::int64_t, std::int64_t) {
        ++chamadas;
        return !pare.load();
      };
      relogio = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pare = true;
      });
    }
    http::Response r;
    http::Error e;
    EXPECT_FALSE(cli->send(q, r, e)) << c.rota;
    if (relogio.joinable()) relogio.join();
    EXPECT_EQ(e.kind, c.kind) << c.rota << " " << e.message;
    EXPECT_NE(e.message.find(c.texto), std::string::npos) << c.rota << " " << e.message;
    EXPECT_LE(r.body.size(), c.limite);
    // While nothing arrived the progress callback kept being asked.
    if (c.parar) {
      EXPECT_GE(chamadas, 2);
    }
  }
}

// The body cap at its edge, announced or not, with the default cap (8 MiB = 8388608
// bytes) and a chosen one: a body of exactly the cap comes whole, one byte more fails.
TEST_P(StackTest, TheBodyCapsEdge) {
  Servidor s;
  const struct {
    const char* rota;
    std::size_t limite;  // 0: the default
    bool cabe;
  } casos[] = {
      {"/bytes/1048576", 1048576, true},
      {"/bytes/1048577", 1048576, false},
      {"/pedacos/1048576", 1048576, true},
      {"/pedacos/1048577", 1048576, false},
      {"/bytes/8388608", 0, true},
      {"/bytes/8388609", 0, false},
      {"/pedacos/8388608", 0, true},
      {"/pedacos/8388609", 0, false},
      {"/bytes/0", 1, true},
      {"/bytes/2", 1, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << c.rota << " cap " << c.limite);
    http::Options o;
    o.stack = GetParam();
    o.idleTimeoutMs = 5000;
    if (c.limite) o.maxBodyBytes = c.limite;
    auto cli = http::createClient(o);
    http::Request q;
    q.url = "http://127.0.0.1:" + std::to_string(s.porta) + c.rota;
    http::Response r;
    http::Error e;
    const std::size_t n =
        std::stoul(std::string(c.rota).substr(std::string(c.rota).rfind('/') + 1));
    EXPECT_EQ(cli->send(q, r, e), c.cabe) << e.message;
    if (c.cabe) {
      EXPECT_EQ(r.body.size(), n);
    } else {
      EXPECT_EQ(e.kind, http::Error::Kind::TooLarge) << e.message;
      EXPECT_EQ(e.message.find("a resposta excede o limite de " +
                               std::to_string(c.limite ? c.limite : 8388608) + " bytes"),
                e.message.find("a resposta"));
      EXPECT_LE(r.body.size(), c.limite ? c.limite : 8388608u);
    }
  }
}

// URLs as the client reads them: schemes in any case, default ports, the port's
// range and length, user information and blanks.
TEST(Url, ParseTable) {
  const struct {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
  } casos[] = {
      {"http://h/x", true, "http", "h", 80, "/x"},
      {"HTTPS://H:8443", true, "https", "H", 8443, "/"},
      {"https://h", true, "https", "h", 443, "/"},
      {" http://h:1/a?b \r\n", true, "http", "h", 1, "/a?b"},
      {"http://h:65535/", true, "http", "h", 65535, "/"},
      {"http://h:00080/", true, "http", "h", 80, "/"},
      {"http://h:65536/", false, "", "", 0, ""},
      {"http://h:0/", false, "", "", 0, ""},
      {"http://h:000080/", false, "", "", 0, ""},
      {"http://h:8a/", false, "", "", 0, ""},
      {"http://u:p@h:81/z", true, "http", "h", 81, "/z"},
      {"http://[::1]:82/", true, "http", "::1", 82, "/"},
      {"http://[::1/", false, "", "", 0, ""},
      {"ftp://h/", false, "", "", 0, ""},
      {"://h/", false, "", "", 0, ""},
      {"http:///x", false, "", "", 0, ""},
      {"http://a b/", false, "", "", 0, ""},
      {"http://h?q=1", true, "http", "h", 80, "/?q=1"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.url);
    http::Url u;
    ASSERT_EQ(http::parseUrl(c.url, u), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(u.scheme, c.scheme);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.path, c.path);
  }
}

TEST_P(StackTest, PlainHttp) {
  Servidor s;
  std::string erro;
  auto r = envia(GetParam(), "http://127.0.0.1:" + std::to_string(s.porta) + "/ok", erro);
  EXPECT_EQ(r.status, 200) << erro;
  r = envia(GetParam(), "http://127.0.0.1:" + std::to_string(s.porta) + "/nada", erro);
  EXPECT_EQ(r.status, 404);
  // Nothing listens on port 1.
  r = envia(GetParam(), "http://127.0.0.1:1/ok", erro);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(erro.rfind("HttpError: ", 0), 0u) << erro;
}

// A server that answers one request with the given bytes, all in one write, then
// keeps the connection open until the client closes it (at most 3 s).
struct Cru {
  platform::TcpListener l;
  std::thread t;
  explicit Cru(std::string resposta) {
    EXPECT_TRUE(l.listen("127.0.0.1", 0));
    t = std::thread([this, resposta] {
      platform::TcpStream c;
      if (!l.accept(c, 5000)) return;
      std::string pedido;
      char buf[4096];
      std::size_t n = 0;
      while (pedido.find("\r\n\r\n") == std::string::npos &&
             c.recvSome(buf, sizeof buf, 3000, n) == platform::TcpStream::RecvStatus::Data)
        pedido.append(buf, n);
      c.sendAll(resposta.data(), resposta.size(), 3000);
      while (c.recvSome(buf, sizeof buf, 3000, n) == platform::TcpStream::RecvStatus::Data) {
      }
    });
  }
  ~Cru() { t.join(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(l.port()) + "/f"; }
};

// One rule for the announced length on every stack: a value that is not a decimal
// number is refused with the same text, and a body that goes on past a valid length
// is refused (bytes beyond the length, never a cut body taken as whole).
TEST_P(StackTest, TheAnnouncedLengthIsKeptOrTheReplyIsRefused) {
  const char* const ruim = "HttpError: Invalid Content-Length: not a whole number of bytes";
  struct Caso {
    std::string tamanho;
    std::size_t corpo;
    const char* erro;  // nullptr: the reply is taken
  } casos[] = {
      {"100", 100, nullptr},
      {" 100 ", 100, nullptr},
      {"100", 5000, "HttpError: the server sent more than its Content-Length of 100 bytes"},
      {"-5", 50, ruim},
      {"abc", 50, ruim},
      {"1e3", 50, ruim},
      {"99999999999999999999", 50, ruim},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.tamanho + " / " + std::to_string(c.corpo));
    // WinHTTP hands over the announced bytes and keeps the rest to itself
    // (windows_http_stacks_test checks what the Windows stacks can see).
    if (GetParam() == http::Stack::Native && std::getenv("TARNIS_UNDER_WINE") && c.corpo > 100)
      continue;
    Cru srv("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length:" + c.tamanho +
            "\r\n\r\n" + std::string(c.corpo, 'x'));
    std::string erro, recebido;
    http::Error falha;
    envia(
        GetParam(), srv.url(), erro, "GET",
        [&](const char* d, std::size_t n, std::int64_t, std::int64_t) {
          recebido.append(d, n);
          return true;
        },
        &falha);
    if (!c.erro) {
      EXPECT_FALSE(falha.failed()) << erro;
      EXPECT_EQ(recebido.size(), 100u);
      continue;
    }
    EXPECT_TRUE(falha.failed());
    // libcurl's message carries its code after the text.
    EXPECT_EQ(erro.rfind(c.erro, 0), 0u) << erro;
  }
}

// Run by the case below with a libcurl.so.4 that is no library: every request of the
// native stack fails with the reason, the second as the first.
TEST(NativeStackLibrary, DISABLED_Absent) {
  for (int i = 0; i < 2; ++i) {
    std::string erro;
    http::Error e;
    envia(http::Stack::Native, "http://127.0.0.1:9/", erro, "GET", nullptr, &e);
    EXPECT_EQ(e.kind, http::Error::Kind::Transport);
    std::printf("%s\n", erro.c_str());
  }
}

// libcurl is loaded on the native stack's first use, not linked: without it a request
// fails and says why; the program does not crash.
TEST_F(HttpTest, WithoutLibcurlTheNativeStackFailsAndSaysWhy) {
  if (std::getenv("TARNIS_UNDER_WINE")) GTEST_SKIP() << "libcurl is the Linux stack";
  testsupport::writeFile(path("semcurl/libcurl.so.4"), "no library");
  auto r =
      testsupport::run({testsupport::binPath("http_client_test"), "--gtest_also_run_disabled_tests",
                        "--gtest_filter=NativeStackLibrary.DISABLED_Absent"},
                       {{"LD_LIBRARY_PATH", path("semcurl")}});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The loader's own words follow the file's name ("file too short" here).
  const std::string linha = "HttpError: libcurl.so.4 could not be loaded: " + path("semcurl") +
                            "/libcurl.so.4: [^\n]+ \\(2\\)\n";
  EXPECT_TRUE(std::regex_search(r.out, std::regex(linha + linha))) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Stacks, StackTest,
                         ::testing::Values(http::Stack::Native, http::Stack::OpenSSL),
                         [](const auto& i) {
                           return i.param == http::Stack::Native ? "Native" : "OpenSSL";
                         });

}  // namespace
