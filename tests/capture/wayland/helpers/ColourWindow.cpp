// A window of one known colour for the tests' Wayland desktop: colour-window
// #RRGGBB. It fills what the compositor gives it and stays until closed.
#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QColor colour(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("#e02020"));
  QWidget window;
  window.setWindowTitle(QStringLiteral("Known colour"));
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, colour);
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  window.resize(1280, 720);
  window.show();
  return application.exec();
}
