#include "app/tn.util.Executavel.h"

#include <bit>
#include <chrono>
#include <condition_variable>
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
  if (modo == "exit") std::_Exit(86);  // no destructors: the lock and temporary file stay as a crash leaves them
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
inline std::uint64_t round(std::uint64_t acc, std::uint64_t lane) { return std::rotl(acc + lane * P2, 31) * P1; }

}  // namespace

std::uint64_t hashBlock(const void* data, std::size_t n, std::uint64_t seed) {
  const auto* p = static_cast<const unsigned char*>(data);
  const unsigned char* const end = p + n;
  std::uint64_t h;
  if (n >= 32) {
    std::uint64_t a1 = seed + P1 + P2, a2 = seed + P2, a3 = seed, a4 = seed - P1;
    const unsigned char* const limit = end - 32;
    do {
      a1 = round(a1, lane64(p));
      a2 = round(a2, lane64(p + 8));
      a3 = round(a3, lane64(p + 16));
      a4 = round(a4, lane64(p + 24));
      p += 32;
    } while (p <= limit);
    h = std::rotl(a1, 1) + std::rotl(a2, 7) + std::rotl(a3, 12) + std::rotl(a4, 18);
  } else {
    h = seed + P5;
  }
  h += static_cast<std::uint64_t>(n);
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

}  // namespace placement

// ---------------------------------------------------------------- hashArquivo

namespace {

using placement::kHashBlock;

// One "read" of the algorithm: fills the block, or stops at the end of the file.
// -1 on a read error.
std::int64_t leBloco(platform::File& f, char* buf) {
  std::size_t total = 0;
  while (total < kHashBlock) {
    const std::int64_t r = f.read(buf + total, kHashBlock - total);
    if (r < 0) return -1;
    if (r == 0) break;
    total += static_cast<std::size_t>(r);
  }
  return static_cast<std::int64_t>(total);
}

// Hashes the rest of the file while a reader thread fetches the next block: the
// chain is sequential, but reading block k+1 overlaps hashing block k.
bool hashRestoSobreposto(platform::File& f, std::uint64_t& h) {
  struct Slot {
    std::unique_ptr<char[]> buf;
    std::int64_t n = 0;
    bool cheio = false;
  };
  Slot slots[2];
  for (auto& s : slots) s.buf = std::make_unique_for_overwrite<char[]>(kHashBlock);
  std::mutex m;
  std::condition_variable cv;
  bool parar = false;

  std::thread leitor([&] {
    for (int i = 0;; i ^= 1) {
      {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return !slots[i].cheio || parar; });
        if (parar) return;
      }
      const std::int64_t n = leBloco(f, slots[i].buf.get());
      {
        std::lock_guard<std::mutex> lk(m);
        slots[i].n = n;
        slots[i].cheio = true;
      }
      cv.notify_all();
      if (n < static_cast<std::int64_t>(kHashBlock)) return;  // end of file or error
    }
  });

  bool ok = true;
  for (int i = 0;; i ^= 1) {
    std::int64_t n;
    {
      std::unique_lock<std::mutex> lk(m);
      cv.wait(lk, [&] { return slots[i].cheio; });
      n = slots[i].n;
    }
    if (n < 0) {
      ok = false;
      break;
    }
    if (n > 0) h = placement::hashBlock(slots[i].buf.get(), static_cast<std::size_t>(n), h);
    {
      std::lock_guard<std::mutex> lk(m);
      slots[i].cheio = false;
    }
    cv.notify_all();
    if (n < static_cast<std::int64_t>(kHashBlock)) break;
  }
  {
    std::lock_guard<std::mutex> lk(m);
    parar = true;
  }
  cv.notify_all();
  leitor.join();
  return ok;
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
    auto primeiro = std::make_unique_for_overwrite<char[]>(kHashBlock);
    const std::int64_t n = leBloco(f, primeiro.get());
    if (n < 0) return false;
    if (n > 0) h = placement::hashBlock(primeiro.get(), static_cast<std::size_t>(n), h);
    if (n == static_cast<std::int64_t>(kHashBlock)) {
      primeiro.reset();
      if (!hashRestoSobreposto(f, h)) return false;
    }
    if (h == 0) return false;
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

bool instalaExecutavel(const std::string& pstrOrigem, const std::string& pstrDestino, std::string& pstrErro,
                       const TfornecedorExecutavel& pfornecedor) {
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
      const std::uint8_t cod = qlArq::copiaArquivoVariasFormas(pstrOrigem, x.path(), 1, nullptr, 61440, false);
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

bool substituiExecutavel(const std::string& pstrExecutavel, const std::string& pstrNovo, std::string& pstrErro) {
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
