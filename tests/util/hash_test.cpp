// The file hash: known answers of an independent model, the block boundary, the
// failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"
#include "util/lib.hash.h"

namespace {

using testsupport::writeFile;

class Hash : public testsupport::SandboxTest {};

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
  std::string data(2 * block, '\0');
  std::uint64_t x = 0x243F6A8885A308D3ULL;
  for (auto& c : data) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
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
  }

  // A file of exactly one block hashes that block once: the following empty read adds nothing.
  EXPECT_EQ(filehash::hashBlock(data.data(), block, 0), std::stoull([&] {
              std::string h;
              hashArquivo(path("f" + std::to_string(block)), h);
              return h;
            }()));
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
