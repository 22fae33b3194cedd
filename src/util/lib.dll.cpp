/*
 * Maps library kinds to resource and file names and writes the resources to disk when the files
 * are missing. Catalogued kinds go through extraiDll, which joins both names with a folder; free
 * resource and file names go through extraiResParaPasta, which writes a temporary file and then
 * moves it into place. The default folder comes from an installable function kept under a mutex,
 * with the executable's folder as fallback.
 */
#include "util/lib.dll.h"

#include <exception>
#include <mutex>

#include "platform/platform.h"
#include "util/lib.res.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"

namespace {

// The position in the table is the kind number, so rows must keep their order.
struct TrecDllCatalogo {
  const char* res;
  const char* arquivo;
};

// Kinds 0 to 17; 12 and 13 have a file name but no resource.
const TrecDllCatalogo kCatalogo[] = {
    {"", ""},
    {"dll7z", "7za.dll"},
    {"dllCapicom", "capicom.dll"},
    {"dllFB", "fbclient50.dll"},
    {"dllFBx64", "fbclient50_x64.dll"},
    {"dllFB30", "fbclient50.dll"},
    {"dllFB30x64", "fbclient50_x64.dll"},
    {"dll7z18", "7z.dll"},
    {"dllFB40", "fbclient50.dll"},
    {"dllFB40x64", "fbclient50_x64.dll"},
    {"dllFB25", "fbclient50.dll"},
    {"dllFB25x64", "fbclient50_x64.dll"},
    {"", "fbclient50.dll"},
    {"", "fbclient50_x64.dll"},
    {"dll7z221_32", "7z221_32.dll"},
    {"dll7z221_64", "7z221_64.dll"},
    {"dllLibCrypto1_1", "libcrypto-1_1.dll"},
    {"dllLibSSL1_1", "libssl-1_1.dll"},
};
constexpr int kTiposCatalogo = static_cast<int>(sizeof kCatalogo / sizeof kCatalogo[0]);

struct DirPadrao {
  std::mutex m;
  std::function<std::string()> fn;
};
// A function-local static is built on first use, so it is ready even for calls made during static
// initialization.
DirPadrao& dirPadrao() {
  static DirPadrao d;
  return d;
}

}  // namespace

std::string lDll::getNomeResDll(int pintTipo) {
  // Higher bits are dropped: 0x81 gives kind 1, "dll7z". getNomeArquivoDll does not mask, so
  // extraiDll(0x81) finds no file name and returns false.
  const int t = pintTipo & 0x7F;
  return t < kTiposCatalogo ? kCatalogo[t].res : "";
}

std::string lDll::getNomeArquivoDll(int pintTipo) {
  return (pintTipo >= 0 && pintTipo < kTiposCatalogo) ? kCatalogo[pintTipo].arquivo : "";
}

void lDll::setDiretorioDllPadrao(std::function<std::string()> pfn) {
  auto& d = dirPadrao();
  std::lock_guard<std::mutex> lk(d.m);
  d.fn = std::move(pfn);
}

std::string lDll::getDiretorioDllPadrao() {
  std::function<std::string()> fn;
  {
    auto& d = dirPadrao();
    std::lock_guard<std::mutex> lk(d.m);
    // Copied under the lock and called outside it, so the function may itself use the setter or
    // getter without deadlock.
    fn = d.fn;
  }
  if (fn) return fn();
  return platform::extractFilePath(platform::executablePath());
}

std::string lDll::getArquivoDll(int pintTipo, const std::string& pstrDir) {
  const std::string nome = getNomeArquivoDll(pintTipo);
  if (nome.empty()) return "";
  const std::string dir = pstrDir.empty() ? getDiretorioDllPadrao() : pstrDir;
  return platform::includeTrailingSep(dir) + nome;
}

bool lDll::extraiDll(int pintTipo, const std::string& pstrDir) {
  try {
    const std::string res = getNomeResDll(pintTipo);
    if (res.empty()) return false;
    const std::string arq = getArquivoDll(pintTipo, pstrDir);
    if (arq.empty()) return false;
    return salvaResSeNaoExiste(res, arq, kTipoResRcData);
  } catch (const std::exception&) {
    return false;
  }
}

bool lDll::extraiResParaPasta(const std::string& pstrRes, const std::string& pstrNomeArquivo,
                              const std::string& pstrDir) {
  try {
    const std::string dir = platform::includeTrailingSep(pstrDir);
    const std::string alvo = dir + pstrNomeArquivo;
    if (platform::fileExists(alvo)) return true;
    // nomeTemporario("") is "." + eight characters + "." + three: the name without its leading dot.
    const std::string tmp = dir + qlArq::nomeTemporario("").substr(1);
    bool ok = false;
    if (salvaRes(pstrRes, tmp, kTipoResRcData)) {
      platform::Error erro;  // the move's own error: the check after it may change the last one
      // The move refuses to overwrite; if it fails because another process placed the file first,
      // the existence check still makes this a success.
      ok = platform::moveNoReplace(tmp, alvo, &erro) || platform::fileExists(alvo);
      if (!ok) {
        std::string texto;
        const std::string so = lSisN::getErroOS(erro.code(), false);
        qlSis::setUltimoErroInterno(texto,
                                    "Erro salvando o res: " + pstrRes + " para o arquivo " +
                                        "\r\n" + alvo +
                                        (so.empty() ? so : "\r\nMensagem do S.O.: " + so),
                                    false);
      }
    }
    // After a successful move nothing is left under this name; a failed write or a lost race
    // leaves a file to remove.
    if (platform::pathExists(tmp)) platform::removeFile(tmp);
    return ok;
  } catch (const std::exception&) {
    return false;
  }
}

bool lDll::extraiDllsOpenSSL(const std::string& pstrDir) {
  // If libcrypto fails, libssl is not tried; libssl needs libcrypto to load.
  return extraiResParaPasta("openssl_libcrypto_1_1_dll", "libcrypto-1_1.dll", pstrDir) &&
         extraiResParaPasta("openssl_libssl_1_1_dll", "libssl-1_1.dll", pstrDir);
}

// Returns the list itself, not a copy, so changes by one caller are seen by the others.
TaryPrecRegDll& lDll::registradas() {
  static TaryPrecRegDll lista;
  return lista;
}
