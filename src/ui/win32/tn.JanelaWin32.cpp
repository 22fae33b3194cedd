// Win32 view: the installer's window step.
#include "ui/win32/tn.JanelaWin32.h"

#include "installer/tn.Cfg.h"
#include "ui/win32/ui.win32.app.h"
#include "ui/win32/ui.win32.view.h"

namespace {
constexpr const char* kTituloAplicacao = "Vorkel Vuzuzezo | Instalador - Estação";
}  // namespace

// Declaration order matters: the view is destroyed before the form it refers to, and ligacao last.
// If show() already terminated the application, the loop is skipped and the result is 0.
int executaJanelaWin32(int, char**) {
  ui::win32::LigacaoWin32 ligacao;
  auto& app = ui::Application::instance();
  app.setMainFormOnTaskbar(true);
  app.setTitle(kTituloAplicacao);
  int codigo = 0;
  {
    TtnCfg frm;
    ui::win32::FormView view(frm);
    ui::win32::seguro([&] { frm.show(); });
    if (!app.terminated()) codigo = ui::win32::executaLaco();
  }
  return codigo;
}
