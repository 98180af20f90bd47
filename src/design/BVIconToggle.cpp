/*
 * Paints a round toggle from a stored on or off state that setOn() changes; a click alone does not
 * flip it. The symbol and its colour come from the style and switch at once, while on_ blends the
 * circle's fill against its border. scale_ shrinks the whole drawing while the button is pressed.
 */
#include "design/BVIconToggle.h"

#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/Symbols.h"

namespace brevanto {

BVIconToggle::BVIconToggle(std::string symbol, QWidget* parent) : QAbstractButton(parent), symbol_(std::move(symbol)) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  scaleWhilePressed(this, scale_, BVButtonStyle::kPressedScale);
}

// The state flips before the animation starts, so isOn() and appearance() give the final look
// while on_ is still moving.
void BVIconToggle::setOn(bool on) {
  if (on == style_.isOn) return;
  style_.isOn = on;
  on_.moveTo(
      on ? 1 : 0, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
  update();
}

// While off, the returned symbol is a view into symbol_, so the result must not be kept across
// setSymbol().
BVIconToggleStyle::Appearance BVIconToggle::appearance() const {
  return style_.appearance(symbol_, isDown(), palette());
}

QSize BVIconToggle::sizeHint() const { return {BVIconToggleStyle::kSide, BVIconToggleStyle::kSide}; }

void BVIconToggle::setSymbol(std::string symbol) {
  if (symbol == symbol_) return;
  symbol_ = std::move(symbol);
  update();
}

void BVIconToggle::paintEvent(QPaintEvent*) {
  const auto look = appearance();
  const QColor primary = DesignColor::primary(palette());
  QPainter painter(this);
  // A disabled toggle is faded like a disabled button.
  if (!isEnabled()) painter.setOpacity(BVButtonStyle::kDisabledOpacity);
  painter.setRenderHint(QPainter::Antialiasing);
  // Taken in floating point: a 32-pixel rect has its centre at 16, where the integer QRect would
  // give 15.
  const QPointF centre = QRectF(rect()).center();
  scaleAboutCentre(painter, rect(), scale_.value());
  const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double on = on_.value();
  painter.setPen(Qt::NoPen);
  // The fill fades in as the border fades out: halfway, their opacity factors are 0.08 and 0.06.
  // The end values repeat those in BVIconToggleStyle::appearance(), so both places must change
  // together.
  painter.setBrush(DesignColor::withOpacity(primary, 0.16 * on));
  painter.drawEllipse(circle);
  painter.setPen(QPen(DesignColor::withOpacity(primary, 0.12 * (1 - on)), 1));
  painter.setBrush(Qt::NoBrush);
  // The 1-pixel pen is centred on its path, so a further half-pixel inset puts its outer edge on
  // the edge of the fill.
  painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
  // The symbol's box is a little larger than its type size, as symbol fonts draw.
  const int side = BVIconToggleStyle::kSymbolSize + 2;
  const QPixmap symbol = Symbols::pixmap(look.symbol, side, look.foreground, devicePixelRatioF());
  painter.drawPixmap(QPointF(centre.x() - side / 2.0, centre.y() - side / 2.0), symbol);
  // The focus ring, for the keyboard's focus only.
  if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    painter.setPen(QPen(DesignColor::accent(palette()), 2));
    painter.setBrush(Qt::NoBrush);
    // One pixel of inset is half the ring's pen width, which keeps the ring within the circle.
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
  }
}

bool BVIconToggle::hitButton(const QPoint& pos) const {
  QPainterPath circle;
  circle.addEllipse(QRectF(rect()));
  return circle.contains(pos);
}

}  // namespace brevanto
