#pragma once
// Dialogs of the window, through one interface: message box, question box and the
// task dialog. The view installs its real dialogs; tests install ScriptedDialogs,
// which answers from a script and records what was shown. Without either, the
// headless default writes the text to the debugger output and answers with the
// first button. Called on the main thread; every call blocks until answered.
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ui {

enum class DialogIcon { None, Information, Warning, Error, Question };
enum class DialogButtons { OK, OKCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class DialogAnswer { None, OK, Cancel, Yes, No, Retry, Abort, Ignore };

// The first button of a set (the default one).
DialogAnswer firstButton(DialogButtons b);
// Whether the answer is one of the set's buttons.
bool answerFits(DialogButtons b, DialogAnswer a);
const char* answerName(DialogAnswer a);

struct TaskDialogSpec {
  std::string title;
  std::string mainInstruction;
  std::string content;
  DialogIcon mainIcon = DialogIcon::None;
  std::string footer;
  DialogIcon footerIcon = DialogIcon::None;
  std::string expandedText;  // shown under the expander; "" = no expander
  std::string expandButtonCaption = "Mais detalhes";
  std::string collapseButtonCaption = "Menos detalhes";
  DialogButtons buttons = DialogButtons::OK;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual DialogAnswer messageBox(const std::string& text, const std::string& title,
                                  DialogIcon icon, DialogButtons buttons) = 0;
  // A Yes/No question with the question icon.
  virtual DialogAnswer question(const std::string& text, const std::string& title) {
    return messageBox(text, title, DialogIcon::Question, DialogButtons::YesNo);
  }
  virtual DialogAnswer taskDialog(const TaskDialogSpec& spec) = 0;
};

// The dialogs in use (never null) and the call that replaces them (nullptr restores
// the headless default). Returns the previous ones.
Dialogs& dialogs();
std::shared_ptr<Dialogs> setDialogs(std::shared_ptr<Dialogs> d);

class HeadlessDialogs : public Dialogs {
 public:
  DialogAnswer messageBox(const std::string& text, const std::string& title, DialogIcon icon,
                          DialogButtons buttons) override;
  DialogAnswer taskDialog(const TaskDialogSpec& spec) override;
};

// Answers from a script, in order; when the script is empty, with the first button.
// An answer that is not one of the box's buttons is a test error: it is recorded
// and the first button answers instead. Thread-safe.
class ScriptedDialogs : public Dialogs {
 public:
  enum class Kind { MessageBox, Question, TaskDialog };
  struct Shown {
    Kind kind = Kind::MessageBox;
    std::string text;
    std::string title;
    DialogIcon icon = DialogIcon::None;
    DialogButtons buttons = DialogButtons::OK;
    TaskDialogSpec task;
    DialogAnswer answer = DialogAnswer::None;
  };

  void pushAnswer(DialogAnswer a);
  std::vector<Shown> shown() const;
  std::size_t count() const;
  std::vector<std::string> errors() const;

  DialogAnswer messageBox(const std::string& text, const std::string& title, DialogIcon icon,
                          DialogButtons buttons) override;
  DialogAnswer question(const std::string& text, const std::string& title) override;
  DialogAnswer taskDialog(const TaskDialogSpec& spec) override;

 private:
  DialogAnswer next(DialogButtons b);
  mutable std::mutex mu_;
  std::deque<DialogAnswer> script_;
  std::vector<Shown> shown_;
  std::vector<std::string> errors_;
};

}  // namespace ui
