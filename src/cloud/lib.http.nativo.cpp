// The native HTTP stack over libcurl.
#include "cloud/lib.http.nativo.h"

#include <curl/curl.h>

#include <mutex>

namespace http {
namespace {

// The global setup of libcurl must run before any handle is created; the once flag makes clients
// built at the same time on several threads wait for a single run.
void iniciaCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared by send() and the libcurl callbacks; it borrows its pointers and lives on the stack
// of send() for one transfer.
struct Transferencia {
  CURL* curl = nullptr;
  const Request* req = nullptr;
  Response* res = nullptr;
  std::int64_t recebido = 0;
};

// libcurl passes 1 as the item size, so n is the byte count. Returning anything but n ends the
// transfer with an error, and the aborted flag lets send() tell a requested stop from a network
// failure.
size_t escreve(char* data, size_t, size_t n, void* user) {
  auto* t = static_cast<Transferencia*>(user);
  // Counted before the sink runs, because the sink is promised a total that includes this piece.
  t->recebido += static_cast<std::int64_t>(n);
  if (t->req->continuar && !t->req->continuar()) {
    t->res->aborted = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!t->req->sink) {
    t->res->body.append(data, n);
    return n;
  }
  curl_off_t cl = -1;
  if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) != CURLE_OK) cl = -1;
  if (!t->req->sink(data, n, static_cast<std::int64_t>(cl), t->recebido)) {
    t->res->aborted = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// libcurl calls this even while no data arrives, so a stop request is noticed on a stalled
// connection; a nonzero result aborts the transfer.
int progresso(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transferencia*>(user);
  if (t->req->continuar && !t->req->continuar()) {
    t->res->aborted = true;
    return 1;
  }
  return 0;
}

class NativeClient : public Client {
 public:
  explicit NativeClient(const Options& opt) : opt_(opt) { iniciaCurl(); }
  ~NativeClient() override {
    if (curl_) curl_easy_cleanup(curl_);
  }

  bool send(const Request& req, Response& res, std::string& pstrErro) override {
    res = Response{};
    pstrErro.clear();
    // Resetting clears the options of the previous request but keeps the open connections, which
    // is what makes reuse work. Without keepAlive each call starts from a new handle.
    if (!curl_ || !opt_.keepAlive) {
      if (curl_) curl_easy_cleanup(curl_);
      curl_ = curl_easy_init();
    } else {
      curl_easy_reset(curl_);
    }
    if (!curl_) {
      pstrErro = "HttpError: curl_easy_init";
      return false;
    }
    CURL* c = curl_;
    Transferencia t{c, &req, &res, 0};
    // Starts empty so that, after a failure, an empty buffer means libcurl gave no detail and the
    // generic text for the code is used.
    char erro[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which would affect the whole process when
    // several threads are running.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 0L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, opt_.userAgent.c_str());
    if (opt_.connectTimeoutMs > 0)
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opt_.connectTimeoutMs));
    if (opt_.responseTimeoutMs > 0) {
      // Less than 1 byte per second over the whole period counts as silence. The option takes
      // whole seconds, so the limit is rounded up: 1500 ms becomes 2 s, and 1 ms becomes 1 s
      // rather than 0, which would disable it.
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                       static_cast<long>((opt_.responseTimeoutMs + 999) / 1000));
    }
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // This sets the lowest version accepted; TLS 1.3 can still be negotiated, hence the separate
    // suite list below.
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_CIPHER_LIST, kCipherList);
    curl_easy_setopt(c, CURLOPT_TLS13_CIPHERS, kTls13Suites);
    const std::string ca = caBundle();
    if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    if (req.method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      // libcurl keeps only the pointer, so the request body must stay unchanged until the transfer
      // ends. The explicit size lets the body contain zero bytes.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      // Replaces just the verb; the body is still sent the way a POST sends it.
      if (req.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    curl_slist* cab = nullptr;
    for (const auto& [k, v] : req.headers) cab = curl_slist_append(cab, (k + ": " + v).c_str());
    // No "Expect: 100-continue" round trip for the small bodies of the services.
    cab = curl_slist_append(cab, "Expect:");
    if (!opt_.keepAlive) cab = curl_slist_append(cab, "Connection: close");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cab);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, escreve);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    if (req.continuar) {
      // Progress calls are off by default, and the callback would not run without this.
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progresso);
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    }

    const CURLcode rc = curl_easy_perform(c);
    // The handle only refers to the list, so it can be freed only once the transfer is over.
    curl_slist_free_all(cab);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    char* ct = nullptr;
    // The text belongs to the handle and is copied before a later send() resets or frees it.
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) res.contentType = ct;
    if (rc != CURLE_OK) {
      // A requested stop keeps the status already received; any other failure reports 0, even if
      // the reply broke off after its status line.
      res.status = res.aborted ? static_cast<int>(status) : 0;
      pstrErro = std::string("HttpError: ") +
                 (res.aborted ? "transfer aborted" : (erro[0] ? erro : curl_easy_strerror(rc))) +
                 " (" + std::to_string(static_cast<int>(rc)) + ")";
      return false;
    }
    res.status = static_cast<int>(status);
    return true;
  }

 private:
  Options opt_;
  CURL* curl_ = nullptr;
};

}  // namespace

std::unique_ptr<Client> createNativeClient(const Options& opt) {
  return std::make_unique<NativeClient>(opt);
}

}  // namespace http
