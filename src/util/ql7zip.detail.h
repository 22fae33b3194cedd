#pragma once
// Inside ql7zip: the archive component's contract (one implementation per platform,
// whole files) and the entry-name rules every route shares. Not for other units.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/ql7zip.h"

namespace ql7zip_detail {

// A failure of the component; its text is what the caller gets. The code tells the
// kind of failure (kErro*).
class Falha : public std::runtime_error {
 public:
  Falha(int pintCodigo, const std::string& pstr) : std::runtime_error(pstr), codigo(pintCodigo) {}
  int codigo;
};

constexpr int kErroAbrir = 1;  // the archive cannot be opened or read
constexpr int kErroDados = 2;  // damaged data, checksum
constexpr int kErroSenha = 3;  // password missing or wrong
constexpr int kErroNomeInseguro = 4;
constexpr int kErroGravar = 5;  // writing the files or the archive
constexpr int kErroNaoEncontrado = 6;
constexpr int kErroCancelado = 7;
constexpr int kErroSemSuporte = 8;  // something the component cannot do
// The component is the library route itself (Windows): there is no second route to try.
constexpr int kErroBiblioteca = 9;

// An entry name made safe to join under a target folder: separators "/" and "\",
// empty and "." parts dropped. False (with out untouched) for an absolute name (a
// leading separator or a drive "X:"), a part "..", or a NUL byte. An empty result
// (a name such as "./") is valid and means "the target folder itself".
bool normalizaNome(const std::string& pstrNome, std::string& out);
// A link target stored in entry pstrNome (already normalised) stays inside the target
// folder: relative, and never above the folder when resolved from the entry's folder.
bool alvoLinkSeguro(const std::string& pstrNome, const std::string& pstrAlvo);

// Our own guard against links, for every route that writes entries: no part of rel
// below base may already be a symbolic link; the last part, when it is one and
// pbolSubstituir, is removed first. Throws Falha (kErroNomeInseguro) otherwise.
void verificaCaminho(const std::string& base, const std::string& rel, bool pbolSubstituir);
// The walk both systems' verificaCaminho make, joining the parts with separador.
void verificaPartes(const std::string& base, const std::string& rel, bool pbolSubstituir,
                    char separador);

struct ItemCompactar {
  std::string caminho;  // file, folder or link on disk
  std::string nome;     // name in the archive ("/"-separated)
};

struct PedidoExtracao {
  std::string arquivo;
  TaryDinStr nomes;  // normalised; empty: everything
  std::string destino;
  std::string senha;
  Tql7zEventos eventos;
  Tql7zOpcoes opcoes;
  bool autoExtraivel = false;
};

// The component (platform file). Each call creates and frees its own handles; the
// caller holds the ql7zip lock. Throw Falha.
void componenteExtrai(const PedidoExtracao& p);
void componenteLista(const std::string& pstrArquivo, const std::string& pstrSenha,
                     bool pbolAutoExtraivel, TaryDinStr& pary);
void componenteTesta(const std::string& pstrArquivo, const std::string& pstrSenha,
                     const Tql7zEventos& peventos);
void componenteCompacta(const std::string& pstrArquivo, const std::vector<ItemCompactar>& paryItens,
                        const std::string& pstrSenha, const Tql7zEventos& peventos);

// The library route's extraction and listing (src/util/sevenzip/, built when the
// library's interface declarations are available). pstrDll: the library to load.
// paryNomes normalised as above; ppntLista: only list. pbolTeste: check the data
// without writing. pentrada / psaida: the caller's streams instead of files. Throw
// Eql7z.
bool bibliotecaDisponivel();
// The library file of the route when setDLL7z named none; pstrDir is the folder of
// setDirDLL ("" when none was set). Per system (posix/, win32/).
std::string bibliotecaPadrao(const std::string& pstrDir);
void bibliotecaDescompacta(const std::string& pstrDll, const std::string& pstrArquivo,
                           const TaryDinStr& paryNomes, const std::string& pstrDestino,
                           const std::string& pstrSenha, const Tql7zEventos& peventos,
                           const Tql7zOpcoes& popcoes, TaryDinStr* ppntLista, bool pbolTeste,
                           std::istream* pentrada, std::ostream* psaida);
// Writes a .7z (names and data encrypted with a password) or .zip (AES-256) through the
// library route; throws Eql7z.
void bibliotecaCompacta(const std::string& pstrDll, const std::string& pstrArquivo,
                        const std::vector<ItemCompactar>& paryItens, const std::string& pstrSenha,
                        const Tql7zEventos& peventos);
// The items of files and folders as Compacta stores them (a folder under its own name
// with everything below it). Throws Falha.
std::vector<ItemCompactar> itensCompactar(const TaryDinStr& paryOrigem);
// Checks every entry's data through the library route; throws Eql7z.
void bibliotecaTeste(const std::string& pstrArquivo, const std::string& pstrSenha,
                     const Tql7zEventos& peventos);
// Every entry name, in archive order, through the library route; throws Eql7z.
void bibliotecaLista(const std::string& pstrArquivo, const std::string& pstrSenha,
                     TaryDinStr& pary);

}  // namespace ql7zip_detail
