#pragma once
// Win32 view (Windows 7 or later, USER32, common controls 6).
// The real dialogs of the Win32 view: message and question boxes (MessageBoxW, whose
// buttons are renamed in Portuguese whatever the system's language) and the task
// dialog (TaskDialogIndirect of common controls 6; without it, a message box with the
// same texts). Modal, owned by the thread's active window; main (GUI) thread only.
#include <windows.h>

#include "ui/dialogs.h"

namespace ui::win32 {

class Win32Dialogs : public ui::Dialogs {
 public:
  ui::DialogAnswer messageBox(const std::string& text, const std::string& title,
                              ui::DialogIcon icon, ui::DialogButtons buttons) override;
  ui::DialogAnswer taskDialog(const ui::TaskDialogSpec& spec) override;
};

// The names the boxes give their buttons ("&Sim", "&Não", ...), by button identifier
// (IDOK, IDYES, ...); nullptr for an identifier that is not a box button.
const wchar_t* nomeBotao(int id);

}  // namespace ui::win32
