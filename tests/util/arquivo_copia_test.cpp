// Copies by every method, their result codes and texts, and the retrying copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "util/qon.lib.Arquivo.h"

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;
using Par = std::pair<std::int64_t, std::int64_t>;

// Gives each test its own folder with a source file of 200003 bytes. The size is no multiple of
// the block sizes used, and the "fim" at the end shows up a copy that loses its last, partial
// block.
class Copia : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    conteudo_ = std::string(200000, 'x') + "fim";
    writeFile(path("src.bin"), conteudo_);
  }
  std::string conteudo_;
};

// Runs each method through its successes and failures. Methods 1 and 2 answer 3 when the
// destination folder is missing, while method 4 creates it; method 0 succeeds here like the single
// methods, and an unknown number gives 99.
TEST_F(Copia, ResultCodesOfEveryMethod) {
  writeFile(path("existe.bin"), "old");
  // A regular file stands where method 4 would need a folder, so creating "arquivo/" must fail.
  writeFile(path("arquivo"), "a regular file, not a folder");
  struct Caso {
    int metodo;
    std::string origem, destino;
    int codigo;
    bool copia;  // the destination holds the source afterwards
  } casos[] = {
      {1, "src.bin", "m1.bin", 0, true},
      {2, "src.bin", "m2.bin", 0, true},
      {3, "src.bin", "m3.bin", 0, true},
      {3, "src.bin", "existe.bin", 5, false},  // never overwrites
      {4, "src.bin", "novo/pasta/m4.bin", 0, true},
      {4, "falta.bin", "m4b.bin", 6, false},
      {4, "src.bin", "arquivo/m4c.bin", 3, false},  // its folder cannot be created
      {0, "src.bin", "m0.bin", 0, true},
      {1, "falta.bin", "m1b.bin", 2, false},  // reported, not thrown
      {2, "falta.bin", "m2b.bin", 2, false},
      {2, "src.bin", "sem/pasta/m2c.bin", 3, false},
      {1, "src.bin", "sem/pasta/m1c.bin", 3, false},
      {9, "src.bin", "m9.bin", 99, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE("method " + std::to_string(c.metodo) + " " + c.origem + " -> " + c.destino);
    const auto r = qlArq::copiaArquivoVariasFormas(path(c.origem), path(c.destino), c.metodo);
    EXPECT_EQ(r, c.codigo);
    // The content is compared only for the cases that promise a copy; failed cases are judged by
    // their code and by the two checks after the loop.
    if (c.copia) {
      EXPECT_EQ(readFile(path(c.destino)), conteudo_);
    }
  }
  EXPECT_EQ(readFile(path("existe.bin")), "old");
  EXPECT_FALSE(exists(path("m9.bin")));
}

TEST_F(Copia, LowLevelCopyKeepsTimeAndMode) {
  ::chmod(path("src.bin").c_str(), 0640);
  // The first entry is the access time and the second the modification time. Both lie far in the
  // past, so a copy stamped with the current time cannot match.
  struct timespec t[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, path("src.bin").c_str(), t, 0);
  ASSERT_EQ(qlArq::copiaArquivoVariasFormas(path("src.bin"), path("m2.bin"), 2), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path("m2.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  // The mask drops the file type bits and keeps only the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Both methods call back once per block, but with different units. Three blocks of 65536 make
// 196608 bytes and the fourth holds the remaining 3395. After the first block the stream copy
// reports 33 of 100 (32.77 percent, rounded), the low-level copy 65536 of 200003.
TEST_F(Copia, ProgressOfStreamAndLowLevelCopies) {
  std::vector<std::pair<std::int64_t, std::int64_t>> chamadas;
  auto proc = [&](std::int64_t m, std::int64_t p) { chamadas.emplace_back(m, p); };
  ASSERT_EQ(qlArq::copiaArquivoVariasFormas(path("src.bin"), path("m1.bin"), 1, proc, 65536), 0);
  ASSERT_EQ(chamadas.size(), 4u);  // 200003 bytes in 64 KiB blocks
  EXPECT_EQ(chamadas.front(), Par(100, 33));
  EXPECT_EQ(chamadas.back(), Par(100, 100));
  // Emptied so that the second copy's calls are counted alone.
  chamadas.clear();
  ASSERT_EQ(qlArq::copiaArquivoVariasFormas(path("src.bin"), path("m2.bin"), 2, proc, 65536), 0);
  ASSERT_EQ(chamadas.size(), 4u);
  EXPECT_EQ(chamadas.front(), Par(200003, 65536));
  EXPECT_EQ(chamadas.back(), Par(200003, 200003));
}

// Every write to /dev/full fails for lack of space, although the device opens normally. The stream
// copy must answer 7 with and without a progress callback.
TEST_F(Copia, ShortWriteGivesSevenAndMethodZeroGoesOn) {
  if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(qlArq::copiaArquivoVariasFormas(path("src.bin"), "/dev/full", 1), 7);
  EXPECT_EQ(qlArq::copiaArquivoVariasFormas(path("src.bin"), "/dev/full", 1,
                                            [](std::int64_t, std::int64_t) {}),
            7);
  // Method 0 does not stop at the stream copy's 7: every method runs in turn and
  // the answer is the last one's (the shell copy's 4).
  EXPECT_EQ(qlArq::copiaArquivoVariasFormas(path("src.bin"), "/dev/full", 0), 4);
}

// Opening the destination for writing could empty the source when both are the same file. The
// second path adds "/./", so comparing the names as plain text would not notice it.
TEST_F(Copia, SourceOntoItselfIsLeftIntact) {
  for (int m : {0, 1, 2, 4}) {
    EXPECT_EQ(qlArq::copiaArquivoVariasFormas(path("src.bin"), path("src.bin"), m), 0) << m;
    EXPECT_EQ(qlArq::copiaArquivoVariasFormas(path("src.bin"), root() + "/./src.bin", m), 0) << m;
  }
  EXPECT_EQ(readFile(path("src.bin")), conteudo_);
}

// The code alone picks the text when the second argument is false. Codes 0 and 99 have none, and 0
// stays empty even when the system part is asked for.
TEST(RetornaErroCopia, TextsOfTheCodes) {
  const std::pair<int, std::string> textos[] = {
      {0, ""},
      {1, "Arquivo em uso/impossivel escrita.\r\n"},
      {2, "Origem ñ encontrada ou ñ é possível ter acesso restrito ao arquivo.\r\n"},
      {3, "Ñ foi possivel criar/abrir o arquivo.\r\n"},
      {4, "Ñ foi possivel copiar/Erro desconhecido.\r\n"},
      {5, "Erro na cópia. Tamanhos diferentes.\r\n"},
      {6, "Arquivo de origem ñ existe.\r\n"},
      {7, "Não foi possível escrever o arquivo no destino.\r\n"},
      {99, ""},
  };
  for (const auto& [codigo, texto] : textos)
    EXPECT_EQ(qlArq::retornaErroCopia(codigo, false), texto) << codigo;
  EXPECT_EQ(qlArq::retornaErroCopia(0, true), "");
}

TEST_F(Copia, SystemPartFollowsTheText) {
  ASSERT_EQ(qlArq::copiaArquivoVariasFormas(path("src.bin"), path("sem/pasta/x"), 2), 3);
  const std::string esperado =
      "Ñ foi possivel criar/abrir o arquivo.\r\nMensagem do sistema operacional: [ " +
      platform::systemMessage(ENOENT) + " ]";
  EXPECT_EQ(qlArq::retornaErroCopia(3, true), esperado);
  const std::string soSistema = qlArq::retornaErroCopia(99, true);
  EXPECT_EQ(soSistema.rfind("Mensagem do sistema operacional: [ ", 0), 0u) << soSistema;

  // Operations that hand back their own error (here "not a folder") leave the copy's
  // system part as it was.
  TaryDinStr lista;
  std::int64_t tamanho = 0;
  std::string erro;
  qlArq::dirPasta(path("src.bin/*"), lista, "A", false, false);
  EXPECT_EQ(qlArq::fileSize(path("src.bin/x")), -1);
  EXPECT_FALSE(qlArq::tryFileSize(erro, tamanho, path("src.bin/x")));
  EXPECT_FALSE(qlArq::isArqInUse(path("src.bin/x")));
  EXPECT_EQ(qlArq::retornaErroCopia(3, true), esperado);
}

// The steps share d.bin: the second leaves it in place, and the third needs it there to make the
// system copy fail with 5. With two attempts that failure is repaired, with one it is the answer.
TEST_F(Copia, RetryingCopy) {
  // A missing source: 6 and no attempt at all.
  EXPECT_EQ(qlArq::tryCopiaArquivoVariasFormas(path("falta.bin"), path("d.bin"), 1, nullptr, 61440,
                                               3, 10),
            6);
  EXPECT_FALSE(exists(path("d.bin")));
  // The system copy fails on an existing destination; the retry clears it away.
  writeFile(path("d.bin"), "old");
  EXPECT_EQ(
      qlArq::tryCopiaArquivoVariasFormas(path("src.bin"), path("d.bin"), 3, nullptr, 61440, 2, 10),
      0);
  EXPECT_EQ(readFile(path("d.bin")), conteudo_);
  // One attempt only: the first failure is the answer, and it granted full control
  // on both files.
  ::chmod(path("src.bin").c_str(), 0600);
  EXPECT_EQ(
      qlArq::tryCopiaArquivoVariasFormas(path("src.bin"), path("d.bin"), 3, nullptr, 61440, 1, 10),
      5);
  struct stat st {};
  ASSERT_EQ(::stat(path("src.bin").c_str(), &st), 0);
  // The mode was set to 0600 just before, so 0666 can only come from the failed attempt.
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  // Every attempt fails: the last code comes back and nothing throws.
  EXPECT_EQ(qlArq::tryCopiaArquivoVariasFormas(path("src.bin"), path("sem/pasta/d"), 2, nullptr,
                                               61440, 3, 5),
            3);
}

}  // namespace
