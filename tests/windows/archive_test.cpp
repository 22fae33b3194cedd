// The archive class on Windows, under wine: the carried 7z.dll of this program's word
// size is the component. Debian's 7z is the independent oracle: archives it wrote (7z
// and zip, with and without a password) are listed, tested and extracted by us, and the
// archives we write pass its "7z t". Entry names that leave the target are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/fileattr.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "util/ql7zip.h"

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

const std::map<std::string, std::string> kUtf8{{"LC_ALL", "C.UTF-8"}};

testsupport::RunResult z7(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/7z");
  return run(args, kUtf8, 60000);
}

// The names with "/" between their parts (the library answers the system's "\").
std::set<std::string> semBarraInvertida(const TaryDinStr& nomes) {
  std::set<std::string> r;
  for (std::string n : nomes) {
    std::replace(n.begin(), n.end(), '\\', '/');
    r.insert(n);
  }
  return r;
}

class ArchiveWin32 : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // The library is written from this program's resources into the sandbox, never
    // beside the program.
    ql7zip::setDirDLL(path("libs"));
    platform::createDirectories(path("libs"));
    platform::createDirectories(path("src/ação/vazia"));
    writeFile(path("src/ação/ü.txt"), "olá mundo\n");
    std::string bin;
    for (int i = 0; i < 200000; ++i) bin.push_back(static_cast<char>((i * 2654435761u) >> 13));
    writeFile(path("src/bin.dat"), bin);
  }
  void TearDown() override {
    ql7zip::setDirDLL("");
    SandboxTest::TearDown();
  }
  void confere(const std::string& pasta) {
    EXPECT_EQ(readFile(pasta + "/src/ação/ü.txt"), "olá mundo\n") << pasta;
    EXPECT_TRUE(readFile(pasta + "/src/bin.dat") == readFile(path("src/bin.dat"))) << pasta;
    EXPECT_TRUE(platform::directoryExists(pasta + "/src/ação/vazia")) << pasta;
  }
  const std::set<std::string> kNomes{"src", "src/ação", "src/ação/vazia", "src/ação/ü.txt",
                                     "src/bin.dat"};
};

TEST_F(ArchiveWin32, TheCarriedLibraryOfThisWordSizeIsTheComponent) {
  const std::string dll = ql7zip::getDLL7z();
  EXPECT_EQ(platform::extractFileName(dll), sizeof(void*) == 8 ? "7z221_64.dll" : "7z221_32.dll");
  ASSERT_TRUE(exists(dll));  // written from the resources on first use
  const std::string pe = readFile(dll);
  ASSERT_GT(pe.size(), 0x200u);
  const auto at = static_cast<unsigned char>(pe[0x3c]) | static_cast<unsigned char>(pe[0x3d]) << 8;
  const int machine =
      static_cast<unsigned char>(pe[at + 4]) | static_cast<unsigned char>(pe[at + 5]) << 8;
  EXPECT_EQ(machine, sizeof(void*) == 8 ? 0x8664 : 0x14c);
}

TEST_F(ArchiveWin32, ReadsWhatDebians7zWrote) {
  struct Caso {
    const char* arquivo;
    std::vector<std::string> opcoes;
    const char* senha;
    bool nomesCifrados;
  } casos[] = {
      {"plain.7z", {}, "", false},
      {"cifrado.7z", {"-psenha", "-mhe=on"}, "senha", true},
      {"plain.zip", {}, "", false},
      {"cifrado.zip", {"-psenha", "-mem=AES256"}, "senha", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.arquivo);
    const std::string a = path(c.arquivo);
    std::vector<std::string> args{"a", "-bd", "-y", a, path("src")};
    args.insert(args.end(), c.opcoes.begin(), c.opcoes.end());
    auto r = z7(args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    TaryDinStr nomes;
    std::string erro;
    ASSERT_TRUE(ql7zip::lista(a, nomes, c.senha, &erro)) << erro;
    EXPECT_EQ(semBarraInvertida(nomes), kNomes);
    EXPECT_TRUE(ql7zip::teste(a, c.senha, &erro)) << erro;
    const std::string destino = path(std::string("x-") + c.arquivo);
    ASSERT_TRUE(ql7zip::descompacta(a, "", destino, c.senha, &erro)) << erro;
    confere(destino);

    if (*c.senha == '\0') continue;
    // Without the password, or with a wrong one: no success, nothing written.
    const std::string sem = path(std::string("sem-") + c.arquivo);
    for (const char* outra : {"", "errada"}) {
      SCOPED_TRACE(outra);
      EXPECT_FALSE(ql7zip::descompacta(a, "", sem, outra, &erro));
      EXPECT_FALSE(erro.empty());
      EXPECT_FALSE(ql7zip::teste(a, outra, &erro));
      EXPECT_FALSE(exists(sem + "/src/ação/ü.txt"));
    }
    EXPECT_EQ(ql7zip::lista(a, nomes, "", &erro), !c.nomesCifrados) << erro;
  }
}

TEST_F(ArchiveWin32, WhatWeWritePassesDebians7z) {
  for (const char* arquivo : {"nosso.7z", "nosso.zip"}) {
    for (const char* senha : {"", "segredo"}) {
      SCOPED_TRACE(std::string(arquivo) + " " + senha);
      const std::string a = path(std::string(*senha ? "c-" : "") + arquivo);
      std::string erro;
      ASSERT_TRUE(ql7zip::Compacta(a, {path("src")}, senha, &erro)) << erro;
      auto r = z7({"t", *senha ? std::string("-p") + senha : std::string("-p-"), a});
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      EXPECT_NE(r.out.find("Everything is Ok"), std::string::npos) << r.out;
      if (*senha) {
        // The password really protects the data.
        EXPECT_NE(z7({"t", "-perrada", a}).exitCode, 0);
      }
      // Debian's 7z extracts the same content.
      const std::string dele = path(std::string("7z-") + (*senha ? "c-" : "") + arquivo);
      // (-o takes the folder glued to it, which the path conversion would miss.)
      ASSERT_TRUE(platform::createDirectories(dele));
      r = run({"/bin/sh", "-c", "cd \"$0\" && exec /usr/bin/7z x -y \"$1\" \"$2\"", dele,
               *senha ? std::string("-p") + senha : std::string("-p-"), a},
              kUtf8, 60000);
      ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
      confere(dele);
    }
  }
}

TEST_F(ArchiveWin32, EntriesOutsideTheTargetAreRefused) {
  platform::createDirectories(path("fora"));
  writeFile(path("fora/alvo.txt"), "original");
  struct Caso {
    const char* arquivo;
    const char* nome;  // a hostile entry after a harmless one, as a Python literal
    bool recusado;     // false: the library itself keeps the name inside the target
  } casos[] = {
      {"pai.zip", "'../evil.txt'", true},
      // Written on a Unix system, the backslash is a character of the name: the
      // library answers it as one (U+F05C) and the entry stays a file in the target.
      {"barra.zip", "'..\\\\evil.txt'", false},
      {"meio.zip", "'a/../../fora/evil.txt'", true},
      {"drive.zip", "'C:/evil.txt'", true},
      {"fluxo.zip", "'ok.txt:evil'", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.arquivo);
    const std::string a = path(c.arquivo);
    auto r = run({"/usr/bin/python3", "-c",
                  std::string("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                              "z.writestr('ok.txt', 'ok')\nz.writestr(zipfile.ZipInfo(") +
                      c.nome + "), 'mal')\nz.close()",
                  a},
                 kUtf8);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string erro;
    EXPECT_EQ(ql7zip::descompacta(a, "", path("alvo/dentro"), "", &erro), !c.recusado) << erro;
    if (c.recusado) {
      EXPECT_NE(erro.find("recusad"), std::string::npos) << erro;
    }
    EXPECT_FALSE(exists(path("fora/evil.txt")));
    EXPECT_FALSE(exists(path("alvo/evil.txt")));
    EXPECT_FALSE(exists(path("evil.txt")));
    EXPECT_EQ(readFile(path("fora/alvo.txt")), "original");
  }
}

// A link already in the target (a symbolic link to a folder outside) is never passed
// through by a later entry.
TEST_F(ArchiveWin32, ALinkAlreadyInTheTargetIsNotFollowed) {
  platform::createDirectories(path("fora"));
  platform::createDirectories(path("alvo"));
  platform::Error e;
  if (!platform::createSymlink(path("fora"), path("alvo/pre"), &e)) {
    // Wine makes none itself (error 50); the host's own link is what it would meet.
    auto ln = run({"/bin/ln", "-s", path("fora"), path("alvo/pre")});
    ASSERT_EQ(ln.exitCode, 0) << ln.err;
  }
  platform::PathStatus st;
  if (!platform::linkStatus(path("alvo/pre"), st) || st.kind != platform::PathKind::Link)
    GTEST_SKIP() << "wine makes no symbolic link itself and shows the host's as a plain "
                    "folder: the guard against links cannot be seen under it";
  auto r = run({"/usr/bin/python3", "-c",
                "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                "z.writestr('pre/evil.txt', 'mal')\nz.close()",
                path("pre.zip")},
               kUtf8);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string erro;
  EXPECT_FALSE(ql7zip::descompacta(path("pre.zip"), "", path("alvo"), "", &erro));
  EXPECT_NE(erro.find("recusad"), std::string::npos) << erro;
  EXPECT_FALSE(exists(path("fora/evil.txt")));
}

}  // namespace
