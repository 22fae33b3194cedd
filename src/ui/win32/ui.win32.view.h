#pragma once
// Win32 view (Windows 7 or later, USER32, common controls 6).
// The Win32 view of the control model: one native control per model control, all of
// them children of the form's window at the control's bounds (a group box does not
// pass its children's notifications on, so it holds nothing), kept in step with the
// model through the controls' view hooks. Each control carries a control identifier
// (idDe) that tests and GetDlgItem find it by; a labelled edit's label has its own.
// User input goes back to the model: typing, clicks, keys, the frame's close button.
// The model's bounds, column widths and font sizes are at 100 % (96 dots per inch); the
// view scales them to its monitor's scale, and lays everything out again when that
// changes (WM_DPICHANGED; the manifest declares per-monitor awareness).
// Main (GUI) thread only; needs common controls 6 (the program's manifest).
#include <windows.h>
// windows.h first
#include <commctrl.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/grid.h"

namespace ui::win32 {

// Runs a model call from a window message; an exception becomes an error box (the
// window procedure never sees it).
void seguro(const std::function<void()>& fn);

class FormView {
 public:
  explicit FormView(ui::Form& form);
  ~FormView();
  FormView(const FormView&) = delete;
  FormView& operator=(const FormView&) = delete;

  ui::Form& form() { return form_; }
  HWND hwnd() const { return hwnd_; }
  // The control identifier of a control by its name ("NAME" + "Label" for a labelled
  // edit's label); 0 when there is none.
  int idDe(const std::string& nome) const;
  // The native window of a control (nullptr when none).
  HWND handleDe(const std::string& nome) const;
  HWND handleDe(const ui::Control* c) const;
  // The scale the window is laid out for, in dots per inch (96 is 100 %).
  int dpi() const { return dpi_; }
  // Keyboard navigation and the buttons' accelerators for this window; true when the
  // message was handled (the message loop then neither translates nor dispatches it).
  bool preTranslate(MSG& msg);

  // Every view alive on this thread (the message pump asks each).
  static const std::vector<FormView*>& views();

 private:
  struct Nativo {
    ui::Control* control = nullptr;
    HWND hwnd = nullptr;
    HWND label = nullptr;  // labelled edits only
    int id = 0;
  };

  static LRESULT CALLBACK wndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT trata(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT notifica(NMHDR* nm);
  void comando(int id, int codigo);

  void constroi(ui::Control& c);
  void sincroniza(ui::Control& c);
  void aplicaComum(ui::Control& c);
  void aplicaForm();
  Nativo* nativo(const ui::Control* c);
  Nativo* nativoPorId(int id);
  RECT absoluto(const ui::Control& c) const;
  int px(int v) const;  // a length at 100 % at the window's scale
  void aplicaIcones();
  void mudaEscala(int dpi, const RECT* sugerido);
  HFONT fonte(const ui::Font& f);

  // Grid
  void gradeColunas(Nativo& n);
  void gradeMudou(ui::MemTable::Change ch);
  void gradeRecarrega(Nativo& n);
  void gradeSelecionaAtual(Nativo& n);
  LRESULT gradeDesenho(Nativo& n, NMLVCUSTOMDRAW* cd);

  ui::Form& form_;
  HWND hwnd_ = nullptr;
  std::vector<Nativo> nativos_;
  std::map<std::string, int> ids_;
  std::map<std::string, HFONT> fontes_;
  int proximoId_ = 1001;
  int dpi_ = 96;
  bool sincronizando_ = false;
  bool centralizado_ = false;
  ui::Grid* grade_ = nullptr;  // the grid (one per form in this model)
  ui::MemTable* observada_ = nullptr;
  int observador_ = 0;
  int linhasNaGrade_ = -1;
};

}  // namespace ui::win32
