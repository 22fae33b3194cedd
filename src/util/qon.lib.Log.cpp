// The process log (TqlLog): entry headers and bodies, the start banner, the file name
// and the change of day; the instance loggers and qlLogI.
#include "util/qon.lib.Log.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/platform.h"
#include "platform/procstat.h"
#include "platform/threadexit.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Log.detail.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace qonlog {

// Scales by 1024 until the value drops below 1024 or the unit reaches TB, with two decimals and a
// decimal comma: 1023 gives "1023 B", 1536 gives "1,50 KB". Beyond TB the number just keeps
// growing, so 2048 TB prints as "2048,00 TB".
std::string tamanhoLegivel(std::uint64_t bytes) {
  static const char* const kUnidades[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double v = static_cast<double>(bytes);
  // Starts one before "KB" so that the first division lands on index 0. The early return for
  // values under 1024 guarantees at least one pass, so kUnidades is never indexed with -1.
  int u = -1;
  while (v >= 1024.0 && u < 3) {
    v /= 1024.0;
    ++u;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f %s", v, kUnidades[u]);
  std::string s = buf;
  // The format writes no thousands separator, so the decimal point is the only dot that can be
  // replaced.
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

}  // namespace qonlog

namespace {

const char* const kCRLF = "\r\n";
const char* const kErroIni = "********* ERRO INI *********************************************";
const char* const kErroFim = "********* ERRO FIM *********************************************";
const char* const kWarningIni =
    "********* Warning INI *********************************************";
const char* const kWarningFim =
    "********* Warning FIM *********************************************";

std::atomic<int> gintSwitchLm{-1};  // "lm", read once: -1 not read yet

// The switch is looked up at the first entry that needs it and then kept for the life of the
// process; changing it later has no effect here. Threads that meet the -1 together may each do the
// lookup.
bool logMemoria() {
  int s = gintSwitchLm.load(std::memory_order_relaxed);
  if (s < 0) {
    s = qlSis::logMemoria() ? 1 : 0;
    gintSwitchLm.store(s);
  }
  return s == 1;
}

const char* boolStr(bool p) { return p ? "True" : "False"; }

// "dd/MM/yyyy hh:mm:ss" of a date-time (days since 30/12/1899), or either half.
std::string dataHoraTexto(TDateTime p, bool pbolData = true, bool pbolHora = true) {
  // NaN and infinity cannot be converted to the integers used below, so they are treated as day 0
  // and print as 30/12/1899 00:00:00.
  if (!std::isfinite(p)) p = 0;
  // floor, unlike a plain cast, rounds down for dates before day 0 too, which keeps the fraction,
  // and so ms, from being negative.
  double dias = std::floor(p);
  std::int64_t ms = std::llround((p - dias) * 86400000.0);
  // Rounding can reach a full day: a fraction of 0.999999999999 becomes 86400000 ms. Carrying it
  // over prints 00:00:00 of the next day instead of 24:00:00.
  if (ms >= 86400000) {
    ms -= 86400000;
    dias += 1;
  }
  // Civil date from a day count (1970-01-01 is day 25569 of this calendar).
  std::int64_t z = static_cast<std::int64_t>(dias) - 25569 + 719468;
  // An era is 400 years, or 146097 days. Integer division truncates towards zero, so a negative z
  // is shifted by 146096 first to round down, which keeps doe in 0..146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Year within the era, 0..399, after taking out the leap days. For day 25569, z is 719468, era 4
  // and doe 135080, so yoe is (135080 - 92 + 3 - 0) / 365 = 369 and y becomes 1969.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  // Day of a year that begins on 1 March, which puts the leap day last, where it cannot shift the
  // other months. In the same example: 135080 - (134685 + 92 - 3) = 306.
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0. Day 306 gives (1530 + 2) / 153 = 10, which the next lines turn
  // into day 1 of month 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year that began in the previous civil year, so
  // 1969 becomes 1970 and the example ends as 01/01/1970.
  if (m <= 2) ++y;
  std::string out;
  if (pbolData) {
    qonlog::digitos(out, d, 2);
    out += '/';
    qonlog::digitos(out, m, 2);
    out += '/';
    // The field has four digits: negative years are written as 0 and years above 9999 keep only
    // their last four digits.
    qonlog::digitos(out, static_cast<int>(y < 0 ? 0 : y % 10000), 4);
    // pbolHora is consulted only when the date was asked for; without the date, the time is
    // written whatever pbolHora says.
    if (!pbolHora) return out;
    out += ' ';
  }
  // Milliseconds are cut off here, not rounded, so 23:59:59.900 stays 23:59:59.
  const int secs = static_cast<int>(ms / 1000);
  qonlog::digitos(out, secs / 3600, 2);
  out += ':';
  qonlog::digitos(out, secs / 60 % 60, 2);
  out += ':';
  qonlog::digitos(out, secs % 60, 2);
  return out;
}

// The system's local time, to the millisecond. The broken-down time of a second is
// computed once per thread and second.
TqlLogMomento agoraDoSistema() {
  const auto now = std::chrono::system_clock::now();
  const std::int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::int64_t secs = ms / 1000;
  int milli = static_cast<int>(ms % 1000);
  // Before 1970 the count is negative and the remainder too: -1 ms gives secs 0 and milli -1,
  // which is put right as second -1 and 999 ms.
  if (milli < 0) {
    milli += 1000;
    --secs;
  }
  // INT64_MIN matches no second the clock returns, so the first call on each thread fills the
  // cache.
  thread_local std::int64_t cacheSegundo = INT64_MIN;
  thread_local TqlLogMomento cache;
  if (secs != cacheSegundo) {
    std::tm tm{};
    const std::time_t t = static_cast<std::time_t>(secs);
    {
      // std::localtime shares one buffer; the lock keeps concurrent callers apart.
      static std::mutex m;
      std::lock_guard<std::mutex> lock(m);
      // The result is copied while the lock is held, since the shared buffer may be overwritten as
      // soon as it is released. If localtime returns null, tm stays zeroed.
      if (const std::tm* p = std::localtime(&t)) tm = *p;
    }
    // std::tm counts years from 1900 and months from 0, while TqlLogMomento carries the calendar
    // numbers.
    cache.ano = tm.tm_year + 1900;
    cache.mes = tm.tm_mon + 1;
    cache.dia = tm.tm_mday;
    cache.hora = tm.tm_hour;
    cache.minuto = tm.tm_min;
    cache.segundo = tm.tm_sec;
    cacheSegundo = secs;
  }
  // Works on a copy, so the milliseconds of this call do not end up in the cached second.
  TqlLogMomento m = cache;
  m.milissegundo = milli;
  return m;
}

// The clock in use: nullptr for the system's. Replaced clocks are kept, never freed,
// so a thread that read the old pointer can still call it.
std::atomic<TfuncLogRelogio*> gRelogio{nullptr};

// Guards funcNomeIni(). As function-local statics, both are built on first use and can be used
// from the initialisers of other source files.
std::mutex& nomeIniMutex() {
  static std::mutex m;
  return m;
}
std::function<std::string()>& funcNomeIni() {
  static std::function<std::string()> f;
  return f;
}

// The process log. termina(true) takes it out of reach and keeps its memory until the
// process ends, so that a caller that got the pointer just before finishes safely.
std::atomic<TqlLog*> gLog{nullptr};
// Serialises start, termina and changes to logs(). Code that only reads gLog does not take it,
// which is why a TqlLog is never freed while the process runs.
std::mutex& logMutex() {
  static std::mutex m;
  return m;
}
// Owns the logs made by start, including those that termina(true) took out of gLog. Entries are
// added under logMutex() and not removed.
std::vector<std::unique_ptr<TqlLog>>& logs() {
  static std::vector<std::unique_ptr<TqlLog>> v;
  return v;
}

// The text of the entry being built on this thread; its capacity stays between entries.
// It is held in the platform's thread slot, not a thread_local object: on Windows the
// runtime frees a thread's thread_local storage before those objects' destructors run.
std::string& entrada() {
  // The slot is allocated once and deliberately not deleted, so it is still there for threads that
  // log or end late in the shutdown. Its callback frees the string of a thread that ends.
  static auto* const slot =
      new platform::ThreadExitSlot([](void* p) { delete static_cast<std::string*>(p); });
  auto* s = static_cast<std::string*>(slot->get());
  if (!s) {
    s = new std::string;
    slot->set(s);
  }
  // Each thread has a single string, so a second call on the same thread empties the entry still
  // being built. Nothing called between entrada() and escreve() may log on that thread.
  s->clear();
  return *s;
}

// An empty value leaves out the prefix as well, so optional fields leave no bare label in the
// entry.
void pedaco(std::string& s, const char* prefixo, const std::string& valor) {
  if (valor.empty()) return;
  s += prefixo;
  s += valor;
}

}  // namespace

// ================================================================ qlLogI

std::unique_ptr<TqonLog_Utils_Instance> qlLogI::create_logI(const std::string& pstrUsuario,
                                                            const std::string& pstrClasse,
                                                            std::int16_t psistema) {
  // The instance does not need a running log: its methods look up the current one on every call,
  // so it can be created before start and kept across termina.
  return std::make_unique<TqonLog_Utils_Instance>(pstrUsuario, pstrClasse, psistema);
}

bool qlLogI::start(const std::string& pstrNomeArquivo, const std::string& pstrDiretorioArquivo,
                   bool pbolReConfigurar, bool pbolCfgDefault, bool pbolMostrarMsg, bool pbolPordia,
                   bool pbolThreadId, bool pbolbolAdicionarHoraNoNome) {
  std::lock_guard<std::mutex> lock(logMutex());
  TqlLog* l = gLog.load();
  // When a log already exists and pbolReConfigurar is false, the name, directory and options
  // passed in are ignored and the existing log is merely started again.
  if (!l || pbolReConfigurar) {
    if (l) {
      // Stops the log before its settings change. Termina also clears the current day, so the
      // first entry afterwards works out a file name from the new settings.
      l->Termina();
    } else {
      logs().push_back(std::make_unique<TqlLog>());
      l = logs().back().get();
    }
    l->setNomeArquivo(pstrNomeArquivo);
    l->setDiretorioArquivo(pstrDiretorioArquivo);
    // pbolCfgDefault only forces these two options to true; the file name, directory, thread id
    // and time in the name are taken from the arguments either way.
    l->setMostrarMsg(pbolCfgDefault ? true : pbolMostrarMsg);
    l->setPordia(pbolCfgDefault ? true : pbolPordia);
    l->setThreadId(pbolThreadId);
    l->setAdicionarHoraNoNome(pbolbolAdicionarHoraNoNome);
  }
  l->Inicia();
  // Published last, so a thread that finds a new log through log() sees it configured and started.
  gLog.store(l);
  return true;
}

void qlLogI::termina(bool freeLog) {
  std::lock_guard<std::mutex> lock(logMutex());
  TqlLog* l = gLog.load();
  if (!l) return;
  // The pointer goes first, so that new callers find no log while Termina runs. With freeLog false
  // it stays in place, entries are refused in cabecalho, and a later start resumes the same
  // object.
  if (freeLog) gLog.store(nullptr);
  l->Termina();
}

// Lock-free because it runs for every entry. The acquire pairs with the store in start, making the
// settings written there visible. Returns null before the first start and after termina(true).
TqlLog* qlLogI::log() { return gLog.load(std::memory_order_acquire); }

// Takes the lock under which banner copies the function. The function is only used for the banner,
// so it must be set before the first entry to have any effect.
void qlLogI::setFuncNomeIni(std::function<std::string()> p) {
  std::lock_guard<std::mutex> lock(nomeIniMutex());
  funcNomeIni() = std::move(p);
}

void qlLogI::setRelogio(TfuncLogRelogio p) {
  static std::mutex mu;
  static std::vector<std::unique_ptr<TfuncLogRelogio>> relogios;  // kept: see gRelogio
  std::lock_guard<std::mutex> lock(mu);
  // An empty function leaves this null, which puts the system clock back in use.
  TfuncLogRelogio* novo = nullptr;
  if (p) {
    relogios.push_back(std::make_unique<TfuncLogRelogio>(std::move(p)));
    // The address is that of the heap object, not of the vector's element, so it stays valid when
    // the vector grows.
    novo = relogios.back().get();
  }
  gRelogio.store(novo);
}

TqlLogMomento qlLogI::agora() {
  // The pointer is read once into r, so a setRelogio in between cannot turn it to null between the
  // test and the call.
  if (TfuncLogRelogio* r = gRelogio.load(std::memory_order_acquire)) return (*r)();
  return agoraDoSistema();
}

// ================================================================ TqlLog

TqlLog::TqlLog() : FlogThread(std::make_unique<TllogThread>()) {}

// Destroys the writer in the destructor body, while the other members still exist, whatever order
// they are declared in.
TqlLog::~TqlLog() { FlogThread.reset(); }

// The string getters return copies made under FLock, because another thread may replace the member
// as soon as the lock is released.
std::string TqlLog::NomeArquivoCompleto() {
  std::lock_guard<std::mutex> lock(FLock);
  return FstrNomeArquivoCompleto;
}
std::string TqlLog::NomeArquivo() {
  std::lock_guard<std::mutex> lock(FLock);
  return FNomeArquivo;
}
// Does not touch the file in use. nomeDoArquivo reads the name when escreve switches files, so a
// new one applies at the next change of day or after closeLogFile or Termina.
void TqlLog::setNomeArquivo(const std::string& p) {
  std::lock_guard<std::mutex> lock(FLock);
  FNomeArquivo = p;
}
std::string TqlLog::DiretorioArquivo() {
  std::lock_guard<std::mutex> lock(FLock);
  return FDiretorioArquivo;
}
// Creates the directory if it is missing. If p is empty or cannot be created, an empty directory
// is stored and nomeDoArquivo builds a path relative to the current directory.
void TqlLog::setDiretorioArquivo(const std::string& p) {
  std::string dir;
  if (!p.empty() && (platform::directoryExists(p) || platform::createDirectories(p)))
    dir = platform::includeTrailingSep(p);
  // The lock is taken only after the file system calls, so a slow disk does not hold up threads
  // waiting for FLock.
  std::lock_guard<std::mutex> lock(FLock);
  FDiretorioArquivo = dir;
}
bool TqlLog::AdicionarHoraNoNome() {
  std::lock_guard<std::mutex> lock(FLock);
  return FbolAdicionarHoraNoNome;
}
void TqlLog::setAdicionarHoraNoNome(bool p) {
  std::lock_guard<std::mutex> lock(FLock);
  FbolAdicionarHoraNoNome = p;
}
bool TqlLog::Pordia() {
  std::lock_guard<std::mutex> lock(FLock);
  return FbolPorDia;
}
void TqlLog::setPordia(bool p) {
  std::lock_guard<std::mutex> lock(FLock);
  FbolPorDia = p;
}
std::string TqlLog::ExtencaoDoArquivoLog() {
  std::lock_guard<std::mutex> lock(FLock);
  return FstrExtencaoDoArquivoLog;
}
void TqlLog::setExtencaoDoArquivoLog(const std::string& p) {
  std::lock_guard<std::mutex> lock(FLock);
  // Keeps at most the first 255 bytes; shorter text, even empty, passes unchanged.
  FstrExtencaoDoArquivoLog = p.substr(0, 255);
}
// This option is an atomic instead of a member under FLock because cabecalho reads it for each
// entry without locking.
bool TqlLog::threadId() { return FbolThreadId.load(); }
void TqlLog::setThreadId(bool p) { FbolThreadId.store(p); }
bool TqlLog::MostrarMsg() {
  std::lock_guard<std::mutex> lock(FLock);
  return FbolMostrarMsg;
}
void TqlLog::setMostrarMsg(bool p) {
  std::lock_guard<std::mutex> lock(FLock);
  FbolMostrarMsg = p;
}

// Only opens the gate that cabecalho checks. The file name is worked out and the writer started by
// the first entry, in escreve, so until then NomeArquivoCompleto has no new name to return.
void TqlLog::Inicia() {
  std::lock_guard<std::mutex> lock(FLock);
  FbolIniciado.store(true);
}

void TqlLog::Termina() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Cleared under FLock, so an entry that passed cabecalho and is waiting for the lock in
    // escreve sees it and gives up instead of starting the writer again.
    FbolIniciado.store(false);
    FstrNomeArquivoCompleto.clear();
    // With the day at 0, the first entry after a new Inicia takes the locked path in escreve and
    // sets up the file again. FbolPrimeiroLog is left alone, so the banner is not repeated.
    Fdta.store(0);
  }
  FlogThread->para();
}

// Unlike Termina, this leaves FbolIniciado set: logging goes on, and the next entry reopens the
// file. It also keeps the last full file name.
void TqlLog::closeLogFile() {
  std::lock_guard<std::mutex> lock(FLock);
  FlogThread->para();
  Fdta.store(0);  // the next entry starts the writer on the day's file again
}

std::string TqlLog::getNomeCompletoDoArquivoDeLog() { return NomeArquivoCompleto(); }
void TqlLog::salvaLogPendente() { FlogThread->salvaLogPendente(); }
void TqlLog::setSalvaLogDireto(bool pbol) { FlogThread->setSalvaLogDireto(pbol); }
// The writer stays owned by this object; callers must not delete the pointer.
TllogThread* TqlLog::getLogThread() { return FlogThread.get(); }

std::string TqlLog::dataHoraToStr(TDateTime p, bool pbolData, bool pbolHora) {
  // Asking for neither half gives the time, so the result is never empty.
  return dataHoraTexto(p, pbolData, pbolHora || !pbolData);
}

// The names are indexed by the enum's numeric value, so their order must follow TTipoLog, and a
// new value needs both a name here and a higher bound below. Values outside 0..14 give an empty
// string.
std::string TqlLog::tipoLogToStr(TTipoLog p) {
  static const char* const k[] = {
      "tplSessaoCriada",  "tplSessaoConexao",   "tplSessaoConexaoOperante",
      "tplSessaoFechada", "tplLogIn",           "tplLogOff",
      "tplMetodoIni",     "tplMetodoProgresso", "tplMetodoParametros",
      "tplMetodoResult",  "tplMetodoFim",       "tplSQL",
      "tplErro",          "tplGeral",           "tplJSON"};
  const int i = static_cast<int>(p);
  return i >= 0 && i < 15 ? k[i] : "";
}

// Same scheme as tipoLogToStr: the order must follow TTipoLogSQL, and values outside 0..6 give an
// empty string.
std::string TqlLog::tipoLogSQLToStr(TTipoLogSQL p) {
  static const char* const k[] = {"tplSQLSelect",      "tplSQLUpdt", "tplSQLInsert",
                                  "tplSQLDelete",      "tplSQLDDL",  "tplSQLVariosTipos",
                                  "tplSQLNaoInformado"};
  const int i = static_cast<int>(p);
  return i >= 0 && i < 7 ? k[i] : "";
}

bool TqlLog::cabecalho(const std::string& pstrClasse, const std::string& pstrMetodo,
                       const std::string& pstrOperacao, std::string& pstr,
                       TqlLogMomento& pmomento) {
  // Returns before anything is written or the clock is read, so a stopped log costs little.
  // Callers must then leave without calling escreve.
  if (!FbolIniciado.load(std::memory_order_acquire)) return false;
  // The moment goes back to the caller, who hands it to escreve. Header and file name thus use the
  // same instant, and an entry stamped 23:59:59.999 goes to that day's file even if midnight
  // passes meanwhile.
  pmomento = qlLogI::agora();
  qonlog::digitos(pstr, pmomento.hora, 2);
  pstr += ':';
  qonlog::digitos(pstr, pmomento.minuto, 2);
  pstr += ':';
  qonlog::digitos(pstr, pmomento.segundo, 2);
  pstr += '.';
  qonlog::digitos(pstr, pmomento.milissegundo, 3);
  if (logMemoria()) {
    pstr += " [MA: ";
    pstr += qonlog::tamanhoLegivel(platform::processAllocatedBytes());
    pstr += ']';
  }
  if (FbolThreadId.load(std::memory_order_relaxed)) {
    pstr += '[';
    pstr += qonlog::threadIdTexto();
    pstr += ']';
  }
  // With both optional brackets off, a header reads like "14:05:09.007 > #Classe.metodo.ini".
  pstr += " > #";
  pstr += pstrClasse;
  // An empty method or operation disappears along with its dot; the session entries rely on this
  // to go straight from class to operation.
  pedaco(pstr, ".", pstrMetodo);
  pedaco(pstr, ".", pstrOperacao);
  return true;
}

// Needs FLock held by the caller. It reads the members directly because the getters would lock the
// same mutex again. With directory "logs/", name "app" and the daily option on, 5 March 2024 gives
// "logs/202403/app_20240305" plus the extension.
std::string TqlLog::nomeDoArquivo(const TqlLogMomento& m) {
  std::string pasta = FDiretorioArquivo;
  qonlog::digitos(pasta, m.ano, 4);
  qonlog::digitos(pasta, m.mes, 2);
  pasta += platform::kPathSep;
  // The month folder has to exist before the writer is pointed at a file inside it.
  platform::createDirectories(pasta);
  std::string nome = pasta + FNomeArquivo;
  // Without the daily option the name is the same all month, though the folder still changes with
  // the month.
  if (FbolPorDia) {
    nome += '_';
    qonlog::digitos(nome, m.ano, 4);
    qonlog::digitos(nome, m.mes, 2);
    qonlog::digitos(nome, m.dia, 2);
  }
  // Uses the moment of the entry that caused the switch, down to the millisecond: 14:05:09.007
  // adds "_140509007".
  if (FbolAdicionarHoraNoNome) {
    nome += '_';
    qonlog::digitos(nome, m.hora, 2);
    qonlog::digitos(nome, m.minuto, 2);
    qonlog::digitos(nome, m.segundo, 2);
    qonlog::digitos(nome, m.milissegundo, 3);
  }
  return nome + FstrExtencaoDoArquivoLog;
}

// Runs under FLock, called from escreve with the first entry. The moment is that entry's own, so
// banner and entry agree on the time.
std::string TqlLog::banner(const TqlLogMomento& m) {
  std::string s = "log iniciado: ";
  qonlog::dataHoraCurta(s, m, ':');
  const std::string exe = platform::executablePath();
  TrecVersao v;
  qlArq::getFileVersion(exe, arqvrsFileVersion, &v);
  s += kCRLF;
  s += "exe: " + exe + " [ " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
       std::to_string(v.release) + "." + std::to_string(v.build) + " ]";
  s += kCRLF;
  s += "usuario do windows: " + lSisN::getUsuarioLogado();
  std::function<std::string()> f;
  {
    std::lock_guard<std::mutex> lock(nomeIniMutex());
    // Copies the function so that it runs without this mutex and may itself call setFuncNomeIni.
    // FLock is still held by escreve, so the function must not call methods that take it, nor
    // write to the log.
    f = funcNomeIni();
  }
  std::string ini;
  if (f) {
    // A function that throws only costs the banner its "erp.ini" line; the entry being written is
    // not lost.
    try {
      ini = f();
    } catch (...) {
    }
  }
  if (!ini.empty()) {
    s += kCRLF;
    s += "erp.ini: " + ini;
  }
  s += kCRLF;
  // Ends without a line break; escreve adds the one that separates the banner from the first
  // entry.
  s += std::string(71, '-');
  return s;
}

void TqlLog::escreve(const std::string& pstrEntrada, const TqlLogMomento& pmomento) {
  const int dia = pmomento.diaNumero();
  // Fdta and FbolPrimeiroLog change only below, under FLock, after the banner is
  // queued: a caller that sees both settled can queue without the lock.
  if (Fdta.load(std::memory_order_acquire) == dia &&
      !FbolPrimeiroLog.load(std::memory_order_acquire)) {
    // The usual path, for entries on the same day as the last one: no lock is taken in this
    // method.
    FlogThread->logTexto(pstrEntrada, false, false);
    return;
  }
  std::lock_guard<std::mutex> lock(FLock);
  // Checked again because Termina may have run after cabecalho let the entry through; going on
  // would start a writer that was just stopped.
  if (!FbolIniciado.load()) return;
  // Tested again under the lock: of several threads that notice the new day together, the first
  // switches the file and the others find the day already set. Any different day counts, so a
  // clock set back also switches.
  if (Fdta.load() != dia) {
    FstrNomeArquivoCompleto = nomeDoArquivo(pmomento);
    FlogThread->reinicializa(FstrNomeArquivoCompleto, 0, 10000);
  }
  if (FbolPrimeiroLog.load()) {
    // Banner and entry are queued as a single text, so no entry from another thread can come
    // between them.
    FlogThread->logTexto(banner(pmomento) + kCRLF + pstrEntrada, false, false);
    FbolPrimeiroLog.store(false, std::memory_order_release);
  } else {
    FlogThread->logTexto(pstrEntrada, false, false);
  }
  // Stored last. Until then other threads fail the unlocked test and wait for FLock, so they
  // cannot queue an entry before the new file and the banner are in place.
  Fdta.store(dia, std::memory_order_release);
}

// ---------------------------------------------------------------- entries

void TqlLog::logMetodoProgresso(int, const std::string&, const std::string& pstrClasse,
                                const std::string& pstrMetodo, const std::string& pstrOperacao,
                                const std::string& pstrSQL, const std::string& pstrJSON,
                                const std::string& pstrMsg) {
  // The entry methods share one pattern: take the thread's string, let cabecalho write the header
  // or refuse, append the fields, and pass the text to escreve with the header's moment. The first
  // two parameters, system and user, are unnamed and do not reach the text.
  std::string& s = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, pstrMetodo, pstrOperacao, s, m)) return;
  s += ": ";
  s += pstrMsg;
  pedaco(s, "sql : ", pstrSQL);
  pedaco(s, "json : ", pstrJSON);
  escreve(s, m);
}

void TqlLog::logMetodoProgresso(int, const std::string&, const std::string& pstrClasse,
                                const std::string& pstrMetodo, const std::string& pstrOperacao,
                                const TaryDinStr& pstlSQL, const std::string& pstrJSON,
                                const std::string& pstrMsg) {
  std::string& s = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, pstrMetodo, pstrOperacao, s, m)) return;
  s += ": ";
  s += pstrMsg;
  // Each statement gets its own label, even an empty one; an empty list adds nothing. The labels
  // here differ slightly from those of the string overload, so a text search over the log must
  // allow for both forms.
  for (const auto& l : pstlSQL) s += "sql: " + l;
  pedaco(s, "json:", pstrJSON);
  escreve(s, m);
}

// The fixed operation "ini" makes the header the whole entry: "#Classe.metodo.ini". logMetodoFim
// does the same with "fim".
void TqlLog::logMetodoIni(int, const std::string&, const std::string& pstrClasse,
                          const std::string& pstrMetodo) {
  std::string& s = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, pstrMetodo, "ini", s, m)) return;
  escreve(s, m);
}

void TqlLog::logMetodoFim(int, const std::string&, const std::string& pstrClasse,
                          const std::string& pstrMetodo) {
  std::string& s = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, pstrMetodo, "fim", s, m)) return;
  escreve(s, m);
}

void TqlLog::logMetodoResult(int, const std::string&, const std::string& pstrClasse,
                             const std::string& pstrMetodo, const std::string& pstrResult,
                             const std::string& pstrJSON, bool pbolResult, int) {
  std::string& s = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, pstrMetodo, "sucesso", s, m)) return;
  s += ": ";
  s += boolStr(pbolResult);
  if (!pstrResult.empty()) {
    const std::string u = text::upper(pstrResult);
    // A result text that only spells a boolean, in any case, is dropped because the flag has just
    // been written: "true" with a true flag gives ": True", while "42" also adds "str: 42".
    if (u != "TRUE" && u != "FALSE") s += "str: " + pstrResult;
  }
  pedaco(s, "json: ", pstrJSON);
  escreve(s, m);
}

// Shared body of logErro and logWarning: an opening line, the header with its fields, and a
// closing line. The SQL arrives through one of two pointers, the other being null, so both
// overloads can use it.
void TqlLog::frame(bool pbolErro, const std::string& pstrClasse, const std::string& pstrMetodo,
                   const std::string& pstrOperacao, const std::string& pstrMsgTecnica,
                   const std::string& pstrMsgErro, const std::string& pstrMsgUsuario,
                   const std::string& pstrJSON, const std::string* pstrSQL,
                   const TaryDinStr* pstlSQL) {
  // The header is built in the thread's string and then copied into s, because the opening line
  // must come before it and cabecalho only appends. It also lets a stopped log return before the
  // frame is allocated.
  std::string& h = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, pstrMetodo, pstrOperacao, h, m)) return;
  std::string s = pbolErro ? kErroIni : kWarningIni;
  s += kCRLF;
  s += h;
  if (pbolErro) {
    s += ".ERRO";
    pedaco(s, "msg_tecnica: ", pstrMsgTecnica);
    pedaco(s, "msg_erro: ", pstrMsgErro);
    pedaco(s, "msg_usuario: ", pstrMsgUsuario);
    if (pstrSQL) pedaco(s, "sql: ", *pstrSQL);
    if (pstlSQL)
      for (const auto& l : *pstlSQL) s += "sql : " + l;
    pedaco(s, "json: ", pstrJSON);
  } else {
    // Warnings have their own labels and spacing, and pstrMsgErro follows with a space and no
    // label. A new field has to be added to both branches.
    s += ".Warning";
    pedaco(s, "msg_tecnica: ", pstrMsgTecnica);
    pedaco(s, " ", pstrMsgErro);
    pedaco(s, "  msg_usuario: ", pstrMsgUsuario);
    if (pstrSQL) pedaco(s, "  sql: ", *pstrSQL);
    if (pstlSQL)
      for (const auto& l : *pstlSQL) s += "  sql: " + l;
    pedaco(s, "  json: ", pstrJSON);
  }
  s += kCRLF;
  s += pbolErro ? kErroFim : kWarningFim;
  // The whole frame is passed as one text, so entries from other threads cannot land between its
  // opening and closing lines.
  escreve(s, m);
}

void TqlLog::logErro(int, const std::string&, const std::string& pstrClasse,
                     const std::string& pstrMetodo, const std::string& pstrOperacao,
                     const std::string& pstrMsgTecnica, const std::string& pstrMsgErro,
                     const std::string& pstrMsgUsuario, const std::string& pstrJSON,
                     const std::string& pstrSQL) {
  // Passing the address of the parameter is fine because frame is done with it before this call
  // returns. An empty SQL text is left out by pedaco.
  frame(true, pstrClasse, pstrMetodo, pstrOperacao, pstrMsgTecnica, pstrMsgErro, pstrMsgUsuario,
        pstrJSON, &pstrSQL, nullptr);
}

void TqlLog::logErro(int, const std::string&, const std::string& pstrClasse,
                     const std::string& pstrMetodo, const std::string& pstrOperacao,
                     const std::string& pstrMsgTecnica, const std::string& pstrMsgErro,
                     const std::string& pstrMsgUsuario, const std::string& pstrJSON,
                     const TaryDinStr& pstlSQL) {
  // The list overload differs only in which SQL pointer is null; frame then labels each statement
  // separately.
  frame(true, pstrClasse, pstrMetodo, pstrOperacao, pstrMsgTecnica, pstrMsgErro, pstrMsgUsuario,
        pstrJSON, nullptr, &pstlSQL);
}

void TqlLog::logWarning(int, const std::string&, const std::string& pstrClasse,
                        const std::string& pstrMetodo, const std::string& pstrOperacao,
                        const std::string& pstrMsgTecnica, const std::string& pstrMsgErro,
                        const std::string& pstrMsgUsuario, const std::string& pstrJSON,
                        const std::string& pstrSQL) {
  // false selects the warning markers and labels in frame; the rest is as in logErro.
  frame(false, pstrClasse, pstrMetodo, pstrOperacao, pstrMsgTecnica, pstrMsgErro, pstrMsgUsuario,
        pstrJSON, &pstrSQL, nullptr);
}

void TqlLog::logWarning(int, const std::string&, const std::string& pstrClasse,
                        const std::string& pstrMetodo, const std::string& pstrOperacao,
                        const std::string& pstrMsgTecnica, const std::string& pstrMsgErro,
                        const std::string& pstrMsgUsuario, const std::string& pstrJSON,
                        const TaryDinStr& pstlSQL) {
  frame(false, pstrClasse, pstrMetodo, pstrOperacao, pstrMsgTecnica, pstrMsgErro, pstrMsgUsuario,
        pstrJSON, nullptr, &pstlSQL);
}

void TqlLog::logGeral(int, const std::string&, const std::string& pstrClasse,
                      const std::string& pstrMetodo, const std::string& pstrOperacao,
                      const std::string& pstrMsg) {
  std::string& s = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, pstrMetodo, pstrOperacao, s, m)) return;
  // The label is written even when the message is empty, unlike the optional fields that go
  // through pedaco. logJSON does the same.
  s += ".geral.msg : " + pstrMsg;
  escreve(s, m);
}

void TqlLog::logJSON(int, const std::string&, const std::string& pstrClasse,
                     const std::string& pstrMetodo, const std::string& pstrOperacao,
                     const std::string& pstrJSON) {
  std::string& s = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, pstrMetodo, pstrOperacao, s, m)) return;
  s += ".geral.json: " + pstrJSON;
  escreve(s, m);
}

void TqlLog::logSQL(int, const std::string&, const std::string& pstrClasse,
                    const std::string& pstrMetodo, const std::string& pstrOperacao,
                    const std::string& pstrMsg, const std::string& pstrJSON,
                    const std::string& pstrSQL, TTipoLogSQL ptipoLogSQL) {
  std::string& s = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, pstrMetodo, pstrOperacao, s, m)) return;
  s += ".sql";
  // A value outside the known types leaves the label with nothing after it, since tipoLogSQLToStr
  // returns an empty string.
  s += "tipo: " + tipoLogSQLToStr(ptipoLogSQL);
  s += "sql: " + pstrSQL;
  s += "msg: " + pstrMsg;
  pedaco(s, "json: ", pstrJSON);
  escreve(s, m);
}

void TqlLog::logSQL(int, const std::string&, const std::string& pstrClasse,
                    const std::string& pstrMetodo, const std::string& pstrOperacao,
                    const std::string& pstrMsg, const std::string& pstrJSON,
                    const TaryDinStr& pstlSQL, TTipoLogSQL ptipoLogSQL) {
  std::string& s = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, pstrMetodo, pstrOperacao, s, m)) return;
  s += ".sql";
  s += "tipo: " + tipoLogSQLToStr(ptipoLogSQL);
  // An empty list writes no SQL label at all, while the string overload writes its label even for
  // an empty statement.
  for (const auto& l : pstlSQL) s += "sql : " + l;
  s += "msg: " + pstrMsg;
  pedaco(s, "json: ", pstrJSON);
  escreve(s, m);
}

void TqlLog::logMetodoParametros(int, const std::string&, const std::string& pstrClasse,
                                 const std::string& pstrMetodo,
                                 const TaryLogParametro& paryParametros) {
  std::string& s = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, pstrMetodo, "parametros", s, m)) return;
  s += ".parametros";
  for (const auto& p : paryParametros) {
    // The type is written as a number, with no name looked up for it.
    s += "tipo: " + std::to_string(p.tipo);
    // The null flag is tested first and wins over the JSON flag, so the stored value of a null
    // parameter never shows up in the log.
    if (p.bolNulo)
      s += "valor: nulo";
    else if (p.bolJson)
      s += "valor : " + p.valor;
    else
      s += "valor: " + p.valor;
  }
  escreve(s, m);
}

void TqlLog::logSessaoCriada(int, const std::string&, const std::string& pstrClasse,
                             const std::string& pstrStatus, const std::string& pstrNome) {
  std::string& s = entrada();
  TqlLogMomento m;
  // Sessions have no method, so an empty one is passed and the header reads "#Classe.sessão
  // inicializada". The other session, login and logoff entries do the same.
  if (!cabecalho(pstrClasse, "", "sessão inicializada", s, m)) return;
  s += ".sessao";
  s += "status: " + pstrStatus;
  s += "nome: " + pstrNome;
  escreve(s, m);
}

void TqlLog::logSessaoConexao(int, const std::string&, const std::string& pstrClasse,
                              const std::string& pstrStatus, const std::string& pstrNome,
                              const std::string& pstrIP, int pintPorta,
                              const std::string& pstrProtocolo) {
  std::string& s = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, "", "sessão conectada", s, m)) return;
  s += ".sessao";
  s += "status: " + pstrStatus;
  s += "nome: " + pstrNome;
  s += "ip: " + pstrIP;
  s += "porta: " + std::to_string(pintPorta);
  s += "protocolo: " + pstrProtocolo;
  escreve(s, m);
}

void TqlLog::logSessaoConexaoOperante(int, const std::string&, const std::string& pstrClasse,
                                      const std::string& pstrNome) {
  std::string& s = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, "", "sessão operante", s, m)) return;
  s += ".sessao.nome: " + pstrNome;
  escreve(s, m);
}

void TqlLog::logSessaoConexaoFechada(int, const std::string&, const std::string& pstrClasse,
                                     const std::string& pstrNome, TDateTime pdtaInicio,
                                     TDateTime pdtaFim) {
  std::string& s = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, "", "sessão operante", s, m)) return;
  s += ".sessao";
  s += "nome: " + pstrNome;
  // Both halves are written by default, as "dd/MM/yyyy hh:mm:ss". A date left at 0 shows as
  // 30/12/1899 00:00:00.
  s += "inicio: " + dataHoraTexto(pdtaInicio);
  s += "fim: " + dataHoraTexto(pdtaFim);
  escreve(s, m);
}

void TqlLog::logLogIn(int, const std::string&, const std::string& pstrClasse,
                      const std::string& pstrSessao, const std::string& pstrIP,
                      const std::string& pstrOSUsuario, const std::string& pstrOSString,
                      const std::string& pstrOSNome, const std::string& pstrOSSP,
                      const std::string& pstrOSArquitetura, const std::string& pstrOSPlataforma,
                      const std::string& pstrWTS, const std::string& pstrExe,
                      const std::string& pstrExeParametros) {
  std::string& s = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, "", "logIn", s, m)) return;
  s += ".login";
  // These labels are all written, even for empty values, so a login entry keeps the same fields in
  // the same order.
  s += "sessao: " + pstrSessao;
  s += "ip: " + pstrIP;
  s += "os_usuario: " + pstrOSUsuario;
  s += "os_string: " + pstrOSString;
  s += "os_nome: " + pstrOSNome;
  s += "os_sp: " + pstrOSSP;
  s += "os_arquitetura: " + pstrOSArquitetura;
  s += "os_plataforma: " + pstrOSPlataforma;
  s += "wts: " + pstrWTS;
  s += "exe: " + pstrExe;
  s += "exe_parametros: " + pstrExeParametros;
  escreve(s, m);
}

void TqlLog::logLogOff(int, const std::string&, const std::string& pstrClasse,
                       const std::string& pstrSessao, TDateTime pdtaInicio, TDateTime pdtaFim,
                       const std::string& pstrMotivo) {
  std::string& s = entrada();
  TqlLogMomento m;
  if (!cabecalho(pstrClasse, "", "logOff", s, m)) return;
  s += ".sessao";
  s += "sessao: " + pstrSessao;
  s += "inicio: " + dataHoraTexto(pdtaInicio);
  s += "fim: " + dataHoraTexto(pdtaFim);
  // Written even without a reason, so the label closes every logoff entry.
  s += "motivo: " + pstrMotivo;
  escreve(s, m);
}

// ================================================================ TqonLog_Utils_Instance

void TqonLog_Utils_Instance::logMetodoProgresso(const std::string& pstrMetodo,
                                                const std::string& pstrMsg) {
  // The log is looked up on each call, so the instance follows a start or termina that happens
  // later. With no log the entry is silently dropped, and one that is stopped but still in place
  // refuses it in cabecalho.
  if (TqlLog* l = qlLogI::log())
    l->logMetodoProgresso(Fsistema, FstrUsuario, FstrClasse, pstrMetodo, "", "", "", pstrMsg);
}
void TqonLog_Utils_Instance::logMetodoProgresso(const std::string& pstrMetodo,
                                                const std::string& pstrOperacao,
                                                const std::string& pstrSQL,
                                                const std::string& pstrJSON,
                                                const std::string& pstrMsg) {
  if (TqlLog* l = qlLogI::log())
    l->logMetodoProgresso(Fsistema, FstrUsuario, FstrClasse, pstrMetodo, pstrOperacao, pstrSQL,
                          pstrJSON, pstrMsg);
}
void TqonLog_Utils_Instance::logMetodoProgresso(const std::string& pstrMetodo,
                                                const std::string& pstrOperacao,
                                                const TaryDinStr& pstlSQL,
                                                const std::string& pstrJSON,
                                                const std::string& pstrMsg) {
  if (TqlLog* l = qlLogI::log())
    l->logMetodoProgresso(Fsistema, FstrUsuario, FstrClasse, pstrMetodo, pstrOperacao, pstlSQL,
                          pstrJSON, pstrMsg);
}
void TqonLog_Utils_Instance::logMetodoIni(const std::string& pstrMetodo) {
  if (TqlLog* l = qlLogI::log()) l->logMetodoIni(Fsistema, FstrUsuario, FstrClasse, pstrMetodo);
}
void TqonLog_Utils_Instance::logMetodoFim(const std::string& pstrMetodo) {
  if (TqlLog* l = qlLogI::log()) l->logMetodoFim(Fsistema, FstrUsuario, FstrClasse, pstrMetodo);
}
// Goes through logMetodoProgresso, so the entry reads "#Classe.metodo: fim - result: True" and not
// "#Classe.metodo.fim"; a search for method ends has to cover both forms.
void TqonLog_Utils_Instance::logMetodoFim(const std::string& pstrMetodo, bool pbolResult) {
  logMetodoProgresso(pstrMetodo, std::string("fim - result: ") + boolStr(pbolResult));
}
void TqonLog_Utils_Instance::logMetodoResult(const std::string& pstrMetodo, bool pbolResult) {
  // Like logMetodoFim with a result, this is a progress entry, with no "sucesso" in the header;
  // the longer overload below goes to TqlLog::logMetodoResult, which does write it.
  logMetodoProgresso(pstrMetodo, std::string("result: ") + boolStr(pbolResult));
}
void TqonLog_Utils_Instance::logMetodoResult(const std::string& pstrMetodo,
                                             const std::string& pstrResult,
                                             const std::string& pstrJSON, bool pbolResult,
                                             int ptipoResult) {
  if (TqlLog* l = qlLogI::log())
    l->logMetodoResult(Fsistema, FstrUsuario, FstrClasse, pstrMetodo, pstrResult, pstrJSON,
                       pbolResult, ptipoResult);
}
void TqonLog_Utils_Instance::logMetodoErro(const std::string& pstrMetodo,
                                           const std::string& pstrMsg) {
  // The message goes in as pstrMsgErro and the other fields are empty, so the frame holds only the
  // header, ".ERRO" and "msg_erro: " with the text.
  if (TqlLog* l = qlLogI::log())
    l->logErro(Fsistema, FstrUsuario, FstrClasse, pstrMetodo, "", "", pstrMsg, "", "", "");
}
void TqonLog_Utils_Instance::logMetodoWarning(const std::string& pstrMetodo,
                                              const std::string& pstrMsg) {
  // Here pstrMsgErro has no label in the frame, so the message follows ".Warning" after a single
  // space.
  if (TqlLog* l = qlLogI::log())
    l->logWarning(Fsistema, FstrUsuario, FstrClasse, pstrMetodo, "", "", pstrMsg, "", "", "");
}
void TqonLog_Utils_Instance::logErro(const std::string& pstrMetodo, const std::string& pstrOperacao,
                                     const std::string& pstrMsgTecnica,
                                     const std::string& pstrMsgErro,
                                     const std::string& pstrMsgUsuario, const std::string& pstrJSON,
                                     const std::string& pstrSQL) {
  if (TqlLog* l = qlLogI::log())
    l->logErro(Fsistema, FstrUsuario, FstrClasse, pstrMetodo, pstrOperacao, pstrMsgTecnica,
               pstrMsgErro, pstrMsgUsuario, pstrJSON, pstrSQL);
}
void TqonLog_Utils_Instance::logErro(const std::string& pstrMetodo, const std::string& pstrOperacao,
                                     const std::string& pstrMsgTecnica,
                                     const std::string& pstrMsgErro,
                                     const std::string& pstrMsgUsuario, const std::string& pstrJSON,
                                     const TaryDinStr& pstlSQL) {
  if (TqlLog* l = qlLogI::log())
    l->logErro(Fsistema, FstrUsuario, FstrClasse, pstrMetodo, pstrOperacao, pstrMsgTecnica,
               pstrMsgErro, pstrMsgUsuario, pstrJSON, pstlSQL);
}
void TqonLog_Utils_Instance::logMetodoErro(
    const std::string& pstrMetodo, const std::string& pstrOperacao,
    const std::string& pstrMsgTecnica, const std::string& pstrMsgErro,
    const std::string& pstrMsgUsuario, const std::string& pstrJSON, const std::string& pstrSQL) {
  // Another name for the string form of logErro; the arguments pass through in the same order.
  logErro(pstrMetodo, pstrOperacao, pstrMsgTecnica, pstrMsgErro, pstrMsgUsuario, pstrJSON, pstrSQL);
}
void TqonLog_Utils_Instance::logWarning(const std::string& pstrMetodo,
                                        const std::string& pstrOperacao,
                                        const std::string& pstrMsgTecnica,
                                        const std::string& pstrMsgErro,
                                        const std::string& pstrMsgUsuario,
                                        const std::string& pstrJSON, const std::string& pstrSQL) {
  if (TqlLog* l = qlLogI::log())
    l->logWarning(Fsistema, FstrUsuario, FstrClasse, pstrMetodo, pstrOperacao, pstrMsgTecnica,
                  pstrMsgErro, pstrMsgUsuario, pstrJSON, pstrSQL);
}
void TqonLog_Utils_Instance::logWarning(const std::string& pstrMetodo,
                                        const std::string& pstrOperacao,
                                        const std::string& pstrMsgTecnica,
                                        const std::string& pstrMsgErro,
                                        const std::string& pstrMsgUsuario,
                                        const std::string& pstrJSON, const TaryDinStr& pstlSQL) {
  if (TqlLog* l = qlLogI::log())
    l->logWarning(Fsistema, FstrUsuario, FstrClasse, pstrMetodo, pstrOperacao, pstrMsgTecnica,
                  pstrMsgErro, pstrMsgUsuario, pstrJSON, pstlSQL);
}
void TqonLog_Utils_Instance::logGeral(const std::string& pstrMetodo,
                                      const std::string& pstrOperacao, const std::string& pstrMsg) {
  if (TqlLog* l = qlLogI::log())
    l->logGeral(Fsistema, FstrUsuario, FstrClasse, pstrMetodo, pstrOperacao, pstrMsg);
}
void TqonLog_Utils_Instance::logJSON(const std::string& pstrMetodo, const std::string& pstrOperacao,
                                     const std::string& pstrJSON) {
  if (TqlLog* l = qlLogI::log())
    l->logJSON(Fsistema, FstrUsuario, FstrClasse, pstrMetodo, pstrOperacao, pstrJSON);
}
void TqonLog_Utils_Instance::logSQL(const std::string& pstrMetodo, const std::string& pstrOperacao,
                                    const std::string& pstrMsg, const std::string& pstrJSON,
                                    const std::string& pstrSQL, TTipoLogSQL ptipoLogSQL) {
  if (TqlLog* l = qlLogI::log())
    l->logSQL(Fsistema, FstrUsuario, FstrClasse, pstrMetodo, pstrOperacao, pstrMsg, pstrJSON,
              pstrSQL, ptipoLogSQL);
}
void TqonLog_Utils_Instance::logSQL(const std::string& pstrMetodo, const std::string& pstrOperacao,
                                    const std::string& pstrMsg, const std::string& pstrJSON,
                                    const TaryDinStr& pstlSQL, TTipoLogSQL ptipoLogSQL) {
  if (TqlLog* l = qlLogI::log())
    l->logSQL(Fsistema, FstrUsuario, FstrClasse, pstrMetodo, pstrOperacao, pstrMsg, pstrJSON,
              pstlSQL, ptipoLogSQL);
}
void TqonLog_Utils_Instance::logMetodoParametros(const std::string& pstrMetodo,
                                                 const TaryLogParametro& paryParametros) {
  if (TqlLog* l = qlLogI::log())
    l->logMetodoParametros(Fsistema, FstrUsuario, FstrClasse, pstrMetodo, paryParametros);
}

void TqonLog_Utils_Instance::salvaLogPendente() {
  // Exceptions stop here, so trouble in flushing the log does not interrupt the code that asked
  // for it. The caller is not told that it failed.
  try {
    if (TqlLog* l = qlLogI::log()) l->salvaLogPendente();
  } catch (...) {
  }
}
void TqonLog_Utils_Instance::setSalvaLogDireto(bool pbol) {
  try {
    if (TqlLog* l = qlLogI::log()) l->setSalvaLogDireto(pbol);
  } catch (...) {
  }
}
// Returns null when there is no current log or the lookup throws, so callers must test the result.
// The writer belongs to the TqlLog and must not be deleted.
TllogThread* TqonLog_Utils_Instance::getLogThread() {
  try {
    if (TqlLog* l = qlLogI::log()) return l->getLogThread();
  } catch (...) {
  }
  return nullptr;
}

// Makes an instance for another class with the same user and system, leaving this one unchanged.
// Both write to whichever log is current at the time of each call.
std::unique_ptr<TqonLog_Utils_Instance> TqonLog_Utils_Instance::clone(
    const std::string& pstrClasse) const {
  return std::make_unique<TqonLog_Utils_Instance>(FstrUsuario, pstrClasse, Fsistema);
}
