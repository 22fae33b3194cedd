/*
 * Builds the light look and routes the control model's posted work, termination, title and dialogs
 * into Qt. A post reaches the wake hook, which queues one call on qApp; the event loop later runs
 * that call, which lowers the pending flag and works through what was posted. The hooks act on the
 * application object, so LigacaoQt has to be created after QApplication and destroyed before it.
 */
#include "ui/qt/ui.qt.app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <atomic>

#include "platform/platform.h"
#include "ui/controls.h"
#include "ui/qt/ui.qt.dialogs.h"

namespace ui::qt {
namespace {

// True from the queuing of a wake-up until it starts to run; the atomic exchange lets just one of
// several simultaneous callers queue it.
std::atomic<bool> gDespertarPendente{false};

}  // namespace

// A colour set without a group goes to all groups, so the Disabled entries must come last or the
// general ones would overwrite them.
QPalette paletaLight() {
  const QColor janela(0xF0, 0xF0, 0xF0);
  const QColor botao(0xE8, 0xE8, 0xE8);
  QPalette p(botao, janela);
  p.setColor(QPalette::Window, janela);
  p.setColor(QPalette::WindowText, Qt::black);
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
  p.setColor(QPalette::Text, Qt::black);
  p.setColor(QPalette::Button, botao);
  p.setColor(QPalette::ButtonText, Qt::black);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Highlight, QColor(0x00, 0x78, 0xD7));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
  p.setColor(QPalette::ToolTipText, Qt::black);
  p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
  p.setColor(QPalette::Link, QColor(0x00, 0x66, 0xCC));
  const QColor apagado(0xA0, 0xA0, 0xA0);
  p.setColor(QPalette::Disabled, QPalette::WindowText, apagado);
  p.setColor(QPalette::Disabled, QPalette::Text, apagado);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, apagado);
  p.setColor(QPalette::Disabled, QPalette::Base, janela);
  p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0xCC, 0xCC, 0xCC));
  p.setColor(QPalette::Disabled, QPalette::HighlightedText, Qt::black);
  return p;
}

bool aplicaEstilo(const std::string& pstrNome) {
  if (pstrNome != "Light") return false;
  QStyle* s = QStyleFactory::create("Fusion");
  if (!s) return false;
  // QApplication takes ownership of the style. The palette follows because setting a style may
  // bring in that style's own colours.
  QApplication::setStyle(s);
  QApplication::setPalette(paletaLight());
  return true;
}

LigacaoQt::LigacaoQt() {
  platform::MainThread::setEventHook(
      [] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
  // One wake-up in flight at a time: posts that arrive meanwhile run in the same batch.
  platform::MainThread::setWakeHook([] {
    if (gDespertarPendente.exchange(true)) return;
    QMetaObject::invokeMethod(
        qApp,
        [] {
          // Lowered before the batch runs: a post arriving during it then queues a fresh wake-up,
          // where a later reset could leave that post waiting with nothing to wake the loop.
          gDespertarPendente = false;
          platform::MainThread::processMessages();
        },
        Qt::QueuedConnection);
  });
  auto& app = ui::Application::instance();
  app.setTerminateHook([] { QCoreApplication::exit(0); });
  app.setTitleHook([](const std::string& t) {
    QCoreApplication::setApplicationName(QString::fromStdString(t));
  });
  if (!app.title().empty())
    QCoreApplication::setApplicationName(QString::fromStdString(app.title()));
  anteriores_ = ui::setDialogs(std::make_shared<QtDialogs>());
  // The toolkit's own texts (context menus of the edits and the like) in the window's
  // language, from the translations Debian ships (qt6-translations-l10n); without
  // them those texts stay in English and the boxes still name their buttons.
  tradutor_ = std::make_unique<QTranslator>();
  if (tradutor_->load(QStringLiteral("qtbase_pt_BR"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(tradutor_.get());
  else
    tradutor_.reset();
}

LigacaoQt::~LigacaoQt() {
  if (tradutor_) QCoreApplication::removeTranslator(tradutor_.get());
  platform::MainThread::setWakeHook(nullptr);
  platform::MainThread::setEventHook(nullptr);
  // A wake-up queued but not yet run would leave the flag up, and a later LigacaoQt would then
  // queue none.
  gDespertarPendente = false;
  auto& app = ui::Application::instance();
  app.setTerminateHook(nullptr);
  app.setTitleHook(nullptr);
  ui::setDialogs(anteriores_);
}

}  // namespace ui::qt
