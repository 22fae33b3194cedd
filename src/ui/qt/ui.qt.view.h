#pragma once
// The Qt 6 Widgets view of the control model: one widget per control, named after it
// (objectName), placed at the control's bounds, kept in step with the model through
// the controls' view hooks. User input goes back to the model (typing, clicks, keys,
// the frame's close button). Main (GUI) thread only.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <map>

#include "ui/controls.h"
#include "ui/grid.h"

class QLabel;

namespace ui::qt {

// Runs a model call from a Qt event; an exception becomes an error box (the toolkit
// never sees it).
void seguro(const std::function<void()>& fn);

// The QFont for a model font (the platform's sans-serif family when the named one is
// not installed).
QFont fonteQt(const ui::Font& f);

class GridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit GridModel(ui::Grid& grid, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void recarrega();

 private:
  ui::Grid& grid_;
};

// Paints each cell as the grid's paintCell() describes it.
class GridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  GridDelegate(ui::Grid& grid, QObject* parent);
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
  // Where the check box of a cell is drawn.
  static QRect checkRect(const QStyle* style, const QRect& cell);

 private:
  ui::Grid& grid_;
};

class GridView : public QTableView {
  Q_OBJECT
 public:
  explicit GridView(ui::Grid& grid, QWidget* parent);
  ~GridView() override;
  // The check box rectangle of a cell, in viewport coordinates (tests click it).
  QRect checkIndicatorRect(int row, int column) const;
  void sincroniza();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void tabelaMudou(ui::MemTable::Change c);
  void selecionaAtual();
  ui::Grid& grid_;
  GridModel* model_;
  ui::MemTable* observada_ = nullptr;
  int observador_ = 0;
  bool sincronizando_ = false;
};

class FormView : public QWidget {
  Q_OBJECT
 public:
  explicit FormView(ui::Form& form);
  ~FormView() override;
  ui::Form& form() { return form_; }
  // The widget of a control (nullptr when none).
  QWidget* widgetDe(const ui::Control* c) const;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void constroi(ui::Control& c, QWidget* pai);
  void sincroniza(ui::Control& c);
  void desconecta(ui::Control& c);
  void centraliza();

  ui::Form& form_;
  std::map<const ui::Control*, QWidget*> widgets_;
  std::map<const ui::Control*, QLabel*> rotulos_;
  bool noCloseEvent_ = false;
  bool centralizado_ = false;
};

}  // namespace ui::qt
