#pragma once
// The real dialogs of the Qt view: message and question boxes (QMessageBox) and the
// task dialog (a QDialog with main instruction, content, expandable details, footer
// and one OK button). Modal; main (GUI) thread only.
#include <QDialog>

#include "ui/dialogs.h"

class QLabel;
class QPushButton;

namespace ui::qt {

class QtDialogs : public ui::Dialogs {
 public:
  ui::DialogAnswer messageBox(const std::string& text, const std::string& title,
                              ui::DialogIcon icon, ui::DialogButtons buttons) override;
  ui::DialogAnswer taskDialog(const ui::TaskDialogSpec& spec) override;
};

// The task dialog's window. Widgets carry the names "mainInstruction", "content",
// "expander", "expandedText", "footer" and "btnOK".
class TaskDialog : public QDialog {
  Q_OBJECT
 public:
  TaskDialog(const ui::TaskDialogSpec& spec, QWidget* parent);
  bool expandido() const { return expandido_; }
  void alternaDetalhes();

 private:
  ui::TaskDialogSpec spec_;
  QLabel* detalhes_ = nullptr;
  QPushButton* expansor_ = nullptr;
  bool expandido_ = false;
};

}  // namespace ui::qt
