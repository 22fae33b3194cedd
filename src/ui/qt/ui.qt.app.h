#pragma once
// The Qt side of the application: the visual style "Light" carried in the program
// (Qt's Fusion style with a light palette), and the hooks that tie the control model
// to Qt's event loop (posted main-thread work, processMessages, terminate, title,
// the real dialogs). Main (GUI) thread only, with a QApplication alive.
#include <QPalette>
#include <QTranslator>
#include <memory>
#include <string>

#include "ui/dialogs.h"

namespace ui::qt {

// The palette of the "Light" style.
QPalette paletaLight();
// Applies a style carried in the program by name ("Light"); false when there is no
// such style or the toolkit cannot build it.
bool aplicaEstilo(const std::string& pstrNome);

// Connects the model to the running QApplication: main-thread posts wake the Qt loop,
// processMessages also runs Qt's pending events, Application::terminate ends the loop,
// the dialogs become the real Qt ones, and the toolkit's Portuguese translation is
// loaded when it is installed (tradutorCarregado). The destructor undoes all of it.
class LigacaoQt {
 public:
  LigacaoQt();
  ~LigacaoQt();
  LigacaoQt(const LigacaoQt&) = delete;
  LigacaoQt& operator=(const LigacaoQt&) = delete;
  bool tradutorCarregado() const { return tradutor_ != nullptr; }

 private:
  std::shared_ptr<ui::Dialogs> anteriores_;
  std::unique_ptr<QTranslator> tradutor_;
};

}  // namespace ui::qt
