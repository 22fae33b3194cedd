// Resources carried by the executable and the library catalogue. This test
// program carries small blobs of its own (tests/util/res.cmake) plus the
// 7-Zip library under one name, large enough for the writers' race to overlap.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"
#include "util/lib.dll.h"
#include "util/lib.res.h"
#include "util/qon.lib.Sistema.h"

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

std::string fixture(const std::string& n) {
  return testsupport::sourcePath("tests/util/fixtures/res/" + n);
}

std::string readAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Resources : public testsupport::SandboxTest {
 protected:
  std::size_t entries(const std::string& dir) const {
    std::vector<platform::DirEntry> es;
    platform::listDirectory(dir, es);
    return es.size();
  }
};

TEST_F(Resources, StreamsAndTheLastError) {
  // Names compared without case; the stream seeks.
  auto s = carregaRes("dll7z");
  ASSERT_TRUE(s);
  EXPECT_EQ(qlSis::getUltimoErro(), "");
  EXPECT_EQ(readAll(*s), readFile(fixture("fake7z.bin")));
  s->clear();
  s->seekg(5);
  EXPECT_EQ(readAll(*s), readFile(fixture("fake7z.bin")).substr(5));
  EXPECT_EQ(s->size(), readFile(fixture("fake7z.bin")).size());
  // One file carried under two names.
  std::unique_ptr<TResourceStream> other;
  ASSERT_TRUE(tryCarregaRes("OUTRO_NOME", other));
  EXPECT_EQ(other->bytes(), s->bytes());

  EXPECT_FALSE(carregaRes("NADA"));
  EXPECT_EQ(qlSis::getUltimoErro(), "Erro carregando o res: NADA");
  EXPECT_FALSE(carregaRes("dll7z", 6));  // only raw data resources are carried
  EXPECT_TRUE(carregaRes("DLL7Z"));
  EXPECT_EQ(qlSis::getUltimoErro(), "");  // cleared by the next load

  const std::string nowhere = path("sem-pasta/7za.dll");
  EXPECT_FALSE(salvaRes("dll7z", nowhere));
  EXPECT_EQ(qlSis::getUltimoErro(), "Erro salvando o res: dll7z para o arquivo \r\n" + nowhere);
  EXPECT_FALSE(exists(nowhere));

  EXPECT_TRUE(salvaRes("dll7z", path("a.dll")));
  EXPECT_EQ(readFile(path("a.dll")), readFile(fixture("fake7z.bin")));
  writeFile(path("b.dll"), "mine");
  EXPECT_TRUE(salvaResSeNaoExiste("dll7z", path("b.dll")));
  EXPECT_EQ(readFile(path("b.dll")), "mine");
}

TEST_F(Resources, ExtractByKind) {
  const std::string d = path("exe");
  platform::createDirectories(d);
  EXPECT_TRUE(lDll::extraiDll(1, d));
  EXPECT_EQ(readFile(d + "/7za.dll"), readFile(fixture("fake7z.bin")));
  // Present already: untouched, true.
  writeFile(d + "/7za.dll", "older copy");
  EXPECT_TRUE(lDll::extraiDll(1, d));
  EXPECT_EQ(readFile(d + "/7za.dll"), "older copy");
  // Not carried, or no resource at all.
  EXPECT_FALSE(lDll::extraiDll(7, d));
  EXPECT_FALSE(lDll::extraiDll(2, d));
  EXPECT_FALSE(lDll::extraiDll(12, d));
  EXPECT_FALSE(lDll::extraiDll(0, d));
  EXPECT_FALSE(lDll::extraiDll(20, d));
  EXPECT_EQ(entries(d), 1u);
}

TEST_F(Resources, OpenSslPair) {
  const std::string d = path("exe");
  platform::createDirectories(d);
  writeFile(d + "/libcrypto-1_1.dll", "already here");
  EXPECT_TRUE(lDll::extraiDllsOpenSSL(d));
  EXPECT_EQ(readFile(d + "/libcrypto-1_1.dll"), "already here");
  EXPECT_EQ(readFile(d + "/libssl-1_1.dll"), readFile(fixture("fakessl.bin")));
  EXPECT_EQ(entries(d), 2u);

  const std::string e = path("outra");
  platform::createDirectories(e);
  EXPECT_TRUE(lDll::extraiDllsOpenSSL(e + "/"));
  EXPECT_EQ(readFile(e + "/libcrypto-1_1.dll"), readFile(fixture("fakecrypto.bin")));
  EXPECT_EQ(readFile(e + "/libssl-1_1.dll"), readFile(fixture("fakessl.bin")));
  EXPECT_FALSE(lDll::extraiDllsOpenSSL(path("sem-pasta")));
}

// Eight writers of one library at once: every one succeeds (another one writing
// it first counts), the file is whole, and no temporary file is left.
TEST_F(Resources, WritersRace) {
  const std::string d = path("exe");
  platform::createDirectories(d);
  const std::string want = readFile(RES_7Z_EMBEDDED);  // what the build embedded
  for (int round = 0; round < 5; ++round) {
    platform::removeFile(d + "/7z221_64.dll");
    std::atomic<int> ok{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
      ts.emplace_back([&] {
        while (!go) std::this_thread::yield();
        if (lDll::extraiResParaPasta("dll7z221_64", "7z221_64.dll", d)) ++ok;
      });
    go = true;
    for (auto& t : ts) t.join();
    EXPECT_EQ(ok, 8);
    EXPECT_TRUE(readFile(d + "/7z221_64.dll") == want);
    EXPECT_EQ(entries(d), 1u);
  }
}

}  // namespace

namespace {

// The system's part of the text names the error of the failing move, not whatever
// a later call left behind: the name is taken (by a link to nothing), and the check
// that follows the move finds no file there.
TEST_F(Resources, ExtractOntoATakenNameNamesThatError) {
  const std::string dir = path("libs");
  const std::string alvo = dir + "/7z221_64.dll";
  ASSERT_TRUE(platform::createDirectories(dir));
  std::error_code ec;
  std::filesystem::create_symlink(path("nada"), alvo, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_FALSE(lDll::extraiResParaPasta("dll7z221_64", "7z221_64.dll", dir));
  EXPECT_EQ(qlSis::getUltimoErro(), "Erro salvando o res: dll7z221_64 para o arquivo \r\n" + alvo +
                                        "\r\nMensagem do S.O.: " + platform::systemMessage(EEXIST));
}

}  // namespace
