// tarnis-tool kelm / ports / download: the Kelm file server's methods, its port map
// and its REST download, through the same client the installer uses.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/tool/tool.h"
#include "config/erp.ini.h"
#include "config/qon.lib.Dir.h"
#include "fileserver/kelm.dsc.h"

namespace {

// The command line after parsing. When ok is false the reason is already on stderr, and the
// commands answer with their usage text.
struct Args {
  std::vector<std::string> pos;
  std::string protocolo = "tcp/ip";
  std::string ini;
  bool ok = true;
};

Args parse(const std::vector<std::string>& a) {
  Args r;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // An option takes the next word whatever it is. As the last word it has no value, fails this
    // test and is reported by the branch below as unknown. Parsing goes on after an error, so
    // several wrong options are all named.
    if ((a[i] == "--protocol" || a[i] == "--ini") && i + 1 < a.size()) {
      (a[i] == "--protocol" ? r.protocolo : r.ini) = a[i + 1];
      ++i;
    } else if (a[i].rfind("--", 0) == 0) {
      std::fprintf(stderr, "opção desconhecida: %s\n", a[i].c_str());
      r.ok = false;
    } else {
      r.pos.push_back(a[i]);
    }
  }
  // Checked after the loop, so with a repeated --protocol only the last value counts.
  if (r.protocolo != "tcp/ip" && r.protocolo != "http") {
    std::fprintf(stderr, "--protocol é tcp/ip ou http\n");
    r.ok = false;
  }
  return r;
}

// Accepts 1 to 65535 and writes out only on success. stol stops at the first character that is no
// digit, so "used" is what refuses "211x"; empty or huge text makes it throw, which also gives
// false.
bool porta(const std::string& s, std::int32_t& out) {
  try {
    std::size_t used = 0;
    long v = std::stol(s, &used);
    if (used != s.size() || v <= 0 || v > 65535) return false;
    out = static_cast<std::int32_t>(v);
    return true;
  } catch (...) {
    return false;
  }
}

// Connects the process-wide client to HOST:PORT; prints the reason when it fails.
bool conecta(const Args& a, TrecIni_quilletComunicacao& rec) {
  // pos[0] and pos[1] are read without a check here: callers must have made sure of two positional
  // words.
  if (!porta(a.pos[1], rec.tcp)) {
    std::fprintf(stderr, "porta inválida: %s\n", a.pos[1].c_str());
    return false;
  }
  rec.host = rec.ip = a.pos[0];
  TlDScKelm::setProtocoloPadrao(a.protocolo);
  std::string erro;
  bool ok = TlDScKelm::global().inicializa(
      rec, nullptr, nullptr, [&erro](const TdssC::TRecCfgDSC&, const std::string& e) { erro = e; });
  // A failed connection is printed as a result on standard output, with the same "sucesso=" ending
  // the kelm methods use; a bad port goes to stderr instead.
  if (!ok) std::printf("não conectado: %s\nsucesso=0\n", erro.c_str());
  return ok;
}

// The INI configuration the port map goes into: --ini FILE, else the user's erp.ini;
// opened read-only, never saved by these commands.
void abreIni(const Args& a) {
  // getArquivoIni is asked only when no --ini was given. The global configuration takes ownership
  // of the new object.
  std::string arq = a.ini.empty() ? qlDir::getArquivoIni(1) : a.ini;
  TqIni::setGlobal(std::make_unique<TqIni>(arq, true, true));
}

int kelm(const std::vector<std::string>& args) {
  Args a = parse(args);
  if (!a.ok || a.pos.size() < 3) {
    std::fprintf(stderr, "uso: kelm HOST PORT METHOD [ARG] [--protocol tcp/ip|http]\n");
    return 2;
  }
  TrecIni_quilletComunicacao rec;
  if (!conecta(a, rec)) return 1;
  TlDScKelm& k = TlDScKelm::global();
  const std::string& m = a.pos[2];
  // A missing ARG gives 0, and so does text that atoi cannot read as a number.
  std::int32_t arg = a.pos.size() > 3 ? std::atoi(a.pos[3].c_str()) : 0;
  std::unique_ptr<TqlJSONObj> r;
  // Methods that answer with a TqlJSONObj share one way of printing. A name that matches none of
  // them leaves r null and goes on to the comparisons below. Both listaArquivos names make the
  // same call.
  if (m == "getPortasSC")
    r = k.getPortasSC();
  else if (m == "versaoQuillet")
    r = k.versaoQuillet();
  else if (m == "versaoQuilletFCx")
    r = k.versaoQuilletFCx();
  else if (m == "vovoruvaArqSI")
    r = k.vovoruvaArqSI();
  else if (m == "listaArquivos" || m == "listaArquivosV2")
    r = k.listaArquivos(arg);
  if (r) {
    std::printf("%s\nsucesso=%d\n", json::dumpCompact(r->toJson()).c_str(), r->sucesso() ? 1 : 0);
    return r->sucesso() ? 0 : 1;
  }
  // From here each method has its own result type and its own sign of failure: a null pointer
  // here, an empty text for the hash, 0 for the port.
  if (m == "dadosTarnis") {
    auto d = k.dadosTarnis();
    std::printf("%s\nsucesso=%d\n", d ? json::dumpCompact(*d).c_str() : "", d ? 1 : 0);
    return d ? 0 : 1;
  }
  if (m == "getHashCompleto" || m == "getHashCompletoV2") {
    std::string h = k.getHashCompleto(false, arg);
    std::printf("%s\nsucesso=%d\n", h.c_str(), h.empty() ? 0 : 1);
    return h.empty() ? 1 : 0;
  }
  if (m == "getPortaSocket") {
    std::int32_t p = k.getPortaSocket();
    std::printf("%d\nsucesso=%d\n", p, p ? 1 : 0);
    return p ? 0 : 1;
  }
  // An unknown name is noticed only after connecting, so with an unreachable server the same
  // mistake ends with 1 instead of 2.
  std::fprintf(stderr, "método desconhecido: %s\n", m.c_str());
  return 2;
}

int ports(const std::vector<std::string>& args) {
  Args a = parse(args);
  if (!a.ok || a.pos.size() != 2) {
    std::fprintf(stderr, "uso: ports HOST PORT [--protocol tcp/ip|http] [--ini FILE]\n");
    return 2;
  }
  // Must come before getPortasSCePreencheIni, which fills the global configuration that is read
  // back and printed below.
  abreIni(a);
  TrecIni_quilletComunicacao rec;
  if (!conecta(a, rec)) return 1;
  if (!TlDScKelm::global().getPortasSCePreencheIni(false)) {
    // The call above returns only a bool, so the port map is requested again to obtain an error
    // text; a null answer prints an empty line.
    auto r = TlDScKelm::global().getPortasSC();
    std::printf("%s\nsucesso=0\n", r ? r->erro().getMsgTecnicaCompleta().c_str() : "");
    return 1;
  }
  TqIni& i = *TqIni::global();
  // p writes one value in INI notation, such as "[db] porta=5432"; n turns a number into text and
  // passes it to p.
  auto p = [](const char* sec, const char* key, const std::string& v) {
    std::printf("[%s] %s=%s\n", sec, key, v.c_str());
  };
  auto n = [&](const char* sec, const char* key, std::int32_t v) {
    p(sec, key, std::to_string(v));
  };
  n("db", "porta", i.db().porta);
  n("kelm.comunicacao", "tcp", i.kelm().c.tcp);
  n("kelm.comunicacao", "tcpC", i.kelm().c.tcpC);
  n("sc.comunicacao", "mc", i.sc().c.mc);
  n("sc.comunicacao", "controle.usuario", i.sc().c.controleUsuario);
  n("sc.comunicacao", "http", i.sc().c.http);
  n("sc.comunicacao", "http.ge", i.sc().c.httpGE);
  p("sc.comunicacao", "ip", i.sc().c.ip_mc);
  p("sc.comunicacao", "host", i.sc().c.host_mc);
  n("scEFD.comunicacao", "socket", i.scEFD().c.socket);
  n("mobile.par", "portaDsWeb", i.mobile().par.portaDsWeb);
  n("mobile.par", "portaWeb", i.mobile().par.portaWeb);
  n("scEcommerce.comunica", "porta.dssHTTP", i.scEcommerce().c.portaDssHTTP);
  n("scCRU", "http", i.scCRU().http);
  n("scSinc", "http", i.scSinc().http);
  n("scSMS.comunicacao", "http", i.scSMS().c.http);
  p("servImp", "ip", i.servImp().ip);
  return 0;
}

int download(const std::vector<std::string>& args) {
  Args a = parse(args);
  if (!a.ok || a.pos.size() != 4) {
    std::fprintf(stderr,
                 "uso: download HOST PORT NAME DEST [--protocol tcp/ip|http] [--ini FILE]\n");
    return 2;
  }
  abreIni(a);
  TrecIni_quilletComunicacao rec;
  if (!conecta(a, rec)) return 1;
  TlDScKelm& k = TlDScKelm::global();
  // The port map is read into the configuration before the HTTP download is tried; without it the
  // command stops here and DEST is not passed on.
  if (!k.getPortasSCePreencheIni(false)) {
    std::printf("false\nNão foi possível ler o mapa de portas do servidor.\n");
    return 1;
  }
  std::string erro;
  // NAME is pos[2] and DEST is pos[3]; erro is printed only when the result is false.
  bool ok = k.downFilesStrHTTP(a.pos[2], a.pos[3], erro);
  if (ok) {
    std::printf("true\n");
    return 0;
  }
  std::printf("false\n%s\n", erro.c_str());
  return 1;
}

}  // namespace

TARNIS_TOOL_COMMAND("kelm", "HOST PORT METHOD [ARG] [--protocol tcp/ip|http]", kelm);
TARNIS_TOOL_COMMAND("ports", "HOST PORT [--protocol tcp/ip|http] [--ini FILE]", ports);
TARNIS_TOOL_COMMAND("download", "HOST PORT NAME DEST [--protocol tcp/ip|http] [--ini FILE]",
                    download);
