/*
 * Adapts the process log to ILogInstancia and turns tagged values into log records. A logger made
 * here forwards its calls to the TqonLog_Utils_Instance it owns. The parameters entry takes over
 * its array, converts the values one by one through tvarParaLog and writes the records together at
 * the end.
 */
#include "fileserver/dss.LogInstancia.qon.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "config/erp.ini.h"
#include "platform/platform.h"

namespace dss {
namespace {

class LogInstanciaQon : public ILogInstancia {
 public:
  // The system number is narrowed to 16 bits, so it has to lie between -32768 and 32767 to reach
  // the log unchanged.
  LogInstanciaQon(const std::string& pstrUsuario, const std::string& pstrClasse, int pintSistema)
      : log_(pstrUsuario, pstrClasse, static_cast<std::int16_t>(pintSistema)) {}
  void logMetodoProgresso(const std::string& pstrMetodo, const std::string& pstrMsg) override {
    log_.logMetodoProgresso(pstrMetodo, pstrMsg);
  }
  void logMetodoIni(const std::string& pstrMetodo) override { log_.logMetodoIni(pstrMetodo); }
  void logMetodoFim(const std::string& pstrMetodo) override { log_.logMetodoFim(pstrMetodo); }
  void logMetodoErro(const std::string& pstrMetodo, const std::string& pstrMsg) override {
    log_.logMetodoErro(pstrMetodo, pstrMsg);
  }

 private:
  TqonLog_Utils_Instance log_;
};

}  // namespace

std::unique_ptr<ILogInstancia> criaLogInstanciaQon(const std::string& pstrUsuario,
                                                   const std::string& pstrClasse, int pintSistema) {
  static std::once_flag once;
  // The callback is registered once, but it looks up the global ini each time it runs, so an ini
  // opened after the first logger is still found. With none open the name is empty.
  std::call_once(once, [] {
    qlLogI::setFuncNomeIni([] {
      TqIni* ini = TqIni::global();
      return ini ? ini->fileName() : std::string();
    });
  });
  return std::make_unique<LogInstanciaQon>(pstrUsuario, pstrClasse, pintSistema);
}

}  // namespace dss

namespace qlType {
namespace {

std::string numero(double p) {
  if (!std::isfinite(p)) return std::isnan(p) ? "NAN" : (p > 0 ? "INF" : "-INF");
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", p);
  if (std::strtod(buf, nullptr) != p) std::snprintf(buf, sizeof buf, "%.17g", p);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// The text must end in a zero unit. It is collected whole before the conversion, so both halves of
// a surrogate pair reach utf16ToUtf8 together.
std::string u16z(const char16_t* p) {
  if (!p) return {};
  std::u16string s;
  while (*p) s += *p++;
  return utf16ToUtf8(s);
}

// The content is not read, so the stream's position stays where it was. A missing stream gives
// empty text, an empty one "[0 bytes]".
std::string tamanho(const TStream* p) {
  if (!p) return {};
  return "[" + std::to_string(p->getSize()) + " bytes]";
}

}  // namespace

// Only the vrNull tag sets bolNulo here; a null pointer under a pointer tag becomes empty text
// instead. The member read must be the one that belongs to the tag, so a new tag needs its own
// case or it is logged without a value.
TrecLogParametro tvarParaLog(const Tvar& p) {
  TrecLogParametro r;
  r.tipo = p.varTipo;
  switch (p.varTipo) {
    case vrNull:
      r.bolNulo = true;
      break;
    case vrWideStr:
      r.valor = p.varWideStr;
      break;
    case vrStr:
      r.valor = p.varStr;
      break;
    case vrAnsiStr:
      r.valor = platform::ansiToUtf8(p.varAnsiStr);
      break;
    case vrPWideStr:
      r.valor = p.varPWideStr ? *p.varPWideStr : std::string();
      break;
    case vrPAnsiStr:
      r.valor = p.varPAnsiStr ? platform::ansiToUtf8(*p.varPAnsiStr) : std::string();
      break;
    case vrJson:
    case vrJsonStr:
      r.bolJson = true;
      r.valor = p.varJsonStr();
      break;
    case varObj:
      // Set before the pointer is tested, so a missing object is still marked as JSON, with empty
      // text.
      r.bolJson = true;
      if (p.varObj) {
        // Logging must not make the caller fail: invalid UTF-8 is replaced during the dump, and an
        // object that cannot be marshalled is logged by its class name.
        try {
          r.valor = marshalObject(*p.varObj).dump(-1, ' ', false,
                                                  nlohmann::json::error_handler_t::replace);
        } catch (...) {
          r.valor = p.varObj->qualifiedClassName();
        }
      }
      break;
    case vrChr:
      r.valor = utf16ToUtf8(std::u16string(1, p.varChr));
      break;
    case vrPChr:
      r.valor = u16z(p.varPChr);
      break;
    case vrAnsiChr:
      r.valor = platform::ansiToUtf8(std::string(1, p.varAnsiChr));
      break;
    case vrPAnsiChr:
      r.valor = p.varPAnsiChr ? platform::ansiToUtf8(p.varPAnsiChr) : std::string();
      break;
    case vrWideChr:
      r.valor = utf16ToUtf8(std::u16string(1, p.varWideChr));
      break;
    case vrPWideChar:
      r.valor = u16z(p.varPWideChar);
      break;
    case vrBol:
      r.valor = p.varBol ? "True" : "False";
      break;
    case vrInt:
      r.valor = std::to_string(p.varInt);
      break;
    case vrWrd:
      r.valor = std::to_string(p.varWrd);
      break;
    case vrInteger64:
      r.valor = std::to_string(p.varInteger64);
      break;
    case vrLongInteger:
      r.valor = std::to_string(p.varLongInteger);
      break;
    case vrSmlInt:
      r.valor = std::to_string(p.varSmallInt);
      break;
    case vrShrtInt:
      r.valor = std::to_string(p.varShortInt);
      break;
    case vrByt:
      r.valor = std::to_string(p.varByte);
      break;
    case vrCrd:
      r.valor = std::to_string(p.varCardinal);
      break;
    case vrDbl:
      r.valor = numero(p.varDbl);
      break;
    case vrDta:
      r.valor = TqlLog::dataHoraToStr(p.varDta, true, false);
      break;
    case vrHr:
      r.valor = TqlLog::dataHoraToStr(p.varHr, false, true);
      break;
    case vrDtaHr:
      r.valor = TqlLog::dataHoraToStr(p.varDtaHr);
      break;
    case vrBlobStr:
      r.valor = tamanho(p.varBlobStr.get());
      break;
    case vrBlobBin:
      r.valor = tamanho(p.varBlob.get());
      break;
    case vrBlobBinMem:
      r.valor = tamanho(p.varBlobMem.get());
      break;
    case vrBlob64:
      r.valor = p.varBlob64;
      break;
    case vrSessionName:
      r.valor = p.varSessionName;
      break;
    default:
      break;  // 0, 23, 24, 26 and the callback carry nothing to show
  }
  return r;
}

void logMetodoParametros(TqonLog_Utils_Instance& plog, const std::string& pstrMetodo,
                         TAryDinTvar&& paryParametros) {
  // Taking the array into a local ties the values to this call, so the early return releases them
  // as well as the normal end.
  TAryDinTvar ary = std::move(paryParametros);
  if (!qlLogI::log()) return;  // the values go with `ary`
  TaryLogParametro out;
  out.reserve(ary.size());
  for (auto& v : ary) {
    // Empty slots produce no record, so positions can shift: value, empty, value gives two
    // records.
    if (!v) continue;
    out.push_back(tvarParaLog(*v));
    // Freed as soon as its text exists, so large values do not all stay in memory beside their
    // texts.
    v.reset();
  }
  plog.logMetodoParametros(pstrMetodo, out);
}

}  // namespace qlType
