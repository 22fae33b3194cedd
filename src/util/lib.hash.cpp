#include "util/lib.hash.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace filehash {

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

}  // namespace

HashV::HashV(std::uint64_t seed)
    : seed_(seed), a1_(seed + P1 + P2), a2_(seed + P2), a3_(seed), a4_(seed - P1) {}

void HashV::update(const unsigned char* p, std::size_t n) {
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

std::uint64_t HashV::finish() const {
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

void HashV::stripes(const unsigned char* p, std::size_t n) {
  std::uint64_t a1 = a1_, a2 = a2_, a3 = a3_, a4 = a4_;
  for (const unsigned char* const end = p + n; p < end; p += 32) {
    a1 = round(a1, lane64(p));
    a2 = round(a2, lane64(p + 8));
    a3 = round(a3, lane64(p + 16));
    a4 = round(a4, lane64(p + 24));
  }
  a1_ = a1, a2_ = a2, a3_ = a3, a4_ = a4;
}

void HashEncadeado::update(const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const std::size_t take = std::min<std::size_t>(n, kHashBlock - noBloco_);
    v_.update(p, take);
    noBloco_ += take;
    p += take;
    n -= take;
    if (noBloco_ == kHashBlock) {
      h_ = v_.finish();
      v_ = HashV(h_);
      noBloco_ = 0;
    }
  }
}

std::uint64_t HashEncadeado::valor() const { return noBloco_ > 0 ? v_.finish() : h_; }

std::uint64_t hashBlock(const void* data, std::size_t n, std::uint64_t seed) {
  HashV v(seed);
  v.update(static_cast<const unsigned char*>(data), n);
  return v.finish();
}

}  // namespace filehash

// ---------------------------------------------------------------- hashArquivo

namespace {

using filehash::kHashBlock;

// The file is read in pieces small enough to stay in a core's cache while they
// are hashed; 64 pieces make one 8 MiB block of the chain.
constexpr std::size_t kPedaco = 128 * 1024;
constexpr std::uint32_t kPedacos = 32;  // pieces in flight (a 4 MiB ring)
static_assert(kHashBlock % kPedaco == 0);
constexpr std::int64_t kVazio = INT64_MIN;  // slot not read yet
constexpr unsigned kAjudantes = 2;          // reader threads beside the hashing one

// Reads piece i (at i * kPedaco), filling it unless the file ends first; -1 on a
// read error.
std::int64_t lePedaco(const platform::File& f, std::uint32_t i, char* buf) {
  const std::uint64_t inicio = static_cast<std::uint64_t>(i) * kPedaco;
  std::size_t total = 0;
  while (total < kPedaco) {
    const std::int64_t r = f.readAt(inicio + total, buf + total, kPedaco - total);
    if (r < 0) return -1;
    if (r == 0) break;
    total += static_cast<std::size_t>(r);
  }
  return static_cast<std::int64_t>(total);
}

// Pieces shared by the hashing thread and the helpers that read ahead. Any of
// them claims the next unread piece when its slot is free; only the hashing
// thread consumes, in order. The hashing thread never depends on a helper: a
// piece nobody claimed yet it reads itself, so a helper that is slow to be
// scheduled costs nothing but its own share. Several readers, because the copy out
// of the system's cache costs more per byte than the hash: with two helpers the
// hash (about 20 GB/s) is what bounds the whole.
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
  // The change is published under the mutex, so a waiter that saw the old value
  // is already waiting when it is told. (std::atomic::wait lost wake-ups with the
  // mingw runtime: both threads slept for good in the middle of a file.)
  std::mutex m;
  std::condition_variable cv;
  void avisa() {
    {
      std::lock_guard<std::mutex> g(m);
      progresso.fetch_add(1, std::memory_order_release);
    }
    cv.notify_all();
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
  void le(const platform::File& f, std::uint32_t i) {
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
  // a sleep and a wake-up), then a wait on the condition; the callers look again
  // after any return, so the wait's bound only limits what a missed signal costs.
  void espera(std::uint32_t visto) {
    for (int k = 0; k < 4000; ++k)
      if (progresso.load(std::memory_order_acquire) != visto) return;
    std::unique_lock<std::mutex> g(m);
    cv.wait_for(g, std::chrono::milliseconds(5),
                [&] { return progresso.load(std::memory_order_acquire) != visto; });
  }
};

// Chains V over the file's 8 MiB blocks. False on a read error.
bool hashEncadeado(const platform::File& f, std::uint64_t& h) {
  AnelHash anel;
  h = 0;
  filehash::HashV v(0);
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
      v = filehash::HashV(h);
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

  // The helpers read the same open file at their own offsets: a file replaced under
  // the name meanwhile cannot mix into the hash.
  std::thread ajudantes[kAjudantes];
  const unsigned nucleos = std::thread::hardware_concurrency();
  const unsigned quantos = nucleos > 1 ? std::min(kAjudantes, nucleos - 1) : 1;
  for (unsigned a = 0; a < quantos; ++a) {
    try {
      ajudantes[a] = std::thread([&anel, &f] {
        while (!anel.parar.load(std::memory_order_acquire)) {
          const std::uint32_t visto = anel.progresso.load(std::memory_order_acquire);
          std::uint32_t k;
          if (anel.reivindica(k)) {
            anel.le(f, k);
          } else if (!anel.parar.load(std::memory_order_acquire)) {
            anel.espera(visto);
          }
        }
      });
    } catch (const std::exception&) {
      break;  // fewer readers: this thread reads what nobody claims
    }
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
  for (auto& a : ajudantes)
    if (a.joinable()) a.join();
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
    if (!hashEncadeado(f, h) || h == 0) return false;
    pstrHash = std::to_string(h);
    return true;
  } catch (const std::exception&) {  // memory or thread creation
    pstrHash.clear();
    return false;
  }
}
