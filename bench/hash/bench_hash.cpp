// bench-hash FILE [RUNS]: throughput of hashArquivo against the official XXH64
// chained over the same 8 MiB blocks with the same read loop, alternating runs in
// one process. Prints the medians and the ratio line.
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "util/lib.hash.h"

namespace {

constexpr std::size_t kBlock = filehash::kHashBlock;

// The plain loop: read a block (filling it unless the file ends), hash it, repeat.
bool xxh64Chained(const std::string& path, std::uint64_t& h) {
  platform::File f;
  if (!f.open(path, platform::File::Mode::Read)) return false;
  f.adviseSequential();
  auto buf = std::make_unique_for_overwrite<char[]>(kBlock);
  h = 0;
  for (;;) {
    std::size_t n = 0;
    while (n < kBlock) {
      const std::int64_t r = f.read(buf.get() + n, kBlock - n);
      if (r < 0) return false;
      if (r == 0) break;
      n += static_cast<std::size_t>(r);
    }
    if (n > 0) h = XXH64(buf.get(), n, h);
    if (n < kBlock) return true;
  }
}

double seconds(const std::chrono::steady_clock::time_point& a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-hash FILE [RUNS]\n");
    return 2;
  }
  const std::string file = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  const auto size = platform::fileSize(file);
  if (!size || *size == 0) {
    std::fprintf(stderr, "bench-hash: cannot read %s\n", file.c_str());
    return 1;
  }
  const double gb = static_cast<double>(*size) / 1e9;
  std::vector<double> ours, base;
  std::string h;
  std::uint64_t x = 0;
  // One warm-up of each, then alternate so both see the same machine state.
  hashArquivo(file, h);
  xxh64Chained(file, x);
  for (int i = 0; i < runs; ++i) {
    auto t = std::chrono::steady_clock::now();
    if (!hashArquivo(file, h)) return 1;
    ours.push_back(gb / seconds(t));
    t = std::chrono::steady_clock::now();
    if (!xxh64Chained(file, x)) return 1;
    base.push_back(gb / seconds(t));
  }
  const double o = median(ours), b = median(base), ratio = o / b;
  std::printf("file %s, %.2f GB, %d runs each (medians)\n", file.c_str(), gb, runs);
  std::printf("hashArquivo (chained variant, overlapped read): %.2f GB/s  hash %s\n", o, h.c_str());
  std::printf("XXH64 chained over 8 MiB read() blocks:        %.2f GB/s  hash %llu\n", b,
              static_cast<unsigned long long>(x));
  std::printf("hash ratio=%.2f target=1.0 %s\n", ratio, ratio >= 1.0 ? "ok" : "short");
  return 0;
}
