#include "util/qon.lib.Sistema.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/platform.h"
#include "platform/sysinfo.h"
#include "util/lib.ip.nativo.h"
#include "util/text.h"

namespace {

// Maps a switch name to the prefix characters it accepts, for callers of the one-argument
// isSwitch. Methods such as logDebug pass their own prefix string, so changing a row here does not
// change them.
const std::vector<TrecSwitch> kSwitches = {
    {"m", "-/\\"},     {"f", "-/\\"},         {"nudp", "-/"},  {"de", "-/"},   {"deAllDir", "-/"},
    {"l", "-/\\"},     {"nau", "-/"},         {"local", "-/"}, {"rede", "-/"}, {"openssl", "-/"},
    {"vpn", "-/"},     {"vorkelCloud", "-/"}, {"lm", "-/\\"},  {"gld", "-/"},  {"nUseWMI", "-/"},
    {"i", "-/"},       {"e", "-/"},           {"t", "-/"},     {"d", "-/"},    {"s", "-/"},
    {"install", "-/"}, {"uninstall", "-/"},   {"lsql", "-/"},
};

struct State {
  std::mutex mu;
  std::vector<std::string> params;
  std::map<std::string, bool> switchCache;
  std::optional<bool> useWMIForcado;
  std::optional<bool> isService;
  std::optional<std::string> nomeComputador;
  std::optional<std::string> usuarioLogado;
  std::string usuarioOverride;
  std::optional<std::string> versaoWindows;
  std::optional<bool> isWinX64, isVM;
  bool openSSLForcado = false;
  std::function<void()> onBeforeForcaFechar;
  std::string ultimoErro;
  TqlSisConfigSource config;
  int idIgnorar = 0;
  int sistema = 0;
};

// A function-local static is built on first use, so code that runs during static initialisation
// elsewhere still gets a constructed State.
State& st() {
  static State s;
  return s;
}

// Kept outside State as an atomic so the loop in wait can poll it without taking the mutex.
std::atomic<bool> gFechando{false};

// The process list; a process that ends while the list is read can make a read fail,
// so a failed listing is tried again (at most three times) and never escapes.
std::vector<platform::ProcessInfo> listar(platform::ProcessSource fonte) {
  for (int i = 0; i < 3; ++i) {
    try {
      return platform::listProcesses(fonte);
    } catch (...) {
    }
  }
  // After three failures the list is empty, so callers see the same result as when no process
  // matches.
  return {};
}

// A missing callback and one that throws both count as "not loaded", which sends callers to their
// defaults.
bool configCarregada(const TqlSisConfigSource& c) {
  if (!c.carregado) return false;
  try {
    return c.carregado();
  } catch (...) {
    return false;
  }
}

std::string cfgStr(const TqlSisConfigSource& c, const std::string& sec, const std::string& key) {
  if (!c.lerStr) return "";
  try {
    return c.lerStr(sec, key, "");
  } catch (...) {
    return "";
  }
}

bool cfgBol(const TqlSisConfigSource& c, const std::string& sec, const std::string& key, bool def) {
  if (!c.lerBol) return def;
  try {
    return c.lerBol(sec, key, def);
  } catch (...) {
    return def;
  }
}

// Hands out a copy of the callbacks so they run without the mutex held; one that calls back into
// qlSis would otherwise deadlock.
TqlSisConfigSource configSource() {
  std::lock_guard<std::mutex> lock(st().mu);
  return st().config;
}

std::string pastaDe(const std::string& path) {
  return platform::foldPathCase(platform::includeTrailingSep(path));
}

// Two folders match after a trailing separator is added and case is folded by the platform's rule,
// so "C:\App" equals "C:\App\". An empty path matches nothing, not even another empty one, because
// it stands for an unknown folder.
bool mesmaPasta(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty() && pastaDe(a) == pastaDe(b);
}

// The WMI search: by id, then each name (with its folder, when given); the first result
// found is the answer. -1 when WMI could not answer (the caller falls back).
int buscaWmi(const TaryDinStr& paryNome, const TaryDinStr& paryDir, int pintIdProcess) {
  const int ignorar = qlSis::getIdProcessoIgnorar();
  std::vector<std::string> consultas;
  if (pintIdProcess != 0) consultas.push_back(qlSis::wqlProcesso(pintIdProcess, "", "", 0));
  for (size_t i = 0; i < paryNome.size(); ++i)
    if (!paryNome[i].empty())
      consultas.push_back(
          qlSis::wqlProcesso(0, paryNome[i], i < paryDir.size() ? paryDir[i] : "", ignorar));
  for (const auto& q : consultas) {
    std::vector<platform::ProcessInfo> r;
    platform::Error e;
    if (!platform::wmiProcesses(q, r, &e)) return -1;
    if (!r.empty()) return r.front().pid;
  }
  return 0;
}

// Search in the second process source (the process list again where WMI is not there).
int buscaSegundaFonte(const TaryDinStr& paryNome, const TaryDinStr& paryDir, int pintIdProcess) {
  auto procs = listar(platform::ProcessSource::Wmi);
  int ignorar = qlSis::getIdProcessoIgnorar();
  if (pintIdProcess != 0) {
    for (const auto& p : procs)
      if (p.pid == pintIdProcess) return p.pid;
  }
  // Names and folders are paired by index. A folder list that is shorter, or has an empty entry,
  // leaves that name free to match in any folder.
  for (size_t i = 0; i < paryNome.size(); ++i) {
    if (paryNome[i].empty()) continue;
    std::string dir = i < paryDir.size() ? paryDir[i] : "";
    for (const auto& p : procs) {
      if (ignorar != 0 && p.pid == ignorar) continue;
      if (!dir.empty()) {
        // With a folder given, the whole path is compared, so a process whose path the list does
        // not supply is passed over rather than matched by name alone.
        std::string esperado = platform::foldPathCase(platform::joinPath(dir, paryNome[i]));
        if (!p.path.empty() && platform::foldPathCase(p.path) == esperado) return p.pid;
      } else if (text::iequals(p.name, paryNome[i])) {
        return p.pid;
      }
    }
  }
  return 0;
}

bool fecharPorNome(platform::ProcessSource fonte, const std::string& pstrNome,
                   const std::string& pstrDir) {
  // An empty search text is found inside every string, so without this check every listed process
  // would match.
  if (pstrNome.empty()) return false;
  std::string nome = text::lower(pstrNome);
  bool r = false;
  for (const auto& p : listar(fonte)) {
    // This is a case-insensitive substring test, unlike the exact match in sistemaRodandoProcess:
    // "vorkel" also selects "vorkelSP.exe".
    if (text::lower(p.name).find(nome) == std::string::npos) continue;
    if (!pstrDir.empty()) {
      std::string dir = platform::extractFilePath(p.path);
      if (!mesmaPasta(dir, pstrDir)) {
        // When the path in this list is empty or points elsewhere, the snapshot list is asked for
        // the same id before the process is skipped.
        std::string outra;
        if (!qlSis::getDirProcessoId(p.pid, p.name, outra) || !mesmaPasta(outra, pstrDir)) continue;
      }
    }
    r = platform::terminateProcess(p.pid);
  }
  return r;
}

}  // namespace

// ---------------------------------------------------------------- switches

void qlSis::setParametros(std::vector<std::string> pary) {
  // The switch answers and the service answer both derive from the parameters, so they are dropped
  // under the same lock that replaces the list.
  std::lock_guard<std::mutex> lock(st().mu);
  st().params = std::move(pary);
  st().switchCache.clear();
  st().isService.reset();
}

std::vector<std::string> qlSis::getParametros() {
  std::lock_guard<std::mutex> lock(st().mu);
  return st().params;
}

bool qlSis::isSwitchEm(const std::vector<std::string>& pary, const std::string& pstrNome,
                       const std::string& pstrPrefixos) {
  if (pstrNome.empty()) return false;
  for (const auto& p : pary) {
    // Exactly one prefix character plus the name: "-vpn" has size 4 for the 3-letter name, while
    // "--vpn" and "-vpn=1" fail here. The name is not empty, so p[0] and substr(1) below are in
    // range.
    if (p.size() != pstrNome.size() + 1) continue;
    if (pstrPrefixos.find(p[0]) == std::string::npos) continue;
    if (text::iequals(p.substr(1), pstrNome)) return true;
  }
  return false;
}

bool qlSis::isSwitch(const std::string& pstrNome, const std::string& pstrPrefixos) {
  // The prefixes are part of the key because "\l" is a match under "-/\" but not under "-/". The
  // newline keeps the two parts from running together.
  std::string key = text::lower(pstrNome) + '\n' + pstrPrefixos;
  // The lock stays held from lookup to store, so setParametros cannot swap the list in between and
  // leave an old answer in the cleared cache. isSwitchEm takes no lock, which makes the call under
  // it possible.
  std::lock_guard<std::mutex> lock(st().mu);
  auto it = st().switchCache.find(key);
  if (it != st().switchCache.end()) return it->second;
  bool r = isSwitchEm(st().params, pstrNome, pstrPrefixos);
  st().switchCache[key] = r;
  return r;
}

bool qlSis::isSwitch(const std::string& pstrNome) {
  // Names found in the table use its prefixes; an unlisted name falls back to "-" and "/".
  for (const auto& s : kSwitches)
    if (text::iequals(s.nome, pstrNome)) return isSwitch(pstrNome, s.prefixos);
  return isSwitch(pstrNome, "-/");
}

const std::vector<TrecSwitch>& qlSis::switches() { return kSwitches; }

// Forgets cached answers and also the values forced by setUseWMI and forcaOpenSSL. Parameters,
// configuration callbacks, the ignored process id and the last error stay as they are.
void qlSis::resetCache() {
  {
    std::lock_guard<std::mutex> lock(st().mu);
    st().switchCache.clear();
    st().useWMIForcado.reset();
    st().isService.reset();
    st().nomeComputador.reset();
    st().usuarioLogado.reset();
    st().versaoWindows.reset();
    st().openSSLForcado = false;
  }
  lIPn::resetCache();
}

bool qlSis::logDebug() { return isSwitch("l", "-/\\"); }
bool qlSis::logMemoria() { return isSwitch("lm", "-/\\"); }
bool qlSis::logSQL() { return isSwitch("lsql", "-/"); }
bool qlSis::isInternoDev() { return isSwitch("d", "-/"); }
bool qlSis::isInternoSuporte() { return isSwitch("i", "-/"); }
// The "t" switch counts only together with "i"; the same holds for "e" in the next method.
bool qlSis::isInternoTeste() { return isSwitch("t", "-/") && isInternoSuporte(); }
bool qlSis::isInternoSuporteExt() { return isSwitch("e", "-/") && isInternoSuporte(); }
bool qlSis::isInterno() { return isInternoDev() || isInternoSuporte() || isInternoTeste(); }

// Returns 0 for none, 1 for "d", 3 for "i" with "e", and 2 for the rest. Order matters: "-d -i -e"
// gives 1, "-i -e" gives 3, "-i" gives 2, and "-e" alone gives 0.
int qlSis::isInternoTipo() {
  if (!isInterno()) return 0;
  if (isInternoDev()) return 1;
  if (isInternoSuporteExt()) return 3;
  return 2;
}

bool qlSis::isDirEspecifico() { return isSwitch("de", "-/"); }
bool qlSis::isServiceInstall() { return isSwitch("install", "-/"); }
bool qlSis::isServiceUnInstall() { return isSwitch("uninstall", "-/"); }

// The first source with an opinion decides: the forced value, then the nUseWMI switch, then the
// loaded configuration. With none of them the answer is true.
bool qlSis::useWMI() {
  {
    std::lock_guard<std::mutex> lock(st().mu);
    if (st().useWMIForcado) return *st().useWMIForcado;
  }
  if (isSwitch("nUseWMI", "-/")) return false;
  TqlSisConfigSource c = configSource();
  if (configCarregada(c) && !cfgBol(c, "scp.sis", "wmi", true)) return false;
  return true;
}

// The forced value wins over switch and configuration until resetCache removes it.
void qlSis::setUseWMI(bool pbol) {
  std::lock_guard<std::mutex> lock(st().mu);
  st().useWMIForcado = pbol;
}

// Scans a copy of the parameters directly, without reading or filling the switch cache.
bool qlSis::vorkelCloud() { return isSwitchEm(getParametros(), "vorkelCloud", "-/"); }

// ---------------------------------------------------------------- process state

bool qlSis::isService() {
  std::string u =
      text::lower(lSisN::getUsuarioLogado());  // first: a new user name resets the answer
  {
    std::lock_guard<std::mutex> lock(st().mu);
    if (st().isService) return *st().isService;
  }
  bool r = isServiceInstall() || isServiceUnInstall() || isSwitch("s", "-/");
  if (!r) {
    // Started by the service manager.
    const auto procs = listar(platform::ProcessSource::Snapshot);
    const int eu = platform::currentProcessId();
    int pai = 0;
    for (const auto& p : procs)
      if (p.pid == eu) pai = p.parentPid;
    for (const auto& p : procs)
      if (pai != 0 && p.pid == pai && text::lower(p.name).find("services.exe") != std::string::npos)
        r = true;
  }
  if (!r) {
    static const char* const kContas[] = {"system",  "systemlocal",  "system local",
                                          "sistema", "sistemalocal", "sistema local"};
    for (const char* c : kContas)
      if (u == c) r = true;
  }
  std::lock_guard<std::mutex> lock(st().mu);
  st().isService = r;
  return r;
}

void qlSis::processMsg() {
  // Messages are pumped only on the main thread of a program that is not a service; any other
  // caller returns at once.
  if (!isMainThread() || isService()) return;
  platform::MainThread::processMessages();
}

bool qlSis::isMainThread() { return platform::MainThread::isMainThread(); }

bool qlSis::wait(std::uint32_t pintTimeOut, const std::function<bool()>& pfuncContinuar) {
  // The timeout is rounded down to whole 200 ms steps: 500 gives two steps, about 400 ms, and
  // anything under 200 gives no sleep and no call to the callback. Time spent inside the callback
  // is not deducted.
  std::uint32_t passos = pintTimeOut / 200;
  for (std::uint32_t i = 0; i < passos; ++i) {
    if (fechandoSistema()) return false;
    if (pfuncContinuar) {
      // Starts as false so that a callback that throws ends the wait just like one that returns
      // false.
      bool continua = false;
      try {
        continua = pfuncContinuar();
      } catch (...) {
      }
      if (!continua) return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // True means the time ran out with no shutdown under way; an early stop returns false.
  return !fechandoSistema();
}

bool qlSis::fechandoSistema() { return gFechando.load(); }
void qlSis::setFechandoSistema(bool pbol) { gFechando = pbol; }

void qlSis::setOnBeforeForcaFecharSistema(std::function<void()> p) {
  std::lock_guard<std::mutex> lock(st().mu);
  st().onBeforeForcaFechar = std::move(p);
}

bool qlSis::forcaFecharSistema() {
  std::function<void()> cb;
  {
    std::lock_guard<std::mutex> lock(st().mu);
    // Copied under the lock and called after it is released, so the callback may use methods that
    // lock.
    cb = st().onBeforeForcaFechar;
  }
  if (cb) {
    try {
      cb();
    } catch (...) {
    }
  }
  // Set after the callback, so the callback itself does not yet see the closing state through this
  // call, while threads in wait stop at their next step.
  setFechandoSistema(true);
  int pid = platform::currentProcessId();
  // The direct kill comes first; the WMI route is tried only when it fails.
  if (forcaFecharSistemaProcessoId(pid)) return true;
  return forcaFecharSistemaWMIId(pid);
}

void qlSis::setUltimoErroInterno(std::string& texto, const std::string& pstrMsg,
                                 bool pbolAddMsgSO) {
  // The system error is read before anything else, since later calls can overwrite it. It adds
  // nothing when the code is 0.
  std::string so = pbolAddMsgSO ? addUltimoErroOS(false) : std::string();
  texto = pstrMsg + so;
  std::lock_guard<std::mutex> lock(st().mu);
  st().ultimoErro = texto;
}

void qlSis::clearUltimoErroInterno(std::string& texto) {
  texto.clear();
  std::lock_guard<std::mutex> lock(st().mu);
  st().ultimoErro.clear();
}

std::string qlSis::getUltimoErro() {
  std::lock_guard<std::mutex> lock(st().mu);
  return st().ultimoErro;
}

std::string qlSis::getUltimoErroOS(bool pbolAddId) { return lSisN::getUltimoErroOS(pbolAddId); }
std::string qlSis::addUltimoErroOS(bool pbolAddId) { return lSisN::addUltimoErroOS(pbolAddId); }

int qlSis::sistema() {
  std::lock_guard<std::mutex> lock(st().mu);
  return st().sistema;
}

void qlSis::setSistema(int p) {
  std::lock_guard<std::mutex> lock(st().mu);
  st().sistema = p;
}

// ---------------------------------------------------------------- processes

void qlSis::setIdProcessoIgnorar(int pid) {
  std::lock_guard<std::mutex> lock(st().mu);
  st().idIgnorar = pid;
}

int qlSis::getIdProcessoIgnorar() {
  std::lock_guard<std::mutex> lock(st().mu);
  return st().idIgnorar;
}

bool qlSis::sistemaRodandoProcess(const TaryDinStr& paryNome, const TaryDinStr& paryDir,
                                  int pintIdProcess, int* ppntintIdProcess) {
  // Read once before the loop, so one id is ignored for the whole search; 0 means none is ignored.
  int ignorar = getIdProcessoIgnorar();
  for (const auto& p : listar(platform::ProcessSource::Snapshot)) {
    if (ignorar != 0 && p.pid == ignorar) continue;
    bool achou = false;
    // A nonzero id decides alone, and names and folders are then not looked at.
    if (pintIdProcess != 0) {
      achou = p.pid == pintIdProcess;
    } else {
      std::string nome = text::lower(p.name);
      // A name may appear several times with different folders; the loop goes on until one pair
      // fits.
      for (size_t i = 0; i < paryNome.size() && !achou; ++i) {
        if (nome != text::lower(paryNome[i])) continue;
        if (i < paryDir.size() && !paryDir[i].empty()) {
          std::string dir;
          // A process whose folder cannot be found does not match when a folder was asked for. The
          // lookup lists the processes again, so the process may have ended by then.
          achou = getDirProcessoId(p.pid, p.name, dir) && mesmaPasta(dir, paryDir[i]);
        } else {
          achou = true;
        }
      }
    }
    if (achou) {
      if (ppntintIdProcess) *ppntintIdProcess = p.pid;
      return true;
    }
  }
  return false;
}

bool qlSis::trySistemaRodando(const TaryDinStr& paryNome, const TaryDinStr& paryDir,
                              int pintIdProcess, int* ppntintIdProcess, std::string& pstrErro) {
  try {
    if (sistemaRodandoProcess(paryNome, paryDir, pintIdProcess, ppntintIdProcess)) return true;
    if (!useWMI()) return false;
    int pid = buscaWmi(paryNome, paryDir, pintIdProcess);
    if (pid < 0) pid = buscaSegundaFonte(paryNome, paryDir, pintIdProcess);
    if (pid == 0) return false;
    if (ppntintIdProcess) *ppntintIdProcess = pid;
    return true;
  } catch (const std::exception& e) {
    pstrErro = e.what();
    return false;
  } catch (...) {
    pstrErro = "Erro desconhecido ao procurar o processo.";
    return false;
  }
}

bool qlSis::trySistemaRodandoNome(const std::string& pstrNome, const std::string& pstrDir,
                                  std::string& pstrErro, bool pbolUseWMI) {
  TaryDinStr nomes{pstrNome}, dirs{pstrDir};
  // True merely permits the second source; useWMI can still rule it out.
  if (pbolUseWMI) return trySistemaRodando(nomes, dirs, 0, nullptr, pstrErro);
  try {
    return sistemaRodandoProcess(nomes, dirs, 0, nullptr);
  } catch (const std::exception& e) {
    pstrErro = e.what();
    return false;
  }
}

// The process name is not used. The folder comes from the snapshot path, and an unknown id or a
// process without a path gives false.
bool qlSis::getDirProcessoId(int pid, const std::string&, std::string& dir) {
  std::string f = getFileNameByProcessID(pid);
  if (f.empty()) return false;
  dir = platform::extractFilePath(f);
  return !dir.empty();
}

std::string qlSis::getFileNameByProcessID(int pid) {
  for (const auto& p : listar(platform::ProcessSource::Snapshot))
    if (p.pid == pid) return p.path;
  // An ended process and one listed without a path both give an empty string.
  return "";
}

bool qlSis::forcaFecharSistemaProcessoId(int pid) {
  return pid > 0 && platform::terminateProcess(pid);
}

bool qlSis::forcaFecharSistemaProcessoNome(const std::string& pstrNome,
                                           const std::string& pstrDir) {
  return fecharPorNome(platform::ProcessSource::Snapshot, pstrNome, pstrDir);
}

bool qlSis::forcaFecharSistemaWMIId(int pid) {
  if (pid <= 0) return false;
  // The id must appear in the WMI list before the kill is attempted.
  for (const auto& p : listar(platform::ProcessSource::Wmi))
    if (p.pid == pid) return platform::terminateProcess(pid);
  return false;
}

bool qlSis::forcaFecharSistemaWMINome(const std::string& pstrNome, const std::string& pstrDir) {
  return fecharPorNome(platform::ProcessSource::Wmi, pstrNome, pstrDir);
}

// ---------------------------------------------------------------- machine

void qlSis::setConfigSource(TqlSisConfigSource p) {
  std::lock_guard<std::mutex> lock(st().mu);
  st().config = std::move(p);
}

bool qlSis::isServidor() {
  TqlSisConfigSource c = configSource();
  // The host to compare depends on the settings: "par.updt" selects quillet.interno when on and
  // quillet.nupdt when off, and "Internet" adds quillet.internet. The ip is the quillet.interno
  // one in all three tests.
  if (configCarregada(c)) {
    bool parUpdt = cfgBol(c, "quillet", "par.updt", false);
    bool internet = cfgBol(c, "quillet", "Internet", false);
    std::string ip = cfgStr(c, "quillet.interno", "ip");
    if (parUpdt && lIPn::ipOuHostLocal(ip, cfgStr(c, "quillet.interno", "host"))) return true;
    if (internet && lIPn::ipOuHostLocal(ip, cfgStr(c, "quillet.internet", "host"))) return true;
    if (!parUpdt && lIPn::ipOuHostLocal(ip, cfgStr(c, "quillet.nupdt", "host"))) return true;
  }
  std::string erro;
  // With no host match or no loaded configuration, a running vorkelSP.exe in any folder makes this
  // machine the server.
  return trySistemaRodandoNome("vorkelSP.exe", "", erro, true);
}

std::string qlSis::wqlProcesso(int pintIdProcess, const std::string& pstrNome,
                               const std::string& pstrDir, int pintIdIgnorar) {
  if (pintIdProcess != 0)
    return "SELECT * FROM Win32_Process Where ProcessId=" + std::to_string(pintIdProcess);
  auto entreAspas = [](const std::string& s) {
    std::string r = "\"";
    for (char c : s) {
      if (c == '\\') r += '\\';
      r += c;
    }
    return r + "\"";
  };
  std::string q =
      pstrDir.empty()
          ? "SELECT * FROM Win32_Process Where Name=" + entreAspas(pstrNome)
          : "SELECT * FROM Win32_Process Where ExecutablePath=" +
                // WMI's paths are Windows paths, whatever system builds the text.
                entreAspas(pstrDir + (pstrDir.back() == '\\' || pstrDir.back() == '/' ? "" : "\\") +
                           pstrNome);
  if (pintIdIgnorar != 0) q += " and ProcessId<>" + entreAspas(std::to_string(pintIdIgnorar));
  return q;
}

bool qlSis::isWinX64() {
  {
    std::lock_guard<std::mutex> lock(st().mu);
    if (st().isWinX64) return *st().isWinX64;
  }
  const bool r = platform::is64BitSystem();
  std::lock_guard<std::mutex> lock(st().mu);
  st().isWinX64 = r;
  return r;
}
bool qlSis::isWindowsServer() { return platform::osVersion().server; }

namespace {
// The name chosen from the version numbers when the system gives none of its own.
std::string nomeWindows(const platform::OsVersion& v) {
  if (v.server) {
    // Builds are tested from newest to oldest: 20348 gives 2022, 17763 up to 20347 gives 2019, and
    // lower ones give 2016.
    if (v.major >= 10)
      return v.build >= 20348   ? "Windows Server 2022"
             : v.build >= 17763 ? "Windows Server 2019"
                                : "Windows Server 2016";
    if (v.major == 6) {
      static const char* const k[] = {"Windows Server 2008", "Windows Server 2008 R2",
                                      "Windows Server 2012", "Windows Server 2012 R2"};
      // The minor version is the index, so 6.1 gives "Windows Server 2008 R2". The range check
      // keeps an unknown minor from reading past the array.
      return v.minor >= 0 && v.minor <= 3 ? k[v.minor] : "Windows";
    }
    // Other 5.x servers fall through to the general names below, so 5.0 gives "Windows 2000".
    if (v.major == 5 && v.minor == 2) return "Windows Server 2003";
  }
  // Windows 11 also reports major version 10, so the build or the platform flag separates them:
  // 22000 gives 11, 19045 gives 10.
  if (v.major >= 10)
    return lSisN::isWindows11OuMaior(v.major, v.build) || v.isWindows11 ? "Windows 11"
                                                                        : "Windows 10";
  if (v.major == 6) {
    static const char* const k[] = {"Windows Vista", "Windows 7", "Windows 8", "Windows 8.1"};
    return v.minor >= 0 && v.minor <= 3 ? k[v.minor] : "Windows";
  }
  if (v.major == 5) return v.minor == 0 ? "Windows 2000" : "Windows XP";
  return "Windows";
}
}  // namespace

std::string qlSis::versaoDoWindowsTexto() {
  {
    std::lock_guard<std::mutex> lock(st().mu);
    if (st().versaoWindows) return *st().versaoWindows;
  }
  // Queried without the lock; two threads may both get here, and the later one stores its own
  // result over the first.
  const platform::OsVersion v = platform::osVersion();
  // The system's own product name first; the numbers only when it has none.
  const std::string r = v.productName.empty() ? nomeWindows(v) : v.productName;
  std::lock_guard<std::mutex> lock(st().mu);
  st().versaoWindows = r;
  return r;
}

bool qlSis::isVM() {
  {
    std::lock_guard<std::mutex> lock(st().mu);
    if (st().isVM) return *st().isVM;
  }
  const bool r = platform::isVirtualMachine();
  std::lock_guard<std::mutex> lock(st().mu);
  st().isVM = r;
  return r;
}

bool qlSis::isDualMonitor() { return platform::monitorCount() > 1; }

bool qlSis::setLanguagePTBR() {
  try {
    return platform::setThreadLocalePtBr();
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------- lSisN

bool lSisN::useVPN() { return qlSis::isSwitch("vpn", "-/"); }

bool lSisN::useOpenSSL() {
  {
    std::lock_guard<std::mutex> lock(st().mu);
    // A forced value skips the switch and the version test, and lasts until resetCache.
    if (st().openSSLForcado) return true;
  }
  return qlSis::isSwitch("openssl", "-/") || platform::osVersion().olderThanWindows10;
}

void lSisN::forcaOpenSSL() {
  std::lock_guard<std::mutex> lock(st().mu);
  st().openSSLForcado = true;
}

bool lSisN::vorkelCloud() { return qlSis::vorkelCloud(); }

bool lSisN::isWindows10OuMaior(int pintMajor, int pintBuild) {
  // Within major version 10 the first accepted build is 10240; a higher major passes with any
  // build.
  return pintMajor > 10 || (pintMajor == 10 && pintBuild > 10239);
}

bool lSisN::isWindows11OuMaior(int pintMajor, int pintBuild) {
  return pintMajor >= 10 && pintBuild >= 22000;
}

bool lSisN::isWindows10OuMaior() {
  platform::OsVersion v = platform::osVersion();
  // The platform flag is a second way in: a build of 10239 or less still counts under major 10
  // unless the platform reports an older system.
  return isWindows10OuMaior(v.major, v.build) || (!v.olderThanWindows10 && v.major >= 10);
}

bool lSisN::isWindows11OuMaior() {
  platform::OsVersion v = platform::osVersion();
  return v.isWindows11 || isWindows11OuMaior(v.major, v.build);
}

// Code 0 means no error and gives an empty text. A code without a system message shows its number
// even when pbolAddId is false, as in "Erro desconhecido (99999)", since nothing else would
// identify it.
std::string lSisN::getErroOS(int pintErro, bool pbolAddId) {
  if (pintErro == 0) return "";
  if (!platform::hasSystemMessage(pintErro))
    return "Erro desconhecido (" + std::to_string(pintErro) + ")";
  std::string msg = platform::systemMessage(pintErro);
  return pbolAddId ? std::to_string(pintErro) + " " + msg : msg;
}

std::string lSisN::getUltimoErroOS(bool pbolAddId) {
  return getErroOS(platform::lastSystemError(), pbolAddId);
}

std::string lSisN::addUltimoErroOS(bool pbolAddId) {
  std::string e = getUltimoErroOS(pbolAddId);
  // The line break and label are added only when there is a message, so callers can append the
  // result without testing it.
  return e.empty() ? e : "\r\nMensagem do S.O.: " + e;
}

std::string lSisN::getNomeComputador() {
  {
    std::lock_guard<std::mutex> lock(st().mu);
    if (st().nomeComputador) return *st().nomeComputador;
  }
  std::string n = platform::computerName();
  // Longer names are cut to 255 bytes, and the cut form is what gets cached.
  if (n.size() > 255) n.resize(255);
  std::lock_guard<std::mutex> lock(st().mu);
  st().nomeComputador = n;
  return n;
}

std::string lSisN::getUsuarioLogado() {
  // The cached name holds while the platform's override of the user name stays the
  // same (tests of contract users change it between cases).
  std::string override = platform::getEnv("TARNIS_USER_NAME").value_or(std::string(1, '\0'));
  {
    std::lock_guard<std::mutex> lock(st().mu);
    if (st().usuarioLogado && st().usuarioOverride == override) return *st().usuarioLogado;
  }
  // Reached on the first call, after resetCache, or when the override has changed. A missing
  // variable is held as a single NUL character, which no environment value can contain, so "unset"
  // and "set but empty" count as different.
  std::string n = platform::userName();
  if (n.size() > 255) n.resize(255);
  std::lock_guard<std::mutex> lock(st().mu);
  st().usuarioLogado = n;
  st().usuarioOverride = override;
  // isService compares this name with the system accounts, so its cached answer must go whenever
  // the name is read again.
  st().isService.reset();
  return n;
}
