#include "ui/qt/tn.JanelaQt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// With TARNIS_CAPTURA_ESTADOS naming a folder, the window as first shown, after
// every new text of the status line and at each quarter of a download is saved there
// as a picture ("01.png", "02.png", ...), taken once the window has applied the rest
// of that change (demonstrations; nothing else reads it). The returned flag must be
// cleared before the window goes.
class CapturaDemo {
 public:
  CapturaDemo(TtnCfg& frm, ui::qt::FormView& view)
      : dir_(qEnvironmentVariable("TARNIS_CAPTURA_ESTADOS").toStdString()),
        viva_(std::make_shared<bool>(true)),
        numero_(std::make_shared<int>(0)) {
    if (dir_.empty()) return;
    std::weak_ptr<bool> fraca = viva_;
    auto numero = numero_;
    const std::string dir = dir_;
    // Each picture gets a line in "legendas.txt": its file, the status line and the
    // download's percent while the bar shows it.
    tira_ = [numero, dir, fraca, &view, &frm] {
      const int n = ++*numero;
      platform::MainThread::post([fraca, n, dir, &view, &frm] {
        if (fraca.expired()) return;
        char nome[16];
        std::snprintf(nome, sizeof nome, "%02d.png", n);
        // A box open over the window is pictured too (it is a window of its own).
        QWidget* caixa = QApplication::activeModalWidget();
        QPixmap foto = view.grab();
        if (caixa && caixa->isVisible()) {
          const QPixmap c = caixa->grab();
          QPixmap junto(std::max(foto.width(), c.width()), foto.height() + c.height() + 8);
          junto.fill(Qt::darkGray);
          QPainter pintor(&junto);
          pintor.drawPixmap(0, 0, foto);
          pintor.drawPixmap((junto.width() - c.width()) / 2, foto.height() + 8, c);
          pintor.end();
          foto = junto;
        }
        foto.save(QString::fromStdString(platform::joinPath(dir, nome)), "PNG");
        std::string legenda = std::string(nome) + " " + frm.pnlStatus.caption();
        if (caixa && caixa->isVisible()) {
          const auto* mb = qobject_cast<QMessageBox*>(caixa);
          legenda += " {caixa: " + (mb ? mb->text() : caixa->windowTitle()).toStdString() + "}";
        }
        if (frm.prbDown.visible())
          legenda += frm.prbDown.max() == 100 ? " [" + std::to_string(frm.prbDown.position()) + "%]"
                                              : " [ocupado]";
        if (std::FILE* f = std::fopen(platform::joinPath(dir, "legendas.txt").c_str(), "a")) {
          std::fprintf(f, "%s\n", legenda.c_str());
          std::fclose(f);
        }
      });
    };
    tira_();
    auto ultimo = std::make_shared<std::string>(frm.pnlStatus.caption());
    auto anterior = frm.pnlStatus.viewHook();
    auto tira = tira_;
    frm.pnlStatus.setViewHook([anterior, ultimo, tira, &frm](ui::Control& c) {
      if (anterior) anterior(c);
      if (frm.pnlStatus.caption() == *ultimo) return;
      *ultimo = frm.pnlStatus.caption();
      tira();
    });
    auto quarto = std::make_shared<int>(0);
    auto anteriorBarra = frm.prbDown.viewHook();
    frm.prbDown.setViewHook([anteriorBarra, quarto, tira, &frm](ui::Control& c) {
      if (anteriorBarra) anteriorBarra(c);
      const ui::ProgressBar& b = frm.prbDown;
      if (b.visible() && b.max() == 0) {  // the busy indicator of a search
        if (*quarto != -1) tira();
        *quarto = -1;
        return;
      }
      if (!b.visible() || b.max() != 100) return;
      if (*quarto < 0) *quarto = 0;
      const int q = b.position() / 25;
      if (q == *quarto) return;
      *quarto = q;
      if (q > 0) tira();
    });
  }
  ~CapturaDemo() { viva_.reset(); }
  CapturaDemo(const CapturaDemo&) = delete;
  CapturaDemo& operator=(const CapturaDemo&) = delete;
  // One more picture now (nothing without the folder).
  void tira() const {
    if (tira_) tira_();
  }

 private:
  std::string dir_;
  std::shared_ptr<bool> viva_;
  std::shared_ptr<int> numero_;
  std::function<void()> tira_;
};

// With TARNIS_DEMO_ROTEIRO holding server ids ("21,12"), a demonstration plays the
// user: each time the window waits with several servers listed, it marks only the
// next id of the list and presses "&Instalar"; a box that stays open 2 s is closed
// with its default button, as the user would. Demonstrations only.
class RoteiroDemo {
 public:
  RoteiroDemo(TtnCfg& frm, const CapturaDemo& captura) : frm_(frm), captura_(captura) {
    const std::string roteiro = qEnvironmentVariable("TARNIS_DEMO_ROTEIRO").toStdString();
    std::size_t ini = 0;
    while (ini <= roteiro.size() && !roteiro.empty()) {
      const std::size_t p = roteiro.find(',', ini);
      const std::string item = roteiro.substr(ini, p == std::string::npos ? p : p - ini);
      if (!item.empty()) ids_.push_back(std::atoi(item.c_str()));
      if (p == std::string::npos) break;
      ini = p + 1;
    }
    if (ids_.empty()) return;
    timer_.setInterval(250);
    QObject::connect(&timer_, &QTimer::timeout, [this] { passo(); });
    timer_.start();
    relogio_.start();
  }

 private:
  void passo() {
    if (QWidget* caixa = QApplication::activeModalWidget()) {
      if (caixa != caixaVista_) {
        caixaVista_ = caixa;
        relogio_.restart();
        captura_.tira();
      } else if (relogio_.elapsed() > 2000) {
        if (auto* mb = qobject_cast<QMessageBox*>(caixa))
          mb->defaultButton() ? mb->defaultButton()->click() : mb->accept();
        else if (auto* d = qobject_cast<QDialog*>(caixa))
          d->accept();
        caixaVista_ = nullptr;
        relogio_.restart();
      }
      return;
    }
    if (frm_.instalando() || proximo_ >= ids_.size() || !frm_.cds.active() ||
        frm_.cds.recordCount() < 2 || !frm_.btnConectar.enabled() || relogio_.elapsed() < 1500)
      return;
    const int id = ids_[proximo_++];
    for (int i = 0; i < frm_.cds.recordCount(); ++i) {
      frm_.cds.setRecNo(i + 1);
      const int marca = frm_.cds.fieldByName("id").asInteger() == id ? 1 : 2;
      if (frm_.cds.fieldByName("fl").asInteger() == marca) continue;
      frm_.cds.edit();
      frm_.cds.fieldByName("fl").setInteger(marca);
      frm_.cds.post();
    }
    captura_.tira();
    relogio_.restart();
    QTimer::singleShot(700, &timer_,
                       [this] { ui::qt::seguro([this] { frm_.btnConectarClick(); }); });
  }

  TtnCfg& frm_;
  const CapturaDemo& captura_;
  std::vector<int> ids_;
  std::size_t proximo_ = 0;
  QTimer timer_;
  QElapsedTimer relogio_;
  QWidget* caixaVista_ = nullptr;
};

}  // namespace

bool telaDisponivel(std::string& pstrMotivo) {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  // X11 and Wayland desktops: without either display Qt cannot start at all (it would
  // end the process), so the start-up says so itself.
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    pstrMotivo =
        "Não há tela para a janela: DISPLAY e WAYLAND_DISPLAY não estão definidos (para instalar "
        "sem janela, use -instalar; veja tarnis --help).";
    return false;
  }
#endif
  pstrMotivo.clear();
  return true;
}

int executaJanelaQt(int argc, char** argv) {
  std::string motivo;
  if (!telaDisponivel(motivo)) {
    std::fprintf(stderr, "tarnis: %s\n", motivo.c_str());
    return 1;
  }
  QApplication qapp(argc, argv);
  ui::qt::LigacaoQt ligacao;
  preparaAplicacao();
  int codigo = 0;
  {
    TtnCfg frm;
    ui::qt::FormView view(frm);
    {
      CapturaDemo captura(frm, view);
      RoteiroDemo roteiro(frm, captura);
      ui::qt::seguro([&] { frm.show(); });
      if (!ui::Application::instance().terminated()) codigo = qapp.exec();
    }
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
