// The window benchmark's baseline: a minimal Qt 6 Widgets program (one window with a
// label and a button) that shows itself and waits.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.resize(542, 430);
  auto* l = new QVBoxLayout(&w);
  l->addWidget(new QLabel("Servidores"));
  l->addWidget(new QPushButton("Instalar"));
  w.show();
  return app.exec();
}
