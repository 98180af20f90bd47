/*
 * Derives the shared colours and fonts on each call, so a changed palette or application font
 * shows up the next time a view asks. Text strengths are the primary colour passed through
 * withOpacity(), and the fonts start from either the application font or the system's fixed one.
 */
#include "design/DesignTokens.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace brevanto {

namespace DesignColor {

QColor live() { return QColor::fromRgbF(1.0f, 0.23f, 0.19f, 1.0f); }
QColor success() { return QColor::fromRgbF(0.2f, 0.78f, 0.35f, 1.0f); }
QColor warning() { return QColor(255, 149, 0); }

// Read from the Active group, so colours stay the same in an inactive window or a disabled widget;
// the buttons show being disabled by opacity instead.
QColor accent(const QPalette& palette) { return palette.color(QPalette::Active, QPalette::Highlight); }
QColor primary(const QPalette& palette) { return palette.color(QPalette::Active, QPalette::WindowText); }
QColor secondary(const QPalette& palette) { return withOpacity(primary(palette), 0.55); }
QColor tertiary(const QPalette& palette) { return withOpacity(primary(palette), 0.3); }
QColor quaternary(const QPalette& palette) { return withOpacity(primary(palette), 0.12); }

// Multiplies rather than replaces the alpha: 0.12 on a colour already at 0.5 gives 0.06. Opacity
// is expected within 0 to 1.
QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

// Judged by HSL lightness; a window colour at exactly 0.5 counts as light.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5f; }

}  // namespace DesignColor

namespace DesignFont {

QFont system(int pixels, QFont::Weight weight) {
  QFont font = QGuiApplication::font();
  // Setting a pixel size replaces any point size the application font came with.
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

QFont title() { return system(28, QFont::DemiBold); }
QFont headline() { return system(15, QFont::DemiBold); }
QFont body() { return system(13, QFont::Normal); }
QFont caption() { return system(11, QFont::Normal); }

QFont timecode() { return digits(13, QFont::Medium); }

QFont digits(int pixels, QFont::Weight weight) {
  // Qt 6.4 cannot ask a font for tabular figures, so times use the system's fixed
  // font, whose digits all have one width.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

}  // namespace DesignFont

}  // namespace brevanto
