/*
 * Shows the model's message boxes and task dialogs as modal Qt windows and hands the model an
 * answer. For a message box, the icon and button set are translated to Qt's, the box runs, and the
 * pressed button is translated back, with a fallback when the result is not a known button. A task
 * dialog is built whole in its constructor as a white band above a grey one; its only later change
 * is the details text being shown or hidden. Both kinds take the active window as parent and the
 * application name when the title is empty.
 */
#include "ui/qt/ui.qt.dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace ui::qt {
namespace {

// The length is passed along, so a text with a zero byte inside is not cut there.
QString qs(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QMessageBox::Icon iconeCaixa(ui::DialogIcon i) {
  switch (i) {
    case ui::DialogIcon::Information:
      return QMessageBox::Information;
    case ui::DialogIcon::Warning:
      return QMessageBox::Warning;
    case ui::DialogIcon::Error:
      return QMessageBox::Critical;
    case ui::DialogIcon::Question:
      return QMessageBox::Question;
    default:
      return QMessageBox::NoIcon;
  }
}

// Takes the pictures from the current application style, for the task dialog, which draws its own
// icons; no icon gives a null QIcon.
QIcon iconePadrao(ui::DialogIcon i) {
  QStyle* s = QApplication::style();
  switch (i) {
    case ui::DialogIcon::Information:
      return s->standardIcon(QStyle::SP_MessageBoxInformation);
    case ui::DialogIcon::Warning:
      return s->standardIcon(QStyle::SP_MessageBoxWarning);
    case ui::DialogIcon::Error:
      return s->standardIcon(QStyle::SP_MessageBoxCritical);
    case ui::DialogIcon::Question:
      return s->standardIcon(QStyle::SP_MessageBoxQuestion);
    default:
      return {};
  }
}

// A value outside the listed cases falls through to the last return, so the box still gets an OK
// button.
QMessageBox::StandardButtons botoes(ui::DialogButtons b) {
  switch (b) {
    case ui::DialogButtons::OK:
      return QMessageBox::Ok;
    case ui::DialogButtons::OKCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case ui::DialogButtons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case ui::DialogButtons::YesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case ui::DialogButtons::RetryCancel:
      return QMessageBox::Retry | QMessageBox::Cancel;
    case ui::DialogButtons::AbortRetryIgnore:
      return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
  }
  return QMessageBox::Ok;
}

// Takes the int that exec() returns, which for standard buttons is the StandardButton value.
// Anything else becomes None, which messageBox replaces before answering.
ui::DialogAnswer resposta(int b) {
  switch (b) {
    case QMessageBox::Ok:
      return ui::DialogAnswer::OK;
    case QMessageBox::Cancel:
      return ui::DialogAnswer::Cancel;
    case QMessageBox::Yes:
      return ui::DialogAnswer::Yes;
    case QMessageBox::No:
      return ui::DialogAnswer::No;
    case QMessageBox::Retry:
      return ui::DialogAnswer::Retry;
    case QMessageBox::Abort:
      return ui::DialogAnswer::Abort;
    case QMessageBox::Ignore:
      return ui::DialogAnswer::Ignore;
    default:
      return ui::DialogAnswer::None;
  }
}

// The window speaks Portuguese whatever the toolkit's translation: the standard
// buttons get their names here.
void nomeiaBotoes(QMessageBox& box) {
  // The ampersand marks the shortcut letter: "&Sim" answers to Alt+S.
  static const struct {
    QMessageBox::StandardButton botao;
    const char* texto;
  } kNomes[] = {
      {QMessageBox::Ok, "OK"},           {QMessageBox::Cancel, "Cancelar"},
      {QMessageBox::Yes, "&Sim"},        {QMessageBox::No, "&Não"},
      {QMessageBox::Retry, "&Repetir"},  {QMessageBox::Abort, "&Anular"},
      {QMessageBox::Ignore, "&Ignorar"},
  };
  // button() gives null for a button this box does not have, so one table serves every button set.
  for (const auto& n : kNomes)
    if (QAbstractButton* b = box.button(n.botao)) b->setText(QString::fromUtf8(n.texto));
}

QString tituloOuApp(const std::string& t) {
  return t.empty() ? QCoreApplication::applicationName() : qs(t);
}

}  // namespace

ui::DialogAnswer QtDialogs::messageBox(const std::string& text, const std::string& title,
                                       ui::DialogIcon icon, ui::DialogButtons buttons) {
  QMessageBox box(iconeCaixa(icon), tituloOuApp(title), qs(text), botoes(buttons),
                  QApplication::activeWindow());
  box.setObjectName("messageBox");
  // Without this Qt guesses the format, and a message containing something like "<b>" could be
  // shown as markup instead of as written.
  box.setTextFormat(Qt::PlainText);
  nomeiaBotoes(box);
  // Blocks the caller but runs a nested event loop, so timers and queued wake-ups go on being
  // served while the box is open.
  const int r = box.exec();
  ui::DialogAnswer a = resposta(r);
  // Closing the box from its frame answers with the escape button (or the only one).
  if (a == ui::DialogAnswer::None)
    a = answerFits(buttons, ui::DialogAnswer::Cancel) ? ui::DialogAnswer::Cancel
                                                      : firstButton(buttons);
  return a;
}

// The result of exec() is dropped on purpose of the single answer: pressing OK, Escape or closing
// the frame all return OK.
ui::DialogAnswer QtDialogs::taskDialog(const ui::TaskDialogSpec& spec) {
  TaskDialog d(spec, QApplication::activeWindow());
  d.exec();
  return ui::DialogAnswer::OK;
}

TaskDialog::TaskDialog(const ui::TaskDialogSpec& spec, QWidget* parent)
    : QDialog(parent), spec_(spec) {
  setObjectName("taskDialog");
  setWindowTitle(tituloOuApp(spec.title));
  setModal(true);

  auto* raiz = new QVBoxLayout(this);
  raiz->setContentsMargins(0, 0, 0, 0);
  raiz->setSpacing(0);

  // The white upper part: icon, main instruction, content, details.
  auto* topo = new QFrame(this);
  // A plain child widget does not paint its own background; without this the Window colour set
  // below would not show.
  topo->setAutoFillBackground(true);
  QPalette pt = topo->palette();
  pt.setColor(QPalette::Window, pt.color(QPalette::Base));
  topo->setPalette(pt);
  auto* lt = new QHBoxLayout(topo);
  lt->setContentsMargins(12, 12, 16, 12);
  lt->setSpacing(10);
  auto* icone = new QLabel(topo);
  icone->setObjectName("mainIcon");
  if (spec.mainIcon != ui::DialogIcon::None)
    icone->setPixmap(iconePadrao(spec.mainIcon).pixmap(32, 32));
  icone->setAlignment(Qt::AlignTop);
  lt->addWidget(icone, 0, Qt::AlignTop);
  auto* textos = new QVBoxLayout();
  textos->setSpacing(8);
  auto* instrucao = new QLabel(qs(spec.mainInstruction), topo);
  instrucao->setObjectName("mainInstruction");
  QFont fi = instrucao->font();
  // Three points above the dialog font, so a 9-point font gives a 12-point heading.
  fi.setPointSize(fi.pointSize() + 3);
  instrucao->setFont(fi);
  QPalette pi = instrucao->palette();
  pi.setColor(QPalette::WindowText, QColor(0x00, 0x33, 0x99));
  instrucao->setPalette(pi);
  textos->addWidget(instrucao);
  auto* conteudo = new QLabel(qs(spec.content), topo);
  conteudo->setObjectName("content");
  conteudo->setWordWrap(true);
  textos->addWidget(conteudo);
  detalhes_ = new QLabel(qs(spec.expandedText), topo);
  detalhes_->setObjectName("expandedText");
  detalhes_->setWordWrap(true);
  // Hidden widgets take no room in a layout, so the dialog opens at its short height until
  // alternaDetalhes shows this label.
  detalhes_->setVisible(false);
  textos->addWidget(detalhes_);
  lt->addLayout(textos, 1);
  raiz->addWidget(topo);

  // The grey lower part: expander and OK, then the footer.
  auto* base = new QWidget(this);
  auto* lb = new QVBoxLayout(base);
  lb->setContentsMargins(12, 8, 12, 8);
  auto* linha = new QHBoxLayout();
  expansor_ = new QPushButton(qs(spec.expandButtonCaption), base);
  expansor_->setObjectName("expander");
  expansor_->setFlat(true);
  expansor_->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  // With no details there is nothing to expand; the stretch added after it still keeps OK at the
  // right edge.
  expansor_->setVisible(!spec.expandedText.empty());
  connect(expansor_, &QPushButton::clicked, this, [this] { alternaDetalhes(); });
  linha->addWidget(expansor_);
  linha->addStretch(1);
  auto* ok = new QPushButton("OK", base);
  ok->setObjectName("btnOK");
  // Enter presses OK unless another button has the focus.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  linha->addWidget(ok);
  lb->addLayout(linha);
  // Separator, icon and text are created together or not at all, so an empty footer leaves no
  // stray line.
  if (!spec.footer.empty()) {
    auto* sep = new QFrame(base);
    sep->setFrameShape(QFrame::HLine);
    sep->setFrameShadow(QFrame::Sunken);
    lb->addWidget(sep);
    auto* lr = new QHBoxLayout();
    auto* ir = new QLabel(base);
    ir->setObjectName("footerIcon");
    if (spec.footerIcon != ui::DialogIcon::None)
      ir->setPixmap(iconePadrao(spec.footerIcon).pixmap(16, 16));
    lr->addWidget(ir);
    auto* rodape = new QLabel(qs(spec.footer), base);
    rodape->setObjectName("footer");
    lr->addWidget(rodape, 1);
    lb->addLayout(lr);
  }
  raiz->addWidget(base);
  // Keeps the word-wrapped labels from settling into a narrow, tall column when the texts are
  // short of width.
  setMinimumWidth(380);
}

// Flips the state first, then derives visibility, caption and arrow from it, so the three stay in
// step: expanded shows the collapse caption and an up arrow.
void TaskDialog::alternaDetalhes() {
  expandido_ = !expandido_;
  detalhes_->setVisible(expandido_);
  expansor_->setText(qs(expandido_ ? spec_.collapseButtonCaption : spec_.expandButtonCaption));
  expansor_->setIcon(style()->standardIcon(expandido_ ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
  // Hiding the label does not shrink a window by itself; this fits the height to the content again
  // after either change.
  adjustSize();
}

}  // namespace ui::qt
