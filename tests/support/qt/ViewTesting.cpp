/*
 * Gives view tests a QApplication with a fixed look, and turns widgets into images, PNG files and
 * colours that can be compared. A widget's screenshot goes through render and then the image
 * overload, which makes the folders and writes the file. ensureOffscreenApplication has to run
 * before the first widget is made: Qt needs the application first, and the platform variable is
 * read while it is constructed.
 */
#include "support/qt/ViewTesting.h"

#include <cstdlib>

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace brevanto::testing {

void ensureOffscreenApplication() {
  if (QCoreApplication::instance()) return;
  // QApplication keeps referring to argc and argv for as long as it lives, so these cannot be
  // locals of the call.
  static int argc = 1;
  static char name[] = "test_views";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  auto* app = new QApplication(argc, argv);  // lives as long as the test program
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setPalette(QApplication::style()->standardPalette());
  (void)app;
}

QImage render(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, which would show wherever the widget paints nothing.
  image.fill(Qt::transparent);
  widget.render(&image);
  return image.convertToFormat(QImage::Format_ARGB32);
}

std::filesystem::path saveScreenshot(const QImage& image, const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(BV_BINARY_DIR) / "screenshots";
  const auto file = folder / (name + ".png");
  std::filesystem::create_directories(file.parent_path());  // names may hold a folder: "appstream/editor"
  image.save(QString::fromStdString(file.string()));
  return file;
}

std::filesystem::path saveScreenshot(QWidget& widget, const std::string& name) {
  return saveScreenshot(render(widget), name);
}

QColor blend(const QColor& top, const QColor& bottom, double opacity) {
  // The top colour's own alpha counts too: opaque white over black at opacity 0.25 gives a = 0.25,
  // so each channel becomes 0.25. The result is opaque.
  const double a = top.alphaF() * opacity;
  const auto mix = [a](float t, float b) { return static_cast<float>(t * a + b * (1 - a)); };
  return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                          mix(top.blueF(), bottom.blueF()));
}

bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(const QColor& color) { return color.name(QColor::HexArgb).toStdString(); }

}  // namespace brevanto::testing
