// EarlyWriteback: the file written through it keeps its content, the helper's sync
// failures reach finish(), and the object can be dropped at any point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/writeback.h"
#include "support/test_support.h"

namespace {

class EarlyWritebackTest : public testsupport::SandboxTest {};

std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251);
  return s;
}

TEST_F(EarlyWritebackTest, ContentIsIntactWhateverTheStepAndPieceSizes) {
  struct Caso {
    std::uint64_t step;
    std::size_t piece;
    std::size_t total;
  };
  const std::vector<Caso> casos = {
      {1 << 20, 64 * 1024, 6 * (1 << 20) + 123},  // many steps, uneven end
      {1 << 20, 3 * (1 << 20), 7 * (1 << 20)},    // pieces larger than a step
      {4 << 20, 4096, 100 * 1024},                // never reaches a step
      {0, 1 << 20, 9 * (1 << 20)},                // 0: the default step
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
    }
    platform::Error e;
    EXPECT_TRUE(antecipa.finish(&e)) << e.message();
    EXPECT_TRUE(e.ok());
    EXPECT_TRUE(antecipa.finish());  // a second finish is harmless
    ASSERT_TRUE(f.sync());
    f.close();
    std::string lido;
    ASSERT_TRUE(platform::readFile(arq, lido));
    EXPECT_EQ(lido, dados);
  }
}

TEST_F(EarlyWritebackTest, AFailedBackgroundSyncIsReportedByFinish) {
  // A file that is not open: every sync of the helper fails.
  platform::File fechado;
  EXPECT_FALSE(fechado.syncData());
  fechado.startWriteback(0, 1 << 20);  // a hint: nothing happens, nothing breaks
  platform::EarlyWriteback antecipa(fechado, 1 << 20);
  antecipa.written(3 << 20);
  platform::Error e;
  EXPECT_FALSE(antecipa.finish(&e));
  EXPECT_FALSE(e.ok());
}

TEST_F(EarlyWritebackTest, DroppedWhileTheHelperRunsLeavesTheFileUsable) {
  const std::string arq = path("g");
  platform::File f;
  ASSERT_TRUE(f.open(arq, platform::File::Mode::CreateTrunc));
  const std::string bloco = pattern(1 << 20, 7);
  {
    platform::EarlyWriteback antecipa(f, 1 << 20);
    for (int i = 1; i <= 8; ++i) {
      ASSERT_TRUE(f.writeAll(bloco.data(), bloco.size()));
      antecipa.written(static_cast<std::uint64_t>(i) << 20);
    }
  }  // no finish(): the destructor stops the helper
  EXPECT_TRUE(f.writeAll("fim", 3));
  EXPECT_TRUE(f.sync());
  EXPECT_EQ(f.size().value_or(0), (std::uint64_t{8} << 20) + 3);
}

}  // namespace
