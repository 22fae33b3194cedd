// Version resources: our reader against PE fixtures built from source, real PE
// files that Debian ships, python3-pefile as an independent reader, and the ELF
// version sections of our own programs. Corrupt and truncated input must read as
// "no version", never crash.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"
#include "util/lib.versao.h"
#include "util/qon.lib.Arquivo.h"

namespace {

std::string fixture(const std::string& name) {
  return std::string(VERSION_FIXTURE_DIR) + "/" + name;
}

#define REQUIRE_FIXTURES()                                                      \
  do {                                                                          \
    if (!VERSION_HAVE_FIXTURES) GTEST_SKIP() << "mingw-w64 fixtures not built"; \
  } while (0)

std::uint64_t v4(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
  return versioninfo::joinVersion({a, b, c, d});
}

std::optional<versioninfo::VersionInfo> readBytes(const std::string& bytes) {
  versioninfo::MemorySource src(bytes);
  return versioninfo::read(src);
}

struct PeCase {
  const char* file;
  std::uint64_t numeric;
  const char* fileVersionText;     // getFileVersion(arqvrsFileVersion)
  const char* productVersionText;  // getFileVersion(arqvrsProductVersion)
  const char* companyName;
  std::int64_t versionInt;  // getFileVersion_int of the FileVersion text
};

const PeCase kFixtures[] = {
    // The text FileVersion differs from the numeric block: placement compares the numbers.
    {"app32.exe", v4(1, 2, 30, 4), "1.2.30.4 (texto)", "5.6.7.8", "Vorkel Teste", 12304},
    {"app64.exe", v4(2, 0, 65535, 7), "9.9.9.9", "2.0", "Vorkel Fixture 64", 9999},
    // No text versions: both fall back to the fixed numbers.
    {"semtexto.exe", v4(7, 8, 9, 10), "7.8.9.10", "1.0.0.0", "Sem texto", 78910},
    {"recurso.dll", v4(4, 3, 2, 1), "4.3.2.1", "4.3.2.1", "", 4321},
    {"semversao.exe", 0, "", "", "", 0},
};

TEST(VersionPe, FixturesBuiltFromSource) {
  REQUIRE_FIXTURES();
  for (const auto& c : kFixtures) {
    SCOPED_TRACE(c.file);
    const std::string f = fixture(c.file);
    ASSERT_TRUE(platform::fileExists(f));
    EXPECT_EQ(qlArq::getFileVersionNumerica(f), c.numeric);
    EXPECT_EQ(qlArq::getFileVersion(f, arqvrsFileVersion), c.fileVersionText);
    EXPECT_EQ(qlArq::getFileVersion(f, arqvrsProductVersion), c.productVersionText);
    EXPECT_EQ(qlArq::getFileVersion(f, arqvrsCompanyName), c.companyName);
    EXPECT_EQ(qlArq::getFileVersion_int(f), c.versionInt);
    std::int64_t vi = -1;
    EXPECT_TRUE(qlArq::tryGetFileVersion_int(vi, f));
    EXPECT_EQ(vi, c.versionInt);
  }
  EXPECT_EQ(qlArq::getFileVersion(fixture("app32.exe"), arqvrsFileDescription),
            "Fixture de versão çÃ");
  EXPECT_EQ(qlArq::getFileVersion(fixture("app64.exe"), arqvrsProductName), "Tarnis Fixture");
}

TEST(VersionPe, RecordOfFourNumbers) {
  REQUIRE_FIXTURES();
  TrecVersao r;
  // "1.2.30.4 (texto)": the last part is not a number and reads as 0.
  qlArq::getFileVersion(fixture("app32.exe"), arqvrsFileVersion, &r);
  EXPECT_EQ(r.major, 1);
  EXPECT_EQ(r.minor, 2);
  EXPECT_EQ(r.release, 30);
  EXPECT_EQ(r.build, 0);
  qlArq::getFileVersion(fixture("semtexto.exe"), arqvrsFileVersion, &r);
  EXPECT_EQ(r.major, 7);
  EXPECT_EQ(r.minor, 8);
  EXPECT_EQ(r.release, 9);
  EXPECT_EQ(r.build, 10);
  qlArq::getFileVersion(fixture("semversao.exe"), arqvrsFileVersion, &r);
  EXPECT_EQ(r.major + r.minor + r.release + r.build, 0);
}

TEST(VersionPe, CompareByNumericBlock) {
  REQUIRE_FIXTURES();
  const std::string a32 = fixture("app32.exe"), a64 = fixture("app64.exe"),
                    none = fixture("semversao.exe");
  EXPECT_EQ(qlArq::comparaVersao(a32, a64), tpVcArq2Maior);
  EXPECT_EQ(qlArq::comparaVersao(a64, a32), tpVcArq1Maior);
  EXPECT_EQ(qlArq::comparaVersao(a32, a32), tpVcIgual);
  EXPECT_EQ(qlArq::comparaVersao(none, "/nonexistent/file.exe"), tpVcIgual);
  EXPECT_EQ(qlArq::comparaVersao(none, a32), tpVcArq2Maior);
}

TEST(VersionInt, DigitsOfTheText) {
  struct {
    const char* text;
    std::int64_t want;
  } cases[] = {{"1.2.30.4", 12304},
               {"v1.2 beta 3", 123},
               {"sem números", 0},
               {"99999999999999999999", 0},  // does not fit: not a number
               {"9223372036854775807", 9223372036854775807LL}};
  for (const auto& c : cases)
    EXPECT_EQ(qlArq::getFileVersion_int("", arqvrsFileVersion, c.text), c.want) << c.text;
  EXPECT_EQ(qlArq::getFileVersion_int("/nonexistent/file.exe"), 0);
}

// python3-pefile is an independent reader: it must agree with ours on every PE
// file here, the fixtures and the real files of Debian packages.
TEST(VersionPe, AgreesWithPefile) {
  std::vector<std::string> files = {
      "/usr/i686-w64-mingw32/lib/zlib1.dll", "/usr/x86_64-w64-mingw32/lib/zlib1.dll",
      "/usr/x86_64-w64-mingw32/bin/libgpg-error-0.dll", "/usr/share/win32/win32-loader.exe"};
  for (const char* extra :
       {"/usr/x86_64-w64-mingw32/lib/libstdc++-6.dll", "/usr/i686-w64-mingw32/lib/libstdc++-6.dll"})
    if (platform::fileExists(extra)) files.push_back(extra);
  std::erase_if(files, [](const std::string& f) { return !platform::fileExists(f); });
  if (VERSION_HAVE_FIXTURES)
    for (const auto& c : kFixtures) files.push_back(fixture(c.file));
  if (files.empty()) GTEST_SKIP() << "no PE files on this machine";

  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(VERSION_FIXTURE_SRC) + "/pefile_versions.py"};
  argv.insert(argv.end(), files.begin(), files.end());
  auto r = testsupport::run(argv);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::uint64_t> oracle;
  std::istringstream in(r.out);
  std::string path, ms, ls;
  while (in >> path >> ms) {
    if (ms == "none") {
      oracle[path] = 0;
      continue;
    }
    in >> ls;
    oracle[path] = (std::stoull(ms) << 32) | std::stoull(ls);
  }
  ASSERT_EQ(oracle.size(), files.size()) << r.out;
  for (const auto& f : files) EXPECT_EQ(qlArq::getFileVersionNumerica(f), oracle[f]) << f;
}

TEST(VersionPe, RealDebianFiles) {
  const std::string zlib = "/usr/x86_64-w64-mingw32/lib/zlib1.dll";
  const std::string gpg = "/usr/x86_64-w64-mingw32/bin/libgpg-error-0.dll";
  if (!platform::fileExists(zlib) || !platform::fileExists(gpg))
    GTEST_SKIP() << "libz-mingw-w64 / libgpg-error";
  EXPECT_EQ(qlArq::getFileVersionNumerica(zlib), v4(1, 2, 13, 0));
  EXPECT_EQ(qlArq::getFileVersion(zlib, arqvrsFileVersion), "1.2.13");
  EXPECT_EQ(qlArq::getFileVersionNumerica(gpg), v4(1, 46, 0, 859));
  // Its text FileVersion says something else; without a translation table the
  // text is not looked up at all and the fixed numbers answer.
  EXPECT_EQ(qlArq::getFileVersion(gpg, arqvrsFileVersion), "1.46.0.859");
  EXPECT_EQ(qlArq::getFileVersion(gpg, arqvrsCompanyName), "");
}

TEST(VersionElf, OwnExecutablesCarryTheirVersion) {
  const std::string stub = testsupport::binPath("quillet-stub");
  EXPECT_EQ(qlArq::getFileVersionNumerica(stub), v4(3, 0, 0, 0));
  EXPECT_EQ(qlArq::getFileVersion(stub, arqvrsFileVersion), "3.0.0.0");  // from the fixed block
  EXPECT_EQ(qlArq::getFileVersion(stub, arqvrsProductName), "Quillet");
  // This test program was given 4.5.6.7 by the build.
  TrecVersao r;
  EXPECT_EQ(qlArq::getVersion(&r), "4.5.6.7");
  EXPECT_EQ(r.major * 1000 + r.minor * 100 + r.release * 10 + r.build, 4567);
  EXPECT_EQ(qlArq::getFileVersion(platform::executablePath(), arqvrsFileVersion), "4.5.6.7");
  EXPECT_EQ(qlArq::getFileVersion(platform::executablePath(), arqvrsCompanyName), "Vorkel Teste");
  EXPECT_EQ(qlArq::getFileVersionNumerica("/bin/sh"), 0u);
}

// Every prefix of a file reads as its version or as none; none whenever the
// version resource itself is cut.
TEST(VersionRobustness, TruncatedFiles) {
  std::vector<std::string> files = {testsupport::binPath("quillet-stub")};
  if (VERSION_HAVE_FIXTURES)
    files.insert(files.end(), {fixture("app32.exe"), fixture("app64.exe")});
  for (const auto& f : files) {
    SCOPED_TRACE(f);
    const std::string whole = testsupport::readFile(f);
    auto full = readBytes(whole);
    ASSERT_TRUE(full && full->fixedValid());
    versioninfo::MemorySource src(whole);
    auto loc = versioninfo::locate(src);
    ASSERT_TRUE(loc);
    const std::size_t needed = static_cast<std::size_t>(loc->offset + loc->size);
    // Every length around the headers and the resource; a stride elsewhere.
    for (std::size_t n = 0; n <= whole.size();
         n += (n < 1024 || (n + 512 > loc->offset && n < needed + 8)) ? 1 : 61) {
      auto v = readBytes(whole.substr(0, n));
      const std::uint64_t got = v ? v->fileVersion() : 0;
      // (An ELF file keeps its section table at the end: a prefix holding the
      // resource may still read as none.)
      if (n < needed || got != full->fileVersion()) {
        ASSERT_EQ(got, 0u) << "length " << n;
      }
      if (n == whole.size()) {
        ASSERT_EQ(got, full->fileVersion());
      }
    }
  }
}

// Random corruption of the headers and of the resource: no crash, no read
// outside the buffer (the asan preset checks that), and a fixed block that is
// reported only when it is really there.
TEST(VersionRobustness, CorruptBytes) {
  std::vector<std::string> files = {testsupport::binPath("quillet-stub")};
  if (VERSION_HAVE_FIXTURES)
    files.insert(files.end(), {fixture("app32.exe"), fixture("app64.exe"), fixture("recurso.dll")});
  std::mt19937 rng(20240605);
  for (const auto& f : files) {
    const std::string whole = testsupport::readFile(f);
    versioninfo::MemorySource src(whole);
    auto loc = versioninfo::locate(src);
    ASSERT_TRUE(loc);
    for (int i = 0; i < 3000; ++i) {
      std::string bad = whole;
      const int flips = 1 + static_cast<int>(rng() % 8);
      for (int k = 0; k < flips; ++k) {
        std::size_t at;
        switch (rng() % 3) {
          case 0:
            at = rng() % std::min<std::size_t>(bad.size(), 1024);
            break;  // headers
          case 1:
            at = static_cast<std::size_t>(loc->offset + rng() % loc->size);
            break;  // resource
          default:
            at = rng() % bad.size();
        }
        bad[at] = static_cast<char>(rng());
      }
      auto v = readBytes(bad);
      if (v && v->fixedValid()) {
        EXPECT_GE(v->fixedBytes.size(), versioninfo::kFixedMinSize);
      }
    }
  }
  // Pure noise straight into the block parser.
  for (int i = 0; i < 2000; ++i) {
    std::string noise(rng() % 300, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    (void)versioninfo::parse(noise);
  }
}

TEST(VersionRobustness, FixedBlockRules) {
  versioninfo::BuildSpec spec;
  spec.fileVersion = v4(1, 2, 3, 4);
  std::string bytes = versioninfo::build(spec);
  auto at = versioninfo::fixedOffset(bytes);
  ASSERT_TRUE(at);
  ASSERT_EQ(versioninfo::parse(bytes)->fileVersion(), v4(1, 2, 3, 4));
  std::string wrongSig = bytes;
  wrongSig[*at] ^= 1;
  EXPECT_EQ(versioninfo::parse(wrongSig)->fileVersion(), 0u);
  // A fixed block that claims 48 bytes is too short, whatever follows it.
  std::string shortBlock = bytes;
  shortBlock[2] = 48;
  EXPECT_EQ(versioninfo::parse(shortBlock)->fileVersion(), 0u);
  // A zero-length root never loops and is no version.
  std::string zero = bytes;
  zero[0] = zero[1] = 0;
  EXPECT_FALSE(versioninfo::parse(zero));
}

TEST(VersionBuild, RoundTripAndStamp) {
  versioninfo::BuildSpec spec;
  spec.fileVersion = v4(3, 1, 0, 0);
  spec.productVersion = v4(3, 1, 9, 9);
  spec.language = 0x0416;
  spec.codePage = 0x04e4;
  spec.strings = {
      {"CompanyName", "Vorkel"}, {"FileDescription", "Instalador da Estação 𝄞"}, {"Comments", ""}};
  const std::string bytes = versioninfo::build(spec);
  auto vi = versioninfo::parse(bytes);
  ASSERT_TRUE(vi);
  EXPECT_EQ(vi->fileVersion(), spec.fileVersion);
  EXPECT_EQ(vi->productVersion(), spec.productVersion);
  ASSERT_EQ(vi->translations.size(), 1u);
  EXPECT_EQ(vi->translations[0], std::make_pair(std::uint16_t{0x0416}, std::uint16_t{0x04e4}));
  ASSERT_TRUE(vi->findString("041604E4", "filedescription"));
  EXPECT_EQ(*vi->findString("041604e4", "FileDescription"), "Instalador da Estação 𝄞");
  EXPECT_EQ(*vi->findString("041604e4", "Comments"), "");

  // Stamping rewrites the fixed block of an image in place, PE and ELF alike.
  std::vector<std::string> images = {testsupport::readFile(testsupport::binPath("quillet-stub"))};
  if (VERSION_HAVE_FIXTURES) images.push_back(testsupport::readFile(fixture("app32.exe")));
  for (auto& img : images) {
    const std::size_t size = img.size();
    ASSERT_TRUE(versioninfo::stampImage(img, v4(3, 2, 0, 0), v4(3, 2, 0, 1)));
    EXPECT_EQ(img.size(), size);
    auto r = readBytes(img);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fileVersion(), v4(3, 2, 0, 0));
    EXPECT_EQ(r->productVersion(), v4(3, 2, 0, 1));
  }
  // A PE cut inside its resource: nothing to stamp, and nothing written past the end.
  if (VERSION_HAVE_FIXTURES) {
    const std::string whole = testsupport::readFile(fixture("app32.exe"));
    versioninfo::MemorySource src(whole);
    auto loc = versioninfo::locate(src);
    ASSERT_TRUE(loc);
    std::string cut = whole.substr(0, static_cast<std::size_t>(loc->offset) + 10);
    EXPECT_FALSE(versioninfo::stampImage(cut, 1, 1));
    EXPECT_EQ(cut, whole.substr(0, cut.size()));
  }
  std::string notAnImage = "hello";
  EXPECT_FALSE(versioninfo::stampImage(notAnImage, 1, 1));
  EXPECT_EQ(notAnImage, "hello");
}

TEST(VersionText, ParseAndFormat) {
  EXPECT_EQ(versioninfo::parseVersionText("3.2"), v4(3, 2, 0, 0));
  EXPECT_EQ(versioninfo::parseVersionText("65535.0.1.2"), v4(65535, 0, 1, 2));
  for (const char* bad : {"", "1..2", "1.2.3.4.5", "65536", "a.b", "1.2 "})
    EXPECT_FALSE(versioninfo::parseVersionText(bad)) << bad;
  EXPECT_EQ(versioninfo::versionText(v4(1, 46, 0, 859)), "1.46.0.859");
}

}  // namespace
