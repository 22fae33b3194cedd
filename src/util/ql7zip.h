#pragma once
// ql7zip: compression, extraction, listing and testing of archives (7z, zip and the
// tar family) through one process-wide archive component, with the 7-Zip library's own
// interface as the second route.
//
// Every operation takes the component for its whole run (one thread at a time: a
// second caller waits), creates it, and frees it before it returns. Operations report
// by result and, when asked, an error text; they never throw (the dll* forms are the
// exception: they raise Eql7z, and their try* forms turn that into false and a text).
//
// Archive entry names are outside input: an entry whose name is absolute or climbs out
// of the target folder with "..", a link whose target leaves the folder, and an entry
// that would be written through a symbolic link are refused, and the extraction fails.
// Names are UTF-8 whatever the process's locale.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

using TaryDinStr = std::vector<std::string>;

// The component kind: the platform's archive component (tp7zVCL) or the 7-Zip library
// through its exported interface (tp7zDLL).
enum Ttp7z { tp7zVCL, tp7zDLL };

// Progress of one operation. onProgresso gets the entry being handled and the bytes
// done and expected over the whole operation (pintTotal is 0 when unknown); returning
// false cancels the operation, which then fails with "Operação cancelada.".
// onArquivo is called once per entry, before its data.
struct Tql7zEventos {
  std::function<bool(const std::string& pstrNome, std::int64_t pintFeito, std::int64_t pintTotal)>
      onProgresso;
  std::function<void(const std::string& pstrNome)> onArquivo;
};

// Extraction options.
struct Tql7zOpcoes {
  bool sobrescrever = true;    // replace existing files (false: an existing file is kept)
  bool manterCaminhos = true;  // keep the entries' folders (false: every file into the target)
};

// A failure of the library route (the dll* operations).
class Eql7z : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ql7zip {
 public:
  ql7zip() = delete;

  // The 7-Zip library file of the library route ("" restores the default: on POSIX
  // "7z.so" in the folder of setDirDLL, else the system's; on Windows the carried 7z.dll
  // of the program's own word size, "7z221_32.dll" or "7z221_64.dll", in the folder of
  // setDirDLL, else beside the executable, written from the program's resources when it
  // is missing there). On Windows the library route is also the component.
  static void setDLL7z(const std::string& pstr7zArq);
  // The folder in which the library route looks for its library.
  static void setDirDLL(const std::string& pstrDir);
  static std::string getDLL7z();  // the library file the route would load

  // Extracts pstrArquivo into pstrDestino. pstrNomes: ";"-separated entry names to
  // extract (a name of a folder takes its contents too); empty extracts everything.
  // With empty pstrNomes and ppntstrLista, only lists: *ppntstrLista gets every entry
  // name joined with ";" and nothing is written. pbolAutoExtraivel: the archive is a
  // self-extracting program (read as its embedded archive). A failure of the
  // component is retried through the library route (tryDllDescompacta); the error text
  // is the component's, followed by the library route's.
  static bool descompacta(const std::string& pstrArquivo, const std::string& pstrNomes,
                          const std::string& pstrDestino, const std::string& pstrSenha = "",
                          std::string* ppntstrErro = nullptr, const Tql7zEventos& peventos = {},
                          const Tql7zOpcoes& popcoes = {}, bool pbolAutoExtraivel = false,
                          std::string* ppntstrLista = nullptr, Ttp7z ptp = tp7zVCL);
  // The entry names of an archive, in archive order.
  static bool lista(const std::string& pstrArquivo, TaryDinStr& pary,
                    const std::string& pstrSenha = "", std::string* ppntstrErro = nullptr);

  // Writes pstrArquivo (created or replaced) from files and folders; a folder is stored
  // under its own name with everything below it. The format comes from the archive's
  // extension: ".7z" (LZMA2), ".zip" (deflate; with a password AES-256), ".tar",
  // ".tar.gz"/".tgz", ".tar.xz" (on Windows, through the carried 7z.dll: ".7z" and ".zip",
  // with or without a password). A password on ".7z" needs the library route.
  // Self-extracting archives cannot be written on this platform (false).
  static bool Compacta(const std::string& pstrArquivo, const TaryDinStr& paryOrigem,
                       const std::string& pstrSenha = "", std::string* ppntstrErro = nullptr,
                       const Tql7zEventos& peventos = {}, bool pbolAutoExtraivel = false,
                       Ttp7z ptp = tp7zVCL);
  // One archive per extension: for each ";"-separated extension E of pstrExtensoes (with
  // or without the "."), the files of pstrDir (not below it) ending in E go to
  // pstrArquivoBase with "_E" put before its extension ("b.7z", "txt" -> "b_txt.7z").
  // An extension without files gives no archive. paryGerados gets the archives written.
  static bool CompactaGerandoVariosArquivosPorExt(const std::string& pstrDir,
                                                  const std::string& pstrExtensoes,
                                                  const std::string& pstrArquivoBase,
                                                  TaryDinStr& paryGerados,
                                                  const std::string& pstrSenha = "",
                                                  std::string* ppntstrErro = nullptr,
                                                  const Tql7zEventos& peventos = {});
  // One archive per file: each file F of paryArquivos becomes pstrDirDestino + the name
  // of F + pstrExt. Stops at the first failure.
  static bool compactaPorArquivo(const TaryDinStr& paryArquivos, const std::string& pstrDirDestino,
                                 const std::string& pstrExt = ".7z",
                                 const std::string& pstrSenha = "",
                                 std::string* ppntstrErro = nullptr,
                                 const Tql7zEventos& peventos = {});
  // Reads every entry's data and checks it (the formats' checksums); true when all are
  // sound.
  static bool teste(const std::string& pstrArquivo, const std::string& pstrSenha = "",
                    std::string* ppntstrErro = nullptr, const Tql7zEventos& peventos = {},
                    Ttp7z ptp = tp7zVCL);

  // The library route. pentrada (when given) is the archive instead of pstrArquivo;
  // psaida (when given) receives the data of the single named entry instead of a file.
  // Raise Eql7z on failure.
  static void dllCompacta(const std::string& pstrArquivo, const TaryDinStr& paryOrigem,
                          const std::string& pstrSenha = "", const Tql7zEventos& peventos = {},
                          std::ostream* psaida = nullptr);
  static bool trydllCompacta(const std::string& pstrArquivo, const TaryDinStr& paryOrigem,
                             const std::string& pstrSenha, std::string& pstrErro,
                             const Tql7zEventos& peventos = {}, std::ostream* psaida = nullptr);
  static void dllDescompacta(const std::string& pstrArquivo, const std::string& pstrNomes,
                             const std::string& pstrDestino, const std::string& pstrSenha = "",
                             const Tql7zEventos& peventos = {}, const Tql7zOpcoes& popcoes = {},
                             std::string* ppntstrLista = nullptr, std::istream* pentrada = nullptr,
                             std::ostream* psaida = nullptr);
  static bool tryDllDescompacta(const std::string& pstrArquivo, const std::string& pstrNomes,
                                const std::string& pstrDestino, const std::string& pstrSenha,
                                std::string& pstrErro, const Tql7zEventos& peventos = {},
                                const Tql7zOpcoes& popcoes = {},
                                std::string* ppntstrLista = nullptr,
                                std::istream* pentrada = nullptr, std::ostream* psaida = nullptr);

  // The plain forms the installer uses: the contents of pstrDir (names relative to it)
  // into pstrArquivo; everything of pstrArquivo into pstrDestino, replacing files.
  static bool oficialCompactaDir(const std::string& pstrDir, const std::string& pstrArquivo,
                                 const std::string& pstrSenha = "",
                                 std::string* ppntstrErro = nullptr);
  static bool oficialDescompacta(const std::string& pstrArquivo, const std::string& pstrDestino,
                                 const std::string& pstrSenha = "",
                                 std::string* ppntstrErro = nullptr);

  // Deletes each ";"-separated file (qlArq::delete_, 5 tries 100 ms apart), stopping at
  // the first that stays; true when all are gone. Empty names are skipped.
  static bool deletaArquivosStr(const std::string& pstr);
  static bool DeletaArquivosLst(const TaryDinStr& plst);
};
