#pragma once
// http::Client: the small HTTP/1.1 client interface the cloud clients send through,
// with its two stacks: the native stack (libcurl, lib.http.nativo) and the OpenSSL
// stack (a socket client over OpenSSL, lib.http.tls). Both verify the server
// certificate against the trusted roots (the system store, or the file named by
// SSL_CERT_FILE / CURL_CA_BUNDLE) and the host name, never follow redirects, and
// restrict TLS 1.2 to kCipherList and TLS 1.3 to kTls13Suites.
//
// A client object is used by one thread at a time; send() blocks and never throws.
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

enum class Stack { Native, OpenSSL };

struct Options {
  Stack stack = Stack::Native;
  int connectTimeoutMs = 0;   // 0: the stack's default
  int responseTimeoutMs = 0;  // longest wait for the next bytes of the reply; 0: none
  int maxRedirects = 0;       // only 0 is supported: redirects are never followed
  std::string userAgent = kUserAgent;
  bool keepAlive = false;  // reuse the connection between send() calls
};

// Receives each piece of the body as it arrives: the bytes, the announced content
// length (-1 when not announced) and the bytes received so far (this piece included).
// Returning false aborts the transfer.
using ChunkSink = std::function<bool(const char* data, std::size_t n, std::int64_t contentLength,
                                     std::int64_t received)>;

struct Request {
  std::string method = "GET";
  std::string url;  // absolute: scheme://host[:port]/path
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent for every method but GET when not empty or when the method is POST
  ChunkSink sink;    // when set, the body goes there instead of Response::body
  // Asked while waiting for bytes (native stack, about every second) and before each
  // piece; false aborts the transfer as the sink does.
  std::function<bool()> continuar;
};

struct Response {
  int status = 0;  // 0 when no answer came
  std::string body;
  std::string contentType;
  bool aborted = false;  // the sink stopped the transfer
};

class Client {
 public:
  virtual ~Client() = default;
  // false with the error text (form "HttpError: ...") when no HTTP answer came or the
  // sink aborted; true with the status otherwise (any status).
  virtual bool send(const Request& req, Response& res, std::string& pstrErro) = 0;
};

std::unique_ptr<Client> createClient(const Options& opt);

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
