// ql7zip: the operations over the process-wide archive component, the entry-name
// rules and the file deletions.
#include "util/ql7zip.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fileattr.h"
#include "platform/platform.h"
#include "util/ql7zip.detail.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"
#include "util/text.h"

namespace ql7zip_detail {

// Runs each archive operation over two routes, the platform component and the 7-Zip library, and
// turns their exceptions into false plus an error text. Operations take one recursive lock, clear
// the previous error and try a route; the code carried by Falha then decides whether the other
// route is worth trying. Packing and extracting a .7z may start with the library, while other work
// starts with the component unless the caller asks for the library. Entry names are checked as
// text first, and verificaPartes then compares them with what is on disk.
bool normalizaNome(const std::string& pstrNome, std::string& out) {
  if (pstrNome.find('\0') != std::string::npos) return false;
  if (!pstrNome.empty() && (pstrNome[0] == '/' || pstrNome[0] == '\\')) return false;
  // Refuses "C:x" as well as "C:/x". The cast is needed because isalpha is undefined for negative
  // char values.
  if (pstrNome.size() >= 2 && pstrNome[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(pstrNome[0])))
    return false;
  std::string r;
  size_t ini = 0;
  // The "<=" lets the last part through, even an empty one after a trailing separator; then ini
  // becomes size + 1 and the loop ends. "a//./b\c" comes out as "a/b/c".
  while (ini <= pstrNome.size()) {
    size_t fim = pstrNome.find_first_of("/\\", ini);
    if (fim == std::string::npos) fim = pstrNome.size();
    std::string parte = pstrNome.substr(ini, fim - ini);
    if (parte == "..") return false;
    if (!parte.empty() && parte != ".") {
      if (!r.empty()) r += '/';
      r += parte;
    }
    ini = fim + 1;
  }
  out = r;
  return true;
}

// Works on text alone, without looking at the disk. For entry "a/b/l" the level starts at 2:
// target "../../x" goes 1, 0, 1 and passes, while "../../../x" reaches -1 and is refused.
bool alvoLinkSeguro(const std::string& pstrNome, const std::string& pstrAlvo) {
  if (pstrAlvo.empty() || pstrAlvo[0] == '/' || pstrAlvo[0] == '\\') return false;
  if (pstrAlvo.size() >= 2 && pstrAlvo[1] == ':') return false;
  // Depth of the link's own folder below the target, then walk the link's parts.
  long nivel = static_cast<long>(std::count(pstrNome.begin(), pstrNome.end(), '/'));
  size_t ini = 0;
  while (ini <= pstrAlvo.size()) {
    size_t fim = pstrAlvo.find_first_of("/\\", ini);
    if (fim == std::string::npos) fim = pstrAlvo.size();
    std::string parte = pstrAlvo.substr(ini, fim - ini);
    if (parte == "..") {
      // Tested at each step, not at the end, so a target that climbs out and comes back in, such
      // as "../../a/b" from entry "d/l", is refused too.
      if (--nivel < 0) return false;
    } else if (!parte.empty() && parte != ".") {
      ++nivel;
    }
    ini = fim + 1;
  }
  return true;
}

// Checks one level at a time from the top: base "/out" and rel "a/b" look at "/out/a", then
// "/out/a/b". The base itself is not examined. linkStatus must report the link and not what it
// points to, or the check would see nothing.
void verificaPartes(const std::string& base, const std::string& rel, bool pbolSubstituir,
                    char separador) {
  std::string atual = base;
  size_t ini = 0;
  while (ini <= rel.size()) {
    size_t fim = rel.find('/', ini);
    bool ultimo = fim == std::string::npos;
    atual += separador + rel.substr(ini, ultimo ? std::string::npos : fim - ini);
    platform::PathStatus st;
    if (!platform::linkStatus(atual, st)) return;  // nothing there yet: nothing below it either
    if (st.kind == platform::PathKind::Link) {
      // A link in the middle would carry everything below it to another place, so it is refused
      // whatever pbolSubstituir says.
      if (!ultimo)
        throw Falha(kErroNomeInseguro, "Entrada recusada (passa por um link simbólico): " + rel);
      // The link is removed so that the later write creates a new file in its place and does not
      // go through to the link's target.
      if (pbolSubstituir && !platform::removeFile(atual))
        throw Falha(kErroGravar, "Não foi possível substituir o link " + rel);
      return;
    }
    if (ultimo) return;
    ini = fim + 1;
  }
}

}  // namespace ql7zip_detail

using namespace ql7zip_detail;

namespace {

// The process-wide component: one operation at a time. Recursive because an operation
// may fall back to another route that takes it again on the same thread.
std::recursive_mutex& componente() {
  static std::recursive_mutex m;
  return m;
}

// Empty pieces vanish, so "a;;b;" gives "a" and "b", and an empty string gives no items.
TaryDinStr divide(const std::string& s) {
  TaryDinStr r;
  size_t ini = 0;
  while (ini <= s.size()) {
    size_t fim = s.find(';', ini);
    if (fim == std::string::npos) fim = s.size();
    std::string parte = s.substr(ini, fim - ini);
    if (!parte.empty()) r.push_back(parte);
    ini = fim + 1;
  }
  return r;
}

std::string junta(const TaryDinStr& pary) {
  std::string r;
  for (size_t i = 0; i < pary.size(); ++i) {
    if (i) r += ';';
    r += pary[i];
  }
  return r;
}

// p may be null; the text still goes to qlSis, so a caller that passes no string leaves a record
// of the failure.
void poeErro(std::string* p, const std::string& texto) {
  if (p) *p = texto;
  std::string ultimo;
  qlSis::setUltimoErroInterno(ultimo, texto, false);
}

void limpaErro(std::string* p) {
  if (p) p->clear();
  std::string ultimo;
  qlSis::clearUltimoErroInterno(ultimo);
}

// The items for a file or folder stored under nome: the folder itself, then
// everything below it (folders before their contents, names sorted for a stable
// archive).
void coleta(const std::string& caminho, const std::string& nome, std::vector<ItemCompactar>& out) {
  // Added before the recursion below, which is what puts a folder ahead of its contents.
  out.push_back({caminho, nome});
  // A link to a folder is stored as the link, never followed.
  std::error_code ec;
  // Stopping at links also keeps a link that points to one of its own parent folders from
  // recursing without end. An error in the link test counts as "not a link", and directoryExists
  // then decides.
  if (std::filesystem::is_symlink(caminho, ec) || !platform::directoryExists(caminho)) return;
  std::vector<platform::DirEntry> filhos;
  platform::Error err;
  // One unreadable folder fails the whole collection, so an archive is never written with part of
  // the tree silently left out.
  if (!platform::listDirectory(caminho, filhos, &err))
    throw Falha(kErroAbrir, "Não foi possível ler a pasta " + caminho + ": " + err.message());
  // Names compare byte by byte, not by language rules: "B" comes before "a".
  std::sort(filhos.begin(), filhos.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& f : filhos)
    coleta(platform::joinPath(caminho, f.name), nome + "/" + f.name, out);
}

// Each origin is stored under its own last name only: "/home/x/docs/" gives "docs" and then
// "docs/a.txt". A missing origin throws before anything is packed.
std::vector<ItemCompactar> itensDe(const TaryDinStr& paryOrigem) {
  std::vector<ItemCompactar> itens;
  for (const auto& o : paryOrigem) {
    std::string caminho = platform::excludeTrailingSep(o);
    if (!platform::pathExists(caminho)) throw Falha(kErroAbrir, "Arquivo não encontrado: " + o);
    std::string nome = platform::extractFileName(platform::absolutePath(caminho));
    if (nome.empty()) throw Falha(kErroAbrir, "Origem sem nome: " + o);
    coleta(caminho, nome, itens);
  }
  return itens;
}

// Used when both routes failed, so that the caller sees the component's reason first and the
// library's after it.
std::string textoFalhaDll(const std::string& componente, const std::string& dll) {
  return componente + "\r\nRota da biblioteca: " + dll;
}

}  // namespace

std::vector<ItemCompactar> ql7zip_detail::itensCompactar(const TaryDinStr& paryOrigem) {
  return itensDe(paryOrigem);
}

bool ql7zip::descompacta(const std::string& pstrArquivo, const std::string& pstrNomes,
                         const std::string& pstrDestino, const std::string& pstrSenha,
                         std::string* ppntstrErro, const Tql7zEventos& peventos,
                         const Tql7zOpcoes& popcoes, bool pbolAutoExtraivel,
                         std::string* ppntstrLista, Ttp7z ptp) {
  std::lock_guard<std::recursive_mutex> lock(componente());
  limpaErro(ppntstrErro);
  // An explicit library request has no second route: its failure is the answer, and
  // pbolAutoExtraivel plays no part in it.
  if (ptp == tp7zDLL) {
    std::string erro;
    bool ok = tryDllDescompacta(pstrArquivo, pstrNomes, pstrDestino, pstrSenha, erro, peventos,
                                popcoes, ppntstrLista);
    if (!ok) poeErro(ppntstrErro, erro);
    return ok;
  }
  try {
    TaryDinStr nomes;
    // Names are checked before either route runs. The normalised list serves the component; the
    // library route gets the original string and normalises it itself.
    for (const auto& n : divide(pstrNomes)) {
      std::string rel;
      if (!normalizaNome(n, rel) || rel.empty())
        throw Falha(kErroNomeInseguro, "Nome inválido para extrair: " + n);
      nomes.push_back(rel);
    }
    // Listing happens only when no names are given. With names, the call extracts and leaves the
    // list string alone.
    if (nomes.empty() && ppntstrLista) {
      TaryDinStr lst;
      componenteLista(pstrArquivo, pstrSenha, pbolAutoExtraivel, lst);
      *ppntstrLista = junta(lst);
      return true;
    }
    // A .7z is extracted by the library first where it is there: its LZMA2 decoder
    // runs the archive's blocks on several threads (the component's on one). Its
    // progress counts unpacked bytes; the caller gets it in archive bytes, as the
    // component reports it. A library failure (a damaged or hostile archive, say) goes
    // to the component, which gives the answer and its text.
    if (!pbolAutoExtraivel && !ppntstrLista && ql7zip_detail::bibliotecaDisponivel() &&
        text::lower(platform::extractFileExt(pstrArquivo)) == ".7z") {
      Tql7zEventos ev = peventos;
      // Tells a cancel from a real failure, since tryDllDescompacta returns false for both. The
      // lambda below holds references to this variable and to peventos, which both outlive the
      // library call.
      bool cancelado = false;
      if (peventos.onProgresso) {
        // An unreadable size counts as 0, and the caller then gets 0 of 0 as progress.
        const auto tam = static_cast<std::int64_t>(platform::fileSize(pstrArquivo).value_or(0));
        ev.onProgresso = [&peventos, &cancelado, tam](const std::string& n, std::int64_t feito,
                                                      std::int64_t total) {
          const double parte =
              total > 0 ? static_cast<double>(feito) / static_cast<double>(total) : 0.0;
          // With 50 of 200 bytes unpacked and an archive of 80 bytes, the caller gets 20 of 80. A
          // total of 0 gives 0, and the min below keeps the value from passing the archive size.
          const std::int64_t f = static_cast<std::int64_t>(parte * static_cast<double>(tam));
          const bool segue = peventos.onProgresso(n, std::min(f, tam), tam);
          if (!segue) cancelado = true;
          return segue;
        };
      }
      std::string erro;
      // On failure erro is dropped and the component starts over with the caller's own events, so
      // progress may begin again from zero.
      if (tryDllDescompacta(pstrArquivo, pstrNomes, pstrDestino, pstrSenha, erro, ev, popcoes))
        return true;
      // Without this the component would start the extraction that the user has just stopped. The
      // throw lands in the catch below, which reports it without another attempt.
      if (cancelado) throw Falha(kErroCancelado, "Operação cancelada.");
    }
    PedidoExtracao p{pstrArquivo, nomes,   pstrDestino,      pstrSenha,
                     peventos,    popcoes, pbolAutoExtraivel};
    componenteExtrai(p);
    return true;
  } catch (const Falha& e) {
    // A hostile name or a cancel is an answer, not a fault of the component: the
    // library route would only repeat it.
    if (e.codigo == kErroNomeInseguro || e.codigo == kErroCancelado ||
        e.codigo == kErroNaoEncontrado || e.codigo == kErroBiblioteca) {
      poeErro(ppntstrErro, e.what());
      return false;
    }
    std::string erro;
    // Reached for the remaining codes: opening, damaged data, password, writing and unsupported
    // features.
    if (tryDllDescompacta(pstrArquivo, pstrNomes, pstrDestino, pstrSenha, erro, peventos, popcoes,
                          ppntstrLista)) {
      // Success through the library counts as full success, so no error from the component may
      // stay behind.
      limpaErro(ppntstrErro);
      return true;
    }
    poeErro(ppntstrErro, textoFalhaDll(e.what(), erro));
    return false;
  } catch (const std::exception& e) {
    // Exceptions other than Falha carry no code to choose a route by, so they are reported at
    // once.
    poeErro(ppntstrErro, e.what());
    return false;
  }
}

bool ql7zip::lista(const std::string& pstrArquivo, TaryDinStr& pary, const std::string& pstrSenha,
                   std::string* ppntstrErro) {
  std::lock_guard<std::recursive_mutex> lock(componente());
  limpaErro(ppntstrErro);
  try {
    componenteLista(pstrArquivo, pstrSenha, false, pary);
    return true;
  } catch (const Falha& e) {
    // What the component cannot read (a 7z with encrypted names) is listed through the
    // library route, as extraction does.
    if (e.codigo == kErroCancelado || e.codigo == kErroNomeInseguro ||
        e.codigo == kErroBiblioteca) {
      poeErro(ppntstrErro, e.what());
      return false;
    }
    try {
      // Collected apart and moved over on success, so a failed library listing does not add
      // partial names to pary.
      TaryDinStr r;
      ql7zip_detail::bibliotecaLista(pstrArquivo, pstrSenha, r);
      pary = std::move(r);
      return true;
    } catch (const std::exception& b) {
      poeErro(ppntstrErro, textoFalhaDll(e.what(), b.what()));
      return false;
    }
  } catch (const std::exception& e) {
    poeErro(ppntstrErro, e.what());
    return false;
  }
}

bool ql7zip::Compacta(const std::string& pstrArquivo, const TaryDinStr& paryOrigem,
                      const std::string& pstrSenha, std::string* ppntstrErro,
                      const Tql7zEventos& peventos, bool pbolAutoExtraivel, Ttp7z ptp) {
  std::lock_guard<std::recursive_mutex> lock(componente());
  limpaErro(ppntstrErro);
  // Refused before the route is chosen, so asking for the library does not get round it.
  if (pbolAutoExtraivel) {
    poeErro(ppntstrErro, "Pacotes auto-extraíveis não existem nesta plataforma: " + pstrArquivo);
    return false;
  }
  if (ptp == tp7zDLL) {
    std::string erro;
    bool ok = trydllCompacta(pstrArquivo, paryOrigem, pstrSenha, erro, peventos);
    if (!ok) poeErro(ppntstrErro, erro);
    return ok;
  }
  // A .7z goes through the library first where it is there: its LZMA2 encoder runs on
  // several threads (the component's writer has one and no level). Whatever the
  // library cannot write (links, say) the component writes as before.
  if (ql7zip_detail::bibliotecaDisponivel() && !paryOrigem.empty() && pstrSenha.empty() &&
      text::lower(platform::extractFileExt(pstrArquivo)) == ".7z") {
    // The text is dropped because the component still has its turn and gives the final answer. A
    // .7z with a password skips this step and meets the library only after the component has
    // failed.
    std::string erro;
    if (trydllCompacta(pstrArquivo, paryOrigem, pstrSenha, erro, peventos)) return true;
  }
  try {
    if (paryOrigem.empty()) throw Falha(kErroAbrir, "Nada para compactar: " + pstrArquivo);
    componenteCompacta(pstrArquivo, itensDe(paryOrigem), pstrSenha, peventos);
    return true;
  } catch (const Falha& e) {
    // Opening errors stop here, including those of itensDe: the library route builds its items
    // with the same function and would meet the same missing origin.
    if (e.codigo == kErroCancelado || e.codigo == kErroAbrir || e.codigo == kErroBiblioteca) {
      poeErro(ppntstrErro, e.what());
      return false;
    }
    std::string erro;
    if (trydllCompacta(pstrArquivo, paryOrigem, pstrSenha, erro, peventos)) {
      limpaErro(ppntstrErro);
      return true;
    }
    poeErro(ppntstrErro, textoFalhaDll(e.what(), erro));
    return false;
  } catch (const std::exception& e) {
    poeErro(ppntstrErro, e.what());
    return false;
  }
}

bool ql7zip::CompactaGerandoVariosArquivosPorExt(
    const std::string& pstrDir, const std::string& pstrExtensoes,
    const std::string& pstrArquivoBase, TaryDinStr& paryGerados, const std::string& pstrSenha,
    std::string* ppntstrErro, const Tql7zEventos& peventos) {
  std::lock_guard<std::recursive_mutex> lock(componente());
  limpaErro(ppntstrErro);
  paryGerados.clear();
  // The folder is read once, before any packing, so archives written into it during the loop are
  // not picked up as input.
  std::vector<platform::DirEntry> filhos;
  platform::Error err;
  if (!platform::listDirectory(pstrDir, filhos, &err)) {
    poeErro(ppntstrErro, "Não foi possível ler a pasta " + pstrDir + ": " + err.message());
    return false;
  }
  std::sort(filhos.begin(), filhos.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  const std::string nomeBase = platform::extractFileName(pstrArquivoBase);
  // The first dot splits the name, so a double extension stays whole: base "/out/dados.tar.gz" and
  // extension "txt" give "/out/dados_txt.tar.gz". Without a dot, ".7z" is used.
  const size_t ponto = nomeBase.find('.');
  const std::string pasta = pstrArquivoBase.substr(0, pstrArquivoBase.size() - nomeBase.size());
  const std::string raiz = ponto == std::string::npos ? nomeBase : nomeBase.substr(0, ponto);
  const std::string extPacote = ponto == std::string::npos ? ".7z" : nomeBase.substr(ponto);
  for (std::string ext : divide(pstrExtensoes)) {
    // Makes ".txt" and "txt" equal. An entry of just "." becomes empty and is skipped.
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (ext.empty()) continue;
    TaryDinStr arquivos;
    for (const auto& f : filhos) {
      // The name must be longer than the dot plus the extension. This leaves out a file called
      // just ".txt" and keeps the subtraction below from wrapping around.
      if (f.isDir || f.name.size() <= ext.size() + 1) continue;
      std::string cauda = f.name.substr(f.name.size() - ext.size() - 1);
      std::string esperado = "." + ext;
      if (text::iequals(cauda, esperado)) arquivos.push_back(platform::joinPath(pstrDir, f.name));
    }
    // An extension without files makes no archive and is not an error.
    if (arquivos.empty()) continue;
    const std::string destino = pasta + raiz + "_" + ext + extPacote;
    // The first failure ends the call. Archives already finished stay on disk and remain listed in
    // paryGerados.
    if (!Compacta(destino, arquivos, pstrSenha, ppntstrErro, peventos)) return false;
    paryGerados.push_back(destino);
  }
  return true;
}

// pstrExt is added as given, so it must bring its dot: "a.txt" with ".7z" becomes "a.txt.7z". The
// lock is held for the whole series, and the first failure stops it with the earlier archives left
// in place.
bool ql7zip::compactaPorArquivo(const TaryDinStr& paryArquivos, const std::string& pstrDirDestino,
                                const std::string& pstrExt, const std::string& pstrSenha,
                                std::string* ppntstrErro, const Tql7zEventos& peventos) {
  std::lock_guard<std::recursive_mutex> lock(componente());
  limpaErro(ppntstrErro);
  for (const auto& f : paryArquivos) {
    const std::string destino =
        platform::joinPath(pstrDirDestino, platform::extractFileName(f) + pstrExt);
    if (!Compacta(destino, {f}, pstrSenha, ppntstrErro, peventos)) return false;
  }
  return true;
}

bool ql7zip::teste(const std::string& pstrArquivo, const std::string& pstrSenha,
                   std::string* ppntstrErro, const Tql7zEventos& peventos, Ttp7z ptp) {
  std::lock_guard<std::recursive_mutex> lock(componente());
  limpaErro(ppntstrErro);
  if (ptp == tp7zDLL) {
    try {
      bibliotecaTeste(pstrArquivo, pstrSenha, peventos);
      return true;
    } catch (const std::exception& e) {
      poeErro(ppntstrErro, e.what());
      return false;
    }
  }
  try {
    componenteTesta(pstrArquivo, pstrSenha, peventos);
    return true;
  } catch (const Falha& e) {
    // What the component cannot read (an AES-encrypted 7z) the library route may.
    if (e.codigo != kErroSemSuporte) {
      poeErro(ppntstrErro, e.what());
      return false;
    }
    try {
      bibliotecaTeste(pstrArquivo, pstrSenha, peventos);
      return true;
    } catch (const std::exception& d) {
      poeErro(ppntstrErro, textoFalhaDll(e.what(), d.what()));
      return false;
    }
  } catch (const std::exception& e) {
    poeErro(ppntstrErro, e.what());
    return false;
  }
}

// Turns the throwing call into a result. It fills only pstrErro and does not touch the
// process-wide error, which lets callers try this route and drop its failure. The lock is taken
// again here because outside callers may enter directly.
bool ql7zip::trydllCompacta(const std::string& pstrArquivo, const TaryDinStr& paryOrigem,
                            const std::string& pstrSenha, std::string& pstrErro,
                            const Tql7zEventos& peventos, std::ostream* psaida) {
  std::lock_guard<std::recursive_mutex> lock(componente());
  pstrErro.clear();
  try {
    dllCompacta(pstrArquivo, paryOrigem, pstrSenha, peventos, psaida);
    return true;
  } catch (const std::exception& e) {
    pstrErro = e.what();
    return false;
  }
}

bool ql7zip::tryDllDescompacta(const std::string& pstrArquivo, const std::string& pstrNomes,
                               const std::string& pstrDestino, const std::string& pstrSenha,
                               std::string& pstrErro, const Tql7zEventos& peventos,
                               const Tql7zOpcoes& popcoes, std::string* ppntstrLista,
                               std::istream* pentrada, std::ostream* psaida) {
  std::lock_guard<std::recursive_mutex> lock(componente());
  pstrErro.clear();
  try {
    dllDescompacta(pstrArquivo, pstrNomes, pstrDestino, pstrSenha, peventos, popcoes, ppntstrLista,
                   pentrada, psaida);
    return true;
  } catch (const std::exception& e) {
    pstrErro = e.what();
    return false;
  }
}

// Stores the folder's contents without the folder's own name: "/d/a.txt" becomes "a.txt", where
// Compacta would store "d/a.txt". Only the component is used, so a failure is final.
bool ql7zip::oficialCompactaDir(const std::string& pstrDir, const std::string& pstrArquivo,
                                const std::string& pstrSenha, std::string* ppntstrErro) {
  std::lock_guard<std::recursive_mutex> lock(componente());
  limpaErro(ppntstrErro);
  try {
    std::vector<platform::DirEntry> filhos;
    platform::Error err;
    if (!platform::listDirectory(pstrDir, filhos, &err))
      throw Falha(kErroAbrir, "Não foi possível ler a pasta " + pstrDir + ": " + err.message());
    std::sort(filhos.begin(), filhos.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<ItemCompactar> itens;
    for (const auto& f : filhos) coleta(platform::joinPath(pstrDir, f.name), f.name, itens);
    componenteCompacta(pstrArquivo, itens, pstrSenha, {});
    return true;
  } catch (const std::exception& e) {
    poeErro(ppntstrErro, e.what());
    return false;
  }
}

// The empty name list means every entry, and the defaults of descompacta choose the route.
bool ql7zip::oficialDescompacta(const std::string& pstrArquivo, const std::string& pstrDestino,
                                const std::string& pstrSenha, std::string* ppntstrErro) {
  return descompacta(pstrArquivo, "", pstrDestino, pstrSenha, ppntstrErro);
}

bool ql7zip::deletaArquivosStr(const std::string& pstr) { return DeletaArquivosLst(divide(pstr)); }

// Stops at the first file that cannot be deleted; those before it are already gone. Empty names
// are skipped, and an empty list gives true.
bool ql7zip::DeletaArquivosLst(const TaryDinStr& plst) {
  for (const auto& f : plst) {
    if (f.empty()) continue;
    if (!qlArq::delete_(f, 5, 100)) return false;
  }
  return true;
}
