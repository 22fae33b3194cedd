// The installer executable.
#include <string>
#include <vector>

#include "app/tarnis.h"
#include "platform/platform.h"
#ifdef TARNIS_WITH_QT
#include "ui/qt/tn.JanelaQt.h"
#endif

int main(int argc, char** argv) {
#ifdef TARNIS_WITH_QT
  setPassoJanela([argc, argv]() mutable { return executaJanelaQt(argc, argv); });
  setVerificaJanela(telaDisponivel);
#endif
  return tarnisExecuta(platform::programArguments(argc, argv));
}
