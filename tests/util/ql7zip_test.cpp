// ql7zip against the 7z program as an independent oracle: archives it wrote are read
// by us, archives we wrote are listed and tested by it. Hostile entry names, links,
// passwords, damaged and empty archives.
#include "util/ql7zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "support/test_support.h"
#include "util/ql7zip.detail.h"

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

// Passed to 7z and Python only. The entry names are not ASCII, so these programs need a UTF-8
// locale to read and print them unchanged, whatever locale the test process itself has.
const std::map<std::string, std::string> kUtf8{{"LC_ALL", "C.UTF-8"}};

// Puts the program's path in front of the arguments and hands back the result without checking it.
// Each caller judges the exit code itself, because some tests expect 7z to fail, as with a wrong
// password.
testsupport::RunResult z7(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/7z");
  return run(args, kUtf8);
}

// The script goes to Python as one argument, and the callers paste paths into it between single
// quotes, so a path must not hold a quote or a backslash. A failed ASSERT here returns from this
// helper only; the calling test records the failure but goes on.
void py(const std::string& script) {
  auto r = run({"/usr/bin/python3", "-c", script}, kUtf8);
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Reads the technical listing, where an entry's name stands on a line such as "Path =
// src/bin.dat"; dropping the first 7 characters leaves "src/bin.dat". The archive's own path is
// skipped if it appears in that form. The set makes the comparison independent of the order in
// which entries were stored.
std::set<std::string> pathsBy7z(const std::string& pacote, const std::string& senha = "") {
  std::vector<std::string> args{"l", "-ba", "-slt"};
  if (!senha.empty()) args.push_back("-p" + senha);
  args.push_back(pacote);
  auto r = z7(args);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::set<std::string> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Path = ", 0) == 0 && line.substr(7) != pacote) out.insert(line.substr(7));
  return out;
}

// Regular files below pasta (0 when it does not exist).
std::size_t arquivosEm(const std::string& pasta) {
  // The error code keeps the iterator from throwing. For a missing folder ec is set at once, so
  // the loop body does not run and the count stays 0. An error while stepping also ends the loop,
  // with the count reached so far.
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(pasta, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) ++n;
  return n;
}

// Builds one source tree under "src" for each test and holds the two ways of checking a copy of
// it: kNomes for listings and confere for extracted files. The tree, the names and the files
// compared describe the same thing, so a change to one needs the same change in the others.
class Ql7zipTest : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // Non-ASCII names: the test process keeps the "C" locale, as the installer does.
    ::mkdir(path("src").c_str(), 0755);
    ::mkdir(path("src/ação").c_str(), 0755);
    ::mkdir(path("src/vazio").c_str(), 0755);
    writeFile(path("src/ação/ü.txt"), "olá mundo\n");
    writeFile(path("src/日本.txt"), std::string(5000, 'x'));
    std::string bin;
    // The product wraps modulo 2^32 and the cast keeps its bits 13 to 20, so the bytes are the
    // same on every run yet vary along the file. For i = 0 the byte is 0x00, for i = 1 it is 0xBB.
    // This gives the archives less regular content than the 5000 equal letters above.
    for (int i = 0; i < 300000; ++i) bin.push_back(static_cast<char>((i * 2654435761u) >> 13));
    writeFile(path("src/bin.dat"), bin);
  }
  // Folders count as entries and are written without a final slash. "src" itself is among them
  // because packing a folder stores it under its own last name, not only its contents.
  const std::set<std::string> kNomes{"src",       "src/ação",     "src/ação/ü.txt",
                                     "src/vazio", "src/日本.txt", "src/bin.dat"};

  // Compares contents byte by byte with the source tree, so the source must still be unchanged
  // when this runs. The expectations do not stop the test, which lets one run report every file
  // that differs.
  void confere(const std::string& pasta) {
    for (const char* f : {"ação/ü.txt", "日本.txt", "bin.dat"})
      EXPECT_EQ(readFile(pasta + "/src/" + f), readFile(path(std::string("src/") + f)))
          << pasta << " " << f;
    // The empty folder needs its own check: no file lies in it, so it exists after extraction only
    // if its own entry was honoured.
    struct stat st {};
    EXPECT_EQ(::stat((pasta + "/src/vazio").c_str(), &st), 0);
  }
};

TEST_F(Ql7zipTest, ReadsArchivesWrittenBy7z) {
  for (const char* tipo : {"7z", "zip"}) {
    SCOPED_TRACE(tipo);
    const std::string pacote = path(std::string("by7z.") + tipo);
    auto r = z7({"a", std::string("-t") + tipo, pacote, path("src")});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::string erro, lista;
    ASSERT_TRUE(ql7zip::descompacta(pacote, "", path(std::string("out-") + tipo), "", &erro))
        << erro;
    confere(path(std::string("out-") + tipo));

    // The list form: names joined with ";", nothing written.
    ASSERT_TRUE(ql7zip::descompacta(pacote, "", path("lista"), "", &erro, {}, {}, false, &lista))
        << erro;
    std::set<std::string> nomes;
    std::istringstream in(lista);
    // A folder may be listed with a final slash, so "src/vazio/" and "src/vazio" are brought to
    // the same form before the comparison with kNomes.
    for (std::string n; std::getline(in, n, ';');)
      nomes.insert(n.back() == '/' ? n.substr(0, n.size() - 1) : n);
    EXPECT_EQ(nomes, kNomes);
    EXPECT_FALSE(exists(path("lista/src")));
    EXPECT_TRUE(ql7zip::teste(pacote, "", &erro)) << erro;
  }
}

TEST_F(Ql7zipTest, ArchivesWeWriteAreSoundFor7z) {
  for (const char* ext : {".7z", ".zip"}) {
    SCOPED_TRACE(ext);
    const std::string pacote = path(std::string("ours") + ext);
    std::string erro;
    ASSERT_TRUE(ql7zip::Compacta(pacote, {path("src")}, "", &erro)) << erro;
    // Three separate checks by 7z follow: the names in the listing, the integrity test, and a real
    // extraction whose files are compared with the source. An archive could pass the first two and
    // still hold the wrong content.
    EXPECT_EQ(pathsBy7z(pacote), kNomes);
    auto t = z7({"t", pacote});
    EXPECT_EQ(t.exitCode, 0) << t.out;
    auto x = z7({"x", "-o" + path(std::string("x") + ext), pacote});
    ASSERT_EQ(x.exitCode, 0) << x.out;
    confere(path(std::string("x") + ext));
  }
  // A password on zip: 7z needs it, and refuses a wrong one.
  std::string erro;
  ASSERT_TRUE(ql7zip::Compacta(path("senha.zip"), {path("src")}, "segredo", &erro)) << erro;
  EXPECT_EQ(z7({"t", "-psegredo", path("senha.zip")}).exitCode, 0);
  EXPECT_NE(z7({"t", "-perrado", path("senha.zip")}).exitCode, 0);
  ASSERT_TRUE(ql7zip::descompacta(path("senha.zip"), "", path("out"), "segredo", &erro)) << erro;
  confere(path("out"));
  // A self-extracting program cannot be written here; a failed write keeps no file.
  EXPECT_FALSE(ql7zip::Compacta(path("sfx.7z"), {path("src")}, "", &erro, {}, true));
  EXPECT_FALSE(ql7zip::Compacta(path("nada.7z"), {path("nao-existe")}, "", &erro));
  EXPECT_FALSE(exists(path("nada.7z")));
  // A .7z goes through the library first; a tree with a link, which the library does not
  // write, is still written whole (by the component).
  ASSERT_EQ(::symlink("日本.txt", path("src/elo").c_str()), 0);
  ASSERT_TRUE(ql7zip::Compacta(path("elo.7z"), {path("src")}, "", &erro)) << erro;
  // The link is made only after the archives above were written, so kNomes stays without it and
  // the extra name goes into a copy. The link's own entry must be listed, not just the file it
  // points to.
  auto comElo = kNomes;
  comElo.insert("src/elo");
  EXPECT_EQ(pathsBy7z(path("elo.7z")), comElo);
  EXPECT_EQ(z7({"t", path("elo.7z")}).exitCode, 0);
}

TEST_F(Ql7zipTest, Passwords) {
  // Both rows are zip files written by 7z, one with its default zip encryption and one with
  // AES-256, so that the same password checks run against two kinds of encryption.
  struct Caso {
    const char* nome;
    std::vector<std::string> args;
  } casos[] = {{"zipcrypto.zip", {"-tzip"}}, {"aes.zip", {"-tzip", "-mem=AES256"}}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    std::vector<std::string> a{"a"};
    a.insert(a.end(), c.args.begin(), c.args.end());
    a.insert(a.end(), {"-pcerta", path(c.nome), path("src")});
    ASSERT_EQ(z7(a).exitCode, 0);
    std::string erro;
    EXPECT_FALSE(ql7zip::descompacta(path(c.nome), "", path("errada"), "errada", &erro));
    // Only the wrong password is held to this message. For the absent password below, the test
    // asks for failure and no finished files, but leaves the wording open.
    EXPECT_NE(erro.find("Senha incorreta"), std::string::npos) << erro;
    EXPECT_FALSE(ql7zip::descompacta(path(c.nome), "", path("sem"), "", &erro));
    // Neither route leaves a file it could not finish.
    EXPECT_EQ(arquivosEm(path("errada")), 0u);
    EXPECT_EQ(arquivosEm(path("sem")), 0u);
    EXPECT_FALSE(ql7zip::teste(path(c.nome), "errada", &erro));
    ASSERT_TRUE(ql7zip::descompacta(path(c.nome), "", path("certa"), "certa", &erro)) << erro;
    confere(path("certa"));
    EXPECT_TRUE(ql7zip::teste(path(c.nome), "certa", &erro)) << erro;
    // Both rows extract into the same folder "certa". Changing this file after the first row means
    // that confere in the second row passes only if extraction replaces an existing file by
    // default. Giving each row its own folder would lose that check.
    writeFile(path("certa/src/ação/ü.txt"), "mudado");
  }
  // An AES-encrypted 7z is beyond the component: it falls back to the library route.
  ASSERT_EQ(z7({"a", "-t7z", "-pcerta", "-mhe=off", path("aes.7z"), path("src")}).exitCode, 0);
  std::string erro;
  // The result is kept instead of asserted because the right answer depends on the build: success
  // where the library can be used, otherwise a failure whose message names the library route.
  const bool ok = ql7zip::descompacta(path("aes.7z"), "", path("aes"), "certa", &erro);
  if (ql7zip_detail::bibliotecaDisponivel()) {
    ASSERT_TRUE(ok) << erro;
    confere(path("aes"));
    EXPECT_TRUE(ql7zip::teste(path("aes.7z"), "certa", &erro)) << erro;
    EXPECT_FALSE(ql7zip::teste(path("aes.7z"), "errada", &erro));
    EXPECT_FALSE(ql7zip::descompacta(path("aes.7z"), "", path("aes2"), "errada", &erro));
    EXPECT_NE(erro.find("Rota da biblioteca: Senha incorreta"), std::string::npos) << erro;
    EXPECT_FALSE(exists(path("aes2/src/ação/ü.txt")));
  } else {
    EXPECT_FALSE(ok);
    EXPECT_NE(erro.find("Rota da biblioteca"), std::string::npos) << erro;
    EXPECT_FALSE(exists(path("aes/src/ação/ü.txt")));
  }
}

TEST_F(Ql7zipTest, DamagedAndEmptyArchives) {
  ASSERT_EQ(z7({"a", "-t7z", path("bom.7z"), path("src")}).exitCode, 0);
  std::string dados = readFile(path("bom.7z"));
  std::string danificado = dados;
  // XOR with a non-zero value changes each of these 32 bytes for certain. A 7z file opens with a
  // 32-byte header, so bytes 64 to 95 lie behind it and the file still looks like a 7z. The
  // archive must be at least 96 bytes long, which the contents of the source tree ensure.
  for (size_t i = 64; i < 96; ++i) danificado[i] = static_cast<char>(danificado[i] ^ 0x5a);
  writeFile(path("danificado.7z"), danificado);
  // A 7z keeps its directory of entries at the end of the file, so cutting off the second half
  // loses it while the signature at the start remains.
  writeFile(path("truncado.7z"), dados.substr(0, dados.size() / 2));
  writeFile(path("vazio.bin"), "");
  writeFile(path("texto.7z"), "isto não é um pacote\n");
  // Texts that libarchive's other readers take for archives (its file lists): no
  // format of ours, so nothing is listed or written.
  writeFile(path("palavras.zip"), "Era uma vez.\n");
  writeFile(path("mtree.zip"), "#mtree\nfoo type=file\n");
  writeFile(path("grande.zip"), "big type=file size=100000\n");
  const struct {
    const char* f;
    bool semFormato;  // no archive at all: nothing is listed or written
  } casos[] = {{"danificado.7z", false}, {"truncado.7z", false}, {"vazio.bin", true},
               {"texto.7z", true},       {"palavras.zip", true}, {"mtree.zip", true},
               {"grande.zip", true}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.f);
    std::string erro;
    const std::string saida = path(std::string("out-") + c.f);
    EXPECT_FALSE(ql7zip::teste(path(c.f), "", &erro));
    EXPECT_FALSE(erro.empty());
    EXPECT_FALSE(ql7zip::descompacta(path(c.f), "", saida, "", &erro));
    EXPECT_FALSE(erro.empty());
    // The damaged and the truncated file did start as archives, so the test only demands that they
    // fail with a message. What may be listed or left on disk is checked just for the inputs that
    // are no archive at all.
    if (!c.semFormato) continue;
    TaryDinStr nomes;
    EXPECT_FALSE(ql7zip::lista(path(c.f), nomes, "", &erro)) << nomes.size();
    EXPECT_EQ(arquivosEm(saida), 0u);
  }
  // An archive without entries is sound and extracts to nothing.
  py("import zipfile; zipfile.ZipFile('" + path("zero.zip") + "', 'w').close()");
  // The list starts as "x" so that the final comparison proves the call replaced it with an empty
  // list. Starting from an empty string would pass even if the call never touched it.
  std::string erro, lista = "x";
  EXPECT_TRUE(ql7zip::teste(path("zero.zip"), "", &erro)) << erro;
  EXPECT_TRUE(ql7zip::descompacta(path("zero.zip"), "", path("zero"), "", &erro)) << erro;
  EXPECT_TRUE(
      ql7zip::descompacta(path("zero.zip"), "", path("zero"), "", &erro, {}, {}, false, &lista))
      << erro;
  EXPECT_EQ(lista, "");
}

// Hostile archives made by Python's zipfile and tarfile, which write names as given.
TEST_F(Ql7zipTest, EntriesOutsideTheTargetAreRefused) {
  ::mkdir(path("fora").c_str(), 0755);
  // Python helpers shared by the tar rows: f adds a regular file, l a symbolic link and h a hard
  // link, each with the name exactly as given. Every line ends in a newline because the row's own
  // statement is appended directly after the definitions.
  const std::string tar =
      "import tarfile, io\n"
      "def f(t, n, d=b'mal'):\n"
      "  i = tarfile.TarInfo(n); i.size = len(d); t.addfile(i, io.BytesIO(d))\n"
      "def l(t, n, alvo):\n"
      "  i = tarfile.TarInfo(n); i.type = tarfile.SYMTYPE; i.linkname = alvo; t.addfile(i)\n"
      "def h(t, n, alvo):\n"
      "  i = tarfile.TarInfo(n); i.type = tarfile.LNKTYPE; i.linkname = alvo; t.addfile(i)\n";
  const std::string zip = "import zipfile\n";
  struct Caso {
    const char* nome;
    // Each script relies on P and FORA, which the loop below defines in front of it. Backslashes
    // pass through two languages: the four in "barra.zip" become two in the Python source and one
    // in the entry's name, giving ..\evil.txt.
    std::string script;  // writes the archive P
  } casos[] = {
      {"pai.zip", zip + "z = zipfile.ZipFile(P, 'w'); z.writestr('ok.txt', 'ok'); "
                        "z.writestr('../evil.txt', 'mal')"},
      {"barra.zip", zip + "z = zipfile.ZipFile(P, 'w'); z.writestr('..\\\\evil.txt', 'mal')"},
      {"absoluto.zip",
       zip + "z = zipfile.ZipFile(P, 'w'); z.writestr(zipfile.ZipInfo(FORA + '/evil.txt'), 'mal')"},
      {"meio.tar", tar + "t = tarfile.open(P, 'w'); f(t, 'a/../../fora/evil.txt')"},
      {"link-fora.tar",
       tar + "t = tarfile.open(P, 'w'); l(t, 'lnk', '../fora'); f(t, 'lnk/evil.txt')"},
      {"link-absoluto.tar",
       tar + "t = tarfile.open(P, 'w'); l(t, 'lnk', FORA); f(t, 'lnk/evil.txt')"},
      {"link-fundo.tar",
       tar +
           "t = tarfile.open(P, 'w'); l(t, 'a/b/lnk', '../../../fora'); f(t, 'a/b/lnk/evil.txt')"},
      {"hardlink.tar", tar + "t = tarfile.open(P, 'w'); h(t, 'hl', '../fora/alvo.txt')"},
  };
  // This known content is compared after each archive, so a write that reached the file through a
  // link would show even though the file already exists.
  writeFile(path("fora/alvo.txt"), "original");
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string p = path(c.nome);
    py("P = '" + p + "'; FORA = '" + path("fora") + "'\n" + c.script);
    std::string erro;
    // The target lies two folders deep inside the sandbox, which leaves room to see an escape:
    // "../evil.txt" taken from "alvo/dentro" would land in "alvo/evil.txt", one of the places
    // looked at below.
    EXPECT_FALSE(ql7zip::descompacta(p, "", path("alvo/dentro"), "", &erro));
    // The stem matches the message in either gender and number. It separates a deliberate refusal
    // from a failure for another reason, such as an archive that cannot be read.
    EXPECT_NE(erro.find("recusad"), std::string::npos) << erro;
    EXPECT_FALSE(exists(path("fora/evil.txt")));
    EXPECT_FALSE(exists(path("alvo/evil.txt")));
    EXPECT_FALSE(exists(path("evil.txt")));
    EXPECT_EQ(readFile(path("fora/alvo.txt")), "original");
    ::unlink(path("fora/evil.txt").c_str());
  }

  // A link left in the target by an earlier run is not followed by a later entry.
  ::mkdir(path("alvo2").c_str(), 0755);
  // The entry "pre/evil.txt" has no ".." and no leading slash, so its name alone is acceptable. It
  // must be refused because of what is on disk: "pre" in the target is already a link to a folder
  // outside.
  ASSERT_EQ(::symlink(path("fora").c_str(), path("alvo2/pre").c_str()), 0);
  py("P = '" + path("pre.tar") + "'\n" + tar + "t = tarfile.open(P, 'w'); f(t, 'pre/evil.txt')");
  std::string erro;
  EXPECT_FALSE(ql7zip::descompacta(path("pre.tar"), "", path("alvo2"), "", &erro));
  EXPECT_NE(erro.find("recusad"), std::string::npos) << erro;
  EXPECT_FALSE(exists(path("fora/evil.txt")));

  // Links that stay inside are extracted.
  py("P = '" + path("bom.tar") + "'\n" + tar +
     "t = tarfile.open(P, 'w'); f(t, 'b.txt', b'bom'); l(t, 'a/l', '../b.txt'); h(t, 'c.txt', "
     "'b.txt')");
  // The link "a/l" climbs one level from folder "a" to the target folder itself, which is as far
  // as it may go. Folder "a" has no entry of its own and must be created for the link. Reading
  // through both links gives the content of b.txt.
  ASSERT_TRUE(ql7zip::descompacta(path("bom.tar"), "", path("bom"), "", &erro)) << erro;
  EXPECT_EQ(readFile(path("bom/a/l")), "bom");
  EXPECT_EQ(readFile(path("bom/c.txt")), "bom");
}

// The name rules alone, answers worked out by hand: an entry's name is cut into parts
// at either slash, "." and empty parts go, ".." anywhere, a leading slash or a drive
// refuse it; a link's target may climb only as far as the link's own folder lies
// below the target folder.
TEST(Ql7zipNames, EntryNamesAndLinkTargets) {
  const struct {
    const char* nome;
    bool ok;
    // Compared only for accepted names. In the refused rows the empty text is a filler, whereas in
    // the last row it is the real answer: an empty name is accepted and stays empty.
    const char* normal;
  } nomes[] = {
      {"a/b.txt", true, "a/b.txt"},
      {"a\\b.txt", true, "a/b.txt"},
      {"./a//b/", true, "a/b"},
      {"a/./b", true, "a/b"},
      {"..", false, ""},
      {"a/../b", false, ""},
      {"a\\..\\b", false, ""},
      {"/etc/x", false, ""},
      {"\\x", false, ""},
      {"C:x", false, ""},
      {"c:\\x", false, ""},
      {"1:x", true, "1:x"},
      {"..a/b..", true, "..a/b.."},
      {"", true, ""},
  };
  for (const auto& c : nomes) {
    std::string out = "?";
    EXPECT_EQ(ql7zip_detail::normalizaNome(c.nome, out), c.ok) << c.nome;
    if (c.ok) {
      EXPECT_EQ(out, c.normal) << c.nome;
    }
  }
  // The explicit length of 3 keeps the zero byte inside the string. Without it the string would
  // end at that byte and become the plain name "a", and the refusal would not be tested.
  std::string out = "?";
  EXPECT_FALSE(ql7zip_detail::normalizaNome(std::string("a\0b", 3), out));
  EXPECT_EQ(out, "?");  // untouched

  const struct {
    const char* link;  // the link's own name (normalised)
    // The depth has to hold at each step, not just at the end. From "l", "x/../../b.txt" goes to
    // depth 1, back to 0, then to -1 and is refused; from "a/b/l", "../../b.txt" goes from 2 to 0
    // and is accepted. Backslashes count as separators here too, and unlike an empty name, an
    // empty target is refused.
    const char* alvo;
    bool ok;
  } links[] = {
      {"l", "b.txt", true},
      {"l", "../b.txt", false},
      {"a/l", "../b.txt", true},
      {"a/l", "../../b.txt", false},
      {"a/b/l", "../../b.txt", true},
      {"a/b/l", "../../../fora", false},
      {"l", "x/../b.txt", true},
      {"l", "x/../../b.txt", false},
      {"l", "./../b.txt", false},
      {"l", ".//./b.txt", true},
      {"a/l", "..\\..\\fora", false},
      {"a/l", "..\\b.txt", true},
      {"l", "/etc/passwd", false},
      {"l", "\\fora", false},
      {"l", "C:x", false},
      {"l", "", false},
      {"l", "..x", true},
  };
  for (const auto& c : links)
    EXPECT_EQ(ql7zip_detail::alvoLinkSeguro(c.link, c.alvo), c.ok) << c.link << " -> " << c.alvo;
}

TEST_F(Ql7zipTest, NamedEntriesOnly) {
  ASSERT_EQ(z7({"a", "-t7z", path("p.7z"), path("src")}).exitCode, 0);
  std::string erro;
  // Names are separated by ";" and a folder's name brings what lies below it, so "src/ação" is
  // enough to extract ü.txt. Siblings that were not named must stay out, the empty folder
  // included.
  ASSERT_TRUE(ql7zip::descompacta(path("p.7z"), "src/ação;src/bin.dat", path("out"), "", &erro))
      << erro;
  EXPECT_EQ(readFile(path("out/src/ação/ü.txt")), "olá mundo\n");
  EXPECT_TRUE(exists(path("out/src/bin.dat")));
  EXPECT_FALSE(exists(path("out/src/日本.txt")));
  EXPECT_FALSE(exists(path("out/src/vazio")));

  EXPECT_FALSE(
      ql7zip::descompacta(path("p.7z"), "src/bin.dat;src/falta.txt", path("out2"), "", &erro));
  // One missing name makes the whole call fail although the other exists, and the message says
  // which one. The test leaves open whether the name that was found gets extracted.
  EXPECT_NE(erro.find("src/falta.txt"), std::string::npos) << erro;
  EXPECT_FALSE(ql7zip::descompacta(path("p.7z"), "../x", path("out3"), "", &erro));

  // Without folders and without replacing: every file straight into the target, an
  // existing file kept.
  writeFile(path("flat/bin.dat"), "meu");
  Tql7zOpcoes op;
  op.manterCaminhos = false;
  op.sobrescrever = false;
  // Keeping the existing file is not an error: the call still succeeds and "flat/bin.dat" retains
  // the text "meu".
  ASSERT_TRUE(ql7zip::descompacta(path("p.7z"), "", path("flat"), "", &erro, {}, op)) << erro;
  EXPECT_EQ(readFile(path("flat/ü.txt")), "olá mundo\n");
  EXPECT_EQ(readFile(path("flat/bin.dat")), "meu");
}

TEST_F(Ql7zipTest, ProgressAndCancel) {
  std::string erro;
  ASSERT_TRUE(ql7zip::Compacta(path("p.7z"), {path("src")}, "", &erro)) << erro;
  std::vector<std::string> arquivos;
  // Starting at -1 lets a first report of 0 count as progress. Equal values in a row are also
  // accepted; only a step backwards clears crescente, which then stays false.
  std::int64_t ultimo = -1, total = 0;
  bool crescente = true;
  Tql7zEventos ev;
  ev.onArquivo = [&](const std::string& n) { arquivos.push_back(n); };
  ev.onProgresso = [&](const std::string&, std::int64_t feito, std::int64_t t) {
    crescente = crescente && feito >= ultimo;
    ultimo = feito;
    total = t;
    return true;
  };
  ASSERT_TRUE(ql7zip::descompacta(path("p.7z"), "", path("out"), "", &erro, ev)) << erro;
  EXPECT_TRUE(crescente);
  EXPECT_GT(ultimo, 0);
  // Extraction progress is measured in bytes of the archive, not of the extracted files, so the
  // total must equal the archive's size on disk.
  EXPECT_EQ(total, static_cast<std::int64_t>(readFile(path("p.7z")).size()));
  // The callback comes once per entry, folders included, so the count is 6 and not the 3 regular
  // files.
  EXPECT_EQ(arquivos.size(), kNomes.size());

  // Returning false from the progress callback cancels the operation. The same events object then
  // serves for writing, where a cancelled archive must not remain on disk.
  ev.onProgresso = [](const std::string&, std::int64_t, std::int64_t) { return false; };
  EXPECT_FALSE(ql7zip::descompacta(path("p.7z"), "", path("cancelado"), "", &erro, ev));
  EXPECT_NE(erro.find("cancelada"), std::string::npos) << erro;
  EXPECT_FALSE(ql7zip::Compacta(path("c.7z"), {path("src")}, "", &erro, ev));
  EXPECT_FALSE(exists(path("c.7z")));
}

// The component is one per process: a second thread waits for the first to finish.
TEST_F(Ql7zipTest, OneOperationAtATime) {
  std::string erro;
  ASSERT_TRUE(ql7zip::Compacta(path("p.zip"), {path("src")}, "", &erro)) << erro;
  std::atomic<bool> dentro{false}, sobreposto{false};
  Tql7zEventos ev;
  ev.onProgresso = [&](const std::string&, std::int64_t, std::int64_t) {
    // exchange sets the flag and returns its earlier value, so true means another thread is inside
    // the callback at this moment. The short sleep holds the flag up long enough for an overlap to
    // be noticed.
    if (dentro.exchange(true)) sobreposto = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    dentro = false;
    return true;
  };
  std::vector<std::thread> ts;
  std::atomic<int> ok{0};
  for (int i = 0; i < 3; ++i)
    ts.emplace_back([&, i] {
      // Each thread has its own error text and its own target folder; only the archive, the events
      // and the atomic counters are shared. The loop variable is captured by copy because it
      // changes while the threads run.
      std::string e;
      if (ql7zip::descompacta(path("p.zip"), "", path("t" + std::to_string(i)), "", &e, ev)) ++ok;
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(ok, 3);
  EXPECT_FALSE(sobreposto);
}

TEST_F(Ql7zipTest, ArchivesPerExtensionAndPerFile) {
  writeFile(path("d/a.txt"), "a");
  writeFile(path("d/b.TXT"), "b");
  writeFile(path("d/c.ini"), "c");
  TaryDinStr gerados;
  std::string erro;
  ASSERT_TRUE(ql7zip::CompactaGerandoVariosArquivosPorExt(path("d"), "txt;.ini;log",
                                                          path("pk/base.zip"), gerados, "", &erro))
      << erro;
  // Extensions work with or without the dot and in either case, so b.TXT goes into the "txt"
  // archive. No file has the extension "log", so it yields neither an archive nor an entry in the
  // list, and the call still succeeds.
  EXPECT_EQ(gerados, (TaryDinStr{path("pk/base_txt.zip"), path("pk/base_ini.zip")}));
  EXPECT_EQ(pathsBy7z(path("pk/base_txt.zip")), (std::set<std::string>{"a.txt", "b.TXT"}));

  ASSERT_TRUE(
      ql7zip::compactaPorArquivo({path("d/a.txt"), path("d/c.ini")}, path("um"), ".7z", "", &erro))
      << erro;
  // The extension is added to the full file name, so a.txt becomes a.txt.7z and the original
  // ending survives.
  EXPECT_EQ(pathsBy7z(path("um/a.txt.7z")), (std::set<std::string>{"a.txt"}));
  EXPECT_EQ(pathsBy7z(path("um/c.ini.7z")), (std::set<std::string>{"c.ini"}));

  ASSERT_TRUE(ql7zip::oficialCompactaDir(path("d"), path("of.7z"), "", &erro)) << erro;
  // Unlike Compacta with a folder, this stores the folder's contents without the folder itself:
  // "a.txt", not "d/a.txt".
  EXPECT_EQ(pathsBy7z(path("of.7z")), (std::set<std::string>{"a.txt", "b.TXT", "c.ini"}));
  ASSERT_TRUE(ql7zip::oficialDescompacta(path("of.7z"), path("ofx"), "", &erro)) << erro;
  EXPECT_EQ(readFile(path("ofx/c.ini")), "c");
}

// The 7-Zip library through its own interface, where the build has it.
TEST_F(Ql7zipTest, LibraryRoute) {
  std::string erro;
  // The lookup fails before any archive is opened, so x.7z need not exist. This setting outlives
  // the call, which is why it is changed again before the rest of the test, where the library has
  // to load.
  ql7zip::setDLL7z(path("nao-existe.so"));
  EXPECT_FALSE(ql7zip::tryDllDescompacta(path("x.7z"), "", path("o"), "", erro));
  EXPECT_NE(erro.find("não encontrada"), std::string::npos) << erro;
  ql7zip::setDLL7z("");
  ASSERT_EQ(z7({"a", "-t7z", "-pcerta", "-mhe=on", path("p.7z"), path("src")}).exitCode, 0);
  // Forces the library route through the last argument and collects errors in the shared erro.
  // With a list pointer the call lists instead of extracting.
  const auto dll = [&](const std::string& pacote, const std::string& nomes,
                       const std::string& destino, const std::string& senha,
                       std::string* lista = nullptr) {
    return ql7zip::descompacta(pacote, nomes, destino, senha, &erro, {}, {}, false, lista, tp7zDLL);
  };
  if (!ql7zip_detail::bibliotecaDisponivel()) {
    EXPECT_FALSE(dll(path("p.7z"), "", path("o"), "certa"));
    EXPECT_NE(erro.find("indisponível"), std::string::npos) << erro;
    GTEST_SKIP() << "built without the 7-Zip interface declarations";
  }
  // Writing: a 7z with a password through the library (the component cannot), names
  // hidden as well; 7z reads it only with the password.
  ASSERT_TRUE(ql7zip::Compacta(path("nosso.7z"), {path("src")}, "segredo", &erro)) << erro;
  EXPECT_EQ(pathsBy7z(path("nosso.7z"), "segredo"), kNomes);
  EXPECT_NE(z7({"l", "-pnada", path("nosso.7z")}).exitCode, 0);
  ASSERT_EQ(z7({"x", "-psegredo", "-o" + path("x7z"), path("nosso.7z")}).exitCode, 0);
  confere(path("x7z"));
  // The archive's bytes go to this stream, and the test itself then writes them to a file for 7z
  // to read. The source is "src/ação", so entries start at "ação" and do not carry "src".
  std::ostringstream pacote;
  ASSERT_TRUE(ql7zip::trydllCompacta(path("fluxo.zip"), {path("src/ação")}, "", erro, {}, &pacote))
      << erro;
  writeFile(path("fluxo.zip"), pacote.str());
  EXPECT_EQ(pathsBy7z(path("fluxo.zip")), (std::set<std::string>{"ação", "ação/ü.txt"}));
  EXPECT_FALSE(ql7zip::trydllCompacta(path("q.tar"), {path("src")}, "", erro));
  EXPECT_FALSE(erro.empty());
  // Encrypted names and data: the password opens both.
  ASSERT_TRUE(dll(path("p.7z"), "", path("o"), "certa")) << erro;
  confere(path("o"));
  EXPECT_FALSE(dll(path("p.7z"), "", path("o2"), "errada"));
  EXPECT_NE(erro.find("Senha incorreta"), std::string::npos) << erro;
  EXPECT_FALSE(dll(path("p.7z"), "", path("o3"), ""));
  EXPECT_NE(erro.find("Senha"), std::string::npos) << erro;
  std::string lista;
  ASSERT_TRUE(dll(path("p.7z"), "", path("l"), "certa", &lista)) << erro;
  std::set<std::string> nomes;
  std::istringstream in(lista);
  // No final slash is stripped here, so the library route has to list folders exactly as kNomes
  // spells them.
  for (std::string n; std::getline(in, n, ';');) nomes.insert(n);
  EXPECT_EQ(nomes, kNomes);
  EXPECT_FALSE(exists(path("l/src")));
  // Listing falls back to the library route as extraction does.
  TaryDinStr listados;
  ASSERT_TRUE(ql7zip::lista(path("p.7z"), listados, "certa", &erro)) << erro;
  EXPECT_EQ(std::set<std::string>(listados.begin(), listados.end()), kNomes);
  ASSERT_TRUE(dll(path("p.7z"), "src/ação", path("n"), "certa")) << erro;
  EXPECT_TRUE(exists(path("n/src/ação/ü.txt")));
  EXPECT_FALSE(exists(path("n/src/bin.dat")));
  EXPECT_FALSE(dll(path("p.7z"), "src/falta", path("n2"), "certa"));
  EXPECT_TRUE(ql7zip::teste(path("p.7z"), "certa", &erro, {}, tp7zDLL)) << erro;
  std::string d = readFile(path("p.7z"));
  for (size_t i = 64; i < 96; ++i) d[i] = static_cast<char>(d[i] ^ 0x5a);
  writeFile(path("danificado.7z"), d);
  EXPECT_FALSE(ql7zip::teste(path("danificado.7z"), "certa", &erro, {}, tp7zDLL));

  // The caller's streams instead of files.
  std::ifstream entrada(path("p.7z"), std::ios::binary);
  // Archive path and target folder are left empty because both ends are streams. A single entry is
  // named, so the output holds just that file's content.
  std::ostringstream saida;
  ASSERT_TRUE(ql7zip::tryDllDescompacta("", "src/ação/ü.txt", "", "certa", erro, {}, {}, nullptr,
                                        &entrada, &saida))
      << erro;
  EXPECT_EQ(saida.str(), "olá mundo\n");

  // The same guards as the component.
  ::mkdir(path("fora").c_str(), 0755);
  py("import zipfile; z = zipfile.ZipFile('" + path("pai.zip") +
     "', 'w'); z.writestr('../evil.txt', 'mal')");
  EXPECT_FALSE(dll(path("pai.zip"), "", path("alvo"), ""));
  EXPECT_NE(erro.find("recusad"), std::string::npos) << erro;
  py("import tarfile, io\nt = tarfile.open('" + path("link.tar") +
     "', 'w')\ni = tarfile.TarInfo('lnk'); i.type = tarfile.SYMTYPE; i.linkname = '../fora'; "
     "t.addfile(i)\n"
     "i = tarfile.TarInfo('lnk/evil.txt'); i.size = 3; t.addfile(i, io.BytesIO(b'mal'))");
  EXPECT_FALSE(dll(path("link.tar"), "", path("alvo"), ""));
  EXPECT_NE(erro.find("recusad"), std::string::npos) << erro;
  EXPECT_FALSE(exists(path("fora/evil.txt")));
  EXPECT_FALSE(exists(path("evil.txt")));
}

TEST_F(Ql7zipTest, DeletesStopAtTheFirstFileThatStays) {
  // Neither the empty piece between the two semicolons nor a file that never existed counts as a
  // failure.
  writeFile(path("a"), "1");
  writeFile(path("b"), "2");
  EXPECT_TRUE(
      ql7zip::deletaArquivosStr(path("a") + ";;" + path("b") + ";" + path("nunca-existiu")));
  EXPECT_FALSE(exists(path("a")));
  EXPECT_FALSE(exists(path("b")));

  // As nobody, a file in a folder of root's stays; the list stops there.
  ::mkdir(path("ro").c_str(), 0755);
  ::mkdir(path("rw").c_str(), 0777);
  ::chmod(root().c_str(), 0755);
  writeFile(path("ro/x"), "x");
  writeFile(path("rw/y"), "y");
  ::chmod(path("rw/y").c_str(), 0666);
  // Deleting needs write permission on the folder, not on the file. "ro" denies it to others,
  // while "rw" grants it, so y could be deleted; that it survives shows the list stopped at x. The
  // outcome comes back as text because asNobody returns a string.
  std::string r = testsupport::asNobody([&] {
    return std::string(ql7zip::DeletaArquivosLst({path("ro/x"), path("rw/y")}) ? "true" : "false");
  });
  EXPECT_EQ(r, "false");
  EXPECT_TRUE(exists(path("ro/x")));
  EXPECT_TRUE(exists(path("rw/y")));
}

}  // namespace
