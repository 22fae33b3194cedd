/*
 * Connects a table to the view: table changes arrive through an observer and become changed()
 * calls, while clicks and keys move the table's cursor. The grid keeps no row position of its own,
 * only the selected column. Rows are 0-based here and record numbers 1-based, so each crossing
 * adds or subtracts one.
 */
#include "ui/grid.h"

namespace ui {

Grid::Grid(std::string name, Control* parent)
    : Control(ControlKind::Grid, std::move(name), parent) {}

// The observer captures this, so it must go before the grid does. The table must still exist here
// unless setDataSource(nullptr) detached it.
Grid::~Grid() {
  if (table_) table_->removeObserver(observer_);
}

void Grid::setDataSource(MemTable* table) {
  if (table_) table_->removeObserver(observer_);
  table_ = table;
  if (table_) observer_ = table_->addObserver([this](MemTable::Change) { changed(); });
  changed();
}

void Grid::addColumn(const GridColumn& c) {
  columns_.push_back(c);
  changed();
}

void Grid::setVerticalScrollBar(bool on) {
  if (options_.verticalScrollBar == on) return;
  options_.verticalScrollBar = on;
  changed();
}

void Grid::setSelectedIndex(int column) {
  if (column < 0 || column >= static_cast<int>(columns_.size()) || column == selectedIndex_) return;
  // onColExit still sees the old column as selected; onColEnter sees the new one.
  if (onColExit) onColExit(*this);
  selectedIndex_ = column;
  if (onColEnter) onColEnter(*this);
  changed();
}

std::string Grid::selectedField() const {
  if (selectedIndex_ < 0 || selectedIndex_ >= static_cast<int>(columns_.size())) return "";
  return columns_[selectedIndex_].fieldName;
}

int Grid::rowCount() const { return table_ && table_->active() ? table_->recordCount() : 0; }

int Grid::currentRow() const { return rowCount() > 0 ? table_->recNo() - 1 : -1; }

void Grid::clickCell(int row, int column) {
  if (!isEnabled() || !isShowing()) return;
  if (row < 0 || row >= rowCount() || column < 0 || column >= static_cast<int>(columns_.size()))
    return;
  table_->setRecNo(row + 1);
  setSelectedIndex(column);
  if (onCellClick) onCellClick(*this, columns_[column]);
}

void Grid::keyDown(int k) {
  if (!isEnabled() || !isShowing()) return;
  // The handler gets the key by reference and can set it to 0 to stop the grid's own handling.
  // Rows are counted afterwards because the handler may change the table.
  if (onKeyDown) onKeyDown(*this, k);
  if (k == 0 || rowCount() == 0) return;
  // What the grid itself does with the key when the handler left it.
  if (k == key::kDown) table_->setRecNo(table_->recNo() + 1);
  if (k == key::kUp) table_->setRecNo(table_->recNo() - 1);
}

CellPaint Grid::paintCell(int row, int column, bool selected) const {
  CellPaint paint;
  if (row < 0 || row >= rowCount() || column < 0 || column >= static_cast<int>(columns_.size()))
    return paint;
  const GridColumn& col = columns_[column];
  // A column whose field the table lacks paints as empty text; valueAt() would throw.
  Value v = table_->fieldIndex(col.fieldName) >= 0 ? table_->valueAt(row, col.fieldName) : Value{};
  paint.text = valueText(v);
  paint.alignment = col.alignment;
  if (onDrawColumnCell) {
    // args refers to the local paint, so the handler's changes reach the returned cell.
    DrawCellArgs args{row, row + 1, column, &col, v, selected, paint};
    onDrawColumnCell(const_cast<Grid&>(*this), args);
  }
  return paint;
}

}  // namespace ui
