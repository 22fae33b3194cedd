// EarlyWriteback: whole steps are handed to the disk as the file grows, the file
// written through it keeps its content, and the hint is harmless where it cannot act.
// File::copyFrom: in-system copies and the buffered way (an append-only target, which
// the system call refuses) give the same bytes.
#include "platform/writeback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

class EarlyWritebackTest : public testsupport::SandboxTest {};

std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251);
  return s;
}

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

TEST_F(EarlyWritebackTest, ContentIsIntactAndOnlyWholeStepsAreHandedOver) {
  struct Caso {
    std::uint64_t step;
    std::size_t piece;
    std::size_t total;
    std::uint64_t handed;  // at the end
  };
  const std::vector<Caso> casos = {
      {MiB, 64 * 1024, 6 * MiB + 123, 6 * MiB},  // many steps, uneven end stays behind
      {MiB, 3 * MiB, 7 * MiB, 7 * MiB},          // pieces larger than a step
      {4 * MiB, 4096, 100 * 1024, 0},            // never reaches a step
      {0, MiB, 9 * MiB, 8 * MiB},                // 0: the default step of 4 MiB
  };
  for (std::size_t c = 0; c < casos.size(); ++c) {
    SCOPED_TRACE(c);
    const std::string dados = pattern(casos[c].total, static_cast<unsigned>(c));
    const std::string arq = path("f" + std::to_string(c));
    platform::File f;
    ASSERT_TRUE(f.open(arq, platform::File::Mode::CreateTrunc));
    platform::EarlyWriteback antecipa(f, casos[c].step);
    std::uint64_t escritos = 0;
    for (std::size_t i = 0; i < dados.size(); i += casos[c].piece) {
      const std::size_t n = std::min(casos[c].piece, dados.size() - i);
      ASSERT_TRUE(f.writeAll(dados.data() + i, n));
      escritos += n;
      antecipa.written(escritos);
      EXPECT_LE(antecipa.handedOver(), escritos);
    }
    EXPECT_EQ(antecipa.handedOver(), casos[c].handed);
    ASSERT_TRUE(f.syncData());
    ASSERT_TRUE(f.sync());
    f.close();
    std::string lido;
    ASSERT_TRUE(platform::readFile(arq, lido));
    EXPECT_EQ(lido, dados);
  }
}

TEST_F(EarlyWritebackTest, AClosedFileIgnoresTheHintAndFailsTheSync) {
  platform::File fechado;
  fechado.startWriteback(0, MiB);
  platform::EarlyWriteback antecipa(fechado, MiB);
  antecipa.written(3 * MiB);
  platform::Error e;
  EXPECT_FALSE(fechado.syncData(&e));
  EXPECT_FALSE(e.ok());
}

TEST_F(EarlyWritebackTest, CopyFromMovesEveryByteInTheSystemOrThroughABuffer) {
  const std::string dados = pattern(9 * MiB + 4321, 3);
  const std::string origem = path("origem");
  ASSERT_TRUE(platform::writeFile(origem, dados));
  for (const auto modo : {platform::File::Mode::CreateTrunc, platform::File::Mode::Append}) {
    SCOPED_TRACE(static_cast<int>(modo));
    const std::string destino = path("destino");
    platform::removeFile(destino);
    platform::File in, out;
    ASSERT_TRUE(in.open(origem, platform::File::Mode::Read));
    ASSERT_TRUE(out.open(destino, modo));
    if (modo == platform::File::Mode::Append) {
      ASSERT_TRUE(out.writeAll("x", 1));
    }
    std::uint64_t total = 0;
    for (int i = 0; i < 100; ++i) {
      const std::int64_t n = out.copyFrom(in, 4 * MiB);
      ASSERT_GE(n, 0);
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
    }
    EXPECT_EQ(total, dados.size());
    out.close();
    std::string lido;
    ASSERT_TRUE(platform::readFile(destino, lido));
    EXPECT_EQ(lido, (modo == platform::File::Mode::Append ? "x" : "") + dados);
  }
  platform::File fechado, in;
  ASSERT_TRUE(in.open(origem, platform::File::Mode::Read));
  platform::Error e;
  EXPECT_EQ(fechado.copyFrom(in, MiB, &e), -1);
  EXPECT_FALSE(e.ok());
}

}  // namespace
