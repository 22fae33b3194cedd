// The Qt view of the installer window, offscreen: widgets named after the controls,
// real clicks on the grid's check boxes, the status line, and real modal boxes
// answered by a scripted click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "installer/tn.Cfg.h"
#include "support/test_support.h"
#include "ui/qt/ui.qt.app.h"
#include "ui/qt/ui.qt.dialogs.h"
#include "ui/qt/ui.qt.view.h"
#include "util/qon.lib.Sistema.h"

// QTRY_* report through QTest; inside GoogleTest they only need a boolean result.
#define WAIT_FOR(cond) QTest::qWaitFor([&] { return (cond); }, 5000)

namespace {

// Drives the Qt view of the installer window on the offscreen platform, working on the form and
// checking the widgets, or clicking the widgets and checking the form. One QApplication is made on
// first use, shared by the tests and deleted after the last of them. The QtView fixture builds the
// Qt binding, then a form whose server search is replaced by a hook, then the view over that form,
// and takes them down in reverse. Modal boxes block their caller, so a test arms a timer that will
// answer the box before it makes the call that opens it. The last test runs the screenshot tool as
// a separate process and checks the picture it saves.
QApplication* gApp = nullptr;

// argc and argv are static because QApplication keeps references to them for as long as it lives.
QApplication& qtApp() {
  static int argc = 1;
  static char nome[] = "ui_qt_test";
  static char* argv[] = {nome, nullptr};
  if (!gApp) {
    // Must be set before the QApplication is constructed, since that is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    gApp = new QApplication(argc, argv);
    ui::qt::aplicaEstilo("Light");
  }
  return *gApp;
}

// The application lives for the whole test program and ends with it.
class QtEnvironment : public ::testing::Environment {
 public:
  // Deleting null is harmless when no test needed Qt, and clearing the pointer lets qtApp() build
  // a new application if it is called again.
  void TearDown() override {
    delete gApp;
    gApp = nullptr;
  }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. Initializing this
// constant is what registers it, before the tests run.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The installer form without its startup work and without a real server search, so what happens
// during a search is decided by the test.
class CfgDeTeste : public TtnCfg {
 public:
  // Runs in the middle of the search, on the form's own call path. A test can throw from it or
  // close the window from it; left empty, the search simply finds nothing.
  std::function<void()> busca;
  void inicializa() override {}
  bool procuraServidor(const std::string&, int) override {
    if (busca) busca();
    return false;
  }
};

// Answers the next modal window by doing what a user would do with it.
void responderProximo(std::function<void(QWidget*)> acao) {
  // Call this before the code that opens the box: that code returns only once the box is closed,
  // and the timer fires from the box's own event loop. It polls every 10 ms until a modal window
  // is visible and answers just that one, so a second box needs a second call. What the action
  // captures by reference must live until then.
  auto* t = new QTimer(&qtApp());
  t->setInterval(10);
  QObject::connect(t, &QTimer::timeout, [t, acao] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    // Stopped before the action runs, because a click can process events and would otherwise let
    // the timer fire again. deleteLater is used since the timer is still inside its own signal.
    t->stop();
    t->deleteLater();
    acao(w);
  });
  t->start();
}

void clicaBotao(QWidget* caixa, QMessageBox::StandardButton b) {
  auto* mb = qobject_cast<QMessageBox*>(caixa);
  ASSERT_NE(mb, nullptr);
  ASSERT_NE(mb->button(b), nullptr);
  QTest::mouseClick(mb->button(b), Qt::LeftButton);
}

class QtView : public testsupport::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // The application must exist before any widget is made. The shared Application and the
    // parameters are cleared next, so nothing left by an earlier test reaches the new form.
    qtApp();
    ui::Application::instance().reset();
    qlSis::setParametros({});
    ligacao = std::make_unique<ui::qt::LigacaoQt>();
    frm = std::make_unique<CfgDeTeste>();
    view = std::make_unique<ui::qt::FormView>(*frm);
    frm->setVisible(true);  // the view shows it; the first-showing work is tested headless
    // Visibility, focus and clicks are only meaningful once the window is really exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }
  void TearDown() override {
    // The view was built on a reference to the form, so it has to go before the form does.
    view.reset();
    frm.reset();
    ligacao.reset();
    ui::Application::instance().reset();
    SandboxTest::TearDown();
  }
  // Finds a widget by its object name, which is the control's name. A missing one is recorded as a
  // failure with that name and returned as null; the test is not stopped here.
  template <class W>
  W* w(const char* nome) {
    W* x = view->findChild<W*>(nome);
    EXPECT_NE(x, nullptr) << nome;
    return x;
  }

  // Declared in the order of creation, so that even without TearDown the view would be destroyed
  // first and the binding last.
  std::unique_ptr<ui::qt::LigacaoQt> ligacao;
  std::unique_ptr<CfgDeTeste> frm;
  std::unique_ptr<ui::qt::FormView> view;
};

TEST_F(QtView, WidgetsExistWithTheirCaptionsAndFitTheWindow) {
  EXPECT_EQ(view->objectName(), "tnCfg");
  EXPECT_EQ(view->windowTitle().toStdString(), frm->caption());
  EXPECT_EQ(view->size(), QSize(542, 430));
  EXPECT_EQ(view->minimumSize(), view->maximumSize());  // fixed frame

  struct Rotulo {
    const char* edit;
    const char* texto;
  } rotulos[] = {{"edtServidor", "Host ou IP"},
                 {"edtNomeServidor", "Nome do servidor"},
                 {"edtIdServidor", "Id do servidor"},
                 {"edtPorta", "Porta"}};
  for (const auto& r : rotulos) {
    auto* e = w<QLineEdit>(r.edit);
    auto* l = w<QLabel>((std::string(r.edit) + "Label").c_str());
    ASSERT_TRUE(e && l);
    EXPECT_EQ(l->text().toStdString(), r.texto);
    // bottom() is the last pixel row inside the rectangle, so a label may end right where its
    // field begins.
    EXPECT_LE(l->geometry().bottom(), e->geometry().top());  // the label sits above its field
    EXPECT_GE(l->geometry().top(), 0);
    EXPECT_EQ(l->buddy(), e);
  }
  EXPECT_TRUE(w<QLineEdit>("edtServidor")->hasFocus());
  EXPECT_NE(w<QLineEdit>("edtPorta")->validator(), nullptr);
  EXPECT_EQ(w<QCheckBox>("chkAddServidor")->text().toStdString(),
            "Adicioanar o servidor a lista de servidores do usuário");
  EXPECT_TRUE(w<QCheckBox>("chkAddServidor")->isChecked());
  EXPECT_EQ(w<QGroupBox>("gbxServidor")->title().toStdString(), " Servidores ");
  EXPECT_TRUE(w<QGroupBox>("gbxServidor")->font().bold());
  EXPECT_EQ(w<QCheckBox>("chkAllUser")->text().toStdString(),
            "Criar atalho para todos os usuários");
  EXPECT_EQ(w<QCheckBox>("chkInternet")->text().toStdString(), "Conexão via Internet");
  EXPECT_EQ(w<QPushButton>("btnConectar")->text().toStdString(), "&Instalar");
  // Nothing can be installed before a server search has ended, and the status line still says it
  // is searching.
  EXPECT_FALSE(w<QPushButton>("btnConectar")->isEnabled());
  EXPECT_EQ(w<QPushButton>("btnFechar")->text().toStdString(), "Fecha&r");
  EXPECT_EQ(w<QLabel>("pnlStatus")->text().toStdString(), " Procurando servidor...");
  // The window is 430 high and bottom() is top + height - 1, so 429 means the status line touches
  // the lower edge.
  EXPECT_EQ(w<QLabel>("pnlStatus")->geometry().bottom(), 429);
  EXPECT_FALSE(w<QProgressBar>("prbDown")->isVisible());

  auto* grade = w<QTableView>("dbgServ");
  ASSERT_NE(grade, nullptr);
  EXPECT_EQ(grade->columnWidth(0), 30);
  EXPECT_EQ(grade->columnWidth(1), 437);
  EXPECT_EQ(grade->model()->headerData(0, Qt::Horizontal).toString().toStdString(), "#");
  EXPECT_EQ(grade->model()->headerData(1, Qt::Horizontal).toString().toStdString(), "Servidor");
  EXPECT_EQ(grade->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(grade->editTriggers(), QAbstractItemView::NoEditTriggers);

  // Nothing is clipped: every widget lies inside its parent.
  for (QWidget* x : view->findChildren<QWidget*>()) {
    // Hidden widgets, separate windows and unnamed widgets are left out. For the rest, geometry()
    // and the parent's rect() use the same coordinates, so contains() compares them directly.
    if (!x->isVisible() || !x->parentWidget() || x->isWindow() || x->objectName().isEmpty())
      continue;
    EXPECT_TRUE(x->parentWidget()->rect().contains(x->geometry())) << x->objectName().toStdString();
  }
}

TEST_F(QtView, CheckColumnTogglesByARealClickOnItsIndicatorAndBySpace) {
  frm->insereServidorLista(3, "Matriz", 0, 3561, 3560, 2, {"10.0.0.3"}, "10.0.0.3");
  frm->insereServidorLista(7, "Filial", 0, 3561, 3560, 2, {"10.0.0.7"}, "10.0.0.7");
  auto* grade = static_cast<ui::qt::GridView*>(w<QTableView>("dbgServ"));
  ASSERT_EQ(grade->model()->rowCount(), 2);
  // Reads the mark from the form's table and not from the widget, so the checks prove that the
  // click reached the data.
  auto fl = [&](int linha) { return ui::valueInt(frm->cds.valueAt(linha, "fl")); };

  // Item views take mouse events on their viewport, and the indicator's rectangle is in viewport
  // coordinates.
  QTest::mouseClick(grade->viewport(), Qt::LeftButton, {},
                    grade->checkIndicatorRect(1, 0).center());
  // Runs the event loop for up to five seconds, so the check also holds if the change arrives
  // through a queued event.
  EXPECT_TRUE(WAIT_FOR(fl(1) == 1));
  EXPECT_EQ(fl(0), 2);
  // Grid rows count from 0 and records from 1, so row 1 is record 2.
  EXPECT_EQ(frm->cds.recNo(), 2);  // the click selected that row
  EXPECT_EQ(grade->currentIndex().row(), 1);

  // A click on the "Servidor" cell selects the row and leaves the mark alone.
  QTest::mouseClick(grade->viewport(), Qt::LeftButton, {},
                    grade->visualRect(grade->model()->index(0, 1)).center());
  EXPECT_TRUE(WAIT_FOR(frm->cds.recNo() == 1));
  EXPECT_EQ(fl(0), 2);
  QTest::keyClick(grade, Qt::Key_Space);  // "Servidor" is the selected field: nothing
  EXPECT_EQ(fl(0), 2);

  // The click takes the mark from 1 back to 2 and also makes "#" the selected field. That is why
  // the same space key that did nothing before now turns 2 into 1.
  QTest::mouseClick(grade->viewport(), Qt::LeftButton, {},
                    grade->checkIndicatorRect(1, 0).center());
  EXPECT_TRUE(WAIT_FOR(fl(1) == 2));
  QTest::keyClick(grade, Qt::Key_Space);  // now on "#"
  EXPECT_TRUE(WAIT_FOR(fl(1) == 1));
}

TEST_F(QtView, StatusTextAndProgressBarFollowMostraStatus) {
  frm->mostraStatus("Baixando o Quillet...", true, true);
  // The line shows the message with one space in front of it.
  EXPECT_EQ(w<QLabel>("pnlStatus")->text().toStdString(), " Baixando o Quillet...");
  auto* barra = w<QProgressBar>("prbDown");
  EXPECT_TRUE(barra->isVisible());
  EXPECT_EQ(barra->maximum(), 100);
  EXPECT_EQ(barra->value(), 0);
  EXPECT_GT(barra->geometry().left(),
            w<QLabel>("pnlStatus")->width() / 2);          // right part of the line
  EXPECT_FALSE(w<QLineEdit>("edtServidor")->isEnabled());  // through the disabled group
  EXPECT_FALSE(w<QPushButton>("btnConectar")->isEnabled());

  // The second call must undo the first: the bar goes away and the fields and the button work
  // again.
  frm->mostraStatus("Escolha o servidor", false, false);
  EXPECT_EQ(w<QLabel>("pnlStatus")->text().toStdString(), " Escolha o servidor");
  EXPECT_FALSE(barra->isVisible());
  EXPECT_TRUE(w<QLineEdit>("edtServidor")->isEnabled());
  EXPECT_TRUE(w<QPushButton>("btnConectar")->isEnabled());
}

TEST_F(QtView, AnErrorBoxIsARealModalBoxAnsweredByTheScriptedClick) {
  // The exception leaves the form's search, and the form has to turn it into a message box and a
  // status text rather than let it escape into Qt's event handling.
  frm->busca = [] { throw std::runtime_error("Nenhuma resposta do servidor."); };
  QString titulo, texto;
  responderProximo([&](QWidget* caixa) {
    auto* mb = qobject_cast<QMessageBox*>(caixa);
    ASSERT_NE(mb, nullptr);
    titulo = mb->windowTitle();
    texto = mb->text();
    EXPECT_EQ(mb->icon(), QMessageBox::Critical);
    clicaBotao(caixa, QMessageBox::Ok);
  });
  QTest::mouseClick(w<QPushButton>("btnFechar"), Qt::LeftButton, {},
                    QPoint(-100, -100));  // outside: nothing
  // The button starts disabled, and Qt ignores clicks on a disabled button.
  frm->btnConectar.setEnabled(true);
  // Returns only after the box has been answered, so the title and text captured by the scripted
  // action are ready to compare below.
  QTest::mouseClick(w<QPushButton>("btnConectar"), Qt::LeftButton);
  EXPECT_EQ(titulo.toStdString(), "Instalador da Estação");
  EXPECT_EQ(texto.toStdString(), "Nenhuma resposta do servidor.");
  EXPECT_EQ(w<QLabel>("pnlStatus")->text().toStdString(), " Nenhuma resposta do servidor.");
  EXPECT_EQ(w<QPushButton>("btnConectar")->text().toStdString(), "&Instalar");
  EXPECT_TRUE(view->isVisible());
}

TEST_F(QtView, QuestionAndTaskDialogsGiveTheClickedAnswer) {
  ui::qt::QtDialogs caixas;
  // The buttons speak the window's language.
  std::string sim, nao;
  // The button texts are copied while the box is open, because its widgets may be gone once
  // question() returns.
  responderProximo([&](QWidget* c) {
    auto* mb = qobject_cast<QMessageBox*>(c);
    ASSERT_NE(mb, nullptr);
    sim = mb->button(QMessageBox::Yes)->text().toStdString();
    nao = mb->button(QMessageBox::No)->text().toStdString();
    clicaBotao(c, QMessageBox::No);
  });
  EXPECT_EQ(caixas.question("Tentar novamente?", "Instalador da Estação"), ui::DialogAnswer::No);
  EXPECT_EQ(sim, "&Sim");
  EXPECT_EQ(nao, "&Não");
  // The earlier timer is used up after one box, so a new one is armed for this call.
  responderProximo([](QWidget* c) { clicaBotao(c, QMessageBox::Retry); });
  EXPECT_EQ(caixas.messageBox("x", "t", ui::DialogIcon::Warning, ui::DialogButtons::RetryCancel),
            ui::DialogAnswer::Retry);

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
  std::string antes, depois, titulo;
  bool detalhesVisiveis = false;
  // The details start hidden. One click on the expander shows them and changes its caption from
  // "Mais detalhes" to "Menos detalhes", texts the spec has by default since none is set here. The
  // click on OK then ends the dialog and lets taskDialog return.
  responderProximo([&](QWidget* d) {
    titulo = d->windowTitle().toStdString();
    auto* exp = d->findChild<QPushButton*>("expander");
    ASSERT_NE(exp, nullptr);
    antes = exp->text().toStdString();
    EXPECT_FALSE(d->findChild<QLabel*>("expandedText")->isVisible());
    QTest::mouseClick(exp, Qt::LeftButton);
    depois = exp->text().toStdString();
    detalhesVisiveis = d->findChild<QLabel*>("expandedText")->isVisible();
    EXPECT_EQ(d->findChild<QLabel*>("mainInstruction")->text().toStdString(), "Conecta servidor");
    EXPECT_EQ(d->findChild<QLabel*>("footer")->text().toStdString(), "Tarnis");
    QTest::mouseClick(d->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
  });
  EXPECT_EQ(caixas.taskDialog(spec), ui::DialogAnswer::OK);
  EXPECT_EQ(titulo, "Vorkel Vuzuzezo");
  EXPECT_EQ(antes, "Mais detalhes");
  EXPECT_EQ(depois, "Menos detalhes");
  EXPECT_TRUE(detalhesVisiveis);
}

TEST_F(QtView, TheFrameCloseWhileBusyKeepsTheWindowAndEndsTheApplicationAfterwards) {
  // Starts as true, so the later false also proves that the search ran and that the close was
  // refused.
  bool fechou = true;
  // Closes the window while the form is still inside its button handler. The window has to survive
  // that, since the handler is still using the form, and the request is remembered as a terminated
  // application.
  frm->busca = [&] { fechou = view->close(); };
  frm->btnConectarClick();
  EXPECT_FALSE(fechou);
  EXPECT_TRUE(view->isVisible());
  EXPECT_TRUE(ui::Application::instance().terminated());
  // Still listed among Qt's top-level widgets, so the view was neither destroyed nor given a
  // parent.
  EXPECT_EQ(QApplication::topLevelWidgets().count(view.get()), 1);
}

// The toolkit's own texts follow the window's language when Debian's translation is
// installed (qt6-translations-l10n).
TEST_F(QtView, TheToolkitsPortugueseTranslationIsLoadedWhenInstalled) {
  const bool instalada =
      QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_pt_BR.qm");
  // Holds in both cases: the binding reports a loaded translator exactly when the file is there.
  EXPECT_EQ(ligacao->tradutorCarregado(), instalada);
  if (!instalada) GTEST_SKIP() << "qt6-translations-l10n is not installed";
  EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo").toStdString(), "&Desfazer");
  // Destroying the binding must also remove its translator, so Qt's own English text comes back.
  ligacao.reset();
  EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo").toStdString(), "&Undo");
  // The form and the view are still alive until TearDown, so they get a binding again.
  ligacao = std::make_unique<ui::qt::LigacaoQt>();
}

TEST_F(QtView, TheFrameCloseWhenIdleClosesTheWindow) {
  // With no search running the same close is accepted: the view is hidden, the form follows, and
  // the application ends.
  EXPECT_TRUE(view->close());
  EXPECT_FALSE(view->isVisible());
  EXPECT_FALSE(frm->visible());
  EXPECT_TRUE(ui::Application::instance().terminated());
}

}  // namespace

namespace {

// Needs only the sandbox, because the tool builds its window in its own process.
class Screenshot : public testsupport::SandboxTest {};

TEST_F(Screenshot, ToolSavesThePictureOfTheWholeWindowAndCleansUp) {
  const std::string png = path("janela.png");
  auto env = sandboxEnv();
  // Set for the child explicitly, since this process sets it only in qtApp(), which may not have
  // run when this test runs alone.
  env["QT_QPA_PLATFORM"] = "offscreen";
  auto r = testsupport::run(
      {testsupport::binPath("tarnis-tool"), "screenshot", png, "--rows=3", "-m"}, env, 60000);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "true\n");
  qtApp();
  QImage foto(QString::fromStdString(png));
  // A missing file and an unreadable picture both give a null image, so this covers either one
  // before the size is compared.
  ASSERT_FALSE(foto.isNull());
  // The same size as the fixed window, so the picture holds the whole of it and no more.
  EXPECT_EQ(foto.size(), QSize(542, 430));
  // The libraries written at the first showing are gone with the window.
  for (const char* n : {"7z221_32.dll", "7z221_64.dll", "7za.dll"})
    EXPECT_FALSE(testsupport::exists(testsupport::binPath(n))) << n;
}

}  // namespace
