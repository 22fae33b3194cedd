#pragma once
// Win32 view (Windows 7 or later, USER32, common controls 6).
// The window step of the installer's start-up on Windows, with the Win32 view. Only
// the window step includes this: the hand-off path never creates a window.
#include <string>

// Puts the window's button on the taskbar, sets the application title "Vorkel
// Vuzuzezo | Instalador - Estação", creates the main window TtnCfg and runs the
// message loop until it closes. Returns the loop's exit code. Main thread only; once
// per process.
int executaJanelaWin32(int argc, char** argv);
