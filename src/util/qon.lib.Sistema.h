#pragma once
// qlSis and lSisN: command-line switches of the system's programs, the closing flag,
// the last internal error, running processes, service and server detection, operating
// system facts, computer and user names.
//
// Switches: a switch is present when some parameter (the program path is not one) is
// one of the switch's prefix characters followed by the switch's word, the whole
// parameter, compared without regard to case ("-F" is "f"; "-fm" and "--f" are
// nothing). The parameters come from qlSis::setParametros (the entry passes argv[1..]);
// answers are cached until the parameters are set again or resetCache() is called.
//
// Answers that need the ERP configuration (useWMI, isServidor) read it through the hooks
// of qlSis::setConfigSource; without hooks the configuration counts as not loaded.
// Nothing here throws.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using TaryDinStr = std::vector<std::string>;

// One switch of the programs: its word and the prefix characters it accepts.
struct TrecSwitch {
  const char* nome;
  const char* prefixos;
};

// Read access to the loaded ERP configuration. Filled in by the configuration module;
// an empty hook counts as "not loaded".
struct TqlSisConfigSource {
  std::function<bool()> carregado;  // the configuration object is loaded
  // A key's text; pdefault when the key is missing.
  std::function<std::string(const std::string& pstrSecao, const std::string& pstrChave,
                            const std::string& pdefault)>
      lerStr;
  // A key as a Boolean; pdefault when the key is missing or not a Boolean.
  std::function<bool(const std::string& pstrSecao, const std::string& pstrChave, bool pdefault)>
      lerBol;
};

class qlSis {
 public:
  // ---------------------------------------------------------------- switches
  // The command-line parameters (without the program path). Resets the switch caches.
  static void setParametros(std::vector<std::string> pary);
  static std::vector<std::string> getParametros();
  // Whole-parameter, case-insensitive switch test against the current parameters,
  // cached per (word, prefixes).
  static bool isSwitch(const std::string& pstrNome, const std::string& pstrPrefixos);
  // Same test on a given parameter list, never cached.
  static bool isSwitchEm(const std::vector<std::string>& pary, const std::string& pstrNome,
                         const std::string& pstrPrefixos);
  // The switch with its prefixes as the programs' table gives them ("m" -> "-/\").
  // An unknown word is tested with "-" and "/".
  static bool isSwitch(const std::string& pstrNome);
  // Every switch the programs know, in table order.
  static const std::vector<TrecSwitch>& switches();
  // Forgets every cached answer and forced value (the closing flag and the parameters
  // stay). For tests.
  static void resetCache();

  static bool logDebug();             // "l"  -/\ .
  static bool logMemoria();           // "lm" -/\ .
  static bool logSQL();               // "lsql"
  static bool isInternoDev();         // "d"
  static bool isInternoSuporte();     // "i"
  static bool isInternoTeste();       // "t", only together with "i"
  static bool isInternoSuporteExt();  // "e", only together with "i"
  static bool isInterno();            // dev or suporte or teste
  static int isInternoTipo();         // 0 none, 1 dev, 3 external support, 2 support
  static bool isDirEspecifico();      // "de"
  static bool isServiceInstall();     // "install"
  static bool isServiceUnInstall();   // "uninstall"
  // false with "nUseWMI" or when the loaded configuration's [scp.sis] "wmi" is false;
  // a forced value wins.
  static bool useWMI();
  static void setUseWMI(bool pbol);  // forces the value
  static bool vorkelCloud();         // "vorkelCloud", not cached

  // ---------------------------------------------------------------- process state
  // "install", "uninstall" or "s", or the logged-on user is one of the system accounts.
  static bool isService();
  // Processes pending main-thread messages; only on the main thread, not as a service.
  static void processMsg();
  static bool isMainThread();
  // Sleeps in steps of 200 ms for pintTimeOut / 200 steps; false when the closing flag
  // was set or pfuncContinuar returned false.
  static bool wait(std::uint32_t pintTimeOut,
                   const std::function<bool()>& pfuncContinuar = nullptr);
  static bool fechandoSistema();
  static void setFechandoSistema(bool pbol);
  static void setOnBeforeForcaFecharSistema(std::function<void()> p);
  // Runs the callback (exceptions ignored), sets the closing flag and terminates the own
  // process. Does not return when it works.
  static bool forcaFecharSistema();

  // Last internal error: texto becomes pstrMsg (plus addUltimoErroOS(false) when
  // asked) and is kept as the process-wide last error.
  static void setUltimoErroInterno(std::string& texto, const std::string& pstrMsg,
                                   bool pbolAddMsgSO);
  static void clearUltimoErroInterno(std::string& texto);
  static std::string getUltimoErro();
  static std::string getUltimoErroOS(bool pbolAddId);
  static std::string addUltimoErroOS(bool pbolAddId);

  // The system id of the running program.
  static int sistema();
  static void setSistema(int p);

  // ---------------------------------------------------------------- processes
  // The process id that the searches skip (0: none).
  static void setIdProcessoIgnorar(int pid);
  static int getIdProcessoIgnorar();
  // Snapshot search: by id when pintIdProcess is not 0, else by executable name (case
  // ignored) and, where paryDir has a non-empty folder at the same position, folder.
  static bool sistemaRodandoProcess(const TaryDinStr& paryNome, const TaryDinStr& paryDir,
                                    int pintIdProcess, int* ppntintIdProcess = nullptr);
  // The snapshot, then (when useWMI) WMI: by id, then by each name (with its folder when
  // given); where WMI cannot answer (POSIX), the process list's second source. Errors
  // as text.
  static bool trySistemaRodando(const TaryDinStr& paryNome, const TaryDinStr& paryDir,
                                int pintIdProcess, int* ppntintIdProcess, std::string& pstrErro);
  static bool trySistemaRodandoNome(const std::string& pstrNome, const std::string& pstrDir,
                                    std::string& pstrErro, bool pbolUseWMI = true);
  // Folder (with trailing separator) of a running process; false when unknown.
  static bool getDirProcessoId(int pid, const std::string& nome, std::string& dir);
  static std::string getFileNameByProcessID(int pid);
  static bool forcaFecharSistemaProcessoId(int pid);
  static bool forcaFecharSistemaProcessoNome(const std::string& pstrNome,
                                             const std::string& pstrDir = "");
  static bool forcaFecharSistemaWMIId(int pid);
  static bool forcaFecharSistemaWMINome(const std::string& pstrNome,
                                        const std::string& pstrDir = "");
  // Full paths of the executables of running processes in pstrDir (or below it with
  // pbolSubDir), each once, in process-list order; the WMI form reads the second
  // process source.
  static TaryDinStr listaExeDirProcess(const std::string& pstrDir, bool pbolSubDir = false);
  static TaryDinStr listaExeDirProcessWMI(const std::string& pstrDir, bool pbolSubDir = false);
  // Terminates every process whose executable is in pstrDir (or below it), never this
  // process nor the ignored one. True when none of them is left running; otherwise the
  // paths that could not be ended go to pstrErro.
  static bool finalizarProcessoPorDiretorio(const std::string& pstrDir, bool pbolSubDir,
                                            std::string& pstrErro);
  static bool finalizarProcessoPorDiretorioWMI(const std::string& pstrDir, bool pbolSubDir,
                                               std::string& pstrErro);

  // ---------------------------------------------------------------- accounts and path
  // Local accounts through the system's account tools (blocking; the administrator
  // only). False with the tool's message in pstrErro.
  static bool usuarioSOCria(const std::string& pstrUsuario, const std::string& pstrSenha,
                            const std::string& pstrNomeCompleto, std::string& pstrErro);
  static bool usuarioSOAltera(const std::string& pstrUsuario, const std::string& pstrSenha,
                              std::string& pstrErro);
  static bool usuarioSOSenhaNaoExpira(const std::string& pstrUsuario, std::string& pstrErro);
  static bool usuarioSOGrupo(const std::string& pstrUsuario, const std::string& pstrGrupo,
                             std::string& pstrErro);
  // Adds the account to the machine's administrators group.
  static bool usuarioSOSetAdm(const std::string& pstrUsuario, std::string& pstrErro);
  static TaryDinStr usuarioSOLista();
  static bool usuarioSOLocaliza(const std::string& pstrUsuario);
  // The system's program search path, and setting it (for this process and the
  // programs it starts; on Windows also the system environment).
  static std::string getPathWidnows();
  static bool setPathWindows(const std::string& pstrPath, std::string& pstrErro);

  // ---------------------------------------------------------------- machine
  // This machine is the server (the configuration's updater addresses, else a running
  // "vorkelSP.exe").
  static bool isServidor();
  static void setConfigSource(TqlSisConfigSource p);
  // The WQL of the WMI search: by id (when not 0), else by folder and name (when a folder
  // is given) or by name, skipping pintIdIgnorar (when not 0).
  static std::string wqlProcesso(int pintIdProcess, const std::string& pstrNome,
                                 const std::string& pstrDir, int pintIdIgnorar);
  // 64-bit Windows (a 32-bit program under WoW64 too); cached.
  static bool isWinX64();
  static bool isWindowsServer();
  static std::string versaoDoWindowsTexto();
  static bool isVM();
  static bool isDualMonitor();
  static bool setLanguagePTBR();
};

// A stopwatch. Times read as "hh:mm:ss.zzz" (hours not wrapped at 24). Not shared
// between threads.
class TlCronometro {
 public:
  void start();  // from zero, running
  void stop();   // freezes the total time
  bool rodando() const { return FbolRodando; }
  // From start to stop, or to now while running; "00:00:00.000" before start.
  std::string getTempoStr() const;
  std::int64_t getTempoMs() const;
  // Since the previous partial reading (or the start), and begins the next partial.
  std::string getTempoStrParcial();
  static std::string formataTempo(std::int64_t pintMs);

 private:
  std::int64_t agoraMs() const;
  bool FbolRodando = false;
  std::int64_t FintInicio = 0;
  std::int64_t FintFim = 0;
  std::int64_t FintParcial = 0;
};

class lSisN {
 public:
  static bool useVPN();      // "vpn"
  static bool useOpenSSL();  // "openssl", older than Windows 10, or forcaOpenSSL
  static void forcaOpenSSL();
  static bool vorkelCloud();  // "vorkelCloud", not cached
  static bool isWindows10OuMaior();
  static bool isWindows11OuMaior();
  // The rules on given version numbers.
  static bool isWindows10OuMaior(int pintMajor, int pintBuild);
  static bool isWindows11OuMaior(int pintMajor, int pintBuild);
  // The system's last error (errno / GetLastError): empty when none; the system's
  // message, with the number and a blank in front when pbolAddId; "Erro desconhecido
  // (N)" when the system has no message.
  static std::string getUltimoErroOS(bool pbolAddId);
  // The same for a given error number.
  static std::string getErroOS(int pintErro, bool pbolAddId);
  // "\r\nMensagem do S.O.: " + getUltimoErroOS, or empty.
  static std::string addUltimoErroOS(bool pbolAddId);
  static std::string getNomeComputador();  // cached
  static std::string getUsuarioLogado();   // cached
};
