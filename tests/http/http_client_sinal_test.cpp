// The HTTP client, both stacks, against a server that resets every connection after
// its reply: no write of the client may raise SIGPIPE (a POSIX signal: Linux build
// only; the other client cases are in http_client_test.cpp).
#include <csignal>

#include "http/client.h"
#include "http/loopback_server.h"

namespace {

using httptest::Servidor;

class ResetStackTest : public httptest::HttpSandbox,
                       public ::testing::WithParamInterface<http::Stack> {};

// A server that resets the connection after its reply: the client's close alert meets
// a dead socket (after a read that saw the reset), and that must not end the process.
TEST_P(ResetStackTest, ServerResettingAfterItsReplyRaisesNoSignal) {
  makeCertificates();
  ASSERT_TRUE(testsupport::trustTestCa(path("ca.pem")));
  const http::Stack pilha = GetParam();
  const std::string cert = path("srv.pem"), chave = path("srv.key");
  EXPECT_EXIT(
      {
        Servidor s(cert, chave, true);
        // cpp-httplib's server ignores SIGPIPE for the whole process; the client must
        // hold up without that.
        std::signal(SIGPIPE, SIG_DFL);
        for (bool manter : {false, true}) {
          http::Options o;
          o.stack = pilha;
          o.keepAlive = manter;
          o.connectTimeoutMs = 3000;
          o.idleTimeoutMs = 3000;
          auto cli = http::createClient(o);
          http::Request q;
          for (int i = 0; i < 4; ++i) {
            // A short reply arrives whole; a long one is cut by the reset.
            q.url = "https://127.0.0.1:" + std::to_string(s.porta) + (i % 2 ? "/ok" : "/grande");
            http::Response r;
            http::Error e;
            cli->send(q, r, e);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Stacks, ResetStackTest,
                         ::testing::Values(http::Stack::Native, http::Stack::OpenSSL),
                         [](const auto& i) {
                           return i.param == http::Stack::Native ? "Native" : "OpenSSL";
                         });

}  // namespace
