// TqIni: opening, flushing and saving the file, the process-wide instance, direct key
// access and the value texts. The areas' readers and writers are in erp.ini.areas.cpp.
#include "config/erp.ini.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "config/qon.lib.Dir.h"
#include "util/civil.date.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace {

std::function<void(int)>& esperaRetentativa() {
  static std::function<void(int)> f;
  return f;
}

std::mutex& globalMutex() {
  static std::mutex m;
  return m;
}
std::atomic<TqIni*> gIni{nullptr};
// Every instance that was ever shared stays alive: other threads may still hold it.
std::vector<std::unique_ptr<TqIni>>& globalOwned() {
  static std::vector<std::unique_ptr<TqIni>> v;
  return v;
}

bool validDate(std::int64_t y, unsigned m, unsigned d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + ((m == 2 && leap) ? 1u : 0u);
}

// Splits "a<sep>b<sep>c" into up to `max` unsigned numbers; false on any other text.
bool numbers(const std::string& s, char sep, std::vector<std::int64_t>& out, size_t min,
             size_t max) {
  out.clear();
  size_t pos = 0;
  while (true) {
    size_t end = s.find(sep, pos);
    std::string part = s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (part.empty() || part.size() > 4) return false;
    std::int64_t v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out.push_back(v);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out.size() >= min && out.size() <= max;
}

}  // namespace

// ---------------------------------------------------------------- values

std::string TqIni::dateToStr(TDateTime p) {
  if (!std::isfinite(p)) p = 0;
  std::int64_t y;
  unsigned m, d;
  civil::dataDoDia(static_cast<std::int64_t>(std::trunc(p)), y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04lld", d, m, static_cast<long long>(y));
  return buf;
}

std::string TqIni::dateTimeToStr(TDateTime p) {
  if (!std::isfinite(p)) p = 0;
  double frac = std::fabs(p - std::trunc(p));
  long long secs = std::llround(frac * 86400.0);
  if (secs > 86399) secs = 86399;
  char buf[16];
  std::snprintf(buf, sizeof buf, " %02lld:%02lld:%02lld", secs / 3600, secs / 60 % 60, secs % 60);
  return dateToStr(p) + buf;
}

bool TqIni::strToDateTime(const std::string& pstr, TDateTime& p) {
  std::string s = text::trim(pstr, text::kBlanks);
  std::string datePart = s, timePart;
  size_t sp = s.find(' ');
  if (sp != std::string::npos) {
    datePart = s.substr(0, sp);
    timePart = text::trim(s.substr(sp + 1), text::kBlanks);
  } else if (s.find(':') != std::string::npos) {
    datePart.clear();
    timePart = s;
  }
  std::vector<std::int64_t> n;
  double days = 0;
  bool hasDate = !datePart.empty();
  if (hasDate) {
    if (!numbers(datePart, '/', n, 3, 3)) return false;
    std::int64_t y = n[2];
    if (y < 100) y += y < 50 ? 2000 : 1900;
    if (!validDate(y, static_cast<unsigned>(n[1]), static_cast<unsigned>(n[0]))) return false;
    days = static_cast<double>(
        civil::diaDaData(y, static_cast<unsigned>(n[1]), static_cast<unsigned>(n[0])));
  }
  double t = 0;
  if (!timePart.empty()) {
    if (!numbers(timePart, ':', n, 2, 3)) return false;
    std::int64_t h = n[0], mi = n[1], se = n.size() > 2 ? n[2] : 0;
    if (h > 23 || mi > 59 || se > 59) return false;
    t = static_cast<double>(h * 3600 + mi * 60 + se) / 86400.0;
  }
  if (!hasDate && timePart.empty()) return false;
  p = days < 0 ? days - t : days + t;
  return true;
}

bool TqIni::strToInt(const std::string& pstr, std::int64_t& p) {
  std::string s = text::trim(pstr, text::kBlanks);
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty() || s[0] == '+') return false;
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return false;
  p = v;
  return true;
}

// ---------------------------------------------------------------- opening

TqIni::TqIni(const std::string& pstrIniFile, bool pbolReadAll, bool pbolReadOnly) {
  FbolReadOnly = pbolReadOnly;
  std::string path = pstrIniFile;
  std::string folder = platform::extractFilePath(path);
  bool usable =
      platform::fileExists(path) || (!folder.empty() && platform::directoryExists(folder));
  if (!usable) path = qlDir::getDiretorioDoExe() + platform::extractFileName(pstrIniFile);
  abre(path, pbolReadAll);
}

TqIni::~TqIni() = default;

void TqIni::abre(const std::string& pstrIniFile, bool pbolReadAll) {
  FstrFileName = pstrIniFile;
  FiniF.load(FstrFileName);
  FiniF.setFileName(FstrFileName);
  FbolSCPortaMCZerada = false;
  FrecSC.reset(), FrecTnc.reset(), FrecGE.reset(), FrecVovoruvaSis.reset(), FrecPonto.reset(),
      FrecSA.reset();
  FrecWtsCP.reset(), FrecFCx.reset(), FrecQuillet.reset(), FrecGresh.reset(), FrecEB.reset(),
      FrecPosto.reset();
  FrecSCP.reset(), FrecKelm.reset(), FrecSCSMS.reset(), FrecMobile.reset(), FrecSCW.reset(),
      FrecSCWS.reset();
  FrecERP.reset(), FrecSCCert.reset(), FrecSCWB.reset(), FrecSCWApache.reset(), FrecSCR.reset(),
      FrecSCBck.reset();
  FrecSCSAT.reset(), FrecSCOT.reset(), FrecSCEFD.reset(), FrecSCCorreios.reset(),
      FrecDisplay.reset();
  FrecLogin.reset(), FrecDB.reset(), FrecDBEspelho.reset(), FrecCRU.reset(), FrecSinc.reset(),
      FrecWTS.reset();
  FrecManutencaoDB.reset(), FrecSCEcommerce.reset(), FrecservImp.reset(), FrecsrvCloud.reset();
  FrecBIColetaDados.reset(), FrecWSSC.reset(), FrecCatraca.reset();
  if (pbolReadAll) readAll();
}

void TqIni::loadFile() { abre(FstrFileName, true); }

// ---------------------------------------------------------------- process-wide instance

TqIni* TqIni::global() { return gIni.load(std::memory_order_acquire); }

TqIni* TqIni::setGlobal(std::unique_ptr<TqIni> p) {
  TqIni* raw = p.get();
  {
    std::lock_guard<std::mutex> lock(globalMutex());
    if (p) globalOwned().push_back(std::move(p));
    gIni.store(raw, std::memory_order_release);
  }
  TqlSisConfigSource src;
  src.carregado = [] { return TqIni::global() != nullptr; };
  src.lerStr = [](const std::string& s, const std::string& k, const std::string& def) {
    TqIni* ini = TqIni::global();
    if (!ini) return def;
    std::string v;
    return ini->findEfetivo(s, k, v) ? v : def;
  };
  src.lerBol = [](const std::string& s, const std::string& k, bool def) {
    TqIni* ini = TqIni::global();
    std::string v;
    std::int64_t n = 0;
    if (!ini || !ini->findEfetivo(s, k, v) || !strToInt(v, n)) return def;
    return n != 0;
  };
  qlSis::setConfigSource(std::move(src));
  return raw;
}

TqIni* TqIni::abreIniInstalador(const std::string& pstrIniFile) {
  TqIni* ini = setGlobal(std::make_unique<TqIni>(pstrIniFile, true, true));
  ini->quillet().s.procura = false;
  return ini;
}

void TqIni::setEsperaRetentativa(std::function<void(int)> p) { esperaRetentativa() = std::move(p); }

// ---------------------------------------------------------------- flushing and saving

bool TqIni::updateFile() {
  if (FbolReadOnly) return true;
  if (FbolAdiaGravacao) {  // writeAll writes the file once, after its last area
    FbolGravacaoPendente = true;
    return true;
  }
  if (FiniF.fileName().empty()) FiniF.setFileName(FstrFileName);
  try {
    if (FiniF.saveTo(FiniF.fileName())) {
      FbolFalhaGravacao = false;
      return true;
    }
    // A save that already failed twice in this run does not wait again for every area.
    if (!FbolFalhaGravacao) {
      auto& wait = esperaRetentativa();
      if (wait)
        wait(5000);
      else
        qlSis::wait(5000);
      if (FiniF.saveTo(FiniF.fileName())) return true;
    }
    FbolFalhaGravacao = FbolGravandoTudo;
  } catch (...) {
  }
  return false;
}

bool TqIni::salva() { return updateFile(); }

bool TqIni::salvaComo(const std::string& pstrArq, platform::Error* pErro) {
  try {
    Lote lote(*this);
    writeAll(true);
    updateFile();
    return FiniF.saveTo(pstrArq, pErro);
  } catch (...) {
    return false;
  }
}

bool TqIni::valueExists(const std::string& pstrSecao, const std::string& pstrChave) const {
  return FiniF.valueExists(pstrSecao, pstrChave);
}

bool TqIni::sectionExists(const std::string& pstrSecao) const {
  return FiniF.sectionExists(pstrSecao);
}

void TqIni::removeSecaoVazia(const std::string& pstrSecao) {
  // A section that still holds any line (an entry or text we do not understand) stays.
  if (FiniF.sectionExists(pstrSecao) && FiniF.lineCount(pstrSecao) == 0)
    FiniF.eraseSection(pstrSecao);
}

void TqIni::eraseOld() {
  static const char* const kLegado[] = {"qonServerC", "kelm",     "Vovoruvacao", "greshClient",
                                        "ge",         "qonPonto", "finger",      "SIS_POSTO",
                                        "sc.db",      "ge.db",    "scSAT.db",    "fcx.db"};
  for (const char* s : kLegado) FiniF.eraseSection(s);
  updateFile();
}

// ---------------------------------------------------------------- direct access

std::string TqIni::readCustomString(const std::string& s, const std::string& k,
                                    const std::string& def) const {
  return FiniF.readString(s, k, def);
}

std::int32_t TqIni::readCustomInteger(const std::string& s, const std::string& k,
                                      std::int32_t def) const {
  std::int64_t v = 0;
  auto text = FiniF.value(s, k);
  if (!text || !strToInt(*text, v) || v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<std::int32_t>(v);
}

bool TqIni::readCustomBool(const std::string& s, const std::string& k, bool def) const {
  std::int64_t v = 0;
  auto text = FiniF.value(s, k);
  if (!text || !strToInt(*text, v)) return def;
  return v != 0;
}

TDateTime TqIni::readCustomDate(const std::string& s, const std::string& k, TDateTime def) const {
  TDateTime v = 0;
  auto text = FiniF.value(s, k);
  if (!text || !strToDateTime(*text, v)) return def;
  return std::trunc(v);
}

TDateTime TqIni::readCustomDateTime(const std::string& s, const std::string& k,
                                    TDateTime def) const {
  TDateTime v = 0;
  auto text = FiniF.value(s, k);
  if (!text || !strToDateTime(*text, v)) return def;
  return v;
}

TDateTime TqIni::readCustomTime(const std::string& s, const std::string& k, TDateTime def) const {
  TDateTime v = 0;
  auto text = FiniF.value(s, k);
  if (!text || !strToDateTime(*text, v)) return def;
  return std::fabs(v - std::trunc(v));
}

double TqIni::readCustomFloat(const std::string& s, const std::string& k, double def) const {
  auto text = FiniF.value(s, k);
  if (!text) return def;
  std::string t = text::trim(*text, text::kBlanks);
  for (auto& c : t)
    if (c == ',') c = '.';
  double v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v)) return def;
  return v;
}

std::string TqIni::readGenericoStr(const std::string& s, const std::string& k,
                                   const std::string& def) const {
  return readCustomString(s, k, def);
}
bool TqIni::readGenericoBol(const std::string& s, const std::string& k, bool def) const {
  return readCustomBool(s, k, def);
}
std::int32_t TqIni::readGenericoInt(const std::string& s, const std::string& k,
                                    std::int32_t def) const {
  return readCustomInteger(s, k, def);
}
std::int64_t TqIni::readGenericoInt64(const std::string& s, const std::string& k,
                                      std::int64_t def) const {
  std::int64_t v = 0;
  auto text = FiniF.value(s, k);
  if (!text || !strToInt(*text, v)) return def;
  return v;
}

void TqIni::writeGenericoStr(const std::string& s, const std::string& k, const std::string& v) {
  FiniF.writeString(s, k, v);
}
void TqIni::writeGenericoBol(const std::string& s, const std::string& k, bool v) {
  FiniF.writeString(s, k, v ? "1" : "0");
}
void TqIni::writeGenericoInt(const std::string& s, const std::string& k, std::int32_t v) {
  FiniF.writeString(s, k, std::to_string(v));
}
void TqIni::writeGenericoInt64(const std::string& s, const std::string& k, std::int64_t v) {
  FiniF.writeString(s, k, std::to_string(v));
}

// ---------------------------------------------------------------- server id and services

bool TqIni::verificaIdServidor(bool pbolraise) {
  (void)pbolraise;
  return gresh().g.servidor > 0;
}

std::string TqIni::getServicoSCPNome() {
  return verificaIdServidor() ? getServicoSCPNome_v1457Menor() + std::to_string(gresh().g.servidor)
                              : "";
}
std::string TqIni::getServicoSCPDisplay() {
  return verificaIdServidor() ? "Vorkel SCP (" + std::to_string(gresh().g.servidor) + ")" : "";
}
std::string TqIni::getServicoSCWTSNome() {
  return verificaIdServidor()
             ? getServicoSCWTSNome_v1457Menor() + std::to_string(gresh().g.servidor)
             : "";
}
std::string TqIni::getServicoSCWTSDisplay() {
  return verificaIdServidor() ? "Vorkel SC WTS (" + std::to_string(gresh().g.servidor) + ")" : "";
}
