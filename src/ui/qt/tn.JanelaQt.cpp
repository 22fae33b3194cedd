#include "ui/qt/tn.JanelaQt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPixmap>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "installer/tn.Cfg.h"
#include "platform/platform.h"
#include "ui/qt/ui.qt.app.h"
#include "ui/qt/ui.qt.view.h"

namespace {

constexpr const char* kTituloAplicacao = "Vorkel Vuzuzezo | Instalador - Estação";

void preparaAplicacao() {
  auto& app = ui::Application::instance();
  app.setMainFormOnTaskbar(true);
  app.setTitle(kTituloAplicacao);
  QCoreApplication::setApplicationName(QString::fromUtf8(kTituloAplicacao));
  QApplication::setQuitOnLastWindowClosed(false);
  if (!ui::qt::aplicaEstilo("Light"))
    QMessageBox::warning(nullptr, QString::fromUtf8(kTituloAplicacao),
                         QStringLiteral("Não foi possível aplicar o estilo \"Light\"."));
}

// Example rows as a search that found several servers leaves the window.
void listaExemplos(TtnCfg& frm, int n) {
  static const char* const kNomes[] = {"Matriz", "Filial Centro", "Posto Rodovia", "Loja 4",
                                       "Loja 5"};
  for (int i = 0; i < n; ++i) {
    const int id = 10 + i * 7;
    const std::string nome = i < 5 ? kNomes[i] : "Servidor " + std::to_string(i + 1);
    const std::string ip = "192.168.0." + std::to_string(20 + i);
    frm.insereServidorLista(id, nome, 0, 3561, 3560, i == 0 ? 1 : 2, {ip}, ip);
  }
  frm.cds.first();
  frm.mostraStatus("Escolha o servidor", false, false);
  frm.gbxServidor.setCaption(" Servidores [ " + std::to_string(frm.cds.recordCount()) + " ] ");
  if (frm.cds.recordCount() < 13) frm.dbgServ.setVerticalScrollBar(false);
  frm.chkAllUser.setChecked(true);
  frm.btnConectar.setEnabled(true);
}

// With TARNIS_CAPTURA_ESTADOS naming a folder, the window as first shown and after
// every new text of the status line is saved there as a picture ("01.png",
// "02.png", ...), taken once the window has applied the rest of that change
// (demonstrations; nothing else reads it). The returned flag must be cleared before
// the window goes.
std::shared_ptr<bool> capturaEstados(TtnCfg& frm, ui::qt::FormView& view) {
  auto viva = std::make_shared<bool>(true);
  const std::string dir = qEnvironmentVariable("TARNIS_CAPTURA_ESTADOS").toStdString();
  if (dir.empty()) return viva;
  auto ultimo = std::make_shared<std::string>(frm.pnlStatus.caption());
  auto numero = std::make_shared<int>(0);
  std::weak_ptr<bool> fraca = viva;
  auto tira = [numero, dir, fraca, &view] {
    const int n = ++*numero;
    platform::MainThread::post([fraca, n, dir, &view] {
      if (fraca.expired()) return;
      char nome[16];
      std::snprintf(nome, sizeof nome, "%02d.png", n);
      view.grab().save(QString::fromStdString(platform::joinPath(dir, nome)), "PNG");
    });
  };
  tira();
  auto anterior = frm.pnlStatus.viewHook();
  frm.pnlStatus.setViewHook([anterior, ultimo, tira, &frm](ui::Control& c) {
    if (anterior) anterior(c);
    if (frm.pnlStatus.caption() == *ultimo) return;
    *ultimo = frm.pnlStatus.caption();
    tira();
  });
  return viva;
}

}  // namespace

int executaJanelaQt(int argc, char** argv) {
  QApplication qapp(argc, argv);
  ui::qt::LigacaoQt ligacao;
  preparaAplicacao();
  int codigo = 0;
  {
    TtnCfg frm;
    ui::qt::FormView view(frm);
    auto captura = capturaEstados(frm, view);
    ui::qt::seguro([&] { frm.show(); });
    if (!ui::Application::instance().terminated()) codigo = qapp.exec();
    captura.reset();
  }
  return codigo;
}

bool capturaJanelaQt(const std::string& pstrArquivoPng, int pintLinhasExemplo,
                     std::string& pstrErro) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char nome[] = "tarnis";
  char* argv[] = {nome, nullptr};
  QApplication qapp(argc, argv);
  ui::qt::LigacaoQt ligacao;
  preparaAplicacao();
  // Nobody answers a box during a capture: the headless dialogs answer at once (and
  // write their text to the debugger output), so a search that finds nothing ends.
  struct Restaura {
    std::shared_ptr<ui::Dialogs> anteriores =
        ui::setDialogs(std::make_shared<ui::HeadlessDialogs>());
    ~Restaura() { ui::setDialogs(anteriores); }
  } restaura;

  TtnCfg frm;
  ui::qt::FormView view(frm);
  frm.show();

  // Idle: past the delayed first step, not busy, nothing posted, for a few rounds.
  QElapsedTimer t;
  t.start();
  int quietas = 0;
  while (quietas < 5) {
    ui::processMessages();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool ociosa =
        t.elapsed() > 700 && !frm.instalando() && platform::MainThread::pendingCount() == 0;
    quietas = ociosa ? quietas + 1 : 0;
    if (t.elapsed() > 60000) {
      pstrErro = "a janela não ficou ociosa em 60 s";
      return false;
    }
    if (ui::Application::instance().terminated()) {
      pstrErro = "a janela foi fechada antes da captura";
      return false;
    }
  }
  if (pintLinhasExemplo > 0) ui::qt::seguro([&] { listaExemplos(frm, pintLinhasExemplo); });
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

  const QPixmap foto = view.grab();
  if (foto.isNull() || !foto.save(QString::fromStdString(pstrArquivoPng), "PNG")) {
    pstrErro = "não foi possível gravar " + pstrArquivoPng;
    return false;
  }
  return true;
}
