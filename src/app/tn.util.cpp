#include "app/tn.util.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "app/tn.util.Executavel.h"
#include "config/qon.lib.Dir.h"
#include "platform/platform.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace {

std::function<void(const std::string&)>& mensagemLog() {
  static std::function<void(const std::string&)> fn;
  return fn;
}

std::string horaLog() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm = *std::localtime(&t);  // main thread only
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

}  // namespace

bool isDirRaizVorkel(const std::string& pstrDir) { return platform::isRootVorkelDir(pstrDir); }

bool isDeAllDir() { return qlSis::isSwitch("deAllDir", "-/"); }

namespace tnUtil {

std::string getExeInstalador() {
  static const std::string exe = platform::absolutePath(platform::executablePath());
  return exe;
}

bool isDirExe() {
  static const bool value =
      qlSis::isSwitch("de", "-/") || isDirRaizVorkel(platform::extractFilePath(getExeInstalador()));
  return value;
}

std::string getParamDeAllDir() { return isDirExe() ? "-deAllDir" : ""; }

std::string getDirComum(bool pbolCria, bool pbolPermiteDirExe) {
  if (pbolPermiteDirExe && (isDirExe() || isDeAllDir())) {
    std::string dir = platform::foldPathCase(
        platform::includeTrailingSep(platform::extractFilePath(getExeInstalador())));
    if (pbolCria) qlDir::verificaECriaDir(dir, false);
    return dir;
  }
  std::string base = platform::folder(platform::Folder::CommonAppData);
  std::string dir =
      platform::foldPathCase(platform::includeTrailingSep(platform::joinPath(base, "vorkel")));
  if (pbolCria) {
    qlDir::verificaECriaDir(platform::includeTrailingSep(base), false);
    // Every user of the workstation installs here: the folder gets the everyone-rights
    // when it is made, and an existing one without them gets them from any user who
    // may (its owner, an administrator); for anyone else this quietly does nothing.
    qlDir::verificaECriaDir(dir, true);
  }
  return dir;
}

void setMensagemLogInstalador(std::function<void(const std::string&)> pfnMostra) {
  mensagemLog() = std::move(pfnMostra);
}

void logInstalador(const std::string& pstrMsg, bool pbolMostra) {
  if (!qlSis::logDebug()) return;
  {
    // The searches and the installation log from their worker threads too: one writer
    // at a time, so no line is lost and no older list overwrites a newer one.
    static std::mutex mu;
    static std::vector<std::string> linhas;
    const std::lock_guard<std::mutex> l(mu);
    // One entry, one line: a server's text cannot split it or forge another.
    linhas.push_back(horaLog() + "# " + text::escapeControls(pstrMsg));
    std::string texto;
    for (const auto& linha : linhas) texto += linha + "\n";
    // Lines are kept in UTF-8: the log is read on the machine that wrote it.
    platform::writeFile(platform::changeFileExt(getExeInstalador(), ".log"), texto);
  }
  if (pbolMostra && mensagemLog()) mensagemLog()(pstrMsg);
}

}  // namespace tnUtil

namespace {

// Linking this library installs it in the port of util/lib.estacao.h, before main.
constexpr estacao::Implementacao kImplementacao = {
    tnUtil::getDirComum,         tnUtil::isDirExe,
    tnUtil::getParamDeAllDir,    tnUtil::getExeInstalador,
    tnUtil::logInstalador,       tnUtil::setMensagemLogInstalador,
    tnUtil::instalaExecutavel,   tnUtil::instalaExecutavelPreparado,
    tnUtil::substituiExecutavel,
};
[[maybe_unused]] const bool kInstalado = (estacao::instala(&kImplementacao), true);

}  // namespace
