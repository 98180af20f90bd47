#pragma once
// Thread: main (fonts and palettes are GUI objects). The shared colours and type of
// every view. Sizes are in logical pixels, the unit every layout number of the
// views is given in, so type is sized in pixels too, not in points.

#include <QColor>
#include <QFont>
#include <QPalette>

namespace brevanto {

namespace DesignColor {

// Recording, record buttons and the live background.
QColor live();
// Check marks and other marks of success.
QColor success();
// Warnings, refusals and marks that ask for attention.
QColor warning();

// The accent of the person's desktop (the palette's highlight).
QColor accent(const QPalette& palette);
// Text and symbols in their four strengths: the palette's text colour, then the
// same at lower opacity for secondary, tertiary and quaternary content and fills.
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor quaternary(const QPalette& palette);
// The colour with its opacity multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);
// Whether the palette is a dark one (its window colour is dark).
bool isDark(const QPalette& palette);

}  // namespace DesignColor

namespace DesignFont {

QFont title();     // 28, semibold
QFont headline();  // 15, semibold
QFont body();      // 13, regular
QFont caption();   // 11, regular
QFont timecode();  // 13, medium, digits of one width
// The system font at another size and weight, and the same with digits of one width.
QFont system(int pixels, QFont::Weight weight);
QFont digits(int pixels, QFont::Weight weight);

}  // namespace DesignFont

}  // namespace brevanto
