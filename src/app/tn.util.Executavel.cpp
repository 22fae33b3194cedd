#include "app/tn.util.Executavel.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/executable.h"
#include "platform/platform.h"
#include "util/qon.lib.Arquivo.h"

namespace placement {

// ---------------------------------------------------------------- test hook

void hookStep(const char* pstrPasso) {
  static const std::optional<std::string> hook = platform::getEnv("TARNIS_PLACEMENT_HOOK");
  if (!hook || hook->empty()) return;
  const std::string passo = pstrPasso;
  const auto sep = hook->find(':');
  if (hook->substr(0, sep) != passo) return;
  const std::string modo = sep == std::string::npos ? "pause" : hook->substr(sep + 1);
  if (modo == "exit")
    std::_Exit(86);  // no destructors: the lock and temporary file stay as a crash leaves them
  const auto marca = platform::getEnv("TARNIS_PLACEMENT_HOOK_MARK");
  if (!marca || marca->empty()) return;
  platform::writeFile(*marca + ".tmp", passo);
  platform::moveReplaceDurable(*marca + ".tmp", *marca);
  // Bounded: a test that forgets us does not leave a process behind for long.
  for (int i = 0; i < 6000 && platform::pathExists(*marca); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// ---------------------------------------------------------------- V

namespace {

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t P5 = 0x27D4EB2F165667C5ULL;

inline std::uint64_t lane64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
inline std::uint32_t lane32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
inline std::uint64_t round(std::uint64_t acc, std::uint64_t lane) {
  return std::rotl(acc + lane * P2, 31) * P1;
}

// V over a block that arrives in pieces: the four accumulators run over whole
// 32-byte stripes as the bytes come; the last partial stripe waits for the end
// of the block, where the block's length decides steps 1 to 3.
class HashV {
 public:
  explicit HashV(std::uint64_t seed)
      : seed_(seed), a1_(seed + P1 + P2), a2_(seed + P2), a3_(seed), a4_(seed - P1) {}

  void update(const unsigned char* p, std::size_t n) {
    total_ += n;
    if (remLen_ > 0) {
      const std::size_t take = std::min<std::size_t>(32 - remLen_, n);
      std::memcpy(rem_ + remLen_, p, take);
      remLen_ += take;
      p += take;
      n -= take;
      if (remLen_ < 32) return;
      stripes(rem_, 32);
      remLen_ = 0;
    }
    const std::size_t whole = n & ~static_cast<std::size_t>(31);
    stripes(p, whole);
    remLen_ = n - whole;
    std::memcpy(rem_, p + whole, remLen_);
  }

  std::uint64_t finish() const {
    std::uint64_t h;
    if (total_ >= 32) {
      h = std::rotl(a1_, 1) + std::rotl(a2_, 7) + std::rotl(a3_, 12) + std::rotl(a4_, 18);
    } else {
      h = seed_ + P5;
    }
    h += total_;
    const unsigned char* p = rem_;
    const unsigned char* const end = rem_ + remLen_;
    for (; end - p >= 8; p += 8) h = std::rotl(h ^ (lane64(p) * P2), 27) * P1 + P4;
    if (end - p >= 4) {
      h = std::rotl(h ^ (static_cast<std::uint64_t>(lane32(p)) * P1), 23) * P2 + P3;
      p += 4;
    }
    for (; p < end; ++p) h = std::rotl(h ^ (static_cast<std::uint64_t>(*p) * P5), 11) * P1;
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
  }

 private:
  void stripes(const unsigned char* p, std::size_t n) {
    std::uint64_t a1 = a1_, a2 = a2_, a3 = a3_, a4 = a4_;
    for (const unsigned char* const end = p + n; p < end; p += 32) {
      a1 = round(a1, lane64(p));
      a2 = round(a2, lane64(p + 8));
      a3 = round(a3, lane64(p + 16));
      a4 = round(a4, lane64(p + 24));
    }
    a1_ = a1, a2_ = a2, a3_ = a3, a4_ = a4;
  }

  std::uint64_t seed_, a1_, a2_, a3_, a4_;
  std::uint64_t total_ = 0;
  unsigned char rem_[32];
  std::size_t remLen_ = 0;
};

}  // namespace

std::uint64_t hashBlock(const void* data, std::size_t n, std::uint64_t seed) {
  HashV v(seed);
  v.update(static_cast<const unsigned char*>(data), n);
  return v.finish();
}

}  // namespace placement

// ---------------------------------------------------------------- hashArquivo

namespace {

using placement::kHashBlock;

// The file is read in pieces small enough to stay in a core's cache while they
// are hashed; 64 pieces make one 8 MiB block of the chain.
constexpr std::size_t kPedaco = 128 * 1024;
constexpr std::uint32_t kPedacos = 32;  // pieces in flight (a 4 MiB ring)
static_assert(kHashBlock % kPedaco == 0);
constexpr std::int64_t kVazio = INT64_MIN;  // slot not read yet

// Reads piece i (at i * kPedaco), filling it unless the file ends first; -1 on a
// read error.
std::int64_t lePedaco(platform::File& f, std::uint32_t i, char* buf) {
  if (!f.seek(static_cast<std::int64_t>(i) * static_cast<std::int64_t>(kPedaco))) return -1;
  std::size_t total = 0;
  while (total < kPedaco) {
    const std::int64_t r = f.read(buf + total, kPedaco - total);
    if (r < 0) return -1;
    if (r == 0) break;
    total += static_cast<std::size_t>(r);
  }
  return static_cast<std::int64_t>(total);
}

// Pieces shared by the hashing thread and one helper that reads ahead. Either
// side claims the next unread piece when its slot is free; only the hashing
// thread consumes, in order. The hashing thread never depends on the helper: a
// piece nobody claimed yet it reads itself, so a helper that is slow to be
// scheduled costs nothing but its own share.
struct AnelHash {
  std::unique_ptr<char[]> mem = std::make_unique_for_overwrite<char[]>(kPedacos * kPedaco);
  std::atomic<std::int64_t> len[kPedacos];
  std::atomic<std::uint32_t> proximo{0};       // next piece to claim
  std::atomic<std::uint32_t> consumidos{0};    // pieces hashed
  std::atomic<std::uint32_t> fim{UINT32_MAX};  // first piece found short (end of file or error)
  std::atomic<std::uint32_t> progresso{0};     // bumped on every change, for waiting
  std::atomic<bool> parar{false};

  AnelHash() {
    for (auto& l : len) l.store(kVazio, std::memory_order_relaxed);
  }
  char* slot(std::uint32_t i) {
    return mem.get() + static_cast<std::size_t>(i % kPedacos) * kPedaco;
  }
  void avisa() {
    progresso.fetch_add(1, std::memory_order_release);
    progresso.notify_all();
  }
  // Claims the next piece when its slot is free and the file has not ended.
  bool reivindica(std::uint32_t& i) {
    std::uint32_t n = proximo.load(std::memory_order_acquire);
    for (;;) {
      if (parar.load(std::memory_order_acquire) || n > fim.load(std::memory_order_acquire) ||
          n - consumidos.load(std::memory_order_acquire) >= kPedacos)
        return false;
      if (proximo.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) {
        i = n;
        return true;
      }
    }
  }
  void le(platform::File& f, std::uint32_t i) {
    const std::int64_t n = lePedaco(f, i, slot(i));
    if (n != static_cast<std::int64_t>(kPedaco)) {
      std::uint32_t cur = fim.load(std::memory_order_acquire);
      while (i < cur && !fim.compare_exchange_weak(cur, i, std::memory_order_acq_rel)) {
      }
    }
    len[i % kPedacos].store(n, std::memory_order_release);
    avisa();
  }
  // Waits for the next change: a short spin (a piece takes microseconds, less than
  // a sleep and a wake-up), then a futex wait.
  void espera(std::uint32_t visto) {
    for (int k = 0; k < 4000; ++k)
      if (progresso.load(std::memory_order_acquire) != visto) return;
    progresso.wait(visto, std::memory_order_acquire);
  }
};

// Chains V over the file's 8 MiB blocks. False on a read error.
bool hashEncadeado(const std::string& path, platform::File& f, std::uint64_t& h) {
  AnelHash anel;
  h = 0;
  placement::HashV v(0);
  std::uint64_t noBloco = 0;
  bool erro = false;
  // Hashes one piece; false once the file has ended (or failed).
  auto consome = [&](const char* p, std::int64_t n) {
    if (n < 0) {
      erro = true;
      return false;
    }
    if (n > 0) v.update(reinterpret_cast<const unsigned char*>(p), static_cast<std::size_t>(n));
    noBloco += static_cast<std::uint64_t>(n);
    const bool ultimo = n < static_cast<std::int64_t>(kPedaco);
    if (noBloco == kHashBlock || (ultimo && noBloco > 0)) {
      h = v.finish();
      v = placement::HashV(h);
      noBloco = 0;
    }
    return !ultimo;
  };

  // A file of one piece is read and hashed without a helper.
  std::uint32_t i = 0;
  anel.reivindica(i);
  const std::int64_t n0 = lePedaco(f, 0, anel.slot(0));
  if (!consome(anel.slot(0), n0)) return !erro;
  anel.consumidos.store(1, std::memory_order_release);

  std::thread ajudante;
  try {
    ajudante = std::thread([&anel, &path] {
      platform::File g;  // its own offset
      if (!g.open(path, platform::File::Mode::Read)) return;
      g.adviseSequential();
      while (!anel.parar.load(std::memory_order_acquire)) {
        const std::uint32_t visto = anel.progresso.load(std::memory_order_acquire);
        std::uint32_t k;
        if (anel.reivindica(k)) {
          anel.le(g, k);
        } else if (!anel.parar.load(std::memory_order_acquire)) {
          anel.espera(visto);
        }
      }
    });
  } catch (const std::exception&) {
    // No thread: this thread reads everything itself.
  }

  for (std::uint32_t c = 1;;) {
    const std::uint32_t visto = anel.progresso.load(std::memory_order_acquire);
    const std::int64_t n = anel.len[c % kPedacos].load(std::memory_order_acquire);
    if (n != kVazio) {
      const bool mais = consome(anel.slot(c), n);
      anel.len[c % kPedacos].store(kVazio, std::memory_order_relaxed);
      anel.consumidos.store(++c, std::memory_order_release);
      anel.avisa();
      if (!mais) break;
      continue;
    }
    std::uint32_t k;
    if (anel.reivindica(k)) {
      anel.le(f, k);
    } else {
      anel.espera(visto);
    }
  }
  anel.parar.store(true, std::memory_order_release);
  anel.avisa();
  if (ajudante.joinable()) ajudante.join();
  return !erro;
}

}  // namespace

bool hashArquivo(const std::string& pstrArquivo, std::string& pstrHash) {
  pstrHash.clear();
  try {
    if (!platform::fileExists(pstrArquivo)) return false;
    // Others may read but should not write meanwhile; POSIX has no share modes.
    platform::File f;
    if (!f.open(pstrArquivo, platform::File::Mode::Read)) return false;
    f.adviseSequential();
    std::uint64_t h = 0;
    if (!hashEncadeado(pstrArquivo, f, h) || h == 0) return false;
    pstrHash = std::to_string(h);
    return true;
  } catch (const std::exception&) {  // memory or thread creation
    pstrHash.clear();
    return false;
  }
}

// ---------------------------------------------------------------- placement

namespace {

const char* const kErroRestaurarTarnis = "Não foi possível restaurar o Tarnis anterior.";
const char* const kErroVersaoRecebida = "O executável recebido não tem uma versão válida.";
const char* const kErroVersaoExistente = "Não foi possível ler a versão do Tarnis existente.";
const char* const kErroInstalarTarnis = "Não foi possível instalar o Tarnis.";
const char* const kErroVersaoPreparado = "O executável preparado não tem uma versão válida.";
const char* const kErroRestaurarExecutavel = "Não foi possível restaurar o executável anterior.";
const char* const kErroIndisponivel = "Executável atual ou arquivo de vovoruvação indisponível.";
const char* const kErroRemoverBackup = "Não foi possível remover o backup anterior.";
const char* const kErroRenomearAtual = "Não foi possível renomear o executável atual.";
const char* const kErroInstalarNovo = "Não foi possível instalar o novo executável.";
const char* const kErroRestaurarNovo = " Não foi possível restaurar o executável. Backup em ";

// A temporary file next to the target that must not outlive the operation.
class ArquivoTemporario {
 public:
  explicit ArquivoTemporario(std::string path) : path_(std::move(path)) {}
  ~ArquivoTemporario() {
    if (platform::pathExists(path_)) platform::removeFile(path_);
  }
  ArquivoTemporario(const ArquivoTemporario&) = delete;
  ArquivoTemporario& operator=(const ArquivoTemporario&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Before a file is renamed into place: runnable (a copy or a download carries no
// execute permission on POSIX), and its data on the disk.
void preparaParaInstalar(const std::string& path) {
  platform::markExecutable(path);
  platform::File f;
  if (f.open(path, platform::File::Mode::ReadWrite)) f.sync();
}

// TARGET missing, TARGET.old present: a replacement was interrupted between its
// two renames; put the backup back first.
bool restauraBackup(const std::string& alvo) {
  const std::string old = alvo + placement::kBackupSuffix;
  if (platform::fileExists(alvo) || !platform::fileExists(old)) return true;
  const bool ok = platform::moveNoReplace(old, alvo);
  placement::hookStep("restored");
  return ok;
}

// The replacement itself; the caller holds the target's lock.
bool substitui(const std::string& exe, const std::string& novo, std::string& erro) {
  erro.clear();
  if (!platform::fileExists(exe) || !platform::fileExists(novo)) {
    erro = kErroIndisponivel;
    return false;
  }
  const std::string old = exe + placement::kBackupSuffix;
  if (platform::pathExists(old) && !platform::removeFile(old)) {
    erro = kErroRemoverBackup;
    return false;
  }
  if (!platform::moveNoReplace(exe, old)) {
    erro = kErroRenomearAtual;
    return false;
  }
  placement::hookStep("backup");
  if (platform::moveNoReplace(novo, exe)) {
    placement::hookStep("installed");
    return true;
  }
  erro = kErroInstalarNovo;
  if (!platform::moveNoReplace(old, exe)) erro += kErroRestaurarNovo + old;
  return false;
}

}  // namespace

bool instalaExecutavel(const std::string& pstrOrigem, const std::string& pstrDestino,
                       std::string& pstrErro, const TfornecedorExecutavel& pfornecedor) {
  pstrErro.clear();
  try {
    platform::LockFile trava;
    platform::Error e;
    if (!trava.tryLock(pstrDestino + placement::kLockSuffix, &e)) {
      if (!e.isBusy()) pstrErro = e.message();
      return false;
    }
    placement::hookStep("locked");
    if (!restauraBackup(pstrDestino)) {
      pstrErro = kErroRestaurarTarnis;
      return false;
    }

    std::uint64_t vT = 0;
    if (!pfornecedor) {
      vT = qlArq::getFileVersionNumerica(pstrDestino);
      const std::uint64_t vS = qlArq::getFileVersionNumerica(pstrOrigem);
      if (vT != 0 && vS != 0 && vS <= vT) return true;
    }
    placement::hookStep("versions");

    ArquivoTemporario x(qlArq::nomeTemporario(pstrDestino));
    if (pfornecedor) {
      if (!pfornecedor(x.path())) return false;
    } else {
      const std::uint8_t cod =
          qlArq::copiaArquivoVariasFormas(pstrOrigem, x.path(), 1, nullptr, 61440, false);
      if (cod != qlArq::kCopiaOk) {
        pstrErro = qlArq::retornaErroCopia(cod, true);
        if (!pstrErro.empty()) return false;
      }
      const std::uint64_t vX = qlArq::getFileVersionNumerica(x.path());
      if (vX == 0) {
        pstrErro = kErroVersaoRecebida;
        return false;
      }
      if (platform::fileExists(pstrDestino)) {
        if (vT == 0) {
          pstrErro = kErroVersaoExistente;
          return false;
        }
        if (vX <= vT) return true;
      }
    }
    preparaParaInstalar(x.path());
    placement::hookStep("copied");

    if (platform::fileExists(pstrDestino)) return substitui(pstrDestino, x.path(), pstrErro);
    if (platform::moveNoReplace(x.path(), pstrDestino)) {
      placement::hookStep("installed");
      return true;
    }
    pstrErro = kErroInstalarTarnis;
    return false;
  } catch (const std::exception& ex) {
    pstrErro = ex.what();
    return false;
  }
}

bool instalaExecutavelPreparado(const std::string& pstrPreparado, const std::string& pstrDestino,
                                std::string& pstrErro, bool pbolSomenteSeMaisNovo) {
  pstrErro.clear();
  try {
    const std::uint64_t vP = qlArq::getFileVersionNumerica(pstrPreparado);
    if (vP == 0) {
      pstrErro = kErroVersaoPreparado;
      return false;
    }
    platform::LockFile trava;
    platform::Error e;
    if (!trava.tryLock(pstrDestino + placement::kLockSuffix, &e)) {
      pstrErro = e.message();
      return false;
    }
    placement::hookStep("locked");
    if (!restauraBackup(pstrDestino)) {
      pstrErro = kErroRestaurarExecutavel;
      return false;
    }
    if (platform::fileExists(pstrDestino)) {
      if (pbolSomenteSeMaisNovo && vP < qlArq::getFileVersionNumerica(pstrDestino)) return true;
      std::string hP, hT;
      if (hashArquivo(pstrPreparado, hP) && hashArquivo(pstrDestino, hT) && hP == hT) return true;
      preparaParaInstalar(pstrPreparado);
      return substitui(pstrDestino, pstrPreparado, pstrErro);
    }
    preparaParaInstalar(pstrPreparado);
    if (!platform::moveNoReplace(pstrPreparado, pstrDestino, &e)) {
      pstrErro = e.message();
      return false;
    }
    placement::hookStep("installed");
    return true;
  } catch (const std::exception& ex) {
    pstrErro = ex.what();
    return false;
  }
}

bool substituiExecutavel(const std::string& pstrExecutavel, const std::string& pstrNovo,
                         std::string& pstrErro) {
  pstrErro.clear();
  try {
    platform::LockFile trava;
    platform::Error e;
    if (!trava.tryLock(pstrExecutavel + placement::kLockSuffix, &e)) {
      pstrErro = e.message();
      return false;
    }
    placement::hookStep("locked");
    if (platform::fileExists(pstrNovo)) preparaParaInstalar(pstrNovo);
    return substitui(pstrExecutavel, pstrNovo, pstrErro);
  } catch (const std::exception& ex) {
    pstrErro = ex.what();
    return false;
  }
}
