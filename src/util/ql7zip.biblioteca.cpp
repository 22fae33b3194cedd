// ql7zip's second route: the 7-Zip library driven through its own exported interface
// (CreateObject and the archive handler objects it gives). The calls themselves are in
// sevenzip/ql7zip.interface.cpp, built when the library's interface declarations are
// available; without them the route answers a clear error (see docs/archive.md).
#include "util/ql7zip.h"

#include <mutex>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "util/ql7zip.detail.h"
#include "util/qon.lib.Arquivo.h"

namespace {

// Serves packing, extraction, listing and testing through the 7-Zip library file chosen by two
// process-wide settings. The settings sit behind their own mutex and are read again at each
// operation, so a setter acts on the next call. An operation first asks whether the route is
// available, then checks its inputs, resolves the library file and hands over to the library
// functions. Without the interface, semInterface ends the call by throwing. Listing and testing
// are the same library extraction call with different arguments.
struct Config {
  // Guards both strings below. It is held only while they are copied or set, never during library
  // work.
  std::mutex mu;
  std::string dll;
  std::string dir;
};

// A function-local static is built on first use, and the language makes that thread-safe, so a
// setter may run at any time.
Config& cfg() {
  static Config c;
  return c;
}

// Loads the library and looks for its entry point; raises with what is missing, or
// with the route's absence.
void semInterface() {
  const std::string dll = ql7zip::getDLL7z();
  std::string erro;
  void* h = platform::loadLibrary(dll, &erro);
  if (!h) throw Eql7z("Biblioteca 7-Zip não encontrada ou inválida: " + dll + " (" + erro + ")");
  // The symbol is looked up before freeLibrary because the handle cannot be used afterwards. No
  // path through this function returns normally.
  const bool temEntrada = platform::librarySymbol(h, "CreateObject") != nullptr;
  platform::freeLibrary(h);
  if (!temEntrada) throw Eql7z("A biblioteca " + dll + " não exporta CreateObject.");
  throw Eql7z("Rota da biblioteca 7-Zip indisponível nesta plataforma (" + dll +
              "): o programa foi compilado sem a interface da biblioteca.");
}

// Splits at ";" and skips empty pieces: "a;;b/./c" gives "a" and "b/c". A piece such as "./"
// normalises to nothing and is refused, since it names no entry.
TaryDinStr nomesNormalizados(const std::string& pstrNomes) {
  TaryDinStr r;
  size_t ini = 0;
  while (ini <= pstrNomes.size()) {
    size_t fim = pstrNomes.find(';', ini);
    if (fim == std::string::npos) fim = pstrNomes.size();
    const std::string n = pstrNomes.substr(ini, fim - ini);
    std::string rel;
    if (!n.empty()) {
      if (!ql7zip_detail::normalizaNome(n, rel) || rel.empty())
        throw Eql7z("Nome inválido para extrair: " + n);
      r.push_back(rel);
    }
    ini = fim + 1;
  }
  return r;
}

}  // namespace

void ql7zip::setDLL7z(const std::string& pstr7zArq) {
  std::lock_guard<std::mutex> lock(cfg().mu);
  cfg().dll = pstr7zArq;
}

void ql7zip::setDirDLL(const std::string& pstrDir) {
  std::lock_guard<std::mutex> lock(cfg().mu);
  cfg().dir = pstrDir;
}

std::string ql7zip::getDLL7z() {
  std::string nome, dir;
  {
    // Both values are copied under one lock so that they belong together. An empty name takes the
    // system default, and a bare "x.so" with folder "/opt/z" becomes "/opt/z/x.so".
    std::lock_guard<std::mutex> lock(cfg().mu);
    nome = cfg().dll;
    dir = cfg().dir;
  }
  if (nome.empty()) return ql7zip_detail::bibliotecaPadrao(dir);
  if (platform::extractFileName(nome) != nome) return nome;  // a path: used as given
  return dir.empty() ? nome : platform::joinPath(dir, nome);
}

void ql7zip::dllCompacta(const std::string& pstrArquivo, const TaryDinStr& paryOrigem,
                         const std::string& pstrSenha, const Tql7zEventos& peventos,
                         std::ostream* psaida) {
  if (!ql7zip_detail::bibliotecaDisponivel()) semInterface();
  std::vector<ql7zip_detail::ItemCompactar> itens;
  try {
    itens = ql7zip_detail::itensCompactar(paryOrigem);
  } catch (const std::exception& e) {
    // A Falha from collecting the items leaves as Eql7z with the same text; its code is lost here.
    throw Eql7z(e.what());
  }
  if (itens.empty()) throw Eql7z("Nada para compactar: " + pstrArquivo);
  if (!psaida) {
    ql7zip_detail::bibliotecaCompacta(getDLL7z(), pstrArquivo, itens, pstrSenha, peventos);
    return;
  }
  // Into the caller's stream: written to a temporary file of the same kind first (the
  // formats seek back to write their headers).
  const std::string nome = platform::extractFileName(pstrArquivo);
  // The extension is kept on the temporary name: "pack.7z" adds ".7z", and a name without a dot
  // adds nothing.
  const std::string tmp =
      qlArq::nomeTemporario(platform::joinPath(platform::folder(platform::Folder::Temp), nome)) +
      nome.substr(nome.rfind('.') == std::string::npos ? nome.size() : nome.rfind('.'));
  // The destructor removes the temporary file on every exit from here, a throw included.
  struct Apaga {
    std::string p;
    ~Apaga() { platform::removeFile(p); }
  } apaga{tmp};
  ql7zip_detail::bibliotecaCompacta(getDLL7z(), tmp, itens, pstrSenha, peventos);
  std::string dados;
  if (!platform::readFile(tmp, dados)) throw Eql7z("Erro lendo o pacote gravado: " + tmp);
  psaida->write(dados.data(), static_cast<std::streamsize>(dados.size()));
  if (!*psaida) throw Eql7z("Erro gravando o pacote no fluxo de saída.");
}

void ql7zip::dllDescompacta(const std::string& pstrArquivo, const std::string& pstrNomes,
                            const std::string& pstrDestino, const std::string& pstrSenha,
                            const Tql7zEventos& peventos, const Tql7zOpcoes& popcoes,
                            std::string* ppntstrLista, std::istream* pentrada,
                            std::ostream* psaida) {
  if (!ql7zip_detail::bibliotecaDisponivel()) semInterface();
  const TaryDinStr nomes = nomesNormalizados(pstrNomes);
  // One stream can hold one entry, so zero names (everything) or several are refused before the
  // library is called.
  if (psaida && nomes.size() != 1) throw Eql7z("Extração para um fluxo pede exatamente um nome.");
  TaryDinStr lista;
  const bool soLista = nomes.empty() && ppntstrLista;
  ql7zip_detail::bibliotecaDescompacta(getDLL7z(), pstrArquivo, nomes, pstrDestino, pstrSenha,
                                       peventos, popcoes, soLista ? &lista : nullptr, false,
                                       pentrada, psaida);
  if (soLista) {
    // The caller's string is replaced only after the library call returned, so a throw leaves it
    // as it was.
    ppntstrLista->clear();
    for (size_t i = 0; i < lista.size(); ++i) *ppntstrLista += (i ? ";" : "") + lista[i];
  }
}

namespace ql7zip_detail {

void bibliotecaTeste(const std::string& pstrArquivo, const std::string& pstrSenha,
                     const Tql7zEventos& peventos) {
  if (!bibliotecaDisponivel()) semInterface();
  bibliotecaDescompacta(ql7zip::getDLL7z(), pstrArquivo, {}, "", pstrSenha, peventos, {}, nullptr,
                        true, nullptr, nullptr);
}

void bibliotecaLista(const std::string& pstrArquivo, const std::string& pstrSenha,
                     TaryDinStr& pary) {
  if (!bibliotecaDisponivel()) semInterface();
  bibliotecaDescompacta(ql7zip::getDLL7z(), pstrArquivo, {}, "", pstrSenha, {}, {}, &pary, false,
                        nullptr, nullptr);
}

#ifndef TARNIS_7Z_INTERFACE
bool bibliotecaDisponivel() { return false; }
void bibliotecaCompacta(const std::string&, const std::string&, const std::vector<ItemCompactar>&,
                        const std::string&, const Tql7zEventos&) {
  semInterface();
}
void bibliotecaDescompacta(const std::string&, const std::string&, const TaryDinStr&,
                           const std::string&, const std::string&, const Tql7zEventos&,
                           const Tql7zOpcoes&, TaryDinStr*, bool, std::istream*, std::ostream*) {
  semInterface();
}
#endif

}  // namespace ql7zip_detail
