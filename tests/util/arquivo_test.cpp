// Delete, move, rename, names, waits, in-use test, sizes, listings, program start,
// command line, text files, libraries and permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "util/qon.lib.Arquivo.detail.h"
#include "util/qon.lib.Arquivo.h"
#include "util/qon.lib.Sistema.h"

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

class Arquivo : public testsupport::SandboxTest {
 protected:
  // The closing flag and the parameters belong to the process, not to the fixture, so they would
  // leak into the next test. Resetting them here also covers a test that a failed ASSERT left
  // early.
  void TearDown() override {
    qlSis::setFechandoSistema(false);
    qlSis::setParametros({});
    SandboxTest::TearDown();
  }
  // Returns the nine permission bits, or 0 when the path cannot be examined, so a missing file
  // looks like one with mode 000.
  static unsigned modo(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }
  // The order of a directory listing is not fixed, so results are sorted before they are compared
  // with a literal list.
  static TaryDinStr ordenada(TaryDinStr v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(Arquivo, DeleteWithRetries) {
  // A file that is already gone counts as deleted.
  EXPECT_TRUE(qlArq::delete_(path("falta")));
  writeFile(path("f"), "x");
  EXPECT_FALSE(qlArq::delete_(path("f"), 0, 10));  // no attempt: the file stays
  EXPECT_TRUE(exists(path("f")));
  EXPECT_TRUE(qlArq::delete_(path("f"), 1, 10));
  EXPECT_FALSE(exists(path("f")));
}

// Without the flags an existing destination makes the move fail and leaves both files as they
// were.
TEST_F(Arquivo, MoveNeverOverwritesWithoutFlags) {
  writeFile(path("o"), "origem");
  writeFile(path("d"), "destino");
  EXPECT_FALSE(qlArq::moveFile(path("o"), path("d")));
  EXPECT_EQ(readFile(path("o")), "origem");
  EXPECT_EQ(readFile(path("d")), "destino");
  EXPECT_TRUE(qlArq::moveFile(path("o"), path("novo")));
  EXPECT_EQ(readFile(path("novo")), "origem");
  EXPECT_FALSE(exists(path("o")));
}

TEST_F(Arquivo, MoveOntoExistingDestinationDeletesIt) {
  writeFile(path("o"), "origem");
  writeFile(path("d.exe"), "destino");
  EXPECT_TRUE(qlArq::moveFile(path("o"), path("d.exe"), true, true));
  EXPECT_EQ(readFile(path("d.exe")), "origem");
  // The source has to be checked before the destination is removed. In the reverse order a missing
  // source would lose the existing file with nothing to replace it.
  EXPECT_EQ(qlArq::renomeia(path("falta"), path("d.exe")), false);
  EXPECT_EQ(readFile(path("d.exe")), "origem") << "a missing source must not cost the destination";
}

TEST_F(Arquivo, MoveAsideUnderATimeStampedName) {
  writeFile(path("o"), "origem");
  writeFile(path("d.exe"), "destino");
  // With the last flag false the old destination is kept under another name instead of being
  // deleted.
  ASSERT_TRUE(qlArq::moveFile(path("o"), path("d.exe"), true, false));
  EXPECT_EQ(readFile(path("d.exe")), "origem");
  std::vector<platform::DirEntry> ents;
  // The new name holds the current time and is not returned, so the folder is searched for it.
  ASSERT_TRUE(platform::listDirectory(root(), ents));
  std::string aparte;
  for (const auto& e : ents)
    if (e.name.rfind("d_", 0) == 0) aparte = e.name;  // not the sandbox's "desktop" folder
  // The name is the base "d", "_", 17 time digits, the counter 1, "_" and the old extension. A
  // format such as ddMMyyyyhhmmsszzz gives that length: 8 for the date, 6 for the time and 3 for
  // milliseconds.
  EXPECT_TRUE(std::regex_match(aparte, std::regex(R"(d_\d{17}1_\.exe)"))) << aparte;
  EXPECT_EQ(readFile(path(aparte)), "destino");
}

TEST_F(Arquivo, RenomeiaRandom) {
  std::string novo = "x";
  // A missing source gives true and its own name back, so true alone does not prove that anything
  // was renamed.
  EXPECT_TRUE(qlArq::renomeia_random(path("falta.txt"), "_", novo));
  EXPECT_EQ(novo, path("falta.txt"));

  writeFile(path("a.txt"), "a");
  // The parts go between base and extension: prefix, "_", time, counter, suffix. In the year 2030
  // the result would be aP_20301S.txt.
  EXPECT_TRUE(qlArq::renomeia_random(path("a.txt"), "S", novo, "P", "yyyy", true));
  EXPECT_TRUE(std::regex_match(novo, std::regex(".*/aP_\\d{4}1S\\.txt"))) << novo;
  EXPECT_TRUE(exists(path("a.txt"))) << "only a free name is looked for";

  // The counter skips taken names; without a time format the text is "_" + counter.
  writeFile(path("b_1.txt"), "taken");
  // As b.txt does not exist yet, this call succeeds without touching b_1.txt. The next one finds
  // counter 1 taken and goes on to 2.
  EXPECT_TRUE(qlArq::renomeia_random(path("b.txt"), "", novo, "", ""));  // b.txt missing
  writeFile(path("b.txt"), "b");
  EXPECT_TRUE(qlArq::renomeia_random(path("b.txt"), "", novo, "", ""));
  EXPECT_EQ(novo, path("b_2.txt"));
  EXPECT_EQ(readFile(path("b_1.txt")), "taken");
  EXPECT_EQ(readFile(path("b_2.txt")), "b");

  platform::createDirectories(path("pasta.d"));
  // For a folder the trailing slash is dropped and the text goes after the whole name: pasta.d_1_,
  // not pasta_1_.d.
  EXPECT_TRUE(qlArq::renomeia_random(path("pasta.d/"), "_", novo, "", "", false, true));
  EXPECT_EQ(novo, path("pasta.d_1_"));
  EXPECT_TRUE(platform::directoryExists(novo));
}

// The text goes before the last extension, or replaces the base name when troca is true. A dot
// counts only after the last slash: in "a.b/c" it belongs to the folder, so "_1" gives "a.b/c_1".
TEST(ChangeFileName, Table) {
  struct {
    const char *nome, *texto;
    bool troca;
    const char* esperado;
  } casos[] = {
      {"a/b.txt", "_1", false, "a/b_1.txt"},
      {"a.b/c", "_1", false, "a.b/c_1"},
      {"a/b.tar.gz", "_1", false, "a/b.tar_1.gz"},
      {"a/b.txt", "x", true, "a/x.txt"},
      {"a.b/c", "x", true, "a.b/x"},
      {"b", "_1", false, "b_1"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(qlArq::changeFileName(c.nome, c.texto, c.troca), c.esperado) << c.nome;
}

TEST(FormataDataHora, DelphiStyleTokens) {
  const char* antigo = std::getenv("TZ");
  // The value is copied because the pointer from getenv may stop being valid once setenv changes
  // the variable. The zone is fixed to UTC so that the expected digits do not depend on the
  // machine.
  const std::string tzAntigo = antigo ? antigo : "";
  ::setenv("TZ", "UTC", 1);
  // 2021-03-04 05:06:07.089 UTC
  const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1614834367089LL));
  // Case separates the tokens: MM is the month (03) and mm the minutes (06). nn gives the minutes
  // as well, and zzz pads milliseconds to three digits, so 89 becomes 089.
  EXPECT_EQ(qlarq_detail::formataDataHora("dd/MM/yyyy hh:mm:ss", t), "04/03/2021 05:06:07");
  EXPECT_EQ(qlarq_detail::formataDataHora("ddMMyyyyhhmmsszzz", t), "04032021050607089");
  EXPECT_EQ(qlarq_detail::formataDataHora("yyMMdd_hhnn", t), "210304_0506");
  EXPECT_EQ(qlarq_detail::formataDataHora("yyyyMM", t), "202103");
  // A variable that was not set is removed again, because an empty TZ is not the same as an absent
  // one.
  if (antigo) {
    ::setenv("TZ", tzAntigo.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
}

TEST(NomeTemporario, TargetDotEightDotThree) {
  const std::regex forma(R"(/x/alvo\.exe\.[0-9A-Za-z]{8}\.[0-9A-Za-z]{3})");
  std::set<std::string> vistos;
  bool digito = false, maiuscula = false, minuscula = false;
  for (int i = 0; i < 200; ++i) {
    const std::string n = qlArq::nomeTemporario("/x/alvo.exe");
    ASSERT_TRUE(std::regex_match(n, forma)) << n;
    vistos.insert(n);
    // The prefix "/x/alvo.exe." is 12 characters long, so index 12 is the first generated one. The
    // dot inside the tail fits none of the three classes.
    for (char c : n.substr(12)) {
      digito |= std::isdigit(static_cast<unsigned char>(c)) != 0;
      maiuscula |= std::isupper(static_cast<unsigned char>(c)) != 0;
      minuscula |= std::islower(static_cast<unsigned char>(c)) != 0;
    }
  }
  // The set drops duplicates, so 200 entries mean that no name came up twice.
  EXPECT_EQ(vistos.size(), 200u);
  EXPECT_TRUE(digito && maiuscula && minuscula);
}

TEST_F(Arquivo, WaitsAndInUse) {
  EXPECT_FALSE(qlArq::waitFileExists(path("w"), 2, 5));
  // The file appears only after the wait below has begun, so the wait has to look more than once.
  std::thread t([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    writeFile(path("w"), "w");
  });
  EXPECT_TRUE(qlArq::waitFileExists(path("w"), 50, 20));
  // The wait can end as soon as the name exists, before the text is written. Joining makes sure
  // that the writer has closed the file before it is tested for use.
  t.join();

  EXPECT_FALSE(qlArq::isArqInUse(path("falta")));
  EXPECT_FALSE(qlArq::isArqInUse(path("w")));
  writeFile(path("ro"), "r");
  ::chmod(path("ro").c_str(), 0444);
  // A file without write permission is reported as in use, although no one holds it.
  EXPECT_TRUE(qlArq::isArqInUse(path("ro")));

  platform::LockFile lock;
  // The lock is taken by this same process, and the test for use must still see it.
  ASSERT_TRUE(lock.tryLock(path("w")));
  EXPECT_TRUE(qlArq::isArqInUse(path("w")));
  // True means that the file was still in use when the time ran out; false means that it became
  // free.
  EXPECT_TRUE(qlArq::waitIsArqInUse(path("w"), 200));
  int chamadas = 0;
  // The callback can end the wait by returning false. The first call gives 1 < 2, so waiting goes
  // on; the second gives 2 < 2 and stops it, long before the limit.
  EXPECT_TRUE(qlArq::waitIsArqInUse(path("w"), 60000, [&] { return ++chamadas < 2; }));
  EXPECT_EQ(chamadas, 2);
  qlSis::setFechandoSistema(true);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(qlArq::waitIsArqInUse(path("w"), 60000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  qlSis::setFechandoSistema(false);

  // Freed while waiting: false.
  platform::LockFile outro;
  writeFile(path("v"), "v");
  ASSERT_TRUE(outro.tryLock(path("v")));
  std::thread libera([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    outro.release();
    writeFile(path("v"), "v");
  });
  // The lock goes after about 150 ms, far below the limit, so false can only come from the release
  // being noticed.
  EXPECT_FALSE(qlArq::waitIsArqInUse(path("v"), 10000));
  // The thread uses outro by reference and must end before that object is destroyed.
  libera.join();
}

TEST_F(Arquivo, WaitEndsWhenClosing) {
  // The flag is not cleared in this test; TearDown does it.
  qlSis::setFechandoSistema(true);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(qlArq::waitFileExists(path("nunca"), 250, 1000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

TEST_F(Arquivo, Sizes) {
  writeFile(path("s"), "12345");
  EXPECT_EQ(qlArq::fileSize(path("s")), 5);
  // A missing file gives -1, which keeps it apart from an empty file of size 0.
  EXPECT_EQ(qlArq::fileSize(path("falta")), -1);
  std::string erro;
  std::int64_t tam = 0;
  EXPECT_TRUE(qlArq::tryFileSize(erro, tam, path("s")));
  EXPECT_EQ(tam, 5);
  EXPECT_FALSE(qlArq::tryFileSize(erro, tam, path("falta")));
  EXPECT_EQ(erro, "O arquivo \"" + path("falta") + "\" não existe");
}

TEST_F(Arquivo, DirPasta) {
  writeFile(path("l/a.txt"), "a");
  writeFile(path("l/b.log"), "b");
  platform::createDirectories(path("l/sub"));
  platform::createDirectories(path("l/ro"));
  ::chmod(path("l/ro").c_str(), 0555);  // a read-only folder is still a folder
  // The leftover entry shows that each call replaces the list instead of adding to it.
  TaryDinStr l{"lixo"};
  qlArq::dirPasta(path("l/*"), l, "A");
  EXPECT_EQ(ordenada(l), (TaryDinStr{"a.txt", "b.log"}));
  // The pattern "*.*" also matches names without a dot, such as "ro" and "sub".
  qlArq::dirPasta(path("l/*.*"), l, "D");
  EXPECT_EQ(ordenada(l), (TaryDinStr{"ro", "sub"}));
  qlArq::dirPasta(path("l/*"), l, "AD");
  // Two files and two folders: the entries "." and ".." are not listed.
  EXPECT_EQ(l.size(), 4u);
  qlArq::dirPasta(path("l/?.txt"), l, "A", true);
  EXPECT_EQ(l, (TaryDinStr{path("l/a.txt")}));
  // The last flag adds the date and time in brackets, with a space after the closing one. Only the
  // shape is checked, since the time is that of the run.
  qlArq::dirPasta(path("l/a*"), l, "A", false, true);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_TRUE(std::regex_match(l[0], std::regex(R"(a\.txt \[ \d\d/\d\d/\d{4} \d\d:\d\d:\d\d \] )")))
      << l[0];
  qlArq::dirPasta(path("falta/*"), l, "AD");
  EXPECT_TRUE(l.empty());
}

// What counts as a file and as a folder is the entry's attribute word, by the table: a
// read-only folder (17) is a folder, a system folder whose word is outside the table
// (8212) and an unusual file word (8228) are neither, whatever the folder bit says.
TEST(ArquivoAtributos, EntriesCountByTheirAttributeWord) {
  struct Caso {
    std::uint32_t atributos;
    bool pasta;  // the entry's own folder bit
    bool arquivo, diretorio;
  } casos[] = {
      {32, false, true, false},    {128, false, true, false},    {2080, false, true, false},
      {8228, false, false, false}, {64, false, false, false},    {17, true, false, true},
      {48, true, false, true},     {1243048, true, false, true}, {8212, true, false, false},
      {52, true, false, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.atributos);
    const TSearchRec r{"entrada", c.pasta, c.atributos};
    EXPECT_EQ(qlArq::arquivoValido(r), c.arquivo);
    EXPECT_EQ(qlArq::diretorioValido(r), c.diretorio);
  }
  for (const char* n : {".", ".."}) {
    EXPECT_FALSE(qlArq::diretorioValido(TSearchRec{n, true, 16}));
    EXPECT_FALSE(qlArq::arquivoValido(TSearchRec{n, false, 32}));
  }
}

TEST_F(Arquivo, AbreStartsAProgram) {
  writeFile(path("run.sh"), "#!/bin/sh\necho \"$1\" > \"$2\"\n");
  ::chmod(path("run.sh").c_str(), 0755);
  // The quotes keep "dois termos" together as the script's first argument; the output path becomes
  // the second.
  EXPECT_TRUE(qlArq::abre(path("run.sh"), "\"dois termos\" " + path("saida")));
  ASSERT_TRUE(qlArq::waitFileExists(path("saida"), 100, 50));
  // The shell creates the output file before echo fills it, so existence is not enough. The text
  // is polled for up to 100 times 20 ms.
  for (int i = 0; i < 100 && readFile(path("saida")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(readFile(path("saida")), "dois termos\n");
  int resposta = 0;
  EXPECT_FALSE(qlArq::shellAbre(path("falta"), "", &resposta));
  EXPECT_EQ(resposta, 2);
}

TEST_F(Arquivo, AbreOpensADocumentWithTheDesktopOpener) {
  const char* antigo = std::getenv("PATH");
  const std::string pathAntigo = antigo ? antigo : "";
  // PATH is narrowed to this empty folder so that an opener installed on the machine cannot be
  // found. The script added later still runs, because it names /bin/sh in full and echo is built
  // into the shell.
  platform::createDirectories(path("bin"));
  writeFile(path("doc.xyz"), "documento");
  // No opener for documents: "OPEN", the default verb and "EDIT" all answer 31.
  ::setenv("PATH", path("bin").c_str(), 1);
  int resposta = 0;
  EXPECT_FALSE(qlArq::shellAbre(path("doc.xyz"), "", &resposta));
  EXPECT_EQ(resposta, 31);
  // An opener that records what it was asked to open.
  writeFile(path("bin/xdg-open"), "#!/bin/sh\necho \"$1\" > " + path("aberto") + "\n");
  ::chmod(path("bin/xdg-open").c_str(), 0755);
  EXPECT_TRUE(qlArq::abre(path("doc.xyz")));
  ::setenv("PATH", pathAntigo.c_str(), 1);
  ASSERT_TRUE(qlArq::waitFileExists(path("aberto"), 100, 50));
  for (int i = 0; i < 100 && readFile(path("aberto")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(readFile(path("aberto")), path("doc.xyz") + "\n");
}

TEST_F(Arquivo, JuntaParametros) {
  qlSis::setParametros({"-f", "c:\\dir com espaco\\", "-F", "x", "-f"});
  // The backslash before the closing quote is doubled; a single one would escape the quote and run
  // the following parameters into this one.
  EXPECT_EQ(qlArq::juntaParametros(1, false), "-f \"c:\\dir com espaco\\\\\" -F x -f");
  // With true, later repeats are dropped without regard to case: "-F" and the last "-f" both go,
  // and "x" stays.
  EXPECT_EQ(qlArq::juntaParametros(1, true), "-f \"c:\\dir com espaco\\\\\" x");
  // Positions count from 1, so 4 starts at "x". A start past the last of the five parameters gives
  // empty text.
  EXPECT_EQ(qlArq::juntaParametros(4, false), "x -f");
  EXPECT_EQ(qlArq::juntaParametros(6, false), "");
  // The quoting survives the command-line split of the started program.
  EXPECT_EQ(platform::splitCommandLine(qlArq::juntaParametros(2, false))[0],
            "c:\\dir com espaco\\");
}

TEST_F(Arquivo, TextFiles) {
  std::string s = "intacto";
  EXPECT_TRUE(qlArq::readStr("", s));
  EXPECT_EQ(s, "intacto");
  // A failed read leaves the caller's text untouched.
  EXPECT_FALSE(qlArq::readStr(path("falta"), s));
  EXPECT_EQ(s, "intacto");

  // The byte E1 is "á" in the single-byte code page, and the result is UTF-8. Reading into one
  // string drops line breaks, so the two lines run together.
  writeFile(path("ansi"), "ol\xE1\r\nmundo\r\n");
  ASSERT_TRUE(qlArq::readStr(path("ansi"), s));
  EXPECT_EQ(s, "olámundo");
  writeFile(path("bom8"),
            "\xEF\xBB\xBF"
            "ação\nfim");
  ASSERT_TRUE(qlArq::readStr(path("bom8"), s, true));
  EXPECT_EQ(s, "açãofim");
  // The length is given because the text holds zero bytes and would otherwise be cut at the first:
  // 2 bytes of byte order mark plus 5 characters of 2 bytes make 12.
  writeFile(path("bom16"), std::string("\xFF\xFE"
                                       "a\0\xE7\0\r\0\n\0z\0",
                                       12));
  ASSERT_TRUE(qlArq::readStr(path("bom16"), s, true));
  EXPECT_EQ(s, "açz");

  TaryDinStr linhas;
  writeFile(path("utf8"), "ação\r\nb\n");
  ASSERT_TRUE(qlArq::readStr(path("utf8"), linhas, true));
  EXPECT_EQ(linhas, (TaryDinStr{"ação", "b"}));
  // Each line is decoded by itself: the first is valid UTF-8, the second is not and is read as
  // single-byte text. One bad line must not spoil the others.
  writeFile(path("misto"), "ação\r\nol\xE1\r\n");
  ASSERT_TRUE(qlArq::readStr(path("misto"), linhas, true));
  EXPECT_EQ(linhas, (TaryDinStr{"ação", "olá"}));
  ASSERT_TRUE(qlArq::readStr(path("misto"), linhas, true, true));
  EXPECT_EQ(linhas, (TaryDinStr{"ação", "olá"}));
  ASSERT_TRUE(qlArq::readStr(path("utf8"), linhas, false));
  // With the flag false the UTF-8 bytes are read one by one, so the two bytes of "ç" (C3 A7)
  // become "Ã§".
  EXPECT_EQ(linhas[0], "aÃ§Ã£o");

  EXPECT_TRUE(qlArq::saveStr("", path("vazio")));
  EXPECT_FALSE(exists(path("vazio")));
  EXPECT_TRUE(qlArq::saveStr("olá", path("t")));
  // A second save appends a line; only the third argument makes it replace the file.
  EXPECT_TRUE(qlArq::saveStr("mais", path("t")));
  EXPECT_EQ(readFile(path("t")), "ol\xE1\r\nmais\r\n");
  EXPECT_TRUE(qlArq::saveStr("novo", path("t"), true));
  EXPECT_EQ(readFile(path("t")), "novo\r\n");

  // An empty list succeeds without creating a file.
  EXPECT_TRUE(qlArq::writeStr(path("w"), {}));
  EXPECT_FALSE(exists(path("w")));
  EXPECT_TRUE(qlArq::writeStr(path("w"), {"ação", "b"}, true, true));
  EXPECT_EQ(readFile(path("w")), "ação\r\nb\r\n");
  // With both flags false the line is added after the existing ones and "é" becomes the single
  // byte E9, so one file can hold both encodings.
  EXPECT_TRUE(qlArq::writeStr(path("w"), {"é"}, false, false));
  EXPECT_EQ(readFile(path("w")), "ação\r\nb\r\n\xE9\r\n");
  // A missing folder is not created, and the write fails.
  EXPECT_FALSE(qlArq::writeStr(path("sem/pasta/w"), {"x"}));
  EXPECT_FALSE(qlArq::saveStr("x", path("sem/pasta/w")));
}

TEST_F(Arquivo, LoadDll) {
  EXPECT_EQ(qlArq::loadDll(path("falta.so")), 0u);
  // A bare name is looked up by the system's loader, not in the sandbox.
  EXPECT_NE(qlArq::loadDll("libm.so.6"), 0u);
}

TEST_F(Arquivo, PermissionsForEveryone) {
  std::string erro = "intacto";
  EXPECT_FALSE(lws::trySetPermissaoCompletaArq(path("falta"), &erro));
  // The error text is not written for a missing file, so a caller cannot count on a message after
  // every failure.
  EXPECT_EQ(erro, "intacto");
  writeFile(path("f"), "x");
  ::chmod(path("f").c_str(), 0600);
  EXPECT_FALSE(lws::trySetPermissaoCompletaArq(path("f") + "\\\\x", &erro));
  EXPECT_TRUE(lws::trySetPermissaoCompletaArq(path("f"), &erro));
  // Files get read and write for everyone but not execute; folders below get 0777, since entering
  // one needs the execute bit.
  EXPECT_EQ(modo(path("f")), 0666u);
  platform::createDirectories(path("d"));
  ::chmod(path("d").c_str(), 0700);
  EXPECT_FALSE(lws::trySetPermissaoCompletaDir(path("falta")));
  // The folder grant works only with elevation, so the expected answer follows the account that
  // runs the test.
  EXPECT_EQ(lws::trySetPermissaoCompletaDir(path("d")), lws::isAdmin());
  if (lws::isAdmin()) {
    EXPECT_EQ(modo(path("d")), 0777u);
  }
}

}  // namespace
