// The installer executable.
#include <string>
#include <vector>

#include "app/tarnis.h"
#include "platform/platform.h"
#ifdef TARNIS_WITH_QT
#include "ui/qt/tn.JanelaQt.h"
#elif defined(TARNIS_WITH_WINDOWS_VIEW)
#include "ui/win32/tn.JanelaWin32.h"
#endif

int main(int argc, char** argv) {
#ifdef TARNIS_WITH_QT
  // Setting a hook only stores it, so this must come before tarnisExecuta, which calls the window
  // step near its end and skips it when, for example, Quillet has started.
  setPassoJanela([argc, argv]() mutable { return executaJanelaQt(argc, argv); });
  setVerificaJanela(telaDisponivel);
#elif defined(TARNIS_WITH_WINDOWS_VIEW)
  setPassoJanela([argc, argv]() mutable { return executaJanelaWin32(argc, argv); });
#endif
  return tarnisExecuta(platform::programArguments(argc, argv));
}
