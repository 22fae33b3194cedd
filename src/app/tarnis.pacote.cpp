#include "app/tarnis.pacote.h"

#include <cctype>
#include <cstdint>

#include "app/tn.util.Executavel.h"
#include "app/tn.util.h"
#include "config/lib.IniFile.h"
#include "config/qon.lib.Dir.h"
#include "platform/fileattr.h"
#include "platform/platform.h"
#include "util/lib.dll.h"
#include "util/lib.shortcut.h"
#include "util/qon.lib.Arquivo.h"
#include "util/text.h"

namespace {

constexpr const char* kInstala = "instalarPastaComum";
constexpr const char* kRemove = "removerPastaComum";
constexpr const char* kSemente = "gravarSemente";
// A host name has at most 253 characters.
constexpr std::size_t kMaxHost = 253;
constexpr const char* kNomeAtalho = "Vorkel Vuzuzezo";
constexpr const char* kNomeAtalhoReinstalacao = "Definir empresas para o usuário";
// The group's rights reach this deep below the common folder (its files, the server
// folders and theirs) and at most this many entries: the folder holds a handful.
constexpr int kProfundidadeDireitos = 2;
constexpr int kMaxEntradasDireitos = 10000;

bool ehSwitch(const std::string& p, const char* pstrNome) {
  return p.size() > 1 && (p[0] == '-' || p[0] == '/') && text::iequals(p.substr(1), pstrNome);
}

bool temSwitch(const std::vector<std::string>& pary, const char* pstrNome) {
  for (const std::string& p : pary)
    if (ehSwitch(p, pstrNome)) return true;
  return false;
}

// A temporary name of the placement or the library extraction: NOME + "." + eight
// characters + "." + three.
bool ehTemporarioDe(const std::string& pstrNome, const std::string& pstrBase) {
  if (pstrNome.size() != pstrBase.size() + 13 || pstrNome.compare(0, pstrBase.size(), pstrBase))
    return false;
  const std::string resto = pstrNome.substr(pstrBase.size());
  for (std::size_t i = 0; i < resto.size(); ++i) {
    const bool ponto = i == 0 || i == 9;
    const unsigned char c = static_cast<unsigned char>(resto[i]);
    if (ponto ? c != '.' : !std::isalnum(c)) return false;
  }
  return true;
}

// The group's rights on the common folder's entries that exist already (a folder made
// before the setting was given keeps the everyone-rights otherwise).
void aplicaDireitosGrupo(const std::string& pstrDir, int pintProfundidade, int& pintRestantes,
                         std::FILE* perr) {
  std::vector<platform::DirEntry> es;
  if (!platform::listDirectory(pstrDir, es)) return;
  for (const auto& e : es) {
    if (pintRestantes-- <= 0) return;
    const std::string p = platform::joinPath(pstrDir, e.name);
    std::string erro;
    const bool ok = e.isDir ? lws::trySetPermissaoCompletaDir(p, &erro)
                            : lws::trySetPermissaoCompletaArq(p, &erro);
    // A name that is a link is refused by the grant, so nothing outside is entered.
    if (!ok) std::fprintf(perr, "tarnis: %s: %s\n", p.c_str(), erro.c_str());
    if (ok && e.isDir && pintProfundidade > 1)
      aplicaDireitosGrupo(p, pintProfundidade - 1, pintRestantes, perr);
  }
}

int instala(std::FILE* pout, std::FILE* perr) {
  const std::string exe = getExeInstalador();
  const std::string dir = getDirComum(true, false);
  if (!platform::directoryExists(dir)) {
    std::fprintf(perr, "tarnis: não foi possível criar a pasta comum %s\n", dir.c_str());
    return 6;
  }
  if (!lws::grupoPastaComum().empty()) {
    if (!lws::grupoPastaComumExiste()) {
      std::fprintf(perr, "tarnis: o grupo \"%s\" de common.folder.group não existe\n",
                   lws::grupoPastaComum().c_str());
      return 7;
    }
    std::string erro;
    if (!lws::trySetPermissaoCompletaDir(dir, &erro)) {
      std::fprintf(perr, "tarnis: %s: %s\n", dir.c_str(), erro.c_str());
      return 6;
    }
    int restantes = kMaxEntradasDireitos;
    aplicaDireitosGrupo(dir, kProfundidadeDireitos, restantes, perr);
  }
  const std::string alvo = dir + "tarnis.exe";
  const std::uint64_t antes = qlArq::getFileVersionNumerica(alvo);
  std::string erro;
  if (!instalaExecutavel(exe, alvo, erro)) {
    std::fprintf(perr, "tarnis: %s não foi colocado: %s\n", alvo.c_str(),
                 erro.empty() ? "outro processo o está trocando" : erro.c_str());
    return 1;
  }
  // The fixed version block decides placement, so it is the one shown.
  const std::uint64_t depois = qlArq::getFileVersionNumerica(alvo);
  std::fprintf(pout, "tarnis: %s %s %u.%u.%u.%u\n", alvo.c_str(),
               antes == depois && antes != 0 ? "mantido na versão" : "colocado na versão",
               unsigned(depois >> 48), unsigned(depois >> 32 & 0xFFFF),
               unsigned(depois >> 16 & 0xFFFF), unsigned(depois & 0xFFFF));
  const std::string atalho = dir + kNomeAtalhoReinstalacao + platform::kShortcutExt;
  if (!tryCriaAtalho(alvo, kNomeAtalhoReinstalacao, "", "-f", atalho, platform::Folder::Desktop,
                     erro)) {
    std::fprintf(perr, "tarnis: %s: %s\n", atalho.c_str(), erro.c_str());
    return 6;
  }
  std::fprintf(pout, "tarnis: %s gravado\n", atalho.c_str());
  return 0;
}

// Whether a launcher file names the program: its path, as UTF-8 or as UTF-16 (a
// Windows link keeps it in UTF-16).
bool atalhoAponta(const std::string& pstrAtalho, const std::string& pstrAlvo) {
  std::string bytes;
  if (!platform::readFile(pstrAtalho, bytes) || bytes.size() > (1 << 20)) return false;
  if (bytes.find(pstrAlvo) != std::string::npos) return true;
  std::string largo;
  for (char c : pstrAlvo) largo += std::string{c, '\0'};
  return bytes.find(largo) != std::string::npos;
}

int remove(std::FILE* pout, std::FILE* perr) {
  const std::string dir = getDirComum(false, false);
  if (!platform::directoryExists(dir)) return 0;
  const std::string alvo = dir + "tarnis.exe";
  std::vector<std::string> nomes = {"tarnis.exe", "tarnis.exe.old", "tarnis.log",
                                    "tarnis.exe.autoupdate.lock",
                                    std::string(kNomeAtalhoReinstalacao) + platform::kShortcutExt};
  for (int tipo : {lDll::kDll7z, lDll::kDll7z18, lDll::kDll7z221_32, lDll::kDll7z221_64,
                   lDll::kDllLibCrypto1_1, lDll::kDllLibSSL1_1})
    nomes.push_back(lDll::getNomeArquivoDll(tipo));
  std::vector<platform::DirEntry> es;
  platform::listDirectory(dir, es);
  std::vector<std::string> apagar;
  for (const auto& e : es) {
    if (e.isDir) continue;
    // The copy that runs this step is the package manager's to remove (Windows keeps a
    // running program's file).
    if (platform::sameFile(dir + e.name, getExeInstalador())) continue;
    for (const auto& n : nomes)
      if (e.name == n || ehTemporarioDe(e.name, n)) {
        apagar.push_back(dir + e.name);
        break;
      }
  }
  // The all-users launcher, when it starts the copy that goes.
  const std::string todos = getArquivoAtalho(alvo, kNomeAtalho, platform::Folder::CommonDesktop);
  if (!getPastaEspecial(platform::Folder::CommonDesktop).empty() && platform::fileExists(todos) &&
      atalhoAponta(todos, alvo))
    apagar.push_back(todos);
  int falhas = 0;
  for (const auto& p : apagar) {
    platform::Error e;
    if (platform::removeFile(p, &e)) {
      std::fprintf(pout, "tarnis: %s removido\n", p.c_str());
    } else {
      std::fprintf(perr, "tarnis: %s: %s\n", p.c_str(), e.message().c_str());
      ++falhas;
    }
  }
  // Downloads in progress of every user; the folder "arq" goes when nothing else is in it.
  const std::string temp = platform::joinPath(platform::joinPath(dir, "arq"), "temp");
  if (platform::directoryExists(temp)) {
    if (platform::removeTree(temp)) {
      std::fprintf(pout, "tarnis: %s removido\n", temp.c_str());
      platform::removeDirectory(platform::joinPath(dir, "arq"));
    } else {
      ++falhas;
    }
  }
  return falhas == 0 ? 0 : 6;
}

// HOST:PORTA: a host without blanks, control characters or ':', a port 1..65535.
bool separaServidor(const std::string& p, std::string& host, int& porta) {
  const auto dp = p.rfind(':');
  if (dp == std::string::npos || dp == 0 || dp > kMaxHost) return false;
  host = p.substr(0, dp);
  for (unsigned char c : host)
    if (c <= ' ' || c == ':' || c == 0x7F || c == '[' || c == ']' || c == ';') return false;
  const std::string t = p.substr(dp + 1);
  if (t.empty() || t.size() > 5 || t.find_first_not_of("0123456789") != std::string::npos)
    return false;
  porta = std::stoi(t);
  return porta >= 1 && porta <= 65535;
}

// The seed "erp.ini" of the common folder: the keys the first step of every user's
// window reads (a server on the local network, its host and its Kelm port). Other keys
// of an existing file stay.
int gravaSemente(const std::vector<std::string>& pary, std::FILE* pout, std::FILE* perr) {
  std::string valor;
  for (std::size_t i = 0; i + 1 < pary.size(); ++i)
    if (ehSwitch(pary[i], kSemente)) valor = pary[i + 1];
  std::string host;
  int porta = 0;
  if (!separaServidor(valor, host, porta)) {
    std::fprintf(perr, "tarnis: -%s espera HOST:PORTA (porta de 1 a 65535), não \"%s\"\n", kSemente,
                 valor.c_str());
    return 2;
  }
  const std::string dir = getDirComum(true, false);
  const std::string arq = dir + qlDir::getArquivoIni_Nome_Only();
  ini::IniFile f;
  f.load(arq);
  f.writeString("quillet", "Internet", "0");
  f.writeString("quillet.interno", "host", host);
  f.writeString("kelm.comunicacao", "tcp", std::to_string(porta));
  platform::Error e;
  if (!f.saveTo(arq, &e)) {
    std::fprintf(perr, "tarnis: %s: %s\n", arq.c_str(), e.message().c_str());
    return 6;
  }
  // The first user's installation deletes it after Quillet started.
  lws::trySetPermissaoCompletaArq(arq);
  std::fprintf(pout, "tarnis: %s gravado (%s:%d)\n", arq.c_str(), host.c_str(), porta);
  return 0;
}

}  // namespace

bool pedePassoPacote(const std::vector<std::string>& pary) {
  return temSwitch(pary, kInstala) || temSwitch(pary, kRemove) || temSwitch(pary, kSemente);
}

int executaPassoPacote(const std::vector<std::string>& pary, std::FILE* pout, std::FILE* perr) {
  const char* passo = temSwitch(pary, kInstala)  ? kInstala
                      : temSwitch(pary, kRemove) ? kRemove
                                                 : kSemente;
  if (!lws::isAdmin()) {
    std::fprintf(perr, "tarnis: -%s é um passo do pacote e precisa do administrador\n", passo);
    return 6;
  }
  if (passo == kInstala) return instala(pout, perr);
  if (passo == kRemove) return remove(pout, perr);
  return gravaSemente(pary, pout, perr);
}
