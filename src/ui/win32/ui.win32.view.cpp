// Win32 view (Windows 7 or later, USER32, common controls 6): the control model's windows.
#include "ui/win32/ui.win32.view.h"

#include <algorithm>
#include <exception>

#include "platform/win32/wide.h"
#include "ui/dialogs.h"

namespace ui::win32 {
namespace {

using platform::win32::fromWide;
using platform::win32::toWide;

constexpr wchar_t kClasse[] = L"TarnisFormView";

std::vector<FormView*>& todas() {
  static std::vector<FormView*> v;
  return v;
}

std::string textoDe(HWND h) {
  const int n = ::GetWindowTextLengthW(h);
  std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
  const int lidos = ::GetWindowTextW(h, w.data(), n + 1);
  return fromWide(w.data(), static_cast<std::size_t>(std::max(0, lidos)));
}

void defineTexto(HWND h, const std::string& t) {
  if (textoDe(h) != t) ::SetWindowTextW(h, toWide(t).c_str());
}

int formato(ui::Alignment a) {
  switch (a) {
    case ui::Alignment::Center:
      return LVCFMT_CENTER;
    case ui::Alignment::Right:
      return LVCFMT_RIGHT;
    default:
      return LVCFMT_LEFT;
  }
}

// Functions of newer systems, looked up once (nullptr on older ones): the program must
// still start on Windows 7.
template <typename F>
F doUser32(const char* nome) {
  return reinterpret_cast<F>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), nome)));
}

// The scale of a window in dots per inch (96 is 100 %): its monitor's on Windows 10 1607
// and later (the program is per-monitor aware), the system's before.
int dpiDaJanela(HWND h) {
  using Fn = UINT(WINAPI*)(HWND);
  static const Fn porJanela = doUser32<Fn>("GetDpiForWindow");
  if (porJanela && h)
    if (const UINT d = porJanela(h); d > 0) return static_cast<int>(d);
  HDC dc = ::GetDC(nullptr);
  const int d = ::GetDeviceCaps(dc, LOGPIXELSY);
  ::ReleaseDC(nullptr, dc);
  return d > 0 ? d : 96;
}

// The frame around a client area at a scale (the frame's own sizes grow with it).
void ajustaMoldura(RECT& r, DWORD estilo, DWORD ex, int dpi) {
  using Fn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const Fn paraDpi = doUser32<Fn>("AdjustWindowRectExForDpi");
  if (!paraDpi || !paraDpi(&r, estilo, FALSE, ex, static_cast<UINT>(dpi)))
    ::AdjustWindowRectEx(&r, estilo, FALSE, ex);
}

// The program's icon (icon group 1) at the size the system asks for at a scale.
HICON icone(int metrica, int dpi) {
  using Fn = int(WINAPI*)(int, UINT);
  static const Fn paraDpi = doUser32<Fn>("GetSystemMetricsForDpi");
  const int lado = paraDpi ? paraDpi(metrica, static_cast<UINT>(dpi)) : ::GetSystemMetrics(metrica);
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                         IMAGE_ICON, lado, lado, LR_DEFAULTCOLOR | LR_SHARED));
}

void registraClasse() {
  static const bool feito = [] {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES |
                                             ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&icc);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ::DefWindowProcW;  // replaced per window below
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.hIcon = icone(SM_CXICON, dpiDaJanela(nullptr));
    wc.hIconSm = icone(SM_CXSMICON, dpiDaJanela(nullptr));
    wc.lpszClassName = kClasse;
    return ::RegisterClassExW(&wc) != 0;
  }();
  (void)feito;
}

}  // namespace

void seguro(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    ui::dialogs().messageBox(e.what(), ui::Application::instance().title(), ui::DialogIcon::Error,
                             ui::DialogButtons::OK);
  } catch (...) {
    ui::dialogs().messageBox("Erro desconhecido.", ui::Application::instance().title(),
                             ui::DialogIcon::Error, ui::DialogButtons::OK);
  }
}

const std::vector<FormView*>& FormView::views() { return todas(); }

FormView::FormView(ui::Form& form) : form_(form) {
  registraClasse();
  DWORD estilo = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (form.borderStyle() == ui::Form::BorderStyle::Sizeable) estilo |= WS_THICKFRAME;
  if (!form.onlyCloseButton()) estilo |= WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  hwnd_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kClasse, toWide(form.caption()).c_str(), estilo,
                            CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr,
                            ::GetModuleHandleW(nullptr), nullptr);
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FormView::wndProc));
  dpi_ = dpiDaJanela(hwnd_);
  aplicaIcones();
  todas().push_back(this);
  Nativo raiz;
  raiz.control = &form_;
  raiz.hwnd = hwnd_;
  nativos_.push_back(raiz);
  ids_[form_.name()] = 0;
  for (ui::Control* c : form_.children()) constroi(*c);
  form_.setViewHook([this](ui::Control& c) { sincroniza(c); });
  for (auto& n : nativos_)
    if (n.control != &form_) {
      n.control->setViewHook([this](ui::Control& c) { sincroniza(c); });
      sincroniza(*n.control);
    }
  sincroniza(form_);
}

FormView::~FormView() {
  if (observada_) observada_->removeObserver(observador_);
  for (auto& n : nativos_) n.control->setViewHook(nullptr);
  auto& v = todas();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  ::DestroyWindow(hwnd_);
  for (auto& [nome, f] : fontes_) ::DeleteObject(f);
}

int FormView::idDe(const std::string& nome) const {
  auto it = ids_.find(nome);
  return it == ids_.end() ? 0 : it->second;
}

HWND FormView::handleDe(const std::string& nome) const {
  const int id = idDe(nome);
  if (nome == form_.name()) return hwnd_;
  return id ? ::GetDlgItem(hwnd_, id) : nullptr;
}

HWND FormView::handleDe(const ui::Control* c) const {
  for (const auto& n : nativos_)
    if (n.control == c) return n.hwnd;
  return nullptr;
}

FormView::Nativo* FormView::nativo(const ui::Control* c) {
  for (auto& n : nativos_)
    if (n.control == c) return &n;
  return nullptr;
}

FormView::Nativo* FormView::nativoPorId(int id) {
  for (auto& n : nativos_)
    if (n.id == id) return &n;
  return nullptr;
}

bool FormView::preTranslate(MSG& msg) {
  if (!::IsWindowVisible(hwnd_)) return false;
  if (msg.hwnd != hwnd_ && !::IsChild(hwnd_, msg.hwnd)) return false;
  return ::IsDialogMessageW(hwnd_, &msg) != FALSE;
}

int FormView::px(int v) const { return ::MulDiv(v, dpi_, 96); }

RECT FormView::absoluto(const ui::Control& c) const {
  int x = c.bounds().left, y = c.bounds().top;
  for (const ui::Control* p = c.parent(); p && p != &form_; p = p->parent()) {
    x += p->bounds().left;
    y += p->bounds().top;
  }
  // The edges are scaled, not the sizes: controls that touch at 100 % still touch.
  return RECT{px(x), px(y), px(x + c.bounds().width), px(y + c.bounds().height)};
}

void FormView::aplicaIcones() {
  ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icone(SM_CXICON, dpi_)));
  ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icone(SM_CXSMICON, dpi_)));
}

void FormView::mudaEscala(int dpi, const RECT* sugerido) {
  dpi_ = dpi;
  aplicaIcones();
  if (sugerido)
    ::SetWindowPos(hwnd_, nullptr, sugerido->left, sugerido->top, sugerido->right - sugerido->left,
                   sugerido->bottom - sugerido->top, SWP_NOZORDER | SWP_NOACTIVATE);
  sincroniza(form_);
  for (auto& n : nativos_)  // what only a control's own kind sets (the grid's columns)
    if (n.control != &form_) sincroniza(*n.control);
}

HFONT FormView::fonte(const ui::Font& f) {
  const std::string chave =
      f.name + "/" + std::to_string(f.sizePt) + (f.bold ? "b" : "") + "@" + std::to_string(dpi_);
  auto it = fontes_.find(chave);
  if (it != fontes_.end()) return it->second;
  const int altura = -::MulDiv(f.sizePt, dpi_, 72);
  HFONT h = ::CreateFontW(altura, 0, 0, 0, f.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                          DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_SWISS, toWide(f.name).c_str());
  fontes_[chave] = h;
  return h;
}

void FormView::constroi(ui::Control& c) {
  Nativo n;
  n.control = &c;
  n.id = proximoId_++;
  const wchar_t* classe = L"STATIC";
  DWORD estilo = WS_CHILD;
  DWORD ex = 0;
  switch (c.kind()) {
    case ui::ControlKind::GroupBox:
      classe = L"BUTTON";
      estilo |= BS_GROUPBOX;
      break;
    case ui::ControlKind::LabeledEdit: {
      // The label goes first, so the edit follows it in the tab order.
      const int idRotulo = proximoId_++;
      n.label = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                                  hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(idRotulo)),
                                  ::GetModuleHandleW(nullptr), nullptr);
      ids_[c.name() + "Label"] = idRotulo;
      classe = L"EDIT";
      estilo |= WS_TABSTOP | ES_AUTOHSCROLL;
      ex = WS_EX_CLIENTEDGE;
      break;
    }
    case ui::ControlKind::CheckBox:
      classe = L"BUTTON";
      estilo |= WS_TABSTOP | BS_AUTOCHECKBOX;
      break;
    case ui::ControlKind::Button:
      classe = L"BUTTON";
      estilo |= WS_TABSTOP | BS_PUSHBUTTON;
      break;
    case ui::ControlKind::StatusPanel:
      classe = STATUSCLASSNAMEW;
      estilo |= CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER | WS_CLIPSIBLINGS;
      break;
    case ui::ControlKind::ProgressBar:
      classe = PROGRESS_CLASSW;
      estilo |= PBS_SMOOTH;
      break;
    case ui::ControlKind::Grid:
      classe = WC_LISTVIEWW;
      estilo |= WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
      if (!static_cast<ui::Grid&>(c).options().titleClick) estilo |= LVS_NOSORTHEADER;
      ex = WS_EX_CLIENTEDGE;
      break;
    case ui::ControlKind::Form:
      return;  // forms inside forms are not part of this model
  }
  n.hwnd = ::CreateWindowExW(ex, classe, L"", estilo, 0, 0, 0, 0, hwnd_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(n.id)),
                             ::GetModuleHandleW(nullptr), nullptr);
  ids_[c.name()] = n.id;
  if (c.kind() == ui::ControlKind::Grid) {
    ListView_SetExtendedListViewStyle(
        n.hwnd, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
    grade_ = static_cast<ui::Grid*>(&c);
  }
  nativos_.push_back(n);
  if (c.kind() == ui::ControlKind::Grid) gradeColunas(nativos_.back());
  for (ui::Control* f : c.children()) constroi(*f);
}

void FormView::aplicaComum(ui::Control& c) {
  Nativo* n = nativo(&c);
  if (!n || c.kind() == ui::ControlKind::Form) return;
  const RECT r = absoluto(c);
  ::SetWindowPos(n->hwnd, c.kind() == ui::ControlKind::ProgressBar ? HWND_TOP : nullptr, r.left,
                 r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOACTIVATE | (c.kind() == ui::ControlKind::ProgressBar ? 0 : SWP_NOZORDER));
  ::SendMessageW(n->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fonte(c.font())), TRUE);
  ::EnableWindow(n->hwnd, c.isEnabled());
  ::ShowWindow(n->hwnd, c.isShowing() ? SW_SHOWNA : SW_HIDE);
  if (n->label) {
    HFONT f = fonte(c.font());
    ::SendMessageW(n->label, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
    HDC dc = ::GetDC(n->label);
    HGDIOBJ antes = ::SelectObject(dc, f);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, antes);
    ::ReleaseDC(n->label, dc);
    const int h = tm.tmHeight;
    const int espaco = px(static_cast<ui::LabeledEdit&>(c).labelSpacing());
    ::SetWindowPos(n->label, nullptr, r.left, r.top - h - espaco, r.right - r.left, h,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::EnableWindow(n->label, c.isEnabled());
    ::ShowWindow(n->label, c.isShowing() ? SW_SHOWNA : SW_HIDE);
  }
}

void FormView::aplicaForm() {
  ::SetWindowTextW(hwnd_, toWide(form_.caption()).c_str());
  const DWORD estilo = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE));
  const DWORD ex = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  RECT r{0, 0, px(form_.clientWidth()), px(form_.clientHeight())};
  ajustaMoldura(r, estilo, ex, dpi_);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const bool aparecer = form_.visible() && !::IsWindowVisible(hwnd_);
  if (aparecer && form_.position() == ui::Form::Position::ScreenCenter && !centralizado_) {
    centralizado_ = true;
    RECT area{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    ::SetWindowPos(hwnd_, nullptr, area.left + (area.right - area.left - w) / 2,
                   area.top + (area.bottom - area.top - h) / 2, w, h,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    ::SetWindowPos(hwnd_, nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  }
  // The frame drawn can differ from the one computed for the scale (the scale changed
  // before the frame's own metrics did): the client area is what must come out right.
  RECT cliente{};
  ::GetClientRect(hwnd_, &cliente);
  const int dw = px(form_.clientWidth()) - cliente.right;
  const int dh = px(form_.clientHeight()) - cliente.bottom;
  if (dw != 0 || dh != 0)
    ::SetWindowPos(hwnd_, nullptr, 0, 0, w + dw, h + dh,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  if (aparecer) {
    ::ShowWindow(hwnd_, SW_SHOW);
    ::SetForegroundWindow(hwnd_);
    ::UpdateWindow(hwnd_);
    if (HWND foco = handleDe(form_.activeControl())) ::SetFocus(foco);
  } else if (!form_.visible() && ::IsWindowVisible(hwnd_)) {
    ::ShowWindow(hwnd_, SW_HIDE);
  }
}

void FormView::sincroniza(ui::Control& c) {
  Nativo* n = nativo(&c);
  if (!n) return;
  const bool antes = sincronizando_;
  sincronizando_ = true;
  switch (c.kind()) {
    case ui::ControlKind::Form:
      aplicaForm();
      break;
    case ui::ControlKind::GroupBox:
      defineTexto(n->hwnd, static_cast<ui::GroupBox&>(c).caption());
      break;
    case ui::ControlKind::LabeledEdit: {
      auto& le = static_cast<ui::LabeledEdit&>(c);
      defineTexto(n->hwnd, le.text());
      LONG_PTR estilo = ::GetWindowLongPtrW(n->hwnd, GWL_STYLE);
      const LONG_PTR novo = le.numbersOnly() ? (estilo | ES_NUMBER) : (estilo & ~ES_NUMBER);
      if (novo != estilo) ::SetWindowLongPtrW(n->hwnd, GWL_STYLE, novo);
      defineTexto(n->label, le.labelCaption());
      break;
    }
    case ui::ControlKind::CheckBox: {
      auto& cb = static_cast<ui::CheckBox&>(c);
      defineTexto(n->hwnd, cb.caption());
      ::SendMessageW(n->hwnd, BM_SETCHECK, cb.checked() ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    }
    case ui::ControlKind::Button:
      defineTexto(n->hwnd, static_cast<ui::Button&>(c).caption());
      break;
    case ui::ControlKind::StatusPanel: {
      auto& sp = static_cast<ui::StatusPanel&>(c);
      std::wstring t = toWide(sp.caption());
      // Status bar parts take a tab before the text to centre it, two to right-align it.
      if (sp.alignment() == ui::Alignment::Center) t = L"\t" + t;
      if (sp.alignment() == ui::Alignment::Right) t = L"\t\t" + t;
      ::SendMessageW(n->hwnd, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(t.c_str()));
      break;
    }
    case ui::ControlKind::ProgressBar: {
      auto& pb = static_cast<ui::ProgressBar&>(c);
      // No end known (maximum = minimum): the bar shows activity instead of a position.
      const bool atividade = pb.max() <= pb.min();
      LONG_PTR estilo = ::GetWindowLongPtrW(n->hwnd, GWL_STYLE);
      const LONG_PTR novo = atividade ? (estilo | PBS_MARQUEE) : (estilo & ~PBS_MARQUEE);
      if (novo != estilo) ::SetWindowLongPtrW(n->hwnd, GWL_STYLE, novo);
      if (atividade) {
        ::SendMessageW(n->hwnd, PBM_SETMARQUEE, TRUE, 30);
      } else {
        ::SendMessageW(n->hwnd, PBM_SETMARQUEE, FALSE, 0);
        ::SendMessageW(n->hwnd, PBM_SETRANGE32, pb.min(), pb.max());
        ::SendMessageW(n->hwnd, PBM_SETPOS, pb.position(), 0);
      }
      break;
    }
    case ui::ControlKind::Grid: {
      auto& g = static_cast<ui::Grid&>(c);
      if (observada_ != g.dataSource()) {
        if (observada_) observada_->removeObserver(observador_);
        observada_ = g.dataSource();
        if (observada_)
          observador_ =
              observada_->addObserver([this](ui::MemTable::Change ch) { gradeMudou(ch); });
        linhasNaGrade_ = -1;
        gradeRecarrega(*n);
      }
      const auto& cols = g.columns();
      for (int i = 0; i < static_cast<int>(cols.size()); ++i)
        if (ListView_GetColumnWidth(n->hwnd, i) != px(cols[i].width))
          ListView_SetColumnWidth(n->hwnd, i, px(cols[i].width));
      break;
    }
  }
  // Enabled and visible depend on the parents: a change here reaches what it holds.
  std::function<void(ui::Control&)> comum = [&](ui::Control& x) {
    aplicaComum(x);
    for (ui::Control* f : x.children()) comum(*f);
  };
  if (c.kind() == ui::ControlKind::Form) {
    for (ui::Control* f : c.children()) comum(*f);
  } else {
    comum(c);
  }
  sincronizando_ = antes;
}

// ---------------------------------------------------------------- grid

void FormView::gradeColunas(Nativo& n) {
  const auto& cols = static_cast<ui::Grid*>(n.control)->columns();
  for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
    std::wstring t = toWide(cols[i].title);
    LVCOLUMNW lc{};
    lc.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    lc.fmt = formato(cols[i].alignment);
    lc.cx = px(cols[i].width);
    lc.pszText = t.data();
    lc.iSubItem = i;
    ::SendMessageW(n.hwnd, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&lc));
  }
}

void FormView::gradeMudou(ui::MemTable::Change ch) {
  Nativo* n = nativo(grade_);
  if (!n) return;
  if (ch == ui::MemTable::Change::State) return;
  const bool antes = sincronizando_;
  sincronizando_ = true;
  if (ch == ui::MemTable::Change::Cursor)
    gradeSelecionaAtual(*n);
  else
    gradeRecarrega(*n);
  sincronizando_ = antes;
}

void FormView::gradeRecarrega(Nativo& n) {
  auto& g = *static_cast<ui::Grid*>(n.control);
  const bool antes = sincronizando_;
  sincronizando_ = true;
  const int linhas = g.rowCount();
  const int colunas = static_cast<int>(g.columns().size());
  if (linhas != linhasNaGrade_) {
    ListView_DeleteAllItems(n.hwnd);
    for (int r = 0; r < linhas; ++r) {
      LVITEMW it{};
      it.mask = LVIF_TEXT;
      it.iItem = r;
      it.pszText = const_cast<wchar_t*>(L"");
      ::SendMessageW(n.hwnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    linhasNaGrade_ = linhas;
  }
  // Texts and marks in place: a mark switched keeps the list's scroll position.
  for (int r = 0; r < linhas; ++r) {
    for (int c = 0; c < colunas; ++c) {
      const ui::CellPaint p = g.paintCell(r, c, false);
      std::wstring t = p.showText ? toWide(p.text) : std::wstring();
      LVITEMW it{};
      it.iSubItem = c;
      it.pszText = t.data();
      ::SendMessageW(n.hwnd, LVM_SETITEMTEXTW, r, reinterpret_cast<LPARAM>(&it));
      // The list draws its check boxes in the first column only.
      if (c == 0) {
        const bool marcado = p.check == ui::CellPaint::Check::Checked;
        ListView_SetItemState(n.hwnd, r, INDEXTOSTATEIMAGEMASK(marcado ? 2 : 1),
                              LVIS_STATEIMAGEMASK);
      }
    }
  }
  gradeSelecionaAtual(n);
  sincronizando_ = antes;
}

void FormView::gradeSelecionaAtual(Nativo& n) {
  auto& g = *static_cast<ui::Grid*>(n.control);
  const int atual = g.currentRow();
  const int selecionada = ListView_GetNextItem(n.hwnd, -1, LVNI_SELECTED);
  if (atual == selecionada) return;
  if (selecionada >= 0) ListView_SetItemState(n.hwnd, selecionada, 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (atual >= 0 && atual < ListView_GetItemCount(n.hwnd)) {
    ListView_SetItemState(n.hwnd, atual, LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(n.hwnd, atual, FALSE);
  }
}

LRESULT FormView::gradeDesenho(Nativo& n, NMLVCUSTOMDRAW* cd) {
  auto& g = *static_cast<ui::Grid*>(n.control);
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      const int r = static_cast<int>(cd->nmcd.dwItemSpec);
      const bool sel = ListView_GetItemState(n.hwnd, r, LVIS_SELECTED) != 0;
      if (r < 0 || r >= g.rowCount()) return CDRF_DODEFAULT;
      const ui::CellPaint p = g.paintCell(r, cd->iSubItem, sel);
      if (!sel) {
        cd->clrTextBk = p.background ? RGB(p.background->r, p.background->g, p.background->b)
                                     : ::GetSysColor(COLOR_WINDOW);
      }
      return CDRF_NEWFONT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

// ---------------------------------------------------------------- messages

LRESULT CALLBACK FormView::wndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* v = reinterpret_cast<FormView*>(::GetWindowLongPtrW(h, GWLP_USERDATA));
  if (!v) return ::DefWindowProcW(h, msg, wp, lp);
  return v->trata(msg, wp, lp);
}

LRESULT FormView::trata(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (lp != 0) comando(LOWORD(wp), HIWORD(wp));
      return 0;
    case WM_NOTIFY:
      return notifica(reinterpret_cast<NMHDR*>(lp));
    case WM_CLOSE:
      // The model decides; a closed form hides itself through its hook.
      seguro([&] { form_.close(); });
      return 0;
    case WM_ACTIVATE:
      // Activation can come after the showing (the display's own events): the first
      // control then gets the focus it could not take before.
      if (LOWORD(wp) != WA_INACTIVE) {
        HWND foco = ::GetFocus();
        if (!foco || (foco != hwnd_ && !::IsChild(hwnd_, foco)) || foco == hwnd_)
          if (HWND h = handleDe(form_.activeControl())) ::SetFocus(h);
        return 0;
      }
      return ::DefWindowProcW(hwnd_, msg, wp, lp);
    case WM_DPICHANGED:
      // Moved to a monitor of another scale, or the scale changed: the system proposes
      // the window's new place, and everything inside is laid out again.
      mudaEscala(HIWORD(wp), reinterpret_cast<const RECT*>(lp));
      return 0;
    case WM_CTLCOLORSTATIC: {
      // Labels and check boxes on the window's face colour.
      HDC dc = reinterpret_cast<HDC>(wp);
      ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    default:
      return ::DefWindowProcW(hwnd_, msg, wp, lp);
  }
}

void FormView::comando(int id, int codigo) {
  Nativo* n = nativoPorId(id);
  if (!n || sincronizando_) return;
  ui::Control* c = n->control;
  switch (c->kind()) {
    case ui::ControlKind::Button:
      if (codigo == BN_CLICKED) seguro([&] { static_cast<ui::Button*>(c)->click(); });
      break;
    case ui::ControlKind::CheckBox:
      if (codigo == BN_CLICKED) {
        const bool on = ::SendMessageW(n->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
        seguro([&] { static_cast<ui::CheckBox*>(c)->setChecked(on); });
      }
      break;
    case ui::ControlKind::LabeledEdit:
      if (codigo == EN_CHANGE) {
        auto* le = static_cast<ui::LabeledEdit*>(c);
        const std::string t = textoDe(n->hwnd);
        if (t == le->text()) break;
        HWND h = n->hwnd;
        seguro([&] {
          if (!le->typeText(t)) {  // refused: the field shows the model's text again
            sincronizando_ = true;
            ::SetWindowTextW(h, toWide(le->text()).c_str());
            sincronizando_ = false;
          }
        });
      }
      break;
    default:
      break;
  }
}

LRESULT FormView::notifica(NMHDR* nm) {
  Nativo* n = nativoPorId(static_cast<int>(nm->idFrom));
  if (!n || n->control->kind() != ui::ControlKind::Grid) return 0;
  auto& g = *static_cast<ui::Grid*>(n->control);
  switch (nm->code) {
    case LVN_ITEMCHANGING: {
      // The marks belong to the table: the list never switches one by itself.
      auto* lv = reinterpret_cast<NMLISTVIEW*>(nm);
      if (!sincronizando_ && (lv->uChanged & LVIF_STATE) &&
          ((lv->uNewState ^ lv->uOldState) & LVIS_STATEIMAGEMASK))
        return TRUE;
      return FALSE;
    }
    case LVN_ITEMCHANGED: {
      auto* lv = reinterpret_cast<NMLISTVIEW*>(nm);
      if (sincronizando_ || lv->iItem < 0) return 0;
      if ((lv->uChanged & LVIF_STATE) && (lv->uNewState & LVIS_SELECTED) &&
          !(lv->uOldState & LVIS_SELECTED)) {
        const int linha = lv->iItem;
        seguro([&] {
          if (g.dataSource() && linha < g.rowCount() && g.currentRow() != linha)
            g.dataSource()->setRecNo(linha + 1);
        });
      }
      return 0;
    }
    case NM_CLICK: {
      auto* ia = reinterpret_cast<NMITEMACTIVATE*>(nm);
      LVHITTESTINFO hi{};
      hi.pt = ia->ptAction;
      ::SendMessageW(n->hwnd, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hi));
      if (hi.iItem >= 0) {
        const int linha = hi.iItem, coluna = hi.iSubItem;
        seguro([&] { g.clickCell(linha, coluna); });
      }
      return 0;
    }
    case LVN_KEYDOWN: {
      auto* kd = reinterpret_cast<NMLVKEYDOWN*>(nm);
      if (kd->wVKey == VK_SPACE || kd->wVKey == VK_RETURN || kd->wVKey == VK_ESCAPE) {
        const int vk = kd->wVKey;
        seguro([&] { g.keyDown(vk); });
      }
      return 0;
    }
    case NM_CUSTOMDRAW:
      return gradeDesenho(*n, reinterpret_cast<NMLVCUSTOMDRAW*>(nm));
    default:
      return 0;
  }
}

}  // namespace ui::win32
