// cloud-sim: a simulator of the maker's cloud services for tests. One process serves,
// on every listener given, both services:
//   contract directory under "/v2" (internal) and "/asu" (external):
//     GET getUTC, POST auth, POST listaServidorPorClienteOuContrato, POST erpPortaGet,
//     POST espelho* (answer {"result":[[]]} or {"result":[{"sucesso":true}]})
//   update service under "" (internal) and "/gresh/sa" (external):
//     GET /getUTC, GET /v, POST /auth, POST /arq/dadosArquivo, POST /arq/downFilesStr,
//     POST /vovoruva/<operation>
// Tokens: POST auth must carry "Authorization: Bearer JWT", an HS256 JWT signed with
// the service's key (directory: TARNIS_SETTING_WSKEYJWT, update service:
// TARNIS_SETTING_SAWKEYJWT) whose "sub" is the body's "dta", "p" is dta + "idsis" and
// "t" is HMAC-SHA256(TARNIS_SETTING_TOKENHMACKEY, sub + ":" + p) in hex; anything else
// is answered 499. Authenticated calls need a bearer token this process handed out.
// Any other request is answered 404 and reported on standard error as unexpected.
//
// Usage: cloud-sim --data FILE [--listen http:PORT | https:PORT]... [--cert F --key F]
//   [--log FILE] [--expire-tokens N] [--empty-token] [--utc-body TEXT]
//   [--status ROUTE=CODE]... [--wrong-md5] [--wrong-size] [--oversize N]
//   [--slow-bytes-per-s N] [--utc-delay-ms N] [--raw ROUTE=TEXT]... [--endless ROUTE]...
//   [--drip ROUTE=MS]... [--reset-after-reply]
// --raw answers ROUTE with status 200 and TEXT; --endless answers it with 256 MiB
// without a length; --drip announces 1000 bytes and sends one every MS ms; a delayed
// clock (--utc-delay-ms) is logged when the request arrives, with status 0;
// --reset-after-reply closes every connection after its reply with a reset.
// ROUTE is the path after the service prefix ("/auth", "/getUTC", "/arq/downFilesStr",
// "/listaServidorPorClienteOuContrato"). Listens on 127.0.0.1 only. Prints "ready" on
// standard output once every listener is bound, followed by " KIND:PORT" for each
// listener (PORT 0 asks for a free port). Ends on SIGTERM/SIGINT. Data file:
//   {"contratos": [{"nrc": N, "servidores": [{"ids": N, "nr_porta": N,
//                                             "ip_interno": "A,B", "nm": "..."}]}],
//    "arquivos": [{"arq": "tarnis.exe", "idsis": 21, "tparq": 1, "caminho": PATH,
//                  optional "h" and "fs" to publish other metadata}],
//    "vovoruva": {"<operation>": reply object}}
#include <httplib.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using json = nlohmann::ordered_json;

namespace {

struct Config {
  std::string data, cert, key, log;
  std::vector<std::pair<std::string, int>> listen;
  int expireTokens = 0;
  bool emptyToken = false;
  bool utcBodySet = false;
  std::string utcBody;
  std::map<std::string, int> status;
  std::map<std::string, std::string> raw;  // --raw ROUTE=TEXT
  std::set<std::string> endless;           // --endless ROUTE
  std::map<std::string, int> drip;         // --drip ROUTE=MS
  bool wrongMd5 = false, wrongSize = false;
  long long oversize = 0;
  long long slowBps = 0;
  int utcDelayMs = 0;
  bool resetAfterReply = false;  // --reset-after-reply
};

Config cfg;
json dados;
std::mutex mu;
std::set<std::string> tokens;
std::atomic<int> expirados{0};
std::ofstream logFile;
std::vector<httplib::Server*> servidores;
std::atomic<bool> parando{false};  // SIGTERM: the slow replies give up at once

std::string env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

std::string hmacSha256(const std::string& k, const std::string& d) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  char dg[] = "SHA256";
  OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, dg, 0),
                    OSSL_PARAM_construct_end()};
  unsigned char out[64];
  size_t n = 0;
  static const unsigned char z = 0;
  EVP_MAC_init(ctx, k.empty() ? &z : reinterpret_cast<const unsigned char*>(k.data()), k.size(), p);
  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(d.data()), d.size());
  EVP_MAC_final(ctx, out, &n, sizeof out);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string hex(const std::string& b) {
  static const char* d = "0123456789abcdef";
  std::string r;
  for (unsigned char c : b) r += {d[c >> 4], d[c & 15]};
  return r;
}

std::string md5Hex(const std::string& b) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  EVP_Digest(b.data(), b.size(), out, &n, md, nullptr);
  EVP_MD_free(md);
  return hex(std::string(reinterpret_cast<char*>(out), n));
}

bool b64urlDecode(const std::string& s, std::string& out) {
  out.clear();
  int val = 0, bits = -8;
  for (char c : s) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '-')
      v = 62;
    else if (c == '_')
      v = 63;
    else
      return false;
    val = (val << 6) | v;
    bits += 6;
    if (bits >= 0) {
      out += static_cast<char>((val >> bits) & 0xFF);
      bits -= 8;
    }
  }
  return true;
}

void registra(const httplib::Request& req, int status) {
  std::lock_guard<std::mutex> l(mu);
  if (logFile.is_open()) {
    logFile << req.method << " " << req.path << " " << status << "\n";
    logFile.flush();
  }
}

std::string bearer(const httplib::Request& req) {
  const std::string a = req.get_header_value("Authorization");
  return a.rfind("Bearer ", 0) == 0 ? a.substr(7) : "";
}

// The JWT check of an auth request; "" when good, else the reason.
std::string verificaJwt(const std::string& jwt, const std::string& chave, const json& corpo) {
  if (chave.size() < 64) return "service key not configured";
  const std::size_t p1 = jwt.find('.'), p2 = jwt.rfind('.');
  if (p1 == std::string::npos || p2 == p1) return "not a JWS";
  std::string cab, carga, sig;
  if (!b64urlDecode(jwt.substr(0, p1), cab) ||
      !b64urlDecode(jwt.substr(p1 + 1, p2 - p1 - 1), carga) ||
      !b64urlDecode(jwt.substr(p2 + 1), sig))
    return "bad base64url";
  if (sig != hmacSha256(chave, jwt.substr(0, p2))) return "bad signature";
  const json h = json::parse(cab, nullptr, false), c = json::parse(carga, nullptr, false);
  if (!h.is_object() || h.value("alg", "") != "HS256") return "bad header";
  if (!c.is_object() || !c.contains("sub") || !c.contains("p") || !c.contains("t"))
    return "missing claims";
  const std::string sub = c["sub"].is_string() ? c["sub"].get<std::string>() : "";
  const std::string prova = c["p"].is_string() ? c["p"].get<std::string>() : "";
  const std::string t = c["t"].is_string() ? c["t"].get<std::string>() : "";
  const std::string hk = env("TARNIS_SETTING_TOKENHMACKEY");
  if (hk.empty() || t != hex(hmacSha256(hk, sub + ":" + prova))) return "bad t claim";
  if (!corpo.is_object() || !corpo.contains("dta") || !corpo["dta"].is_number_integer() ||
      !corpo.contains("idsis") || !corpo["idsis"].is_number_integer())
    return "bad body";
  const long long dta = corpo["dta"].get<long long>(), idsis = corpo["idsis"].get<long long>();
  if (sub != std::to_string(dta) || prova != std::to_string(dta + idsis))
    return "claims do not match the body";
  if (c.contains("exp") || c.contains("u")) return "unexpected claims";
  return "";
}

std::string novoToken() {
  static std::mt19937_64 g{std::random_device{}()};
  std::string r;
  for (int i = 0; i < 4; ++i) {
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(g()));
    r += b;
  }
  return r;
}

void responde(httplib::Response& res, int status, const std::string& body,
              const char* tipo = "application/json") {
  res.status = status;
  res.set_content(body, tipo);
}

// Misbehaviour or forced status for a route; true when answered.
bool forcado(const std::string& rota, const httplib::Request& req, httplib::Response& res) {
  if (const auto r = cfg.raw.find(rota); r != cfg.raw.end()) {
    responde(res, 200, r->second);
    registra(req, 200);
    return true;
  }
  if (cfg.endless.count(rota)) {
    // 256 MiB without a length: endless for any client that keeps it in memory.
    res.status = 200;
    res.set_chunked_content_provider("application/json", [](size_t off, httplib::DataSink& sink) {
      static const std::string bloco(64 << 10, '[');
      if (off >= (256u << 20) || parando) {
        sink.done();
        return true;
      }
      return sink.write(bloco.data(), bloco.size());
    });
    registra(req, 200);
    return true;
  }
  if (const auto d = cfg.drip.find(rota); d != cfg.drip.end()) {
    // 1000 bytes announced, one every N ms.
    const int ms = d->second;
    res.status = 200;
    res.set_content_provider(1000, "text/plain", [ms](size_t, size_t, httplib::DataSink& sink) {
      for (int i = 0; i < ms / 10 && !parando; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return !parando && sink.write("7", 1);
    });
    registra(req, 200);
    return true;
  }
  const auto it = cfg.status.find(rota);
  if (it == cfg.status.end()) return false;
  responde(res, it->second, "forced status " + std::to_string(it->second), "text/plain");
  registra(req, it->second);
  return true;
}

// The bearer check of an authenticated call; true when the request may go on.
bool autenticado(const httplib::Request& req, httplib::Response& res) {
  if (expirados.load() < cfg.expireTokens) {
    ++expirados;
    responde(res, 498, "token expirou", "text/plain");
    return false;
  }
  std::lock_guard<std::mutex> l(mu);
  if (!tokens.count(bearer(req))) {
    res.status = 499;
    res.set_content("erro no token", "text/plain");
    return false;
  }
  return true;
}

void getUTC(const std::string& rota, const httplib::Request& req, httplib::Response& res) {
  if (forcado(rota, req, res)) return;
  if (cfg.utcDelayMs > 0) {
    // Logged when it arrives: a client that gives up early must still be seen.
    registra(req, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(cfg.utcDelayMs));
    responde(res, 200, std::to_string(std::time(nullptr)), "text/plain");
    return;
  }
  const auto agora = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  responde(res, 200, cfg.utcBodySet ? cfg.utcBody : std::to_string(agora), "text/plain");
  registra(req, res.status);
}

void auth(const std::string& rota, const std::string& chave, const httplib::Request& req,
          httplib::Response& res) {
  if (forcado(rota, req, res)) return;
  const json corpo = json::parse(req.body, nullptr, false);
  const std::string motivo = verificaJwt(bearer(req), chave, corpo);
  if (!motivo.empty()) {
    std::cerr << "cloud-sim: auth refused: " << motivo << std::endl;
    responde(res, 499, "erro no token: " + motivo, "text/plain");
  } else {
    const std::string t = cfg.emptyToken ? "" : novoToken();
    if (!t.empty()) {
      std::lock_guard<std::mutex> l(mu);
      tokens.insert(t);
    }
    responde(res, 202, t, "text/plain");
  }
  registra(req, res.status);
}

const json& lista(const json& o, const char* nome) {
  static const json vazia = json::array();
  return o.is_object() && o.contains(nome) && o[nome].is_array() ? o[nome] : vazia;
}

const json* servidor(long long ids) {
  for (const auto& c : lista(dados, "contratos"))
    for (const auto& s : lista(c, "servidores"))
      if (s.value("ids", 0LL) == ids) return &s;
  return nullptr;
}

void diretorio(const std::string& rota, const httplib::Request& req, httplib::Response& res) {
  if (forcado(rota, req, res)) return;
  if (!autenticado(req, res)) {
    registra(req, res.status);
    return;
  }
  const json corpo = json::parse(req.body, nullptr, false);
  if (!corpo.is_object() || !corpo.contains("idServidor") || !corpo.contains("dados")) {
    responde(res, 462, "requisicao incorreta", "text/plain");
    registra(req, res.status);
    return;
  }
  const json& d = corpo["dados"];
  if (rota == "/listaServidorPorClienteOuContrato") {
    if (!d.is_number_integer()) {
      responde(res, 422, "dados nao processaveis", "text/plain");
    } else {
      json achados = json::array();
      for (const auto& c : lista(dados, "contratos"))
        if (c.value("nrc", 0LL) == d.get<long long>())
          for (const auto& s : lista(c, "servidores"))
            achados.push_back({{"ids", s.value("ids", 0LL)},
                               {"nrc", c.value("nrc", 0LL)},
                               {"nm", s.value("nm", "")}});
      responde(res, 200, json({{"result", json::array({achados})}}).dump());
    }
  } else if (rota == "/erpPortaGet") {
    const json* s = servidor(
        corpo["idServidor"].is_number_integer() ? corpo["idServidor"].get<long long>() : 0);
    if (!d.is_object() || !d.contains("idsis") || !d.contains("dsporta") || !d.contains("ini")) {
      responde(res, 422, "dados nao processaveis", "text/plain");
    } else if (!s) {
      responde(res, 200,
               json({{"result",
                      json::array({{{"sucesso", false}, {"erro", "servidor nao encontrado"}}})}})
                   .dump());
    } else {
      json r = {{"sucesso", true},
                {"nr_porta", s->value("nr_porta", 0)},
                {"ip_interno", s->value("ip_interno", "")}};
      responde(res, 200, json({{"result", json::array({r})}}).dump());
    }
  } else if (rota == "/espelhoLista") {
    responde(res, 200, "[]");
  } else {
    responde(res, 200, json({{"result", json::array({{{"sucesso", true}}})}}).dump());
  }
  registra(req, res.status);
}

const json* arquivo(const json& corpo) {
  if (!corpo.is_object()) return nullptr;
  for (const auto& a : lista(dados, "arquivos"))
    if (a.value("arq", "") == corpo.value("arq", "") &&
        a.value("idsis", 0) == corpo.value("idsis", -1) &&
        a.value("tparq", 0) == corpo.value("tparq", -1))
      return &a;
  return nullptr;
}

bool leArquivo(const json& a, std::string& conteudo) {
  std::ifstream f(a.value("caminho", ""), std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  conteudo = ss.str();
  return true;
}

void atualizacao(const std::string& rota, const httplib::Request& req, httplib::Response& res) {
  if (forcado(rota, req, res)) return;
  if (!autenticado(req, res)) {
    registra(req, res.status);
    return;
  }
  const json corpo = json::parse(req.body, nullptr, false);
  if (!corpo.is_object()) {
    responde(res, 462, "requisicao incorreta", "text/plain");
    registra(req, res.status);
    return;
  }
  if (rota == "/arq/dadosArquivo" || rota == "/arq/downFilesStr") {
    const json* a = arquivo(corpo);
    std::string conteudo;
    if (!a || !leArquivo(*a, conteudo)) {
      responde(res, 200, json({{"sucesso", false}, {"erro", "arquivo nao encontrado"}}).dump());
    } else if (rota == "/arq/dadosArquivo") {
      std::string h = md5Hex(conteudo);  // lower case on purpose: the client upper-cases it
      if (cfg.wrongMd5) h[0] = h[0] == '0' ? '1' : '0';
      const long long fs = static_cast<long long>(conteudo.size()) + (cfg.wrongSize ? 1 : 0);
      json r = {{"sucesso", true}, {"h", h}, {"fs", fs}};
      // A data file may publish other metadata: "h" and "fs" of the entry win, and an
      // "fs" of null leaves the size out.
      if (a->contains("h")) r["h"] = (*a)["h"];
      if (a->contains("fs")) {
        if ((*a)["fs"].is_null())
          r.erase("fs");
        else
          r["fs"] = (*a)["fs"];
      }
      responde(res, 200, r.dump());
    } else {
      if (cfg.oversize > 0) conteudo.append(static_cast<std::size_t>(cfg.oversize), '\0');
      if (cfg.slowBps > 0) {
        auto corpoPtr = std::make_shared<std::string>(std::move(conteudo));
        const long long passo = std::max(1LL, cfg.slowBps / 10);
        res.status = 200;
        res.set_content_provider(
            corpoPtr->size(), "application/octet-stream",
            [corpoPtr, passo](size_t off, size_t len, httplib::DataSink& sink) {
              const size_t n = std::min(len, static_cast<size_t>(passo));
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              return sink.write(corpoPtr->data() + off, n);
            });
      } else {
        responde(res, 200, conteudo, "application/octet-stream");
      }
    }
  } else if (rota.rfind("/vovoruva/", 0) == 0) {
    const std::string op = rota.substr(10);
    const json canned = dados.value("vovoruva", json::object());
    responde(res, 200, (canned.contains(op) ? canned[op] : json({{"sucesso", true}})).dump());
  } else {
    responde(res, 404, "unknown", "text/plain");
    std::cerr << "cloud-sim: unexpected request " << req.method << " " << req.path << std::endl;
  }
  registra(req, res.status);
}

void rotas(httplib::Server& s) {
  const std::string kw = env("TARNIS_SETTING_WSKEYJWT"), ks = env("TARNIS_SETTING_SAWKEYJWT");
  for (const std::string pre : {"/v2", "/asu"}) {
    s.Get(pre + "/getUTC",
          [pre](const httplib::Request& q, httplib::Response& r) { getUTC("/getUTC", q, r); });
    s.Post(pre + "/auth",
           [kw](const httplib::Request& q, httplib::Response& r) { auth("/auth", kw, q, r); });
    for (const char* op :
         {"listaServidorPorClienteOuContrato", "erpPortaGet", "espelhoCadastro", "espelhoJournal",
          "espelhoBaixado", "espelhoLimpaDta", "espelhoReini", "espelhoLista"}) {
      const std::string rota = std::string("/") + op;
      s.Post(pre + rota,
             [rota](const httplib::Request& q, httplib::Response& r) { diretorio(rota, q, r); });
    }
  }
  for (const std::string pre : {"", "/gresh/sa"}) {
    s.Get(pre + "/getUTC",
          [](const httplib::Request& q, httplib::Response& r) { getUTC("/getUTC", q, r); });
    s.Get(pre + "/v", [](const httplib::Request& q, httplib::Response& r) {
      if (forcado("/v", q, r)) return;
      responde(r, 202, "", "text/plain");
      registra(q, 202);
    });
    s.Post(pre + "/auth",
           [ks](const httplib::Request& q, httplib::Response& r) { auth("/auth", ks, q, r); });
    s.Post(pre + R"((/arq/dadosArquivo|/arq/downFilesStr|/vovoruva/[A-Za-z]+))",
           [pre](const httplib::Request& q, httplib::Response& r) {
             atualizacao(q.path.substr(pre.size()), q, r);
           });
  }
  s.set_error_handler([](const httplib::Request& q, httplib::Response& r) {
    if (r.status == 404) {
      std::cerr << "cloud-sim: unexpected request " << q.method << " " << q.path << std::endl;
      registra(q, 404);
    }
  });
}

void para(int) {
  parando = true;
  for (auto* s : servidores) s->stop();
}

int uso() {
  std::cerr << "usage: cloud-sim --data FILE [--listen http:PORT|https:PORT]... [--cert F --key F] "
               "[--log F]\n"
               "  [--expire-tokens N] [--empty-token] [--utc-body TEXT] [--status ROUTE=CODE]... "
               "[--wrong-md5]\n"
               "  [--wrong-size] [--oversize N] [--slow-bytes-per-s N] [--utc-delay-ms N]\n"
               "  [--raw ROUTE=TEXT]... [--endless ROUTE]... [--drip ROUTE=MS]... "
               "[--reset-after-reply]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto val = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value for " + a);
      return argv[++i];
    };
    // A whole number, or an error that names the option and the value.
    auto numero = [&](const std::string& t) -> long long {
      std::size_t usados = 0;
      long long n = 0;
      try {
        n = std::stoll(t, &usados);
      } catch (const std::exception&) {
        usados = 0;
      }
      if (t.empty() || usados != t.size())
        throw std::runtime_error("bad value for " + a + ": \"" + t + "\" is not a whole number");
      return n;
    };
    try {
      if (a == "--data")
        cfg.data = val();
      else if (a == "--cert")
        cfg.cert = val();
      else if (a == "--key")
        cfg.key = val();
      else if (a == "--log")
        cfg.log = val();
      else if (a == "--listen") {
        const std::string v = val();
        const std::size_t p = v.find(':');
        if (p == std::string::npos) return uso();
        cfg.listen.emplace_back(v.substr(0, p), static_cast<int>(numero(v.substr(p + 1))));
      } else if (a == "--expire-tokens")
        cfg.expireTokens = static_cast<int>(numero(val()));
      else if (a == "--empty-token")
        cfg.emptyToken = true;
      else if (a == "--utc-body") {
        cfg.utcBody = val();
        cfg.utcBodySet = true;
      } else if (a == "--status") {
        const std::string v = val();
        const std::size_t p = v.rfind('=');
        if (p == std::string::npos) return uso();
        std::string rota = v.substr(0, p);
        if (rota.empty() || rota[0] != '/') rota = "/" + rota;
        cfg.status[rota] = static_cast<int>(numero(v.substr(p + 1)));
      } else if (a == "--raw" || a == "--drip") {
        const std::string v = val();
        const std::size_t p = v.find('=');
        if (p == std::string::npos) return uso();
        std::string rota = v.substr(0, p);
        if (rota.empty() || rota[0] != '/') rota = "/" + rota;
        if (a == "--raw")
          cfg.raw[rota] = v.substr(p + 1);
        else
          cfg.drip[rota] = static_cast<int>(numero(v.substr(p + 1)));
      } else if (a == "--reset-after-reply") {
        cfg.resetAfterReply = true;
      } else if (a == "--endless") {
        std::string rota = val();
        if (rota.empty() || rota[0] != '/') rota = "/" + rota;
        cfg.endless.insert(rota);
      } else if (a == "--wrong-md5")
        cfg.wrongMd5 = true;
      else if (a == "--wrong-size")
        cfg.wrongSize = true;
      else if (a == "--oversize")
        cfg.oversize = numero(val());
      else if (a == "--utc-delay-ms")
        cfg.utcDelayMs = static_cast<int>(numero(val()));
      else if (a == "--slow-bytes-per-s")
        cfg.slowBps = numero(val());
      else {
        std::cerr << "cloud-sim: unknown option " << a << "\n";
        return uso();
      }
    } catch (const std::exception& e) {
      std::cerr << "cloud-sim: " << e.what() << "\n";
      return uso();
    }
  }
  if (cfg.listen.empty()) return uso();
  if (!cfg.data.empty()) {
    std::ifstream f(cfg.data);
    dados = json::parse(f, nullptr, false);
    if (dados.is_discarded() || !dados.is_object()) {
      std::cerr << "cloud-sim: " << cfg.data << " is not a JSON object\n";
      return 2;
    }
  } else {
    dados = json::object();
  }
  if (!cfg.log.empty()) logFile.open(cfg.log, std::ios::app);
  std::vector<std::unique_ptr<httplib::Server>> donos;
  std::string pronto = "ready";
  for (const auto& [tipo, porta] : cfg.listen) {
    std::unique_ptr<httplib::Server> s;
    if (tipo == "https") {
      if (cfg.cert.empty() || cfg.key.empty()) return uso();
      s = std::make_unique<httplib::SSLServer>(cfg.cert.c_str(), cfg.key.c_str());
    } else if (tipo == "http") {
      s = std::make_unique<httplib::Server>();
    } else {
      return uso();
    }
    if (!s->is_valid()) {
      std::cerr << "cloud-sim: bad certificate or key\n";
      return 2;
    }
    rotas(*s);
    // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, and then a
    // second simulator on the same port binds too and the kernel splits the
    // connections between the two. With the resetting switch, every reply closes its
    // connection and closing resets it (SO_LINGER 0 is inherited by the accepted
    // sockets): the client's next write meets a dead socket.
    const bool reinicia = cfg.resetAfterReply;
    s->set_socket_options([reinicia](socket_t sock) {
      int um = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
      if (reinicia) {
        linger l{1, 0};
        setsockopt(sock, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      }
    });
    if (cfg.resetAfterReply) {
      s->set_post_routing_handler([](const httplib::Request&, httplib::Response& r) {
        r.set_header("Connection", "close");
      });
    }
    const int p = porta == 0 ? s->bind_to_any_port("127.0.0.1")
                             : (s->bind_to_port("127.0.0.1", porta) ? porta : -1);
    if (p <= 0) {
      std::cerr << "cloud-sim: cannot bind 127.0.0.1:" << porta << "\n";
      return 3;
    }
    pronto += " " + tipo + ":" + std::to_string(p);
    servidores.push_back(s.get());
    donos.push_back(std::move(s));
  }
  std::signal(SIGTERM, para);
  std::signal(SIGINT, para);
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::thread> ts;
  for (auto* s : servidores) ts.emplace_back([s] { s->listen_after_bind(); });
  std::cout << pronto << std::endl;
  for (auto& t : ts) t.join();
  return 0;
}
