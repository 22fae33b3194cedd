#include "ui/controls.h"

#include <algorithm>

#include "platform/platform.h"

namespace ui {

// ---------------------------------------------------------------- Control

Control::Control(ControlKind kind, std::string name, Control* parent)
    : kind_(kind), name_(std::move(name)), parent_(parent) {
  if (parent_) parent_->children_.push_back(this);
}

// The tree does not own its controls: the parent forgets this one, and the children stay alive
// without a parent. Parent and children can therefore be destroyed in either order.
Control::~Control() {
  if (parent_) {
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  }
  for (Control* c : children_) c->parent_ = nullptr;
}

// Depth first: a child is compared before its own children, and those before the next sibling. The
// control the search starts from is not compared.
Control* Control::findChild(const std::string& name) const {
  for (Control* c : children_) {
    if (c->name_ == name) return c;
    if (Control* d = c->findChild(name)) return d;
  }
  return nullptr;
}

void Control::setBounds(int left, int top, int width, int height) {
  bounds_ = Rect{left, top, width, height};
  changed();
}

void Control::setEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  changed();
}

bool Control::isEnabled() const {
  for (const Control* c = this; c; c = c->parent_)
    if (!c->enabled_) return false;
  return true;
}

void Control::setVisible(bool on) {
  if (visible_ == on) return;
  visible_ = on;
  changed();
}

bool Control::isShowing() const {
  for (const Control* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

// The nearest font set on the way up wins, so setting one on the form reaches the controls that
// have none of their own.
Font Control::font() const {
  for (const Control* c = this; c; c = c->parent_)
    if (c->font_) return *c->font_;
  return Font{};
}

void Control::setFont(const Font& f) {
  font_ = f;
  changed();
}

void Control::changed() {
  if (viewHook_) viewHook_(*this);
}

// ---------------------------------------------------------------- simple controls

void GroupBox::setCaption(const std::string& c) {
  if (caption_ == c) return;
  caption_ = c;
  changed();
}

void LabeledEdit::setText(const std::string& t) {
  if (text_ == t) return;
  text_ = t;
  changed();
  if (onChange) onChange();
}

bool LabeledEdit::typeText(const std::string& t) {
  // The text is taken whole or not at all: "12a" leaves the old text in place. An empty text
  // passes, so a numeric field can be cleared.
  if (numbersOnly_ &&
      !std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return false;
  setText(t);
  return true;
}

void LabeledEdit::setLabelCaption(const std::string& c) {
  label_ = c;
  changed();
}

void LabeledEdit::setNumbersOnly(bool on) {
  numbersOnly_ = on;
  changed();
}

void CheckBox::setCaption(const std::string& c) {
  caption_ = c;
  changed();
}

void CheckBox::setChecked(bool on) {
  if (checked_ == on) return;
  checked_ = on;
  changed();
  if (onChange) onChange();
}

void CheckBox::click() {
  if (isEnabled() && isShowing()) setChecked(!checked_);
}

void Button::setCaption(const std::string& c) {
  if (caption_ == c) return;
  caption_ = c;
  changed();
}

bool Button::click() {
  if (!isEnabled() || !isShowing() || !onClick) return false;
  // A copy: the handler may replace onClick while it runs.
  auto fn = onClick;
  fn();
  return true;
}

void StatusPanel::setCaption(const std::string& c) {
  if (caption_ == c) return;
  caption_ = c;
  changed();
}

void StatusPanel::setAlignment(Alignment a) {
  alignment_ = a;
  changed();
}

void ProgressBar::setMax(int m) {
  // A maximum below the minimum is raised to it, which keeps the clamp's range valid. With minimum
  // 0 and position 80, a maximum of 50 also pulls the position to 50.
  max_ = std::max(m, min_);
  position_ = std::clamp(position_, min_, max_);
  changed();
}

void ProgressBar::setPosition(int p) {
  int np = std::clamp(p, min_, max_);
  if (np == position_) return;
  position_ = np;
  changed();
}

// ---------------------------------------------------------------- Form

Form::Form(std::string name) : Control(ControlKind::Form, std::move(name), nullptr) {
  // A form starts hidden until show().
  setVisible(false);
}

Form::~Form() {
  // Keeps the Application from holding a pointer to a destroyed form.
  if (Application::instance().mainForm() == this) Application::instance().setMainForm(nullptr);
}

void Form::setCaption(const std::string& c) {
  if (caption_ == c) return;
  caption_ = c;
  changed();
}

void Form::setClientSize(int width, int height) {
  setBounds(bounds().left, bounds().top, width, height);
}

void Form::setBorderStyle(BorderStyle s) {
  borderStyle_ = s;
  changed();
}

void Form::setOnlyCloseButton(bool on) {
  onlyCloseButton_ = on;
  changed();
}

void Form::setPosition(Position p) {
  position_ = p;
  changed();
}

void Form::setActiveControl(Control* c) {
  activeControl_ = c;
  changed();
}

void Form::create() {
  if (created_) return;
  // Set before the handler runs, so a create() called from inside it does nothing.
  created_ = true;
  if (onCreate) onCreate();
}

void Form::show() {
  if (visible()) return;
  // The view hook runs in here, so a view has already reacted when onShow is called.
  setVisible(true);
  if (onShow) onShow();
}

bool Form::close() {
  bool canClose = true;
  // The handler can refuse by setting canClose to false; without one the form closes. Closing only
  // hides, so the form can be shown again.
  if (onCloseQuery) onCloseQuery(canClose);
  if (!canClose) return false;
  setVisible(false);
  if (Application::instance().mainForm() == this) Application::instance().terminate();
  return true;
}

void Form::destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (onDestroy) onDestroy();
}

// ---------------------------------------------------------------- Application

Application& Application::instance() {
  static Application app;
  return app;
}

void Application::setTitle(const std::string& t) {
  title_ = t;
  if (titleHook_) titleHook_(t);
}

void Application::terminate() {
  terminated_ = true;
  if (terminateHook_) terminateHook_();
}

// Puts the single instance back to its starting state. The hooks go too, so whoever needs them
// must set them again.
void Application::reset() {
  title_.clear();
  mainFormOnTaskbar_ = false;
  mainForm_ = nullptr;
  terminated_ = false;
  terminateHook_ = nullptr;
  titleHook_ = nullptr;
}

void processMessages() { platform::MainThread::processMessages(); }

}  // namespace ui
