/*
 * Supplies the dialogs used when no display answers, and holds the one implementation in use for
 * the whole process. Callers reach it through dialogs() and replace it through setDialogs(), both
 * under one mutex. The headless version writes to the debugger output and picks the first button.
 * The scripted version locks its own mutex, takes an answer through next(), records the box with
 * it and returns it, so answers must be queued before the boxes they serve.
 */
#include "ui/dialogs.h"

#include "platform/platform.h"

namespace ui {
namespace {

std::mutex gMu;
// A function-local static exists from its first use, even during static initialisation. Callers
// hold gMu while they touch it.
std::shared_ptr<Dialogs>& current() {
  static std::shared_ptr<Dialogs> d;
  return d;
}

}  // namespace

DialogAnswer firstButton(DialogButtons b) {
  switch (b) {
    case DialogButtons::OK:
    case DialogButtons::OKCancel:
      return DialogAnswer::OK;
    case DialogButtons::YesNo:
    case DialogButtons::YesNoCancel:
      return DialogAnswer::Yes;
    case DialogButtons::RetryCancel:
      return DialogAnswer::Retry;
    case DialogButtons::AbortRetryIgnore:
      return DialogAnswer::Abort;
  }
  return DialogAnswer::OK;
}

// None fits no set, so a scripted None counts as a mismatch in next().
bool answerFits(DialogButtons b, DialogAnswer a) {
  switch (b) {
    case DialogButtons::OK:
      return a == DialogAnswer::OK;
    case DialogButtons::OKCancel:
      return a == DialogAnswer::OK || a == DialogAnswer::Cancel;
    case DialogButtons::YesNo:
      return a == DialogAnswer::Yes || a == DialogAnswer::No;
    case DialogButtons::YesNoCancel:
      return a == DialogAnswer::Yes || a == DialogAnswer::No || a == DialogAnswer::Cancel;
    case DialogButtons::RetryCancel:
      return a == DialogAnswer::Retry || a == DialogAnswer::Cancel;
    case DialogButtons::AbortRetryIgnore:
      return a == DialogAnswer::Abort || a == DialogAnswer::Retry || a == DialogAnswer::Ignore;
  }
  return false;
}

const char* answerName(DialogAnswer a) {
  switch (a) {
    case DialogAnswer::None:
      return "None";
    case DialogAnswer::OK:
      return "OK";
    case DialogAnswer::Cancel:
      return "Cancel";
    case DialogAnswer::Yes:
      return "Yes";
    case DialogAnswer::No:
      return "No";
    case DialogAnswer::Retry:
      return "Retry";
    case DialogAnswer::Abort:
      return "Abort";
    case DialogAnswer::Ignore:
      return "Ignore";
  }
  return "?";
}

// The lock covers only the lookup. The reference does not keep the object alive, so don't hold on
// to it across setDialogs().
Dialogs& dialogs() {
  std::lock_guard<std::mutex> lock(gMu);
  auto& d = current();
  if (!d) d = std::make_shared<HeadlessDialogs>();
  return *d;
}

std::shared_ptr<Dialogs> setDialogs(std::shared_ptr<Dialogs> d) {
  std::lock_guard<std::mutex> lock(gMu);
  // Copied before the slot is overwritten. It is null when nothing was installed or asked for yet;
  // passing that null back later installs a fresh headless default.
  auto old = current();
  current() = d ? std::move(d) : std::make_shared<HeadlessDialogs>();
  return old;
}

// ---------------------------------------------------------------- headless

DialogAnswer HeadlessDialogs::messageBox(const std::string& text, const std::string& title,
                                         DialogIcon, DialogButtons buttons) {
  platform::debugOutput(title.empty() ? text : title + ": " + text);
  return firstButton(buttons);
}

DialogAnswer HeadlessDialogs::taskDialog(const TaskDialogSpec& spec) {
  platform::debugOutput(spec.title + ": " + spec.mainInstruction + " - " + spec.content);
  return firstButton(spec.buttons);
}

// ---------------------------------------------------------------- scripted

void ScriptedDialogs::pushAnswer(DialogAnswer a) {
  std::lock_guard<std::mutex> lock(mu_);
  script_.push_back(a);
}

std::vector<ScriptedDialogs::Shown> ScriptedDialogs::shown() const {
  std::lock_guard<std::mutex> lock(mu_);
  return shown_;
}

std::size_t ScriptedDialogs::count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return shown_.size();
}

std::vector<std::string> ScriptedDialogs::errors() const {
  std::lock_guard<std::mutex> lock(mu_);
  return errors_;
}

// Takes no lock: its callers already hold mu_, and std::mutex is not recursive. A mismatched
// answer is used up too: with Yes scripted for an OKCancel box, Yes leaves the queue, an error is
// recorded and OK is returned.
DialogAnswer ScriptedDialogs::next(DialogButtons b) {
  if (script_.empty()) return firstButton(b);
  DialogAnswer a = script_.front();
  script_.pop_front();
  if (!answerFits(b, a)) {
    errors_.push_back(std::string("scripted answer ") + answerName(a) +
                      " is not a button of the box");
    return firstButton(b);
  }
  return a;
}

DialogAnswer ScriptedDialogs::messageBox(const std::string& text, const std::string& title,
                                         DialogIcon icon, DialogButtons buttons) {
  std::lock_guard<std::mutex> lock(mu_);
  Shown s{Kind::MessageBox, text, title, icon, buttons, {}, DialogAnswer::None};
  s.answer = next(buttons);
  shown_.push_back(s);
  return s.answer;
}

// Overridden so that the record says Kind::Question; the inherited version would go through
// messageBox() and be recorded as Kind::MessageBox.
DialogAnswer ScriptedDialogs::question(const std::string& text, const std::string& title) {
  std::lock_guard<std::mutex> lock(mu_);
  Shown s{Kind::Question,    text, title, DialogIcon::Question, DialogButtons::YesNo, {},
          DialogAnswer::None};
  s.answer = next(DialogButtons::YesNo);
  shown_.push_back(s);
  return s.answer;
}

DialogAnswer ScriptedDialogs::taskDialog(const TaskDialogSpec& spec) {
  std::lock_guard<std::mutex> lock(mu_);
  // Only the content goes into text; the main instruction, footer and expander texts are found in
  // the copied spec.
  Shown s{Kind::TaskDialog, spec.content, spec.title,        spec.mainIcon,
          spec.buttons,     spec,         DialogAnswer::None};
  s.answer = next(spec.buttons);
  shown_.push_back(s);
  return s.answer;
}

}  // namespace ui
