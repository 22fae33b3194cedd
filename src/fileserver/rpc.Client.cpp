#include "fileserver/rpc.Client.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>

#include "http/client.h"
#include "platform/net.h"
#include "util/text.h"

namespace rpc {

const char* const kDatasnapContext = "DatasnapContext";
const char* const kDriverName = "DriverName";
const char* const kHostName = "HostName";
const char* const kPort = "Port";
const char* const kFilters = "Filters";
const char* const kCommunicationProtocol = "CommunicationProtocol";
const char* const kConnectTimeout = "ConnectTimeout";
const char* const kCommunicationTimeout = "CommunicationTimeout";
const char* const kAuthPassword = "DSAuthenticationPassword";
const char* const kAuthUser = "DSAuthenticationUser";

namespace {

// The whole text has to be a number: "8080x" stops after 4 of 5 characters and gives def. Empty
// text makes stol throw, which also gives def, so an unset setting and a malformed one end up the
// same.
int toInt(const std::string& s, int def) {
  try {
    std::size_t used = 0;
    long v = std::stol(s, &used);
    if (used != s.size()) return def;
    return static_cast<int>(v);
  } catch (...) {
    return def;
  }
}

}  // namespace

// ---------------------------------------------------------------- transports

class Transport {
 public:
  // Connection owns its transport through a pointer to this base, so destroying either kind
  // depends on this destructor being virtual.
  virtual ~Transport() = default;
  // One payload out, one payload back. Throws rpc::Error.
  virtual std::string roundTrip(const std::string& payload) = 0;
  virtual bool isOpen() const = 0;
  virtual void close() = 0;
};

namespace {

// Connecting is the TCP connection and the first exchange (the session's "open"):
// both together last at most the endpoint's connect time-out, so a port where
// something else listens and never answers a frame fails within it. Later
// exchanges wait the communication time-out.
class TcpTransport : public Transport {
 public:
  TcpTransport(const std::string& host, int port, int connectMs, int commMs)
      : commMs_(commMs),
        connectDeadline_(std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(connectMs > 0 ? connectMs : 10000)) {
    platform::Error e;
    if (!sock_.connect(host, port, connectMs > 0 ? connectMs : 10000, &e))
      throw Error(e.isTimeout() ? kTimeout : kConnectFailed,
                  // The system's own number beside its text: the client's code alone (124) says
                  // nothing of why the system refused.
                  "Não foi possível conectar a " + host + ":" + std::to_string(port) + ": " +
                      std::to_string(e.code()) + " " + e.message());
  }
  bool isOpen() const override { return sock_.isOpen(); }
  void close() override { sock_.close(); }

  std::string roundTrip(const std::string& payload) override {
    if (!sock_.isOpen()) throw Error(kNotConnected, "Conexão fechada");
    std::string frame = encodeFrame(payload);
    platform::Error e;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(commMs_);
    // For the first exchange the nearer deadline wins; the communication time-out can shorten the
    // wait but not extend it past connectDeadline_.
    if (!opened_) deadline = std::min(deadline, connectDeadline_);
    opened_ = true;
    // The send gets at least 1 ms even if the deadline has already passed; the receive loop then
    // finds no time left and reports the time-out.
    const int sendMs =
        std::max<int>(1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count()));
    if (!sock_.sendAll(frame.data(), frame.size(), sendMs, &e)) fail(e, true);
    // The decoder lives for one exchange, so bytes beyond the reply cannot be carried into the
    // next one. That is why they are looked for explicitly after the loop.
    FrameDecoder dec;
    std::string out;
    char buf[65536];
    for (;;) {
      // The remaining time is computed again on each pass against one deadline, so a server
      // sending a few bytes at a time cannot stretch the wait.
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0) {
        sock_.close();
        throw Error(kTimeout, "Tempo de espera pela resposta do servidor esgotado");
      }
      std::size_t got = 0;
      auto st = sock_.recvSome(buf, sizeof buf, left, got, &e);
      if (st == platform::TcpStream::RecvStatus::Data) {
        // After a bad frame the start of the next one is unknown, so the stream is dropped before
        // the decoder's error goes on to the caller.
        try {
          dec.feed(buf, got);
        } catch (...) {
          sock_.close();
          throw;
        }
        if (dec.next(out)) break;
        continue;
      }
      // Whatever ended the wait, the socket is closed. After a time-out this matters most: a late
      // reply left in the stream would be read as the answer to the next request.
      sock_.close();
      if (st == platform::TcpStream::RecvStatus::Closed)
        throw Error(kConnectionClosed, dec.midFrame()
                                           ? "Connection closed gracefully (resposta incompleta)"
                                           : "Connection closed gracefully");
      if (st == platform::TcpStream::RecvStatus::TimedOut)
        throw Error(kTimeout, "Tempo de espera pela resposta do servidor esgotado");
      fail(e, false);
    }
    // A reply is followed by nothing: extra bytes mean the stream is out of step.
    bool trailing = dec.pending() > 0;
    // The decoder sees only what was already received, so the socket is checked too, without
    // waiting. A close found here does not spoil the complete reply in out, which is still
    // returned.
    if (!trailing && sock_.readable()) {
      std::size_t got = 0;
      auto st = sock_.recvSome(buf, sizeof buf, 0, got, &e);
      if (st == platform::TcpStream::RecvStatus::Data) trailing = true;
      if (st == platform::TcpStream::RecvStatus::Closed) sock_.close();  // next call reports it
    }
    if (trailing) {
      sock_.close();
      throw Error(kProtocolError, "O servidor enviou mais dados do que o anunciado");
    }
    return out;
  }

 private:
  // Closes the socket before throwing, so isOpen() turns false and the next roundTrip() fails with
  // kNotConnected. A connection reset is reported as kConnectionClosed, like an orderly close by
  // the server.
  [[noreturn]] void fail(const platform::Error& e, bool sending) {
    sock_.close();
    if (e.isConnectionReset()) throw Error(kConnectionClosed, e.message());
    throw Error(kTransportError, std::string(sending ? "Erro enviando ao servidor: "
                                                     : "Erro recebendo do servidor: ") +
                                     e.message());
  }
  platform::TcpStream sock_;
  int commMs_;
  std::chrono::steady_clock::time_point connectDeadline_;
  bool opened_ = false;  // the first exchange has been made
};

class HttpTransport : public Transport {
 public:
  // As over tcp/ip, the first exchange (the session's "open") lasts at most the
  // connect time-out; later ones wait the communication time-out.
  HttpTransport(const std::string& host, int port, const std::string& context, int connectMs,
                int commMs)
      : connectDeadline_(std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(connectMs > 0 ? connectMs : 10000)) {
    std::string ctx = context;
    if (ctx.empty() || ctx.front() != '/') ctx = "/" + ctx;
    url_ = "http://" + host + ":" + std::to_string(port) + ctx;
    host_ = host;
    port_ = port;
    http::Options o;
    o.keepAlive = true;
    o.connectTimeoutMs = connectMs > 0 ? connectMs : 10000;
    o.totalTimeoutMs = commMs;
    o.maxBodyBytes = kDefaultMaxFrame;
    o.userAgent = "Tarnis";
    client_ = http::createClient(o);
  }
  bool isOpen() const override { return client_ != nullptr; }
  void close() override { client_.reset(); }

  std::string roundTrip(const std::string& payload) override {
    if (!client_) throw Error(kNotConnected, "Conexão fechada");
    http::Request req;
    req.method = "POST";
    req.url = url_;
    req.headers = {{"Content-Type", "application/json"}};
    req.body = payload;
    bool venceu = false;
    if (!opened_) {
      const auto limite = connectDeadline_;
      req.progress = [&venceu, limite](std::int64_t, std::int64_t) {
        if (std::chrono::steady_clock::now() < limite) return true;
        venceu = true;
        return false;
      };
    }
    const bool primeira = !opened_;
    opened_ = true;
    http::Response res;
    http::Error e;
    if (!client_->send(req, res, e)) {
      using K = http::Error::Kind;
      if (venceu) throw Error(kTimeout, "Tempo de espera pela resposta do servidor esgotado");
      if (e.kind == K::TooLarge)
        throw Error(kFrameTooLarge, "Resposta do servidor excede o limite de " +
                                        std::to_string(kDefaultMaxFrame) + " bytes");
      int code = kTransportError;
      if (e.kind == K::Connect) code = kConnectFailed;
      if (e.kind == K::Timeout) code = kTimeout;
      if (e.kind == K::Closed) code = kConnectionClosed;
      std::string t = std::string("Falha na requisição HTTP a ") + url_ + ": " + e.text;
      if (e.kind == K::Connect && primeira) t += motivoDoSistema();
      throw Error(code, t);
    }
    if (res.status != 200)
      throw Error(kHttpStatus,
                  "O servidor respondeu HTTP " + std::to_string(res.status) + " a " + url_);
    return std::move(res.body);
  }

 private:
  // The HTTP stacks name a failed connection by their own code (libcurl's 7, WinHTTP's
  // 12029), which says nothing of why: one direct attempt at the same address gives
  // the system's number and text (111 or 10061 for a refusal). Empty when that attempt
  // connects or fails without a number.
  std::string motivoDoSistema() const {
    platform::TcpStream s;
    platform::Error e;
    if (s.connect(host_, port_, 2000, &e) || e.code() == 0) return "";
    return " (" + std::to_string(e.code()) + " " + e.message() + ")";
  }

  std::unique_ptr<http::Client> client_;
  std::string url_;
  std::string host_;
  int port_ = 0;
  std::chrono::steady_clock::time_point connectDeadline_;
  bool opened_ = false;  // the first exchange has been made
};

}  // namespace

// ---------------------------------------------------------------- connection

Connection::Connection() = default;
Connection::~Connection() { close(); }

// Names match without regard to case. An unset name and one set to empty text both give "", so
// callers cannot tell them apart.
std::string Connection::param(const std::string& name) const {
  for (const auto& [k, v] : params_)
    if (text::iequals(k, name)) return v;
  return "";
}

// An existing setting keeps its position and its first spelling: setting "hostname" after
// "HostName" changes the value of "HostName" and adds no second entry.
void Connection::setParam(const std::string& name, const std::string& value) {
  for (auto& [k, v] : params_)
    if (text::iequals(k, name)) {
      v = value;
      return;
    }
  params_.emplace_back(name, value);
}

std::string Connection::paramsText() const {
  std::string out;
  for (const auto& [k, v] : params_) out += k + "=" + v + "\n";
  return out;
}

// Splits at the first '=', so "A=b=c" sets A to "b=c". Lines without '=' or with nothing before it
// are skipped, spaces are kept, and a repeated name keeps its last value because setParam()
// overwrites.
void Connection::setParamsText(const std::string& text) {
  params_.clear();
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline removes only the '\n', so text with CRLF line ends would otherwise leave a '\r' at
    // the end of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    setParam(line.substr(0, eq), line.substr(eq + 1));
  }
}

bool Connection::connected() const { return transport_ && transport_->isOpen(); }

// Can be called repeatedly or without a transport. request() holds the same mutex for its whole
// exchange, so a close from elsewhere waits for that exchange to finish. The mutex is not
// recursive: code already holding it must close the transport directly instead of calling this.
void Connection::close() noexcept {
  std::lock_guard<std::mutex> lock(mu_);
  if (transport_ && transport_->isOpen()) {
    transport_->close();  // the server ends the session when the stream closes
  }
  transport_.reset();
}

void Connection::open() {
  close();
  // Runs after the old connection is closed and before any setting is read, so the handler can
  // still fill in host, port or credentials for this attempt. An exception from it leaves the
  // connection closed.
  if (onBeforeConnect) onBeforeConnect(*this);
  std::string proto = text::lower(param(kCommunicationProtocol));
  if (proto.empty()) proto = "tcp/ip";
  if (proto != "tcp/ip" && proto != "http")
    throw Error(kNotSupported,
                "Protocolo de comunicação não suportado: " + param(kCommunicationProtocol));
  // Whitespace is removed before the test, so "{ }" counts as no filters, the same as empty text.
  // Anything else is refused here, before a connection is made.
  std::string filters = param(kFilters);
  std::string compact;
  for (char c : filters)
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  if (!compact.empty() && compact != "{}")
    throw Error(kNotSupported, "Filtros de transporte não suportados: " + filters);
  std::string host = param(kHostName);
  // A missing or malformed port becomes 0, which the range check below rejects together with an
  // empty host.
  int port = toInt(param(kPort), 0);
  if (host.empty() || port <= 0 || port > 65535)
    throw Error(kConnectFailed, "Endereço do servidor inválido: " + host + ":" + param(kPort));
  int connectMs = toInt(param(kConnectTimeout), 10000);
  int commMs = toInt(param(kCommunicationTimeout), 30000);
  // Only the communication time-out is corrected here; a connect time-out of zero or less is
  // replaced inside the transports.
  if (commMs <= 0) commMs = 30000;
  // Credentials and context are copied for use by request(), so changing these settings later has
  // no effect until the next open().
  user_ = param(kAuthUser);
  password_ = param(kAuthPassword);
  context_ = param(kDatasnapContext);
  if (context_.empty()) context_ = "datasnap/";
  httpTransport_ = proto == "http";
  std::unique_ptr<Transport> t;
  if (httpTransport_)
    t = std::make_unique<HttpTransport>(host, port, context_, connectMs, commMs);
  else
    t = std::make_unique<TcpTransport>(host, port, connectMs, commMs);
  {
    // The transport was built without the lock, as connecting may take seconds. If its constructor
    // throws, transport_ is still empty from the close() at the top.
    std::lock_guard<std::mutex> lock(mu_);
    transport_ = std::move(t);
  }
  Request r;
  r.op = "open";
  // A refused or failed "open" must not leave a usable transport behind. By the time the handler
  // runs, request() has released the mutex, so close() can take it.
  try {
    request(std::move(r));
  } catch (...) {
    close();
    throw;
  }
}

// Holds the mutex from numbering to the checked reply, so one exchange is in flight at a time and
// replies can be matched by number alone.
Reply Connection::request(Request req) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!transport_ || !transport_->isOpen()) throw Error(kNotConnected, "Não conectado ao servidor");
  req.seq = ++seq_;
  // Over tcp/ip the credentials go with "open" and the session belongs to the stream; over http
  // they go with each request.
  if (httpTransport_ || req.op == "open") {
    req.user = user_;
    req.password = password_;
    req.context = context_;
  }
  std::string text = transport_->roundTrip(encodeRequest(req));
  Reply rep = decodeReply(text);
  // Numbers start at 1 and a reply without "seq" decodes as 0, so a missing number fails here as
  // well. The transport is closed directly because mu_ is held.
  if (rep.seq != req.seq) {
    transport_->close();
    throw Error(kProtocolError, "Resposta fora de sequência do servidor");
  }
  // An error reported by the server leaves the transport open; the exchange itself was complete,
  // so further requests can follow.
  if (!rep.ok)
    throw Error(rep.code, rep.message.empty() ? "Erro " + std::to_string(rep.code) : rep.message);
  return rep;
}

// ---------------------------------------------------------------- commands

void Command::checkReady() const {
  if (!prepared_) throw Error(kNotPrepared, "Comando não preparado: " + text);
}

// The old parameter list is replaced only after the request succeeds; if it throws, an earlier
// preparation stays as it was. Each new parameter starts as a null of its declared type.
void Command::prepare() {
  if (commandType != "DataSnap.ServerMethod")
    throw Error(kNotSupported, "Tipo de comando não suportado: " + commandType);
  Request r;
  r.op = "prepare";
  r.method = text;
  Reply rep = conn_.request(std::move(r));
  params_.clear();
  for (const ParamDesc& d : rep.desc) params_.push_back(Param{d, Value::null(d.type)});
  prepared_ = true;
}

// Parameters are matched by position, outputs and result included, so the list must keep the order
// received by prepare(). The count is checked before any value is moved, so a wrong count leaves
// them all unchanged.
void Command::executeUpdate() {
  checkReady();
  Request r;
  r.op = "call";
  r.method = text;
  for (const Param& p : params_) r.params.push_back(p.value);
  Reply rep = conn_.request(std::move(r));
  if (rep.params.size() != params_.size())
    throw Error(kBadReply, "O servidor devolveu " + std::to_string(rep.params.size()) +
                               " parâmetros; esperados " + std::to_string(params_.size()));
  for (std::size_t i = 0; i < params_.size(); ++i) params_[i].value = std::move(rep.params[i]);
}

// Sends the parameters like executeUpdate() but takes just the table from the reply; the command's
// own parameter values stay as they were.
QueryResult Command::executeQuery() {
  checkReady();
  Request r;
  r.op = "query";
  r.method = text;
  for (const Param& p : params_) r.params.push_back(p.value);
  Reply rep = conn_.request(std::move(r));
  QueryResult q;
  q.columns = std::move(rep.columns);
  q.columnCodes = std::move(rep.columnCodes);
  q.rows = std::move(rep.rows);
  return q;
}

}  // namespace rpc
