// kelm-sim Kelm service: the remote server methods of "TdssMArquivo" (and a test
// class "TdssMTeste"), the day-credential check, the fault switches, and the
// "tcp/ip" transport (frames over TCP, one thread per connection).
#include "kelm_service.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "fileserver/rpc.Credentials.h"
#include "platform/net.h"
#include "platform/platform.h"
#include "util/deploy.settings.h"
#include "util/lib.hash.h"

namespace sim::kelm {

using rpc::DataType;
using rpc::ParamDesc;
using rpc::ParamDirection;
using rpc::Value;
using json = nlohmann::ordered_json;

// Answers remote-method requests from one table that maps a method name to its parameter list and
// handler. A connection's thread decodes a frame and passes it to dispatch, which checks the
// session, applies the configured faults, runs the handler on a copy of the parameters and returns
// the reply to encode. Options and counters are process-wide function-local statics: option
// handlers fill the first during argument parsing, and the service factory stores the common
// options for the announced description. Over tcp/ip a session lives on one thread and needs no
// lock, while the unexpected-call list and the hash cache each have a mutex.
KelmOptions& kelmOptions() {
  static KelmOptions o;
  return o;
}

// The counters are atomics, so connection threads raise them without taking a lock.
Stats& stats() {
  static Stats s;
  return s;
}

std::string statsJson() {
  // The ordered JSON type keeps this insertion order in the output. Each counter is loaded on its
  // own, so calls that run meanwhile can show in one number and not yet in another.
  json j;
  j["connections"] = stats().connections.load();
  j["refused"] = stats().refused.load();
  j["calls"] = stats().calls.load();
  j["reloads"] = stats().reloads.load();
  j["downloads"] = stats().downloads.load();
  j["unexpected"] = stats().unexpected.load();
  return j.dump();
}

namespace {
std::mutex& unexpectedLock() {
  static std::mutex m;
  return m;
}
std::string& unexpectedText() {
  static std::string t;
  return t;
}
}  // namespace

void noteUnexpected(const std::string& what) {
  const auto& e = kelmOptions().expected;
  // The match is exact, including case. An unknown operation arrives here as "operation NAME", so
  // --expect has to hold that whole text to silence it.
  if (std::find(e.begin(), e.end(), what) != e.end()) return;
  stats().unexpected++;
  // Escaping turns a line break inside a name into plain characters, so one call stays one line in
  // the log and in the list.
  log("kelm", "unexpected call: " + printable(what));
  // Each call listed once (a client may prepare a method again before it gives up).
  const std::string line = printable(what) + "\n";
  std::lock_guard<std::mutex> lock(unexpectedLock());
  std::string& t = unexpectedText();
  // The leading newline on both sides makes the search compare whole lines: with "A.getX" listed,
  // a new "getX" is still added because a newline never comes right before it. The list takes no
  // more lines once it has reached 65536 bytes, but the counter keeps rising.
  if (t.size() < 65536 && ("\n" + t).find("\n" + line) == std::string::npos) t += line;
}

// Returns a copy made under the lock, so the caller can use it while other threads append.
std::string unexpectedList() {
  std::lock_guard<std::mutex> lock(unexpectedLock());
  return unexpectedText();
}

namespace {

// The 64-bit counterpart of parseInt. On failure the target keeps its old value and err holds the
// message.
bool longOpt(const std::string& v, long long min, long long max, long long& out, std::string& err) {
  try {
    std::size_t used = 0;
    long long x = std::stoll(v, &used);
    // stoll stops at the first character that is not a digit, so "12x" gives 12 with used = 2
    // against a size of 3 and is refused. The throw joins stoll's own exceptions for empty or
    // overflowing text, which gives all bad input the same message.
    if (used != v.size() || x < min || x > max) throw 0;
    out = x;
    return true;
  } catch (...) {
    err = "'" + v + "' is not a number in " + std::to_string(min) + ".." + std::to_string(max);
    return false;
  }
}

// The handler ignores the Options it is given and writes through the member pointer into
// kelmOptions(), where the methods read it.
OptionDef intOpt(const char* name, const char* help, int KelmOptions::*f, int min, int max) {
  return {name, "N", help, [f, min, max](Options&, const std::string& v, std::string& err) {
            return parseInt(v, min, max, kelmOptions().*f, err);
          }};
}
// Stores the path without looking at the disk, so a wrong path shows up only when a method uses
// it.
OptionDef textOpt(const char* name, const char* help, std::string KelmOptions::*f) {
  return {name, "FILE", help, [f](Options&, const std::string& v, std::string&) {
            kelmOptions().*f = v;
            return true;
          }};
}

// Constructed during static initialization, which puts these options in the table before main
// parses the arguments. An entry with a null value name is a plain switch.
const OptionRegistrar kelmOptionDefs({
    intOpt("--rpc-port", "serve the remote methods of TdssMArquivo on this TCP port",
           &KelmOptions::rpcPort, 1, 65535),
    {"--protocol", "tcp/ip|http", "transport of the remote methods (default tcp/ip)",
     [](Options&, const std::string& v, std::string& err) {
       if (v != "tcp/ip" && v != "http") {
         err = "--protocol is tcp/ip or http";
         return false;
       }
       kelmOptions().protocol = v;
       return true;
     }},
    intOpt("--http-port", "serve the REST paths (downFile, reloadIni, /sim/stats) on this TCP port",
           &KelmOptions::httpPort, 1, 65535),
    textOpt("--quillet", "the updater: served as quillet.exe, its hash published by versaoQuillet",
            &KelmOptions::quillet),
    textOpt("--ports", "JSON file with the port map answered by getPortasSC",
            &KelmOptions::portsFile),
    textOpt("--files", "folder of the other files served by downFile and downFilesStr",
            &KelmOptions::filesDir),
    {"--wrong-hash", nullptr, "publish a hash that does not match the updater",
     [](Options&, const std::string&, std::string&) {
       kelmOptions().wrongHash = true;
       return true;
     }},
    intOpt("--http-status", "answer every download with this HTTP status", &KelmOptions::httpStatus,
           100, 599),
    {"--truncate-download", "N", "send only N bytes of every download, then close the connection",
     [](Options&, const std::string& v, std::string& err) {
       // Zero is a valid cut (no bytes at all), so "off" is the default -1, which this range keeps
       // out of reach of the command line.
       return longOpt(v, 0, LLONG_MAX, kelmOptions().truncateDownload, err);
     }},
    intOpt("--drop-connection-after", "close a connection instead of answering its call number N+1",
           &KelmOptions::dropConnectionAfter, 0, INT_MAX),
    {"--slow-bytes-per-s", "N", "send downloads at about N bytes per second",
     [](Options&, const std::string& v, std::string& err) {
       return longOpt(v, 1, LLONG_MAX, kelmOptions().slowBytesPerS, err);
     }},
    intOpt("--error-code", "answer every call with this client error code", &KelmOptions::errorCode,
           1, INT_MAX),
    {"--expect", "A,B",
     "calls made on purpose that the service does not serve (CLASS.METHOD or a REST path)",
     [](Options&, const std::string& v, std::string&) {
       // Appends to the list, so a repeated --expect adds names instead of replacing the earlier
       // ones.
       for (auto& name : splitList(v, ',')) kelmOptions().expected.push_back(name);
       return true;
     }},
});

// ---------------------------------------------------------------- methods

struct Method {
  // Handlers address their values by position in this list, inputs, outputs and return value
  // alike. In each table entry one of call and query is set and the other is null, and dispatch
  // refuses a request for the null one.
  std::vector<ParamDesc> desc;
  // Gets every parameter (inputs set, outputs null) and fills the outputs.
  std::function<void(std::vector<Value>&)> call;
  // For methods that return a table.
  std::function<rpc::Reply(const std::vector<Value>&)> query;
};

ParamDesc in(const char* n, DataType t) { return {n, t, ParamDirection::In}; }
ParamDesc out(const char* n, DataType t) { return {n, t, ParamDirection::Out}; }
ParamDesc inout(const char* n, DataType t) { return {n, t, ParamDirection::InOut}; }
// The return value travels as an ordinary parameter. The methods below put it last, which is what
// lets jsonMethod write to p.back().
ParamDesc ret(DataType t) { return {"ReturnParameter", t, ParamDirection::Return}; }

// Holds default options until the service factory at the end of the file assigns the parsed ones.
Options& identity() {
  static Options o;
  return o;
}

// A file that cannot be opened gives an empty string and no error, so callers have to cope with
// empty text.
std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// dump() throws when a string is not valid UTF-8, for example a file name in another encoding.
// Handlers run inside the try block of dispatch, so the client then gets an error reply.
Value jsonValue(const json& j) { return Value::ofJson(DataType::Json, j.dump()); }

json portMap() {
  const auto& k = kelmOptions();
  json j = json::object();
  if (!k.portsFile.empty()) {
    // The file is read again on each call, so an edit takes effect without a restart. With the
    // last argument false, bad JSON gives a discarded value instead of an exception; that is not
    // an object, so the map stays empty.
    json f = json::parse(readText(k.portsFile), nullptr, false);
    if (f.is_object()) j = f;
  }
  // Added only when absent: a port file that says "sucesso": false keeps it and so announces a
  // failure.
  if (!j.contains("sucesso")) j["sucesso"] = true;
  return j;
}

json description() {
  const Options& o = identity();
  json j;
  j["sucesso"] = true;
  j["v"] = o.replyV;
  j["id"] = o.id;
  j["nm"] = o.name;
  j["host"] = o.host;
  j["kelm.c.tcp"] = o.kelmTcp;
  j["kelm.c.tcpC"] = o.kelmTcpc;
  j["ips"] = o.ips;
  j["tncid"] = o.tncid;
  j["tnc"] = o.tnc;
  j["contrato"] = o.contract;
  j["versao.int"] = o.versaoInt;
  j["versao.str"] = o.versaoStr;
  return j;
}

// The published hash of the updater, computed once per version of the file: a real
// server does not read the whole updater again for every versaoQuillet call. The
// cache is keyed by the file's size and modification time (to the nanosecond).
std::string quilletHash() {
  const auto& k = kelmOptions();
  if (k.quillet.empty()) return "";
  static std::mutex m;
  static std::uintmax_t cachedSize = 0;
  static std::filesystem::file_time_type cachedTime{};
  static std::string cached;
  // The error_code overloads report a missing file here instead of throwing. Such an error only
  // bypasses the cache; the hash is still attempted below.
  std::error_code ec1, ec2;
  const std::uintmax_t size = std::filesystem::file_size(k.quillet, ec1);
  const std::filesystem::file_time_type time = std::filesystem::last_write_time(k.quillet, ec2);
  std::string h;
  {
    // The lock covers the comparison and the copy, not the hashing. Two calls that miss the cache
    // together both read the file, but neither holds up the other.
    std::lock_guard<std::mutex> lock(m);
    if (!ec1 && !ec2 && !cached.empty() && size == cachedSize && time == cachedTime) h = cached;
  }
  if (h.empty()) {
    // Returns before the wrong-hash step, because stoull throws on an empty string.
    if (!hashArquivo(k.quillet, h)) return "";
    // Only a file that did not change while it was read is remembered.
    std::error_code ec3, ec4;
    // If the file is replaced halfway through the read, size or time differs from the values taken
    // before it. That hash is returned this once but not stored, so the next call computes it
    // again.
    if (!ec1 && !ec2 && std::filesystem::file_size(k.quillet, ec3) == size &&
        std::filesystem::last_write_time(k.quillet, ec4) == time && !ec3 && !ec4) {
      std::lock_guard<std::mutex> lock(m);
      cachedSize = size;
      cachedTime = time;
      cached = h;
    }
  }
  // Applied after the cache, which therefore keeps the true hash. The hash is handled as decimal
  // text: "41" is published as "42".
  if (k.wrongHash) h = std::to_string(std::stoull(h) + 1);
  return h;
}

std::vector<std::string> listFiles() {
  std::vector<std::string> names;
  // Listed whenever --quillet is given, without a check that the file exists. The name is the
  // published one, whatever the file is called on disk.
  if (!kelmOptions().quillet.empty()) names.push_back("quillet.exe");
  std::vector<platform::DirEntry> entries;
  if (!kelmOptions().filesDir.empty() && platform::listDirectory(kelmOptions().filesDir, entries))
    for (const auto& e : entries)
      if (!e.isDir) names.push_back(e.name);
  return names;
}

// Built on the first call, which C++ makes safe against concurrent callers, and constant
// afterwards, so connection threads search it without a lock. Keys are "CLASS.METHOD" and must
// match exactly.
const std::map<std::string, Method>& methods() {
  static const std::map<std::string, Method> m = [] {
    std::map<std::string, Method> t;
    // For methods without inputs, whose only parameter is the return value. The reference to the
    // table is used only while it is being built; f is copied into the stored handler because that
    // outlives this initializer.
    auto jsonMethod = [&](const char* name, std::function<json()> f) {
      t[name] = Method{{ret(DataType::Json)},
                       [f](std::vector<Value>& p) { p.back() = jsonValue(f()); },
                       nullptr};
    };
    jsonMethod("TdssMArquivo.getPortasSC", portMap);
    jsonMethod("TdssMArquivo.versaoQuillet", [] {
      json j;
      j["sucesso"] = true;
      j["h"] = quilletHash();
      return j;
    });
    jsonMethod("TdssMArquivo.versaoQuilletFCx", [] { return json{{"sucesso", true}, {"h", ""}}; });
    jsonMethod("TdssMArquivo.vovoruvaArqSI", [] { return json{{"sucesso", true}}; });
    jsonMethod("TdssMArquivo.dadosTarnis", description);
    t["TdssMArquivo.listaArquivosV2"] =
        Method{{in("pintIdSistema", DataType::Int32), ret(DataType::Json)},
               [](std::vector<Value>& p) {
                 // The system id is only echoed; it does not filter the list.
                 json j;
                 j["sucesso"] = true;
                 j["idSistema"] = p[0].i;
                 j["arquivos"] = listFiles();
                 p[1] = jsonValue(j);
               },
               nullptr};
    t["TdssMArquivo.getHashCompletoV2"] =
        Method{{in("pbolCompactado", DataType::Boolean), in("pintIdSistema", DataType::Int32),
                ret(DataType::WideString)},
               [](std::vector<Value>& p) {
                 // Joins "name=hash;" entries, so files a and b with hashes 11 and 12 give
                 // "a=11;b=12;". A file that cannot be hashed is left out. Neither input parameter
                 // affects the result.
                 std::string text;
                 for (const std::string& n : listFiles()) {
                   std::string h;
                   if (hashArquivo(fileForName(n), h)) text += n + "=" + h + ";";
                 }
                 p[2] = Value::ofText(DataType::WideString, text);
               },
               nullptr};
    t["TdssMArquivo.getPortaSocket"] =
        Method{{ret(DataType::Int32)},
               [](std::vector<Value>& p) {
                 json m = portMap();
                 // The port map wins when it holds a number. A port written as a JSON string, such
                 // as "9000", does not count, and the tcp/ip method port is answered instead.
                 int port = m.contains("kelm.c.socket") && m["kelm.c.socket"].is_number()
                                ? m["kelm.c.socket"].get<int>()
                                : kelmOptions().rpcPort;
                 p[0] = Value::ofInt(DataType::Int32, port);
               },
               nullptr};
    t["TdssMArquivo.downFilesStr"] =
        Method{{in("pstrNomeArq", DataType::WideString), inout("pintTamanho", DataType::Int64),
                out("pstrErro", DataType::WideString), ret(DataType::BinaryBlob)},
               [](std::vector<Value>& p) {
                 // A null name and a name fileForName refuses both end as an empty path, and so in
                 // the not-found branch.
                 std::string path = p[0].isNull ? "" : fileForName(p[0].s);
                 std::string data;
                 if (!path.empty() && platform::readFile(path, data)) {
                   // The size has to be taken before the move two lines down, which gives the
                   // contents away. The size sent by the client is not read.
                   p[1] = Value::ofInt(DataType::Int64, static_cast<std::int64_t>(data.size()));
                   p[2] = Value::ofText(DataType::WideString, "");
                   p[3] = Value::ofBlob(DataType::BinaryBlob, std::move(data));
                 } else {
                   // A missing file is reported inside a successful reply: size 0, the text in
                   // pstrErro and an empty blob. The client has to look at these values, not at
                   // the reply's status.
                   p[1] = Value::ofInt(DataType::Int64, 0);
                   p[2] = Value::ofText(DataType::WideString, "Arquivo não encontrado");
                   p[3] = Value::ofBlob(DataType::BinaryBlob, "");
                 }
               },
               nullptr};
    // Test class: shapes the real service does not have.
    t["TdssMTeste.ecoInOut"] =
        Method{{in("a", DataType::Int32), inout("b", DataType::Int32),
                out("texto", DataType::WideString), ret(DataType::Int32)},
               [](std::vector<Value>& p) {
                 // Both inputs are saved first because p[1] is overwritten before the sum is
                 // formed. With a=3 and b=4 the reply holds b=8, texto "a=3" and the return value
                 // 7.
                 std::int64_t a = p[0].i, b = p[1].i;
                 p[1] = Value::ofInt(DataType::Int32, b * 2);
                 p[2] = Value::ofText(DataType::WideString, "a=" + std::to_string(a));
                 p[3] = Value::ofInt(DataType::Int32, a + b);
               },
               nullptr};
    t["TdssMTeste.tipoInesperado"] = Method{{ret(DataType::Int32)},
                                            [](std::vector<Value>& p) {
                                              // The description promises Int32, but the value
                                              // carries text under a changed type code, so a
                                              // client meets a type that differs from what prepare
                                              // announced.
                                              p[0] = Value::ofText(DataType::WideString, "?");
                                              p[0].typeCode = 99;  // a type no client knows
                                              p[0].type = DataType::Unknown;
                                            },
                                            nullptr};
    t["TdssMTeste.erroMetodo"] =
        Method{{ret(DataType::Int32)},
               [](std::vector<Value>&) {
                 // Caught in dispatch, which sends this code and text to the client as a failed
                 // reply.
                 throw rpc::Error(rpc::kServerMethodError, "Falha simulada no método");
               },
               nullptr};
    t["TdssMTeste.lento"] = Method{{in("ms", DataType::Int32), ret(DataType::Int32)},
                                   [](std::vector<Value>& p) {
                                     // Sleeps on the connection's own thread: other connections go
                                     // on, but later requests on this one wait, and so does a stop
                                     // of the service.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(p[0].i));
                                     p[1] = Value::ofInt(DataType::Int32, 1);
                                   },
                                   nullptr};
    t["TdssMTeste.tabela"] = Method{
        {in("n", DataType::Int32), ret(DataType::Table)}, nullptr, [](const std::vector<Value>& p) {
          rpc::Reply r;
          r.ok = true;
          // A negative n selects the faulty table. n=3 gives "linha 0" to "linha 2", n=0 gives the
          // columns without rows, and n=-1 gives two rows whose text column has the unknown code.
          bool bad = p[0].i < 0;
          r.columns = {DataType::Int32, DataType::WideString};
          // The column code and the code of each value in the loop switch on the same flag, so the
          // header and the rows agree in the faulty table too.
          r.columnCodes = {6, bad ? 99 : 18};
          for (std::int64_t i = 0; i < (bad ? 2 : p[0].i); ++i) {
            Value s = Value::ofText(DataType::WideString, "linha " + std::to_string(i));
            if (bad) s.typeCode = 99, s.type = DataType::Unknown;
            r.rows.push_back({Value::ofInt(DataType::Int32, i), s});
          }
          return r;
        }};
    return t;
  }();
  return m;
}

// Either of two stored settings admits the user. The second is looked up only when the first does
// not match.
bool credentialsOk(const std::string& user, const std::string& password) {
  return rpc::checkCredentials(deploy::setting(rpc::credentialSettingName(false)), user,
                               password) ||
         rpc::checkCredentials(deploy::setting(rpc::credentialSettingName(true)), user, password);
}

// Echoes the request's sequence number, which ties the failure to its request.
rpc::Reply fail(std::uint64_t seq, int code, const std::string& msg) {
  rpc::Reply r;
  r.seq = seq;
  r.ok = false;
  r.code = code;
  r.message = msg;
  return r;
}

}  // namespace

std::string fileForName(const std::string& name) {
  // Refused before the name is joined to the folder, so it cannot lead out of it. The ".." test
  // covers the whole name, so "a..b" is refused as well.
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos)
    return "";
  const auto& k = kelmOptions();
  // The updater takes precedence over a file of the same name in the folder. Its existence is not
  // checked here; a caller finds out when it reads the file.
  if (name == "quillet.exe" && !k.quillet.empty()) return k.quillet;
  if (k.filesDir.empty()) return "";
  std::string p = platform::joinPath(k.filesDir, name);
  return platform::fileExists(p) ? p : "";
}

rpc::Reply dispatch(const rpc::Request& req, Session& s, bool httpTransport) {
  // Over tcp/ip only "open" carries the check and later requests rely on the session flag. Over
  // HTTP each request is checked again.
  if (req.op == "open" || httpTransport) {
    if (!credentialsOk(req.user, req.password)) {
      stats().refused++;
      // A failed attempt also withdraws an earlier success, so the session cannot continue on its
      // old login.
      s.authenticated = false;
      return fail(req.seq, rpc::kAuthenticationFailed, "Usuário ou senha inválidos");
    }
    if (req.op == "open") {
      stats().connections++;
      s.authenticated = true;
      rpc::Reply r;
      r.seq = req.seq;
      r.ok = true;
      return r;
    }
    s.authenticated = true;
  }
  if (!s.authenticated) return fail(req.seq, rpc::kAuthenticationFailed, "Sessão não autenticada");
  if (req.op == "close") {
    rpc::Reply r;
    r.seq = req.seq;
    r.ok = true;
    return r;
  }
  // The lookup result is used by all the branches below. An unknown operation is reported by its
  // own name, even if its method is missing too.
  auto it = methods().find(req.method);
  const bool known = req.op == "prepare" || req.op == "call" || req.op == "query";
  if (!known)
    noteUnexpected("operation " + req.op);
  else if (it == methods().end())
    noteUnexpected(req.method);
  // Answered ahead of the counters and fault switches, so preparing a method neither uses up a
  // call nor triggers a simulated error.
  if (req.op == "prepare") {
    if (it == methods().end())
      return fail(req.seq, rpc::kMethodNotFound, "Método não encontrado: " + req.method);
    rpc::Reply r;
    r.seq = req.seq;
    r.ok = true;
    r.desc = it->second.desc;
    return r;
  }
  if (req.op != "call" && req.op != "query")
    return fail(req.seq, rpc::kNotSupported, "Operação desconhecida");
  // Counted before the faults are applied, so calls that are dropped or answered with an error are
  // included.
  stats().calls++;
  s.calls++;
  const auto& k = kelmOptions();
  // With N=2, calls 1 and 2 are answered and the third raises s.calls to 3, which sets drop. N=0
  // drops the first call, and the default -1 turns the switch off.
  if (k.dropConnectionAfter >= 0 && s.calls > k.dropConnectionAfter) {
    s.drop = true;
    return fail(req.seq, rpc::kConnectionClosed, "");
  }
  // Comes before the method lookup result is tested, so an unknown method also gets the configured
  // code.
  if (k.errorCode)
    return fail(req.seq, k.errorCode, "Erro simulado " + std::to_string(k.errorCode));
  if (it == methods().end())
    return fail(req.seq, rpc::kMethodNotFound, "Método não encontrado: " + req.method);
  const Method& m = it->second;
  // The count includes outputs and the return value: ecoInOut needs four values. Handlers index
  // their parameters without bounds checks and depend on this test.
  if (req.params.size() != m.desc.size())
    return fail(req.seq, rpc::kParameterCount, "Número de parâmetros incorreto para " + req.method);
  try {
    if (req.op == "query") {
      if (!m.query) return fail(req.seq, rpc::kNotATable, req.method + " não retorna uma tabela");
      rpc::Reply r = m.query(req.params);
      r.seq = req.seq;
      return r;
    }
    if (!m.call)
      return fail(req.seq, rpc::kNotSupported, req.method + " só responde como consulta");
    // The request is const, so the handler works on a copy. The reply carries the whole list back,
    // inputs included, in the described order.
    std::vector<Value> p = req.params;
    m.call(p);
    rpc::Reply r;
    r.seq = req.seq;
    r.ok = true;
    r.params = std::move(p);
    return r;
  } catch (const rpc::Error& e) {
    // A handler that throws rpc::Error chooses its own code; other standard exceptions become
    // kServerMethodError below. Without these handlers an exception from a method could escape the
    // connection's thread and end the process.
    return fail(req.seq, e.code(), e.what());
  } catch (const std::exception& e) {
    return fail(req.seq, rpc::kServerMethodError, e.what());
  }
}

namespace {

// ---------------------------------------------------------------- tcp/ip transport

class TcpRpcService : public Service {
 public:
  explicit TcpRpcService(const Options& o) : bind_(o.bind) {}
  // Destroying a joinable std::thread ends the process, so the destructor stops the service too. A
  // second stop finds nothing left to join.
  ~TcpRpcService() override { stop(); }

  bool start(std::string& err) override {
    platform::Error e;
    // Listening starts here and not in the accept thread, so a port already in use makes start
    // fail and main can report it.
    if (!listener_.listen(bind_, kelmOptions().rpcPort, &e)) {
      err = "cannot listen on " + bind_ + ":" + std::to_string(kelmOptions().rpcPort) + ": " +
            e.message();
      return false;
    }
    accept_ = std::thread([this] { acceptLoop(); });
    log("kelm", "remote methods (tcp/ip) on " + bind_ + ":" + std::to_string(listener_.port()));
    return true;
  }

  void stop() override {
    // The flag goes first because the loops end only when they see it. The accept thread is joined
    // before the workers, since it could otherwise add another one, and the listener closes once
    // no thread uses it. Workers never take mu_, so joining them under it cannot deadlock.
    stopping_ = true;
    if (accept_.joinable()) accept_.join();
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& t : workers_)
      if (t.joinable()) t.join();
    workers_.clear();
    listener_.close();
  }

 private:
  void acceptLoop() {
    while (!stopping_) {
      platform::TcpStream s;
      // The wait is limited so that the loop returns to check stopping_ even when no client
      // connects.
      if (!listener_.accept(s, 200)) continue;
      std::lock_guard<std::mutex> lock(mu_);
      // The lambda is mutable because it moves its captured socket into serve, which then owns the
      // connection.
      workers_.emplace_back([this, sock = std::move(s)]() mutable { serve(std::move(sock)); });
    }
  }

  void serve(platform::TcpStream sock) {
    Session session;
    // Keeps an incomplete frame between reads: one split over two reads comes out after the
    // second. Several frames in one read are drained by the inner loop, in order.
    rpc::FrameDecoder dec;
    char buf[65536];
    while (!stopping_) {
      std::size_t got = 0;
      auto st = sock.recvSome(buf, sizeof buf, 200, got);
      if (st == platform::TcpStream::RecvStatus::TimedOut) continue;
      if (st != platform::TcpStream::RecvStatus::Data) return;
      std::string payload;
      try {
        dec.feed(buf, got);
      } catch (const std::exception& e) {
        // After a framing error the start of the next frame is unknown, so the connection ends
        // instead of reading on.
        log("kelm", std::string("bad frame from client: ") + e.what());
        return;
      }
      while (dec.next(payload)) {
        rpc::Reply rep;
        try {
          rep = dispatch(rpc::decodeRequest(payload), session, false);
        } catch (const rpc::Error& e) {
          // The request could not be decoded, so its sequence number is unknown and 0 is sent.
          rep = fail(0, e.code(), e.what());
        }
        // Checked before encoding, so the reply dispatch returned for a dropped call is never
        // sent. The counter already includes that call, hence the minus one in the log.
        if (session.drop) {
          log("kelm",
              "dropping the connection after " + std::to_string(session.calls - 1) + " calls");
          return;
        }
        std::string frame = rpc::encodeFrame(rpc::encodeReply(rep));
        if (!sock.sendAll(frame.data(), frame.size(), 30000)) return;
        if (!rep.ok && rep.code == rpc::kAuthenticationFailed) return;  // refused sessions end here
      }
    }
  }

  std::string bind_;
  platform::TcpListener listener_;
  std::thread accept_;
  // Written by the thread that stops the service and read by the accept and connection threads,
  // hence atomic.
  std::atomic<bool> stopping_{false};
  // Guards workers_, which the accept thread extends and stop() empties.
  std::mutex mu_;
  std::vector<std::thread> workers_;
};

const ServiceRegistrar kelmTcpService("kelm-rpc", [](const Options& o) -> std::unique_ptr<Service> {
  // Stored before the early return, so the description is filled in even when this service does
  // not run, as with the http transport.
  identity() = o;
  // A null result tells main that the service was not asked for; it is not an error.
  if (kelmOptions().rpcPort == 0 || kelmOptions().protocol != "tcp/ip") return nullptr;
  return std::make_unique<TcpRpcService>(o);
});

}  // namespace
}  // namespace sim::kelm
