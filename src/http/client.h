#pragma once
// http::Client: the one HTTP client of the program. The contract directory, the
// update service, the Kelm REST download and the remote-method "http" transport all
// send through it, and nothing else drives an HTTP library.
//
// Two stacks stand behind one interface: the native stack (libcurl here; the
// system's own HTTP stack on Windows later) and the OpenSSL stack (a socket client
// over OpenSSL). Neither type shows in this header, so another implementation can
// stand behind it without touching a caller.
//
// Fixed for every request, whatever the options: redirects are never followed (a 3xx
// comes back as it is), TLS verifies the certificate chain and the host name against
// the trusted roots (caBundle()), TLS 1.2 at least with kCipherList and the TLS 1.3
// suites kTls13Suites, no proxy, and no socket or TLS write ever raises a signal.
//
// A client object is used by one thread at a time; send() blocks on that thread (the
// sink and the progress callback run on it too) and never throws.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace http {

inline constexpr const char* kCipherList = "HIGH:!aNULL:!MD5";
// Every TLS 1.3 suite is an AEAD suite; the list drops the CCM ones, which the
// TLS 1.2 list above leaves out as well.
inline constexpr const char* kTls13Suites =
    "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";
inline constexpr const char* kUserAgent = "vshttpag";

// Cap of a body read into memory when the caller does not choose one.
inline constexpr std::size_t kDefaultMaxBody = 8u << 20;
// The progress callback runs at least this often while a request is under way.
inline constexpr int kProgressPeriodMs = 100;

enum class Stack { Native, OpenSSL };
enum class Version { Http10, Http11 };

struct Options {
  Stack stack = Stack::Native;
  Version version = Version::Http11;
  // Reuse the connection between send() calls; without it every request asks the
  // server to close ("Connection: close") and the client closes after the reply.
  bool keepAlive = false;
  int connectTimeoutMs = 0;  // 0: 300 s
  int idleTimeoutMs = 0;     // no byte for this long ends the request; 0: no limit
  int totalTimeoutMs = 0;    // the whole request, connect included; 0: no limit
  // A body read into memory (no sink) longer than this fails with Kind::TooLarge.
  std::size_t maxBodyBytes = kDefaultMaxBody;
  // Receive buffer of the native stack for large streamed bodies; 0: its default.
  std::size_t receiveBufferBytes = 0;
  std::string userAgent = kUserAgent;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  int status = 0;  // 0 while no status line came
  std::string reason;
  std::string contentType;
  std::int64_t contentLength = -1;  // -1 when not announced
  std::int64_t received = 0;        // body bytes received
  std::string body;                 // only without a sink
};

// Called once when the head of the final reply is in (status, reason, type, length);
// false aborts the request (Kind::Aborted).
using HeadHandler = std::function<bool(const Response& head)>;
// Receives each piece of the body: the bytes, the announced length (-1 when not
// announced) and the bytes received so far (this piece included). false aborts.
using ChunkSink = std::function<bool(const char* data, std::size_t n, std::int64_t contentLength,
                                     std::int64_t received)>;
// Asked before each piece and at least every kProgressPeriodMs while the request
// waits for bytes: body bytes received so far and the announced length (-1 when
// unknown). false aborts the request (Kind::Aborted).
using Progress = std::function<bool(std::int64_t received, std::int64_t contentLength)>;

struct Request {
  std::string method = "GET";
  std::string url;  // absolute: scheme://host[:port]/path
  Headers headers;
  std::string body;  // sent for every method but GET
  HeadHandler onHead;
  ChunkSink sink;  // when set, the body goes there instead of Response::body
  Progress progress;
};

struct Error {
  enum class Kind {
    None,
    InvalidUrl,
    Connect,    // name resolution or connection refused / unreachable
    Timeout,    // connect, idle or total time-out
    Closed,     // the connection dropped before a complete reply (closed or reset)
    Tls,        // handshake or certificate refused
    TooLarge,   // an in-memory body above Options::maxBodyBytes
    Aborted,    // the head handler, the sink or the progress callback said stop
    Transport,  // any other failure of the stack
  };
  Kind kind = Kind::None;
  int code = 0;         // the stack's own code (libcurl's CURLcode, cpp-httplib's Error)
  std::string text;     // the stack's own text
  std::string message;  // what callers show: "HttpError: " + text [+ " (code)"]
  bool failed() const { return kind != Kind::None; }
};

class Client {
 public:
  virtual ~Client() = default;
  // true with the reply (any status) when a complete reply came; false with the error
  // otherwise. `res` holds whatever arrived (status, head, body so far) either way.
  virtual bool send(const Request& req, Response& res, Error& err) = 0;
  // The same with the error's message only.
  bool send(const Request& req, Response& res, std::string& pstrErro);
};

// A client of the chosen stack. The first call initialises the stacks' global state,
// once per process (thread-safe).
std::unique_ptr<Client> createClient(const Options& opt);

// The OpenSSL stack's start, once per process (thread-safe): the library's own
// initialisation (its configuration included) and a TLS client context. False with
// the library's error text in pstrCausa when either fails; the answer is kept.
bool iniciaOpenSSL(std::string& pstrCausa);

// The CA bundle named by SSL_CERT_FILE or CURL_CA_BUNDLE, "" for the system store.
std::string caBundle();

// A URL split into its parts; false when it does not parse (no scheme, no host, a bad
// port). Only "http" and "https" are accepted.
struct Url {
  std::string scheme;  // lower case
  std::string user, password;
  std::string host;
  int port = 0;      // the scheme's default when not given
  std::string path;  // from the first '/' (query included); "/" when empty
};
bool parseUrl(const std::string& pstrUrl, Url& purl);

}  // namespace http
