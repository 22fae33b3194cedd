#pragma once
// File operations of the in-house library: copies with result codes, moves, renames
// and deletes with retries, waits for files, sizes, version resources, folder
// listings, small text files, starting a file or program through the shell (qlArq),
// and the elevation test and Everyone full-control grants (lws).
//
// Nothing here shows anything to the user and nothing throws: failures come back as
// a Boolean, a one-byte copy code (turned into text by retornaErroCopia) or an error
// text. Every operation is reentrant; waits are plain sleeps on the calling thread
// and end early when the program is closing (qlSis::fechandoSistema).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

using TaryDinStr = std::vector<std::string>;

// Progress of a copy: the maximum and the progress so far (their meaning depends on
// the copy method). Optional wherever it is a parameter (an empty function).
using TprocVovoruvaProgressoCopia =
    std::function<void(std::int64_t pintMax, std::int64_t pintProgresso)>;

enum TpVersaoCompare { tpVcIgual, tpVcArq1Maior, tpVcArq2Maior };

// The version-resource field to read; arquivoVersionTipoNome gives its name in the
// resource's string table.
enum TzedArquivoVersionTipo {
  arqvrsCompanyName,
  arqvrsFileDescription,
  arqvrsFileVersion,
  arqvrsInternalName,
  arqvrsLegalCopyright,
  arqvrsOriginalFileName,
  arqvrsProductName,
  arqvrsProductVersion,
  arqvrsComments,
  arqvrsLastCompiledTime,
};

inline const char* arquivoVersionTipoNome(TzedArquivoVersionTipo ptipo) {
  static const char* const kNomes[] = {
      "CompanyName",      "FileDescription", "FileVersion",    "InternalName", "LegalCopyright",
      "OriginalFileName", "ProductName",     "ProductVersion", "Comments",     "LastCompiledTime"};
  const int i = static_cast<int>(ptipo);
  return (i >= 0 && i < 10) ? kNomes[i] : "";
}

// The four numbers of a version ("1.2.30.4" -> 1, 2, 30, 4).
struct TrecVersao {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t release = 0;
  std::int32_t build = 0;
};

// One entry of a folder listing as dirPasta sees it.
using TSearchRec = platform::DirEntry;

class qlArq {
 public:
  qlArq() = delete;

  // ------------------------------------------------------------- copies
  // Copy result codes (see retornaErroCopia).
  static constexpr std::uint8_t kCopiaOk = 0;
  static constexpr std::uint8_t kCopiaErroEmUso = 1;   // low-level copy failed on the way
  static constexpr std::uint8_t kCopiaErroOrigem = 2;  // source cannot be opened
  // 3: the destination (or its folder) cannot be created.
  static constexpr std::uint8_t kCopiaErroCriarDestino = 3;
  static constexpr std::uint8_t kCopiaErroShell = 4;    // shell copy failed
  static constexpr std::uint8_t kCopiaErroSistema = 5;  // system copy failed
  static constexpr std::uint8_t kCopiaErroOrigemNaoExiste = 6;
  static constexpr std::uint8_t kCopiaErroEscrita = 7;  // fewer bytes written than the source holds
  static constexpr std::uint8_t kCopiaMetodoInvalido = 99;

  // Copies sOrigem to sDestino by method bytMetodo: 1 stream copy, 2 low-level copy,
  // 3 system copy (never overwrites), 4 shell copy, 0 all of them in turn until one
  // gives 0; any other value gives 99. Returns the result code; never throws (a
  // source the stream copy cannot open gives 2, a destination it cannot create 3).
  // A source and destination naming the same file are left untouched (0; method 3: 5).
  static std::uint8_t copiaArquivoVariasFormas(const std::string& sOrigem,
                                               const std::string& sDestino,
                                               std::uint8_t bytMetodo = 0,
                                               const TprocVovoruvaProgressoCopia& pproc = nullptr,
                                               int pbufSize = 61440,
                                               bool pbolAbrirDeFormaCompartilhada = false);
  // Copy with retries: 6 when the source does not exist; otherwise up to
  // pbytNroTentativas attempts, pintIntervaloTentativas ms apart, granting full
  // control and clearing the destination between attempts. Last attempt's code.
  static std::uint8_t tryCopiaArquivoVariasFormas(
      const std::string& sOrigem, const std::string& sDestino, std::uint8_t bytMetodo = 0,
      const TprocVovoruvaProgressoCopia& pproc = nullptr, int pbufSize = 61440,
      std::uint8_t pbytNroTentativas = 3, int pintIntervaloTentativas = 100);
  // The text of a copy code; with bolGetLastError followed by
  // "Mensagem do sistema operacional: [ " + the system's message for the last error
  // of this thread's file operations + " ]". Code 0 gives "".
  static std::string retornaErroCopia(std::uint8_t bytIdErroCopia, bool bolGetLastError = false);
  // The last system error met on this thread by a copy (copiaArquivoVariasFormas and
  // its methods), a move or rename (moveFile, renomeia) or a delete (delete_): the
  // "system's last error" that retornaErroCopia and the Kelm download's move report.
  // Other operations hand their error back themselves and leave it alone.
  static platform::Error ultimoErro();
  // Sets it back (a caller that undoes a step keeps the error of the step that failed).
  static void setUltimoErro(const platform::Error& e);

  // ------------------------------------------------------------- delete, move, rename
  // Deletes with retries (pwrdTempoEspera ms apart, full control granted after the
  // first failure). True when the file no longer exists. (delete is a C++ keyword.)
  static bool delete_(const std::string& pstrFile, std::uint8_t pbytNroTentativas = 5,
                      std::uint16_t pwrdTempoEspera = 100, bool pbolSetPermissao = true);
  // Moves without overwriting; pbolTryDelete replaces an existing destination (in
  // one step, never by deleting it first), pbolTryRenameFile moves it aside under a
  // free name (renomeia_random). Onto another file system the file is copied to a
  // temporary beside the destination, synced and renamed into place, then the source
  // is removed. False leaves the destination as it was; ultimoErro() holds the
  // system's error of the step that failed.
  static bool moveFile(const std::string& pstrOrigem, const std::string& pstrDestino,
                       bool pbolTryRenameFile = false, bool pbolTryDelete = false);
  // moveFile onto another file system (the rename failed with isCrossDevice()).
  static bool moveEntreVolumes(const std::string& pstrOrigem, const std::string& pstrDestino,
                               bool pbolTryRenameFile, bool pbolTryDelete);
  // moveFile(origem, destino, false, true).
  static bool renomeia(const std::string& pstrOrigem, const std::string& pstrDestino);
  // Renames pstrFile (a folder when pbolDir) to a name made of pstrPrefixo + "_" +
  // the current time in pstrFormatoData (tokens dd MM yyyy yy hh nn/mm ss zzz) + a
  // counter (1 to 60) + pstrSufixo; with pbolUseFileExists only finds the first free
  // name. A missing pstrFile gives true with pstrNovoNome = pstrFile. No success:
  // false and pstrNovoNome empty.
  static bool renomeia_random(const std::string& pstrFile, const std::string& pstrSufixo,
                              std::string& pstrNovoNome, const std::string& pstrPrefixo = "",
                              const std::string& pstrFormatoData = "ddMMyyyyhhmmsszzz",
                              bool pbolUseFileExists = false, bool pbolDir = false);
  // Inserts pstrAdicional before the extension ("a/b.txt", "_1" -> "a/b_1.txt"), or
  // with pbolTrocarNome replaces the name part, keeping folder and extension.
  static std::string changeFileName(const std::string& pstrFileName,
                                    const std::string& pstrAdicional, bool pbolTrocarNome = false);
  // A temporary name next to a target: the target's path, ".", eight random
  // characters, ".", three random characters (digits and ASCII letters).
  static std::string nomeTemporario(const std::string& pstrAlvo);
  // The lock file that marks a temporary as in use: its path + ".lock". A writer that
  // fills a temporary outside the target's own lock holds a platform::LockFile on
  // this name from before the file exists until after it is gone
  // (util::TempFileInUse). The temporary itself is never locked: on Windows a lock
  // is an exclusive delete-on-close handle, which nothing could write into.
  static std::string travaDoTemporario(const std::string& pstrTemporario);
  // Removes what a killed writer left of nomeTemporario(pstrAlvo): the files next to
  // pstrAlvo named that way (and the temporaries of those, nomeTemporario of
  // nomeTemporario, and their ".old" backups), except pstrExceto and those still in
  // use (their travaDoTemporario is held elsewhere), and the lock files such a writer
  // left without their temporary. Call it only while holding the lock of pstrAlvo.
  // Returns how many temporaries were removed; failures are ignored.
  static int apagaTemporarios(const std::string& pstrAlvo, const std::string& pstrExceto = "");

  // ------------------------------------------------------------- waits, in-use, sizes
  // Up to pbytNroTentativas tests pwrdTempoEspera ms apart; true once the file exists.
  static bool waitFileExists(const std::string& pstrFile, std::uint8_t pbytNroTentativas = 10,
                             std::uint16_t pwrdTempoEspera = 100);
  // False for a missing file; true when it cannot be opened for reading and writing
  // exclusively (held by a lock, read-only, or not accessible).
  static bool isArqInUse(const std::string& pstrArq);
  // Waits (100 ms steps, at most pintTimeOut ms) while the file is in use. False as
  // soon as it is free; true when time runs out, the program is closing or
  // pfuncContinuar answers false.
  static bool waitIsArqInUse(const std::string& pstrArq, int pintTimeOut = 5000,
                             const std::function<bool()>& pfuncContinuar = nullptr);
  // The size from the directory entry; -1 when there is no such file.
  static std::int64_t fileSize(const std::string& pstrFile);
  static bool tryFileSize(std::string& pstrErro, std::int64_t& pintSize,
                          const std::string& pstrFile);

  // ------------------------------------------------------------- version resources
  // (implemented in qon.lib.Arquivo.versao.cpp)
  static std::string getFileVersion(const std::string& pstrFile,
                                    TzedArquivoVersionTipo parqvTipo = arqvrsFileVersion,
                                    TrecVersao* ppntRecVersao = nullptr);
  static std::string getVersion(TrecVersao* ppntRecVersao = nullptr);
  static std::uint64_t getFileVersionNumerica(const std::string& pstrFile);
  static std::int64_t getFileVersion_int(const std::string& pstrFile,
                                         TzedArquivoVersionTipo parqvTipo = arqvrsFileVersion,
                                         const std::string& pstrVersao = "");
  static bool tryGetFileVersion_int(std::int64_t& pintVersao, const std::string& pstrFile,
                                    TzedArquivoVersionTipo parqvTipo = arqvrsFileVersion,
                                    const std::string& pstrVersao = "");
  static TpVersaoCompare comparaVersao(const std::string& pstrArq1, const std::string& pstrArq2);

  // ------------------------------------------------------------- folder listing
  // Clears the list and adds one line per entry matching pstrCaminho (a folder path
  // and a name pattern with * and ?): pstrTipo "A" files, "D" folders, "AD" both.
  // Line = (folder part when pbolCaminhoCompleto) + name + (with pbolAddTimesTamp)
  // " [ dd/MM/yyyy hh:mm:ss ] ". "." and ".." never appear; file-system order.
  static void dirPasta(const std::string& pstrCaminho, TaryDinStr& lstStringList,
                       const std::string& pstrTipo = "A", bool pbolCaminhoCompleto = false,
                       bool pbolAddTimesTamp = false);
  // A file / a folder by the entry's attribute word (the tables of the listing; a word
  // in neither, such as a system folder's 8212, is neither), never "." or "..".
  static bool arquivoValido(const TSearchRec& SearchRec);
  static bool diretorioValido(const TSearchRec& SearchRec);

  // ------------------------------------------------------------- starting programs
  // Opens a file or starts a program through the shell, window shown normally. True
  // when it started. Does not wait.
  static bool abre(const std::string& pstrArquivo, const std::string& pstrParametros = "");
  // The shell's "OPEN"; on answer 31 (no association) again with no verb and then
  // "EDIT". Success is an answer above 32; the answer goes to ppntResposta.
  static bool shellAbre(const std::string& pstrArquivo, const std::string& pstrParametros = "",
                        int* ppntResposta = nullptr, bool pbolMostra = true);
  // The program's command-line parameters from number pintPrimeiro (1 = first after
  // the program) to the last, separated by one space (a parameter holding blanks or
  // double quotes is quoted by the Windows command-line rules). With
  // pbolRemoveRepetidos later repeats of a token (compared without case) are dropped.
  static std::string juntaParametros(int pintPrimeiro = 1, bool pbolRemoveRepetidos = false);

  // ------------------------------------------------------------- small text files
  // All lines joined without line breaks. True with pstr untouched for an empty name;
  // false when the file is missing or cannot be read. With pbolUseEncode the byte
  // order mark decides the encoding, else the file is read as ANSI (Windows-1252).
  static bool readStr(const std::string& pstrFileName, std::string& pstr,
                      bool pbolUseEncode = false);
  // The lines into pary: with pbolUseEncode by byte-order mark, then UTF-8, then ANSI
  // with UTF-8 lines recognised one by one (pbolUTF8Manual goes straight to that).
  static bool readStr(const std::string& pstrFileName, TaryDinStr& pary, bool pbolUseEncode,
                      bool pbolUTF8Manual = false);
  // Writes pstr and a line break (ANSI), replacing the file when pbolSobrescrever or
  // when it does not exist, else appending. Empty pstr: nothing written, true.
  static bool saveStr(const std::string& pstr, const std::string& pstrFileName,
                      bool pbolSobrescrever = false);
  // The lines, each ended by "\r\n"; UTF-8 (no byte-order mark) with pbolUseEncode,
  // else ANSI. Replaces or appends. Empty array: nothing written, true.
  static bool writeStr(const std::string& pstrFileName, const TaryDinStr& pary,
                       bool pbolSobrescrever = true, bool pbolUseEncode = false);

  // ------------------------------------------------------------- libraries
  // Loads a shared library; its handle, 0 on failure. Never unloaded here.
  static std::uintptr_t loadDll(const std::string& pstr);
};

// Security helpers: elevation and Everyone full control.
class lws {
 public:
  lws() = delete;
  // Whether the process runs elevated; computed once per process.
  static bool isAdmin();
  // Full control for Everyone on an existing file (not on a network path holding
  // "\\"). False with the reason in *ppntstrErro (when given) on failure.
  static bool trySetPermissaoCompletaArq(const std::string& pstrArq,
                                         std::string* ppntstrErro = nullptr);
  // The same on a folder, only when isAdmin.
  static bool trySetPermissaoCompletaDir(const std::string& pstrDir,
                                         std::string* ppntstrErro = nullptr);
  // With the setting "common.folder.group" both give the group's rights instead
  // (platform::grantGroupFullControl), the folder also for its owner who is not the
  // administrator (a member making a server folder); a group the machine does not know
  // gives no rights at all, never the everyone-rights.
  // The setting's value ("" when unset), and whether the machine knows that group.
  static std::string grupoPastaComum();
  static bool grupoPastaComumExiste();
  // Empty when the current user may change the common folder under the group setting
  // (no group set, the administrator, or a member); otherwise the text that says why not.
  static std::string motivoSemDireitoPastaComum(const std::string& pstrDirComum);
};
