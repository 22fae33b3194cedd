#pragma once
// The control model of the installer window: forms and controls as plain objects
// that the window logic drives and a view (src/ui/qt) renders. Nothing here needs a
// display; tests drive it headless. Main thread only, like any widget kit.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct Font {
  std::string name = "Tahoma";
  int sizePt = 8;
  bool bold = false;
  bool operator==(const Font& o) const {
    return name == o.name && sizePt == o.sizePt && bold == o.bold;
  }
};

enum class Alignment { Left, Center, Right };

enum class ControlKind {
  Form,
  GroupBox,
  LabeledEdit,
  CheckBox,
  Button,
  StatusPanel,
  ProgressBar,
  Grid
};

// Base of every control. A control belongs to its parent (which lists it among its
// children) but does not own it: the form that declares the controls owns them.
class Control {
 public:
  Control(ControlKind kind, std::string name, Control* parent);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  ControlKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  Control* parent() const { return parent_; }
  const std::vector<Control*>& children() const { return children_; }
  // The first descendant with this name (depth first), nullptr when none.
  Control* findChild(const std::string& name) const;

  // Position in the parent's client area, in pixels.
  const Rect& bounds() const { return bounds_; }
  void setBounds(int left, int top, int width, int height);

  // The control's own flag; isEnabled() also needs every parent enabled (a disabled
  // group box disables what it holds).
  bool enabled() const { return enabled_; }
  void setEnabled(bool on);
  bool isEnabled() const;
  bool visible() const { return visible_; }
  void setVisible(bool on);
  // Visible itself and through every parent.
  bool isShowing() const;

  // The font set on this control, or the parent's when none was set.
  Font font() const;
  void setFont(const Font& f);
  bool hasOwnFont() const { return font_.has_value(); }

  // The view's hook: called after every change that the view must show.
  void setViewHook(std::function<void(Control&)> hook) { viewHook_ = std::move(hook); }
  const std::function<void(Control&)>& viewHook() const { return viewHook_; }

 protected:
  void changed();

 private:
  friend class Form;
  ControlKind kind_;
  std::string name_;
  Control* parent_;
  std::vector<Control*> children_;
  Rect bounds_;
  bool enabled_ = true;
  bool visible_ = true;
  std::optional<Font> font_;
  std::function<void(Control&)> viewHook_;
};

class GroupBox : public Control {
 public:
  GroupBox(std::string name, Control* parent)
      : Control(ControlKind::GroupBox, std::move(name), parent) {}
  const std::string& caption() const { return caption_; }
  void setCaption(const std::string& c);

 private:
  std::string caption_;
};

// An edit with its own label (placed above the edit).
class LabeledEdit : public Control {
 public:
  LabeledEdit(std::string name, Control* parent)
      : Control(ControlKind::LabeledEdit, std::move(name), parent) {}
  const std::string& text() const { return text_; }
  void setText(const std::string& t);
  // Runs after the text changed (by setText or a user's typing).
  std::function<void()> onChange;
  // What a user's typing does: with numbersOnly, characters other than 0-9 are
  // refused. Returns false (and changes nothing) when the text was refused.
  bool typeText(const std::string& t);
  const std::string& labelCaption() const { return label_; }
  void setLabelCaption(const std::string& c);
  bool numbersOnly() const { return numbersOnly_; }
  void setNumbersOnly(bool on);
  // Pixels between the label and the edit.
  int labelSpacing() const { return 3; }

 private:
  std::string text_;
  std::string label_;
  bool numbersOnly_ = false;
};

class CheckBox : public Control {
 public:
  CheckBox(std::string name, Control* parent)
      : Control(ControlKind::CheckBox, std::move(name), parent) {}
  const std::string& caption() const { return caption_; }
  void setCaption(const std::string& c);
  bool checked() const { return checked_; }
  void setChecked(bool on);
  // Runs after the mark changed (by setChecked or a user's click).
  std::function<void()> onChange;
  // A user's click: toggles when the box is enabled.
  void click();

 private:
  std::string caption_;
  bool checked_ = false;
};

class Button : public Control {
 public:
  Button(std::string name, Control* parent)
      : Control(ControlKind::Button, std::move(name), parent) {}
  // "&" marks the accelerator character, as in "&Instalar".
  const std::string& caption() const { return caption_; }
  void setCaption(const std::string& c);
  std::function<void()> onClick;
  // A user's click: runs onClick only when the button is enabled and showing.
  // Returns whether it ran.
  bool click();

 private:
  std::string caption_;
};

// The status line: a panel with one left-aligned text (and controls inside it).
class StatusPanel : public Control {
 public:
  StatusPanel(std::string name, Control* parent)
      : Control(ControlKind::StatusPanel, std::move(name), parent) {}
  const std::string& caption() const { return caption_; }
  void setCaption(const std::string& c);
  Alignment alignment() const { return alignment_; }
  void setAlignment(Alignment a);

 private:
  std::string caption_;
  Alignment alignment_ = Alignment::Left;
};

class ProgressBar : public Control {
 public:
  ProgressBar(std::string name, Control* parent)
      : Control(ControlKind::ProgressBar, std::move(name), parent) {}
  int min() const { return min_; }
  int max() const { return max_; }
  int position() const { return position_; }
  void setMax(int m);
  void setPosition(int p);  // clamped to [min, max]

 private:
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};

// A top-level window. The client size is the width and height of bounds().
class Form : public Control {
 public:
  enum class BorderStyle { Sizeable, Single };
  enum class Position { Default, ScreenCenter };

  explicit Form(std::string name);
  ~Form() override;

  const std::string& caption() const { return caption_; }
  void setCaption(const std::string& c);
  void setClientSize(int width, int height);
  int clientWidth() const { return bounds().width; }
  int clientHeight() const { return bounds().height; }
  BorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(BorderStyle s);
  // Only the close button in the frame (no minimise, no maximise).
  bool onlyCloseButton() const { return onlyCloseButton_; }
  void setOnlyCloseButton(bool on);
  Position position() const { return position_; }
  void setPosition(Position p);
  // The control that gets the keyboard focus when the form is shown.
  Control* activeControl() const { return activeControl_; }
  void setActiveControl(Control* c);

  std::function<void()> onCreate;
  std::function<void()> onShow;
  std::function<void()> onDestroy;
  std::function<void(bool& canClose)> onCloseQuery;

  // Runs onCreate once. Forms call it at the end of their constructor.
  void create();
  // Makes the form visible; runs onShow each time it becomes visible.
  void show();
  // Asks the form to close: onCloseQuery decides; a closed form is hidden, and when it
  // is the application's main form the application terminates. Returns whether it closed.
  bool close();
  // Runs onDestroy once (forms call it from their destructor at the latest).
  void destroy();
  bool created() const { return created_; }
  bool destroyed() const { return destroyed_; }

 private:
  std::string caption_;
  BorderStyle borderStyle_ = BorderStyle::Sizeable;
  bool onlyCloseButton_ = false;
  Position position_ = Position::Default;
  Control* activeControl_ = nullptr;
  bool created_ = false;
  bool destroyed_ = false;
};

// The process-wide application object: title, main form, taskbar entry, termination.
class Application {
 public:
  static Application& instance();

  const std::string& title() const { return title_; }
  void setTitle(const std::string& t);
  bool mainFormOnTaskbar() const { return mainFormOnTaskbar_; }
  void setMainFormOnTaskbar(bool on) { mainFormOnTaskbar_ = on; }
  Form* mainForm() const { return mainForm_; }
  void setMainForm(Form* f) { mainForm_ = f; }

  // Asks the message loop to end; the view's hook stops its loop.
  void terminate();
  bool terminated() const { return terminated_; }
  void setTerminateHook(std::function<void()> hook) { terminateHook_ = std::move(hook); }
  void setTitleHook(std::function<void(const std::string&)> hook) { titleHook_ = std::move(hook); }

  // Back to the state of a fresh process (tests).
  void reset();

 private:
  std::string title_;
  bool mainFormOnTaskbar_ = false;
  Form* mainForm_ = nullptr;
  bool terminated_ = false;
  std::function<void()> terminateHook_;
  std::function<void(const std::string&)> titleHook_;
};

// Processes pending messages: work posted to the main thread and the view's own
// events. Main thread only (elsewhere it does nothing).
void processMessages();

}  // namespace ui
