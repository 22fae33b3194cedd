#pragma once
// The catalogue of native libraries the program carries as resources of its own
// executable, and their extraction to disk. Extraction reports by result only and
// records the last internal error (qlSis::getUltimoErro); nothing is shown and
// nothing throws. Any thread may extract: files are written under a temporary name
// and moved into place, so a reader never sees a half-written library.
#include <functional>
#include <string>
#include <vector>

// A registered library: path, name and class id.
struct TrecRegDll {
  std::string caminho;
  std::string nome;
  std::string clsid;
};
using TaryPrecRegDll = std::vector<TrecRegDll>;

class lDll {
 public:
  lDll() = delete;

  // Kinds of the catalogue (others: see getNomeResDll / getArquivoDll).
  static constexpr int kDll7z = 1;
  static constexpr int kDll7z18 = 7;
  static constexpr int kDll7z221_32 = 14;
  static constexpr int kDll7z221_64 = 15;
  static constexpr int kDllLibCrypto1_1 = 16;
  static constexpr int kDllLibSSL1_1 = 17;

  // The resource name of a kind (taken from its lower 7 bits); "" when it has none.
  static std::string getNomeResDll(int pintTipo);
  // The kind's file name ("" for 0 and 18 and above).
  static std::string getNomeArquivoDll(int pintTipo);
  // pstrDir (or, when empty, the default library folder) + the kind's file name;
  // "" when the kind has no file name.
  static std::string getArquivoDll(int pintTipo, const std::string& pstrDir = "");
  // Writes the kind's library to its file path unless the file exists. False for a
  // kind without resource, or when the executable does not carry it.
  static bool extraiDll(int pintTipo, const std::string& pstrDir = "");
  // Writes resource pstrRes as pstrDir + pstrNomeArquivo unless that exists: first
  // under a temporary name in the folder, then moved to the name. True when the file
  // is there afterwards (also when another process wrote it first).
  static bool extraiResParaPasta(const std::string& pstrRes, const std::string& pstrNomeArquivo,
                                 const std::string& pstrDir);
  // "libcrypto-1_1.dll" and then "libssl-1_1.dll" into pstrDir; true when both are there.
  // The programs carry no OpenSSL library (OpenSSL is linked in), so for them this
  // fails like any kind that is not carried.
  static bool extraiDllsOpenSSL(const std::string& pstrDir);

  // The folder getArquivoDll uses when none is given. The folder layer installs
  // qlDir::getDiretorioDllStr here; until then it is the executable's folder.
  static void setDiretorioDllPadrao(std::function<std::string()> pfn);
  static std::string getDiretorioDllPadrao();

  // The libraries registered by this process (released when the program ends).
  static TaryPrecRegDll& registradas();
};
