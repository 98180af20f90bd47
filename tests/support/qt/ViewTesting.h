#pragma once
// What tests of views share: the offscreen application (one per test program, with
// a fixed style and palette so that colours are known), screenshots written into
// the build folder for a person to look at, and colour checks at known points.

#include <filesystem>
#include <string>

#include <QColor>
#include <QImage>

class QWidget;

namespace brevanto::testing {

// Makes the program's QApplication on the offscreen platform unless one exists.
void ensureOffscreenApplication();

// The widget drawn into an image at device pixel ratio 1, its background included.
QImage render(QWidget& widget);
// Writes the widget's picture to <build>/screenshots/<name>.png and returns the path.
std::filesystem::path saveScreenshot(QWidget& widget, const std::string& name);
std::filesystem::path saveScreenshot(const QImage& image, const std::string& name);

// `top` drawn over `bottom` at `opacity`.
QColor blend(const QColor& top, const QColor& bottom, double opacity);
// Whether two colours differ by at most `tolerance` (0-255) in each channel.
bool near(const QColor& a, const QColor& b, int tolerance = 3);
std::string describe(const QColor& color);

}  // namespace brevanto::testing
