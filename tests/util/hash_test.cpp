// The file hash: known answers of an independent model, the block boundary, the
// failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"
#include "util/lib.hash.h"

namespace {

using testsupport::writeFile;

class Hash : public testsupport::SandboxTest {};

// n deterministic bytes of a xorshift generator started at seed.
std::string pseudoRandom(std::size_t n, std::uint64_t seed) {
  std::string data(n, '\0');
  for (auto& c : data) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    c = static_cast<char>(seed);
  }
  return data;
}

// Known answers of the Python model of the seven steps (tests/util/hash_model.py),
// and the same model run now on files that cross the 8 MiB block boundary.
TEST_F(Hash, KnownAnswers) {
  struct {
    const char* text;
    const char* hash;
  } fixed[] = {{"abc", "4952883123889572249"}};
  for (const auto& c : fixed) {
    writeFile(path("k"), c.text);
    std::string h;
    ASSERT_TRUE(hashArquivo(path("k"), h));
    EXPECT_EQ(h, c.hash) << c.text;
  }

  const std::size_t block = filehash::kHashBlock;
  // Deterministic content: sizes around every branch of V and of the block loop.
  // (hashArquivo reads in 128 KiB pieces: sizes around one and two pieces too.)
  const std::vector<std::size_t> sizes = {
      1,   3,    4,      7,      8,      31,     32,        33,    63,        64,
      100, 1000, 131071, 131072, 131073, 262144, block - 1, block, block + 5, 2 * block};
  const std::string data = pseudoRandom(2 * block, 0x243F6A8885A308D3ULL);
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   testsupport::sourcePath("tests/util/hash_model.py")};
  for (std::size_t s : sizes) {
    const std::string p = path("f" + std::to_string(s));
    writeFile(p, data.substr(0, s));
    argv.push_back(p);
  }
  auto r = testsupport::run(argv, {}, 120000);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream model(r.out);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::string want, got;
    ASSERT_TRUE(model >> want);
    ASSERT_TRUE(hashArquivo(argv[2 + i], got));
    EXPECT_EQ(got, want) << "size " << sizes[i];
    // The same bytes handed over in uneven pieces (a download as it is written).
    filehash::HashEncadeado e;
    const std::size_t pedacos[] = {1, 31, 4096, 131075, 3 * 1048576 + 1};
    for (std::size_t pos = 0, k = 0; pos < sizes[i]; ++k) {
      const std::size_t n = std::min(pedacos[k % 5], sizes[i] - pos);
      e.update(data.data() + pos, n);
      pos += n;
    }
    EXPECT_EQ(std::to_string(e.valor()), want) << "pieces, size " << sizes[i];
  }

  // A file of exactly one block hashes that block once: the following empty read adds nothing.
  EXPECT_EQ(filehash::hashBlock(data.data(), block, 0), std::stoull([&] {
              std::string h;
              hashArquivo(path("f" + std::to_string(block)), h);
              return h;
            }()));
}

// A file replaced under its name while it is hashed gives the hash of one of the
// two files, never a mix: every piece comes from the one file that was opened.
TEST_F(Hash, FileReplacedWhileHashedGivesOneOfTheTwo) {
  const std::size_t tam = 3 * filehash::kHashBlock + 12345;
  std::string a(tam, '\0'), b(tam, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (std::size_t i = 0; i < tam; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    a[i] = static_cast<char>(x);
    b[i] = static_cast<char>(x >> 8);
  }
  const std::string p = path("f.bin"), pa = path("a.bin"), pb = path("b.bin");
  writeFile(pa, a);
  writeFile(pb, b);
  std::string ha, hb;
  ASSERT_TRUE(hashArquivo(pa, ha));
  ASSERT_TRUE(hashArquivo(pb, hb));
  // The name changes hands between the two files without pause while it is hashed.
  std::filesystem::copy_file(pa, p);
  std::atomic<bool> parar{false};
  std::thread troca([&] {
    std::error_code ec;
    for (int k = 0; !parar.load(); ++k) {
      const std::string tmp = path("troca.tmp");
      std::filesystem::remove(tmp, ec);
      std::filesystem::create_hard_link(k % 2 ? pa : pb, tmp, ec);
      std::filesystem::rename(tmp, p, ec);
    }
  });
  int mistos = 0;
  for (int i = 0; i < 30; ++i) {
    std::string h;
    EXPECT_TRUE(hashArquivo(p, h));
    if (h != ha && h != hb) ++mistos;
  }
  parar = true;
  troca.join();
  EXPECT_EQ(mistos, 0) << "hashes of neither file";
}

// The two threads of one hash hand pieces to each other: a signal lost between
// them left both asleep for good, at random (an updater's hash under wine). Many
// hashes of a file of a few dozen pieces all end, with one answer; a watchdog ends
// the program when one does not.
TEST_F(Hash, ManyHashesOfAFileOfSeveralPiecesAllEnd) {
  const std::string data = pseudoRandom(20 * 128 * 1024 + 777, 0x2545F4914F6CDD1DULL);
  const std::string p = path("quillet.exe");
  writeFile(p, data);
  std::string primeiro;
  ASSERT_TRUE(hashArquivo(p, primeiro));
  std::atomic<bool> fim{false};
  std::thread vigia([&fim] {
    for (int i = 0; i < 600 && !fim.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!fim.load()) {
      std::fprintf(stderr, "a hash never ended\n");
      std::_Exit(1);
    }
  });
  int diferentes = 0;
  for (int i = 0; i < 300; ++i) {
    std::string h;
    if (!hashArquivo(p, h) || h != primeiro) ++diferentes;
  }
  fim = true;
  vigia.join();
  EXPECT_EQ(diferentes, 0);
}

TEST_F(Hash, Failures) {
  std::string h = "stale";
  EXPECT_FALSE(hashArquivo(path("missing"), h));
  EXPECT_EQ(h, "");
  writeFile(path("empty"), "");
  EXPECT_FALSE(hashArquivo(path("empty"), h));  // hashes to zero
  platform::createDirectories(path("dir"));
  EXPECT_FALSE(hashArquivo(path("dir"), h));
}

// The seven steps in short: a 3-byte input uses only steps 2, 3, 6 and 7.
TEST(HashBlock, ShortInput) {
  const std::uint64_t P1 = 0x9E3779B185EBCA87ULL, P2 = 0xC2B2AE3D27D4EB4FULL,
                      P3 = 0x165667B19E3779F9ULL, P5 = 0x27D4EB2F165667C5ULL;
  auto rotl = [](std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); };
  const unsigned char in[3] = {'a', 'b', 'c'};
  std::uint64_t h = 77 + P5 + 3;
  for (unsigned char b : in) h = rotl(h ^ (b * P5), 11) * P1;
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  h ^= h >> 32;
  EXPECT_EQ(filehash::hashBlock(in, 3, 77), h);
}

}  // namespace
