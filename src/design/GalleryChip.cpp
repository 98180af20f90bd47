/*
 * Draws a capsule button whose click runs a stored callback. A click leaves the on state as it is;
 * after construction only setOn changes it, and that swaps the colours, not the size. sizeHint and
 * paintEvent add up the same paddings, symbol size and gap, so a change to one needs the other.
 * The press animation writes scale_, which paintEvent reads on each repaint.
 */
#include "design/GalleryChip.h"

#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/Symbols.h"

namespace brevanto {

void tilePressStyle(QAbstractButton* button, AnimatedValue& scale) {
  scaleWhilePressed(button, scale, kTilePressScale);
}

GalleryChip::GalleryChip(const QString& title, std::string symbol, bool isOn, std::function<void()> action,
                         QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), isOn_(isOn), action_(std::move(action)) {
  setText(title);
  setFont(DesignFont::system(12, QFont::Medium));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCheckable(false);
  setAccessibleName(title);
  tilePressStyle(this, scale_);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // Read at click time, so setAction needs no new connection; calling an empty std::function
    // would throw.
    if (action_) action_();
  });
}

void GalleryChip::setOn(bool on) {
  if (on == isOn_) return;
  isOn_ = on;
  update();
}

void GalleryChip::setSymbol(std::string symbol) {
  if (symbol == symbol_) return;
  symbol_ = std::move(symbol);
  // Going between no symbol and some symbol changes the width by 16, so the layout must ask for
  // the size again.
  updateGeometry();
  update();
}

QSize GalleryChip::sizeHint() const {
  int width = 2 * kPadding + QFontMetrics(font()).horizontalAdvance(text());
  if (!symbol_.empty()) width += kSymbolSize + kGap;
  // Never narrower than high: with no symbol and an empty title the sum is 20, raised to 26. A 50
  // wide title with a symbol gives 20 + 50 + 16 = 86.
  return {std::max(width, kHeight), kHeight};
}

void GalleryChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);
  scaleAboutCentre(painter, rect(), scale_.value());
  // On: the accent's capsule with white ink; off: a faint capsule with the label's ink.
  const QColor fill =
      isOn_ ? DesignColor::accent(palette()) : DesignColor::withOpacity(DesignColor::primary(palette()), 0.06);
  const QColor ink = isOn_ ? QColor(Qt::white) : palette().color(QPalette::WindowText);
  QPainterPath capsule;
  // Half a pixel in on each side keeps the smoothed edge inside the widget.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  capsule.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
  painter.fillPath(capsule, fill);
  int x = kPadding;
  if (!symbol_.empty()) {
    painter.drawPixmap(QPointF(x, (height() - kSymbolSize) / 2.0),
                       Symbols::pixmap(symbol_, kSymbolSize, ink, devicePixelRatioF()));
    x += kSymbolSize + kGap;
  }
  painter.setPen(ink);
  painter.setFont(font());
  // The extra pixel gives the title slack against clipping: at width 86 with a symbol, x is 26 and
  // the title gets 51 for its 50.
  painter.drawText(QRect(x, 0, width() - x - kPadding + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void GalleryChip::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void GalleryChip::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace brevanto
