// The installer window itself (TtnCfg) in the Win32 view under wine: its controls by
// their identifiers, and the search that finds nothing, clicked on the real button,
// ending in the real task dialog.
#include <windows.h>
// windows.h first
#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "installer/tn.Cfg.h"
#include "platform/win32/wide.h"
#include "support/test_support.h"
#include "ui/win32/ui.win32.app.h"
#include "ui/win32/ui.win32.view.h"
#include "ui/win32_caixas.h"
#include "util/qon.lib.Sistema.h"

namespace {

using platform::win32::fromWide;

// Window text as UTF-8, used for captions, labels and buttons alike. Text beyond 1023 characters
// is cut, and a window without text gives an empty string.
std::string texto(HWND h) {
  wchar_t buf[1024];
  const int n = ::GetWindowTextW(h, buf, 1024);
  return fromWide(buf, static_cast<std::size_t>(n));
}

// Carries the wanted text into the enumeration and the first match out through one LPARAM; achado
// stays null when nothing matches.
struct Busca {
  std::string t;
  HWND achado = nullptr;
};

// Compares the whole text, so a mnemonic's "&" counts. Returning FALSE ends the enumeration at the
// first match.
BOOL CALLBACK achaTexto(HWND h, LPARAM lp) {
  auto* b = reinterpret_cast<Busca*>(lp);
  if (texto(h) == b->t) {
    b->achado = h;
    return FALSE;
  }
  return TRUE;
}

HWND filhoComTexto(HWND caixa, const std::string& t) {
  Busca b{t};
  ::EnumChildWindows(caixa, achaTexto, reinterpret_cast<LPARAM>(&b));
  // The enumeration's own result is not used: it cannot tell a match from a failure, while achado
  // can.
  return b.achado;
}

// The first showing's work (the libraries beside the program, the delayed search) is
// left out: the button starts the search here.
class CfgDeTeste : public TtnCfg {
 public:
  void inicializa() override {}
};

class Win32Janela : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    ui::Application::instance().reset();
    ui::Application::instance().setTitle("Vorkel Vuzuzezo | Instalador - Estação");
    qlSis::setParametros({"-nudp"});
    ligacao = std::make_unique<ui::win32::LigacaoWin32>();
    // Title and parameters are already in place when the form is built, and the view needs the
    // form it is given.
    frm = std::make_unique<CfgDeTeste>();
    view = std::make_unique<ui::win32::FormView>(*frm);
    frm->setVisible(true);
    ui::win32::processaMensagens();
  }
  // Tears down in reverse order of creation. Left to the destructors, the window and form would
  // outlive the application reset and the sandbox.
  void TearDown() override {
    view.reset();
    frm.reset();
    ligacao.reset();
    qlSis::setParametros({});
    ui::Application::instance().reset();
    SandboxTest::TearDown();
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
  // the caller still gets the null handle.
  HWND item(const char* nome) {
    HWND h = ::GetDlgItem(view->hwnd(), view->idDe(nome));
    EXPECT_NE(h, nullptr) << nome;
    return h;
  }
  std::unique_ptr<ui::win32::LigacaoWin32> ligacao;
  std::unique_ptr<CfgDeTeste> frm;
  std::unique_ptr<ui::win32::FormView> view;
};

TEST_F(Win32Janela, TheWindowsControlsAndASearchThatFindsNothingEndInTheTaskDialog) {
  EXPECT_EQ(texto(view->hwnd()), frm->caption());
  // The title set in SetUp has one space after the hyphen; the caption is expected with two,
  // followed by a further part after the bar.
  EXPECT_EQ(texto(view->hwnd()).rfind("Vorkel Vuzuzezo | Instalador -  Estação | ", 0), 0u);
  RECT c{};
  ::GetClientRect(view->hwnd(), &c);
  // These are client-area sizes, so borders and title bar do not count.
  EXPECT_EQ(c.right, 542);
  EXPECT_EQ(c.bottom, 430);
  EXPECT_EQ(texto(item("edtIdServidorLabel")), "Id do servidor");
  EXPECT_EQ(texto(item("chkInternet")), "Conexão via Internet");
  EXPECT_FALSE(::IsWindowEnabled(item("btnConectar")));  // disabled at start
  EXPECT_TRUE(::GetWindowLongPtrW(item("edtPorta"), GWL_STYLE) & ES_NUMBER);

  std::string instrucao, mais, menos;
  // Must be armed before the click, which does not return until the box closes. The captured
  // strings therefore outlive the action.
  caixatest::responderProximo([&](HWND d) {
    instrucao = filhoComTexto(d, "Conecta servidor") ? "Conecta servidor" : "";
    HWND b = filhoComTexto(d, "Mais detalhes");
    if (b) {
      // Read before the click, because the same button then changes its text to "Menos detalhes".
      mais = texto(b);
      ::SendMessageW(b, BM_CLICK, 0, 0);
      menos = filhoComTexto(d, "Menos detalhes") ? "Menos detalhes" : "";
    }
    // While the box is open the window is busy: its button waits.
    EXPECT_EQ(texto(::GetDlgItem(view->hwnd(), view->idDe("btnConectar"))), "Aguarde...");
    ::SendMessageW(::GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
  });
  // The button starts disabled, as checked above, so the form enables it first.
  frm->btnConectar.setEnabled(true);
  ::SendMessageW(item("btnConectar"), BM_CLICK, 0, 0);
  // If no box had appeared, these strings would still be empty and the checks would fail.
  EXPECT_EQ(instrucao, "Conecta servidor");
  EXPECT_EQ(mais, "Mais detalhes");
  EXPECT_EQ(menos, "Menos detalhes");
  EXPECT_EQ(frm->falha(), TtnCfg::Falha::SemServidor);
  wchar_t buf[256];
  ::SendMessageW(item("pnlStatus"), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(buf));
  EXPECT_EQ(fromWide(buf, wcslen(buf)), " Nenhum servidor encontrado");
  // The text has gone from "Aguarde..." to its idle form, "&" included, so the window is no longer
  // busy.
  EXPECT_EQ(texto(item("btnConectar")), "&Instalar");
  EXPECT_TRUE(::IsWindowEnabled(item("btnConectar")));
}

}  // namespace
