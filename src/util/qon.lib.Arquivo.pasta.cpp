// qlArq: folder listings, starting files and programs through the shell, joining the
// command line, loading libraries; lws: elevation and Everyone full control.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/central.h"
#include "util/deploy.settings.h"
#include "util/qon.lib.Arquivo.detail.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace {

// Windows-style wildcard match: '*' any run, '?' one character; "*.*" matches all.
bool casaMascara(const std::string& nome, const std::string& mascara) {
  // "*.*" has to be caught here, since the loop below would demand a real dot and leave out a name
  // such as "README".
  if (mascara == "*.*" || mascara == "*") return true;
  const std::string n = platform::foldPathCase(nome);
  const std::string m = platform::foldPathCase(mascara);
  // estrela remembers the latest '*' in the mask and volta the position in the name where the text
  // after that '*' was last tried.
  std::size_t i = 0, j = 0, estrela = std::string::npos, volta = 0;
  while (i < n.size()) {
    if (j < m.size() && (m[j] == '?' || m[j] == n[i])) {
      ++i;
      ++j;
    } else if (j < m.size() && m[j] == '*') {
      estrela = j++;
      volta = i;
    } else if (estrela != std::string::npos) {
      // On a mismatch the last '*' swallows one more character and the rest of the mask starts
      // again. With "a.tar.gz" and "*.gz" the first dot matches, 't' fails against 'g', and the
      // retries go on until the second dot fits.
      j = estrela + 1;
      i = ++volta;
    } else {
      return false;
    }
  }
  while (j < m.size() && m[j] == '*') ++j;
  // The name is used up, so whatever is left of the mask must have been stars: "ab" does not match
  // "abc".
  return j == m.size();
}

// Windows command-line quoting of one argument (the inverse of splitCommandLine).
std::string citaParametro(const std::string& p) {
  // An empty parameter still needs its quotes, or it would vanish from the joined line.
  if (!p.empty() && p.find_first_of(" \t\"") == std::string::npos) return p;
  std::string out = "\"";
  // Backslashes are held back and counted, because they are doubled only when a quote follows
  // them.
  std::size_t barras = 0;
  for (char c : p) {
    if (c == '\\') {
      ++barras;
      continue;
    }
    // Before a quote, n backslashes become 2n, plus one that escapes the quote itself; one
    // backslash and a quote come out as three backslashes and the quote.
    if (c == '"')
      out.append(barras * 2 + 1, '\\');
    else
      out.append(barras, '\\');
    barras = 0;
    out += c;
  }
  out.append(barras * 2, '\\');
  out += '"';
  return out;
}

// The attribute words that count as a file and as a folder; any other (a system
// folder, an offline file, a folder with an unusual combination) is neither.
bool atributoArquivo(std::uint32_t a) {
  if ((a >= 1 && a <= 15) || (a >= 32 && a <= 39)) return true;
  static constexpr std::uint32_t k[] = {128,  2049, 2080,  2083,  2086,  8192,  8193, 8195,
                                        8224, 8227, 10241, 12582, 16416, 16419, 24577};
  return std::find(std::begin(k), std::end(k), a) != std::end(k);
}

bool atributoPasta(std::uint32_t a) {
  if (a >= 16 && a <= 31) return true;
  static constexpr std::uint32_t k[] = {48,    49,    50,    2064,  2066,  2096,   2098,  8208,
                                        8210,  8240,  8242,  10256, 10258, 10288,  10290, 16400,
                                        16402, 16432, 16434, 24624, 24626, 1243048};
  return std::find(std::begin(k), std::end(k), a) != std::end(k);
}

}  // namespace

bool qlArq::arquivoValido(const TSearchRec& SearchRec) {
  return atributoArquivo(SearchRec.attributes) && SearchRec.name != "." && SearchRec.name != "..";
}

bool qlArq::diretorioValido(const TSearchRec& SearchRec) {
  return atributoPasta(SearchRec.attributes) && SearchRec.name != "." && SearchRec.name != "..";
}

void qlArq::dirPasta(const std::string& pstrCaminho, TaryDinStr& lstStringList,
                     const std::string& pstrTipo, bool pbolCaminhoCompleto, bool pbolAddTimesTamp) {
  lstStringList.clear();
  const std::string pasta = platform::extractFilePath(pstrCaminho);
  const std::string mascara = platform::extractFileName(pstrCaminho);
  if (mascara.empty()) return;
  const std::string tipo = text::upper(pstrTipo);
  const bool arquivos = tipo.find('A') != std::string::npos;
  const bool pastas = tipo.find('D') != std::string::npos;
  std::vector<platform::DirEntry> entradas;
  platform::Error e;
  if (!platform::listDirectory(pasta.empty() ? std::string(".") : pasta, entradas, &e)) return;
  for (const auto& ent : entradas) {
    if (!casaMascara(ent.name, mascara)) continue;
    if (!((arquivos && arquivoValido(ent)) || (pastas && diretorioValido(ent)))) continue;
    std::string linha = (pbolCaminhoCompleto ? pasta : std::string()) + ent.name;
    if (pbolAddTimesTamp) {
      const auto t = platform::fileModifiedTime(pasta + ent.name);
      const auto tp = std::chrono::system_clock::time_point(std::chrono::seconds(t.value_or(0)));
      linha += " [ " + qlarq_detail::formataDataHora("dd/MM/yyyy hh:mm:ss", tp) + " ] ";
    }
    lstStringList.push_back(std::move(linha));
  }
}

// ---------------------------------------------------------------- starting programs

bool qlArq::shellAbre(const std::string& pstrArquivo, const std::string& pstrParametros,
                      int* ppntResposta, bool pbolMostra) {
  int r = platform::shellOpen("OPEN", pstrArquivo, pstrParametros, "", pbolMostra);
  // Only result 31 leads to more attempts: first with an empty verb and, if that gives 32 or less,
  // with EDIT. Any other failure is returned as it came.
  if (r == 31) {
    r = platform::shellOpen("", pstrArquivo, pstrParametros, "", pbolMostra);
    if (r <= 32) r = platform::shellOpen("EDIT", pstrArquivo, pstrParametros, "", pbolMostra);
  }
  // The caller gets the code of the last attempt, on failure too.
  if (ppntResposta) *ppntResposta = r;
  return r > 32;
}

bool qlArq::abre(const std::string& pstrArquivo, const std::string& pstrParametros) {
  return shellAbre(pstrArquivo, pstrParametros, nullptr, true);
}

std::string qlArq::juntaParametros(int pintPrimeiro, bool pbolRemoveRepetidos) {
  // Number 0 is the program itself, as in the command line.
  std::vector<std::string> todos{platform::executablePath()};
  for (auto& p : qlSis::getParametros()) todos.push_back(std::move(p));
  std::vector<std::string> tokens;
  // A negative start counts as 0, and a start past the last parameter gives an empty string. A
  // start of 1 leaves out the program.
  for (std::size_t i = static_cast<std::size_t>(std::max(pintPrimeiro, 0)); i < todos.size(); ++i)
    tokens.push_back(citaParametro(todos[i]));
  if (pbolRemoveRepetidos) {
    std::vector<std::string> vistos, unicos;
    for (const auto& t : tokens) {
      // Quoted parameters stay whole; plain ones are single tokens already.
      const std::string chave = text::upper(t);
      // Repeats are found without regard to case; the first spelling and the order are kept, so
      // "/a /B /A" becomes "/a /B".
      if (std::find(vistos.begin(), vistos.end(), chave) != vistos.end()) continue;
      vistos.push_back(chave);
      unicos.push_back(t);
    }
    tokens.swap(unicos);
  }
  std::string s;
  for (const auto& t : tokens) {
    if (!s.empty()) s += ' ';
    s += t;
  }
  return s;
}

std::uintptr_t qlArq::loadDll(const std::string& pstr) {
  return reinterpret_cast<std::uintptr_t>(platform::loadLibrary(pstr));
}

// ---------------------------------------------------------------- lws

bool lws::isAdmin() {
  // Asked once per process; later calls return the stored answer.
  static const bool admin = platform::isAdmin();
  return admin;
}

namespace {
// The text of the grant's failed step; the last step names a file or a folder.
std::string textoFalhaPermissao(platform::GrantStep passo, const platform::Error& e,
                                const char* pstrAlvo) {
  // Just the ACL step and the final step add the error code to their text.
  switch (passo) {
    case platform::GrantStep::EveryoneSid:
      return "Falha ao inicializar o SID do grupo \"Everyone\".";
    case platform::GrantStep::CreateAcl:
      return "Falha ao criar ACL. Código de erro: " + std::to_string(e.code());
    case platform::GrantStep::AllocDescriptor:
      return "Falha ao alocar o Security Descriptor.";
    case platform::GrantStep::InitDescriptor:
      return "Falha ao inicializar o Security Descriptor.";
    case platform::GrantStep::SetDescriptorDacl:
      return "Falha ao definir a DACL no Security Descriptor.";
    default:
      return std::string("Falha ao definir permissões no ") + pstrAlvo +
             ". Código de erro: " + std::to_string(e.code());
  }
}
}  // namespace

namespace {
// The group of the setting, looked up again only when the setting changes (the
// placement of the self-update thread asks too).
std::optional<platform::GroupInfo> grupoConfigurado() {
  static std::mutex mu;
  static std::string nomeVisto;
  static std::optional<platform::GroupInfo> grupo;
  const std::string nome = lws::grupoPastaComum();
  std::lock_guard<std::mutex> trava(mu);
  if (nome != nomeVisto) {
    nomeVisto = nome;
    grupo = nome.empty() ? std::nullopt : platform::findGroup(nome);
  }
  return grupo;
}

// Group rights on a path; the failure's text as the everyone grant words it.
bool concedeGrupo(const std::string& pstrPath, const char* pstrAlvo, std::string* ppntstrErro) {
  platform::Error e;
  const auto g = grupoConfigurado();
  if (g && platform::grantGroupFullControl(pstrPath, *g, &e)) return true;
  if (ppntstrErro)
    *ppntstrErro = g ? std::string("Falha ao definir permissões no ") + pstrAlvo +
                           ". Código de erro: " + std::to_string(e.code())
                     : "O grupo \"" + lws::grupoPastaComum() + "\" não existe nesta máquina.";
  return false;
}
}  // namespace

std::string lws::grupoPastaComum() {
  return text::trim(deploy::setting(deploy::kCommonFolderGroup), text::kBlanksAndBreaks);
}

bool lws::grupoPastaComumExiste() { return grupoConfigurado().has_value(); }

std::string lws::motivoSemDireitoPastaComum(const std::string& pstrDirComum) {
  const std::string nome = grupoPastaComum();
  if (nome.empty() || isAdmin()) return "";
  const auto g = grupoConfigurado();
  if (!g)
    return "A pasta comum " + pstrDirComum + " é reservada ao grupo \"" + nome +
           "\", que não existe nesta máquina. Peça ao administrador que corrija a configuração.";
  if (platform::currentUserInGroup(*g)) return "";
  return "O usuário " + platform::userName() + " não pertence ao grupo \"" + g->name +
         "\", o único que pode instalar na pasta comum " + pstrDirComum +
         ". Peça ao administrador que instale ou que inclua o usuário no grupo.";
}

bool lws::trySetPermissaoCompletaArq(const std::string& pstrArq, std::string* ppntstrErro) {
  if (!platform::fileExists(pstrArq) || pstrArq.find("\\\\") != std::string::npos) return false;
  if (!grupoPastaComum().empty()) return concedeGrupo(pstrArq, "arquivo", ppntstrErro);
  platform::Error e;
  platform::GrantStep passo = platform::GrantStep::Apply;
  if (platform::grantEveryoneFullControl(pstrArq, &e, &passo)) return true;
  if (ppntstrErro) *ppntstrErro = textoFalhaPermissao(passo, e, "arquivo");
  return false;
}

bool lws::trySetPermissaoCompletaDir(const std::string& pstrDir, std::string* ppntstrErro) {
  if (!platform::directoryExists(pstrDir)) return false;
  // A member who makes a server folder owns it and may give it the group's rights.
  if (!grupoPastaComum().empty()) return concedeGrupo(pstrDir, "diretório", ppntstrErro);
  if (!isAdmin()) return false;
  platform::Error e;
  platform::GrantStep passo = platform::GrantStep::Apply;
  if (platform::grantEveryoneFullControl(pstrDir, &e, &passo)) return true;
  if (ppntstrErro) *ppntstrErro = textoFalhaPermissao(passo, e, "diretório");
  return false;
}
