// The installation's shortcuts on Windows (TtnCfg::criaatalhoTarnis under wine) with
// real .lnk files: the all-users desktop that cannot take the link, an existing link of
// that name there, the user's desktop in its place, the reinstall link in the common
// folder, and executable-folder mode, each link read back by the shell and by lnkinfo.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/tn.util.h"
#include "config/qon.lib.Dir.h"
#include "installer/tn.ArqUsuario.h"
#include "installer/tn.Cfg.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "ui/controls.h"
#include "ui/win32_lnk_leitura.h"
#include "util/lib.shortcut.h"
#include "util/qon.lib.Sistema.h"

namespace {
using namespace lnktest;
using testsupport::exists;
using testsupport::writeFile;

constexpr const char* kNome = "Vorkel Vuzuzezo";
constexpr const char* kDescricao =
    "Instalador do sistema de gestão empresarial para estação de trabalho";
constexpr const char* kReinstalacao = "Definir empresas para o usuário.lnk";

// The window without its first step: only the shortcuts are asked of it.
class Janela : public TtnCfg {
 public:
  void inicializa() override {}
};

// A copy of this program started by the executable-folder test runs with "-de" from the
// start (the mode is worked out once per process).
bool filhoPastaExe() { return std::getenv("CRIAATALHO_FILHO_PASTA_EXE") != nullptr; }

class CriaAtalho : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    ui::Application::instance().reset();
    tnArqUsuario::limpaCache();
    qlDir::limpaCache();
    qlSis::setParametros(filhoPastaExe() ? std::vector<std::string>{"-de"}
                                         : std::vector<std::string>{});
    comum = getDirComum(true, true);
    alvo = comum + "tarnis.exe";
    // The running test program has no version, so placing it there fails (and is only
    // logged); the file already there is the shortcut's target.
    if (!filhoPastaExe()) writeFile(alvo, "MZ");
  }
  void TearDown() override {
    qlSis::setParametros({});
    ui::Application::instance().reset();
    SandboxTest::TearDown();
  }

  // What the shell and lnkinfo read from a link that starts alvo.
  void confere(const std::string& arq, const std::string& descricao, const std::string& args,
               bool comLnkinfo) {
    SCOPED_TRACE(arq);
    const Link l = loadLink(arq);
    ASSERT_TRUE(l.loaded);
    const std::string pasta = backslashes(platform::excludeTrailingSep(comum));
    EXPECT_TRUE(platform::samePath(l.path, backslashes(alvo))) << l.path;
    EXPECT_TRUE(platform::samePath(l.workingDir, pasta)) << l.workingDir;
    EXPECT_EQ(l.description, descricao);
    EXPECT_EQ(l.arguments, args);
    if (!comLnkinfo) return;
    auto info = lnkinfo(arq);
    ASSERT_TRUE(info.count("Local path")) << info["@output"];
    EXPECT_TRUE(platform::samePath(info["Local path"], backslashes(alvo))) << info["@output"];
    EXPECT_TRUE(platform::samePath(info["Working directory"], pasta)) << info["@output"];
    if (args.empty())
      EXPECT_EQ(info.count("Command line arguments"), 0u) << info["@output"];
    else
      EXPECT_EQ(info["Command line arguments"], args) << info["@output"];
    // An absent description is stored as an empty one.
    EXPECT_EQ(info["Description"], descricao) << info["@output"];
  }

  std::string comum, alvo;
};

// An existing link of the shortcut's name, written before the installation.
void atalhoAntigo(const std::string& pasta, const std::string& alvo) {
  platform::createDirectories(pasta);
  ASSERT_TRUE(criaAtalho(alvo, kNome, "antigo", "", pasta + "\\" + kNome + ".lnk",
                         platform::Folder::Desktop));
}

// Where the desktop shortcut lands when the all-users desktop takes it, cannot take it
// (the create fails for real there), or already holds one of that name; the reinstall
// shortcut is written every time.
TEST_F(CriaAtalho, TheDesktopShortcutFallsBackToTheUsersDesktopUnlessTheAllUsersOneExists) {
  if (filhoPastaExe()) GTEST_SKIP();
  struct Caso {
    const char* nome;
    bool todos;  // "Criar atalho para todos os usuários" checked
    // Prepares the all-users desktop; a handle returned is held during the installation.
    std::function<HANDLE(const std::string& pasta)> prepara;
    const char* descricaoTodos;  // the all-users link afterwards (nullptr = none)
    bool doUsuario;              // the user's desktop gets the link
  } casos[] = {
      {"todos os usuários", true, [](const std::string&) -> HANDLE { return nullptr; }, kDescricao,
       false},
      {"só o usuário", false, [](const std::string&) -> HANDLE { return nullptr; }, nullptr, true},
      {"um arquivo no lugar da pasta de todos", true,
       [](const std::string& p) -> HANDLE {
         platform::removeTree(p);
         writeFile(p, "não é uma pasta");
         return nullptr;
       },
       nullptr, true},
      {"uma pasta com o nome do atalho", true,
       [](const std::string& p) -> HANDLE {
         platform::createDirectories(p + "\\" + kNome + ".lnk");
         return nullptr;
       },
       nullptr, true},
      {"atalho de todos somente leitura", true,
       [this](const std::string& p) -> HANDLE {
         atalhoAntigo(p, alvo);
         ::SetFileAttributesW(wide(p + "\\" + kNome + ".lnk").c_str(), FILE_ATTRIBUTE_READONLY);
         return nullptr;
       },
       "antigo", false},
      {"atalho de todos aberto por outro programa", true,
       [this](const std::string& p) -> HANDLE {
         atalhoAntigo(p, alvo);
         return ::CreateFileW(wide(p + "\\" + kNome + ".lnk").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
       },
       "antigo", false},
  };
  int n = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case has desktops of its own (the folders are asked on every call).
    const std::string caso = path("caso" + std::to_string(++n));
    const std::string todos = caso + "\\common-desktop", usuario = caso + "\\desktop";
    platform::createDirectories(todos);
    platform::createDirectories(usuario);
    setenv("TARNIS_COMMON_DESKTOP", todos.c_str(), 1);
    setenv("TARNIS_DESKTOP", usuario.c_str(), 1);
    const std::string reinstala = comum + kReinstalacao;
    platform::removeFile(reinstala);
    HANDLE aberto = c.prepara(todos);
    if (aberto == INVALID_HANDLE_VALUE) aberto = nullptr;

    auto f = std::make_unique<Janela>();
    f->chkAllUser.setChecked(c.todos);
    EXPECT_NO_THROW(f->criaatalhoTarnis());
    if (aberto) ::CloseHandle(aberto);
    f.reset();

    const std::string linkTodos = todos + "\\" + kNome + ".lnk";
    const std::string linkUsuario = usuario + "\\" + kNome + ".lnk";
    if (c.descricaoTodos)
      confere(linkTodos, c.descricaoTodos, "", false);
    else
      EXPECT_FALSE(platform::fileExists(linkTodos));
    ::SetFileAttributesW(wide(linkTodos).c_str(), FILE_ATTRIBUTE_NORMAL);
    if (c.doUsuario)
      confere(linkUsuario, kDescricao, "", n == 3);
    else
      EXPECT_FALSE(exists(linkUsuario));
    // Nothing else is left on either desktop (no temporary link beside a failed one).
    if (platform::directoryExists(todos)) {
      EXPECT_LE(files(todos).size(), 1u);
    }
    EXPECT_LE(files(usuario).size(), 1u);
    confere(reinstala, "", "-f", n == 1);
  }
}

// In executable-folder mode nothing goes on a desktop: only the reinstall shortcut, in
// the program's own folder, starting that folder's "tarnis.exe" with "-f".
TEST_F(CriaAtalho, ExecutableFolderModeWritesOnlyTheReinstallShortcut) {
  if (filhoPastaExe()) {
    ASSERT_TRUE(isDirExe());
    ASSERT_TRUE(platform::samePath(alvo, getExeInstalador())) << alvo;
    auto f = std::make_unique<Janela>();
    f->chkAllUser.setChecked(true);
    EXPECT_NO_THROW(f->criaatalhoTarnis());
    EXPECT_EQ(files(path("desktop")), std::vector<std::string>{});
    EXPECT_EQ(files(path("common-desktop")), std::vector<std::string>{});
    return;
  }
  const std::string pasta = path("pasta-exe");
  platform::createDirectories(pasta);
  const std::string copia = pasta + "\\tarnis.exe";
  ASSERT_TRUE(platform::copyFile(getExeInstalador(), copia, false));
  auto r = testsupport::run(
      {copia, "--gtest_filter=CriaAtalho.ExecutableFolderModeWritesOnlyTheReinstallShortcut"},
      {{"CRIAATALHO_FILHO_PASTA_EXE", "1"}}, 60000);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
  EXPECT_EQ(files(pasta), (std::vector<std::string>{kReinstalacao, "tarnis.exe"}));
  comum = platform::includeTrailingSep(pasta);
  alvo = copia;
  confere(pasta + "\\" + kReinstalacao, "", "-f", true);
  // The common folder got nothing from the child.
  EXPECT_FALSE(exists(path("common/vorkel/") + kReinstalacao));
}

}  // namespace
