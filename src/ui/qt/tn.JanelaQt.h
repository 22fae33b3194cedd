#pragma once
// The window step of the installer's start-up, on Qt 6 Widgets. Only the window step
// (and tools that show the window) include this: the hand-off path never loads Qt.
#include <string>

// Creates the application, puts the window's button on the taskbar, sets the
// application title "Vorkel Vuzuzezo | Instalador - Estação", applies the style
// "Light" (a failure is reported in the toolkit's own box and start-up goes on),
// creates the main window TtnCfg and runs the message loop until it closes. Returns the
// loop's exit code; 1, with the reason on standard error, when there is no display to
// open the window on (telaDisponivel). Main thread only; once per process.
int executaJanelaQt(int argc, char** argv);

// Whether the window can be shown: a platform named in QT_QPA_PLATFORM, or on a
// desktop that needs one, a display (DISPLAY or WAYLAND_DISPLAY). False with the
// reason for the user. Needs no QApplication; any thread.
bool telaDisponivel(std::string& pstrMotivo);

// Opens the window (offscreen unless QT_QPA_PLATFORM says otherwise), waits until its
// first-showing work is done and nothing is busy, and saves a picture of it as PNG.
// With pintLinhasExemplo > 0 that many example servers are listed first, as a search
// that found several servers leaves the window. false with the reason on failure.
bool capturaJanelaQt(const std::string& pstrArquivoPng, int pintLinhasExemplo,
                     std::string& pstrErro);
