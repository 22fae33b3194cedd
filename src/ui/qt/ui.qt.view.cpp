/*
 * Builds a Qt widget tree for a ui::Form and carries changes in both directions. A change in a
 * control fires its view hook, which leads to FormView::sincroniza copying that control's state
 * into its widget. User input travels back through Qt signals and event handlers, which call the
 * model inside seguro. A grid also observes its table: GridModel supplies counts and text,
 * GridDelegate does the painting, and GridView maps the current row to the table's record. The
 * flags sincronizando_ and noCloseEvent_ keep an update in one direction from echoing back in the
 * other.
 */
#include "ui/qt/ui.qt.view.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <exception>

#include "ui/dialogs.h"

namespace ui::qt {
namespace {

// Takes the bytes as UTF-8. The explicit size keeps text after an embedded zero byte.
QString qs(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Gives the horizontal part only; callers add AlignVCenter. Values other than Center and Right
// fall back to left.
Qt::Alignment alinhamento(ui::Alignment a) {
  switch (a) {
    case ui::Alignment::Center:
      return Qt::AlignHCenter;
    case ui::Alignment::Right:
      return Qt::AlignRight;
    default:
      return Qt::AlignLeft;
  }
}

// Bounds are relative to the parent widget, so constroi must nest widgets the way the controls are
// nested.
void aplicaComum(const ui::Control& c, QWidget* w) {
  const ui::Rect& r = c.bounds();
  w->setGeometry(r.left, r.top, r.width, r.height);
  w->setEnabled(c.enabled());
  w->setFont(fonteQt(c.font()));
  w->setVisible(c.visible());
}

}  // namespace

// Runs fn before returning, so callers can capture locals by reference. After an exception the
// caller simply continues, so any result variable must hold its failure value beforehand.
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

QFont fonteQt(const ui::Font& f) {
  // The family list is read once, on the first call; fonts installed later are not noticed while
  // the program runs.
  static const QStringList familias = QFontDatabase::families();
  QFont q = QApplication::font();
  // An unknown family keeps the application font's family, while size and weight below still come
  // from the model.
  if (familias.contains(qs(f.name))) q.setFamily(qs(f.name));
  q.setPointSize(f.sizePt);
  q.setBold(f.bold);
  return q;
}

// ---------------------------------------------------------------- grid

GridModel::GridModel(ui::Grid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {}

// The model is a flat table: a valid parent is a cell, and cells have no children, so it answers
// 0.
int GridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : grid_.rowCount();
}

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(grid_.columns().size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  // Row counts are read live from the grid, so an index made before the table shrank can point
  // past the end until the next reset.
  if (!index.isValid() || index.row() >= grid_.rowCount()) return {};
  if (role == Qt::DisplayRole) {
    // Asked for as unselected because only the text is used here. GridDelegate calls paintCell
    // itself for colours and check boxes, so other roles stay empty.
    ui::CellPaint p = grid_.paintCell(index.row(), index.column(), false);
    return p.showText ? qs(p.text) : QString();
  }
  return {};
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || section < 0 || section >= static_cast<int>(grid_.columns().size()))
    return {};
  const ui::GridColumn& c = grid_.columns()[section];
  if (role == Qt::DisplayRole) return qs(c.title);
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(alinhamento(c.alignment) | Qt::AlignVCenter);
  return {};
}

// No editable or checkable flag: a click on a check box reaches the grid through the clicked
// signal and clickCell instead.
Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// A full reset also drops the view's selection and current cell, so GridView calls selecionaAtual
// afterwards to restore them.
void GridModel::recarrega() {
  beginResetModel();
  endResetModel();
}

GridDelegate::GridDelegate(ui::Grid& grid, QObject* parent)
    : QStyledItemDelegate(parent), grid_(grid) {}

// Centres the style's indicator in the cell. With a 16 by 16 indicator, a 100 by 20 cell at (0, 0)
// gives x = 42 and y = 2. Painting and checkIndicatorRect both use it, so the two agree.
QRect GridDelegate::checkRect(const QStyle* style, const QRect& cell) {
  const int w = style->pixelMetric(QStyle::PM_IndicatorWidth);
  const int h = style->pixelMetric(QStyle::PM_IndicatorHeight);
  return QRect(cell.left() + (cell.width() - w) / 2, cell.top() + (cell.height() - h) / 2, w, h);
}

void GridDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt,
                         const QModelIndex& index) const {
  const bool selecionada = opt.state & QStyle::State_Selected;
  const bool ativa = opt.state & QStyle::State_Enabled;
  ui::CellPaint cp = grid_.paintCell(index.row(), index.column(), selecionada);
  const QPalette::ColorGroup grupo = ativa ? QPalette::Active : QPalette::Disabled;
  // Background priority: the highlight of a selected row, then the cell's own colour, then the
  // palette's base.
  QColor fundo = opt.palette.color(grupo, QPalette::Base);
  if (selecionada)
    fundo = opt.palette.color(grupo, QPalette::Highlight);
  else if (cp.background)
    fundo = QColor(cp.background->r, cp.background->g, cp.background->b);
  // The painter is shared with the other cells, so the pen set below must be undone by restore.
  p->save();
  p->fillRect(opt.rect, fundo);
  if (cp.showText && !cp.text.empty()) {
    p->setPen(opt.palette.color(grupo, selecionada ? QPalette::HighlightedText : QPalette::Text));
    // Four pixels of margin on each side: a 100 pixel cell leaves 92 for the text before it is
    // shortened with an ellipsis.
    const QRect r = opt.rect.adjusted(4, 0, -4, 0);
    const QString t = opt.fontMetrics.elidedText(qs(cp.text), Qt::ElideRight, r.width());
    p->drawText(r, alinhamento(cp.alignment) | Qt::AlignVCenter, t);
  }
  // Independent of the text above, so a cell can show both.
  if (cp.check != ui::CellPaint::Check::None) {
    const QWidget* w = opt.widget;
    QStyle* st = w ? w->style() : QApplication::style();
    QStyleOptionButton cb;
    cb.rect = checkRect(st, opt.rect);
    cb.palette = opt.palette;
    cb.state = (ativa ? QStyle::State_Enabled : QStyle::State_None) |
               (cp.check == ui::CellPaint::Check::Checked ? QStyle::State_On : QStyle::State_Off);
    st->drawPrimitive(QStyle::PE_IndicatorCheckBox, &cb, p, w);
  }
  p->restore();
}

GridView::GridView(ui::Grid& grid, QWidget* parent) : QTableView(parent), grid_(grid) {
  model_ = new GridModel(grid, this);
  setModel(model_);
  setItemDelegate(new GridDelegate(grid, this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setWordWrap(false);
  setShowGrid(true);
  setCornerButtonEnabled(false);
  verticalHeader()->hide();
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);

  // Must come after setModel, which gives the view a new selection model; a connection made
  // earlier would stay on the old one.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& atual, const QModelIndex&) {
            // Selections made by selecionaAtual already come from the table and must not be
            // written back as cursor moves.
            if (sincronizando_ || !atual.isValid()) return;
            seguro([&] {
              // View rows count from 0 and records from 1, so row 0 sets record 1.
              if (grid_.dataSource() && atual.row() < grid_.rowCount())
                grid_.dataSource()->setRecNo(atual.row() + 1);
              grid_.setSelectedIndex(atual.column());
            });
          });
  connect(this, &QTableView::clicked, this, [this](const QModelIndex& i) {
    if (!i.isValid()) return;
    seguro([&] { grid_.clickCell(i.row(), i.column()); });
  });
  sincroniza();
}

// The observer captures this, so it must be removed before the view goes. The observed table must
// still exist at this point.
GridView::~GridView() {
  if (observada_) observada_->removeObserver(observador_);
}

QRect GridView::checkIndicatorRect(int row, int column) const {
  return GridDelegate::checkRect(style(), visualRect(model_->index(row, column)));
}

// A cursor move only shifts the selection and a state change alters nothing shown here. Any other
// change resets the model first and then restores the selection, since the reset loses it.
void GridView::tabelaMudou(ui::MemTable::Change c) {
  if (c == ui::MemTable::Change::Cursor) {
    selecionaAtual();
    return;
  }
  if (c == ui::MemTable::Change::State) return;
  sincronizando_ = true;
  model_->recarrega();
  sincronizando_ = false;
  selecionaAtual();
}

void GridView::selecionaAtual() {
  sincronizando_ = true;
  const int linha = grid_.currentRow();
  if (linha >= 0 && linha < model_->rowCount()) {
    // A negative selected column falls back to column 0, because the current cell needs a valid
    // index.
    const QModelIndex i = model_->index(linha, std::max(0, grid_.selectedIndex()));
    selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } else {
    // No current row, or one beyond the model, leaves nothing selected. The guard flag is still
    // set, so this does not reach the table either.
    selectionModel()->clear();
  }
  sincronizando_ = false;
  viewport()->update();
}

void GridView::sincroniza() {
  // Moves the observer only when the grid points at another table. The old table must still be
  // alive here, as the observer is removed from it first. The Data notice then loads the new rows.
  if (observada_ != grid_.dataSource()) {
    if (observada_) observada_->removeObserver(observador_);
    observada_ = grid_.dataSource();
    if (observada_)
      observador_ = observada_->addObserver([this](ui::MemTable::Change c) { tabelaMudou(c); });
    tabelaMudou(ui::MemTable::Change::Data);
  }
  const auto& cols = grid_.columns();
  // The header keeps the count from the last reset while the model reads the grid live. If the
  // grid went from 3 to 4 columns, the reset creates the fourth section before its width is set
  // below.
  if (model_->columnCount() != horizontalHeader()->count()) tabelaMudou(ui::MemTable::Change::Data);
  for (int i = 0; i < static_cast<int>(cols.size()); ++i) setColumnWidth(i, cols[i].width);
  horizontalHeader()->setSectionResizeMode(grid_.options().colResize ? QHeaderView::Interactive
                                                                     : QHeaderView::Fixed);
  horizontalHeader()->setSectionsClickable(grid_.options().titleClick);
  setTabKeyNavigation(grid_.options().tabs);
  setVerticalScrollBarPolicy(grid_.options().verticalScrollBar ? Qt::ScrollBarAlwaysOn
                                                               : Qt::ScrollBarAlwaysOff);
  // Heights follow the font the view has at this call: a font 15 pixels high gives rows of 21 and
  // a header of 23.
  verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 6);
  horizontalHeader()->setFixedHeight(QFontMetrics(font()).height() + 8);
  viewport()->update();
}

void GridView::keyPressEvent(QKeyEvent* e) {
  // Zero marks a key without a mapping, which goes on to QTableView. Arrow keys take that way and
  // reach the table through currentChanged.
  int vk = 0;
  switch (e->key()) {
    case Qt::Key_Space:
      vk = ui::key::kSpace;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      vk = ui::key::kReturn;
      break;
    case Qt::Key_Escape:
      vk = ui::key::kEscape;
      break;
    default:
      break;
  }
  if (vk != 0) {
    // The view moves the cursor itself; other keys go to the grid's handler.
    seguro([&] { grid_.keyDown(vk); });
    // Accepting stops Qt from offering the key to the parent widget as well.
    e->accept();
    return;
  }
  QTableView::keyPressEvent(e);
}

// ---------------------------------------------------------------- form

FormView::FormView(ui::Form& form) : QWidget(nullptr), form_(form) {
  setObjectName(qs(form.name()));
  // Closing only hides the window; whoever created the view still owns it and decides when it is
  // destroyed.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The form is registered like any control, so sincroniza can look it up.
  widgets_[&form_] = this;
  // Children come before the first sync of the form, because that sync may show the window and
  // give focus to the active control's widget.
  for (ui::Control* c : form_.children()) constroi(*c, this);
  form_.setViewHook([this](ui::Control& c) { sincroniza(c); });
  sincroniza(form_);
}

// The hooks capture this, so they are cleared on the form and all its descendants before Qt
// deletes the child widgets. The form must outlive the view.
FormView::~FormView() { desconecta(form_); }

void FormView::desconecta(ui::Control& c) {
  c.setViewHook(nullptr);
  for (ui::Control* f : c.children()) desconecta(*f);
}

// An unknown or null control gives nullptr, so the result of activeControl() can be passed
// straight in.
QWidget* FormView::widgetDe(const ui::Control* c) const {
  auto it = widgets_.find(c);
  return it == widgets_.end() ? nullptr : it->second;
}

// Creates the widget inside pai, registers it, builds the children inside it, then attaches the
// hook and does a first sync. Registration has to precede that sync, which finds the widget
// through widgetDe.
void FormView::constroi(ui::Control& c, QWidget* pai) {
  QWidget* w = nullptr;
  switch (c.kind()) {
    case ui::ControlKind::GroupBox:
      w = new QGroupBox(pai);
      break;
    case ui::ControlKind::LabeledEdit: {
      auto* e = new QLineEdit(pai);
      // The label is a sibling of the edit, since it lies above the edit's rectangle. It has no
      // control of its own, so rotulos_ keeps it for sincroniza.
      auto* l = new QLabel(pai);
      l->setObjectName(qs(c.name() + "Label"));
      l->setBuddy(e);
      rotulos_[&c] = l;
      auto* le = static_cast<ui::LabeledEdit*>(&c);
      // textEdited fires for user edits but not for setText, so syncing from the model does not
      // loop back here.
      connect(e, &QLineEdit::textEdited, this, [le, e](const QString& t) {
        seguro([&] {
          // When the model refuses the text, the edit goes back to what the model holds.
          if (!le->typeText(t.toStdString())) e->setText(qs(le->text()));
        });
      });
      w = e;
      break;
    }
    case ui::ControlKind::CheckBox: {
      auto* b = new QCheckBox(pai);
      auto* cb = static_cast<ui::CheckBox*>(&c);
      // clicked is not emitted by setChecked, so only the user's clicks reach the model here.
      connect(b, &QCheckBox::clicked, this, [cb](bool on) { seguro([&] { cb->setChecked(on); }); });
      w = b;
      break;
    }
    case ui::ControlKind::Button: {
      auto* b = new QPushButton(pai);
      b->setAutoDefault(false);
      auto* bt = static_cast<ui::Button*>(&c);
      connect(b, &QPushButton::clicked, this, [bt] { seguro([&] { bt->click(); }); });
      w = b;
      break;
    }
    case ui::ControlKind::StatusPanel: {
      auto* l = new QLabel(pai);
      // Without this, a caption containing something like <b> could be taken as rich text instead
      // of being shown literally.
      l->setTextFormat(Qt::PlainText);
      l->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
      l->setAutoFillBackground(true);
      w = l;
      break;
    }
    case ui::ControlKind::ProgressBar: {
      auto* p = new QProgressBar(pai);
      p->setTextVisible(false);
      w = p;
      break;
    }
    case ui::ControlKind::Grid:
      w = new GridView(*static_cast<ui::Grid*>(&c), pai);
      break;
    case ui::ControlKind::Form:
      return;  // forms inside forms are not part of this model
  }
  w->setObjectName(qs(c.name()));
  widgets_[&c] = w;
  for (ui::Control* f : c.children()) constroi(*f, w);
  c.setViewHook([this](ui::Control& x) { sincroniza(x); });
  sincroniza(c);
}

void FormView::sincroniza(ui::Control& c) {
  QWidget* w = widgetDe(&c);
  // A control without a widget, such as a nested form, is ignored.
  if (!w) return;
  switch (c.kind()) {
    case ui::ControlKind::Form: {
      auto& f = static_cast<ui::Form&>(c);
      setWindowTitle(qs(f.caption()));
      Qt::WindowFlags fl = Qt::Window;
      if (f.onlyCloseButton())
        fl |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
      if (f.borderStyle() == ui::Form::BorderStyle::Single) fl |= Qt::MSWindowsFixedSizeDialogHint;
      // setWindowFlags hides a visible window, so it is called only on a real change. The
      // visibility test below then shows the window again.
      if (windowFlags() != fl) setWindowFlags(fl);
      setFont(fonteQt(f.font()));
      if (f.borderStyle() == ui::Form::BorderStyle::Single)
        setFixedSize(f.clientWidth(), f.clientHeight());
      else
        resize(f.clientWidth(), f.clientHeight());
      if (f.visible() && !isVisible()) {
        // Centred before the first show only, so reopening the form keeps the place the user gave
        // it.
        if (f.position() == ui::Form::Position::ScreenCenter && !centralizado_) centraliza();
        show();
        if (QWidget* foco = widgetDe(f.activeControl())) foco->setFocus();
      } else if (!f.visible() && isVisible() && !noCloseEvent_) {
        // Skipped during closeEvent, where accepting the event makes Qt hide the window.
        hide();
      }
      // Forms leave here because size, font and visibility were handled above; aplicaComum is for
      // child widgets.
      return;
    }
    case ui::ControlKind::GroupBox:
      static_cast<QGroupBox*>(w)->setTitle(qs(static_cast<ui::GroupBox&>(c).caption()));
      break;
    case ui::ControlKind::LabeledEdit: {
      auto& le = static_cast<ui::LabeledEdit&>(c);
      auto* e = static_cast<QLineEdit*>(w);
      // setText moves the text cursor to the end, so equal text is left alone. Otherwise each key
      // typed in the middle would make the cursor jump.
      if (e->text() != qs(le.text())) e->setText(qs(le.text()));
      if (le.numbersOnly() && !e->validator())
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
      if (!le.numbersOnly() && e->validator()) e->setValidator(nullptr);
      QLabel* l = rotulos_[&c];
      l->setText(qs(le.labelCaption()));
      l->setFont(fonteQt(c.font()));
      const int h = QFontMetrics(l->font()).height();
      const ui::Rect& r = c.bounds();
      // The bounds describe the edit; the label ends labelSpacing pixels above it. With top 60, a
      // font height of 15 and spacing 3, the label starts at y = 42.
      l->setGeometry(r.left, r.top - h - le.labelSpacing(), r.width, h);
      // aplicaComum sees only the edit, so the label's state is copied here.
      l->setEnabled(c.enabled());
      l->setVisible(c.visible());
      break;
    }
    case ui::ControlKind::CheckBox: {
      auto& cb = static_cast<ui::CheckBox&>(c);
      auto* b = static_cast<QCheckBox*>(w);
      b->setText(qs(cb.caption()));
      if (b->isChecked() != cb.checked()) b->setChecked(cb.checked());
      break;
    }
    case ui::ControlKind::Button:
      static_cast<QPushButton*>(w)->setText(qs(static_cast<ui::Button&>(c).caption()));
      break;
    case ui::ControlKind::StatusPanel: {
      auto& sp = static_cast<ui::StatusPanel&>(c);
      auto* l = static_cast<QLabel*>(w);
      l->setText(qs(sp.caption()));
      l->setAlignment(alinhamento(sp.alignment()) | Qt::AlignVCenter);
      break;
    }
    case ui::ControlKind::ProgressBar: {
      auto& pb = static_cast<ui::ProgressBar&>(c);
      auto* p = static_cast<QProgressBar*>(w);
      // The range goes first because QProgressBar ignores a value outside its current range.
      p->setRange(pb.min(), pb.max());
      p->setValue(pb.position());
      break;
    }
    case ui::ControlKind::Grid:
      static_cast<GridView*>(w)->sincroniza();
      break;
  }
  aplicaComum(c, w);
}

void FormView::centraliza() {
  // Set even when no screen is found, so centring is tried once per view.
  centralizado_ = true;
  QScreen* tela = QGuiApplication::primaryScreen();
  if (!tela) return;
  const QRect area = tela->availableGeometry();
  // Subtracts half the client size from the screen's centre: for a centre of (959, 519) and a 600
  // by 400 client area, the window moves to (659, 319).
  move(area.center() - QPoint(form_.clientWidth() / 2, form_.clientHeight() / 2));
}

void FormView::closeEvent(QCloseEvent* e) {
  if (!form_.visible()) {  // closed by the model already
    e->accept();
    return;
  }
  // form_.close() can run the view hook while Qt is still handling this event; the flag keeps
  // sincroniza from hiding the window in between.
  noCloseEvent_ = true;
  bool fechou = false;
  // If close() throws, fechou stays false and the window remains open after the error box.
  seguro([&] { fechou = form_.close(); });
  noCloseEvent_ = false;
  if (fechou)
    e->accept();
  else
    e->ignore();
}

}  // namespace ui::qt
