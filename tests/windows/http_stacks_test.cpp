// Both HTTP stacks of the Windows build (WinHTTP, cpp-httplib over OpenSSL) against a
// scripted server on 127.0.0.1: what goes on the wire, the reply, no redirects, the
// caps, the limits and the progress callback while nothing arrives; HTTPS with the
// test CA in the system's root store (WinHTTP) and in SSL_CERT_FILE (OpenSSL).
#include <windows.h>
// wincrypt.h after windows.h.
#include <gtest/gtest.h>
#include <httplib.h>
#include <wincrypt.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/client.h"
#include "platform/net.h"
#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Set while a server is being torn down: the scripts that stall end at once.
std::atomic<bool> gStopping{false};

// Each connection on a thread of its own (a client may leave one behind): reads the
// request head (and a body of Content-Length bytes), keeps its text and hands the
// stream to the reply script.
class ScriptServer {
 public:
  using Script = std::function<void(platform::TcpStream&, const std::string& request)>;
  // Port 0 lets the system choose a free one, which port() then gives. The accept thread starts in
  // the body, after the listen and once every member exists: loop() and the threads it starts use
  // mu_ and requests_, which are declared after t_.
  explicit ScriptServer(Script s) : script_(std::move(s)) {
    EXPECT_TRUE(l_.listen("127.0.0.1", 0));
    t_ = std::thread([this] { loop(); });
  }
  // The order matters: both flags are raised first, then the accept thread is joined so that
  // nothing adds to conns_ any more, and only then are the connections joined. gStopping is shared
  // by all servers and is lowered last, or the next server's stalling scripts would end at once.
  // For the same reason only one server should live at a time.
  ~ScriptServer() {
    stop_ = true;
    gStopping = true;
    t_.join();
    for (auto& c : conns_) c.join();
    gStopping = false;
  }
  int port() const { return l_.port(); }
  // Returns a copy made under the lock, because connection threads may still be adding requests
  // while a test reads them.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
  }

 private:
  void loop() {
    for (int i = 0; i < 600 && !stop_; ++i) {  // 60 s at most
      platform::TcpStream s;
      // Each wait is limited to 100 ms so that stop_ is noticed soon after the destructor sets it.
      if (!l_.accept(s, 100)) continue;
      // The stream moves into the thread's lambda, which owns it until serve() returns; `mutable`
      // is needed because serve() takes it by non-const reference. Only the accept thread touches
      // conns_ until the destructor has joined it.
      conns_.emplace_back([this, c = std::move(s)]() mutable { serve(c); });
    }
  }

  void serve(platform::TcpStream& s) {
    {
      std::string req;
      char buf[4096];
      // One deadline of 5 s covers the head and the body together.
      const auto until = Clock::now() + std::chrono::seconds(5);
      // The head may come in several pieces, so it is collected until its blank line. A receive
      // that only timed out goes round again; a closed or failed one ends the reading, and what
      // came so far is still recorded.
      while (req.find("\r\n\r\n") == std::string::npos && Clock::now() < until && !stop_) {
        std::size_t got = 0;
        const auto st = s.recvSome(buf, sizeof buf, 100, got);
        if (st == platform::TcpStream::RecvStatus::Data) req.append(buf, got);
        if (st == platform::TcpStream::RecvStatus::Closed ||
            st == platform::TcpStream::RecvStatus::Failed)
          break;
      }
      const auto cl = req.find("Content-Length: ");
      if (cl != std::string::npos) {
        // 16 is the length of "Content-Length: ", so the number starts there, and stoul stops at
        // the line's end. Body bytes that came with the head count too: what follows the blank
        // line is the size minus its position minus 4, and for {"a":1} the loop runs until that
        // reaches 7.
        const std::size_t n = std::stoul(req.substr(cl + 16));
        while (req.size() - (req.find("\r\n\r\n") + 4) < n && Clock::now() < until) {
          std::size_t got = 0;
          if (s.recvSome(buf, sizeof buf, 100, got) != platform::TcpStream::RecvStatus::Data) break;
          req.append(buf, got);
        }
      }
      {
        // The request is recorded before the script answers. A client that has its reply can
        // therefore count on finding its request in requests(), and requests sent one after the
        // other keep their order.
        std::lock_guard<std::mutex> g(mu_);
        requests_.push_back(req);
      }
      script_(s, req);
    }
  }

  Script script_;
  std::vector<std::thread> conns_;
  platform::TcpListener l_;
  std::atomic<bool> stop_{false};
  std::thread t_;
  // Guards requests_, which the connection threads write and the test's thread reads.
  std::mutex mu_;
  std::vector<std::string> requests_;
};

void say(platform::TcpStream& s, const std::string& text) {
  // The result is dropped on purpose: a client that met its cap or its limit may close before
  // everything is sent.
  s.sendAll(text.data(), text.size(), 2000);
}

std::string reply(const std::string& body, const std::string& status = "200 OK") {
  // The length is computed from the body, so scripts that need a wrong or missing length write
  // their own head instead. `status` carries the code and the reason together, as in "200 Tudo
  // certo".
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

struct StackCase {
  http::Stack stack;
  const char* name;
};
// Tests that loop over this table run the same expectations on both stacks; the name goes into the
// trace so that a failure tells which one it was.
const StackCase kStacks[] = {{http::Stack::Native, "WinHTTP"}, {http::Stack::OpenSSL, "OpenSSL"}};

std::string url(int port, const std::string& path = "/x") {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

TEST(HttpStacks, TheRequestTheReplyAndNoRedirect) {
  for (const auto& c : kStacks) {
    SCOPED_TRACE(c.name);
    // The redirect points to /x, which this same server answers, so a client that followed it
    // would come back with 200 and leave a fourth request behind.
    ScriptServer srv([](platform::TcpStream& s, const std::string& req) {
      if (req.rfind("GET /moved", 0) == 0)
        say(s,
            "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      else
        say(s, reply(req.rfind("POST", 0) == 0 ? "posted" : "corpo", "200 Tudo certo"));
    });
    http::Options o;
    o.stack = c.stack;
    auto cli = http::createClient(o);
    http::Request rq;
    rq.url = url(srv.port());
    rq.headers = {{"X-Teste", "1"}};
    http::Response r;
    http::Error e;
    ASSERT_TRUE(cli->send(rq, r, e)) << e.message;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.reason, "Tudo certo");
    EXPECT_EQ(r.contentType, "text/plain");
    EXPECT_EQ(r.contentLength, 5);
    EXPECT_EQ(r.body, "corpo");
    EXPECT_EQ(r.received, 5);

    rq.method = "POST";
    rq.body = "{\"a\":1}";
    rq.headers = {{"Content-Type", "application/json"}};
    ASSERT_TRUE(cli->send(rq, r, e)) << e.message;
    EXPECT_EQ(r.body, "posted");

    // A new Request drops the method, body and headers of the POST; otherwise the next send would
    // carry them along.
    rq = http::Request{};
    rq.url = url(srv.port(), "/moved");
    ASSERT_TRUE(cli->send(rq, r, e)) << e.message;
    EXPECT_EQ(r.status, 302);  // given back as it is, never followed

    const auto reqs = srv.requests();
    // Exactly three: following the 302 would have added a request for /x.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].rfind("GET /x HTTP/1.1\r\n", 0), 0u) << reqs[0];
    EXPECT_NE(reqs[0].find("User-Agent: vshttpag\r\n"), std::string::npos) << reqs[0];
    EXPECT_NE(reqs[0].find("X-Teste: 1\r\n"), std::string::npos) << reqs[0];
    EXPECT_NE(reqs[0].find("Connection: close"), std::string::npos) << reqs[0];
    EXPECT_EQ(reqs[1].rfind("POST /x HTTP/1.1\r\n", 0), 0u) << reqs[1];
    EXPECT_NE(reqs[1].find("Content-Type: application/json"), std::string::npos) << reqs[1];
    // The body is 7 bytes long and ends the request, so the last 7 characters have to be the body
    // unchanged.
    EXPECT_EQ(reqs[1].substr(reqs[1].size() - 7), "{\"a\":1}");
  }
}

TEST(HttpStacks, Http10KeepAliveOnTheNativeStack) {
  ScriptServer srv([](platform::TcpStream& s, const std::string&) {
    say(s, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  http::Options o;
  // The opposite of the options' defaults, under which the test above sees HTTP/1.1 and
  // "Connection: close" on the wire; here both the request line and the Connection header have to
  // change.
  o.version = http::Version::Http10;
  o.keepAlive = true;
  auto cli = http::createClient(o);
  http::Request rq;
  rq.url = url(srv.port());
  http::Response r;
  http::Error e;
  ASSERT_TRUE(cli->send(rq, r, e)) << e.message;
  EXPECT_EQ(r.body, "ok");
  const auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].rfind("GET /x HTTP/1.0\r\n", 0), 0u) << reqs[0];
  EXPECT_NE(reqs[0].find("Connection: Keep-Alive"), std::string::npos) << reqs[0];
}

TEST(HttpStacks, CapsSinkAndRefusal) {
  // 307200 bytes, three times the cap of 102400 set below, so the cap is met well before the body
  // ends.
  const std::string big(300 * 1024, 'b');
  for (const auto& c : kStacks) {
    SCOPED_TRACE(c.name);
    ScriptServer srv([&](platform::TcpStream& s, const std::string& req) {
      if (req.rfind("GET /cut", 0) == 0)  // closed before the announced length
        say(s, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly ten..");
      else
        say(s, reply(big));
    });
    http::Options o;
    o.stack = c.stack;
    o.maxBodyBytes = 100 * 1024;
    auto cli = http::createClient(o);
    http::Request rq;
    rq.url = url(srv.port());
    http::Response r;
    http::Error e;
    EXPECT_FALSE(cli->send(rq, r, e));
    EXPECT_EQ(e.kind, http::Error::Kind::TooLarge) << e.message;
    // Even when the request fails, what was kept of the body must not exceed the cap.
    EXPECT_LE(r.body.size(), o.maxBodyBytes);

    // A sink takes the whole body in pieces, whatever the cap.
    std::string got;
    int pieces = 0;
    // The piece is appended before the comparison because `received` counts it already. It returns
    // true only while the announced length is the full 307200 and the running count matches what
    // has arrived.
    rq.sink = [&](const char* d, std::size_t n, std::int64_t len, std::int64_t received) {
      got.append(d, n);
      ++pieces;
      return len == static_cast<std::int64_t>(big.size()) &&
             received == static_cast<std::int64_t>(got.size());
    };
    ASSERT_TRUE(cli->send(rq, r, e)) << e.message;
    EXPECT_EQ(got, big);
    // More than one piece shows that the body was handed over as it came, not gathered first and
    // delivered at the end.
    EXPECT_GT(pieces, 1);
    EXPECT_TRUE(r.body.empty());

    rq = http::Request{};
    rq.url = url(srv.port(), "/cut");
    // Ten of the 1000 announced bytes arrive before the server closes. That is a failure of its
    // own kind, while the status stays 200 because the head came whole.
    EXPECT_FALSE(cli->send(rq, r, e));
    EXPECT_EQ(e.kind, http::Error::Kind::Closed) << e.message;
    EXPECT_EQ(r.status, 200);

    // Gives a port on which nothing listens: the system picks a free one, its number is read, and
    // the listener is destroyed as the lambda returns.
    const int closed = [] {
      platform::TcpListener l;
      l.listen("127.0.0.1", 0);
      return l.port();
    }();
    rq = http::Request{};
    rq.url = url(closed);
    EXPECT_FALSE(cli->send(rq, r, e));
    EXPECT_EQ(e.kind, http::Error::Kind::Connect) << e.message;
    EXPECT_EQ(e.message.rfind("HttpError: ", 0), 0u);
  }
}

// One rule for the announced length: a value that is not a decimal number fails the
// request on both stacks; a body that goes on past its length fails on the OpenSSL
// stack (WinHTTP keeps what follows the length to itself and hands over the
// announced bytes).
TEST(HttpStacks, TheAnnouncedLengthIsARule) {
  // `tamanho` is the header's text exactly as sent and `corpo` the number of bytes that really
  // follow it. The last row announces 100 and sends 5000, the one case in which the stacks differ.
  const struct {
    const char* tamanho;
    std::size_t corpo;
    bool falhaWinHttp, falhaOpenSsl;
  } casos[] = {
      {"100", 100, false, false},
      {"-5", 50, true, true},
      {"abc", 50, true, true},
      {"100", 5000, false, true},
  };
  for (const auto& k : kStacks) {
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(k.name) + " " + c.tamanho + " " + std::to_string(c.corpo));
      ScriptServer srv([&](platform::TcpStream& s, const std::string&) {
        say(s, std::string("HTTP/1.0 200 OK\r\nContent-Length: ") + c.tamanho + "\r\n\r\n" +
                   std::string(c.corpo, 'x'));
      });
      http::Options o;
      o.stack = k.stack;
      auto cli = http::createClient(o);
      http::Request rq;
      rq.url = url(srv.port());
      // Takes every piece, so a failure below comes from the length and not from the receiver.
      rq.sink = [](const char*, std::size_t, std::int64_t, std::int64_t) { return true; };
      http::Response r;
      http::Error e;
      const bool falha = k.stack == http::Stack::Native ? c.falhaWinHttp : c.falhaOpenSsl;
      EXPECT_EQ(cli->send(rq, r, e), !falha) << e.message;
      // A body of 50 marks the two rows whose length is not a number, which have to fail with that
      // message. The failing row left over, 5000 bytes against 100 on the OpenSSL stack, is only
      // checked for its kind.
      if (falha && c.corpo == 50) {
        EXPECT_EQ(
            e.message.rfind("HttpError: Invalid Content-Length: not a whole number of bytes", 0),
            0u)
            << e.message;
      } else if (falha) {
        EXPECT_EQ(e.kind, http::Error::Kind::Transport) << e.message;
      }
    }
  }
}

// The server sends the head and then nothing (or a byte now and then) until the
// client goes away or 10 s pass.
void stall(platform::TcpStream& s, bool trickle) {
  say(s, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
  for (int i = 0; i < 100; ++i) {
    // One byte a round for 100 rounds is at most 100 of the 1000 announced, so the body cannot
    // complete and the client has to end by its own limit.
    if (trickle && !s.sendAll("x", 1, 500)) return;
    if (s.readable() || gStopping) return;  // the client closed, or the test ends
    std::this_thread::sleep_for(milliseconds(100));
  }
}

TEST(HttpStacks, LimitsAndProgressWhileNothingArrives) {
  for (const auto& c : kStacks) {
    SCOPED_TRACE(c.name);
    // One server serves all three limits below: each connection has its own thread, so a script
    // still stalling for an earlier client does not hold up the next.
    ScriptServer srv([](platform::TcpStream& s, const std::string& req) {
      stall(s, req.rfind("GET /trickle", 0) == 0);
    });
    struct Limit {
      const char* path;
      int idle, total;
      bool stopByProgress;
      http::Error::Kind kind;
    };
    // Each row leaves one way to end. In the first nothing arrives, so the idle limit of 400 ms
    // ends it. In the second a byte comes about every 100 ms, which keeps the idle limit from
    // running out, and the total of 700 ms ends it. In the third both limits are 0 and the
    // progress callback stops the request after 500 ms.
    const Limit limits[] = {
        {"/stall", 400, 0, false, http::Error::Kind::Timeout},
        {"/trickle", 400, 700, false, http::Error::Kind::Timeout},
        {"/stall", 0, 0, true, http::Error::Kind::Aborted},
    };
    for (const auto& lim : limits) {
      SCOPED_TRACE(lim.path);
      http::Options o;
      o.stack = c.stack;
      o.idleTimeoutMs = lim.idle;
      o.totalTimeoutMs = lim.total;
      auto cli = http::createClient(o);
      http::Request rq;
      rq.url = url(srv.port(), lim.path);
      std::vector<Clock::time_point> calls;
      const auto t0 = Clock::now();
      // Records the time of every call for the gap check below, and answers false only in the row
      // that stops by progress, once 500 ms have passed.
      rq.progress = [&](std::int64_t, std::int64_t) {
        calls.push_back(Clock::now());
        return !lim.stopByProgress || Clock::now() - t0 < milliseconds(500);
      };
      http::Response r;
      http::Error e;
      EXPECT_FALSE(cli->send(rq, r, e));
      const auto took = Clock::now() - t0;
      EXPECT_EQ(e.kind, lim.kind) << e.message;
      // The head had arrived before the limit struck, so its status is kept although the request
      // failed.
      EXPECT_EQ(r.status, 200);
      EXPECT_LT(took, std::chrono::seconds(3));
      // Slightly under the shortest limit of 400 ms, to allow for timer inaccuracy, yet enough to
      // show that the request did not fail at once.
      EXPECT_GE(took, milliseconds(350));
      // Called on time while no byte came: never a gap much above the period.
      ASSERT_GE(calls.size(), 3u);
      for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_LT(calls[i] - calls[i - 1], milliseconds(http::kProgressPeriodMs + 150));
    }
  }
}

// ---------------------------------------------------------------- HTTPS

std::string pemBody(const std::string& pem) {
  // Anything before the first certificate, such as a readable description, is cut off; text
  // without both markers gives an empty string.
  const auto a = pem.find("-----BEGIN CERTIFICATE-----");
  const auto b = pem.find("-----END CERTIFICATE-----");
  if (a == std::string::npos || b == std::string::npos) return "";
  // 25 is the length of the END line, so both marker lines stay in, as the decoder's header format
  // expects. With the markers at 40 and 1240 the piece is 1240 + 25 - 40 = 1225 characters long.
  return pem.substr(a, b + 25 - a);
}

// The test CA in the machine's root store, as an administrator would put it there.
bool trustInSystemStore(const std::string& caPem) {
  const std::string pem = pemBody(caPem);
  BYTE der[8192];
  // Goes in as the buffer's size and comes out as the number of bytes decoded; a certificate above
  // 8192 bytes makes the decoding fail.
  DWORD n = sizeof der;
  if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, der, &n, nullptr, nullptr))
    return false;
  HCERTSTORE store =
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!store) return false;
  // Replacing an existing entry lets the test run again on a machine whose store already holds the
  // CA.
  const BOOL ok = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, n,
                                                     CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  ::CertCloseStore(store, 0);
  return ok != FALSE;
}

class Https : public ::testing::Test {
 protected:
  static std::string cert(const char* name) { return std::string(TARNIS_TEST_CERTS) + "/" + name; }
  // A null value deletes the variable. Doing it here covers a test that left early through an
  // ASSERT, so later tests do not inherit the test CA.
  void TearDown() override { ::SetEnvironmentVariableW(L"SSL_CERT_FILE", nullptr); }
};

TEST_F(Https, VerifiedAgainstTheTrustedRootsOnBothStacks) {
  ASSERT_TRUE(testsupport::exists(cert("ca.pem"))) << cert("ca.pem");
  ASSERT_TRUE(trustInSystemStore(testsupport::readFile(cert("ca.pem"))));
  // Both servers answer the same; only their certificates differ, and of the two only the first is
  // expected to lead to the CA put in the store above.
  httplib::SSLServer good(cert("srv.pem").c_str(), cert("srv.key").c_str());
  httplib::SSLServer self(cert("self.pem").c_str(), cert("self.key").c_str());
  for (auto* s : {&good, &self})
    s->Get("/ok", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("seguro", "text/plain");
    });
  // Binding comes before the threads start, so the ports are known here and the URLs below can use
  // them.
  const int pGood = good.bind_to_any_port("127.0.0.1");
  const int pSelf = self.bind_to_any_port("127.0.0.1");
  std::thread tg([&] { good.listen_after_bind(); });
  std::thread ts([&] { self.listen_after_bind(); });
  // Waits up to 100 times 20 ms, that is 2 s, until both servers run, so that no request meets one
  // that is still starting.
  for (int i = 0; i < 100 && !(good.is_running() && self.is_running()); ++i)
    std::this_thread::sleep_for(milliseconds(20));
  // Set before any client is created, so that the OpenSSL stack finds the CA when it loads its
  // roots; WinHTTP takes it from the system store instead.
  const std::string ca = cert("ca.pem");
  ::SetEnvironmentVariableW(L"SSL_CERT_FILE", std::wstring(ca.begin(), ca.end()).c_str());
  for (const auto& c : kStacks) {
    SCOPED_TRACE(c.name);
    http::Options o;
    o.stack = c.stack;
    o.connectTimeoutMs = 5000;
    o.idleTimeoutMs = 5000;
    auto cli = http::createClient(o);
    http::Request rq;
    // By name: wine's WinHTTP matches the host against the certificate's DNS names
    // only (Windows also takes its IP address entries).
    rq.url = "https://localhost:" + std::to_string(pGood) + "/ok";
    http::Response r;
    http::Error e;
    EXPECT_TRUE(cli->send(rq, r, e)) << e.message;
    EXPECT_EQ(r.body, "seguro");
    // A certificate no trusted root signed is refused.
    rq.url = "https://localhost:" + std::to_string(pSelf) + "/ok";
    EXPECT_FALSE(cli->send(rq, r, e));
    EXPECT_EQ(e.kind, http::Error::Kind::Tls) << e.message;
    // The response object still held the 200 of the request before; 0 shows that it was reset and
    // that no HTTP reply was read once the certificate was refused.
    EXPECT_EQ(r.status, 0);
  }
  // The servers are stopped before the joins because listen_after_bind returns only after a stop;
  // the other way round the joins would not end.
  good.stop();
  self.stop();
  tg.join();
  ts.join();
}

}  // namespace
