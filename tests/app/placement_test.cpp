// Executable placement in one process: the version rule, the backup, the lock,
// the supplier, the prepared file and the replacement.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/tn.util.Executavel.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "util/lib.versao.h"
#include "util/qon.lib.Arquivo.h"
#include "util/temp.file.h"

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

std::uint64_t v4(std::uint16_t a, std::uint16_t b, std::uint16_t c = 0, std::uint16_t d = 0) {
  return versioninfo::joinVersion({a, b, c, d});
}

// A copy of the updater's test double with the given version; `tail` makes two
// files of one version differ in content.
std::string versioned(std::uint64_t version, const std::string& tail = "") {
  static const std::string stub = readFile(testsupport::binPath("quillet-stub"));
  std::string img = stub;
  EXPECT_TRUE(versioninfo::stampImage(img, version, version));
  return img + tail;
}

// Runs fn in a child process as nobody; its answer comes back through a pipe.
std::string asNobody(const std::function<std::string()>& fn) { return testsupport::asNobody(fn); }

class Placement : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    dir_ = path("alvo");
    platform::createDirectories(dir_);
    target_ = dir_ + "/quillet.exe";
  }
  // Names in the target's folder, sorted.
  std::set<std::string> names() const { return testsupport::namesIn(dir_); }
  void put(const std::string& p, const std::string& data) { writeFile(p, data); }

  std::string dir_, target_;
};

const char* const kSemVersaoExistente = "Não foi possível ler a versão do Tarnis existente.";
const char* const kSemVersaoRecebida = "O executável recebido não tem uma versão válida.";

// The version rule of instalaExecutavel, in one table: what is at the target (and
// its backup) before, which source, and what the target holds afterwards.
TEST_F(Placement, VersionRuleTable) {
  const std::string v30 = versioned(v4(3, 0)), v31 = versioned(v4(3, 1)), v32 = versioned(v4(3, 2));
  const std::string noVersion = "not an executable";
  struct Case {
    const char* name;
    const std::string* target;  // nullptr: missing
    const std::string* backup;  // nullptr: missing
    const std::string* source;  // nullptr: missing
    bool ok;
    const char* error;
    const std::string* after;  // target afterwards (nullptr: missing)
    const std::string* oldAfter;
  };
  const Case cases[] = {
      {"same version: nothing", &v31, nullptr, &v31, true, "", &v31, nullptr},
      {"newer source replaces, keeps .old", &v30, nullptr, &v31, true, "", &v31, &v30},
      {"older source: nothing", &v32, nullptr, &v31, true, "", &v32, nullptr},
      {"missing target: installed", nullptr, nullptr, &v31, true, "", &v31, nullptr},
      {"backup restored first, older source not copied", nullptr, &v32, &v31, true, "", &v32,
       nullptr},
      {"backup restored, newer source replaces it", nullptr, &v30, &v32, true, "", &v32, &v30},
      {"stale .old removed on replacement", &v30, &v30, &v32, true, "", &v32, &v30},
      {"target without version", &noVersion, nullptr, &v31, false, kSemVersaoExistente, &noVersion,
       nullptr},
      {"source without version", &v30, nullptr, &noVersion, false, kSemVersaoRecebida, &v30,
       nullptr},
      {"source without version, no target", nullptr, nullptr, &noVersion, false, kSemVersaoRecebida,
       nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::removeTree(dir_);
    platform::createDirectories(dir_);
    const std::string src = path("origem.exe");
    platform::removeFile(src);
    if (c.target) put(target_, *c.target);
    if (c.backup) put(target_ + ".old", *c.backup);
    if (c.source) put(src, *c.source);
    std::string erro = "stale";
    EXPECT_EQ(instalaExecutavel(src, target_, erro), c.ok);
    EXPECT_EQ(erro, c.error);
    if (c.after) {
      EXPECT_EQ(readFile(target_), *c.after);
    } else {
      EXPECT_FALSE(exists(target_));
    }
    if (c.oldAfter) {
      EXPECT_EQ(readFile(target_ + ".old"), *c.oldAfter);
    } else {
      EXPECT_FALSE(exists(target_ + ".old"));
    }
    // Nothing else survives: no temporary file, no lock file.
    for (const auto& n : names()) EXPECT_TRUE(n == "quillet.exe" || n == "quillet.exe.old") << n;
  }
}

TEST_F(Placement, SourceMissingGivesTheCopyText) {
  put(target_, versioned(v4(3, 0)));
  std::string erro;
  EXPECT_FALSE(instalaExecutavel(path("nao-existe.exe"), target_, erro));
  EXPECT_FALSE(erro.empty());
  EXPECT_NE(erro.find("Mensagem do sistema operacional: [ "), std::string::npos) << erro;
  EXPECT_EQ(names(), std::set<std::string>{"quillet.exe"});
}

TEST_F(Placement, BusyLock) {
  const std::string v30 = versioned(v4(3, 0));
  put(target_, v30);
  const std::string src = path("origem.exe"), prep = path("preparado.exe");
  put(src, versioned(v4(3, 1)));
  put(prep, versioned(v4(3, 1)));
  platform::LockFile held;
  ASSERT_TRUE(held.tryLock(target_ + ".autoupdate.lock"));

  std::string erro = "stale";
  EXPECT_FALSE(instalaExecutavel(src, target_, erro));
  EXPECT_EQ(erro, "");  // someone else is placing it: a normal outcome
  EXPECT_FALSE(instalaExecutavelPreparado(prep, target_, erro, false));
  platform::Error busy;
  {
    platform::LockFile second;
    ASSERT_FALSE(second.tryLock(target_ + ".autoupdate.lock", &busy));
  }
  ASSERT_TRUE(busy.isBusy());
  EXPECT_EQ(erro, busy.message());
  EXPECT_FALSE(substituiExecutavel(target_, prep, erro));
  EXPECT_EQ(erro, busy.message());
  EXPECT_EQ(readFile(target_), v30);
  EXPECT_TRUE(exists(prep));

  held.release();
  EXPECT_TRUE(instalaExecutavel(src, target_, erro)) << erro;
  EXPECT_FALSE(exists(target_ + ".autoupdate.lock"));
}

TEST_F(Placement, LockThatCannotBeOpenedGivesTheSystemText) {
  const std::string src = path("origem.exe");
  put(src, versioned(v4(3, 1)));
  const std::string t = path("sem-pasta/quillet.exe");
  std::string erro;
  EXPECT_FALSE(instalaExecutavel(src, t, erro));
  platform::Error e;
  platform::LockFile l;
  ASSERT_FALSE(l.tryLock(t + ".autoupdate.lock", &e));
  EXPECT_FALSE(e.isBusy());
  EXPECT_EQ(erro, e.message());
  EXPECT_FALSE(erro.empty());
}

TEST_F(Placement, Supplier) {
  const std::string v31 = versioned(v4(3, 1)), v32 = versioned(v4(3, 2));
  put(target_, v32);
  std::vector<std::string> asked;
  // The version rule is skipped: an older build from the update service still
  // replaces the target. But what it supplies must be an executable with a version.
  auto gives = [&](const std::string& data, bool answer) {
    return [&, data, answer](const std::string& p) {
      asked.push_back(p);
      writeFile(p, data);
      return answer;
    };
  };
  std::string erro = "stale";
  EXPECT_TRUE(instalaExecutavel("", target_, erro, gives(v31, true))) << erro;
  EXPECT_EQ(readFile(target_), v31);
  EXPECT_EQ(readFile(target_ + ".old"), v32);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(asked[0], std::regex(std::regex_replace(target_, std::regex("[.]"), "\\.") +
                                            "\\.[0-9A-Za-z]{8}\\.[0-9A-Za-z]{3}")))
      << asked[0];

  // A failing supplier: false, no text of ours, its half-written file removed.
  EXPECT_FALSE(instalaExecutavel("", target_, erro, gives("partial", false)));
  EXPECT_EQ(erro, "");
  EXPECT_EQ(readFile(target_), v31);
  EXPECT_EQ(names(), (std::set<std::string>{"quillet.exe", "quillet.exe.old"}));

  // A supplied file without a version (a script, anything that is not a versioned
  // executable) is refused as a copied one is, with or without a target.
  for (bool comAlvo : {true, false}) {
    SCOPED_TRACE(comAlvo ? "target present" : "no target");
    if (!comAlvo) {
      platform::removeFile(target_);
      platform::removeFile(target_ + ".old");
    }
    EXPECT_FALSE(instalaExecutavel("", target_, erro, gives("#!/bin/sh\necho oi\n", true)));
    EXPECT_EQ(erro, kSemVersaoRecebida);
    EXPECT_EQ(names(), comAlvo ? (std::set<std::string>{"quillet.exe", "quillet.exe.old"})
                               : std::set<std::string>{});
    if (comAlvo) {
      EXPECT_EQ(readFile(target_), v31);
    }
  }

  // Missing target: the supplied file is moved there.
  EXPECT_TRUE(instalaExecutavel("", target_, erro, gives(v32, true)));
  EXPECT_EQ(readFile(target_), v32);
  EXPECT_EQ(names(), std::set<std::string>{"quillet.exe"});
}

// What a killed writer left next to the target goes at the next placement that
// holds the target's lock: only names of the temporary scheme for that target, and
// not one a live writer still marks in use (the installer holds the lock beside a
// prepared copy while it writes it); a mark whose temporary is gone goes too.
TEST_F(Placement, LeftoverTemporariesGoAtTheNextPlacement) {
  const std::string v30 = versioned(v4(3, 0)), v31 = versioned(v4(3, 1));
  const std::string src = path("origem.exe");
  put(src, v31);
  const std::set<std::string> kept = {"quillet.exe.ab12CD34.x9",  "quillet.exe.ab12CD34.x9Zq",
                                      "quillet.exe.ab12-D34.x9Z", "outro.exe.ab12CD34.x9Z",
                                      "quillet.exe.old.txt",      "quillet.exe.ab12CD34x.9Z"};
  struct Case {
    const char* name;
    std::function<bool(std::string&)> place;
  } cases[] = {
      {"instalaExecutavel", [&](std::string& e) { return instalaExecutavel(src, target_, e); }},
      {"instalaExecutavelPreparado",
       [&](std::string& e) {
         put(path("preparado.exe"), v31);
         return instalaExecutavelPreparado(path("preparado.exe"), target_, e, false);
       }},
      {"substituiExecutavel",
       [&](std::string& e) {
         put(target_ + ".novoZZZ1.abc", v31);  // its own new file has the scheme's shape
         return substituiExecutavel(target_, target_ + ".novoZZZ1.abc", e);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::removeTree(dir_);
    platform::createDirectories(dir_);
    put(target_, v30);
    for (const auto& n : kept) put(dir_ + "/" + n, "x");
    put(target_ + ".Qw3rTy12.zZ9", "a killed run's copy");
    put(target_ + ".00000000.000", "another");
    put(target_ + ".0rfa0Lck.abc.lock", "a killed writer's mark, its temporary gone");
    util::TempFileInUse emUso(target_ + ".Em9Uso00.abc", 1, 0);  // a live writer's temporary
    ASSERT_TRUE(emUso.marked());
    put(emUso.path(), "being written");
    std::string erro;
    EXPECT_TRUE(c.place(erro)) << erro;
    EXPECT_EQ(readFile(target_), v31);
    std::set<std::string> want = kept;
    want.insert({"quillet.exe", "quillet.exe.old", "quillet.exe.Em9Uso00.abc",
                 "quillet.exe.Em9Uso00.abc.lock"});
    EXPECT_EQ(names(), want);
  }
}

TEST_F(Placement, Prepared) {
  const std::string v30 = versioned(v4(3, 0)), v31 = versioned(v4(3, 1)),
                    v31b = versioned(v4(3, 1), "other");
  const std::string prep = path("preparado.exe");
  std::string erro;
  struct Case {
    const char* name;
    const std::string* target;
    const std::string* prepared;
    bool newerOnly;
    const std::string* after;
    bool replaced;  // target.old holds the previous target, the prepared file is gone
  };
  const Case cases[] = {
      {"equal content: nothing, whatever the flag", &v31, &v31, false, &v31, false},
      {"equal content with the flag", &v31, &v31, true, &v31, false},
      {"equal version, other content: replaced", &v31, &v31b, true, &v31b, true},
      {"older with the flag: nothing", &v31, &v30, true, &v31, false},
      {"older without the flag: replaced", &v31, &v30, false, &v30, true},
      {"newer: replaced", &v30, &v31, true, &v31, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::removeTree(dir_);
    platform::createDirectories(dir_);
    put(target_, *c.target);
    put(prep, *c.prepared);
    EXPECT_TRUE(instalaExecutavelPreparado(prep, target_, erro, c.newerOnly)) << erro;
    EXPECT_EQ(erro, "");
    EXPECT_EQ(readFile(target_), *c.after);
    EXPECT_EQ(exists(target_ + ".old"), c.replaced);
    if (c.replaced) {
      EXPECT_EQ(readFile(target_ + ".old"), *c.target);
    }
    EXPECT_EQ(exists(prep), !c.replaced);  // the caller's to delete otherwise
  }

  // Missing target, backup present: the backup comes back, then the newer file replaces it.
  platform::removeTree(dir_);
  platform::createDirectories(dir_);
  put(target_ + ".old", v30);
  put(prep, v31);
  EXPECT_TRUE(instalaExecutavelPreparado(prep, target_, erro, true));
  EXPECT_EQ(readFile(target_), v31);
  EXPECT_EQ(readFile(target_ + ".old"), v30);

  // Missing target: moved there.
  platform::removeTree(dir_);
  platform::createDirectories(dir_);
  put(prep, v31);
  EXPECT_TRUE(instalaExecutavelPreparado(prep, target_, erro, false));
  EXPECT_EQ(readFile(target_), v31);
  EXPECT_FALSE(exists(prep));

  // No version: refused before the lock is even tried.
  put(prep, "no version");
  platform::LockFile held;
  ASSERT_TRUE(held.tryLock(target_ + ".autoupdate.lock"));
  EXPECT_FALSE(instalaExecutavelPreparado(prep, target_, erro, false));
  EXPECT_EQ(erro, "O executável preparado não tem uma versão válida.");
  EXPECT_EQ(readFile(target_), v31);
}

TEST_F(Placement, Replacement) {
  const std::string e = target_, n = path("novo.exe");
  std::string erro;
  EXPECT_FALSE(substituiExecutavel(e, n, erro));
  EXPECT_EQ(erro, "Executável atual ou arquivo de vovoruvação indisponível.");
  put(e, "old build");
  EXPECT_FALSE(substituiExecutavel(e, n, erro));
  EXPECT_EQ(erro, "Executável atual ou arquivo de vovoruvação indisponível.");

  // A backup that cannot be removed refuses the replacement; the target stays.
  put(n, "new build");
  platform::createDirectories(e + ".old/busy");
  EXPECT_FALSE(substituiExecutavel(e, n, erro));
  EXPECT_EQ(erro, "Não foi possível remover o backup anterior.");
  EXPECT_EQ(readFile(e), "old build");
  EXPECT_TRUE(exists(n));

  platform::removeTree(e + ".old");
  EXPECT_TRUE(substituiExecutavel(e, n, erro)) << erro;
  EXPECT_EQ(erro, "");
  EXPECT_EQ(readFile(e), "new build");
  EXPECT_EQ(readFile(e + ".old"), "old build");
  EXPECT_FALSE(exists(n));
}

// Failures that need a real permission error: the placement runs as nobody in a
// folder only root may change (the lock file itself is left open to everyone).
TEST_F(Placement, RenameFailuresAsNobody) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  const std::string v30 = versioned(v4(3, 0)), v31 = versioned(v4(3, 1));
  const std::string src = path("origem.exe");
  put(src, v31);
  for (const std::string& p : {root(), dir_, src}) ::chmod(p.c_str(), 0755);
  auto lockOpenToAll = [&] {
    put(target_ + ".autoupdate.lock", "");
    ::chmod((target_ + ".autoupdate.lock").c_str(), 0666);
  };
  struct Case {
    const char* name;
    bool targetPresent;  // else only the backup is there
    bool prepared;
    const char* error;
  } cases[] = {
      {"rename of the current file", true, true, "Não foi possível renomear o executável atual."},
      {"restore of the backup (placement)", false, false,
       "Não foi possível restaurar o Tarnis anterior."},
      {"restore of the backup (prepared)", false, true,
       "Não foi possível restaurar o executável anterior."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::removeTree(dir_);
    platform::createDirectories(dir_);
    ::chmod(dir_.c_str(), 0755);
    put(c.targetPresent ? target_ : target_ + ".old", v30);
    lockOpenToAll();
    const std::string got = asNobody([&] {
      std::string erro;
      const bool ok = c.prepared ? instalaExecutavelPreparado(src, target_, erro, false)
                                 : instalaExecutavel(src, target_, erro);
      return std::string(ok ? "true " : "false ") + erro;
    });
    EXPECT_EQ(got, std::string("false ") + c.error);
    EXPECT_EQ(readFile(c.targetPresent ? target_ : target_ + ".old"), v30);
    EXPECT_EQ(readFile(src), v31);
  }
}

// Each random character: one of three classes with equal chance, then uniform in
// the class. Drawing uniformly over all 62 characters would give digits 16 %.
TEST(PlacementNames, TemporaryNameShapeAndDistribution) {
  const std::regex shape("/a/b\\.exe\\.[0-9A-Za-z]{8}\\.[0-9A-Za-z]{3}");
  std::map<char, int> perChar;
  int digits = 0, upper = 0, lower = 0, total = 0;
  std::set<std::string> seen;
  for (int i = 0; i < 5000; ++i) {
    const std::string n = qlArq::nomeTemporario("/a/b.exe");
    ASSERT_TRUE(std::regex_match(n, shape)) << n;
    seen.insert(n);
    for (char c : n.substr(9)) {
      if (c == '.') continue;
      ++total;
      ++perChar[c];
      if (c >= '0' && c <= '9')
        ++digits;
      else if (c >= 'A' && c <= 'Z')
        ++upper;
      else
        ++lower;
    }
  }
  EXPECT_EQ(seen.size(), 5000u);
  for (int count : {digits, upper, lower}) EXPECT_NEAR(count / double(total), 1.0 / 3, 0.02);
  EXPECT_NEAR(perChar['7'] / double(total), 1.0 / 30, 0.006);
  EXPECT_NEAR(perChar['q'] / double(total), 1.0 / 78, 0.004);
  EXPECT_EQ(perChar.size(), 62u);
}

}  // namespace
