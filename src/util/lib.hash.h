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

}  // namespace filehash
