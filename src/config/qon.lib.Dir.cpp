// qlDir: the folder and file-name rules of the system.
#include "config/qon.lib.Dir.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace {

// Kept as a string and not a char: in an expression such as "sis" + kSep a char would do pointer
// arithmetic on the literal instead of joining the texts.
const std::string kSep(1, platform::kPathSep);

// The fields are read and written under m. The optionals tell a rule not yet computed from one
// whose answer is an empty text; baseVovoruvacao is a setting, where empty means that none was
// given.
struct Cache {
  std::mutex m;
  std::optional<std::string> dirExe, raiz, raizServer, arquivoIni;
  std::string baseVovoruvacao;
};

Cache& cache() {
  static Cache c;
  return c;
}

// Runs f once per process (until limpaCache) and keeps its answer.
template <class F>
std::string cacheado(std::optional<std::string> Cache::*campo, F f) {
  {
    // std::mutex is not recursive, so this scope has to end before f runs: the rule of
    // getDiretorioRaiz calls getDiretorioDoExe, which comes back here and locks again.
    std::lock_guard<std::mutex> lock(cache().m);
    if (auto& v = cache().*campo) return *v;
  }
  std::string valor = f();  // outside the lock: the rules call one another
  std::lock_guard<std::mutex> lock(cache().m);
  auto& v = cache().*campo;
  // Two threads may both have computed the value; the first one stored stays, and both callers
  // return that one.
  if (!v) v = std::move(valor);
  return *v;
}

// A folder that no file system can hold: below a device node on POSIX, a name
// with a character Windows forbids on Windows.
std::string caminhoImpossivel() {
  if (platform::kPathSep == '/') return "/dev/null/vorkel-sem-servidor/";
  return "H:\\vorkel|sem-servidor\\";
}

// The result of the creation is dropped: the path comes back either way, and a failure shows when
// the caller uses the folder.
std::string criado(const std::string& dir) {
  qlDir::verificaECriaDir(dir, false);
  return dir;
}

}  // namespace

std::string qlDir::getDiretorioDoExe(bool /*pbolVerificarSeForDll*/) {
  return cacheado(&Cache::dirExe, [] {
    return platform::includeTrailingSep(platform::extractFilePath(platform::executablePath()));
  });
}

std::string qlDir::getDiretorioRaiz() {
  return cacheado(&Cache::raiz, [] {
    return qlSis::isInternoDev() ? getDiretorioRaizServer() : getDiretorioDoExe();
  });
}

std::string qlDir::getDiretorioRaizServer() {
  return cacheado(&Cache::raizServer, []() -> std::string {
    // In the developer mode the program runs from the development tree's "bin" folder.
    if (qlSis::isInternoDev()) return getDiretorioDoExe();
    const std::string exe = platform::executablePath();
    const std::string marca = kSep + "sis" + kSep;
    // The position found in the folded copy is used to cut the original path, so the folding has
    // to keep the characters at their places.
    const std::size_t p = platform::foldPathCase(exe).find(platform::foldPathCase(marca));
    if (p != std::string::npos && platform::fileExists(exe.substr(0, p + marca.size()) + "erp.ini"))
      return exe.substr(0, p + 1);
    return caminhoImpossivel();
  });
}

std::string qlDir::getDiretorioRaizServerSistema() {
  return getDiretorioRaizServer() + "sis" + kSep;
}

std::string qlDir::getKelmArquivoCfg() { return getDiretorioRaizServerSistema() + "kelM.erp"; }

// Only the value 1 asks for the user part; 0 and 2 both mean the shared folder. A blank user name
// also gives "", so the path then falls back to the shared folder.
std::string qlDir::getDirUsuario(std::uint8_t pbytGe) {
  if (pbytGe != 1 || qlSis::isInterno()) return "";
  const std::string nome = platform::userName();
  std::string limpo;
  for (char c : nome) {
    const bool branco = c == ' ' || c == '\t';
    if (branco) {
      // A blank is added only after a non-blank character, which drops leading blanks and joins
      // runs, and a tab becomes a space: "  caixa   01 " ends as "caixa 01" once the loop below
      // has removed the last blank.
      if (!limpo.empty() && limpo.back() != ' ') limpo += ' ';
    } else {
      limpo += c;
    }
  }
  while (!limpo.empty() && limpo.back() == ' ') limpo.pop_back();
  return limpo.empty() ? std::string() : limpo + kSep;
}

std::string qlDir::getDiretorioArq(std::uint8_t pbytGe) {
  return criado(getDiretorioDoExe() + getDirUsuario(pbytGe) + "arq" + kSep);
}

std::string qlDir::getDirTemp(std::uint8_t pbytGe) {
  return criado(getDiretorioArq(pbytGe) + "temp" + kSep);
}

std::string qlDir::getDiretorioQuilletCache(const std::string& pstrArquivo, bool pbolDirUsuario) {
  return criado(getDiretorioArq(pbolDirUsuario ? 1 : 2) + "cache" + kSep) + pstrArquivo;
}

std::string qlDir::getDiretorioVovoruvacaoCache(const std::string& pstrArquivo) {
  return criado(getDiretorioRaizServerSistema() + "cache" + kSep) + pstrArquivo;
}

std::string qlDir::getDiretorioVovoruvacaoSistema() {
  std::string base;
  {
    // The base is copied and the lock released before getDiretorioArq is called, since that ends
    // in cacheado, which locks the same mutex.
    std::lock_guard<std::mutex> lock(cache().m);
    base = cache().baseVovoruvacao;
  }
  base = base.empty() ? getDiretorioArq(0) : platform::includeTrailingSep(base);
  return criado(base + "temp" + kSep);
}

// Stored as given; getDiretorioVovoruvacaoSistema adds the separator when it reads it. An empty
// text goes back to the default base.
void qlDir::setDiretorioVovoruvacaoBase(const std::string& pstrDir) {
  std::lock_guard<std::mutex> lock(cache().m);
  cache().baseVovoruvacao = pstrDir;
}

std::string qlDir::getDiretorioDllStr(const std::string& pstrDllName) {
  const std::string raiz = getDiretorioRaiz();
  std::string dir = raiz;
  const std::string sis = raiz + "sis" + kSep;
  // The "sis" folder is chosen only when the root lacks the library and "sis" has it; found in
  // both or in neither, the root wins.
  if (!pstrDllName.empty() && !platform::pathExists(raiz + pstrDllName) &&
      platform::pathExists(sis + pstrDllName))
    dir = sis;
  return criado(dir) + pstrDllName;
}

std::string qlDir::getDiretorioDll(const std::string& pstrDllName, bool pbolMontarCaminho) {
  return pbolMontarCaminho ? getDiretorioDoExe() + pstrDllName : pstrDllName;
}

std::string qlDir::getArquivoIni_Nome_Only() { return "erp.ini"; }

std::string qlDir::getArquivoIni_Nome_Only_Base() {
  const std::string nome = getArquivoIni_Nome_Only();
  return nome.substr(0, nome.find('.')) + "_base.ini";
}

// The cached path keeps the user part of the call that filled it until limpaCache. The user's
// folder in the path is not created here.
std::string qlDir::getArquivoIni(std::uint8_t pbytGe) {
  return cacheado(&Cache::arquivoIni, [pbytGe] {
    if (qlSis::isInternoDev()) return getDiretorioRaiz() + getArquivoIni_Nome_Only();
    return getDiretorioRaiz() + getDirUsuario(pbytGe) + getArquivoIni_Nome_Only();
  });
}

std::string qlDir::pastaTemp() {
  return platform::includeTrailingSep(platform::folder(platform::Folder::Temp));
}

namespace {

// A folder for every user takes its name only once it has their rights: it is made
// under a hidden temporary name beside it, given the rights, and renamed. Between a
// plain creation and the grant, another user's installation would find the folder and
// be refused inside it. When another process made the folder first, ours goes.
bool criaComPermissaoTodos(const std::string& pstrDir) {
  const std::string dir = platform::excludeTrailingSep(pstrDir);
  const std::string pai = platform::extractFilePath(dir);
  if (pai.empty() || platform::extractFileName(dir).empty()) return false;
  if (!platform::directoryExists(pai) && !platform::createDirectories(pai)) return false;
  // "." and the twelve random characters of a temporary name: no server's id begins it.
  const std::string tmp = pai + "." + qlArq::nomeTemporario("x").substr(2);
  if (!platform::createDirectories(tmp)) return false;
  lws::trySetPermissaoCompletaDir(tmp);
  // The rename must not replace: if another process has taken the name meanwhile, its folder
  // stays, our empty one is removed, and the result tells whether the name is now a folder.
  if (platform::moveNoReplace(tmp, dir)) return true;
  platform::removeDirectory(tmp);
  return platform::directoryExists(dir);
}

}  // namespace

bool qlDir::verificaECriaDir(const std::string& pstrDir, bool pbolSetDirPermissaoTodos) {
  if (pstrDir.empty()) return false;
  bool ok = platform::directoryExists(pstrDir);
  if (!ok && pbolSetDirPermissaoTodos) ok = criaComPermissaoTodos(pstrDir);
  if (!ok) {
    platform::createDirectories(pstrDir, nullptr);
    // Existence is checked again instead of using the result of the creation, so a folder made by
    // another process at the same moment counts as success.
    ok = platform::directoryExists(pstrDir);
  }
  if (ok && pbolSetDirPermissaoTodos) lws::trySetPermissaoCompletaDir(pstrDir);
  return ok;
}

std::vector<std::string> qlDir::pastasEmOrdem(const std::string& pstrDir) {
  TaryDinStr r;
  qlArq::dirPasta(platform::includeTrailingSep(pstrDir) + "*", r, "D", false, false);
  const auto menor = [](char x, char y) {
    return static_cast<unsigned char>(text::lowerAscii(x)) <
           static_cast<unsigned char>(text::lowerAscii(y));
  };
  // Names that differ only in case are equal to both comparisons and fall through to byte order,
  // so "Ab" comes before "aB". Without that last step std::sort, which is not stable, could leave
  // such names in either order.
  std::sort(r.begin(), r.end(), [&menor](const std::string& a, const std::string& b) {
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), menor)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), menor)) return false;
    return a < b;
  });
  return r;
}

std::string qlDir::getDirGeEstacaoServidorDir(const std::string& pstrDir,
                                              const std::string& pstrServidor, bool pbolForcaResult,
                                              bool pbolOld, bool pbolValidaAE) {
  std::string r;
  if (!pstrServidor.empty()) {
    const std::string dir = platform::includeTrailingSep(pstrDir);
    if (platform::directoryExists(dir + pstrServidor)) {
      r = dir + pstrServidor + kSep;
    } else {
      for (const auto& nome : pastasEmOrdem(dir)) {
        // rfind with position 0 is a "starts with" test. For the id 12, "12-loja" matches at once
        // and "12 -loja" needs quillet.exe when pbolValidaAE is set, while "123-loja" matches
        // neither because the dash must follow the id.
        const bool traco = nome.rfind(pstrServidor + "-", 0) == 0;
        const bool brancoTraco = nome.rfind(pstrServidor + " -", 0) == 0;
        if (traco || (brancoTraco &&
                      (!pbolValidaAE || platform::fileExists(dir + nome + kSep + "quillet.exe")))) {
          r = dir + nome + kSep;
          break;
        }
      }
    }
  }
  if (!r.empty()) return platform::foldPathCase(r);
  if (!pbolForcaResult) return r;
  const std::string base =
      getPastaEspecial(pbolOld ? platform::Folder::LocalAppData : platform::Folder::CommonAppData);
  return base.empty() ? std::string() : base + "vorkel" + kSep;
}

std::string qlDir::getPastaEspecial(platform::Folder pfolder) {
  const std::string s = platform::folder(pfolder);
  if (s.empty()) return "";
  return platform::foldPathCase(platform::includeTrailingSep(s));
}

// The base given to setDiretorioVovoruvacaoBase is forgotten too, so it has to be set again after
// this call.
void qlDir::limpaCache() {
  std::lock_guard<std::mutex> lock(cache().m);
  cache().dirExe.reset();
  cache().raiz.reset();
  cache().raizServer.reset();
  cache().arquivoIni.reset();
  cache().baseVovoruvacao.clear();
}

// The elements of a braced list are evaluated in order, so folders are created in the order shown,
// and getArquivoIni(1) fixes the cached INI path if nobody has asked for it before.
std::vector<std::pair<std::string, std::string>> qlDir::todasAsRegras() {
  return {
      {"getDiretorioDoExe", getDiretorioDoExe()},
      {"getDiretorioRaiz", getDiretorioRaiz()},
      {"getDiretorioRaizServer", getDiretorioRaizServer()},
      {"getDiretorioRaizServerSistema", getDiretorioRaizServerSistema()},
      {"getKelmArquivoCfg", getKelmArquivoCfg()},
      {"getDirUsuario(1)", getDirUsuario(1)},
      {"getDiretorioArq(0)", getDiretorioArq(0)},
      {"getDiretorioArq(1)", getDiretorioArq(1)},
      {"getDirTemp(0)", getDirTemp(0)},
      {"getDirTemp(1)", getDirTemp(1)},
      {"getDiretorioQuilletCache", getDiretorioQuilletCache()},
      {"getDiretorioQuilletCache(semUsuario)", getDiretorioQuilletCache("", false)},
      {"getDiretorioVovoruvacaoCache", getDiretorioVovoruvacaoCache()},
      {"getDiretorioVovoruvacaoSistema", getDiretorioVovoruvacaoSistema()},
      {"getDiretorioDllStr", getDiretorioDllStr()},
      {"getArquivoIni_Nome_Only", getArquivoIni_Nome_Only()},
      {"getArquivoIni_Nome_Only_Base", getArquivoIni_Nome_Only_Base()},
      {"getArquivoIni", getArquivoIni(1)},
      {"pastaTemp", pastaTemp()},
      {"pastaEspecial.CommonAppData", getPastaEspecial(platform::Folder::CommonAppData)},
      {"pastaEspecial.LocalAppData", getPastaEspecial(platform::Folder::LocalAppData)},
      {"pastaEspecial.Desktop", getPastaEspecial(platform::Folder::Desktop)},
      {"pastaEspecial.CommonDesktop", getPastaEspecial(platform::Folder::CommonDesktop)},
      {"pastaEspecial.Temp", getPastaEspecial(platform::Folder::Temp)},
  };
}
