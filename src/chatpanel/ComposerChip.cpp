/*
 * Draws two hand-painted buttons, one a capsule with a symbol and a label, the other a bare
 * symbol. The setters and the hover events only store state and ask for a repaint; paintEvent then
 * reads that state, with look choosing the capsule's colours. Both hand their scale_ to
 * scaleWhilePressed once, on construction, and apply its current value about the centre in each
 * paint.
 */
#include "chatpanel/ComposerChip.h"

#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/Symbols.h"

namespace brevanto {

ComposerChip::Look ComposerChip::look(bool isOn, bool pressed, bool hovering, const QPalette& palette) {
  // A faint capsule that deepens while held; a chip switched on takes the accent.
  const double opacity = pressed ? 0.16 : hovering ? 0.1 : 0.07;
  // The chosen chip uses the accent twice: faint for the fill, at full strength for the text and
  // symbol.
  if (isOn) {
    const QColor accent = DesignColor::accent(palette);
    return {DesignColor::withOpacity(accent, opacity), accent};
  }
  return {DesignColor::withOpacity(DesignColor::primary(palette), opacity), DesignColor::secondary(palette)};
}

ComposerChip::ComposerChip(const QString& text, std::string symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)) {
  setText(text);
  setFont(DesignFont::caption());
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  scaleWhilePressed(this, scale_, 0.97);
}

void ComposerChip::setOn(bool on) {
  if (on == isOn_) return;
  isOn_ = on;
  update();
}

void ComposerChip::setSymbol(std::string symbol) {
  if (symbol == symbol_) return;
  symbol_ = std::move(symbol);
  // The symbol takes part in sizeHint, so the layout has to ask again; setOn changes colours only
  // and needs just the repaint.
  updateGeometry();
  update();
}

QSize ComposerChip::sizeHint() const {
  // A 40 pixel label with a symbol gives 20 + 40 + 12 + 5 = 77, and a symbol alone 20 + 12 = 32.
  // The maximum below keeps a very short label from making the chip narrower than it is high.
  int width = 2 * kPadding;
  if (!text().isEmpty()) width += QFontMetrics(font()).horizontalAdvance(text());
  if (!symbol_.empty()) width += kSymbolSize + (text().isEmpty() ? 0 : kGap);
  return {std::max(width, kHeight), kHeight};
}

void ComposerChip::paintEvent(QPaintEvent*) {
  const Look colours = look(isOn_, isDown(), hovering_ && isEnabled(), palette());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);
  scaleAboutCentre(painter, rect(), scale_.value());
  QPainterPath capsule;
  capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  painter.fillPath(capsule, colours.fill);
  // A chip squeezed narrower than its label (a narrow window's row) shows its
  // symbol alone, whole, rather than the label cut off mid-letter.
  const bool symbolOnly = !symbol_.empty() && !text().isEmpty() && width() < sizeHint().width();
  // With a hint of 77 but a width of 50, the symbol alone starts at (50 - 12) / 2 = 19; at full
  // width it starts at 10 and the label at 10 + 12 + 5 = 27.
  int x = symbolOnly ? (width() - kSymbolSize) / 2 : kPadding;
  if (!symbol_.empty()) {
    const QPixmap symbol = Symbols::pixmap(symbol_, kSymbolSize, colours.text, devicePixelRatioF());
    painter.drawPixmap(QPointF(x, (height() - kSymbolSize) / 2.0), symbol);
    x += kSymbolSize + kGap;
  }
  if (symbolOnly) return;
  painter.setPen(colours.text);
  painter.setFont(font());
  // One pixel more than sizeHint reserves (77 - 27 - 10 + 1 = 41 for a label of 40), so a label
  // that just fits is not elided.
  const QRect room(x, 0, width() - x - kPadding + 1, height());
  painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font()).elidedText(text(), Qt::ElideRight, room.width()));
}

void ComposerChip::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void ComposerChip::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

PressButton::PressButton(std::string symbol, int symbolSize, int side, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), symbolSize_(symbolSize), side_(side) {
  setFixedSize(side, side);
  setCursor(Qt::PointingHandCursor);
  scaleWhilePressed(this, scale_, kPressedScale);
}

void PressButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Taken as QRectF because QRect::center() rounds down: for a side of 28 it would give 13 instead
  // of 14.
  const QPointF centre = QRectF(rect()).center();
  scaleAboutCentre(painter, rect(), scale_.value());
  const QPixmap symbol = Symbols::pixmap(symbol_, symbolSize_, DesignColor::secondary(palette()), devicePixelRatioF());
  painter.drawPixmap(QPointF(centre.x() - symbolSize_ / 2.0, centre.y() - symbolSize_ / 2.0), symbol);
}

}  // namespace brevanto
