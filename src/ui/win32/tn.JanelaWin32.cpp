// Win32 view (Windows 7 or later, USER32, common controls 6): the installer's window step.
#include "ui/win32/tn.JanelaWin32.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installer/tn.Cfg.h"
#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "ui/win32/ui.win32.app.h"
#include "ui/win32/ui.win32.view.h"

namespace {
constexpr const char* kTituloAplicacao = "Vorkel Vuzuzezo | Instalador - Estação";

// The window's client area as it shows on the screen, saved as a 24-bit BMP.
bool gravaBmp(HWND h, const std::string& arquivo) {
  RECT r{};
  ::GetClientRect(h, &r);
  const int w = r.right, alt = r.bottom;
  if (w <= 0 || alt <= 0) return false;
  HDC tela = ::GetDC(h);
  HDC mem = ::CreateCompatibleDC(tela);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = alt;  // bottom-up, as BMP files store rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = ::CreateDIBSection(tela, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (bmp) {
    HGDIOBJ antes = ::SelectObject(mem, bmp);
    ::BitBlt(mem, 0, 0, w, alt, tela, 0, 0, SRCCOPY);
    ::GdiFlush();
    const DWORD linha = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    const DWORD dados = linha * static_cast<DWORD>(alt);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + dados;
    bi.bmiHeader.biSizeImage = dados;
    if (FILE* f = _wfopen(platform::win32::widePath(arquivo).c_str(), L"wb")) {
      ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 &&
           std::fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f) == 1 &&
           std::fwrite(bits, 1, dados, f) == dados;
      ok = std::fclose(f) == 0 && ok;
    }
    ::SelectObject(mem, antes);
    ::DeleteObject(bmp);
  }
  ::DeleteDC(mem);
  ::ReleaseDC(h, tela);
  return ok;
}

std::vector<std::function<void()>>& pendentes() {
  static std::vector<std::function<void()>> v;
  return v;
}

void CALLBACK tiraPendente(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  if (pendentes().empty()) return;
  auto f = std::move(pendentes().front());
  pendentes().erase(pendentes().begin());
  f();
}

// With TARNIS_CAPTURA_ESTADOS naming a folder, the window as first shown and after
// every new text of the status line is saved there as a picture ("01.bmp",
// "02.bmp", ...), taken 250 ms later, once the window has applied the rest of that change
// (demonstrations; nothing else reads it). The returned flag must be cleared before
// the window goes.
std::shared_ptr<bool> capturaEstados(TtnCfg& frm, ui::win32::FormView& view) {
  auto viva = std::make_shared<bool>(true);
  const std::string dir = platform::win32::envValue("TARNIS_CAPTURA_ESTADOS");
  if (dir.empty()) return viva;
  auto ultimo = std::make_shared<std::string>();
  auto numero = std::make_shared<int>(0);
  std::weak_ptr<bool> fraca = viva;
  HWND h = view.hwnd();
  // Taken a moment later, so the picture shows what the rest of the change did too
  // (the status line changes first); the timers run in every message loop.
  auto tira = [numero, dir, fraca, h] {
    const int n = ++*numero;
    pendentes().push_back([fraca, n, dir, h] {
      if (fraca.expired()) return;
      ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      char nome[16];
      std::snprintf(nome, sizeof nome, "%02d.bmp", n);
      gravaBmp(h, platform::joinPath(dir, nome));
    });
    ::SetTimer(nullptr, 0, 250, tiraPendente);
  };
  auto anterior = frm.pnlStatus.viewHook();
  frm.pnlStatus.setViewHook([anterior, ultimo, tira, &frm](ui::Control& c) {
    if (anterior) anterior(c);
    if (!frm.visible() || frm.pnlStatus.caption() == *ultimo) return;
    *ultimo = frm.pnlStatus.caption();
    tira();
  });
  auto anteriorForm = frm.viewHook();
  frm.setViewHook([anteriorForm, ultimo, tira, &frm](ui::Control& c) {
    if (anteriorForm) anteriorForm(c);
    if (frm.visible() && ultimo->empty()) {
      *ultimo = frm.pnlStatus.caption();
      tira();
    }
  });
  return viva;
}

}  // namespace

int executaJanelaWin32(int, char**) {
  ui::win32::LigacaoWin32 ligacao;
  auto& app = ui::Application::instance();
  app.setMainFormOnTaskbar(true);
  app.setTitle(kTituloAplicacao);
  int codigo = 0;
  {
    TtnCfg frm;
    ui::win32::FormView view(frm);
    auto captura = capturaEstados(frm, view);
    ui::win32::seguro([&] { frm.show(); });
    if (!app.terminated()) codigo = ui::win32::executaLaco();
    captura.reset();
  }
  return codigo;
}
