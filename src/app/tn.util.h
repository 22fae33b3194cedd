#pragma once
// Start-up facts shared by the whole installer: the workstation's common folder,
// executable-folder mode and the installer's own debug log.
#include <functional>
#include <string>

// The workstation's common folder, ending with the path separator: the executable's
// folder in executable-folder mode (when pbolPermiteDirExe), else the common
// application-data folder + "vorkel". With pbolCria the folder is created (failures
// ignored). Lower-cased as the platform folds file names.
std::string getDirComum(bool pbolCria, bool pbolPermiteDirExe);

// Executable-folder mode: the switch "de", or the executable lives in the root
// "vorkel" folder.
bool isDirExe();
// The switch "deAllDir".
bool isDeAllDir();
// "-deAllDir" in executable-folder mode, else "".
std::string getParamDeAllDir();
// True when pstrDir (with or without trailing separator) is the root "vorkel" folder.
bool isDirRaizVorkel(const std::string& pstrDir);

// The full path of the running executable.
std::string getExeInstalador();

// Appends one line to the installer's debug log (the executable's path with ".log"),
// rewriting the file whole; with pbolMostra also shows the message and waits for the
// box to close. Does nothing without the switch "l". Main thread only.
void logInstalador(const std::string& pstrMsg, bool pbolMostra = false);

// The window layer installs the box that logInstalador shows; until then the message
// only goes to the log.
void setMensagemLogInstalador(std::function<void(const std::string&)> pfnMostra);
