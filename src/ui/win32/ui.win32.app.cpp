// Win32 view (Windows 7 or later, USER32, common controls 6): the message loop and the
// model's hooks into it.
#include "ui/win32/ui.win32.app.h"

#include <windows.h>

#include <atomic>

#include "platform/platform.h"
#include "ui/controls.h"
#include "ui/win32/ui.win32.dialogs.h"
#include "ui/win32/ui.win32.view.h"

namespace ui::win32 {
namespace {

constexpr UINT kAcordar = WM_APP + 1;
HWND gMensagens = nullptr;  // message-only window that runs posted work
std::atomic<bool> gAcordarPendente{false};
bool gBombeando = false;

bool trataTeclado(MSG& m) {
  for (FormView* v : FormView::views())
    if (v->preTranslate(m)) return true;
  return false;
}

LRESULT CALLBACK procMensagens(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kAcordar) {
    // A message for a window, so it runs inside modal loops (boxes) too.
    gAcordarPendente = false;
    platform::MainThread::processMessages();
    return 0;
  }
  return ::DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

bool processaMensagens() {
  if (gBombeando) return true;  // a message handler that waits: its caller pumps
  gBombeando = true;
  bool vivo = true;
  MSG m;
  // Bounded: a window that keeps posting to itself cannot hold the caller here.
  for (int i = 0; i < 1000 && ::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (m.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(m.wParam));
      vivo = false;
      break;
    }
    if (trataTeclado(m)) continue;
    ::TranslateMessage(&m);
    ::DispatchMessageW(&m);
  }
  gBombeando = false;
  return vivo;
}

int executaLaco() {
  MSG m;
  BOOL r;
  while ((r = ::GetMessageW(&m, nullptr, 0, 0)) > 0) {
    if (trataTeclado(m)) continue;
    ::TranslateMessage(&m);
    ::DispatchMessageW(&m);
  }
  return r == 0 ? static_cast<int>(m.wParam) : 1;
}

LigacaoWin32::LigacaoWin32() {
  static const bool registrada = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procMensagens;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TarnisMensagens";
    return ::RegisterClassExW(&wc) != 0;
  }();
  (void)registrada;
  gMensagens = ::CreateWindowExW(0, L"TarnisMensagens", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
  platform::MainThread::setEventHook([] { processaMensagens(); });
  HWND alvo = gMensagens;
  platform::MainThread::setWakeHook([alvo] {
    if (gAcordarPendente.exchange(true)) return;
    ::PostMessageW(alvo, kAcordar, 0, 0);
  });
  auto& app = ui::Application::instance();
  const DWORD principal = ::GetCurrentThreadId();
  app.setTerminateHook([principal] { ::PostThreadMessageW(principal, WM_QUIT, 0, 0); });
  anteriores_ = ui::setDialogs(std::make_shared<Win32Dialogs>());
}

LigacaoWin32::~LigacaoWin32() {
  // Back to a plain pump: window messages still flow when the main thread waits.
  const DWORD principal = ::GetCurrentThreadId();
  platform::MainThread::setWakeHook(
      [principal] { ::PostThreadMessageW(principal, WM_NULL, 0, 0); });
  platform::MainThread::setEventHook([] { processaMensagens(); });
  gAcordarPendente = false;
  if (gMensagens) ::DestroyWindow(gMensagens);
  gMensagens = nullptr;
  auto& app = ui::Application::instance();
  app.setTerminateHook(nullptr);
  ui::setDialogs(anteriores_);
}

}  // namespace ui::win32
