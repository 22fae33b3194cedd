// The Win32 view under wine (with an X server): native controls found by their control
// identifiers, driven by the messages a user's input makes (clicks, typing, the
// space bar, the frame's close button), and real modal boxes answered by a scripted
// click. The form below has the controls of the installer window at its places.
#include <windows.h>
// windows.h first
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/wide.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/grid.h"
#include "ui/memtable.h"
#include "ui/win32/ui.win32.app.h"
#include "ui/win32/ui.win32.dialogs.h"
#include "ui/win32/ui.win32.view.h"
#include "ui/win32_caixas.h"

namespace {

using platform::win32::fromWide;
using platform::win32::toWide;

// Reads a window's text as UTF-8. GetWindowTextW returns the number of characters copied without
// the terminator, so that count bounds the conversion and an empty or failed read gives "". The
// buffer holds 1023 characters and the terminator; a longer text comes back cut.
std::string texto(HWND h) {
  wchar_t buf[1024];
  const int n = ::GetWindowTextW(h, buf, 1024);
  return fromWide(buf, static_cast<std::size_t>(n));
}

// The installer window's controls at their places, over a table with a mark column.
class Janela : public ui::Form {
 public:
  // Builds the form in a fixed sequence: each control gets its parent's address, then places and
  // texts are set, then the table and the handlers are wired, and create() runs last. Bounds are
  // relative to the parent, so edtServidor at (12, 32) in a group box at (8, 4) lands at (20, 36)
  // in the window.
  Janela()
      : ui::Form("tnCfg"),
        gbx("gbxCfgmanual", this),
        edtServidor("edtServidor", &gbx),
        edtPorta("edtPorta", &gbx),
        chkAdd("chkAddServidor", &gbx),
        gbxServidor("gbxServidor", this),
        grade("dbgServ", &gbxServidor),
        chkAllUser("chkAllUser", this),
        btnConectar("btnConectar", this),
        btnFechar("btnFechar", this),
        status("pnlStatus", this),
        barra("prbDown", &status) {
    // Two spaces follow the hyphen here, while the application title set in SetUp has one. The
    // tests can thus tell a box titled after the application from one titled after the window.
    setCaption("Vorkel Vuzuzezo | Instalador -  Estação");
    setClientSize(542, 430);
    setBorderStyle(BorderStyle::Single);
    setOnlyCloseButton(true);
    setPosition(Position::ScreenCenter);
    setFont(ui::Font{"Tahoma", 8, false});
    gbx.setBounds(8, 4, 526, 124);
    edtServidor.setBounds(12, 32, 384, 21);
    edtServidor.setLabelCaption("Host ou IP");
    edtPorta.setBounds(408, 32, 106, 21);
    edtPorta.setLabelCaption("Porta");
    // Checked twice below: as the ES_NUMBER style of the native edit and as the refusal of "35x0".
    edtPorta.setNumbersOnly(true);
    chkAdd.setBounds(12, 102, 500, 17);
    chkAdd.setCaption("Adicioanar o servidor a lista de servidores do usuário");
    chkAdd.setChecked(true);
    gbxServidor.setBounds(8, 134, 526, 206);
    gbxServidor.setCaption(" Servidores ");
    gbxServidor.setFont(ui::Font{"Tahoma", 10, true});
    grade.setBounds(8, 26, 510, 172);
    grade.setFont(ui::Font{"Tahoma", 8, false});
    grade.addColumn(ui::GridColumn{"fl", "#", 30, ui::Alignment::Center});
    grade.addColumn(ui::GridColumn{"ds", "Servidor", 437, ui::Alignment::Left});
    chkAllUser.setBounds(12, 350, 330, 17);
    chkAllUser.setCaption("Criar atalho para todos os usuários");
    btnConectar.setBounds(366, 356, 80, 27);
    btnConectar.setCaption("&Instalar");
    btnFechar.setBounds(454, 356, 80, 27);
    btnFechar.setCaption("Fecha&r");
    status.setBounds(0, 406, 542, 24);
    status.setCaption(" Procurando servidor...");
    barra.setBounds(372, 4, 164, 16);
    // Starts hidden; the first test expects every listed control but this one to be visible.
    barra.setVisible(false);
    setActiveControl(&edtServidor);

    tabela.addField("id", ui::FieldType::Integer);
    tabela.addField("ds", ui::FieldType::String, 200);
    tabela.addField("fl", ui::FieldType::Integer);
    // The index on "id" decides the row order whatever the order of insertion: 12, 3, 7 are listed
    // as 3, 7, 12.
    tabela.addIndex("idxId", {"id"});
    tabela.setIndexName("idxId");
    // In "fl", 1 means marked and 2 unmarked. Each appended record starts at 2, which is why
    // insere never sets the field.
    tabela.onNewRecord = [](ui::MemTable& t) { t.fieldByName("fl").setInteger(2); };
    grade.setDataSource(&tabela);
    grade.onDrawColumnCell = [](ui::Grid&, ui::DrawCellArgs& a) {
      // recNo counts from 1, so the second, fourth and later even rows are shaded. A selected row
      // keeps its own background.
      if (a.recNo % 2 == 0 && !a.selected) a.paint.background = ui::Color{245, 245, 245};
      if (a.col && a.col->fieldName == "fl") {
        a.paint.showText = false;
        // Null and 2 paint an empty box and other values a checked one. The null test comes first
        // so that valueInt is not asked for a missing value.
        a.paint.check = !ui::isNull(a.value) && ui::valueInt(a.value) != 2
                            ? ui::CellPaint::Check::Checked
                            : ui::CellPaint::Check::Unchecked;
      }
    };
    // Switches the mark of the table's current record: 1 becomes 2, and 2 or null becomes 1. It
    // takes no row, so the record must already have moved to the clicked row when the grid calls
    // its handler.
    auto alterna = [this] {
      tabela.edit();
      auto& f = tabela.fieldByName("fl");
      f.setInteger(!f.isNull() && f.asInteger() == 1 ? 2 : 1);
      tabela.post();
    };
    // Only the "#" column switches the mark; a click on "Servidor" just moves the current record.
    // The lambda is copied into both handlers, so it outlives the constructor.
    grade.onCellClick = [alterna](ui::Grid&, const ui::GridColumn& c) {
      if (c.fieldName == "fl") alterna();
    };
    grade.onKeyDown = [alterna](ui::Grid& g, int& k) {
      if (k == ui::key::kSpace && g.selectedField() == "fl") alterna();
    };
    // Every close request is counted, refused or not, which lets a test tell "asked and refused"
    // from "never asked".
    onCloseQuery = [this](bool& pode) {
      pedidosDeFechar++;
      pode = !ocupada;
    };
    btnFechar.onClick = [this] { close(); };
    create();
  }
  // The table is declared after the grid and therefore destroyed before it. Detaching the data
  // source here keeps the grid from holding a pointer to a dead table.
  ~Janela() override {
    destroy();
    grade.setDataSource(nullptr);
  }
  // Appends one server and opens the table on first use. insere(3, "Filial") stores the text "3 -
  // Filial"; the mark comes from onNewRecord.
  void insere(int id, const std::string& nome) {
    if (!tabela.active()) tabela.open();
    tabela.append();
    tabela.fieldByName("id").setInteger(id);
    tabela.fieldByName("ds").setString(std::to_string(id) + " - " + nome);
    tabela.post();
  }
  // The row counts from 0 in index order, unlike recNo, which counts from 1: marca(1) reads the
  // record whose recNo is 2. The current record is not moved.
  int marca(int linha) const { return ui::valueInt(tabela.valueAt(linha, "fl")); }

  // Members are built in declaration order, so each parent must stand before the controls that
  // receive its address in the constructor.
  ui::GroupBox gbx;
  ui::LabeledEdit edtServidor, edtPorta;
  ui::CheckBox chkAdd;
  ui::GroupBox gbxServidor;
  ui::Grid grade;
  ui::CheckBox chkAllUser;
  ui::Button btnConectar, btnFechar;
  ui::StatusPanel status;
  ui::ProgressBar barra;
  ui::MemTable tabela;
  // While true, onCloseQuery refuses to close the window.
  bool ocupada = false;
  int pedidosDeFechar = 0;
};

using caixatest::responderProximo;

// The first child window of a box whose text is t.
struct Busca {
  std::string t;
  // Stays null when no child has the text.
  HWND achado = nullptr;
};

// Returning FALSE ends the enumeration, so the first match is the one kept. The text must be equal
// in full, including any "&" of an accelerator.
BOOL CALLBACK achaTexto(HWND h, LPARAM lp) {
  auto* b = reinterpret_cast<Busca*>(lp);
  if (texto(h) == b->t) {
    b->achado = h;
    return FALSE;
  }
  return TRUE;
}

// EnumChildWindows also visits nested and hidden windows, so a non-null result does not mean that
// the text is on screen. The search record may live on the stack because the enumeration ends
// before the call returns.
HWND filhoComTexto(HWND caixa, const std::string& t) {
  Busca b{t};
  ::EnumChildWindows(caixa, achaTexto, reinterpret_cast<LPARAM>(&b));
  return b.achado;
}

// A left click at a point of a control's client area, as the mouse gives it. The
// button-up is queued first: the list view waits for it to tell a click from a drag.
void clica(HWND h, POINT p) {
  const LPARAM lp = MAKELPARAM(p.x, p.y);
  ::PostMessageW(h, WM_LBUTTONUP, 0, lp);
  ::SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, lp);
  // Handles whatever the click left in the queue, so the caller can check the model and the
  // control at once.
  ui::win32::processaMensagens();
}

// Sends the key straight to the control, whatever has the focus and without passing through
// preTranslate. The key-up value sets bits 30 and 31, which mark a key that was down and is now
// released.
void tecla(HWND h, int vk) {
  ::SendMessageW(h, WM_KEYDOWN, vk, 1);
  ::SendMessageW(h, WM_KEYUP, vk, 0xC0000001);
  ui::win32::processaMensagens();
}

class Win32View : public ::testing::Test {
 public:
  // The order matters: the application is cleared first, the view is built over an existing form,
  // and show() comes after the view so that there is a native window to show. The final pump
  // handles the messages this leaves queued.
  void SetUp() override {
    ui::Application::instance().reset();
    ligacao = std::make_unique<ui::win32::LigacaoWin32>();
    frm = std::make_unique<Janela>();
    ui::Application::instance().setMainForm(frm.get());
    ui::Application::instance().setTitle("Vorkel Vuzuzezo | Instalador - Estação");
    view = std::make_unique<ui::win32::FormView>(*frm);
    frm->show();
    ui::win32::processaMensagens();
  }
  // Takes things down in the reverse order of SetUp: the view holds on to the form and must go
  // first. The last reset leaves no main form or title for the next test.
  void TearDown() override {
    view.reset();
    frm.reset();
    ligacao.reset();
    ui::Application::instance().reset();
  }
  // Finds a control by its model name through the view's identifier. GetDlgItem searches direct
  // children only, so controls inside the group boxes are also expected to be children of the
  // form's window. A miss is recorded with the name and the test goes on with a null handle.
  HWND item(const char* nome) {
    const int id = view->idDe(nome);
    EXPECT_NE(id, 0) << nome;
    HWND h = ::GetDlgItem(view->hwnd(), id);
    EXPECT_NE(h, nullptr) << nome;
    return h;
  }
  // Gives a control's rectangle in the client coordinates of the form's window, so it can be
  // compared with sums of setBounds values. The RECT is mapped as two points, its top left and
  // bottom right corners.
  RECT retangulo(const char* nome) {
    RECT r{};
    HWND h = item(nome);
    ::GetWindowRect(h, &r);
    ::MapWindowPoints(HWND_DESKTOP, view->hwnd(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  std::unique_ptr<ui::win32::LigacaoWin32> ligacao;
  std::unique_ptr<Janela> frm;
  std::unique_ptr<ui::win32::FormView> view;
};

TEST_F(Win32View, ControlsCarryTheirTextsAndPlacesInAFixedWindow) {
  HWND w = view->hwnd();
  EXPECT_TRUE(::IsWindowVisible(w));
  EXPECT_EQ(texto(w), "Vorkel Vuzuzezo | Instalador -  Estação");
  RECT c{};
  ::GetClientRect(w, &c);
  // The client area must match setClientSize exactly; the caption and the frame come on top of it.
  EXPECT_EQ(c.right, 542);
  EXPECT_EQ(c.bottom, 430);
  const LONG_PTR estilo = ::GetWindowLongPtrW(w, GWL_STYLE);
  EXPECT_FALSE(estilo & WS_THICKFRAME);  // fixed size
  EXPECT_FALSE(estilo & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_TRUE(estilo & WS_SYSMENU);  // the close button

  // An empty expected text means "not checked", not "must be empty"; the status line's text is
  // read by its own message further down.
  struct Esperado {
    const char* nome;
    const char* classe;
    const char* texto;
  } esperados[] = {
      {"edtServidorLabel", "Static", "Host ou IP"},
      {"edtPortaLabel", "Static", "Porta"},
      {"chkAddServidor", "Button", "Adicioanar o servidor a lista de servidores do usuário"},
      {"gbxServidor", "Button", " Servidores "},
      {"chkAllUser", "Button", "Criar atalho para todos os usuários"},
      {"btnConectar", "Button", "&Instalar"},
      {"btnFechar", "Button", "Fecha&r"},
      {"edtServidor", "Edit", ""},
      {"dbgServ", "SysListView32", ""},
      {"pnlStatus", "msctls_statusbar32", ""},
      {"prbDown", "msctls_progress32", ""},
  };
  for (const auto& e : esperados) {
    SCOPED_TRACE(e.nome);
    HWND h = item(e.nome);
    wchar_t classe[64];
    ::GetClassNameW(h, classe, 64);
    // Window class names ignore case in Windows, so the comparison does too.
    EXPECT_EQ(_wcsicmp(classe, toWide(e.classe).c_str()), 0) << fromWide(classe);
    if (*e.texto) {
      EXPECT_EQ(texto(h), e.texto);
    }
    EXPECT_EQ(::IsWindowVisible(h) != FALSE, std::string(e.nome) != "prbDown");
  }
  // Places: the model's bounds inside the group boxes, labels just above their edits.
  RECT edt = retangulo("edtServidor"), rot = retangulo("edtServidorLabel");
  EXPECT_EQ(edt.left, 8 + 12);
  EXPECT_EQ(edt.top, 4 + 32);
  EXPECT_EQ(edt.right - edt.left, 384);
  // The label ends 3 pixels above its edit: the edit's top is 4 + 32 = 36, so the label's bottom
  // is 33.
  EXPECT_EQ(rot.bottom + 3, edt.top);
  RECT grade = retangulo("dbgServ");
  EXPECT_EQ(grade.left, 8 + 8);
  EXPECT_EQ(grade.top, 134 + 26);
  RECT st = retangulo("pnlStatus");
  EXPECT_EQ(st.bottom, 430);
  EXPECT_EQ(st.right, 542);
  EXPECT_TRUE(::GetWindowLongPtrW(item("edtPorta"), GWL_STYLE) & ES_NUMBER);
  // The display activates the window on its own time.
  for (int i = 0; i < 100 && ::GetFocus() != item("edtServidor"); ++i) {
    ::Sleep(20);
    // Activation arrives as messages, so they must be handled between the sleeps or the focus
    // would never change. The loop gives up after 100 turns of 20 ms, about two seconds, and the
    // check after it then fails.
    ui::win32::processaMensagens();
  }
  EXPECT_EQ(::GetFocus(), item("edtServidor"));
  EXPECT_EQ(::SendMessageW(item("chkAddServidor"), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_FALSE(::IsWindowVisible(item("prbDown")));

  wchar_t buf[256];
  ::SendMessageW(item("pnlStatus"), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(buf));
  EXPECT_EQ(fromWide(buf, wcslen(buf)), " Procurando servidor...");

  HWND lv = item("dbgServ");
  EXPECT_TRUE(ListView_GetExtendedListViewStyle(lv) & LVS_EX_CHECKBOXES);
  EXPECT_TRUE(ListView_GetExtendedListViewStyle(lv) & LVS_EX_FULLROWSELECT);
  EXPECT_EQ(ListView_GetColumnWidth(lv, 0), 30);
  EXPECT_EQ(ListView_GetColumnWidth(lv, 1), 437);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT;
  col.pszText = buf;
  col.cchTextMax = 256;
  ::SendMessageW(lv, LVM_GETCOLUMNW, 1, reinterpret_cast<LPARAM>(&col));
  EXPECT_EQ(fromWide(buf, wcslen(buf)), "Servidor");
}

// Checks both directions: native input must change the model, and a change in the model must show
// in the native control.
TEST_F(Win32View, TypingClicksAndTheModelStayInStep) {
  // Typing in a field reaches the model; letters in the port field are refused.
  ::SetWindowTextW(item("edtServidor"), L"servidor-01");
  EXPECT_EQ(frm->edtServidor.text(), "servidor-01");
  ::SetWindowTextW(item("edtPorta"), L"3560");
  EXPECT_EQ(frm->edtPorta.text(), "3560");
  ::SetWindowTextW(item("edtPorta"), L"35x0");
  // ES_NUMBER filters typed characters only, not a text set as a whole. The refusal therefore has
  // to come from the code above the edit, which keeps the old value in the model and puts it back
  // in the control.
  EXPECT_EQ(frm->edtPorta.text(), "3560");
  EXPECT_EQ(texto(item("edtPorta")), "3560");

  ::SendMessageW(item("chkAllUser"), BM_CLICK, 0, 0);
  EXPECT_TRUE(frm->chkAllUser.checked());
  frm->chkAllUser.setChecked(false);
  EXPECT_EQ(::SendMessageW(item("chkAllUser"), BM_GETCHECK, 0, 0), BST_UNCHECKED);

  int cliques = 0;
  // The handler is replaced after the view exists, so the click must use the one set at that
  // moment.
  frm->btnConectar.onClick = [&] { ++cliques; };
  ::SendMessageW(item("btnConectar"), BM_CLICK, 0, 0);
  EXPECT_EQ(cliques, 1);
  // A disabled group disables what it holds; the model's flag stays its own.
  frm->gbx.setEnabled(false);
  // The edit is not a native child of the group box, so Windows would not disable it along with
  // the group; the view has to pass the state on to the edit and its label.
  EXPECT_FALSE(::IsWindowEnabled(item("edtServidor")));
  EXPECT_FALSE(::IsWindowEnabled(item("edtServidorLabel")));
  frm->gbx.setEnabled(true);
  EXPECT_TRUE(::IsWindowEnabled(item("edtServidor")));
  frm->btnConectar.setCaption("Aguarde...");
  EXPECT_EQ(texto(item("btnConectar")), "Aguarde...");
}

// Follows one table through clicks, keys and changes made by the program. Each step starts from
// the marks and the selected field left by the one before, so the steps cannot be reordered.
TEST_F(Win32View, GridRowsFollowTheTableAndItsCheckBoxesSwitchTheMark) {
  frm->insere(12, "Matriz");
  frm->insere(3, "Filial");
  frm->insere(7, "Posto");
  HWND lv = item("dbgServ");
  ASSERT_EQ(ListView_GetItemCount(lv), 3);
  wchar_t buf[256];
  ListView_GetItemText(lv, 0, 1, buf, 256);
  EXPECT_EQ(fromWide(buf, wcslen(buf)), "3 - Filial");  // index order
  for (int r = 0; r < 3; ++r) EXPECT_FALSE(ListView_GetCheckState(lv, r)) << r;

  // A click on the check box of the second row marks it and selects that row.
  RECT cel{};
  // For subitem 0, LVIR_BOUNDS gives the bounds of the whole row, so the click point is taken 8
  // pixels from the left edge, inside the 30-pixel "#" column, and not from the middle.
  ListView_GetSubItemRect(lv, 1, 0, LVIR_BOUNDS, &cel);
  clica(lv, POINT{cel.left + 8, (cel.top + cel.bottom) / 2});
  EXPECT_EQ(frm->marca(1), 1);
  EXPECT_TRUE(ListView_GetCheckState(lv, 1));
  // Record 2 is list row 1: the table counts from 1 and the list view from 0.
  EXPECT_EQ(frm->tabela.recNo(), 2);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 1);

  // A click on the "Servidor" cell selects the row and leaves the mark; the space bar
  // then does nothing ("Servidor" is the selected field).
  ListView_GetSubItemRect(lv, 0, 1, LVIR_BOUNDS, &cel);
  clica(lv, POINT{cel.left + 20, (cel.top + cel.bottom) / 2});
  EXPECT_EQ(frm->tabela.recNo(), 1);
  EXPECT_EQ(frm->marca(0), 2);
  EXPECT_EQ(frm->grade.selectedField(), "ds");
  tecla(lv, VK_SPACE);
  EXPECT_EQ(frm->marca(0), 2);
  // A list view with check boxes switches them by itself on the space bar. The native box must
  // stay in step with the unchanged mark, so both are checked.
  EXPECT_FALSE(ListView_GetCheckState(lv, 0));

  // Back on "#" of the second row: the click clears it, the space bar marks it again.
  ListView_GetSubItemRect(lv, 1, 0, LVIR_BOUNDS, &cel);
  clica(lv, POINT{cel.left + 8, (cel.top + cel.bottom) / 2});
  EXPECT_EQ(frm->marca(1), 2);
  EXPECT_FALSE(ListView_GetCheckState(lv, 1));
  // The click before this one made "fl" the selected field again, so the same key that did nothing
  // above now switches the mark from 2 to 1.
  tecla(lv, VK_SPACE);
  EXPECT_EQ(frm->marca(1), 1);
  EXPECT_TRUE(ListView_GetCheckState(lv, 1));

  // A mark set by the program shows; a closed table empties the list.
  frm->tabela.setRecNo(3);
  // Record 3 is the row of id 12, the last in index order. No input is sent here: posting the
  // change alone must refresh the box.
  frm->tabela.edit();
  frm->tabela.fieldByName("fl").setInteger(1);
  frm->tabela.post();
  EXPECT_TRUE(ListView_GetCheckState(lv, 2));
  frm->tabela.close();
  EXPECT_EQ(ListView_GetItemCount(lv), 0);
}

TEST_F(Win32View, ProgressBarAdvancesWithAPositionAndShowsActivityWithoutAnEnd) {
  HWND pb = item("prbDown");
  frm->barra.setVisible(true);
  frm->barra.setMax(100);
  frm->barra.setPosition(40);
  EXPECT_TRUE(::IsWindowVisible(pb));
  EXPECT_EQ(::SendMessageW(pb, PBM_GETPOS, 0, 0), 40);
  // With FALSE as its first argument, PBM_GETRANGE returns the upper limit.
  EXPECT_EQ(::SendMessageW(pb, PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_FALSE(::GetWindowLongPtrW(pb, GWL_STYLE) & PBS_MARQUEE);
  RECT b = retangulo("prbDown");
  // The bar's bounds are relative to the status line at (0, 406), so (372, 4) becomes (372, 410)
  // in the window.
  EXPECT_EQ(b.left, 372);  // in the status line's right part
  EXPECT_EQ(b.top, 406 + 4);

  frm->barra.setMax(0);  // a sweep: no end known
  EXPECT_TRUE(::GetWindowLongPtrW(pb, GWL_STYLE) & PBS_MARQUEE);
  frm->barra.setMax(100);
  frm->barra.setPosition(75);
  // A maximum above zero must take the sweep style off again, or the position would not show.
  EXPECT_FALSE(::GetWindowLongPtrW(pb, GWL_STYLE) & PBS_MARQUEE);
  EXPECT_EQ(::SendMessageW(pb, PBM_GETPOS, 0, 0), 75);
  frm->barra.setVisible(false);
  EXPECT_FALSE(::IsWindowVisible(pb));
}

TEST_F(Win32View, BoxesAreRealModalBoxesInPortugueseAnsweredByAClick) {
  ui::win32::Win32Dialogs caixas;
  std::string titulo, mensagem, sim, nao;
  // The answer is set up before the box opens because question() does not return until the box is
  // closed. The callback reads the texts while the box exists, and its click on No is what ends
  // the call.
  responderProximo([&](HWND c) {
    titulo = texto(c);
    mensagem = texto(::GetDlgItem(c, 0xFFFF));
    sim = texto(::GetDlgItem(c, IDYES));
    nao = texto(::GetDlgItem(c, IDNO));
    ::SendMessageW(::GetDlgItem(c, IDNO), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(caixas.question("Deseja tentar novamente?", "Instalador da Estação"),
            ui::DialogAnswer::No);
  EXPECT_EQ(titulo, "Instalador da Estação");
  EXPECT_EQ(mensagem, "Deseja tentar novamente?");
  EXPECT_EQ(sim, "&Sim");
  EXPECT_EQ(nao, "&Não");

  std::string repetir;
  responderProximo([&](HWND c) {
    repetir = texto(::GetDlgItem(c, IDRETRY));
    ::SendMessageW(::GetDlgItem(c, IDRETRY), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(caixas.messageBox("x", "", ui::DialogIcon::Warning, ui::DialogButtons::RetryCancel),
            ui::DialogAnswer::Retry);
  EXPECT_EQ(repetir, "&Repetir");

  // An exception in a click handler becomes an error box titled after the application.
  frm->btnConectar.onClick = [] { throw std::runtime_error("Nenhuma resposta do servidor."); };
  // The failing click has no dialog object of its own to call, so the real boxes are installed for
  // the whole program before it.
  ui::setDialogs(std::make_shared<ui::win32::Win32Dialogs>());
  std::string erro, tituloErro;
  responderProximo([&](HWND c) {
    tituloErro = texto(c);
    erro = texto(::GetDlgItem(c, 0xFFFF));
    ::SendMessageW(::GetDlgItem(c, IDOK), BM_CLICK, 0, 0);
  });
  ::SendMessageW(item("btnConectar"), BM_CLICK, 0, 0);
  EXPECT_EQ(erro, "Nenhuma resposta do servidor.");
  // One space after the hyphen: this is the application title from SetUp, not the window's
  // caption.
  EXPECT_EQ(tituloErro, "Vorkel Vuzuzezo | Instalador - Estação");
}

TEST_F(Win32View, TheTaskDialogExpandsAndCollapsesItsDetails) {
  ui::TaskDialogSpec spec;
  spec.title = "Vorkel Vuzuzezo";
  spec.mainInstruction = "Conecta servidor";
  spec.content = "Nenhum servidor encontrado";
  spec.mainIcon = ui::DialogIcon::Error;
  spec.footer = "Tarnis";
  spec.footerIcon = ui::DialogIcon::Warning;
  spec.expandedText =
      "Verifique se o servidor está ligado e se este computador tem acesso à rede interna ou à "
      "VPN.";
  std::string titulo, ok;
  // Each flag starts at the opposite of the value expected below, so a callback that never ran
  // cannot pass for a good result.
  bool instrucao = false, conteudo = false, rodape = false, detalhesAntes = true,
       detalhesDepois = false, menos = false;
  responderProximo([&](HWND d) {
    titulo = texto(d);
    instrucao = filhoComTexto(d, "Conecta servidor") != nullptr;
    conteudo = filhoComTexto(d, "Nenhum servidor encontrado") != nullptr;
    rodape = filhoComTexto(d, "Tarnis") != nullptr;
    HWND det = filhoComTexto(d, spec.expandedText);
    // The details text may be missing as a window or present but hidden while collapsed; both
    // count as not shown.
    detalhesAntes = det && ::IsWindowVisible(det);
    // No early return here: the box must be closed whatever it shows.
    if (HWND mais = filhoComTexto(d, "Mais detalhes")) ::SendMessageW(mais, BM_CLICK, 0, 0);
    menos = filhoComTexto(d, "Menos detalhes") != nullptr;
    // Searched for again after the click, so the check does not depend on the earlier handle,
    // which may have been null.
    det = filhoComTexto(d, spec.expandedText);
    detalhesDepois = det && ::IsWindowVisible(det);
    ok = texto(::GetDlgItem(d, IDOK));
    ::SendMessageW(::GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(ui::win32::Win32Dialogs().taskDialog(spec), ui::DialogAnswer::OK);
  EXPECT_EQ(titulo, "Vorkel Vuzuzezo");
  EXPECT_TRUE(instrucao);
  EXPECT_TRUE(conteudo);
  EXPECT_TRUE(rodape);
  EXPECT_FALSE(detalhesAntes);
  EXPECT_TRUE(menos);
  EXPECT_TRUE(detalhesDepois);
  EXPECT_EQ(ok, "OK");
}

// Drives the two ways of closing, the frame's button and the accelerator, through the same
// onCloseQuery: first refused while busy, then accepted.
TEST_F(Win32View, TheFrameCloseAsksTheModelWhichKeepsABusyWindow) {
  frm->ocupada = true;
  ::SendMessageW(view->hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(frm->pedidosDeFechar, 1);
  EXPECT_TRUE(::IsWindowVisible(view->hwnd()));
  EXPECT_FALSE(ui::Application::instance().terminated());

  frm->ocupada = false;
  // Alt+R, the close button's accelerator, goes through the keyboard navigation.
  MSG m{};
  // The message is addressed to the edit that has the focus, not to the button. Finding the button
  // by the "r" of "Fecha&r" is the work of preTranslate, called by hand because this message never
  // passes through the queue.
  m.hwnd = item("edtServidor");
  m.message = WM_SYSCHAR;
  m.wParam = 'r';
  // Bit 29 says that Alt was held down.
  m.lParam = 1 << 29;
  EXPECT_TRUE(view->preTranslate(m));
  ui::win32::processaMensagens();
  // Two requests in all: the refused WM_CLOSE and this one, which reaches the query through
  // btnFechar's close().
  EXPECT_EQ(frm->pedidosDeFechar, 2);
  EXPECT_FALSE(::IsWindowVisible(view->hwnd()));
  EXPECT_TRUE(ui::Application::instance().terminated());
  MSG q{};
  // PM_REMOVE also takes WM_QUIT out of the queue, so it cannot end the message handling of a
  // later test.
  EXPECT_TRUE(::PeekMessageW(&q, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // the loop ends
}

// ---------------------------------------------------------------- display scale

// A length at 100 % at a scale, rounded as the system rounds it.
int aEscala(int v, int dpi) { return ::MulDiv(v, dpi, 96); }

// The window laid out at the scale it was started with: the client size, the places of
// the installer window's controls (their edges at 100 % scaled), the fonts and the
// columns grow with the scale, every control stays inside the window and every text
// fits its control. Returns the findings (empty when all hold).
std::vector<std::string> confereEscala(Win32View& t, ui::win32::FormView& view, int dpi) {
  std::vector<std::string> erros;
  auto confere = [&](bool ok, const std::string& o_que) {
    if (!ok) erros.push_back(o_que);
  };
  confere(view.dpi() == dpi, "the view is laid out for " + std::to_string(view.dpi()));
  RECT c{};
  ::GetClientRect(view.hwnd(), &c);
  confere(c.right == aEscala(542, dpi) && c.bottom == aEscala(430, dpi),
          "client " + std::to_string(c.right) + "x" + std::to_string(c.bottom));
  // Edges at 100 %, inside the form (a group box's children at its offset).
  struct Lugar {
    const char* nome;
    RECT em100;
  } lugares[] = {
      {"edtServidor", {20, 36, 404, 57}},      {"edtPorta", {416, 36, 522, 57}},
      {"chkAddServidor", {20, 106, 520, 123}}, {"dbgServ", {16, 160, 526, 332}},
      {"chkAllUser", {12, 350, 342, 367}},     {"btnConectar", {366, 356, 446, 383}},
      {"btnFechar", {454, 356, 534, 383}},     {"pnlStatus", {0, 406, 542, 430}},
  };
  for (const auto& l : lugares) {
    const RECT r = t.retangulo(l.nome);
    const RECT e{aEscala(l.em100.left, dpi), aEscala(l.em100.top, dpi), aEscala(l.em100.right, dpi),
                 aEscala(l.em100.bottom, dpi)};
    confere(::EqualRect(&r, &e) != FALSE,
            std::string(l.nome) + " at " + std::to_string(r.left) + "," + std::to_string(r.top) +
                "-" + std::to_string(r.right) + "," + std::to_string(r.bottom));
  }
  // Texts inside their controls, in fonts of the scale's size.
  for (const char* nome : {"edtServidorLabel", "edtPortaLabel", "chkAddServidor", "chkAllUser",
                           "btnConectar", "btnFechar", "gbxServidor"}) {
    HWND h = t.item(nome);
    RECT r{};
    ::GetWindowRect(h, &r);
    ::MapWindowPoints(HWND_DESKTOP, view.hwnd(), reinterpret_cast<POINT*>(&r), 2);
    confere(r.left >= 0 && r.top >= 0 && r.right <= c.right && r.bottom <= c.bottom,
            std::string(nome) + " leaves the window");
    auto* fonte = reinterpret_cast<HFONT>(::SendMessageW(h, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    ::GetObjectW(fonte, sizeof lf, &lf);
    const int pt = std::string(nome) == "gbxServidor" ? 10 : 8;
    confere(lf.lfHeight == -::MulDiv(pt, dpi, 72),
            std::string(nome) + " font height " + std::to_string(lf.lfHeight));
    const std::wstring w = toWide(texto(h));
    HDC dc = ::GetDC(h);
    HGDIOBJ antes = ::SelectObject(dc, fonte);
    SIZE tam{};
    RECT medida{0, 0, 0, 0};
    ::DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &medida, DT_CALCRECT | DT_SINGLELINE);
    ::GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &tam);
    ::SelectObject(dc, antes);
    ::ReleaseDC(h, dc);
    // A check box's text starts after its box and the gap beside it.
    const int margem = std::string(nome).rfind("chk", 0) == 0 ? aEscala(20, dpi) : 0;
    confere(medida.right + margem <= r.right - r.left && tam.cy <= r.bottom - r.top,
            std::string(nome) + " text " + std::to_string(medida.right) + "x" +
                std::to_string(tam.cy) + " in " + std::to_string(r.right - r.left) + "x" +
                std::to_string(r.bottom - r.top));
  }
  HWND lv = t.item("dbgServ");
  confere(ListView_GetColumnWidth(lv, 0) == aEscala(30, dpi) &&
              ListView_GetColumnWidth(lv, 1) == aEscala(437, dpi),
          "column widths " + std::to_string(ListView_GetColumnWidth(lv, 1)));
  // The title bar's and the taskbar's icon: the program's own.
  confere(::SendMessageW(view.hwnd(), WM_GETICON, ICON_SMALL, 0) != 0 &&
              ::SendMessageW(view.hwnd(), WM_GETICON, ICON_BIG, 0) != 0,
          "the window has no icon");
  return erros;
}

std::string junta(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += "\n  " + x;
  return s;
}

// wine's display scale, kept while a copy runs and put back after it.
class LogPixels {
 public:
  explicit LogPixels(DWORD dpi) {
    ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &chave_, nullptr);
    DWORD tam = sizeof antigo_;
    tinha_ = ::RegQueryValueExW(chave_, L"LogPixels", nullptr, nullptr,
                                reinterpret_cast<BYTE*>(&antigo_), &tam) == ERROR_SUCCESS;
    ::RegSetValueExW(chave_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                     sizeof dpi);
  }
  ~LogPixels() {
    if (tinha_)
      ::RegSetValueExW(chave_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&antigo_),
                       sizeof antigo_);
    else
      ::RegDeleteValueW(chave_, L"LogPixels");
    ::RegCloseKey(chave_);
  }
  LogPixels(const LogPixels&) = delete;
  LogPixels& operator=(const LogPixels&) = delete;

 private:
  HKEY chave_ = nullptr;
  DWORD antigo_ = 0;
  bool tinha_ = false;
};

// 100, 125, 150 and 200 %. Each program reads the display scale when it starts, so a
// copy of this program runs this same case at each scale (told by TARNIS_VIEW_DPI) and
// answers by its exit code; a copy that hangs is ended after 60 s.
TEST_F(Win32View, TheWindowIsLaidOutForScalesFrom100To200Percent) {
  if (const char* dpi = std::getenv("TARNIS_VIEW_DPI")) {
    const auto erros = confereEscala(*this, *view, std::atoi(dpi));
    EXPECT_TRUE(erros.empty()) << "at " << dpi << " dpi:" << junta(erros);
    return;
  }
  wchar_t programa[MAX_PATH];
  ::GetModuleFileNameW(nullptr, programa, MAX_PATH);
  for (const int dpi : {96, 120, 144, 192}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    LogPixels escala(static_cast<DWORD>(dpi));
    // Marked as a test's copy, it keeps the variables it is given (the scale among them)
    // and runs the case at that scale instead of starting copies of its own.
    ::SetEnvironmentVariableW(L"TARNIS_TEST_COPY", L"1");
    ::SetEnvironmentVariableW(L"TARNIS_VIEW_DPI", std::to_wstring(dpi).c_str());
    std::wstring linha =
        L"\"" + std::wstring(programa) +
        L"\" --gtest_filter=Win32View.TheWindowIsLaidOutForScalesFrom100To200Percent";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const bool iniciou = ::CreateProcessW(nullptr, linha.data(), nullptr, nullptr, FALSE, 0,
                                          nullptr, nullptr, &si, &pi) != FALSE;
    ::SetEnvironmentVariableW(L"TARNIS_VIEW_DPI", nullptr);
    ::SetEnvironmentVariableW(L"TARNIS_TEST_COPY", nullptr);
    ASSERT_TRUE(iniciou) << ::GetLastError();
    DWORD codigo = 1;
    if (::WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
      ::TerminateProcess(pi.hProcess, 2);
      ::WaitForSingleObject(pi.hProcess, 5000);
      ADD_FAILURE() << "the copy at " << dpi << " dpi did not end";
    }
    ::GetExitCodeProcess(pi.hProcess, &codigo);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    EXPECT_EQ(codigo, 0u) << "the copy at " << dpi
                          << " dpi found the layout wrong (its output above)";
  }
}

// A move to a monitor of another scale (WM_DPICHANGED): the window takes the place the
// system proposes and lays itself out again at the new scale, and back.
TEST_F(Win32View, AnotherScaleLaysTheWindowOutAgain) {
  const int antes = view->dpi();
  for (const int dpi : {192, antes}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    RECT proposto{40, 30, 40 + aEscala(560, dpi), 30 + aEscala(470, dpi)};
    ::SendMessageW(view->hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&proposto));
    ui::win32::processaMensagens();
    RECT janela{};
    ::GetWindowRect(view->hwnd(), &janela);
    EXPECT_EQ(janela.left, 40);
    EXPECT_EQ(janela.top, 30);
    const auto erros = confereEscala(*this, *view, dpi);
    EXPECT_TRUE(erros.empty()) << junta(erros);
  }
}

}  // namespace
