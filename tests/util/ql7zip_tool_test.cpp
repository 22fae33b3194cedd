// tarnis-tool archive: the exit status says whether the operation worked; the 7z
// program checks what the tool wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace {

using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

class ArchiveToolTest : public testsupport::SandboxTest {
 protected:
  // The program path and the word archive go in front of the arguments, so a call names just the
  // operation and its operands. The vector is taken by value, so the insertion leaves the caller's
  // copy as it was.
  testsupport::RunResult tool(std::vector<std::string> args) {
    args.insert(args.begin(), {testsupport::binPath("tarnis-tool"), "archive"});
    return run(args);
  }
};

TEST_F(ArchiveToolTest, CompressExtractListTest) {
  ::mkdir(path("src").c_str(), 0755);
  writeFile(path("src/ação.txt"), "conteúdo");
  writeFile(path("src/b.txt"), "b");
  // Both formats take the same round trip, the 7z without a password and the zip with one. The two
  // archives stay in the sandbox for the failure checks after the loop.
  for (const char* pacote : {"p.7z", "p.zip"}) {
    SCOPED_TRACE(pacote);
    const bool zip = std::string(pacote) == "p.zip";
    std::vector<std::string> senha =
        zip ? std::vector<std::string>{"--password", "s3"} : std::vector<std::string>{};
    auto args = std::vector<std::string>{"compress", path(pacote), path("src")};
    args.insert(args.end(), senha.begin(), senha.end());
    auto r = tool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> teste{"/usr/bin/7z", "t", path(pacote)};
    // Two places after the start lies between the command t and the archive name, giving 7z t -ps3
    // followed by the path.
    if (zip) teste.insert(teste.begin() + 2, "-ps3");
    auto t = run(teste, {{"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(t.exitCode, 0) << t.out;

    args = {"list", path(pacote)};
    args.insert(args.end(), senha.begin(), senha.end());
    r = tool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The searched text ends in a line break, so a longer name that merely starts like this one
    // would not match.
    EXPECT_NE(r.out.find("src/ação.txt\n"), std::string::npos) << r.out;

    args = {"test", path(pacote)};
    args.insert(args.end(), senha.begin(), senha.end());
    EXPECT_EQ(tool(args).exitCode, 0);

    const std::string destino = path(std::string("out-") + pacote);
    // With a member named, that one alone is extracted, and it keeps its src folder below the
    // destination. This is why b.txt must be missing there.
    args = {"extract", path(pacote), destino, "src/ação.txt"};
    args.insert(args.end(), senha.begin(), senha.end());
    r = tool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(destino + "/src/ação.txt"), "conteúdo");
    EXPECT_FALSE(testsupport::exists(destino + "/src/b.txt"));
  }
  // Failures: wrong password, damaged archive, missing name, wrong command line.
  EXPECT_EQ(tool({"extract", path("p.zip"), path("x"), "--password", "errada"}).exitCode, 1);
  EXPECT_EQ(tool({"test", path("p.zip"), "--password", "errada"}).exitCode, 1);
  // Cutting the file to half its size leaves a start that still looks like an archive but lacks
  // the rest.
  std::string d = readFile(path("p.7z"));
  d.resize(d.size() / 2);
  writeFile(path("meio.7z"), d);
  auto r = tool({"test", path("meio.7z")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(tool({"extract", path("p.7z"), path("y"), "src/falta"}).exitCode, 1);
  EXPECT_EQ(tool({"list", path("nao-existe.7z")}).exitCode, 1);
  // Status 2 stands for a command line that cannot be used: no source to compress, an option
  // without its value, an unknown operation. Status 1 above is for a well-formed command whose
  // work failed.
  EXPECT_EQ(tool({"compress", path("q.7z")}).exitCode, 2);
  EXPECT_EQ(tool({"test", path("p.7z"), "--password"}).exitCode, 2);
  EXPECT_EQ(tool({"bogus", path("p.7z")}).exitCode, 2);
}

// The component loads libarchive when first used: where it cannot (a file of that name
// that is no library, found first through LD_LIBRARY_PATH), an archive only it writes
// (tar) fails with the reason, and the program ends normally.
TEST_F(ArchiveToolTest, WithoutLibarchiveSaysWhy) {
  writeFile(path("src/a.txt"), "a");
  writeFile(path("semlib/libarchive.so.13"), "no library");
  auto r =
      run({testsupport::binPath("tarnis-tool"), "archive", "compress", path("p.tar"), path("src")},
          {{"LD_LIBRARY_PATH", path("semlib")}});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("libarchive.so.13 não pôde ser carregada ("), std::string::npos) << r.err;
  EXPECT_FALSE(testsupport::exists(path("p.tar")));
}

}  // namespace
