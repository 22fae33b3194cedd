// Win32 view (Windows 7 or later, common controls 6): MessageBoxW and TaskDialogIndirect.
#include "ui/win32/ui.win32.dialogs.h"

#include <commctrl.h>

#include "platform/win32/wide.h"
#include "ui/controls.h"

namespace ui::win32 {
namespace {

using platform::win32::toWide;

HHOOK gGancho = nullptr;

// Renames the buttons of the box that is about to show, then unhooks itself.
LRESULT CALLBACK ganchoCbt(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_ACTIVATE) {
    HWND caixa = reinterpret_cast<HWND>(wp);
    for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO})
      if (HWND b = ::GetDlgItem(caixa, id)) ::SetWindowTextW(b, nomeBotao(id));
    HHOOK g = gGancho;
    gGancho = nullptr;
    ::UnhookWindowsHookEx(g);
    return 0;
  }
  return ::CallNextHookEx(gGancho, code, wp, lp);
}

UINT icone(ui::DialogIcon i) {
  switch (i) {
    case ui::DialogIcon::Information:
      return MB_ICONINFORMATION;
    case ui::DialogIcon::Warning:
      return MB_ICONWARNING;
    case ui::DialogIcon::Error:
      return MB_ICONERROR;
    case ui::DialogIcon::Question:
      return MB_ICONQUESTION;
    default:
      return 0;
  }
}

UINT botoes(ui::DialogButtons b) {
  switch (b) {
    case ui::DialogButtons::OK:
      return MB_OK;
    case ui::DialogButtons::OKCancel:
      return MB_OKCANCEL;
    case ui::DialogButtons::YesNo:
      return MB_YESNO;
    case ui::DialogButtons::YesNoCancel:
      return MB_YESNOCANCEL;
    case ui::DialogButtons::RetryCancel:
      return MB_RETRYCANCEL;
    case ui::DialogButtons::AbortRetryIgnore:
      return MB_ABORTRETRYIGNORE;
  }
  return MB_OK;
}

ui::DialogAnswer resposta(int r) {
  switch (r) {
    case IDOK:
      return ui::DialogAnswer::OK;
    case IDCANCEL:
      return ui::DialogAnswer::Cancel;
    case IDYES:
      return ui::DialogAnswer::Yes;
    case IDNO:
      return ui::DialogAnswer::No;
    case IDRETRY:
      return ui::DialogAnswer::Retry;
    case IDABORT:
      return ui::DialogAnswer::Abort;
    case IDIGNORE:
      return ui::DialogAnswer::Ignore;
    default:
      return ui::DialogAnswer::None;
  }
}

PCWSTR iconeTarefa(ui::DialogIcon i) {
  switch (i) {
    case ui::DialogIcon::Information:
      return TD_INFORMATION_ICON;
    case ui::DialogIcon::Warning:
      return TD_WARNING_ICON;
    case ui::DialogIcon::Error:
      return TD_ERROR_ICON;
    default:
      return nullptr;
  }
}

std::wstring tituloOuApp(const std::string& t) {
  return toWide(t.empty() ? ui::Application::instance().title() : t);
}

// The window that owns a box: the thread's active window, so the box is modal to it.
HWND dono() { return ::GetActiveWindow(); }

HRESULT CALLBACK nomeiaBotoesTarefa(HWND h, UINT n, WPARAM, LPARAM, LONG_PTR) {
  if (n == TDN_CREATED)
    for (int id : {IDOK, IDCANCEL, IDRETRY, IDYES, IDNO})
      if (HWND b = ::GetDlgItem(h, id)) ::SetWindowTextW(b, nomeBotao(id));
  return S_OK;
}

using FnTaskDialog = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

}  // namespace

const wchar_t* nomeBotao(int id) {
  switch (id) {
    case IDOK:
      return L"OK";
    case IDCANCEL:
      return L"Cancelar";
    case IDYES:
      return L"&Sim";
    case IDNO:
      return L"&N\u00e3o";
    case IDRETRY:
      return L"&Repetir";
    case IDABORT:
      return L"&Anular";
    case IDIGNORE:
      return L"&Ignorar";
    default:
      return nullptr;
  }
}

ui::DialogAnswer Win32Dialogs::messageBox(const std::string& text, const std::string& title,
                                          ui::DialogIcon icon, ui::DialogButtons buttons) {
  if (!gGancho) gGancho = ::SetWindowsHookExW(WH_CBT, ganchoCbt, nullptr, ::GetCurrentThreadId());
  const int r = ::MessageBoxW(dono(), toWide(text).c_str(), tituloOuApp(title).c_str(),
                              icone(icon) | botoes(buttons) | MB_SETFOREGROUND);
  if (gGancho) {  // the box never showed
    ::UnhookWindowsHookEx(gGancho);
    gGancho = nullptr;
  }
  ui::DialogAnswer a = resposta(r);
  if (!answerFits(buttons, a)) a = firstButton(buttons);
  return a;
}

ui::DialogAnswer Win32Dialogs::taskDialog(const ui::TaskDialogSpec& spec) {
  // Looked up at run time: the function exists only in common controls 6, which the
  // program's manifest selects.
  auto fn = reinterpret_cast<FnTaskDialog>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"comctl32.dll"), "TaskDialogIndirect")));
  if (!fn) {
    std::string texto = spec.mainInstruction + "\r\n\r\n" + spec.content;
    if (!spec.expandedText.empty()) texto += "\r\n\r\n" + spec.expandedText;
    if (!spec.footer.empty()) texto += "\r\n\r\n" + spec.footer;
    return messageBox(texto, spec.title, spec.mainIcon, spec.buttons);
  }
  const std::wstring titulo = tituloOuApp(spec.title), instrucao = toWide(spec.mainInstruction),
                     conteudo = toWide(spec.content), rodape = toWide(spec.footer),
                     detalhes = toWide(spec.expandedText), mais = toWide(spec.expandButtonCaption),
                     menos = toWide(spec.collapseButtonCaption);
  TASKDIALOGCONFIG c{};
  c.cbSize = sizeof c;
  c.hwndParent = dono();
  c.hInstance = ::GetModuleHandleW(nullptr);
  c.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  switch (spec.buttons) {
    case ui::DialogButtons::OKCancel:
      c.dwCommonButtons = TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON;
      break;
    case ui::DialogButtons::YesNo:
      c.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_NO_BUTTON;
      break;
    case ui::DialogButtons::YesNoCancel:
      c.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_NO_BUTTON | TDCBF_CANCEL_BUTTON;
      break;
    case ui::DialogButtons::RetryCancel:
      c.dwCommonButtons = TDCBF_RETRY_BUTTON | TDCBF_CANCEL_BUTTON;
      break;
    default:
      c.dwCommonButtons = TDCBF_OK_BUTTON;
      break;
  }
  c.pszWindowTitle = titulo.c_str();
  c.pszMainIcon = iconeTarefa(spec.mainIcon);
  c.pszMainInstruction = instrucao.c_str();
  c.pszContent = conteudo.c_str();
  if (!spec.footer.empty()) {
    c.pszFooter = rodape.c_str();
    c.pszFooterIcon = iconeTarefa(spec.footerIcon);
  }
  if (!spec.expandedText.empty()) {
    c.pszExpandedInformation = detalhes.c_str();
    c.pszCollapsedControlText = mais.c_str();
    c.pszExpandedControlText = menos.c_str();
  }
  // The common buttons carry the system's names: the window's own go on them.
  c.pfCallback = nomeiaBotoesTarefa;
  int botao = 0;
  if (FAILED(fn(&c, &botao, nullptr, nullptr))) return firstButton(spec.buttons);
  ui::DialogAnswer a = resposta(botao);
  if (!answerFits(spec.buttons, a)) a = firstButton(spec.buttons);
  return a;
}

}  // namespace ui::win32
