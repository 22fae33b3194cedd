#pragma once
// Win32 view (Windows 7 or later, USER32, common controls 6).
// The Win32 side of the application: the hooks that tie the control model to the
// thread's message loop (posted main-thread work wakes it through a message-only
// window, processMessages also pumps the window messages with the views' keyboard
// navigation, Application::terminate ends the loop, the dialogs become the real
// ones). Main (GUI) thread only.
#include <memory>

#include "ui/dialogs.h"

namespace ui::win32 {

// Connects the model to this thread's message loop; the destructor undoes it.
class LigacaoWin32 {
 public:
  LigacaoWin32();
  ~LigacaoWin32();
  LigacaoWin32(const LigacaoWin32&) = delete;
  LigacaoWin32& operator=(const LigacaoWin32&) = delete;

 private:
  std::shared_ptr<ui::Dialogs> anteriores_;
};

// Takes the messages that are waiting (at most a bounded number), with the views'
// keyboard navigation; false once WM_QUIT was taken (it is posted again for the loop).
bool processaMensagens();
// Runs the message loop until WM_QUIT; returns its exit code.
int executaLaco();

}  // namespace ui::win32
