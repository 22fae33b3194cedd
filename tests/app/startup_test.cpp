// The installer's entry sequence, run as real processes in a sandbox: self-placement
// and restart, the silent hand-off to Quillet with its parameters, the switches that
// keep the window, the self-update thread and its stop event, the failure paths and
// the debug log. startup-driver runs the same entry with a window step the test
// controls (it prints "janela" and returns after STARTUP_DRIVER_WINDOW ms).
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "app/tarnis.h"
#include "support/test_support.h"
#include "util/lib.versao.h"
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

  // startup-driver copied to `to`, runnable.
  static void copiaDriver(const std::string& to) { copiaExe(binPath("startup-driver"), to); }
  // A file that the system refuses to run (no executable format), with the execute bit.
  static void naoExecutavel(const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    writeFile(to, "isto nao e um programa\n");
    fs::permissions(to, fs::perms::owner_all, fs::perm_options::add);
  }
  // The environment of the driver: no cloud host at all unless a test sets one, so a
  // self-update thread that starts says so on standard error with its configuration
  // error, and nothing is sent.
  std::map<std::string, std::string> envDriver() const {
    auto e = env();
    e["TARNIS_SETTINGS_FILE"] = path("none.settings");
    e["TARNIS_SETTING_CLOUD_HOST"] = "";
    return e;
  }
  static bool threadIniciada(const testsupport::RunResult& r) {
    return r.err.find("Tarnis AutoUpdate: ") != std::string::npos;
  }

  std::string comum_;
};

constexpr const char* kSemConfiguracao =
    "Tarnis AutoUpdate: Configure sawHost, sawPorta e sawKeyJWT em [gresh.comunicacao] e informe "
    "o idSistema.";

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
  const std::set<std::string> antes = testsupport::namesIn(comum_);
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
    // Nothing else is written beside the program before Quillet starts (no library).
    fs::remove(comum_ + "tarnis.log");
    EXPECT_EQ(testsupport::namesIn(comum_), antes);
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
  // wine makes no symbolic links (it reports them made): those cases are Linux's.
  const bool links = !std::getenv("TARNIS_UNDER_WINE");
  if (links) fs::create_symlink(path("common"), path("link"));
  struct Case {
    const char* name;
    std::string appData;  // TARNIS_COMMON_APPDATA
    std::string started;  // the path the program is started from
    bool link;
  } cases[] = {
      {"symbolic link, started from the real folder", path("link"), comum_ + "tarnis.exe", true},
      {"symbolic link, started through the link", path("link"), path("link/vorkel/tarnis.exe"),
       true},
      {"doubled separator", root() + "//common", comum_ + "tarnis.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.link && !links) continue;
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
  if (!links) GTEST_SKIP() << "the doubled separator ran; no symbolic links under wine";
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

// The self-update thread runs only for the common folder's "tarnis.exe" (name compared
// without case); under any other name there the hand-off happens without it.
TEST_F(StartupTest, TheSelfUpdateThreadRunsOnlyAsTheCommonFoldersTarnisExe) {
  instalacao(comum_);
  struct Case {
    const char* nome;
    bool thread;
  } cases[] = {
      {"tarnis.exe", true},      {"TARNIS.EXE", true},      {"Tarnis.Exe", true},
      {"tarnis (1).exe", false}, {"tarnis.exe.exe", false}, {"xtarnis.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nome);
    fs::remove(stubLog());
    const std::string exe = comum_ + c.nome;
    copiaDriver(exe);
    auto r = testsupport::run({exe, "-vpn"}, envDriver(), 20000);
    fs::remove(exe);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(esperaQuillet(), "-vpn\n") << "the hand-off happens either way";
    EXPECT_EQ(r.out, "") << "no window";
    EXPECT_EQ(threadIniciada(r), c.thread) << r.err;
    if (c.thread) {
      EXPECT_NE(r.err.find(kSemConfiguracao), std::string::npos) << r.err;
    }
  }
}

// The failure paths of the start: when the common copy cannot be started (it is not a
// program, or the placement refused to put one there) this process goes on as if it
// were the common copy, but without the self-update thread; when Quillet cannot be
// started at the hand-off, the window shows.
TEST_F(StartupTest, FailedStartsFallBackToThisProcessAndToTheWindow) {
  struct Case {
    const char* nome;
    bool copiaComum;      // a common "tarnis.exe" that the system cannot run
    bool quilletRoda;     // the common "quillet.exe" runs
    const char* quillet;  // what Quillet logs ("" when it did not run)
    bool janela;
  } cases[] = {
      {"the common copy is not a program: hand-off from here", true, true, "-l /X\n", false},
      {"no common copy (placement refused): hand-off from here", false, true, "-l /X\n", false},
      {"Quillet does not start: the window", false, false, "", true},
      {"neither starts: the window", true, false, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(path("common"));
    fs::create_directories(comum_);
    fs::remove(stubLog());
    instalacao(comum_);
    if (!c.quilletRoda) naoExecutavel(comum_ + "quillet.exe");
    if (c.copiaComum) naoExecutavel(comum_ + "tarnis.exe");
    // The driver carries no version: it is never placed over anything.
    copiaDriver(path("downloads/tarnis.exe"));
    auto r = testsupport::run({path("downloads/tarnis.exe"), "-l", "/X"}, envDriver(), 20000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(esperaQuillet(c.quilletRoda ? 10000 : 200), c.quillet);
    EXPECT_EQ(testsupport::text(r.out), c.janela ? "janela\n" : "");
    EXPECT_FALSE(threadIniciada(r)) << "no self-update outside the common folder: " << r.err;
    EXPECT_EQ(fs::exists(comum_ + "tarnis.exe"), c.copiaComum);
  }
}

// After a hand-off the self-update is not asked to stop: the invisible process stays
// until the new build is in place. After the window closed it is asked to stop, and a
// download under way is dropped.
TEST_F(StartupTest, TheStopEventIsSignalledOnlyWhenTheWindowWasShown) {
  // The update service publishes a build that takes it a second and a half to send.
  std::string publicado = readFile(binPath("quillet-stub"));
  ASSERT_TRUE(versioninfo::stampImage(publicado, versioninfo::joinVersion({9, 1, 0, 0}),
                                      versioninfo::joinVersion({9, 1, 0, 0})));
  const std::string bytesPorSegundo = std::to_string(publicado.size() * 2 / 3);
  writeFile(path("pub.exe"), publicado);
  writeFile(path("sim.json"),
            R"({"arquivos":[{"arq":"tarnis.exe","idsis":21,"tparq":1,"caminho":")" +
                testsupport::nativePath(path("pub.exe")) + "\"}]}");
  auto e = envDriver();
  e["TARNIS_SETTING_CLOUD_HOST"] = "127.0.0.1";
  for (const char* k :
       {"TARNIS_SETTING_SAWKEYJWT", "TARNIS_SETTING_WSKEYJWT", "TARNIS_SETTING_TOKENHMACKEY"})
    e[k] = testsupport::randomHex(32);
  // The output file is an argument of its own (the Windows build hands Linux paths).
  testsupport::Child sim(
      {"/bin/sh", "-c", "o=$1; shift; exec \"$0\" \"$@\" > \"$o\"", binPath("cloud-sim"),
       path("sim.out"), "--data", path("sim.json"), "--listen", "http:23435", "--slow-bytes-per-s",
       bytesPorSegundo, "--log", path("sim.log")},
      e);
  for (int i = 0; i < 500 && !(fs::exists(path("sim.out")) &&
                               readFile(path("sim.out")).find('\n') != std::string::npos);
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(readFile(path("sim.out")).rfind("ready", 0), 0u) << "cloud-sim did not start";

  struct Case {
    const char* nome;
    bool quilletRoda;
    bool substituido;  // the common "tarnis.exe" is the published build afterwards
  } cases[] = {
      {"hand-off: the download completes", true, true},
      {"window closed after 300 ms: the download is dropped", false, false},
  };
  const std::string driver = readFile(binPath("startup-driver"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(path("common"));
    fs::create_directories(comum_);
    fs::remove(stubLog());
    instalacao(comum_);
    if (!c.quilletRoda) naoExecutavel(comum_ + "quillet.exe");
    copiaDriver(comum_ + "tarnis.exe");
    auto ce = e;
    ce["STARTUP_DRIVER_WINDOW"] = "300";
    auto r = testsupport::run({comum_ + "tarnis.exe", "-vpn"}, ce, 30000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testsupport::text(r.out), c.quilletRoda ? "" : "janela\n");
    if (c.substituido) {
      EXPECT_TRUE(readFile(comum_ + "tarnis.exe") == publicado) << r.err;
      EXPECT_TRUE(readFile(comum_ + "tarnis.exe.old") == driver);
    } else {
      EXPECT_TRUE(readFile(comum_ + "tarnis.exe") == driver) << r.err;
      EXPECT_FALSE(fs::exists(comum_ + "tarnis.exe.old"));
    }
  }
}

// The debug log is written only with the switch "l" ("-", "/" or "\\", any case, the
// whole parameter). The window step that is missing here logs a line, so the file
// shows whether the log ran.
TEST_F(StartupTest, TheDebugLogIsWrittenOnlyWithTheSwitchL) {
  copiaDriver(comum_ + "tarnis.exe");
  auto e = envDriver();
  e["STARTUP_DRIVER_WINDOW"] = "none";
  const std::regex linha(
      "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}# Janela indisponível nesta compilação\\.\n");
  struct Case {
    const char* sw;
    bool log;
  } cases[] = {{"-l", true},   {"/l", true},   {"\\l", true},  {"-L", true}, {"", false},
               {"-lm", false}, {"--l", false}, {"-l2", false}, {"l", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sw);
    fs::remove(comum_ + "tarnis.log");
    std::vector<std::string> argv = {comum_ + "tarnis.exe", "-f", "-nau"};
    if (*c.sw) argv.push_back(c.sw);
    auto r = testsupport::run(argv, e, 20000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(fs::exists(comum_ + "tarnis.log"), c.log);
    if (c.log) {
      const std::string texto = readFile(comum_ + "tarnis.log");
      EXPECT_TRUE(std::regex_match(texto, linha)) << texto;
    }
  }
}

}  // namespace
