/*
 * Builds small ready-styled widgets: labels, a link button, a divider and a symbol beside a text.
 * The label functions build on each other, with textLabel setting font and colour and symbolBeside
 * laying out the row. Except for linkButton, which takes a parent, the widgets are returned
 * without one, so the caller has to place them.
 */
#include "design/TextLabels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "design/DesignTokens.h"
#include "design/Symbols.h"

namespace brevanto {

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour) {
  auto* l = new QLabel(text);
  l->setFont(font);
  if (colour.isValid()) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
  }
  return l;
}

QLabel* plainTextLabel(const QString& text, const QFont& font, const QColor& colour, bool wrap) {
  QLabel* l = textLabel(text, font, colour);
  // QLabel otherwise guesses the format from the content, and a title holding tags would be laid
  // out as markup.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(wrap);
  return l;
}

QPushButton* linkButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(DesignFont::caption());
  QPalette p = button->palette();
  p.setColor(QPalette::ButtonText, DesignColor::accent(p));
  button->setPalette(p);
  // The rule names no text colour, so the accent set in the palette still applies.
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; }"));
  return button;
}

QWidget* divider() {
  auto* line = new QWidget;
  line->setFixedHeight(1);
  // A plain QWidget fills nothing by itself; with this it paints the Window colour set below.
  line->setAutoFillBackground(true);
  QPalette p = line->palette();
  p.setColor(QPalette::Window, DesignColor::withOpacity(DesignColor::quaternary(p), 0.5));
  line->setPalette(p);
  return line;
}

QWidget* symbolLabel(std::string_view symbol, const QString& text, const QFont& font, const QColor& colour, bool wrap) {
  auto* words = textLabel(text, font, colour);
  words->setWordWrap(wrap);
  return symbolBeside(symbol, words, colour);
}

QWidget* symbolBeside(std::string_view symbol, QLabel* words, const QColor& colour, QLabel** icon) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* mark = new QLabel;
  mark->setObjectName(QStringLiteral("symbol"));
  // Measured here once, so the label needs its final font before this call.
  const int side = QFontMetrics(words->font()).height();
  mark->setPixmap(Symbols::pixmap(symbol, side, colour, row->devicePixelRatioF()));
  // An unknown symbol gives an empty pixmap; the fixed size still holds its place, so the text
  // starts where it otherwise would.
  mark->setFixedSize(side, side);
  mark->setProperty("symbol", QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
  layout->addWidget(mark, 0, Qt::AlignTop);
  // The layout makes both labels children of the row, which from then on owns them.
  layout->addWidget(words, 1);
  if (icon) *icon = mark;
  return row;
}

}  // namespace brevanto
