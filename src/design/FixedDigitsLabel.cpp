/*
 * Lays out and paints one line in which each digit takes a cell of equal width. layOut() does the
 * walking for both measuring and painting, so the size hint and the drawn text agree. A text or
 * font change asks the parent layout for a new size, while a colour change just repaints.
 */
#include "design/FixedDigitsLabel.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

namespace brevanto {

namespace {

// Matches ASCII digits alone, the ten that digitCell() measures; QChar::isDigit() would also
// accept digits of other scripts.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

qreal digitCell(const QFontMetricsF& metrics) {
  qreal widest = 0;
  for (char d = '0'; d <= '9'; ++d) widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(d)));
  return widest;
}

// Calls `run(text, x, width, digit)` for each digit and each run of other characters,
// left to right; returns the whole width.
template <typename Run>
qreal layOut(const QString& text, const QFontMetricsF& metrics, Run&& run) {
  const qreal cell = digitCell(metrics);
  qreal x = 0;
  qsizetype start = 0;
  // Emits the pending run of non-digits as one piece, so the font's own spacing within it is kept.
  // Does nothing between two adjacent digits, where the run is empty.
  const auto flush = [&](qsizetype end) {
    if (end <= start) return;
    const QString piece = text.mid(start, end - start);
    const qreal width = metrics.horizontalAdvance(piece);
    run(piece, x, width, false);
    x += width;
  };
  // "≈ 12 MB" comes out as "≈ ", "1", "2" and " MB", with the two digits one cell apart.
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!isDigit(text[i])) continue;
    flush(i);
    run(QString(text[i]), x, cell, true);
    x += cell;
    start = i + 1;
  }
  flush(text.size());
  return x;
}

}  // namespace

FixedDigitsLabel::FixedDigitsLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks go to what holds it
  setAccessibleName(text);
}

void FixedDigitsLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void FixedDigitsLabel::setColor(const QColor& color) {
  color_ = color;
  update();
}

qreal FixedDigitsLabel::advance(const QString& text, const QFont& font) {
  // Measures with a callback that does nothing, since layOut() returns the full width.
  return layOut(text, QFontMetricsF(font), [](const QString&, qreal, qreal, bool) {});
}

QSize FixedDigitsLabel::sizeHint() const {
  const QFontMetricsF metrics(font());
  return {int(std::ceil(advance(text_, font()))), int(std::ceil(metrics.height()))};
}

void FixedDigitsLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
  const QFontMetricsF metrics(font());
  // drawText() with a point takes the baseline, not the top, so the line starts one ascent down.
  const qreal baseline = metrics.ascent();
  // A line wider than the row ends in an ellipsis rather than being cut mid-glyph.
  const qreal whole = advance(text_, font());
  // elidedText() measures digits at their natural widths, so it gets the width less what the cells
  // add. With 50 available, a laid-out width of 60 and a natural one of 54, it is given 44.
  const QString shown = whole <= width() ? text_
                                         : metrics.elidedText(text_, Qt::ElideRight,
                                                              width() - (whole - metrics.horizontalAdvance(text_)));
  layOut(shown, metrics, [&](const QString& piece, qreal x, qreal cell, bool digit) {
    // A digit 6 wide in a cell of 8 moves right by 1.
    const qreal offset = digit ? (cell - metrics.horizontalAdvance(piece)) / 2 : 0;
    p.drawText(QPointF(x + offset, baseline), piece);
  });
}

void FixedDigitsLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

}  // namespace brevanto
