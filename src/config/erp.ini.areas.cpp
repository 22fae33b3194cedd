// TqIni: the areas. Each area lists its keys once (bindArea); the same list reads the
// record (defaults applied), writes it back (only the keys a save writes) and answers
// valorEfetivo. Repair rules follow the reading in the area's reader.
#include <algorithm>
#include <cstdio>

#include "config/erp.ini.h"
#include "config/qon.lib.Dir.h"
#include "util/deploy.settings.h"
#include "util/lib.ip.nativo.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace {

// Loads the configuration file's areas into records, repairs bad values, and saves them or looks
// them up. bindArea is the one list of sections, keys and defaults; a Binder passed through it
// reads, writes or searches according to its mode. An accessor such as db() runs its reader while
// the record is null, and the reader creates the record before binding, so the two do not call
// each other forever. Writers bind in Write mode and then call updateFile, which writeAll
// postpones to one flush. readSC must come before readQuillet, which can correct a port the first
// one made up.
enum : unsigned {
  kR = 1,
  kW = 2,
  kRW = 3,
  // Changes what a save writes, not whether it writes: kW is tested separately, so this bit alone
  // stores nothing. kFix is therefore 3 | 4 = 7.
  kFixBit = 4,
  kFix = kRW | kFixBit /* the save writes the default */
};

// The values run from 0 without gaps, because findEfetivo counts from 0 up to aCount. A new area
// goes before aCount and needs its own case in bindArea, or it is silently skipped. One section
// may be spread over several areas, as gresh.comunicacao is over four, so that writeGresh can save
// it in stages.
enum Area {
  aDB,
  aSC_c,
  aSC_g,
  aGresh_g,
  aGresh_c,
  aGresh_ws,
  aGresh_saw,
  aGresh_rest,
  aGresh_db,
  aTNC,
  aKelm,
  aSCP_c,
  aSCP_sis,
  aSCP_udp,
  aSCR,
  aSCR_c,
  aSCSMS,
  aCert,
  aVovoruvaSis,
  aMobile,
  aQuillet_g,
  aQuillet_udp,
  aQuillet_ping,
  aQuillet_interno,
  aQuillet_internet,
  aQuillet_nupdt,
  aSCBck,
  aSCSAT_c,
  aSCSAT_ecf,
  aSCEFD,
  aManutencaoDB,
  aSCEcommerce,
  aServImp,
  aSrvCloud,
  aDBEspelho,
  aCRU,
  aSinc,
  aCount
};

std::string cloudHost() { return deploy::setting(deploy::kCloudHost); }

std::string builtinKey(const char* name) { return deploy::setting(name); }

// Fifteen significant digits keep a decimal value as it was typed: 2.0 becomes "2" and 0.1 stays
// "0.1" instead of showing the binary remainder. The longest such text is far below 64 characters.
std::string floatToStr(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// The root of the drive (or file system) that holds path, with its separator.
std::string driveRoot(const std::string& path) {
  // A path on drive D gives "D:" plus the separator, and /opt/tarnis gives only the separator. The
  // length test comes first so that an empty or one-character path is not indexed past its end.
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + platform::kPathSep;
  return std::string(1, platform::kPathSep);
}

// Creates the record on the first read and keeps the same object on later ones, so references that
// callers took from an accessor stay valid while the fields are refreshed. A later read starts
// from the old contents, not from fresh ones.
template <class T>
T& ensure(std::unique_ptr<T>& p) {
  if (!p) p = std::make_unique<T>();
  return *p;
}

// A null source means that area was not loaded there, and the target is left as it is. When both
// exist the value is assigned into the existing object, which keeps references to the target's
// record valid.
template <class T>
void copyRec(std::unique_ptr<T>& to, const std::unique_ptr<T>& from) {
  if (!from) return;
  if (to)
    *to = *from;
  else
    to = std::make_unique<T>(*from);
}

}  // namespace

// Holds one pass over one or more areas. The typed methods below share a shape: each tests the
// three modes in turn with the same section, key, field and default, so a key declared once cannot
// be read under one name and saved under another. The object keeps a reference to its TqIni and
// must not outlive it.
struct TqIni::Binder {
  enum Mode { Read, Write, Find };
  Binder(TqIni& i, Mode m) : ini(i), mode(m) {}
  TqIni& ini;
  Mode mode;
  std::string fSec, fKey;  // Find: the key asked for
  bool found = false;
  // Find: the value formatted as a save would format it, but taken from the record; for a kFix key
  // that can differ from the default a save writes.
  std::string text;

  bool match(const char* s, const char* k) const {
    return !found && ini::sameName(s, fSec) && ini::sameName(k, fKey);
  }
  void put(const char* s, const char* k, const std::string& v) { ini.FiniF.writeString(s, k, v); }

  // In Read mode the field gets the file's value or def; in Write mode the field is stored, or def
  // when kFixBit is set. With def 48 and a record value of 40, kRW writes "40" and kFix writes
  // "48". Find ignores the flags, so even a key that is not saved can be looked up. A field whose
  // flags lack kR is left untouched by a read.
  void i(const char* s, const char* k, std::int32_t& f, std::int32_t def, unsigned fl = kRW) {
    if (mode == Read && (fl & kR)) f = ini.readCustomInteger(s, k, def);
    if (mode == Write && (fl & kW)) put(s, k, std::to_string((fl & kFixBit) ? def : f));
    if (mode == Find && match(s, k)) found = true, text = std::to_string(f);
  }
  void b(const char* s, const char* k, bool& f, bool def, unsigned fl = kRW) {
    if (mode == Read && (fl & kR)) f = ini.readCustomBool(s, k, def);
    if (mode == Write && (fl & kW)) put(s, k, ((fl & kFixBit) ? def : f) ? "1" : "0");
    if (mode == Find && match(s, k)) found = true, text = f ? "1" : "0";
  }
  void str(const char* s, const char* k, std::string& f, const std::string& def,
           unsigned fl = kRW) {
    if (mode == Read && (fl & kR)) f = ini.readCustomString(s, k, def);
    if (mode == Write && (fl & kW)) put(s, k, (fl & kFixBit) ? def : f);
    if (mode == Find && match(s, k)) found = true, text = f;
  }
  // withTime picks the reader and the formatter together, so the read, the save and the lookup of
  // one key agree on its format.
  void date(const char* s, const char* k, TDateTime& f, TDateTime def, bool withTime,
            unsigned fl = kRW) {
    if (mode == Read && (fl & kR))
      f = withTime ? ini.readCustomDateTime(s, k, def) : ini.readCustomDate(s, k, def);
    TDateTime v = (fl & kFixBit) ? def : f;
    if (mode == Write && (fl & kW)) put(s, k, withTime ? dateTimeToStr(v) : dateToStr(v));
    if (mode == Find && match(s, k))
      found = true, text = withTime ? dateTimeToStr(f) : dateToStr(f);
  }
  void flt(const char* s, const char* k, double& f, double def, unsigned fl = kRW) {
    if (mode == Read && (fl & kR)) f = ini.readCustomFloat(s, k, def);
    if (mode == Write && (fl & kW)) put(s, k, floatToStr((fl & kFixBit) ? def : f));
    if (mode == Find && match(s, k)) found = true, text = floatToStr(f);
  }
  void bloco(const char* s, TrecIni_quilletComunicacao& r) {
    str(s, "host", r.host, "");
    str(s, "ip", r.ip, "");
    i(s, "tcp", r.tcp, 0);
    i(s, "mc", r.mc, 0);
    str(s, "proxy.usuario", r.proxy.usuario, "");
    str(s, "proxy.senha", r.proxy.senha, "");
    str(s, "proxy.host", r.proxy.host, "");
    i(s, "proxy.porta", r.proxy.porta, 0);
  }
};

// Each case fetches its record through the accessor. During a read the record already exists, so
// that is a plain dereference. During a save or a lookup, a record not loaded yet is first read
// from the file, repairs included, so saving an area nobody has touched writes back what its
// reader produced.
void TqIni::bindArea(Binder& b, int area) {
  switch (area) {
    case aDB: {
      const char* s = "db";
      auto& r = db();
      b.i(s, "porta", r.porta, 3025);
      b.str(s, "ip", r.ip, "");
      b.str(s, "host", r.host, "");
      // The enum travels through an integer because the binder has no enum method. The range is
      // checked only after a read: a file value outside tqldbsNulo to tqldbsLinux gives the record
      // tqldbsWindows. In the other modes tps already carries the record's value and r.tps is not
      // touched.
      std::int32_t tps = r.tps;
      b.i(s, "tps", tps, tqldbsWindows);
      if (b.mode == Binder::Read)
        r.tps = (tps >= tqldbsNulo && tps <= tqldbsLinux) ? TqlDBServer(tps) : tqldbsWindows;
      b.str(s, "db", r.db, "");
      b.str(s, "dir", r.dir,
            qlSis::isInterno() ? qlDir::getDiretorioRaiz() + "db" + platform::kPathSep : "");
      // Read but not saved: a value set by hand in the file is honoured and writeDB leaves the key
      // alone. desconectar and portaws follow the same rule.
      b.b(s, "manual", r.manual, false, kR);
      b.i(s, "minutoDesconectaConexaoOciosa", r.minutoDesconectaConexaoOciosa, 5);
      b.i(s, "nrMaxConexaoOciosa", r.nrMaxConexaoOciosa, 30);
      b.b(s, "desconectar", r.desconectar, false, kR);
      b.i(s, "pingar", r.pingar, 0);
      b.i(s, "pingarTempoMS", r.pingarTempoMS, 120000);
      b.i(s, "portaws", r.portaEspelhoWS, 20180, kR);
      break;
    }
    case aSC_c: {
      const char* s = "sc.comunicacao";
      auto& r = sc().c;
      b.i(s, "mc", r.mc, 0);
      b.i(s, "http", r.http, 3580);
      b.i(s, "http.ge", r.httpGE, 3582);
      b.i(s, "http.ws", r.httpWS, 3583);
      b.str(s, "ip", r.ip_mc, "127.0.0.1");
      b.str(s, "host", r.host_mc, "127.0.0.1");
      b.b(s, "manual", r.manual, false);
      b.i(s, "controle.usuario", r.controleUsuario, 23441);
      b.i(s, "controle.usuario.teste", r.controleUsuarioTeste, 0);
      b.b(s, "controle.usuario.forca", r.controleUsuarioForca, false, kR);
      break;
    }
    case aSC_g: {
      const char* s = "sc";
      auto& r = sc();
      b.b(s, "posto.monitora", r.p.monitorar, false);
      b.i(s, "acbr.timeout", r.acbr.timeout, 60000);
      b.b(s, "acbr.timeout.thread", r.acbr.timeout_thread, false);
      b.str(s, "acbr.ssllib", r.acbr.ssllib, "libWinCrypt");
      b.b(s, "logMemoria", r.logMemoria, false);
      break;
    }
    case aGresh_g: {
      const char* s = "gresh";
      auto& r = gresh().g;
      b.i(s, "servidor", r.servidor, 0);
      b.str(s, "nome", r.nome, "");
      b.date(s, "auto.data", r.autoData, 0, false);
      b.b(s, "cloud", r.cloud, false);
      break;
    }
    case aGresh_c: {
      auto& r = gresh().c;
      b.str("gresh.comunicacao", "ip", r.ip, cloudHost());
      b.str("gresh.comunicacao", "host", r.host, cloudHost());
      break;
    }
    case aGresh_ws: {
      const char* s = "gresh.comunicacao";
      auto& r = gresh().c;
      b.str(s, "wsHost", r.wsHost, cloudHost());
      b.i(s, "wsPorta", r.wsPorta, 0);
      b.b(s, "wsHTTPS", r.wsHTTPS, false);
      // Marked kR so the generic save skips the key; writeGresh hands it to writeKeyJWT, which
      // decides between storing and deleting. With kRW the built-in key would be written first and
      // only then removed again. sawKeyJWT and the httpKeyJWT of scR.comunicacao work the same
      // way.
      b.str(s, "wsKeyJWT", r.wsKeyJWT, builtinKey(deploy::kWsKeyJWT), kR);
      break;
    }
    case aGresh_saw: {
      const char* s = "gresh.comunicacao";
      auto& r = gresh().c;
      b.str(s, "sawHost", r.sawHost, cloudHost());
      b.i(s, "sawPorta", r.sawPorta, 0);
      b.b(s, "sawHTTPS", r.sawHTTPS, false);
      b.str(s, "sawKeyJWT", r.sawKeyJWT, builtinKey(deploy::kSawKeyJWT), kR);
      break;
    }
    case aGresh_rest: {
      const char* s = "gresh.comunicacao";
      auto& r = gresh().c;
      // Written but not read: whatever the file holds is ignored, and a save replaces it with the
      // record's value.
      b.i(s, "socketLC", r.socketLC, 0, kW);
      b.i(s, "socketSLg", r.socketSLg, 23421);
      b.i(s, "socketSSC", r.socketSSC, 23422);
      b.i(s, "socketSI", r.socketSI, 23423);
      b.i(s, "socketSN", r.socketSN, 23424);
      b.i(s, "rest", r.rest, 23425);
      b.i(s, "execRemotoHTTP", r.execRemotoHttp, 23427);
      b.i(s, "execRemotoTCP", r.execRemotoTcp, 23429);
      b.i(s, "timeOutConecta", r.lc.timeOutConecta, 10000);
      b.i(s, "timeOutMonitor", r.lc.timeOutMonitor, 2000);
      b.i(s, "timeOutLogin", r.lc.timeOutLogin, 10000);
      b.i(s, "timeOutResposta", r.lc.timeOutResposta, 10000);
      b.i(s, "timeOutRecebeBuf", r.lc.timeOutRecebeBuf, 5000);
      b.i(s, "minutosEntreTesteConexao", r.lc.minutosEntreTesteConexao, 5);
      break;
    }
    case aGresh_db: {
      auto& r = gresh().db;
      b.str("gresh.db", "ip", r.ip, "", kR);
      b.str("gresh.db", "db", r.db, "", kR);
      b.i("gresh.db", "porta", r.porta, 0, kR);
      break;
    }
    case aTNC: {
      auto& r = tnc();
      b.i("tnc", "id", r.id, 0);
      b.i("tnc", "contrato", r.contrato, 0);
      b.str("tnc", "tnc", r.tnc, "");
      break;
    }
    case aKelm: {
      auto& r = kelm().c;
      b.i("kelm.comunicacao", "tcp", r.tcp, 0);
      b.i("kelm.comunicacao", "tcpC", r.tcpC, 3561);
      break;
    }
    case aSCP_c: {
      auto& r = scp().c;
      b.i("scp.comunicacao", "http", r.http, 23414);
      b.i("scp.comunicacao", "socket", r.socket, 23415);
      b.i("scp.comunicacao", "nroTentativaIPExt", r.nroTentativaIPExt, 120);
      break;
    }
    case aSCP_sis: {
      const char* s = "scp.sis";
      auto& r = scp().sis;
      // Two defaults depend on interno and two on dev: without the keys, scEcommerce and scWS are
      // off when isInterno() is true, and scMonitor and scTask are off when isInternoDev() is
      // true. After the first save the keys are in the file, and the environment no longer
      // decides.
      const bool interno = qlSis::isInterno(), dev = qlSis::isInternoDev();
      b.b(s, "scu", r.scu, true);
      b.b(s, "scCRU", r.scCRU, true);
      b.b(s, "scSinc", r.scSinc, true);
      b.b(s, "scSMS", r.scSMS, true);
      b.b(s, "scMob", r.scMob, true);
      b.b(s, "scW", r.scW, true);
      b.b(s, "scCert", r.scCert, true);
      b.b(s, "scWApache", r.scWApache, true);
      b.b(s, "scL", r.scL, true);
      b.b(s, "scR", r.scR, true);
      b.b(s, "scSAT", r.scSAT, true);
      b.b(s, "scOT", r.scOT, true);
      b.b(s, "scEFD", r.scEFD, true);
      b.b(s, "scCorreios", r.scCorreios, true);
      b.b(s, "wmi", r.wmi, true, kR);
      b.b(s, "scEcommerce", r.scEcommerce, !interno);
      b.b(s, "scWS", r.scWS, !interno);
      b.b(s, "scMonitor", r.scMonitor, !dev);
      b.b(s, "scTask", r.scTask, !dev);
      b.date(s, "dtaUltimaConexaoGresh", r.dtaUltimaConexaoGresh, 0, true);
      break;
    }
    case aSCP_udp: {
      const char* s = "scp.udp";
      auto& r = scp().udp;
      // Zero stands for "not given" here: readSCP sees it and tries the key with the "udp." prefix
      // before it settles on 52000, 52050 or 5000. Putting the real defaults on these lines would
      // stop that second lookup.
      b.i(s, "ini", r.ini, 0);
      b.i(s, "fim", r.fim, 0);
      b.i(s, "timeOut", r.timeOut, 0);
      b.i(s, "nrPortas", r.nrPortas, 10);
      b.b(s, "aleatorio", r.aleatorio, true);
      b.b(s, "forca", r.forca, false, kR);
      break;
    }
    case aSCR: {
      auto& r = scR();
      b.i("scR", "max", r.max, 0);
      b.b("scR", "logSQL", r.logSQL, false, kR);
      break;
    }
    case aSCR_c: {
      const char* s = "scR.comunicacao";
      auto& r = scR().c;
      b.i(s, "intervaloErroRecebimentoMin", r.intervaloErroRecebimentoMin, 30);
      b.i(s, "socket", r.socket, 23426);
      b.str(s, "httpKeyJWT", r.httpKeyJWT, builtinKey(deploy::kHttpKeyJWT), kR);
      break;
    }
    case aSCSMS:
      b.i("scSMS.comunicacao", "http", scSMS().c.http, 23413);
      break;
    case aCert:
      b.i("scCert.comunicacao", "http", scCert().c.http, 23419);
      break;
    case aVovoruvaSis: {
      auto& r = vovoruvaSis();
      b.str("vovoruva.sis", "host", r.host, cloudHost(), kR);
      b.str("vovoruva.sis", "ip", r.ip, cloudHost(), kR);
      b.str("vovoruva.sis", "temp", r.temp, "", kR);
      b.str("vovoruva.sis.sa", "host", r.sa.host, cloudHost(), kR);
      b.str("vovoruva.sis.sa", "ip", r.sa.ip, cloudHost(), kR);
      b.i("vovoruva.sis.sa", "tcp", r.sa.tcp, 23405, kR);
      b.i("vovoruva.sis.sa", "socket", r.sa.socket, 23410, kR);
      break;
    }
    case aMobile: {
      auto& r = mobile().par;
      b.i("mobile.par", "portaDsWeb", r.portaDsWeb, 3570);
      b.i("mobile.par", "portaWeb", r.portaWeb, 3574);
      b.i("mobile.par", "transferencia.mb.imagem", r.transferenciaMBImagem, 15);
      break;
    }
    case aQuillet_g: {
      auto& r = quillet();
      b.b("quillet", "par.SelectDB", r.g.selectDB, false);
      b.b("quillet", "par.updt", r.g.updt, true);
      b.b("quillet", "Internet", r.g.internet, false);
      b.b("quillet", "servidor.procura", r.s.procura, true);
      break;
    }
    case aQuillet_udp: {
      auto& r = quillet().udp;
      b.i("quillet.udp", "udp.PortaMinima", r.ini, 52000);
      b.i("quillet.udp", "udp.PortaMaxima", r.fim, 52050);
      b.i("quillet.udp", "udp.TimeOut", r.timeOut, 5000);
      break;
    }
    case aQuillet_ping: {
      auto& r = quillet().ping;
      b.i("quillet.ping", "ping.NroTentativa", r.tentativa, 4);
      b.i("quillet.ping", "ping.TamanhoDoPacote", r.pacoteTamanho, 32);
      break;
    }
    case aQuillet_interno:
      b.bloco("quillet.interno", quillet().interno);
      break;
    case aQuillet_internet:
      b.bloco("quillet.internet", quillet().internet);
      break;
    case aQuillet_nupdt:
      b.bloco("quillet.nupdt", quillet().nupdt);
      break;
    case aSCBck: {
      auto& r = scBck();
      b.i("scBck.comunicacao", "socket", r.c.socket, 23428);
      b.str("scBck.geral", "temp", r.g.temp, "");
      break;
    }
    case aSCSAT_c: {
      auto& r = scSAT().c;
      b.str("scSAT.comunicacao", "nome.dll", r.nomeDll, "SATDLL.dll");
      b.i("scSAT.comunicacao", "porta.http", r.portaHttp, 3572);
      break;
    }
    case aSCSAT_ecf: {
      const char* s = "scSAT.ecf";
      auto& r = scSAT().ecf;
      // With kFix a value edited by hand is used when it is read, but the next writeSCSAT puts the
      // default back in the file while the record keeps the edited one. With colunas.fonteNormal
      // at 40, the read gives 40 and the save writes 48. fonteExpandida is the exception: it is
      // read and not written.
      b.str(s, "porta", r.porta, "COM1", kFix);
      b.str(s, "modelo", r.modelo, "ppEscBematech", kFix);
      b.str(s, "pagina.codigo", r.paginaCodigo, "pc850", kFix);
      b.i(s, "config.barras.mostrarCodigo", r.configBarrasMostrarCodigo, 1, kFix);
      b.i(s, "ImprimeLogoLateral", r.imprimeLogoLateral, 1, kFix);
      b.i(s, "config.barras.larguraLinha", r.configBarrasLarguraLinha, 0, kFix);
      b.i(s, "config.barras.altura", r.configBarrasAltura, 0, kFix);
      b.i(s, "config.barras.margem", r.configBarrasMargem, 0, kFix);
      b.i(s, "config.qrcode.tipo", r.configQrcodeTipo, 2, kFix);
      b.i(s, "config.qrcode.larguraModulo", r.configQrcodeLarguraModulo, 4, kFix);
      b.i(s, "config.qrcode.errorLevel", r.configQrcodeErrorLevel, 0, kFix);
      b.i(s, "linhas.entre.cupons", r.linhasEntreCupons, 0, kFix);
      b.i(s, "espaco.entreLinhas", r.espacoEntreLinhas, 0, kFix);
      b.i(s, "colunas.fonteNormal", r.colunasFonteNormal, 48, kFix);
      b.i(s, "cortaPapel", r.cortaPapel, 1, kFix);
      b.i(s, "timeOut", r.timeOut, 3, kFix);
      b.i(s, "serial.baud", r.serialBaud, 9600, kFix);
      b.i(s, "serial.data", r.serialData, 8, kFix);
      b.str(s, "serial.parity", r.serialParity, "pNone", kFix);
      b.str(s, "serial.stop", r.serialStop, "s1", kFix);
      b.str(s, "serial.handShake", r.serialHandShake, "hsNenhum", kFix);
      b.i(s, "serial.hardFlow", r.serialHardFlow, 0, kFix);
      b.i(s, "serial.softFlow", r.serialSoftFlow, 0, kFix);
      b.i(s, "serial.maxBandWidth", r.serialMaxBandWidth, 0, kFix);
      b.i(s, "serial.sendBytesCount", r.serialSendBytesCount, 0, kFix);
      b.i(s, "serial.sendBytesInterval", r.serialSendBytesInterval, 0, kFix);
      b.flt(s, "fonteExpandida", r.fonteExpandida, 2.0, kR);
      break;
    }
    case aSCEFD:
      b.i("scEFD.comunicacao", "socket", scEFD().c.socket, 23439);
      break;
    case aManutencaoDB: {
      auto& r = manutencaoDB();
      b.str("manutencao.db", "dir_bck", r.dir_bck, "");
      b.b("manutencao.db", "executando", r.executando, false);
      break;
    }
    case aSCEcommerce: {
      auto& r = scEcommerce().c;
      b.i("scEcommerce.comunica", "porta.dssHTTP", r.portaDssHTTP, 23446);
      b.b("scEcommerce.comunica", "reiniciar", r.reiniciar, true);
      break;
    }
    case aServImp:
      b.str("servImp", "ip", servImp().ip, "127.0.0.1", kR);
      break;
    case aSrvCloud:
      b.str("srvCloud", "username", srvCloud().username, lSisN::getUsuarioLogado());
      break;
    case aDBEspelho: {
      const char* s = "db.espelho";
      auto& r = dbEspelho();
      b.str(s, "wsIP", r.wsIP, cloudHost());
      b.i(s, "wsPorta", r.wsPorta, 36000);
      b.str(s, "redeIP", r.redeIP, "sistema0");
      b.str(s, "ftpIP", r.ftpIP, deploy::setting(deploy::kMirrorFtpHost));
      b.i(s, "ftpPorta", r.ftpPorta, 2122);
      b.b(s, "reiniAuto", r.reiniAuto, false);
      b.b(s, "verificaErroLog", r.verificaErroLog, false);
      b.b(s, "verificaReiniPendente", r.verificaReiniPendente, false);
      b.b(s, "verificaDownPendente", r.verificaDownPendente, false);
      b.b(s, "verificaDataPendente", r.verificaDataPendente, false);
      b.b(s, "verificaSegPendente", r.verificaSegPendente, true);
      b.str(s, "unidadeEspelhoRede", r.unidadeEspelhoRede, "");
      b.str(s, "dirBase", r.dirBase, "", kR);
      break;
    }
    case aCRU:
      b.i("scCRU", "http", scCRU().http, 3577);
      break;
    case aSinc: {
      auto& r = scSinc();
      b.i("scSinc", "http", r.http, 3578);
      b.str("scSinc", "wsIP", r.wsIP, cloudHost(), kR);
      b.i("scSinc", "wsPorta", r.wsPorta, 36000, kR);
      break;
    }
    default:
      break;
  }
}

// One Binder serves the whole list, and the areas are bound in the order given. The do-while
// wrapper makes the expansion a single statement, which writeQuillet needs because it uses the
// macro as the unbraced branch of an if with an else.
#define TQINI_BIND(mode, ...)                      \
  do {                                             \
    Binder b_(*this, Binder::mode);                \
    for (int a_ : {__VA_ARGS__}) bindArea(b_, a_); \
  } while (0)

// ---------------------------------------------------------------- readers

void TqIni::readDB() {
  // The record must exist before the bind: bindArea asks db() for it, and db() calls this reader
  // again as long as FrecDB is null. Each reader that binds keys starts this way.
  auto& r = ensure(FrecDB);
  // The old layout counts only when [db] lacks db or ip and [sc.db] is there. A file with both
  // keys in [db] is read from [db] even if the old section remains.
  bool legado = (!FiniF.valueExists("db", "db") || !FiniF.valueExists("db", "ip")) &&
                FiniF.sectionExists("sc.db");
  if (legado) {
    const char* s = "sc.db";
    r.porta = readCustomInteger(s, "porta", 3025);
    r.ip = readCustomString(s, "ip", "");
    r.host = readCustomString(s, "host", "");
    r.db = readCustomString(s, "local", "");
    r.dir = readCustomString(
        s, "dir", qlSis::isInterno() ? qlDir::getDiretorioRaiz() + "db" + platform::kPathSep : "");
    r.minutoDesconectaConexaoOciosa = readCustomInteger(s, "minutoDesconectaConexaoOciosa", 5);
    r.nrMaxConexaoOciosa = readCustomInteger(s, "nrMaxConexaoOciosa", 30);
    r.desconectar = readCustomBool(s, "desconectar", false);
    r.pingar = readCustomInteger(s, "pingar", 0);
    r.pingarTempoMS = readCustomInteger(s, "pingarTempoMS", 120000);
    r.tps = tqldbsWindows;
    r.manual = false;
    eraseOld();
  } else {
    TQINI_BIND(Read, aDB);
  }
  // The order of these four lines matters. ip and host first borrow from each other, and only if
  // both are blank do the local defaults apply: a blank ip with host "srv" gives "srv" twice,
  // while two blanks give the loopback address and "localhost". With the defaults first, a
  // configured host would never reach ip.
  if (r.ip.empty()) r.ip = r.host;
  if (r.host.empty()) r.host = r.ip;
  if (r.ip.empty()) r.ip = "127.0.0.1";
  if (r.host.empty()) r.host = "localhost";
  if (r.minutoDesconectaConexaoOciosa <= 0) r.minutoDesconectaConexaoOciosa = 5;
  if (r.nrMaxConexaoOciosa <= 0) r.nrMaxConexaoOciosa = 30;
  if (r.porta <= 0) r.porta = 3025;
}

void TqIni::readSC() {
  ensure(FrecSC);
  TQINI_BIND(Read, aSC_c, aSC_g);
  // Zero is also the default, so this covers a missing key as well. The flag remembers that 3500
  // was made up here and not configured; applyQuilletMC compares against the same 3500, so both
  // places change together.
  if (FrecSC->c.mc <= 0) {
    FbolSCPortaMCZerada = true;
    FrecSC->c.mc = 3500;
  }
}

void TqIni::readGresh() {
  auto& r = ensure(FrecGresh);
  TQINI_BIND(Read, aGresh_g, aGresh_c, aGresh_ws, aGresh_saw, aGresh_rest, aGresh_db);
  r.c.ip = deploy::renameRetired(r.c.ip, deploy::kCloudHostRetired);
  r.c.host = deploy::renameRetired(text::lower(r.c.host), deploy::kCloudHostRetiredDns);
  // A blank key would make every signed request fail: the built-in key stands in.
  if (text::trim(r.c.wsKeyJWT, text::kBlanks).empty()) r.c.wsKeyJWT = builtinKey(deploy::kWsKeyJWT);
  if (text::trim(r.c.sawKeyJWT, text::kBlanks).empty())
    r.c.sawKeyJWT = builtinKey(deploy::kSawKeyJWT);
  // Ports stay 0 unless one of the two conditions holds. The port test comes first, so a fully
  // configured file skips the environment checks, and ipExternoVorkel() is asked only when
  // isInterno() is false. The inner tests protect a configured port: wsPorta 0 with sawPorta 9000
  // becomes 23434 and 9000.
  if ((r.c.wsPorta <= 0 || r.c.sawPorta <= 0) && (qlSis::isInterno() || lIPn::ipExternoVorkel())) {
    if (r.c.wsPorta <= 0) r.c.wsPorta = 23434;
    if (r.c.sawPorta <= 0) r.c.sawPorta = 23435;
  }
}

void TqIni::readTNC() {
  ensure(FrecTnc);
  TQINI_BIND(Read, aTNC);
}
// No keys are bound for this record here: it is created with its initial values, so that the
// accessor has something to return. The other one-line readers do the same.
void TqIni::readGe() { ensure(FrecGE); }
void TqIni::readFCx() { ensure(FrecFCx); }
void TqIni::readSA() { ensure(FrecSA); }

void TqIni::readKelm() {
  ensure(FrecKelm);
  TQINI_BIND(Read, aKelm);
  FiniF.deleteKey("kelm.comunicacao", "web");
}

void TqIni::readSCP() {
  auto& u = ensure(FrecSCP).udp;
  TQINI_BIND(Read, aSCP_c, aSCP_sis, aSCP_udp);
  if (u.ini == 0) u.ini = readCustomInteger("scp.udp", "udp.ini", 52000);
  if (u.fim == 0) u.fim = readCustomInteger("scp.udp", "udp.fim", 52050);
  if (u.timeOut == 0) u.timeOut = readCustomInteger("scp.udp", "udp.timeOut", 5000);
  // The range may span at most 51 ports, both ends counted. With ini 52000, a fim of 53000 or
  // 51000 becomes 52050, while 52020 is kept. The sums are done in 64 bits because ini + 50 could
  // overflow near the top of a 32-bit number; ini 2147483640 gives the cap 2147483647.
  const std::int64_t ini = u.ini, fim = u.fim;
  if (fim < ini || fim > ini + 50)
    u.fim = static_cast<std::int32_t>(std::min<std::int64_t>(ini + 50, INT32_MAX));
}

void TqIni::readSCR() {
  auto& r = ensure(FrecSCR);
  TQINI_BIND(Read, aSCR, aSCR_c);
  if (r.c.intervaloErroRecebimentoMin < 1) r.c.intervaloErroRecebimentoMin = 30;
  // http has no key of its own; it copies socket at the moment of the read, so changing socket in
  // the record later does not move it.
  r.c.http = r.c.socket;
  if (text::trim(r.c.httpKeyJWT, text::kBlanks).empty())
    r.c.httpKeyJWT = builtinKey(deploy::kHttpKeyJWT);
}

void TqIni::readSCSMS() {
  ensure(FrecSCSMS);
  TQINI_BIND(Read, aSCSMS);
}
void TqIni::readERP() { ensure(FrecERP); }
void TqIni::readWSSC() { ensure(FrecWSSC); }

void TqIni::readCert() {
  ensure(FrecSCCert);
  TQINI_BIND(Read, aCert);
  FiniF.deleteKey("scCert.comunicacao", "web");
}

void TqIni::readEB() { ensure(FrecEB); }
void TqIni::readPonto() { ensure(FrecPonto); }
void TqIni::readPosto() { ensure(FrecPosto); }

void TqIni::readVovoruvaSis() {
  auto& r = ensure(FrecVovoruvaSis);
  TQINI_BIND(Read, aVovoruvaSis);
  r.ip = deploy::renameRetired(r.ip, deploy::kCloudHostRetired);
  r.sa.ip = deploy::renameRetired(r.sa.ip, deploy::kCloudHostRetired);
  r.temp = text::trim(r.temp, text::kBlanks);
}

void TqIni::readMobile() {
  ensure(FrecMobile);
  TQINI_BIND(Read, aMobile);
}

void TqIni::readQuillet() {
  ensure(FrecQuillet);
  TQINI_BIND(Read, aQuillet_g, aQuillet_udp, aQuillet_ping, aQuillet_interno, aQuillet_internet,
             aQuillet_nupdt);
  applyQuilletMC();
}

// Looks at the pointers and not at sc() or quillet(), so it does not trigger a read and cannot
// recurse into the reader that called it. The test for 3500 leaves alone a port that was changed
// after the read.
void TqIni::applyQuilletMC() {
  // [sc.comunicacao] had no usable "mc": the updater's active connection block knows it.
  if (!FbolSCPortaMCZerada || !FrecSC || !FrecQuillet || FrecSC->c.mc != 3500) return;
  const auto& q = *FrecQuillet;
  // internet wins over updt: with internet false and updt true the interno block decides, so its
  // mc of 3600 replaces 3500; with both false it is nupdt. A zero there keeps 3500.
  std::int32_t mc = q.g.internet ? q.internet.mc : q.g.updt ? q.interno.mc : q.nupdt.mc;
  if (mc > 0 && mc != FrecSC->c.mc) FrecSC->c.mc = mc;
}

void TqIni::readSCW() { ensure(FrecSCW); }
void TqIni::readSCWS() { ensure(FrecSCWS); }
void TqIni::readBIColetaDados() { ensure(FrecBIColetaDados); }
void TqIni::readSCWB() { ensure(FrecSCWB); }
void TqIni::readSCWApache() { ensure(FrecSCWApache); }

void TqIni::readSCBck() {
  auto& r = ensure(FrecSCBck);
  TQINI_BIND(Read, aSCBck);
  r.g.temp = text::trim(r.g.temp, text::kBlanks);
}

void TqIni::readSCSAT() {
  ensure(FrecSCSAT);
  TQINI_BIND(Read, aSCSAT_c, aSCSAT_ecf);
}
void TqIni::readSCOT() { ensure(FrecSCOT); }
void TqIni::readSCEFD() {
  ensure(FrecSCEFD);
  TQINI_BIND(Read, aSCEFD);
}
void TqIni::readSCCorreios() { ensure(FrecSCCorreios); }
void TqIni::readDisplay() { ensure(FrecDisplay); }
void TqIni::readLogin() { ensure(FrecLogin); }
void TqIni::readWTS() { ensure(FrecWTS); }
void TqIni::readManutencaoDB() {
  ensure(FrecManutencaoDB);
  TQINI_BIND(Read, aManutencaoDB);
}
void TqIni::readWtsCP() { ensure(FrecWtsCP); }
void TqIni::readSCEcommerce() {
  ensure(FrecSCEcommerce);
  TQINI_BIND(Read, aSCEcommerce);
}
void TqIni::readServImp() {
  ensure(FrecservImp);
  TQINI_BIND(Read, aServImp);
  FrecservImp->api = 3;
}
void TqIni::readSrvCloud() {
  ensure(FrecsrvCloud);
  TQINI_BIND(Read, aSrvCloud);
}

void TqIni::readDBEspelho() {
  auto& r = ensure(FrecDBEspelho);
  TQINI_BIND(Read, aDBEspelho);
  if (!r.unidadeEspelhoRede.empty())
    r.unidadeEspelhoRede = platform::includeTrailingSep(r.unidadeEspelhoRede);
  // Without the key the folder sits on the executable's drive, so an executable on D gives vorkel,
  // then espelho, under the root of D. dirBase is kR, so this computed path is not saved and
  // follows the executable when it moves to another drive.
  if (r.dirBase.empty()) {
    const std::string sep(1, platform::kPathSep);
    r.dirBase = driveRoot(qlDir::getDiretorioDoExe()) + "vorkel" + sep + "espelho" + sep;
  } else {
    r.dirBase = platform::includeTrailingSep(r.dirBase);
  }
  // Old ways to name the service host. A blank wsIP, one of these names, or the retired host from
  // the deployment settings is replaced by the current cloud host; other values are kept. The
  // retired setting counts only when it is not empty.
  static const char* const kAntigos[] = {"sistema0", "10.0.1.90", "10.0.1.230", "espelho"};
  bool antigo = text::trim(r.wsIP, text::kBlanks).empty();
  for (const char* a : kAntigos) antigo = antigo || ini::sameName(r.wsIP, a);
  const std::string former = deploy::setting(deploy::kMirrorHostRetired);
  antigo = antigo || (!former.empty() && ini::sameName(r.wsIP, former));
  if (antigo) r.wsIP = cloudHost();
  if (r.wsPorta == 3575) r.wsPorta = 36000;
}

void TqIni::readSCCRU() {
  ensure(FrecCRU);
  TQINI_BIND(Read, aCRU);
}
void TqIni::readSCSinc() {
  ensure(FrecSinc);
  TQINI_BIND(Read, aSinc);
}
void TqIni::readCatraca() { ensure(FrecCatraca); }

// Generates the variants that report failure instead of throwing. A reader that throws after
// creating its record leaves it in place with what was filled so far, and the accessor then
// returns it without reading again, so callers should look at the result.
#define TQINI_TRY(name)         \
  bool TqIni::tryRead##name() { \
    try {                       \
      read##name();             \
      return true;              \
    } catch (...) {             \
      return false;             \
    }                           \
  }
TQINI_TRY(Mobile)
TQINI_TRY(SCEFD)
TQINI_TRY(SCEcommerce)
TQINI_TRY(ServImp)
TQINI_TRY(SCCRU)
TQINI_TRY(SCSinc)
TQINI_TRY(DB)
TQINI_TRY(SCSMS)
TQINI_TRY(SC)
#undef TQINI_TRY

// ---------------------------------------------------------------- accessors

#define TQINI_REC(prop, field, reader)     \
  decltype(*TqIni::field)& TqIni::prop() { \
    if (!field) reader();                  \
    return *field;                         \
  }
TQINI_REC(db, FrecDB, readDB)
TQINI_REC(sc, FrecSC, readSC)
TQINI_REC(gresh, FrecGresh, readGresh)
TQINI_REC(tnc, FrecTnc, readTNC)
TQINI_REC(ge, FrecGE, readGe)
TQINI_REC(fcx, FrecFCx, readFCx)
TQINI_REC(sa, FrecSA, readSA)
TQINI_REC(kelm, FrecKelm, readKelm)
TQINI_REC(scCert, FrecSCCert, readCert)
TQINI_REC(scp, FrecSCP, readSCP)
TQINI_REC(scR, FrecSCR, readSCR)
TQINI_REC(scSMS, FrecSCSMS, readSCSMS)
TQINI_REC(eb, FrecEB, readEB)
TQINI_REC(mobile, FrecMobile, readMobile)
TQINI_REC(scw, FrecSCW, readSCW)
TQINI_REC(ponto, FrecPonto, readPonto)
TQINI_REC(posto, FrecPosto, readPosto)
TQINI_REC(vovoruvaSis, FrecVovoruvaSis, readVovoruvaSis)
TQINI_REC(quillet, FrecQuillet, readQuillet)
TQINI_REC(erp, FrecERP, readERP)
TQINI_REC(wsSC, FrecWSSC, readWSSC)
TQINI_REC(scwb, FrecSCWB, readSCWB)
TQINI_REC(scwApache, FrecSCWApache, readSCWApache)
TQINI_REC(scBck, FrecSCBck, readSCBck)
TQINI_REC(scSAT, FrecSCSAT, readSCSAT)
TQINI_REC(scOT, FrecSCOT, readSCOT)
TQINI_REC(scEFD, FrecSCEFD, readSCEFD)
TQINI_REC(scCorreios, FrecSCCorreios, readSCCorreios)
TQINI_REC(display, FrecDisplay, readDisplay)
TQINI_REC(login, FrecLogin, readLogin)
TQINI_REC(wts, FrecWTS, readWTS)
TQINI_REC(manutencaoDB, FrecManutencaoDB, readManutencaoDB)
TQINI_REC(wtsCP, FrecWtsCP, readWtsCP)
TQINI_REC(scEcommerce, FrecSCEcommerce, readSCEcommerce)
TQINI_REC(servImp, FrecservImp, readServImp)
TQINI_REC(srvCloud, FrecsrvCloud, readSrvCloud)
TQINI_REC(scws, FrecSCWS, readSCWS)
TQINI_REC(biColetaDados, FrecBIColetaDados, readBIColetaDados)
TQINI_REC(dbEspelho, FrecDBEspelho, readDBEspelho)
TQINI_REC(scCRU, FrecCRU, readSCCRU)
TQINI_REC(scSinc, FrecSinc, readSCSinc)
TQINI_REC(catraca, FrecCatraca, readCatraca)
#undef TQINI_REC

// ---------------------------------------------------------------- writers

void TqIni::writeKeyJWT(const std::string& pstrSecao, const std::string& pstrChave,
                        const std::string& pvalor, const char* psetting) {
  // The built-in key is never copied into the file: a reader without the key gets it
  // anyway, and the file may travel.
  if (text::trim(pvalor, text::kBlanks).empty() || pvalor == builtinKey(psetting))
    FiniF.deleteKey(pstrSecao, pstrChave);
  else
    FiniF.writeString(pstrSecao, pstrChave, pvalor);
}

void TqIni::writeDB() {
  TQINI_BIND(Write, aDB);
  updateFile();
}

void TqIni::writeSC() {
  TQINI_BIND(Write, aSC_c);
  updateFile();
  TQINI_BIND(Write, aSC_g);
  updateFile();
}

void TqIni::writeGresh(bool pbolForcaGravar) {
  (void)pbolForcaGravar;
  auto& c = gresh().c;
  // Saved in four stages, each with its own flush. The signing key of a stage is handled before
  // that stage's flush, since afterwards it would reach the file only with the next one. The
  // gresh.db area is left out, as its keys are all kR.
  TQINI_BIND(Write, aGresh_g);
  updateFile();
  TQINI_BIND(Write, aGresh_c, aGresh_ws);
  writeKeyJWT("gresh.comunicacao", "wsKeyJWT", c.wsKeyJWT, deploy::kWsKeyJWT);
  updateFile();
  TQINI_BIND(Write, aGresh_saw);
  writeKeyJWT("gresh.comunicacao", "sawKeyJWT", c.sawKeyJWT, deploy::kSawKeyJWT);
  updateFile();
  TQINI_BIND(Write, aGresh_rest);
  updateFile();
}

void TqIni::writeTNC() {
  TQINI_BIND(Write, aTNC);
  updateFile();
}
void TqIni::writeKelm() {
  TQINI_BIND(Write, aKelm);
  updateFile();
}
void TqIni::writeSCP() {
  TQINI_BIND(Write, aSCP_c, aSCP_sis, aSCP_udp);
  updateFile();
}
void TqIni::writeSCR() {
  TQINI_BIND(Write, aSCR, aSCR_c);
  writeKeyJWT("scR.comunicacao", "httpKeyJWT", scR().c.httpKeyJWT, deploy::kHttpKeyJWT);
  updateFile();
}
void TqIni::writeSCSMS() {
  TQINI_BIND(Write, aSCSMS);
  updateFile();
}
void TqIni::writeMobile() {
  TQINI_BIND(Write, aMobile);
  updateFile();
}
// The flag chooses what is saved: true limits the save to the general area and the interno block,
// while false, which writeAll and writeEstacao pass, saves all six areas. Keys outside the chosen
// areas are not written.
void TqIni::writeQuillet(bool pbolForcaGravar) {
  if (pbolForcaGravar)
    TQINI_BIND(Write, aQuillet_g, aQuillet_interno);
  else
    TQINI_BIND(Write, aQuillet_g, aQuillet_udp, aQuillet_ping, aQuillet_interno, aQuillet_internet,
               aQuillet_nupdt);
  updateFile();
}
void TqIni::writeCert() {
  TQINI_BIND(Write, aCert);
  updateFile();
}
void TqIni::writeSCBck() {
  TQINI_BIND(Write, aSCBck);
  updateFile();
}
void TqIni::writeSCSAT() {
  TQINI_BIND(Write, aSCSAT_c, aSCSAT_ecf);
  updateFile();
}
void TqIni::writeSCEFD() {
  TQINI_BIND(Write, aSCEFD);
  updateFile();
}
void TqIni::writeManutencaoDB() {
  TQINI_BIND(Write, aManutencaoDB);
  updateFile();
}
void TqIni::writeSCEcommerce() {
  TQINI_BIND(Write, aSCEcommerce);
  updateFile();
}
void TqIni::writeSrvCloud() {
  TQINI_BIND(Write, aSrvCloud);
  updateFile();
}
void TqIni::writeDBEspelho() {
  TQINI_BIND(Write, aDBEspelho);
  updateFile();
}
void TqIni::writeSCCRU() {
  TQINI_BIND(Write, aCRU);
  // This key belongs to the sc record and is bound in aSC_c, yet it is saved here too, so a save
  // of this area alone, as with only the cru flag in writeIni, also carries it.
  writeGenericoInt("sc.comunicacao", "controle.usuario", sc().c.controleUsuario);
  updateFile();
}
void TqIni::writeSCSinc() {
  TQINI_BIND(Write, aSinc);
  updateFile();
}

// ---------------------------------------------------------------- groups

void TqIni::readAll() {
  // readSC stands ahead of readQuillet, which relies on it. Running through this list also
  // refreshes records that were already loaded, so unsaved changes to keys that are read are lost.
  static void (TqIni::*const kOrdem[])() = {&TqIni::readDB,
                                            &TqIni::readSC,
                                            &TqIni::readGresh,
                                            &TqIni::readTNC,
                                            &TqIni::readGe,
                                            &TqIni::readFCx,
                                            &TqIni::readSA,
                                            &TqIni::readKelm,
                                            &TqIni::readSCP,
                                            &TqIni::readSCR,
                                            &TqIni::readSCSMS,
                                            &TqIni::readERP,
                                            &TqIni::readWSSC,
                                            &TqIni::readCert,
                                            &TqIni::readEB,
                                            &TqIni::readPonto,
                                            &TqIni::readPosto,
                                            &TqIni::readVovoruvaSis,
                                            &TqIni::readMobile,
                                            &TqIni::readQuillet,
                                            &TqIni::readSCW,
                                            &TqIni::readSCWS,
                                            &TqIni::readBIColetaDados,
                                            &TqIni::readSCWB,
                                            &TqIni::readSCWApache,
                                            &TqIni::readSCBck,
                                            &TqIni::readSCSAT,
                                            &TqIni::readSCOT,
                                            &TqIni::readSCEFD,
                                            &TqIni::readSCCorreios,
                                            &TqIni::readDisplay,
                                            &TqIni::readLogin,
                                            &TqIni::readWTS,
                                            &TqIni::readManutencaoDB,
                                            &TqIni::readWtsCP,
                                            &TqIni::readSCEcommerce,
                                            &TqIni::readServImp,
                                            &TqIni::readSrvCloud,
                                            &TqIni::readDBEspelho,
                                            &TqIni::readSCCRU,
                                            &TqIni::readSCSinc,
                                            &TqIni::readCatraca};
  for (auto f : kOrdem) (this->*f)();
}

void TqIni::readIni(const TrecIniAreas& p) { percorreAreas(p, true); }

void TqIni::writeIni(const TrecIniAreas& p) { percorreAreas(p, false); }

// One table drives both directions, so an area is read and saved under the same flag. The areas
// run in table order, whatever flags are set; sc stands before quillet for the port correction.
void TqIni::percorreAreas(const TrecIniAreas& p, bool pbolLer) {
  struct Passo {
    bool TrecIniAreas::*flag;
    void (TqIni::*read)();
    // A function rather than a member pointer, because a writer such as writeQuillet or writeGresh
    // takes an argument with a default, which a call through a member pointer cannot supply.
    void (*write)(TqIni&);
  };
  static const Passo kOrdem[] = {
      {&TrecIniAreas::db, &TqIni::readDB, [](TqIni& i) { i.writeDB(); }},
      {&TrecIniAreas::sc, &TqIni::readSC, [](TqIni& i) { i.writeSC(); }},
      {&TrecIniAreas::gresh, &TqIni::readGresh, [](TqIni& i) { i.writeGresh(); }},
      {&TrecIniAreas::tnc, &TqIni::readTNC, [](TqIni& i) { i.writeTNC(); }},
      {&TrecIniAreas::ge, &TqIni::readGe, [](TqIni& i) { i.writeGe(); }},
      {&TrecIniAreas::fcx, &TqIni::readFCx, [](TqIni& i) { i.writeFCx(); }},
      {&TrecIniAreas::sa, &TqIni::readSA, [](TqIni& i) { i.writeSA(); }},
      {&TrecIniAreas::kelm, &TqIni::readKelm, [](TqIni& i) { i.writeKelm(); }},
      {&TrecIniAreas::scp, &TqIni::readSCP, [](TqIni& i) { i.writeSCP(); }},
      {&TrecIniAreas::scR, &TqIni::readSCR, [](TqIni& i) { i.writeSCR(); }},
      {&TrecIniAreas::eb, &TqIni::readEB, [](TqIni& i) { i.writeEB(); }},
      {&TrecIniAreas::ponto, &TqIni::readPonto, [](TqIni& i) { i.writePonto(); }},
      {&TrecIniAreas::posto, &TqIni::readPosto, [](TqIni& i) { i.writePosto(); }},
      {&TrecIniAreas::vovoruvaSis, &TqIni::readVovoruvaSis, [](TqIni& i) { i.writeVovoruvaSis(); }},
      {&TrecIniAreas::mobile, &TqIni::readMobile, [](TqIni& i) { i.writeMobile(); }},
      {&TrecIniAreas::quillet, &TqIni::readQuillet, [](TqIni& i) { i.writeQuillet(); }},
      {&TrecIniAreas::scSMS, &TqIni::readSCSMS, [](TqIni& i) { i.writeSCSMS(); }},
      {&TrecIniAreas::erp, &TqIni::readERP, [](TqIni& i) { i.writeERP(); }},
      {&TrecIniAreas::certificado, &TqIni::readCert, [](TqIni& i) { i.writeCert(); }},
      {&TrecIniAreas::scw, &TqIni::readSCW, [](TqIni& i) { i.writeSCW(); }},
      {&TrecIniAreas::scwb, &TqIni::readSCWB, [](TqIni& i) { i.writeSCWB(); }},
      {&TrecIniAreas::scwApache, &TqIni::readSCWApache, [](TqIni& i) { i.writeSCWApache(); }},
      {&TrecIniAreas::scBck, &TqIni::readSCBck, [](TqIni& i) { i.writeSCBck(); }},
      {&TrecIniAreas::scSAT, &TqIni::readSCSAT, [](TqIni& i) { i.writeSCSAT(); }},
      {&TrecIniAreas::scOT, &TqIni::readSCOT, [](TqIni& i) { i.writeSCOT(); }},
      {&TrecIniAreas::scEFD, &TqIni::readSCEFD, [](TqIni& i) { i.writeSCEFD(); }},
      {&TrecIniAreas::scCorreios, &TqIni::readSCCorreios, [](TqIni& i) { i.writeSCCorreios(); }},
      {&TrecIniAreas::display, &TqIni::readDisplay, [](TqIni& i) { i.writeDisplay(); }},
      {&TrecIniAreas::login, &TqIni::readLogin, [](TqIni& i) { i.writeLogin(); }},
      {&TrecIniAreas::wts, &TqIni::readWTS, [](TqIni& i) { i.writeWTS(); }},
      {&TrecIniAreas::manutencaoDB, &TqIni::readManutencaoDB,
       [](TqIni& i) { i.writeManutencaoDB(); }},
      {&TrecIniAreas::wtsCP, &TqIni::readWtsCP, [](TqIni& i) { i.writeWtsCP(); }},
      {&TrecIniAreas::scEcommerce, &TqIni::readSCEcommerce, [](TqIni& i) { i.writeSCEcommerce(); }},
      {&TrecIniAreas::servImp, &TqIni::readServImp, [](TqIni& i) { i.writeServImp(); }},
      {&TrecIniAreas::srvCloud, &TqIni::readSrvCloud, [](TqIni& i) { i.writeSrvCloud(); }},
      {&TrecIniAreas::scws, &TqIni::readSCWS, [](TqIni& i) { i.writeSCWS(); }},
      {&TrecIniAreas::biColetaDados, &TqIni::readBIColetaDados,
       [](TqIni& i) { i.writeBIColetaDados(); }},
      {&TrecIniAreas::espelho, &TqIni::readDBEspelho, [](TqIni& i) { i.writeDBEspelho(); }},
      {&TrecIniAreas::cru, &TqIni::readSCCRU, [](TqIni& i) { i.writeSCCRU(); }},
      {&TrecIniAreas::sinc, &TqIni::readSCSinc, [](TqIni& i) { i.writeSCSinc(); }},
      {&TrecIniAreas::catraca, &TqIni::readCatraca, [](TqIni& i) { i.writeCatraca(); }},
  };
  for (const auto& passo : kOrdem)
    if (p.*passo.flag) {
      if (pbolLer)
        (this->*passo.read)();
      else
        passo.write(*this);
    }
  // This record has no flag and no row in the table, so each read call fills it, even with no flag
  // set.
  if (pbolLer) readWSSC();
}

// Saves the areas in a fixed order, with eraseOld last so that it runs after the current sections
// are set. pproc gets a step's name before the step runs, so if one throws, the last name reported
// is the step that failed. pbolForcarGravar lifts the read-only state while the steps run.
void TqIni::writeAll(bool pbolForcarGravar, const TprocIniProgresso& pproc) {
  struct Passo {
    const char* nome;
    void (*fn)(TqIni&);
  };
  static const Passo kPassos[] = {
      {"writeDB", [](TqIni& i) { i.writeDB(); }},
      {"writeSC", [](TqIni& i) { i.writeSC(); }},
      {"writeGresh", [](TqIni& i) { i.writeGresh(); }},
      {"writeTNC", [](TqIni& i) { i.writeTNC(); }},
      {"writeGe", [](TqIni& i) { i.writeGe(); }},
      {"writeFCx", [](TqIni& i) { i.writeFCx(); }},
      {"writeSA", [](TqIni& i) { i.writeSA(); }},
      {"writeKelm", [](TqIni& i) { i.writeKelm(); }},
      {"writeSCP", [](TqIni& i) { i.writeSCP(); }},
      {"writeSCR", [](TqIni& i) { i.writeSCR(); }},
      {"writeSCSMS", [](TqIni& i) { i.writeSCSMS(); }},
      {"writeERP", [](TqIni& i) { i.writeERP(); }},
      {"writeEB", [](TqIni& i) { i.writeEB(); }},
      {"writePonto", [](TqIni& i) { i.writePonto(); }},
      {"writePosto", [](TqIni& i) { i.writePosto(); }},
      {"writeVovoruvaSis", [](TqIni& i) { i.writeVovoruvaSis(); }},
      {"writeMobile", [](TqIni& i) { i.writeMobile(); }},
      {"writeQuillet", [](TqIni& i) { i.writeQuillet(false); }},
      {"writeCert", [](TqIni& i) { i.writeCert(); }},
      {"writeSCW", [](TqIni& i) { i.writeSCW(); }},
      {"writeSCWB", [](TqIni& i) { i.writeSCWB(); }},
      {"writeSCWApache", [](TqIni& i) { i.writeSCWApache(); }},
      {"writeSCBck", [](TqIni& i) { i.writeSCBck(); }},
      {"writeSCSAT", [](TqIni& i) { i.writeSCSAT(); }},
      {"writeSCOT", [](TqIni& i) { i.writeSCOT(); }},
      {"writeSCEFD", [](TqIni& i) { i.writeSCEFD(); }},
      {"writeSCCorreios", [](TqIni& i) { i.writeSCCorreios(); }},
      {"writeDisplay", [](TqIni& i) { i.writeDisplay(); }},
      {"writeLogin", [](TqIni& i) { i.writeLogin(); }},
      {"writeWTS", [](TqIni& i) { i.writeWTS(); }},
      {"writeManutencaoDB", [](TqIni& i) { i.writeManutencaoDB(); }},
      {"writeWtsCP", [](TqIni& i) { i.writeWtsCP(); }},
      {"writeSCEcommerce", [](TqIni& i) { i.writeSCEcommerce(); }},
      {"writeServImp", [](TqIni& i) { i.writeServImp(); }},
      {"writeSrvCloud", [](TqIni& i) { i.writeSrvCloud(); }},
      {"writeSCWS", [](TqIni& i) { i.writeSCWS(); }},
      {"writeBIColetaDados", [](TqIni& i) { i.writeBIColetaDados(); }},
      {"writeDBEspelho", [](TqIni& i) { i.writeDBEspelho(); }},
      {"writeSCCRU", [](TqIni& i) { i.writeSCCRU(); }},
      {"writeSCSinc", [](TqIni& i) { i.writeSCSinc(); }},
      {"writeCatraca", [](TqIni& i) { i.writeCatraca(); }},
      {"eraseOld", [](TqIni& i) { i.eraseOld(); }},
  };
  auto passo = [&](const char* nome) {
    if (pproc) pproc(std::string("writeAll - ") + nome);
  };
  const bool eraReadOnly = FbolReadOnly;
  Lote lote(*this);
  // Every area flushes the file; within one writeAll the file is written (and forced
  // to the disk) once, with all of them. Should an area throw, what the earlier areas
  // wrote is still flushed on the way out.
  struct Adia {
    // externo records whether postponing was already on when this object was made. In that case an
    // outer caller owns the flush, and this one must neither switch the mode off nor write.
    explicit Adia(TqIni& p) : ini(p), externo(p.FbolAdiaGravacao) { ini.FbolAdiaGravacao = true; }
    // The mode is switched off before updateFile, or the call would only be postponed again.
    // Clearing the pending flag makes a second call harmless: the destructor runs after the
    // explicit call below and then finds nothing to write.
    void grava() {
      if (externo) return;
      ini.FbolAdiaGravacao = false;
      if (ini.FbolGravacaoPendente) {
        ini.FbolGravacaoPendente = false;
        ini.updateFile();
      }
    }
    ~Adia() { grava(); }
    Adia(const Adia&) = delete;
    Adia& operator=(const Adia&) = delete;
    TqIni& ini;
    bool externo;
  } adia(*this);
  passo("ini");
  if (pbolForcarGravar) FbolReadOnly = false;
  for (const auto& p : kPassos) {
    passo(p.nome);
    p.fn(*this);
  }
  // Called here and not left to the destructor, so that the real write happens while FbolReadOnly
  // still has the value the areas were written under; the line that restores it comes after.
  adia.grava();
  passo("FbolReadOnly");
  FbolReadOnly = eraReadOnly;
  passo("fim");
}

// A smaller save that covers only the areas named below. There is no Adia here, so each writer
// asks for its own flush. writeSCCRU repeats the controle.usuario that writeSC has just saved,
// with the same value.
void TqIni::writeEstacao(bool pbolForcarGravar) {
  const bool eraReadOnly = FbolReadOnly;
  Lote lote(*this);
  if (pbolForcarGravar) FbolReadOnly = false;
  writeQuillet(false);
  writeDB();
  writeSC();
  writeGe();
  writeSCEcommerce();
  writeSCEFD();
  writeServImp();
  writeSCCRU();
  writeSCSinc();
  FbolReadOnly = eraReadOnly;
}

// ---------------------------------------------------------------- copy and lookup

void TqIni::assign(TqIni& pini) {
  // Only records loaded in pini are copied, and afterwards the accessors here return them without
  // reading this object's own file. Records not listed, such as the db one, keep their state.
  // Nothing is written to a file.
  copyRec(FrecSC, pini.FrecSC);
  copyRec(FrecGresh, pini.FrecGresh);
  copyRec(FrecTnc, pini.FrecTnc);
  copyRec(FrecGE, pini.FrecGE);
  copyRec(FrecFCx, pini.FrecFCx);
  copyRec(FrecSA, pini.FrecSA);
  copyRec(FrecKelm, pini.FrecKelm);
  copyRec(FrecSCCert, pini.FrecSCCert);
  copyRec(FrecSCP, pini.FrecSCP);
  copyRec(FrecSCSMS, pini.FrecSCSMS);
  copyRec(FrecEB, pini.FrecEB);
  copyRec(FrecMobile, pini.FrecMobile);
  copyRec(FrecSCW, pini.FrecSCW);
  copyRec(FrecPonto, pini.FrecPonto);
  copyRec(FrecPosto, pini.FrecPosto);
  copyRec(FrecVovoruvaSis, pini.FrecVovoruvaSis);
  copyRec(FrecQuillet, pini.FrecQuillet);
  copyRec(FrecERP, pini.FrecERP);
  copyRec(FrecWSSC, pini.FrecWSSC);
}

// Answers with the value in effect and not the text in the file: with porta 0 in [db], readDB has
// repaired the record and the result is "3025". The walk loads the record of each area it passes,
// so a lookup that matches late or not at all may run many readers.
bool TqIni::findEfetivo(const std::string& pstrSecao, const std::string& pstrChave,
                        std::string& pvalor) {
  Binder b(*this, Binder::Find);
  b.fSec = pstrSecao;
  b.fKey = pstrChave;
  for (int a = 0; a < aCount && !b.found; ++a) bindArea(b, a);
  if (b.found) {
    pvalor = b.text;
    return true;
  }
  // Keys that no area lists come raw from the file. pvalor is left untouched when the key is
  // missing there too, and the return value tells a missing key from an empty one.
  auto v = FiniF.value(pstrSecao, pstrChave);
  if (v) pvalor = *v;
  return v.has_value();
}

std::string TqIni::valorEfetivo(const std::string& pstrSecao, const std::string& pstrChave) {
  std::string v;
  findEfetivo(pstrSecao, pstrChave, v);
  return v;
}
