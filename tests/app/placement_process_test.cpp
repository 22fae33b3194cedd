// Placement across real processes (tarnis-tool): a placement killed at each step
// between the renames, eight placements of one target at once, and the output of
// the placement subcommands.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"
#include "util/lib.versao.h"

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

const std::string& tool() {
  static const std::string t = testsupport::binPath("tarnis-tool");
  return t;
}

// The same tool with the placement's step observer (TARNIS_PLACEMENT_HOOK).
const std::string& toolPassos() {
  static const std::string t = testsupport::binPath("tarnis-tool-passos");
  return t;
}

std::uint64_t v4(std::uint16_t a, std::uint16_t b, std::uint16_t c = 0, std::uint16_t d = 0) {
  return versioninfo::joinVersion({a, b, c, d});
}

std::string versioned(std::uint64_t version, const std::string& tail = "") {
  static const std::string stub = readFile(testsupport::binPath("quillet-stub"));
  std::string img = stub;
  EXPECT_TRUE(versioninfo::stampImage(img, version, version));
  return img + tail;
}

bool waitFor(const std::string& p, int ms = 20000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (exists(p)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class PlacementProcess : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    dir_ = path("comum");
    platform::createDirectories(dir_);
    target_ = dir_ + "/quillet.exe";
  }
  std::vector<std::string> names() const {
    std::vector<platform::DirEntry> es;
    platform::listDirectory(dir_, es);
    std::vector<std::string> out;
    for (const auto& e : es) out.push_back(e.name);
    return out;
  }
  // Temporary files next to the target ("quillet.exe." + 8 + "." + 3 characters).
  int temporaries() const {
    int n = 0;
    for (const auto& name : names())
      if (name.size() == std::string("quillet.exe.").size() + 12 &&
          name.rfind("quillet.exe.", 0) == 0)
        ++n;
    return n;
  }
  std::string dir_, target_;
};

// A placement killed (SIGKILL) at each step: the target is never lost or
// half-written, and the next placement repairs and completes.
TEST_F(PlacementProcess, KilledAtEveryStep) {
  const std::string v30 = versioned(v4(3, 0)), v31 = versioned(v4(3, 1));
  struct Case {
    const char* step;
    bool startWithBackupOnly;  // the target missing, its backup present (an earlier interruption)
    bool prepared;             // place-prepared instead of place
  };
  const Case cases[] = {
      {"locked", false, false}, {"restored", true, false}, {"versions", false, false},
      {"copied", false, false}, {"backup", false, false},  {"installed", false, false},
      {"backup", false, true},  {"restored", true, true},  {"installed", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.prepared ? " (prepared)" : ""));
    platform::removeTree(dir_);
    platform::createDirectories(dir_);
    if (c.startWithBackupOnly) {
      writeFile(target_ + ".old", v30);
    } else {
      writeFile(target_, v30);
    }
    const std::string src = path("origem.exe"), mark = path("mark");
    writeFile(src, v31);
    const std::string cmd = c.prepared ? "place-prepared" : "place";
    {
      testsupport::Child child(
          {toolPassos(), cmd, src, target_},
          {{"TARNIS_PLACEMENT_HOOK", c.step}, {"TARNIS_PLACEMENT_HOOK_MARK", mark}});
      ASSERT_TRUE(waitFor(mark)) << "the placement never reached the step";
      ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
      child.wait();
    }
    platform::removeFile(mark);

    // What a crash may leave: the old or the new file complete, or (between the
    // two renames) no target and the old file as its backup.
    if (exists(target_)) {
      const std::string now = readFile(target_);
      EXPECT_TRUE(now == v30 || now == v31) << "half-written target";
    } else {
      EXPECT_EQ(readFile(target_ + ".old"), v30);
    }

    // The next placement repairs and completes.
    if (c.prepared && !exists(src)) writeFile(src, v31);  // the killed run had already moved it
    auto r = testsupport::run({tool(), cmd, src, target_});
    EXPECT_EQ(r.out, "true\n") << r.err;
    EXPECT_EQ(readFile(target_), v31);
    if (exists(target_ + ".old")) {
      EXPECT_EQ(readFile(target_ + ".old"), v30);
    }
    EXPECT_EQ(temporaries(), 0) << "the next run removes what the killed run left";
  }
}

// The new file cannot be renamed into place after the current one went to its backup:
// the backup comes back under the target's name. When that rename fails too (the
// target's name was taken meanwhile), the error names the backup, which is kept.
TEST_F(PlacementProcess, FailedRenameOfTheNewFileRestoresTheBackup) {
  const std::string v30 = versioned(v4(3, 0)), v31 = versioned(v4(3, 1));
  const std::string intruso = "outro processo";
  struct Case {
    const char* name;
    bool prepared;  // place-prepared (the new file is the prepared file) or place
    bool taken;     // the target's name taken meanwhile, else the new file gone
  } cases[] = {
      {"place, new file gone", false, false},
      {"place-prepared, new file gone", true, false},
      {"place, target name taken", false, true},
      {"place-prepared, target name taken", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::removeTree(dir_);
    platform::createDirectories(dir_);
    writeFile(target_, v30);
    const std::string src = path("origem.exe"), mark = path("mark");
    writeFile(src, v31);
    const std::string out = path("out");
    testsupport::Child child(
        {"/bin/sh", "-c", "exec \"$0\" \"$@\" > " + out, toolPassos(),
         c.prepared ? "place-prepared" : "place", src, target_},
        {{"TARNIS_PLACEMENT_HOOK", "backup"}, {"TARNIS_PLACEMENT_HOOK_MARK", mark}});
    ASSERT_TRUE(waitFor(mark)) << "the placement never reached the backup";
    ASSERT_FALSE(exists(target_));
    if (c.taken) {
      writeFile(target_, intruso);
    } else if (c.prepared) {
      platform::removeFile(src);
    } else {
      for (const auto& n : names())
        if (n.size() == std::string("quillet.exe.").size() + 12 && n.rfind("quillet.exe.", 0) == 0)
          platform::removeFile(dir_ + "/" + n);
    }
    platform::removeFile(mark);
    EXPECT_EQ(child.wait(), 1);
    EXPECT_EQ(readFile(out), "false\nNão foi possível instalar o novo executável." +
                                 (c.taken ? " Não foi possível restaurar o executável. Backup em " +
                                                target_ + ".old"
                                          : std::string()) +
                                 "\n");
    if (c.taken) {
      EXPECT_EQ(readFile(target_), intruso);
      EXPECT_TRUE(readFile(target_ + ".old") == v30) << "the backup is kept";
    } else {
      EXPECT_TRUE(readFile(target_) == v30) << "the backup is back under the target's name";
      EXPECT_FALSE(exists(target_ + ".old"));
    }
    EXPECT_EQ(temporaries(), 0);
    EXPECT_FALSE(exists(target_ + ".autoupdate.lock"));
  }
}

// Placements that end after writing their temporary file (as a crash leaves them,
// the lock released by the system): each next run removes what the last one left.
TEST_F(PlacementProcess, NextRunRemovesTheTemporariesOfKilledRuns) {
  const std::string v30 = versioned(v4(3, 0)), v31 = versioned(v4(3, 1));
  writeFile(target_, v30);
  const std::string src = path("origem.exe");
  writeFile(src, v31);
  for (int i = 0; i < 3; ++i) {
    auto r = testsupport::run({toolPassos(), "place", src, target_},
                              {{"TARNIS_PLACEMENT_HOOK", "copied:exit"}});
    EXPECT_EQ(r.exitCode, 86) << r.err;
  }
  EXPECT_EQ(temporaries(), 1) << "each run removed what the run before it left";
  // The shipped tool has no step hook: the same environment does not stop it.
  auto r =
      testsupport::run({tool(), "place", src, target_}, {{"TARNIS_PLACEMENT_HOOK", "copied:exit"}});
  EXPECT_EQ(r.out, "true\n") << r.err;
  EXPECT_EQ(readFile(target_), v31);
  EXPECT_EQ(temporaries(), 0);
}

// A disk that fails to sync the new file: the placement fails with the system's
// text and the target stays as it was; nothing is left behind.
TEST_F(PlacementProcess, SyncFailureFailsThePlacement) {
  const std::string v30 = versioned(v4(3, 0)), v31 = versioned(v4(3, 1));
  const std::string src = path("origem.exe");
  writeFile(src, v31);
  const std::map<std::string, std::string> env = {{"LD_PRELOAD", TARNIS_FSYNC_EIO},
                                                  {"FSYNC_EIO_MATCH", "/quillet.exe."},
                                                  {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  for (bool comAlvo : {true, false}) {
    SCOPED_TRACE(comAlvo ? "replacing a target" : "no target yet");
    platform::removeTree(dir_);
    platform::createDirectories(dir_);
    if (comAlvo) writeFile(target_, v30);
    auto r = testsupport::run({tool(), "place", src, target_}, env);
    EXPECT_EQ(r.out, "false\nNão foi possível gravar o executável no disco: Input/output error\n")
        << r.err;
    if (comAlvo) {
      EXPECT_EQ(readFile(target_), v30);
    } else {
      EXPECT_FALSE(exists(target_));
    }
    EXPECT_EQ(temporaries(), 0);
    EXPECT_FALSE(exists(target_ + ".old"));
  }
}

// Eight processes place one target at once while a first one holds it: each of
// them is told "busy" (false, no text); the holder completes alone.
TEST_F(PlacementProcess, EightAtOnceWhileOneHoldsTheLock) {
  const std::string v30 = versioned(v4(3, 0)), v31 = versioned(v4(3, 1));
  writeFile(target_, v30);
  const std::string src = path("origem.exe"), mark = path("mark");
  writeFile(src, v31);
  testsupport::Child holder(
      {toolPassos(), "place", src, target_},
      {{"TARNIS_PLACEMENT_HOOK", "copied"}, {"TARNIS_PLACEMENT_HOOK_MARK", mark}});
  ASSERT_TRUE(waitFor(mark));

  std::vector<testsupport::RunResult> results(8);
  std::vector<std::thread> threads;
  for (auto& res : results)
    threads.emplace_back([&] { res = testsupport::run({tool(), "place", src, target_}); });
  for (auto& t : threads) t.join();
  for (const auto& res : results) {
    EXPECT_EQ(res.out, "false\n");  // busy: no error text
    EXPECT_EQ(res.exitCode, 1);
  }
  EXPECT_EQ(readFile(target_), v30);  // nobody touched it meanwhile

  platform::removeFile(mark);
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_EQ(readFile(target_), v31);
  EXPECT_EQ(readFile(target_ + ".old"), v30);
  EXPECT_EQ(temporaries(), 0);
  EXPECT_FALSE(exists(target_ + ".autoupdate.lock"));
}

// Eight processes with eight different versions, several rounds: every answer is
// "placed or current" or "busy"; the target ends as a complete copy of one source
// that is at least as new as every source reported placed; nothing is left over.
TEST_F(PlacementProcess, EightDifferentVersionsRace) {
  writeFile(target_, versioned(v4(3, 0)));
  std::vector<std::string> sources, contents;
  for (int i = 0; i < 8; ++i) {
    sources.push_back(path("origem" + std::to_string(i) + ".exe"));
    contents.push_back(versioned(v4(3, static_cast<std::uint16_t>(1 + i))));
    writeFile(sources.back(), contents.back());
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<testsupport::RunResult> results(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] {
        results[i] = testsupport::run({tool(), "place", sources[i], target_});
      });
    for (auto& t : threads) t.join();
    const std::string now = readFile(target_);
    int which = -1;
    for (int i = 0; i < 8; ++i)
      if (now == contents[i]) which = i;
    ASSERT_GE(which, 0) << "target is not a complete copy of a source";
    for (int i = 0; i < 8; ++i) {
      EXPECT_TRUE(results[i].out == "true\n" || results[i].out == "false\n") << results[i].out;
      if (results[i].out == "true\n") {
        EXPECT_LE(i, which) << "a placed source newer than the target";
      }
    }
    EXPECT_EQ(temporaries(), 0);
    EXPECT_FALSE(exists(target_ + ".autoupdate.lock"));
  }
  // Once nobody competes, the newest wins.
  auto r = testsupport::run({tool(), "place", sources[7], target_});
  EXPECT_EQ(r.out, "true\n");
  EXPECT_EQ(readFile(target_), contents[7]);
}

// "quillet.exe" 3.0, 3.1 and 3.2 made with stamp-version and placed in turn; the
// placed file runs.
TEST_F(PlacementProcess, StampAndPlaceTheUpdater) {
  std::map<std::string, std::string> copies;
  for (const char* v : {"3.0.0.0", "3.1.0.0", "3.2.0.0"}) {
    const std::string p = path(std::string("quillet-") + v + ".exe");
    platform::copyFile(testsupport::binPath("quillet-stub"), p, false);
    auto s = testsupport::run({tool(), "stamp-version", p, v});
    ASSERT_EQ(s.out, "true\n") << s.err;
    auto ver = testsupport::run({tool(), "version", p});
    EXPECT_EQ(ver.out,
              std::string(v) + " " + std::to_string(*versioninfo::parseVersionText(v)) + "\n");
    copies[v] = p;
  }
  struct Step {
    const char* place;
    const char* expect;
  } steps[] = {{"3.1.0.0", "3.1.0.0"},
               {"3.0.0.0", "3.1.0.0"},
               {"3.2.0.0", "3.2.0.0"},
               {"3.1.0.0", "3.2.0.0"}};
  for (const auto& s : steps) {
    auto r = testsupport::run({tool(), "place", copies[s.place], target_});
    EXPECT_EQ(r.out, "true\n") << r.err;
    EXPECT_EQ(testsupport::run({tool(), "version", target_}).out.substr(0, 7),
              std::string(s.expect).substr(0, 7));
  }
  const std::string log = path("stub.log");
  auto r = testsupport::run({target_, "-allSisDir", "x"}, {{"QUILLET_STUB_LOG", log}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(readFile(log), "-allSisDir x\n");
}

TEST_F(PlacementProcess, ToolOutputs) {
  // version: "a.b.c.d NUMERIC" or "0"; the tool carries the project's version.
  auto self = testsupport::run({tool(), "version", tool()});
  EXPECT_EQ(self.out, std::string(TARNIS_PROJECT_VERSION) + " " +
                          std::to_string(*versioninfo::parseVersionText(TARNIS_PROJECT_VERSION)) +
                          "\n");
  writeFile(path("texto.txt"), "sem versão");
  EXPECT_EQ(testsupport::run({tool(), "version", path("texto.txt")}).out, "0\n");
  auto stamp = testsupport::run({tool(), "stamp-version", path("texto.txt"), "1.2.3.4"});
  EXPECT_EQ(stamp.exitCode, 1);
  EXPECT_EQ(readFile(path("texto.txt")), "sem versão");

  // version agrees with python3-pefile on real PE files of Debian packages.
  for (const char* pe : {"/usr/i686-w64-mingw32/lib/zlib1.dll", "/usr/share/win32/win32-loader.exe",
                         "/usr/x86_64-w64-mingw32/bin/libgpg-error-0.dll"}) {
    if (!platform::fileExists(pe)) continue;
    auto oracle = testsupport::run(
        {"/usr/bin/python3",
         testsupport::sourcePath("tests/util/fixtures/version/pefile_versions.py"), pe});
    std::istringstream in(oracle.out);
    std::string path;
    unsigned long long ms = 0, ls = 0;
    ASSERT_TRUE(in >> path >> ms >> ls) << oracle.out << oracle.err;
    const std::uint64_t want = (ms << 32) | ls;
    EXPECT_EQ(testsupport::run({tool(), "version", pe}).out,
              versioninfo::versionText(want) + " " + std::to_string(want) + "\n")
        << pe;
  }

  // hash agrees with the Python model; failures exit 1.
  auto model =
      testsupport::run({"/usr/bin/python3", testsupport::sourcePath("tests/util/hash_model.py"),
                        testsupport::binPath("quillet-stub"), path("texto.txt")});
  ASSERT_EQ(model.exitCode, 0) << model.err;
  auto h1 = testsupport::run({tool(), "hash", testsupport::binPath("quillet-stub")});
  auto h2 = testsupport::run({tool(), "hash", path("texto.txt")});
  EXPECT_EQ(h1.out + h2.out, model.out);
  writeFile(path("vazio"), "");
  auto empty = testsupport::run({tool(), "hash", path("vazio")});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_NE(empty.out, "0\n");

  // place of a file without version into a missing target: false and the text.
  auto bad = testsupport::run({tool(), "place", path("texto.txt"), target_});
  EXPECT_EQ(bad.out, "false\nO executável recebido não tem uma versão válida.\n");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_TRUE(names().empty());
  auto prep = testsupport::run({tool(), "place-prepared", path("texto.txt"), target_, "--newer"});
  EXPECT_EQ(prep.out, "false\nO executável preparado não tem uma versão válida.\n");
}

// The libraries the tool carries: the Linux builds under the catalogue's names.
TEST_F(PlacementProcess, ExtractDll) {
  const std::string libs = path("libs");
  platform::createDirectories(libs);
  for (const char* kind : {"1", "14", "15"}) {
    auto r = testsupport::run({tool(), "extract-dll", kind, libs});
    EXPECT_EQ(r.out, "true\n") << kind << r.err;
  }
  const std::string sevenZip = readFile("/usr/lib/p7zip/7z.so");
  for (const char* f : {"7za.dll", "7z221_32.dll", "7z221_64.dll"})
    EXPECT_TRUE(readFile(libs + "/" + f) == sevenZip) << f;

  auto k7 = testsupport::run({tool(), "extract-dll", "7", libs});
  EXPECT_EQ(k7.out, "false\nErro salvando o res: dll7z18 para o arquivo \r\n" + libs + "/7z.dll\n");
  EXPECT_FALSE(exists(libs + "/7z.dll"));

  // OpenSSL is linked in: its kinds and the pair are not carried, and nothing is written.
  const struct {
    const char* kind;
    const char* res;
  } openssl[] = {
      {"16", "dllLibCrypto1_1"}, {"17", "dllLibSSL1_1"}, {"openssl", "openssl_libcrypto_1_1_dll"}};
  for (const auto& c : openssl) {
    auto r = testsupport::run({tool(), "extract-dll", c.kind, libs});
    EXPECT_EQ(
        r.out.rfind(std::string("false\nErro salvando o res: ") + c.res + " para o arquivo ", 0),
        0u)
        << c.kind << ": " << r.out;
  }
  EXPECT_EQ(testsupport::namesIn(libs),
            (std::set<std::string>{"7za.dll", "7z221_32.dll", "7z221_64.dll"}));
}

}  // namespace
