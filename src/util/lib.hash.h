#pragma once
// The content hash of a file: a chained variant of XXH64 over 8 MiB blocks, as
// decimal text. The Kelm server publishes the same hash for the updater, so both
// sides must compute it identically. No memory state is shared: any thread may call.
#include <cstddef>
#include <cstdint>
#include <string>

// The hash of a file as decimal text. False when the file is missing, cannot be
// read, or hashes to zero (an empty file). Blocks on file I/O; may use two helper
// threads that read ahead.
bool hashArquivo(const std::string& pstrArquivo, std::string& pstrHash);

namespace filehash {

inline constexpr std::size_t kHashBlock = 8388608;  // 8 MiB

// The hash function V of one block with a seed (hashArquivo chains it over blocks).
std::uint64_t hashBlock(const void* data, std::size_t n, std::uint64_t seed);

// V over a block that arrives in pieces: the four accumulators run over whole 32-byte
// stripes as the bytes come; the last partial stripe waits for the end of the block,
// where the block's length decides steps 1 to 3.
class HashV {
 public:
  explicit HashV(std::uint64_t seed);
  void update(const unsigned char* p, std::size_t n);
  std::uint64_t finish() const;

 private:
  void stripes(const unsigned char* p, std::size_t n);

  std::uint64_t seed_, a1_, a2_, a3_, a4_;
  std::uint64_t total_ = 0;
  unsigned char rem_[32];
  std::size_t remLen_ = 0;
};

// The file hash of bytes that arrive in order (a download as it is written): valor()
// is what hashArquivo gives for a file of exactly those bytes (0 for none).
class HashEncadeado {
 public:
  void update(const void* p, std::size_t n);
  std::uint64_t valor() const;

 private:
  HashV v_{0};
  std::uint64_t h_ = 0;
  std::uint64_t noBloco_ = 0;
};

}  // namespace filehash
