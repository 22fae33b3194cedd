// POSIX backend of tarnis_http: libcurl 7.88 or later.
// The native stack over libcurl's multi interface: the transfer runs in a loop that
// waits at most kProgressPeriodMs for the socket, so the progress callback and the
// idle limit are looked at on time even while no byte arrives. libcurl is loaded on
// first use, not linked: a program that makes no HTTP request (the window until it
// searches or updates itself) maps neither it nor the dozens of libraries it pulls in.
// The table of functions is typed by curl.h (its setopt/getinfo checking macros are off:
// they would rewrite the calls through the table).
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "http/stacks.h"
#include "platform/net.h"
#include "platform/nosigpipe.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLibcurl = "libcurl.so.4";

#define TARNIS_CURL_FUNCOES(X) \
  X(curl_easy_cleanup)         \
  X(curl_easy_getinfo)         \
  X(curl_easy_init)            \
  X(curl_easy_reset)           \
  X(curl_easy_setopt)          \
  X(curl_easy_strerror)        \
  X(curl_global_init)          \
  X(curl_multi_add_handle)     \
  X(curl_multi_cleanup)        \
  X(curl_multi_info_read)      \
  X(curl_multi_init)           \
  X(curl_multi_perform)        \
  X(curl_multi_poll)           \
  X(curl_multi_remove_handle)  \
  X(curl_multi_strerror)       \
  X(curl_slist_append)         \
  X(curl_slist_free_all)

struct Curl {
#define X(f) decltype(&::f) f = nullptr;
  TARNIS_CURL_FUNCOES(X)
#undef X
};

// The table with every function found and curl_global_init run, or the reason it is
// not there (kept: the library is looked for once per process; thread-safe).
struct CargaCurl {
  Curl funcoes;
  std::string erro;
};

const CargaCurl& carga() {
  static const CargaCurl c = [] {
    CargaCurl r;
    void* h = platform::loadLibrary(kLibcurl, &r.erro);
    if (!h) return r;
    std::string falta;
#define X(f)                                                                      \
  r.funcoes.f = reinterpret_cast<decltype(&::f)>(platform::librarySymbol(h, #f)); \
  if (!r.funcoes.f && falta.empty()) falta = #f;
    TARNIS_CURL_FUNCOES(X)
#undef X
    if (!falta.empty())
      r.erro = "no function " + falta;
    else if (r.funcoes.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      r.erro = "curl_global_init failed";
    if (!r.erro.empty()) r.funcoes = Curl{};
    return r;
  }();
  return c;
}

// Only called once carga() succeeded (where a client's handles exist).
const Curl& cu() { return carga().funcoes; }

std::string apara(const std::string& s) { return text::trimLeft(text::trimRight(s, " \r\n"), " "); }

struct Transfer {
  CURL* easy = nullptr;
  const Request* req = nullptr;
  Response* res = nullptr;
  std::size_t maxBody = 0;
  bool headDone = false;
  std::string reason;  // of the latest status line
  bool aborted = false;
  bool tooLarge = false;
  bool badLength = false;  // a Content-Length that breaks the rule
  bool excess = false;     // body bytes past the announced length
  Clock::time_point lastByte;

  bool finishHead() {
    headDone = true;
    long status = 0;
    cu().curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    res->status = static_cast<int>(status);
    res->reason = reason;
    char* ct = nullptr;
    if (cu().curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct)
      res->contentType = ct;
    curl_off_t cl = -1;
    if (cu().curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) != CURLE_OK) cl = -1;
    res->contentLength = static_cast<std::int64_t>(cl);
    if (req->onHead && !req->onHead(*res)) {
      aborted = true;
      return false;
    }
    return true;
  }
};

// A "Content-Length" line that breaks the one rule marks the transfer; false then.
bool tamanhoValido(Transfer* t, const std::string& linha) {
  static constexpr std::string_view kNome = "content-length:";
  if (linha.size() < kNome.size() ||
      !std::equal(kNome.begin(), kNome.end(), linha.begin(),
                  [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
    return true;
  std::int64_t n = 0;
  const std::string valor = apara(linha.substr(kNome.size()));
  if (parseContentLength(valor, n)) return true;
  t->badLength = true;
  return false;
}

size_t onHeader(char* p, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  t->lastByte = Clock::now();
  const std::string linha(p, len);
  if (linha.rfind("HTTP/", 0) == 0) {
    // "HTTP/1.1 404 Not Found": a new head (also after a 100 Continue).
    t->headDone = false;
    const std::size_t a = linha.find(' ');
    const std::size_t b = a == std::string::npos ? a : linha.find(' ', a + 1);
    t->reason = b == std::string::npos ? "" : apara(linha.substr(b + 1));
  } else if (!tamanhoValido(t, linha)) {
    return 0;
  } else if (linha == "\r\n" || linha == "\n") {
    long status = 0;
    cu().curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && !t->finishHead()) return 0;
  }
  return len;
}

size_t onData(char* data, size_t, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->headDone && !t->finishHead()) return CURL_WRITEFUNC_ERROR;
  t->lastByte = Clock::now();
  Response& res = *t->res;
  res.received += static_cast<std::int64_t>(n);
  const Request& req = *t->req;
  if (req.progress && !req.progress(res.received, res.contentLength)) {
    t->aborted = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!req.sink) {
    if (res.body.size() + n > t->maxBody) {
      t->tooLarge = true;
      return CURL_WRITEFUNC_ERROR;
    }
    res.body.append(data, n);
    return n;
  }
  if (!req.sink(data, n, res.contentLength, res.received)) {
    t->aborted = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// libcurl stops at the announced length and only says in its verbose text that more
// came in the same read ("Excess found ..."); that text is the only report of it.
// Its own refusal of a bad length comes before the header callback sees the line, so
// the head lines are looked at here as well.
int onDebug(CURL*, curl_infotype type, char* p, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (type == CURLINFO_TEXT && std::string_view(p, n).find("Excess found") != std::string::npos)
    t->excess = true;
  else if (type == CURLINFO_HEADER_IN)
    tamanhoValido(t, std::string(p, n));
  return 0;
}

Error::Kind kindOf(CURLcode rc) {
  switch (rc) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Error::Kind::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return Error::Kind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return Error::Kind::Timeout;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return Error::Kind::Closed;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return Error::Kind::Tls;
    default:
      return Error::Kind::Transport;
  }
}

void falha(Error& err, Error::Kind kind, int code, const std::string& text) {
  err.kind = kind;
  err.code = code;
  err.text = text;
  err.message = "HttpError: " + text + " (" + std::to_string(code) + ")";
}

class NativeClient : public Client {
 public:
  explicit NativeClient(const Options& opt) : opt_(opt) { carga(); }
  ~NativeClient() override {
    platform::NoSigPipeScope semSinal;  // closing may write a TLS close alert
    if (multi_ && easy_) cu().curl_multi_remove_handle(multi_, easy_);
    if (easy_) cu().curl_easy_cleanup(easy_);
    if (multi_) cu().curl_multi_cleanup(multi_);
  }

  bool send(const Request& req, Response& res, Error& err) override {
    platform::NoSigPipeScope semSinal;
    res = Response{};
    err = Error{};
    if (const std::string& e = carga().erro; !e.empty()) {
      falha(err, Error::Kind::Transport, static_cast<int>(CURLE_FAILED_INIT),
            std::string(kLibcurl) + " could not be loaded: " + e);
      return false;
    }
    if (!multi_) multi_ = cu().curl_multi_init();
    if (easy_ && !opt_.keepAlive) {
      cu().curl_easy_cleanup(easy_);
      easy_ = nullptr;
    }
    if (easy_)
      cu().curl_easy_reset(easy_);
    else
      easy_ = cu().curl_easy_init();
    if (!multi_ || !easy_) {
      falha(err, Error::Kind::Transport, static_cast<int>(CURLE_FAILED_INIT), "curl_easy_init");
      return false;
    }
    CURL* c = easy_;
    Transfer t;
    t.easy = c;
    t.req = &req;
    t.res = &res;
    t.maxBody = opt_.maxBodyBytes;
    char erro[CURL_ERROR_SIZE] = {0};
    cu().curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    cu().curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    cu().curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    cu().curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    cu().curl_easy_setopt(c, CURLOPT_PROXY, "");
    cu().curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    cu().curl_easy_setopt(c, CURLOPT_MAXREDIRS, 0L);
    cu().curl_easy_setopt(c, CURLOPT_USERAGENT, opt_.userAgent.c_str());
    cu().curl_easy_setopt(c, CURLOPT_HTTP_VERSION,
                          opt_.version == Version::Http10
                              ? static_cast<long>(CURL_HTTP_VERSION_1_0)
                              : static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (!opt_.keepAlive) cu().curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    cu().curl_easy_setopt(
        c, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(opt_.connectTimeoutMs > 0 ? opt_.connectTimeoutMs : 300000));
    if (opt_.totalTimeoutMs > 0)
      cu().curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(opt_.totalTimeoutMs));
    if (opt_.receiveBufferBytes > 0)
      cu().curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(opt_.receiveBufferBytes));
    cu().curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    cu().curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    cu().curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    cu().curl_easy_setopt(c, CURLOPT_SSL_CIPHER_LIST, kCipherList);
    cu().curl_easy_setopt(c, CURLOPT_TLS13_CIPHERS, kTls13Suites);
    const std::string ca = caBundle();
    if (!ca.empty()) cu().curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    if (req.method == "GET") {
      cu().curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
      cu().curl_easy_setopt(c, CURLOPT_POST, 1L);
      cu().curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
      cu().curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                            static_cast<curl_off_t>(req.body.size()));
      if (req.method != "POST") cu().curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    curl_slist* cab = nullptr;
    bool temConexao = false;
    for (const auto& [k, v] : req.headers) {
      cab = cu().curl_slist_append(cab, (k + ": " + v).c_str());
      temConexao = temConexao || text::iequals(k, "connection");
    }
    // No "Expect: 100-continue" round trip for the small bodies sent here.
    cab = cu().curl_slist_append(cab, "Expect:");
    if (!temConexao) {
      if (!opt_.keepAlive)
        cab = cu().curl_slist_append(cab, "Connection: close");
      else if (opt_.version == Version::Http10)
        cab = cu().curl_slist_append(cab, "Connection: Keep-Alive");
    }
    cu().curl_easy_setopt(c, CURLOPT_HTTPHEADER, cab);
    cu().curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    cu().curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    cu().curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
    cu().curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    cu().curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, onDebug);
    cu().curl_easy_setopt(c, CURLOPT_DEBUGDATA, &t);
    cu().curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);

    const auto inicio = Clock::now();
    t.lastByte = inicio;
    CURLcode rc = CURLE_OK;
    bool fim = false, parado = false, ocioso = false;
    cu().curl_multi_add_handle(multi_, c);
    while (!fim) {
      int ativos = 0;
      const CURLMcode mc = cu().curl_multi_perform(multi_, &ativos);
      int restam = 0;
      while (CURLMsg* m = cu().curl_multi_info_read(multi_, &restam)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == c) {
          rc = m->data.result;
          fim = true;
        }
      }
      if (fim) break;
      if (mc != CURLM_OK) {
        rc = CURLE_FAILED_INIT;
        std::snprintf(erro, sizeof erro, "%s", cu().curl_multi_strerror(mc));
        break;
      }
      if (req.progress && !req.progress(res.received, res.contentLength)) {
        parado = true;
        break;
      }
      if (opt_.idleTimeoutMs > 0 &&
          Clock::now() - t.lastByte >= std::chrono::milliseconds(opt_.idleTimeoutMs)) {
        ocioso = true;
        break;
      }
      cu().curl_multi_poll(multi_, nullptr, 0, kProgressPeriodMs, nullptr);
    }
    if (fim && rc == CURLE_OK && res.contentLength >= 0 && !t.excess) {
      // Bytes that came after the body's last read wait on a connection kept open.
      curl_socket_t s = CURL_SOCKET_BAD;
      if (cu().curl_easy_getinfo(c, CURLINFO_ACTIVESOCKET, &s) == CURLE_OK && s != CURL_SOCKET_BAD)
        t.excess = platform::streamHasUnreadBytes(static_cast<std::intptr_t>(s));
    }
    cu().curl_multi_remove_handle(multi_, c);
    cu().curl_slist_free_all(cab);
    if (!t.headDone && !parado && !ocioso && rc == CURLE_OK) t.finishHead();

    if (!t.badLength && rc == CURLE_WEIRD_SERVER_REPLY &&
        std::string_view(erro).find("Content-Length") != std::string_view::npos) {
      // libcurl refused the length itself, before any callback saw the line.
      t.badLength = true;
    }
    if (t.badLength) {
      falha(err, Error::Kind::Transport, static_cast<int>(CURLE_WEIRD_SERVER_REPLY),
            invalidLengthText());
    } else if (parado || t.aborted) {
      falha(err, Error::Kind::Aborted, static_cast<int>(CURLE_ABORTED_BY_CALLBACK),
            "transfer aborted");
    } else if (ocioso) {
      falha(err, Error::Kind::Timeout, static_cast<int>(CURLE_OPERATION_TIMEDOUT),
            "Operation too slow: no data for " + std::to_string(opt_.idleTimeoutMs) + " ms");
    } else if (t.tooLarge) {
      falha(err, Error::Kind::TooLarge, static_cast<int>(CURLE_WRITE_ERROR),
            tooLargeText(opt_.maxBodyBytes));
    } else if (rc != CURLE_OK) {
      falha(err, kindOf(rc), static_cast<int>(rc), erro[0] ? erro : cu().curl_easy_strerror(rc));
    } else if (t.excess) {
      falha(err, Error::Kind::Transport, static_cast<int>(CURLE_WEIRD_SERVER_REPLY),
            excessBodyText(res.contentLength));
    }
    if (err.failed()) {
      // A broken transfer leaves nothing worth reusing.
      cu().curl_easy_cleanup(easy_);
      easy_ = nullptr;
      return false;
    }
    return true;
  }

 private:
  Options opt_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
};

}  // namespace

std::unique_ptr<Client> createNativeClient(const Options& opt) {
  return std::make_unique<NativeClient>(opt);
}

}  // namespace http
