// A temporary marked in use beside its target, and the removal of what killed
// writers left next to a target (qlArq::apagaTemporarios). Built for Linux and for
// Windows (under wine), where a lock is an exclusive delete-on-close handle.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"
#include "util/qon.lib.Arquivo.h"
#include "util/temp.file.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

class TempFileInUseTest : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    dir_ = platform::joinPath(root(), "comum");
    platform::createDirectories(dir_);
    target_ = platform::joinPath(dir_, "quillet.exe");
    source_ = platform::joinPath(root(), "origem.exe");
    writeFile(source_, std::string(200000, 'q') + "fim");
  }
  std::set<std::string> names() const { return testsupport::namesIn(dir_); }
  std::string dir_, target_, source_;
};

// The installer's road for the shared updater: the copy goes into the marked
// temporary, another party's clean-up leaves it alone while it is written, and the
// file moved into place survives the end of the temporary's owner. Not moved, the
// temporary and its mark are gone at the end of the scope.
TEST_F(TempFileInUseTest, IsWrittenLeftAloneAndSurvivesTheMoveIntoPlace) {
  for (const bool placed : {true, false}) {
    SCOPED_TRACE(placed ? "moved into place" : "not moved");
    platform::removeFile(target_);
    {
      util::TempFileInUse tmp(target_ + ".ab12CD34.x9Z", 3, 10);
      ASSERT_TRUE(tmp.marked());
      const std::uint8_t cod =
          qlArq::copiaArquivoVariasFormas(source_, tmp.path(), 1, nullptr, 61440, false);
      ASSERT_EQ(cod, qlArq::kCopiaOk) << qlArq::retornaErroCopia(cod, true);
      EXPECT_EQ(qlArq::apagaTemporarios(target_), 0) << "a temporary in use was removed";
      ASSERT_TRUE(readFile(tmp.path()) == readFile(source_)) << "the copy was lost";
      if (placed) {
        platform::Error e;
        ASSERT_TRUE(platform::moveNoReplace(tmp.path(), target_, &e)) << e.message();
      }
    }
    if (placed) {
      EXPECT_TRUE(readFile(target_) == readFile(source_)) << "the placed file was lost";
      EXPECT_EQ(names(), std::set<std::string>{"quillet.exe"});
    } else {
      EXPECT_EQ(names(), std::set<std::string>{});
    }
  }
}

// What killed writers left: a temporary without its mark, a mark without its
// temporary, a temporary with its mark (a writer killed on a system where a lock file
// outlives its holder), and what a writer of a temporary made beside it (its own
// temporary, its backup) all go; a live writer's marked temporary, the caller's own
// file, and names of another shape or another target stay.
TEST_F(TempFileInUseTest, LeftoversGoAndLiveOnesStay) {
  const std::set<std::string> others = {"quillet.exe.ab12CD34.x9",   "quillet.exe.ab12-D34.x9Z",
                                        "outro.exe.ab12CD34.x9Z",    "quillet.exe.ab12CD34.x9Z.bak",
                                        "quillet.exe.ab12CD34.lock", "quillet.exe"};
  for (const auto& n : others) writeFile(platform::joinPath(dir_, n), "x");
  writeFile(target_ + ".Qw3rTy12.zZ9", "a killed copy");
  writeFile(target_ + ".0rfa0Lck.abc.lock", "a mark whose temporary is gone");
  writeFile(target_ + ".C0mTrava.abc", "a killed copy with its mark");
  writeFile(target_ + ".C0mTrava.abc.lock", "");
  writeFile(target_ + ".Sa1vaIni.abc.Dentro00.xyz", "a killed save's own temporary");
  writeFile(target_ + ".Sa1vaIni.abc.old", "a killed save's backup");
  writeFile(target_ + ".Ln1k0000.abc.exe", "a killed copy that keeps the target's extension");
  writeFile(target_ + ".Pr0prio0.abc", "the caller's own");
  util::TempFileInUse vivo(target_ + ".Em9Uso00.abc", 1, 0);
  ASSERT_TRUE(vivo.marked());
  writeFile(vivo.path(), "being written");

  EXPECT_EQ(qlArq::apagaTemporarios(target_, target_ + ".Pr0prio0.abc"), 5);
  std::set<std::string> want = others;
  want.insert(
      {"quillet.exe.Pr0prio0.abc", "quillet.exe.Em9Uso00.abc", "quillet.exe.Em9Uso00.abc.lock"});
  EXPECT_EQ(names(), want);
  EXPECT_EQ(readFile(vivo.path()), "being written");
}

}  // namespace
