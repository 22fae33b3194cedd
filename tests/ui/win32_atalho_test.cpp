// Shell links (.lnk) written by criaAtalho / tryCriaAtalho under wine, read back twice:
// by the shell's own IShellLinkW (IPersistFile::Load) and by lnkinfo (liblnk-utils), a
// reader that shares no code with the writer.
#include <gtest/gtest.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/shortcut.h"
#include "support/test_support.h"
#include "ui/win32_lnk_leitura.h"
#include "util/lib.shortcut.h"

namespace {
using namespace lnktest;

// Fixture for tests that write links through criaAtalho or tryCriaAtalho and then open the
// resulting file. Each test starts in a fresh sandbox holding one target, so the desktop folders
// contain just what the test itself puts there. That lets the tests compare whole folder listings
// as well as single links.
class Lnk : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    target = path("common/vorkel/tarnis.exe");
    fs::create_directories(fs::path(wide(path("common/vorkel"))));
    // Two bytes are enough, because the target is never started; it only has to exist at that
    // path.
    testsupport::writeFile(target, "MZ");
  }
  std::string target;
};

TEST_F(Lnk, SpecialFolderIsFoldedAndTheDefaultNameKeepsTheExtension) {
  const std::string desk = getPastaEspecial(platform::Folder::Desktop);
  // Either separator may end the folder, but one must be there: the names below are appended to it
  // directly.
  EXPECT_TRUE(platform::samePath(desk, path("desktop") + "\\") ||
              platform::samePath(desk, path("desktop") + "/"))
      << desk;
  // Folding the result again must change nothing, which shows that it came back already folded.
  EXPECT_EQ(desk, platform::foldPathCase(desk));
  EXPECT_EQ(getArquivoAtalho(target, "", platform::Folder::Desktop), desk + "tarnis.exe.lnk");
  EXPECT_EQ(getArquivoAtalho(target, "Vorkel Vuzuzezo", platform::Folder::CommonDesktop),
            getPastaEspecial(platform::Folder::CommonDesktop) + "Vorkel Vuzuzezo.lnk");
}

// Each link as the installer makes them, read back by both readers.
TEST_F(Lnk, LinksReadBackByTheShellAndByLnkinfo) {
  // The first two cases differ only in the folder. The third swaps which optional text is empty,
  // so description and arguments are each seen both present and absent.
  struct Case {
    const char* name;
    platform::Folder folder;
    const char* description;
    const char* arguments;
  } cases[] = {
      {"Vorkel Vuzuzezo", platform::Folder::Desktop,
       "Instalador do sistema de gestão empresarial para estação de trabalho", ""},
      {"Vorkel Vuzuzezo", platform::Folder::CommonDesktop,
       "Instalador do sistema de gestão empresarial para estação de trabalho", ""},
      {"Definir empresas para o usuário", platform::Folder::Desktop, "", "-f"},
  };
  // No working directory is passed to the call, so the link is expected to take the folder of its
  // target.
  const std::string dirAlvo = backslashes(path("common/vorkel"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string erro;
    // The empty fifth argument is the link's file path; without it the path comes from name and
    // folder, as getArquivoAtalho works it out below.
    ASSERT_TRUE(tryCriaAtalho(target, c.name, c.description, c.arguments, "", c.folder, erro))
        << erro;
    const std::string file = getArquivoAtalho(target, c.name, c.folder);
    ASSERT_TRUE(testsupport::exists(file)) << file;

    const Link l = loadLink(file);
    ASSERT_TRUE(l.loaded);
    EXPECT_TRUE(platform::samePath(l.path, backslashes(target))) << l.path;
    EXPECT_TRUE(platform::samePath(l.workingDir, dirAlvo)) << l.workingDir;
    EXPECT_EQ(l.description, c.description);
    EXPECT_EQ(l.arguments, c.arguments);
    EXPECT_EQ(l.iconPath, "");  // the shell's default icon of the target
    EXPECT_EQ(l.hotkey, 0);
    EXPECT_EQ(l.showCmd, SW_SHOWNORMAL);

    // The count of a key must come before any info[key] for it, since indexing a map inserts the
    // missing key and an absence check would then fail.
    auto info = lnkinfo(file);
    ASSERT_TRUE(info.count("Local path")) << info["@output"];
    EXPECT_TRUE(platform::samePath(info["Local path"], backslashes(target))) << info["Local path"];
    EXPECT_TRUE(platform::samePath(info["Working directory"], dirAlvo)) << info["@output"];
    if (*c.arguments)
      EXPECT_EQ(info["Command line arguments"], c.arguments);
    else
      EXPECT_EQ(info.count("Command line arguments"), 0u) << info["@output"];
    if (*c.description) {
      EXPECT_EQ(info["Description"], c.description);  // lnkinfo prints UTF-8
    }
    EXPECT_EQ(info["Hot Key value"], "0");
  }
}

// Here an explicit file path decides where the link goes, not the name or folder. The second call
// passes no arguments, so finding "-a" afterwards would mean the old link was merged rather than
// replaced.
TEST_F(Lnk, ASecondLinkReplacesTheFirstAndLeavesNoTemporary) {
  const std::string file = path("desktop/x.lnk");
  ASSERT_TRUE(criaAtalho(target, "", "primeiro", "-a", file, platform::Folder::Desktop));
  ASSERT_TRUE(criaAtalho(target, "", "segundo", "", file, platform::Folder::Desktop));
  const Link l = loadLink(file);
  EXPECT_EQ(l.description, "segundo");
  EXPECT_EQ(l.arguments, "");
  EXPECT_EQ(files(path("desktop")), std::vector<std::string>{"x.lnk"});
}

TEST_F(Lnk, ALinkThatCannotBeReplacedStaysAndTheErrorIsTheSystemText) {
  const std::string file = path("desktop/Vorkel Vuzuzezo.lnk");
  ASSERT_TRUE(criaAtalho(target, "Vorkel Vuzuzezo", "antigo", "", "", platform::Folder::Desktop));
  // Held open without sharing, as another program might hold it.
  HANDLE h = ::CreateFileW(wide(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Share mode 0 blocks other opens for as long as this handle lives, so it must be closed before
  // loadLink can read the file again.
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string erro;
  EXPECT_FALSE(
      tryCriaAtalho(target, "Vorkel Vuzuzezo", "novo", "", "", platform::Folder::Desktop, erro));
  ::CloseHandle(h);
  // rfind with position 0 tests for a prefix: it gives 0 only when the text starts with it. The
  // code that follows is left open here.
  EXPECT_EQ(erro.rfind("\r\nMensagem do S.O.: ", 0), 0u) << erro;
  EXPECT_EQ(loadLink(file).description, "antigo");
  EXPECT_EQ(files(path("desktop")), std::vector<std::string>{"Vorkel Vuzuzezo.lnk"});

  // A folder that does not exist: the system's "path not found" text.
  EXPECT_FALSE(
      tryCriaAtalho(target, "", "", "", path("nada/x.lnk"), platform::Folder::Desktop, erro));
  // 3 is the system's path-not-found code. The space after it matters: a message starting with 32
  // would not match.
  EXPECT_EQ(erro.rfind("\r\nMensagem do S.O.: 3 ", 0), 0u) << erro;
}

}  // namespace
