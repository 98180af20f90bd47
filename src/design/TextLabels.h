#pragma once
// Thread: main. The labels the sheets draw their words with: a text in a font and a
// colour, and a symbol before a text in one colour.

#include <string_view>

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace brevanto {

// `colour` invalid: the palette's own.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour = {});
// The same for a text from outside (a title, a credit, a server's message): always
// shown as plain text, never as rich text; wrapped when asked.
QLabel* plainTextLabel(const QString& text, const QFont& font, const QColor& colour = {}, bool wrap = false);
// The symbol as tall as a line of the font, at the text's top; the text wraps when asked.
// The faint rule between the parts of a sheet, one pixel high.
QWidget* divider();
QWidget* symbolLabel(std::string_view symbol, const QString& text, const QFont& font, const QColor& colour,
                     bool wrap = false);
// The same before a label made elsewhere (one kept to change its text later): the
// symbol as tall as a line of the label's font, in `colour`, named "symbol" and
// carrying its name; `icon`, when given, is told the symbol's label.
QWidget* symbolBeside(std::string_view symbol, QLabel* words, const QColor& colour, QLabel** icon = nullptr);
// A flat button that reads as a link: caption text in the accent colour, no frame.
QPushButton* linkButton(const QString& text, QWidget* parent = nullptr);

}  // namespace brevanto
