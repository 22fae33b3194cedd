#pragma once
// Where the system keeps its files: the executable's folder, the system root, the
// per-user part, the data folder "arq", temporary and cache folders, library
// folders, the INI file names and the folder of one installed server below the
// workstation's tools folder.
//
// Every folder returned ends with the path separator. Operations documented as
// "created" make the folder exist before they return and ignore a failure to do so.
// The executable's folder, the system root, the server root and the INI path are
// computed on first use and kept for the process. Thread-safe; nothing throws.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

class qlDir {
 public:
  qlDir() = delete;

  // The folder of the running executable (with pbolVerificarSeForDll and the code
  // running inside a library: the library's folder; the same here, as the program is
  // linked statically). Cached.
  static std::string getDiretorioDoExe(bool pbolVerificarSeForDll = false);
  // The system root: the executable's folder (developer mode: the server root). Cached.
  static std::string getDiretorioRaiz();
  // The folder holding the "sis" folder of an installed server, when the executable
  // lives below a "sis" folder holding "erp.ini"; otherwise a path that cannot exist.
  // Cached.
  static std::string getDiretorioRaizServer();
  static std::string getDiretorioRaizServerSistema();  // getDiretorioRaizServer + "sis"
  static std::string getKelmArquivoCfg();              // ... + "kelM.erp"
  // The per-user part (the user name trimmed, runs of blanks made one, plus the
  // separator) when pbytGe is 1; "" otherwise and in the maker's internal modes.
  static std::string getDirUsuario(std::uint8_t pbytGe);
  static std::string getDiretorioArq(
      std::uint8_t pbytGe);                            // exe folder + user part + "arq", created
  static std::string getDirTemp(std::uint8_t pbytGe);  // getDiretorioArq + "temp", created
  // getDiretorioArq(1) (or (2) without the user part) + "cache", created, + pstrArquivo.
  static std::string getDiretorioQuilletCache(const std::string& pstrArquivo = "",
                                              bool pbolDirUsuario = true);
  // getDiretorioRaizServerSistema + "cache", created, + pstrArquivo.
  static std::string getDiretorioVovoruvacaoCache(const std::string& pstrArquivo = "");
  // The update base folder set for the process (or getDiretorioArq(0)) + "temp", created.
  static std::string getDiretorioVovoruvacaoSistema();
  static void setDiretorioVovoruvacaoBase(const std::string& pstrDir);
  // The system root, or its "sis" folder when the library is found only there;
  // created; + pstrDllName when given.
  static std::string getDiretorioDllStr(const std::string& pstrDllName = "");
  // Executable's folder + name (pbolMontarCaminho) or the name alone.
  static std::string getDiretorioDll(const std::string& pstrDllName, bool pbolMontarCaminho = true);
  static std::string getArquivoIni_Nome_Only();       // "erp.ini"
  static std::string getArquivoIni_Nome_Only_Base();  // "erp_base.ini"
  // System root + getDirUsuario(pbytGe) + "erp.ini" (developer mode: root + "erp.ini");
  // cached on the first call whatever later calls pass.
  static std::string getArquivoIni(std::uint8_t pbytGe = 1);
  // The system's temporary folder.
  static std::string pastaTemp();

  // True when the folder exists, creating it (and its missing parents) when needed.
  // With pbolSetDirPermissaoTodos and success, full control for Everyone is granted
  // on it (lws::trySetPermissaoCompletaDir), a failure there being ignored; a folder it
  // creates then gets those rights under a hidden temporary name beside it and only
  // afterwards takes its own (nobody ever finds it without them).
  static bool verificaECriaDir(const std::string& pstrDir, bool pbolSetDirPermissaoTodos = false);
  // The subfolders of pstrDir in name order: ASCII letters without regard to case (as
  // a Windows listing orders them), then byte order; empty when it cannot be listed.
  // A server's folder is chosen from this list, so the choice never depends on the
  // order in which the file system returns the names.
  static std::vector<std::string> pastasEmOrdem(const std::string& pstrDir);
  // The folder of server pstrServidor (its id as text) below pstrDir: pstrDir + id
  // when that folder exists, else the first subfolder in name order (pastasEmOrdem)
  // named id + "-..." or, when pbolValidaAE is false or it holds "quillet.exe",
  // id + " -...". Lower-cased, with
  // the separator. Not found: "" unless pbolForcaResult, then the local (pbolOld) or
  // common application-data folder + "vorkel".
  static std::string getDirGeEstacaoServidorDir(const std::string& pstrDir,
                                                const std::string& pstrServidor,
                                                bool pbolForcaResult = false, bool pbolOld = false,
                                                bool pbolValidaAE = true);

  // A special folder: the shell's current path, lower-cased, with the separator;
  // "" on error.
  static std::string getPastaEspecial(platform::Folder pfolder);

  // Every rule above with its answer for this process, as (name, path) pairs in a
  // fixed order (diagnostics). Creates the folders the rules create.
  static std::vector<std::pair<std::string, std::string>> todasAsRegras();

  // Forgets the cached folders (for tests that change the environment).
  static void limpaCache();
};
