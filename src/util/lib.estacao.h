#pragma once
// The workstation's start-up facts and executable placement, as the libraries below
// the program entry see them: the common folder, executable-folder mode, the
// installer's debug log, and the safe placement of executables.
//
// They are implemented with the entry (app/tn.util*.cpp: the common-folder rule needs
// the folder layer, the log belongs to the installer program) and reach the lower
// libraries through this port, so that no library links a library above it. Linking
// tarnis_app_util installs the implementation before main; a program that uses these
// functions without it gets std::logic_error (logInstalador does nothing).
#include <cstdint>
#include <functional>
#include <string>

// Writes the new executable to the path it receives; true when it did. It reports
// its own errors (the placement leaves the error text empty when it answers false).
using TfornecedorExecutavel = std::function<bool(const std::string& pstrArquivo)>;

// The workstation's common folder, ending with the path separator: the executable's
// folder in executable-folder mode (when pbolPermiteDirExe), else the common
// application-data folder + "vorkel". With pbolCria the folder is created (failures
// ignored). Lower-cased as the platform folds file names.
std::string getDirComum(bool pbolCria, bool pbolPermiteDirExe);
// Executable-folder mode: the switch "de", or the executable lives in the root
// "vorkel" folder.
bool isDirExe();
// "-deAllDir" in executable-folder mode, else "".
std::string getParamDeAllDir();
// The full path of the running executable.
std::string getExeInstalador();

// Appends one line to the installer's debug log (the executable's path with ".log"),
// rewriting the file whole; with pbolMostra also shows the message and waits for the
// box to close. Does nothing without the switch "l". Main thread only.
void logInstalador(const std::string& pstrMsg, bool pbolMostra = false);
// The window layer installs the box that logInstalador shows; until then the message
// only goes to the log.
void setMensagemLogInstalador(std::function<void(const std::string&)> pfnMostra);

// Puts pstrOrigem (or, with a supplier, what the supplier writes; pstrOrigem is then
// ignored) at pstrDestino when it is newer than what is there. True when the target
// holds an acceptable executable afterwards (already current, or replaced). A target
// being placed by someone else at this moment gives false with an empty error text;
// with pintEsperaTravaMs above 0 that placement is waited for up to that long (see
// instalaExecutavelPreparado). Any thread; blocks on file I/O.
bool instalaExecutavel(const std::string& pstrOrigem, const std::string& pstrDestino,
                       std::string& pstrErro, const TfornecedorExecutavel& pfornecedor = nullptr,
                       int pintEsperaTravaMs = 0);
// Puts the prepared file at pstrDestino: when the target is missing, or differs in
// content (equal versions included), or (with pbolSomenteSeMaisNovo) only when the
// prepared file's version is not lower. The caller owns the prepared file and
// deletes it afterwards (after a successful move it no longer exists). A busy lock
// is an error with the system's text; with pintEsperaTravaMs above 0 the other
// placement is waited for up to that long (50 ms steps, window messages processed,
// ending when the program closes), and a target that already holds the prepared
// file's content meanwhile counts as placed (true: the other party put the same file).
bool instalaExecutavelPreparado(const std::string& pstrPreparado, const std::string& pstrDestino,
                                std::string& pstrErro, bool pbolSomenteSeMaisNovo,
                                int pintEsperaTravaMs = 0);
// Replaces pstrExecutavel by pstrNovo, keeping the previous file as
// pstrExecutavel + ".old"; restores it when the second rename fails. Takes the
// target's lock (a busy lock is an error with the system's text).
bool substituiExecutavel(const std::string& pstrExecutavel, const std::string& pstrNovo,
                         std::string& pstrErro);

namespace estacao {

// The implementation the entry installs; every member is set.
struct Implementacao {
  std::string (*getDirComum)(bool, bool);
  bool (*isDirExe)();
  std::string (*getParamDeAllDir)();
  std::string (*getExeInstalador)();
  void (*logInstalador)(const std::string&, bool);
  void (*setMensagemLogInstalador)(std::function<void(const std::string&)>);
  bool (*instalaExecutavel)(const std::string&, const std::string&, std::string&,
                            const TfornecedorExecutavel&, int);
  bool (*instalaExecutavelPreparado)(const std::string&, const std::string&, std::string&, bool,
                                     int);
  bool (*substituiExecutavel)(const std::string&, const std::string&, std::string&);
};

// Installs the implementation (kept by pointer: it must live until the process ends).
// Called once, during static initialisation, by the library that implements it.
void instala(const Implementacao* pimpl);

}  // namespace estacao
