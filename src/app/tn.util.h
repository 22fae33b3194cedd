#pragma once
// Start-up facts shared by the whole installer: the workstation's common folder,
// executable-folder mode and the installer's own debug log.
//
// getDirComum, isDirExe, getParamDeAllDir, getExeInstalador, logInstalador and
// setMensagemLogInstalador are declared in util/lib.estacao.h, where the libraries
// below the entry reach them; tnUtil:: holds their implementations, which this
// library installs there before main (linking tarnis_app_util is enough).
#include <functional>
#include <string>

#include "util/lib.estacao.h"

// The switch "deAllDir".
bool isDeAllDir();
// True when pstrDir (with or without trailing separator) is the root "vorkel" folder.
bool isDirRaizVorkel(const std::string& pstrDir);

namespace tnUtil {

std::string getDirComum(bool pbolCria, bool pbolPermiteDirExe);
bool isDirExe();
std::string getParamDeAllDir();
std::string getExeInstalador();
void logInstalador(const std::string& pstrMsg, bool pbolMostra);
void setMensagemLogInstalador(std::function<void(const std::string&)> pfnMostra);

}  // namespace tnUtil
