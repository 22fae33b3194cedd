// qlSis: processes by folder, local accounts, the system path; TlCronometro.
#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "platform/accounts.h"
#include "platform/platform.h"
#include "util/qon.lib.Sistema.h"

namespace {

// The executable's folder is pstrDir, or (with pbolSubDir) lies below it.
bool naPasta(const std::string& pstrExe, const std::string& pstrDir, bool pbolSubDir) {
  // An unknown executable path or an empty folder matches nothing, so an empty pstrDir never
  // selects a process.
  if (pstrExe.empty() || pstrDir.empty()) return false;
  // Both sides end in a separator, so whole folder names are compared: for "/opt/app" the target
  // is "/opt/app/", and "/opt/app2/x" gives "/opt/app2/", which does not begin with it.
  const std::string pasta =
      platform::foldPathCase(platform::includeTrailingSep(platform::extractFilePath(pstrExe)));
  const std::string alvo =
      platform::foldPathCase(platform::includeTrailingSep(platform::absolutePath(pstrDir)));
  if (pasta == alvo) return true;
  return pbolSubDir && pasta.size() > alvo.size() && pasta.compare(0, alvo.size(), alvo) == 0;
}

// Common source of the listing and the terminating functions; the order of the process list is
// kept.
std::vector<platform::ProcessInfo> processosNaPasta(platform::ProcessSource fonte,
                                                    const std::string& pstrDir, bool pbolSubDir) {
  std::vector<platform::ProcessInfo> r;
  std::vector<platform::ProcessInfo> todos;
  try {
    todos = platform::listProcesses(fonte);
  } catch (...) {
    // A failed listing gives the same empty result as a folder with no processes.
    return r;
  }
  for (const auto& p : todos)
    if (naPasta(p.path, pstrDir, pbolSubDir)) r.push_back(p);
  return r;
}

// Several processes of one executable give one line. The set only remembers what was seen; the
// vector keeps the order. Paths are compared exactly as reported, without case folding.
TaryDinStr lista(platform::ProcessSource fonte, const std::string& pstrDir, bool pbolSubDir) {
  TaryDinStr r;
  std::set<std::string> vistos;
  for (const auto& p : processosNaPasta(fonte, pstrDir, pbolSubDir))
    if (vistos.insert(p.path).second) r.push_back(p.path);
  return r;
}

// Tries every process found and goes on after a failure, so pstrErro ends with one line for each
// process that could not be ended.
bool finaliza(platform::ProcessSource fonte, const std::string& pstrDir, bool pbolSubDir,
              std::string& pstrErro) {
  pstrErro.clear();
  const int eu = platform::currentProcessId();
  const int ignorar = qlSis::getIdProcessoIgnorar();
  bool ok = true;
  for (const auto& p : processosNaPasta(fonte, pstrDir, pbolSubDir)) {
    // 0 means that no process is ignored, so it must not be compared with a real id.
    if (p.pid == eu || (ignorar != 0 && p.pid == ignorar)) continue;
    platform::Error err;
    if (!platform::terminateProcess(p.pid, &err)) {
      ok = false;
      if (!pstrErro.empty()) pstrErro += "\r\n";
      pstrErro += "Não foi possível finalizar " + p.path + " (" + std::to_string(p.pid) +
                  "): " + err.message();
    }
  }
  return ok;
}

}  // namespace

// The four folder functions differ only in the process source they pass on; matching and error
// texts are shared.
TaryDinStr qlSis::listaExeDirProcess(const std::string& pstrDir, bool pbolSubDir) {
  return lista(platform::ProcessSource::Snapshot, pstrDir, pbolSubDir);
}

TaryDinStr qlSis::listaExeDirProcessWMI(const std::string& pstrDir, bool pbolSubDir) {
  return lista(platform::ProcessSource::Wmi, pstrDir, pbolSubDir);
}

bool qlSis::finalizarProcessoPorDiretorio(const std::string& pstrDir, bool pbolSubDir,
                                          std::string& pstrErro) {
  return finaliza(platform::ProcessSource::Snapshot, pstrDir, pbolSubDir, pstrErro);
}

bool qlSis::finalizarProcessoPorDiretorioWMI(const std::string& pstrDir, bool pbolSubDir,
                                             std::string& pstrErro) {
  return finaliza(platform::ProcessSource::Wmi, pstrDir, pbolSubDir, pstrErro);
}

// The account functions clear pstrErro first, so text from an earlier call does not survive a
// success.
bool qlSis::usuarioSOCria(const std::string& pstrUsuario, const std::string& pstrSenha,
                          const std::string& pstrNomeCompleto, std::string& pstrErro) {
  pstrErro.clear();
  return platform::createLocalUser(pstrUsuario, pstrSenha, pstrNomeCompleto, pstrErro);
}

bool qlSis::usuarioSOAltera(const std::string& pstrUsuario, const std::string& pstrSenha,
                            std::string& pstrErro) {
  pstrErro.clear();
  return platform::setLocalUserPassword(pstrUsuario, pstrSenha, pstrErro);
}

bool qlSis::usuarioSOSenhaNaoExpira(const std::string& pstrUsuario, std::string& pstrErro) {
  pstrErro.clear();
  return platform::setPasswordNeverExpires(pstrUsuario, pstrErro);
}

bool qlSis::usuarioSOGrupo(const std::string& pstrUsuario, const std::string& pstrGrupo,
                           std::string& pstrErro) {
  pstrErro.clear();
  return platform::addLocalUserToGroup(pstrUsuario, pstrGrupo, pstrErro);
}

bool qlSis::usuarioSOSetAdm(const std::string& pstrUsuario, std::string& pstrErro) {
  // The group name is asked from the platform, not written here; usuarioSOGrupo clears pstrErro.
  return usuarioSOGrupo(pstrUsuario, platform::adminGroupName(), pstrErro);
}

TaryDinStr qlSis::usuarioSOLista() { return platform::listLocalUsers(); }

bool qlSis::usuarioSOLocaliza(const std::string& pstrUsuario) {
  return platform::findLocalUser(pstrUsuario);
}

std::string qlSis::getPathWidnows() { return platform::systemPath(); }

bool qlSis::setPathWindows(const std::string& pstrPath, std::string& pstrErro) {
  pstrErro.clear();
  return platform::setSystemPath(pstrPath, pstrErro);
}

// ---------------------------------------------------------------- TlCronometro

std::int64_t TlCronometro::agoraMs() const {
  // The steady clock does not jump when the system time is changed. Its zero point is arbitrary,
  // so only differences between two readings mean anything.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Also restarts a running stopwatch. The first partial counts from the same instant as the total.
void TlCronometro::start() {
  FintInicio = FintParcial = agoraMs();
  FintFim = 0;
  FbolRodando = true;
}

void TlCronometro::stop() {
  // A second stop keeps the end time of the first.
  if (!FbolRodando) return;
  FintFim = agoraMs();
  FbolRodando = false;
}

std::int64_t TlCronometro::getTempoMs() const {
  // A start time of 0 stands for "never started".
  if (FintInicio == 0) return 0;
  return (FbolRodando ? agoraMs() : FintFim) - FintInicio;
}

std::string TlCronometro::getTempoStr() const { return formataTempo(getTempoMs()); }

// With a start at 1000 ms and readings at 1500 and 1800, the results are 500 and 300 ms. After
// stop the end time is used, so a second reading gives zero.
std::string TlCronometro::getTempoStrParcial() {
  if (FintInicio == 0) return formataTempo(0);
  const std::int64_t agora = FbolRodando ? agoraMs() : FintFim;
  const std::int64_t r = agora - FintParcial;
  FintParcial = agora;
  return formataTempo(r);
}

// Negative times count as zero. Hours are the only part without a remainder, so they pass 24:
// 90061001 ms gives "25:01:01.001".
std::string TlCronometro::formataTempo(std::int64_t pintMs) {
  if (pintMs < 0) pintMs = 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld",
                static_cast<long long>(pintMs / 3600000),
                static_cast<long long>(pintMs / 60000 % 60),
                static_cast<long long>(pintMs / 1000 % 60), static_cast<long long>(pintMs % 1000));
  return buf;
}
