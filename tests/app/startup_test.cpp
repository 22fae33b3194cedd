// The installer's entry sequence, run as real processes in a sandbox: self-placement
// and restart, the silent hand-off to Quillet with its parameters, the switches that
// keep the window, and the debug log.
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/tarnis.h"
#include "support/test_support.h"
#include "util/qon.lib.Sistema.h"

namespace {
namespace fs = std::filesystem;
using testsupport::binPath;
using testsupport::readFile;
using testsupport::writeFile;

class StartupTest : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    comum_ = path("common/vorkel/");
    fs::create_directories(comum_);
  }

  // A valid installation for "tester" in folder `dir` (the common folder by default).
  void instalacao(const std::string& dir) {
    fs::create_directories(dir + "1-loja");
    copiaExe(binPath("quillet-stub"), dir + "quillet.exe");
    copiaExe(binPath("quillet-stub"), dir + "1-loja/quillet.exe");
    writeFile(dir + "tn.json",
              "{\"tester\":[{\"id\":1,\"nm\":\"loja\",\"dir\":\"" + dir + "1-loja/\"}]}");
  }
  static void copiaExe(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all, fs::perm_options::add);
  }
  std::map<std::string, std::string> env() const {
    auto e = sandboxEnv();
    e["QUILLET_STUB_LOG"] = stubLog();
    e["QT_QPA_PLATFORM"] = "offscreen";
    return e;
  }
  std::string stubLog() const { return root() + "/stub.log"; }
  // The lines Quillet was started with, waiting up to `ms` for the first one.
  std::string esperaQuillet(int ms = 10000) const {
    for (int i = 0; i < ms / 20; ++i) {
      if (fs::exists(stubLog()) && !readFile(stubLog()).empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fs::exists(stubLog()) ? readFile(stubLog()) : std::string();
  }

  std::string comum_;
};

TEST(QuilletParameters, BuiltFromTheJoinedParameters) {
  qlSis::setParametros({});
  qlSis::resetCache();
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", " "},
      {"-l /X", "-l /X "},
      {"-de -l", "-l "},         // no "-de" switch in this test process: no "-deAllDir"
      {"-DE -Dex /l", "x /l "},  // every "-de", in any case, wherever it stands
      {"-deAllDir -l", "AllDir -l "},
  };
  for (const auto& c : cases) EXPECT_EQ(parametrosQuillet(c.in), c.out) << c.in;
}

TEST_F(StartupTest, FromTheCommonFolderAValidInstallationHandsOverToQuillet) {
  struct Case {
    std::vector<std::string> args;
    std::string quillet;  // the line the stub logs (its arguments joined by blanks)
  } cases[] = {
      {{}, ""},
      {{"-l", "/X"}, "-l /X"},
      {{"--f"}, "--f"},
      {{"-fm", "-nau"}, "-fm -nau"},
  };
  instalacao(comum_);
  copiaExe(binPath("tarnis"), comum_ + "tarnis.exe");
  // No display at all: a hand-off that touched the window toolkit would fail here.
  auto e = env();
  e["QT_QPA_PLATFORM"] = "xcb";
  e["DISPLAY"] = "";
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    fs::remove(stubLog());
    fs::remove(comum_ + "tarnis.log");
    std::vector<std::string> argv = {comum_ + "tarnis.exe"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = testsupport::run(argv, e, 20000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(esperaQuillet(), c.quillet + "\n");
    if (c.args.empty() || c.args[0] != "-l") {
      EXPECT_FALSE(fs::exists(comum_ + "tarnis.log"));
    }
  }
}

TEST_F(StartupTest, ExecutableFolderModeKeepsEverythingBesideTheExecutable) {
  // "-de": the executable's folder is the common folder, and Quillet gets "-deAllDir".
  const std::string dir = path("apps/erp/");
  instalacao(dir);
  copiaExe(binPath("tarnis"), dir + "tarnis.exe");
  auto r = testsupport::run({dir + "tarnis.exe", "-de", "-l"}, env(), 20000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(esperaQuillet(), "-l -deAllDir\n");
  EXPECT_FALSE(fs::exists(comum_ + "tarnis.exe")) << "no self-placement in executable-folder mode";
}

TEST_F(StartupTest, ARootVorkelFolderIsExecutableFolderMode) {
  const std::string dir = path("root/VorKel/");
  instalacao(dir);
  copiaExe(binPath("tarnis"), dir + "tarnis.exe");
  auto e = env();
  e["TARNIS_ROOT_DIR"] = path("root");
  auto r = testsupport::run({dir + "tarnis.exe"}, e, 20000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(esperaQuillet(), "-deAllDir\n");
}

TEST_F(StartupTest, FromElsewhereItPlacesItselfAndRestartsTheCommonCopy) {
  instalacao(comum_);
  // An older copy in the common folder.
  copiaExe(binPath("tarnis"), comum_ + "tarnis.exe");
  auto s =
      testsupport::run({binPath("tarnis-tool"), "stamp-version", comum_ + "tarnis.exe", "0.9.0.0"});
  ASSERT_EQ(s.exitCode, 0) << s.out << s.err;
  copiaExe(binPath("tarnis"), path("downloads/tarnis.exe"));

  auto r = testsupport::run({path("downloads/tarnis.exe"), "-l", "/X"}, env(), 20000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The common copy is now the newer file, and it was started with the same parameters.
  EXPECT_EQ(readFile(comum_ + "tarnis.exe"), readFile(binPath("tarnis")));
  EXPECT_EQ(esperaQuillet(), "-l /X\n");
  EXPECT_FALSE(fs::exists(path("downloads/tarnis.log")))
      << "the first process only placed and restarted";
}

// The common folder is the executable's own folder however its path is spelled: a
// symbolic link in it, or a doubled separator. The copy there starts once and hands
// over to Quillet; it never places itself again and restarts.
TEST_F(StartupTest, ANonCanonicalCommonFolderPathIsStillTheExecutablesFolder) {
  instalacao(comum_);
  copiaExe(binPath("tarnis"), comum_ + "tarnis.exe");
  fs::create_symlink(path("common"), path("link"));
  struct Case {
    const char* name;
    std::string appData;  // TARNIS_COMMON_APPDATA
    std::string started;  // the path the program is started from
  } cases[] = {
      {"symbolic link, started from the real folder", path("link"), comum_ + "tarnis.exe"},
      {"symbolic link, started through the link", path("link"), path("link/vorkel/tarnis.exe")},
      {"doubled separator", root() + "//common", comum_ + "tarnis.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(stubLog());
    fs::remove(comum_ + "tarnis.log");
    auto e = env();
    e["TARNIS_COMMON_APPDATA"] = c.appData;
    testsupport::Child tarnis({c.started, "-l", "-nau"}, e);  // -nau: no self-update
    const std::string quillet = esperaQuillet();
    const int fim = tarnis.wait(10000);
    if (quillet.empty()) {
      // The fault restarts itself without end: take the copy away so the chain stops.
      fs::remove(comum_ + "tarnis.exe");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      copiaExe(binPath("tarnis"), comum_ + "tarnis.exe");
      ADD_FAILURE() << "no hand-off to Quillet";
      continue;
    }
    EXPECT_EQ(fim, 0);
    EXPECT_EQ(quillet, "-l -nau\n") << "Quillet started once, by the first process";
    EXPECT_FALSE(fs::exists(comum_ + "tarnis.exe.old")) << "the copy placed itself over itself";
  }
}

TEST_F(StartupTest, SwitchesThatKeepTheWindowPreventTheHandOff) {
  instalacao(comum_);
  copiaExe(binPath("tarnis"), comum_ + "tarnis.exe");
  // "-local" keeps any search on the loopback; "-nau" keeps the self-update quiet.
  for (const char* sw : {"-m", "/m", "-f", "\\f", "-F", "-nudp"}) {
    SCOPED_TRACE(sw);
    fs::remove(stubLog());
    testsupport::Child tarnis({comum_ + "tarnis.exe", sw, "-local", "-nau"}, env());
    // The hand-off takes milliseconds; a window that is still up after a second and a
    // half with no Quillet started is the answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(tarnis.wait(1), -1) << "the window keeps the process alive";
    EXPECT_FALSE(fs::exists(stubLog()));
  }
}

}  // namespace
