// The archive component over libarchive (reads and writes 7z, zip, tar; encrypted zip
// through its nettle build). Extraction writes under the resolved target folder with
// libarchive's symlink and ".." guards on top of our own name checks.
#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileattr.h"
#include "platform/platform.h"
#include "util/ql7zip.detail.h"
#include "util/qon.lib.Arquivo.h"
#include "util/temp.file.h"
#include "util/text.h"

namespace ql7zip_detail {
namespace {

constexpr size_t kBloco = 1 << 20;

// libarchive is loaded on first use, not linked: a program that never touches an
// archive (a download, the window) maps none of it nor what it pulls in (libxml2, ICU,
// the compressors). archive.h gives the types; every call goes through this table.
constexpr const char* kLibarchive = "libarchive.so.13";

#define TARNIS_LIBARCHIVE_FUNCOES(X)         \
  X(archive_entry_clone)                     \
  X(archive_entry_filetype)                  \
  X(archive_entry_free)                      \
  X(archive_entry_hardlink)                  \
  X(archive_entry_new)                       \
  X(archive_entry_pathname)                  \
  X(archive_entry_pathname_utf8)             \
  X(archive_entry_set_filetype)              \
  X(archive_entry_set_hardlink)              \
  X(archive_entry_set_mtime)                 \
  X(archive_entry_set_pathname)              \
  X(archive_entry_set_perm)                  \
  X(archive_entry_set_size)                  \
  X(archive_entry_set_symlink)               \
  X(archive_entry_size)                      \
  X(archive_entry_symlink)                   \
  X(archive_error_string)                    \
  X(archive_filter_bytes)                    \
  X(archive_format)                          \
  X(archive_read_add_passphrase)             \
  X(archive_read_data_block)                 \
  X(archive_read_free)                       \
  X(archive_read_new)                        \
  X(archive_read_next_header)                \
  X(archive_read_open_filename)              \
  X(archive_read_support_filter_bzip2)       \
  X(archive_read_support_filter_gzip)        \
  X(archive_read_support_filter_lzma)        \
  X(archive_read_support_filter_xz)          \
  X(archive_read_support_format_7zip)        \
  X(archive_read_support_format_empty)       \
  X(archive_read_support_format_tar)         \
  X(archive_read_support_format_zip)         \
  X(archive_write_add_filter_gzip)           \
  X(archive_write_add_filter_xz)             \
  X(archive_write_close)                     \
  X(archive_write_data)                      \
  X(archive_write_data_block)                \
  X(archive_write_disk_new)                  \
  X(archive_write_disk_set_options)          \
  X(archive_write_finish_entry)              \
  X(archive_write_free)                      \
  X(archive_write_header)                    \
  X(archive_write_new)                       \
  X(archive_write_open_filename)             \
  X(archive_write_set_format_7zip)           \
  X(archive_write_set_format_option)         \
  X(archive_write_set_format_pax_restricted) \
  X(archive_write_set_format_zip)            \
  X(archive_write_set_options)               \
  X(archive_write_set_passphrase)

struct Libarchive {
#define X(f) decltype(&::f) f = nullptr;
  TARNIS_LIBARCHIVE_FUNCOES(X)
#undef X
};

// The table with every function found, or the reason it is not there (kept: the
// library is looked for once per process).
struct CargaLibarchive {
  Libarchive funcoes;
  std::string erro;
};

const CargaLibarchive& carga() {
  static const CargaLibarchive c = [] {
    CargaLibarchive r;
    void* h = platform::loadLibrary(kLibarchive, &r.erro);
    if (!h) return r;
    std::string falta;
#define X(f)                                                                      \
  r.funcoes.f = reinterpret_cast<decltype(&::f)>(platform::librarySymbol(h, #f)); \
  if (!r.funcoes.f && falta.empty()) falta = #f;
    TARNIS_LIBARCHIVE_FUNCOES(X)
#undef X
    if (!falta.empty()) {
      r.erro = std::string(kLibarchive) + " sem a função " + falta;
      r.funcoes = Libarchive{};
    }
    return r;
  }();
  return c;
}

// The table; every entry point of the component calls carregaLibarchive first, so the
// functions are there wherever an archive handle exists.
const Libarchive& la() { return carga().funcoes; }

// Throws Falha (kErroSemSuporte: the callers then try the library route) when
// libarchive cannot be loaded.
void carregaLibarchive() {
  const CargaLibarchive& c = carga();
  if (c.erro.empty()) return;
  throw Falha(kErroSemSuporte,
              "O componente de pacotes não está disponível: " + std::string(kLibarchive) +
                  " não pôde ser carregada (" + c.erro + ")");
}

// libarchive converts names with the calling thread's locale: a UTF-8 locale for the
// operation's thread only, so the process's own locale is never touched.
class LocaleUtf8 {
 public:
  LocaleUtf8() {
    loc_ = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (loc_ != static_cast<locale_t>(0)) antigo_ = uselocale(loc_);
  }
  ~LocaleUtf8() {
    if (loc_ != static_cast<locale_t>(0)) {
      uselocale(antigo_);
      freelocale(loc_);
    }
  }
  LocaleUtf8(const LocaleUtf8&) = delete;
  LocaleUtf8& operator=(const LocaleUtf8&) = delete;

 private:
  locale_t loc_ = static_cast<locale_t>(0);
  locale_t antigo_ = static_cast<locale_t>(0);
};

struct LeitorFree {
  void operator()(archive* a) const { la().archive_read_free(a); }
};
struct EscritorFree {
  void operator()(archive* a) const { la().archive_write_free(a); }
};
using Leitor = std::unique_ptr<archive, LeitorFree>;
using Escritor = std::unique_ptr<archive, EscritorFree>;

bool termina(const std::string& s, const std::string& fim) {
  return s.size() >= fim.size() && s.compare(s.size() - fim.size(), fim.size(), fim) == 0;
}

std::string textoLib(archive* a) {
  const char* t = la().archive_error_string(a);
  return t ? t : "erro desconhecido";
}

// The failure of a libarchive call, classified by its text (libarchive has no codes
// for these cases).
[[noreturn]] void falha(archive* a, const std::string& pstrArquivo,
                        const std::string& pstrNome = "") {
  std::string t = textoLib(a);
  std::string l = text::lower(t);
  std::string onde = pstrNome.empty() ? pstrArquivo : pstrArquivo + " (" + pstrNome + ")";
  if (l.find("passphrase") != std::string::npos || l.find("password") != std::string::npos)
    throw Falha(kErroSenha, "Senha incorreta ou ausente: " + onde + " [" + t + "]");
  if (l.find("encrypt") != std::string::npos || l.find("unsupported") != std::string::npos ||
      l.find("not supported") != std::string::npos)
    throw Falha(kErroSemSuporte,
                "Formato ou cifra não suportados pelo componente: " + onde + " [" + t + "]");
  if (l.find("crc") != std::string::npos || l.find("damaged") != std::string::npos ||
      l.find("truncated") != std::string::npos || l.find("corrupt") != std::string::npos ||
      l.find("invalid") != std::string::npos || l.find("premature") != std::string::npos)
    throw Falha(kErroDados, "Pacote danificado: " + onde + " [" + t + "]");
  throw Falha(kErroAbrir, "Erro lendo o pacote: " + onde + " [" + t + "]");
}

Leitor abreLeitura(const std::string& pstrArquivo, const std::string& pstrSenha) {
  Leitor a(la().archive_read_new());
  if (!a) throw Falha(kErroAbrir, "Sem memória para abrir o pacote: " + pstrArquivo);
  // Only the formats this class stands for: 7z (whose reader also finds the archive
  // inside a self-extracting program), zip and tar with its compressions. libarchive's
  // other readers take text as an archive (mtree makes files of any size from one
  // line), and some filters run outside programs. "empty" only so that a 0-byte file
  // gets its own answer below.
  la().archive_read_support_format_7zip(a.get());
  la().archive_read_support_format_zip(a.get());
  la().archive_read_support_format_tar(a.get());
  la().archive_read_support_format_empty(a.get());
  la().archive_read_support_filter_gzip(a.get());
  la().archive_read_support_filter_bzip2(a.get());
  la().archive_read_support_filter_xz(a.get());
  la().archive_read_support_filter_lzma(a.get());
  if (!pstrSenha.empty()) la().archive_read_add_passphrase(a.get(), pstrSenha.c_str());
  if (!platform::fileExists(pstrArquivo))
    throw Falha(kErroAbrir, "Pacote não encontrado: " + pstrArquivo);
  if (la().archive_read_open_filename(a.get(), pstrArquivo.c_str(), kBloco) != ARCHIVE_OK)
    falha(a.get(), pstrArquivo);
  return a;
}

// The next entry; false at the end of the archive.
bool proxima(archive* a, archive_entry*& e, const std::string& pstrArquivo) {
  int r = la().archive_read_next_header(a, &e);
  // An empty file passes libarchive's "empty" format; it is no archive of ours.
  if (r == ARCHIVE_EOF && la().archive_format(a) == ARCHIVE_FORMAT_EMPTY)
    throw Falha(kErroAbrir, "O arquivo não é um pacote: " + pstrArquivo);
  if (r == ARCHIVE_EOF) return false;
  if (r < ARCHIVE_WARN) falha(a, pstrArquivo);
  return true;
}

std::string nomeEntrada(archive_entry* e) {
  const char* n = la().archive_entry_pathname_utf8(e);
  if (!n) n = la().archive_entry_pathname(e);
  return n ? n : "";
}

struct Progresso {
  const Tql7zEventos& ev;
  archive* a;
  std::int64_t total;
  void arquivo(const std::string& nome) const {
    if (ev.onArquivo) ev.onArquivo(nome);
  }
  void passo(const std::string& nome) const {
    if (!ev.onProgresso) return;
    std::int64_t feito = la().archive_filter_bytes(a, -1);
    if (!ev.onProgresso(nome, feito, total)) throw Falha(kErroCancelado, "Operação cancelada.");
  }
};

// The entry's data, read through and (when out is given) written to disk.
void copiaDados(archive* a, archive* out, const std::string& pstrArquivo, const std::string& nome,
                const Progresso& prog) {
  const void* buf = nullptr;
  size_t len = 0;
  la_int64_t off = 0;
  for (;;) {
    int r = la().archive_read_data_block(a, &buf, &len, &off);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) falha(a, pstrArquivo, nome);
    if (out && la().archive_write_data_block(out, buf, len, off) < ARCHIVE_WARN)
      throw Falha(kErroGravar, "Erro gravando " + nome + ": " + textoLib(out));
    prog.passo(nome);
  }
}

std::string realDe(const std::string& pstrDir) { return platform::canonicalPath(pstrDir); }

}  // namespace

// Our own guard against links: no part of rel below base may already be a symbolic
// link (an earlier entry could have made one that points outside). The last part may
// be one when it is about to be replaced; it is removed first so the new entry does
// not write through it.
void verificaCaminho(const std::string& base, const std::string& rel, bool pbolSubstituir) {
  verificaPartes(base, rel, pbolSubstituir, '/');
}

namespace {

bool pedido(const TaryDinStr& nomes, const std::string& rel, std::vector<bool>& achados) {
  if (nomes.empty()) return true;
  bool r = false;
  for (size_t i = 0; i < nomes.size(); ++i) {
    const std::string& n = nomes[i];
    if (rel == n ||
        (rel.size() > n.size() && rel.compare(0, n.size(), n) == 0 && rel[n.size()] == '/')) {
      achados[i] = true;
      r = true;
    }
  }
  return r;
}

}  // namespace

namespace {

// Extraction runs in two threads: the caller's decodes the archive (and runs the
// events), a writer thread creates the files, so that decoding and the file system's
// work overlap. Between them a queue of messages bounded in bytes: an entry, its
// data blocks, its end. The writer alone touches the disk, in archive order, so the
// link checks see every earlier entry already in place.
struct Mensagem {
  enum Tipo { Inicio, Dados, Fim } tipo;
  archive_entry* entrada = nullptr;  // Inicio: a clone, owned by the message
  std::string nome;                  // Inicio: the entry's name in the archive
  std::string rel;                   // Inicio: the normalised name to write
  la_int64_t offset = 0;             // Dados
  std::string bytes;                 // Dados
};

class Gravador {
 public:
  Gravador(const std::string& base, const Tql7zOpcoes& op) : base_(base), op_(op) {
    out_.reset(la().archive_write_disk_new());
    int flags =
        ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;
    flags |= op.sobrescrever ? ARCHIVE_EXTRACT_UNLINK : ARCHIVE_EXTRACT_NO_OVERWRITE;
    la().archive_write_disk_set_options(out_.get(), flags);
    thread_ = std::thread([this] { laco(); });
  }
  // Without conclui (the reader failed): what is still queued is dropped.
  ~Gravador() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto& m : fila_) la().archive_entry_free(m.entrada);
      fila_.clear();
    }
    termina();
    for (auto& m : fila_) la().archive_entry_free(m.entrada);
  }
  Gravador(const Gravador&) = delete;
  Gravador& operator=(const Gravador&) = delete;

  // Queues a message; waits while the queue is full. Throws the writer's failure.
  void envia(Mensagem m) {
    std::unique_lock<std::mutex> lock(mu_);
    cheio_.wait(lock, [&] { return bytes_ < kLimite || falha_ || fila_.empty(); });
    if (falha_) {
      la().archive_entry_free(m.entrada);
      throw *falha_;
    }
    bytes_ += m.bytes.size() + 256;
    fila_.push_back(std::move(m));
    vazio_.notify_one();
  }

  // A data buffer from the writer's used ones (their memory is already mapped: fresh
  // large blocks would cost a page fault per page on every entry).
  std::string buffer() {
    std::lock_guard<std::mutex> lock(mu_);
    if (livres_.empty()) return {};
    std::string b = std::move(livres_.back());
    livres_.pop_back();
    return b;
  }

  // Ends the writer and throws its failure, if any.
  void conclui() {
    termina();
    if (falha_) throw *falha_;
  }

 private:
  static constexpr size_t kLimite = 32u << 20;

  void termina() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      fim_ = true;
      vazio_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

  void laco() {
    LocaleUtf8 locale;
    try {
      for (;;) {
        Mensagem m;
        {
          std::unique_lock<std::mutex> lock(mu_);
          vazio_.wait(lock, [&] { return !fila_.empty() || fim_; });
          if (fila_.empty()) break;
          m = std::move(fila_.front());
          fila_.pop_front();
          bytes_ -= m.bytes.size() + 256;
          cheio_.notify_one();
        }
        trata(m);
      }
      if (la().archive_write_close(out_.get()) < ARCHIVE_WARN)
        throw Falha(kErroGravar, "Erro concluindo a extração: " + textoLib(out_.get()));
    } catch (const Falha& f) {
      falhou(f);
    } catch (const std::exception& e) {
      falhou(Falha(kErroGravar, e.what()));
    }
  }

  void falhou(const Falha& f) {
    std::lock_guard<std::mutex> lock(mu_);
    falha_ = f;
    for (auto& m : fila_) la().archive_entry_free(m.entrada);
    fila_.clear();
    bytes_ = 0;
    cheio_.notify_all();
  }

  void trata(Mensagem& m) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(m.entrada, la().archive_entry_free);
    m.entrada = nullptr;
    if (m.tipo == Mensagem::Dados) {
      if (ignorar_) return;
      if (la().archive_write_data_block(out_.get(), m.bytes.data(), m.bytes.size(), m.offset) <
          ARCHIVE_WARN)
        throw Falha(kErroGravar, "Erro gravando " + nome_ + ": " + textoLib(out_.get()));
      std::lock_guard<std::mutex> lock(mu_);
      if (livres_.size() < 64) livres_.push_back(std::move(m.bytes));
      return;
    }
    if (m.tipo == Mensagem::Fim) {
      if (ignorar_) return;
      if (la().archive_write_finish_entry(out_.get()) < ARCHIVE_WARN)
        throw Falha(kErroGravar, "Erro gravando " + nome_ + ": " + textoLib(out_.get()));
      parcial_.keep();
      return;
    }
    nome_ = m.nome;
    ignorar_ = false;
    const bool pasta = la().archive_entry_filetype(e.get()) == AE_IFDIR;
    const std::string destino = base_ + "/" + m.rel;
    if (!op_.sobrescrever && !pasta) {
      platform::PathStatus st;
      if (platform::linkStatus(destino, st)) {  // kept as it is
        ignorar_ = true;
        return;
      }
    }
    if (const char* alvo = la().archive_entry_hardlink(e.get())) {
      std::string relAlvo;
      if (!normalizaNome(alvo, relAlvo) || relAlvo.empty())
        throw Falha(kErroNomeInseguro,
                    "Link recusado (aponta para fora da pasta de destino): " + m.nome);
      verificaCaminho(base_, relAlvo, false);
      la().archive_entry_set_hardlink(e.get(), (base_ + "/" + relAlvo).c_str());
    }
    verificaCaminho(base_, m.rel, op_.sobrescrever && !pasta);
    la().archive_entry_set_pathname(e.get(), destino.c_str());
    int r = la().archive_write_header(out_.get(), e.get());
    if (r < ARCHIVE_WARN)
      throw Falha(kErroGravar, "Erro gravando " + m.nome + ": " + textoLib(out_.get()));
    const bool regular = la().archive_entry_filetype(e.get()) == AE_IFREG &&
                         la().archive_entry_hardlink(e.get()) == nullptr;
    parcial_.assign(regular ? destino : "");
  }

  const std::string base_;
  const Tql7zOpcoes op_;
  Escritor out_;
  std::string nome_;
  bool ignorar_ = false;
  // The file of the entry being written; removed unless the entry was finished, so a
  // failed extraction leaves no half-written file behind.
  util::TempFile parcial_;

  std::mutex mu_;
  std::condition_variable cheio_, vazio_;
  std::deque<Mensagem> fila_;
  std::vector<std::string> livres_;
  size_t bytes_ = 0;
  bool fim_ = false;
  std::optional<Falha> falha_;
  std::thread thread_;
};

}  // namespace

void componenteExtrai(const PedidoExtracao& p) {
  carregaLibarchive();
  LocaleUtf8 locale;
  Leitor a = abreLeitura(p.arquivo, p.senha);
  platform::Error err;
  if (!platform::directoryExists(p.destino) && !platform::createDirectories(p.destino, &err))
    throw Falha(kErroGravar, "Não foi possível criar a pasta " + p.destino + ": " + err.message());
  // Entries are written at absolute paths under the target resolved once, so the
  // symlink guard of libarchive (which checks every part of the path) does not trip on
  // links above the target that the caller chose.
  const std::string base = realDe(p.destino);
  if (base.empty()) throw Falha(kErroGravar, "Pasta de destino inacessível: " + p.destino);

  std::int64_t total = static_cast<std::int64_t>(platform::fileSize(p.arquivo).value_or(0));
  Progresso prog{p.eventos, a.get(), total};
  std::vector<bool> achados(p.nomes.size(), false);
  Gravador gravador(base, p.opcoes);
  archive_entry* e = nullptr;
  while (proxima(a.get(), e, p.arquivo)) {
    const std::string nome = nomeEntrada(e);
    std::string rel;
    if (!normalizaNome(nome, rel))
      throw Falha(kErroNomeInseguro, "Entrada recusada (fora da pasta de destino): " + nome);
    if (rel.empty() || !pedido(p.nomes, rel, achados)) continue;
    const bool pasta = la().archive_entry_filetype(e) == AE_IFDIR;
    if (!p.opcoes.manterCaminhos) {
      if (pasta) continue;
      rel = rel.substr(rel.rfind('/') + 1);
    }
    if (const char* alvo = la().archive_entry_symlink(e)) {
      if (!alvoLinkSeguro(rel, alvo))
        throw Falha(kErroNomeInseguro,
                    "Link recusado (aponta para fora da pasta de destino): " + nome);
    }
    prog.arquivo(nome);
    Mensagem ini{Mensagem::Inicio, la().archive_entry_clone(e), nome, rel, 0, {}};
    gravador.envia(std::move(ini));
    const bool dados = la().archive_entry_size(e) != 0 && !pasta;
    const void* buf = nullptr;
    size_t len = 0;
    la_int64_t off = 0;
    for (;;) {
      int r = la().archive_read_data_block(a.get(), &buf, &len, &off);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) falha(a.get(), p.arquivo, nome);
      if (dados && len) {
        Mensagem m{Mensagem::Dados, nullptr, {}, {}, off, gravador.buffer()};
        m.bytes.assign(static_cast<const char*>(buf), len);
        gravador.envia(std::move(m));
      }
      prog.passo(nome);
    }
    gravador.envia(Mensagem{Mensagem::Fim, nullptr, {}, {}, 0, {}});
  }
  gravador.conclui();
  for (size_t i = 0; i < p.nomes.size(); ++i)
    if (!achados[i])
      throw Falha(kErroNaoEncontrado, "Arquivo não encontrado no pacote: " + p.nomes[i]);
}

void componenteLista(const std::string& pstrArquivo, const std::string& pstrSenha, bool,
                     TaryDinStr& pary) {
  carregaLibarchive();
  LocaleUtf8 locale;
  Leitor a = abreLeitura(pstrArquivo, pstrSenha);
  archive_entry* e = nullptr;
  TaryDinStr r;
  while (proxima(a.get(), e, pstrArquivo)) r.push_back(nomeEntrada(e));
  pary = std::move(r);
}

void componenteTesta(const std::string& pstrArquivo, const std::string& pstrSenha,
                     const Tql7zEventos& peventos) {
  carregaLibarchive();
  LocaleUtf8 locale;
  Leitor a = abreLeitura(pstrArquivo, pstrSenha);
  std::int64_t total = static_cast<std::int64_t>(platform::fileSize(pstrArquivo).value_or(0));
  Progresso prog{peventos, a.get(), total};
  archive_entry* e = nullptr;
  while (proxima(a.get(), e, pstrArquivo)) {
    const std::string nome = nomeEntrada(e);
    prog.arquivo(nome);
    copiaDados(a.get(), nullptr, pstrArquivo, nome, prog);
  }
}

namespace {

void configuraFormato(archive* a, const std::string& pstrArquivo, const std::string& pstrSenha) {
  const std::string l = text::lower(pstrArquivo);
  int r = ARCHIVE_OK;
  if (termina(l, ".7z")) {
    if (!pstrSenha.empty())
      throw Falha(kErroSemSuporte, "O componente não cifra pacotes 7z: " + pstrArquivo);
    r = la().archive_write_set_format_7zip(a);
    if (r == ARCHIVE_OK)
      r = la().archive_write_set_format_option(a, "7zip", "compression", "lzma2");
  } else if (termina(l, ".zip")) {
    r = la().archive_write_set_format_zip(a);
    if (r == ARCHIVE_OK && !pstrSenha.empty()) {
      r = la().archive_write_set_options(a, "zip:encryption=aes256");
      if (r == ARCHIVE_OK) r = la().archive_write_set_passphrase(a, pstrSenha.c_str());
    }
  } else if (termina(l, ".tar") || termina(l, ".tar.gz") || termina(l, ".tgz") ||
             termina(l, ".tar.xz")) {
    if (!pstrSenha.empty())
      throw Falha(kErroSemSuporte, "Pacotes tar não têm senha: " + pstrArquivo);
    r = la().archive_write_set_format_pax_restricted(a);
    if (r == ARCHIVE_OK && (termina(l, ".gz") || termina(l, ".tgz")))
      r = la().archive_write_add_filter_gzip(a);
    if (r == ARCHIVE_OK && termina(l, ".xz")) r = la().archive_write_add_filter_xz(a);
  } else {
    throw Falha(kErroSemSuporte,
                "Formato de pacote desconhecido (use .7z, .zip ou .tar): " + pstrArquivo);
  }
  if (r != ARCHIVE_OK)
    throw Falha(kErroSemSuporte,
                "Formato não disponível: " + pstrArquivo + " [" + textoLib(a) + "]");
}

}  // namespace

void componenteCompacta(const std::string& pstrArquivo, const std::vector<ItemCompactar>& paryItens,
                        const std::string& pstrSenha, const Tql7zEventos& peventos) {
  carregaLibarchive();
  LocaleUtf8 locale;
  Escritor a(la().archive_write_new());
  if (!a) throw Falha(kErroGravar, "Sem memória para criar o pacote: " + pstrArquivo);
  configuraFormato(a.get(), pstrArquivo, pstrSenha);

  std::int64_t total = 0;
  for (const auto& it : paryItens) {
    platform::PathStatus st;
    if (!platform::linkStatus(it.caminho, st))
      throw Falha(kErroAbrir, "Arquivo não encontrado: " + it.caminho);
    if (st.kind == platform::PathKind::File) total += static_cast<std::int64_t>(st.size);
  }
  const std::string pasta = platform::extractFilePath(pstrArquivo);
  if (!pasta.empty() && !platform::directoryExists(pasta)) platform::createDirectories(pasta);
  // Written under a temporary name and moved into place: a reader never finds half an
  // archive, and a failure leaves the old one.
  util::TempFile tmp(qlArq::nomeTemporario(pstrArquivo));  // removed unless moved into place
  if (la().archive_write_open_filename(a.get(), tmp.path().c_str()) != ARCHIVE_OK)
    throw Falha(kErroGravar,
                "Não foi possível criar o pacote " + pstrArquivo + ": " + textoLib(a.get()));

  std::vector<char> buf(kBloco);
  std::int64_t feito = 0;
  for (const auto& it : paryItens) {
    platform::PathStatus st;
    if (!platform::linkStatus(it.caminho, st))
      throw Falha(kErroAbrir, "Arquivo não encontrado: " + it.caminho);
    if (peventos.onArquivo) peventos.onArquivo(it.nome);
    if (st.kind == platform::PathKind::Other)
      continue;  // devices, sockets and pipes have no place in a package
    const bool regular = st.kind == platform::PathKind::File;
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(la().archive_entry_new(),
                                                               la().archive_entry_free);
    // The entry carries the type, the permission bits, the size and the modification
    // time; never the owner.
    la().archive_entry_set_filetype(e.get(), st.kind == platform::PathKind::Link        ? AE_IFLNK
                                             : st.kind == platform::PathKind::Directory ? AE_IFDIR
                                                                                        : AE_IFREG);
    la().archive_entry_set_perm(e.get(), st.permissions);
    la().archive_entry_set_mtime(e.get(), st.modifiedTime, st.modifiedNanoseconds);
    la().archive_entry_set_size(e.get(), regular ? static_cast<la_int64_t>(st.size) : 0);
    la().archive_entry_set_pathname(e.get(), it.nome.c_str());
    if (st.kind == platform::PathKind::Link) {
      std::string alvo;
      if (!platform::readLink(it.caminho, alvo))
        throw Falha(kErroAbrir, "Erro lendo o link " + it.caminho);
      la().archive_entry_set_symlink(e.get(), alvo.c_str());
    }
    platform::File f;
    if (regular) {
      platform::Error err;
      if (!f.open(it.caminho, platform::File::Mode::Read, &err))
        throw Falha(kErroAbrir, "Erro abrindo " + it.caminho + ": " + err.message());
    }
    if (la().archive_write_header(a.get(), e.get()) < ARCHIVE_WARN)
      throw Falha(kErroGravar, "Erro gravando " + it.nome + ": " + textoLib(a.get()));
    if (regular) {
      std::int64_t resta = static_cast<std::int64_t>(st.size);
      while (resta > 0) {
        platform::Error err;
        std::int64_t n =
            f.read(buf.data(), static_cast<size_t>(std::min<std::int64_t>(resta, kBloco)), &err);
        if (n < 0) throw Falha(kErroAbrir, "Erro lendo " + it.caminho + ": " + err.message());
        if (n == 0) break;  // shrank while we read: libarchive pads the entry
        if (la().archive_write_data(a.get(), buf.data(), static_cast<size_t>(n)) < 0)
          throw Falha(kErroGravar, "Erro gravando " + it.nome + ": " + textoLib(a.get()));
        resta -= n;
        feito += n;
        if (peventos.onProgresso && !peventos.onProgresso(it.nome, feito, total))
          throw Falha(kErroCancelado, "Operação cancelada.");
      }
    }
    if (la().archive_write_finish_entry(a.get()) < ARCHIVE_WARN)
      throw Falha(kErroGravar, "Erro gravando " + it.nome + ": " + textoLib(a.get()));
  }
  if (la().archive_write_close(a.get()) != ARCHIVE_OK)
    throw Falha(kErroGravar, "Erro concluindo o pacote " + pstrArquivo + ": " + textoLib(a.get()));
  platform::Error err;
  if (!platform::moveReplaceDurable(tmp.path(), pstrArquivo, &err))
    throw Falha(kErroGravar,
                "Não foi possível gravar o pacote " + pstrArquivo + ": " + err.message());
  tmp.keep();
}

}  // namespace ql7zip_detail
