// Shortcuts: freedesktop launchers written by criaAtalho / tryCriaAtalho and by
// `tarnis-tool shortcut`; every launcher must pass desktop-file-validate.
#include "platform/shortcut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/test_support.h"
#include "util/lib.shortcut.h"

namespace {
namespace fs = std::filesystem;

class Shortcut : public testsupport::SandboxTest {
 protected:
  // The target is a real file, and the tests expect the Desktop special folder to resolve to the
  // folder made here. The base class goes first because path() is used right after it.
  void SetUp() override {
    SandboxTest::SetUp();
    desktop = path("desktop");
    fs::create_directories(desktop);
    target = path("vorkel/tarnis.exe");
    testsupport::writeFile(target, "#!/bin/sh\n");
  }

  // desktop-file-validate accepts the file without any remark.
  static void expectValid(const std::string& file) {
    auto r = testsupport::run({"/usr/bin/desktop-file-validate", file});
    EXPECT_EQ(r.exitCode, 0) << file << "\n" << r.out << r.err;
    // The validator can print warnings and hints and still exit with 0, so the status alone would
    // let them pass.
    EXPECT_EQ(r.out + r.err, "") << file;
  }
  // Gives the permission bits, with setuid, setgid and sticky included, or -1 when stat fails. No
  // real mode is negative, so a missing file cannot pass for an expected mode.
  static int mode(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
  // Files in the folder (a temporary left behind would show here).
  static std::vector<std::string> files(const std::string& dir) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir)) r.push_back(e.path().filename().string());
    // A directory iterator promises no order; sorting makes the comparison with a fixed list
    // stable.
    std::sort(r.begin(), r.end());
    return r;
  }

  std::string desktop;
  std::string target;
};

TEST_F(Shortcut, SpecialFolderPathsAndTheDefaultName) {
  // The special folder comes back with a slash at its end, while the member desktop has none.
  EXPECT_EQ(getPastaEspecial(platform::Folder::Desktop), desktop + "/");
  EXPECT_EQ(getArquivoAtalho(target, "Vorkel Vuzuzezo", platform::Folder::Desktop),
            desktop + "/Vorkel Vuzuzezo.desktop");
  // Without a name: the target's whole file name, extension included.
  EXPECT_EQ(getArquivoAtalho(target, "", platform::Folder::Desktop),
            desktop + "/tarnis.exe.desktop");
  // The empty fifth argument leaves the launcher's place to the folder and the name. Tests that
  // pass a full path there expect the launcher at exactly that path.
  ASSERT_TRUE(criaAtalho(target, "", "", "", "", platform::Folder::Desktop));
  EXPECT_TRUE(testsupport::exists(desktop + "/tarnis.exe.desktop"));
  expectValid(desktop + "/tarnis.exe.desktop");
}

TEST_F(Shortcut, CreatingTwiceReplacesTheFirstLauncher) {
  // The path is worked out separately from the creation, so reading the text from it also shows
  // that both functions agree on the place.
  const std::string link = getArquivoAtalho(target, "Vorkel Vuzuzezo", platform::Folder::Desktop);
  ASSERT_TRUE(criaAtalho(target, "Vorkel Vuzuzezo", "primeiro", "", "", platform::Folder::Desktop));
  ::chmod(link.c_str(), 0600);
  // The mode was lowered to 0600 after the first call. Finding 0755 later shows that replacing a
  // launcher sets the permissions anew and does not carry over those of the old file.
  ASSERT_TRUE(
      criaAtalho(target, "Vorkel Vuzuzezo", "segundo", "-f", "", platform::Folder::Desktop));
  const std::string text = testsupport::readFile(link);
  EXPECT_EQ(text.find("primeiro"), std::string::npos);
  EXPECT_NE(text.find("Comment=segundo\n"), std::string::npos);
  EXPECT_EQ(mode(link), 0755);
  EXPECT_EQ(files(desktop), (std::vector<std::string>{"Vorkel Vuzuzezo.desktop"}));
  expectValid(link);
}

// A launcher the user made read-only is kept, on every system: false with access
// denied, and the file and its folder as they were.
TEST_F(Shortcut, AReadOnlyLauncherStaysAsItWas) {
  const std::string link = getArquivoAtalho(target, "Vorkel Vuzuzezo", platform::Folder::Desktop);
  ASSERT_TRUE(criaAtalho(target, "Vorkel Vuzuzezo", "primeiro", "", "", platform::Folder::Desktop));
  ::chmod(link.c_str(), 0444);
  const std::string before = testsupport::readFile(link);
  std::string erro;
  EXPECT_FALSE(tryCriaAtalho(target, "Vorkel Vuzuzezo", "segundo", "-f", "",
                             platform::Folder::Desktop, erro));
  EXPECT_EQ(erro, "\r\nMensagem do S.O.: 13 " + platform::systemMessage(13));
  EXPECT_EQ(testsupport::readFile(link), before);
  EXPECT_EQ(mode(link), 0444);
  EXPECT_EQ(files(desktop), (std::vector<std::string>{"Vorkel Vuzuzezo.desktop"}));
}

TEST_F(Shortcut, ArgumentsAreStoredOnlyWhenGivenAndTheProgramStartsInItsFolder) {
  const std::string folder = path("vorkel");
  // Each expected text runs up to the line break, so with no arguments even a blank after the
  // target would fail. A percent sign starts a field code in an Exec line, so 100% has to be
  // stored as 100%%.
  struct Case {
    std::string args;
    std::string exec;
  } cases[] = {
      {"", "Exec=" + target + "\n"},
      {"-f", "Exec=" + target + " -f\n"},
      {"-f \"a b\" 100%", "Exec=" + target + " -f \"a b\" 100%%\n"},
  };
  for (const auto& c : cases) {
    // The loop variable is a reference into the array, so the difference of addresses is the
    // index: the files are 0.desktop, 1.desktop and 2.desktop. A copy of the element would break
    // this.
    const std::string link = path("links/" + std::to_string(&c - cases) + ".desktop");
    fs::create_directories(path("links"));
    ASSERT_TRUE(criaAtalho(target, "", "Definir empresas para o usuário", c.args, link,
                           platform::Folder::Desktop))
        << c.args;
    const std::string text = testsupport::readFile(link);
    EXPECT_NE(text.find(c.exec), std::string::npos) << text;
    EXPECT_NE(text.find("Path=" + folder + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(text.find("Comment=Definir empresas para o usuário\n"), std::string::npos);
    expectValid(link);
  }
}

TEST_F(Shortcut, ExecQuotesReservedCharactersAsDesktopEntriesNeedIt) {
  // A target in a folder with blanks and a backslash in an argument: still valid.
  const std::string odd = path("my apps/ta rnis.exe");
  testsupport::writeFile(odd, "x");
  const std::string link = path("odd.desktop");
  ASSERT_TRUE(criaAtalho(odd, "", "", "-x \"c:\\dir x\" ;", link, platform::Folder::Desktop));
  // The backslash is escaped twice. The argument holds one, quoting for Exec makes it two, and the
  // escaping of string values in a desktop entry makes it four, which this literal writes as
  // eight. The semicolon is a reserved character and gets quotes of its own; -x needs none.
  EXPECT_NE(testsupport::readFile(link).find("Exec=\"" + odd + "\" -x \"c:\\\\\\\\dir x\" \";\"\n"),
            std::string::npos)
      << testsupport::readFile(link);
  expectValid(link);
}

TEST_F(Shortcut, ToolCreatesAndReportsTheLink) {
  auto r = testsupport::run(
      {testsupport::binPath("tarnis-tool"), "shortcut", target, "Vorkel Vuzuzezo", "desktop", "-f"},
      sandboxEnv());
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The tool prints the result on the first line and the launcher's path on the second. The word
  // desktop in the command chose the folder.
  EXPECT_EQ(r.out, "true\n" + desktop + "/Vorkel Vuzuzezo.desktop\n");
  EXPECT_NE(testsupport::readFile(desktop + "/Vorkel Vuzuzezo.desktop").find(" -f\n"),
            std::string::npos);
  expectValid(desktop + "/Vorkel Vuzuzezo.desktop");
}

// A folder the user may not write: false with the system's access-denied text, and an
// existing launcher there stays as it was. As root this runs as nobody.
TEST_F(Shortcut, FolderTheUserMayNotWriteFailsWithTheSystemText) {
  const std::string locked = path("locked");
  fs::create_directories(locked);
  ASSERT_TRUE(criaAtalho(target, "antigo", "antes", "", locked + "/antigo.desktop",
                         platform::Folder::Desktop));
  const std::string before = testsupport::readFile(locked + "/antigo.desktop");
  std::vector<std::string> prefix;
  // Root is not held back by permission bits, so the tool has to run as another user. The folder
  // then belongs to root, and 0755 is enough to refuse nobody. An ordinary user owns the folder,
  // so the write bit is taken away instead.
  if (::geteuid() == 0) {
    ::chmod(root().c_str(), 0755);  // nobody may enter the sandbox but not write there
    ::chmod(locked.c_str(), 0755);
    // Clearing the supplementary groups keeps a group of the calling user from granting what
    // nobody alone would not have.
    prefix = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  } else {
    ::chmod(locked.c_str(), 0555);
  }
  // 13 is EACCES on Linux. The number stands before the system's text here.
  const std::string expected = "\r\nMensagem do S.O.: 13 " + platform::systemMessage(13);
  // The first name asks for a new file and the second for the replacement of an existing one. Both
  // must fail alike, since the folder itself is given in place of the word desktop.
  for (const std::string name : {"novo", "antigo"}) {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(),
                {testsupport::binPath("tarnis-tool"), "shortcut", target, name, locked, "-f"});
    auto r = testsupport::run(argv, sandboxEnv());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "false\n" + expected + "\n") << name;
  }
  EXPECT_EQ(testsupport::readFile(locked + "/antigo.desktop"), before);
  EXPECT_EQ(files(locked), (std::vector<std::string>{"antigo.desktop"}));
  ::chmod(locked.c_str(), 0755);
  expectValid(locked + "/antigo.desktop");
}

}  // namespace
