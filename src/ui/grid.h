#pragma once
// A data grid bound to a ui::MemTable: columns over fields, whole-row selection, a
// selected column, click, key and draw events. The view renders rows by asking
// paintCell(); the user's clicks and keys come back through clickCell() and keyDown().
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/memtable.h"

namespace ui {

// Virtual key codes of the keys the window reacts to (the Windows numbers).
namespace key {
constexpr int kSpace = 0x20;
constexpr int kReturn = 0x0D;
constexpr int kEscape = 0x1B;
constexpr int kUp = 0x26;
constexpr int kDown = 0x28;
}  // namespace key

struct GridColumn {
  std::string fieldName;
  std::string title;
  int width = 64;
  Alignment alignment = Alignment::Left;
};

struct GridOptions {
  bool rowSelect = true;
  bool editing = false;
  bool colResize = true;
  bool tabs = true;
  bool cancelOnExit = true;
  bool titleClick = true;
  bool indicator = true;
  bool verticalScrollBar = true;
};

// What one cell shows. The grid fills it with the default drawing (the field's text
// on the normal background); the draw handler may change it.
struct CellPaint {
  enum class Check { None, Checked, Unchecked };
  std::optional<Color> background;  // none: the view's normal (or selected) colour
  bool showText = true;
  std::string text;
  Alignment alignment = Alignment::Left;
  Check check = Check::None;
};

struct DrawCellArgs {
  int row = 0;    // 0-based visible row
  int recNo = 0;  // 1-based record number of that row
  int column = 0;
  const GridColumn* col = nullptr;
  Value value;  // the column's field value in that row
  bool selected = false;
  CellPaint& paint;
};

class Grid : public Control {
 public:
  Grid(std::string name, Control* parent);
  ~Grid() override;

  void setDataSource(MemTable* table);
  MemTable* dataSource() const { return table_; }

  void addColumn(const GridColumn& c);
  const std::vector<GridColumn>& columns() const { return columns_; }
  GridOptions& options() { return options_; }
  const GridOptions& options() const { return options_; }
  void setVerticalScrollBar(bool on);

  // The selected column and its field name ("" when none).
  int selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(int column);
  std::string selectedField() const;

  // Rows the grid shows (0 when the table is closed) and the row of the cursor (-1 none).
  int rowCount() const;
  int currentRow() const;

  std::function<void(Grid&, const GridColumn&)> onCellClick;
  std::function<void(Grid&, int& key)> onKeyDown;
  std::function<void(Grid&, DrawCellArgs&)> onDrawColumnCell;
  std::function<void(Grid&)> onColEnter;
  std::function<void(Grid&)> onColExit;

  // A user's click on a cell: moves the cursor to the row, selects the column and
  // runs onCellClick. Nothing happens while the grid is disabled or the row is outside.
  void clickCell(int row, int column);
  // A user's key press while the grid has the focus.
  void keyDown(int key);
  // How a cell looks: the default drawing, then onDrawColumnCell.
  CellPaint paintCell(int row, int column, bool selected) const;

 private:
  MemTable* table_ = nullptr;
  int observer_ = 0;
  std::vector<GridColumn> columns_;
  GridOptions options_;
  int selectedIndex_ = 0;
};

}  // namespace ui
