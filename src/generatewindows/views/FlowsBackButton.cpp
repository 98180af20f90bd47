/*
 * Draws the back button by hand and animates it through two eased values, one for the press scale
 * and one for the hover colour. Qt's pressed and released signals drive the scale, enter and leave
 * events drive the colour, and each animation step asks for a repaint. paintEvent reads both
 * values as they stand, so it holds no state of its own. A click runs the stored action, which may
 * be empty.
 */
#include "generatewindows/views/FlowsBackButton.h"

#include <QPainter>

#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/Symbols.h"

namespace brevanto {

namespace {

constexpr int kSymbolSize = 13;
constexpr int kGap = 4;

// Mixes each channel, alpha included, in a straight line: t = 0 gives `from`, t = 1 gives `to`,
// and 0.2 to 0.6 at t = 0.5 gives 0.4.
QColor blend(const QColor& from, const QColor& to, double t) {
  return QColor::fromRgbF(
      float(from.redF() + (to.redF() - from.redF()) * t), float(from.greenF() + (to.greenF() - from.greenF()) * t),
      float(from.blueF() + (to.blueF() - from.blueF()) * t), float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

}  // namespace

QColor FlowsBackStyle::labelColor(const QPalette& palette) const {
  return hovering ? DesignColor::primary(palette) : DesignColor::secondary(palette);
}

FlowsBackButton::FlowsBackButton(std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), action_(std::move(action)) {
  setText(kTitle);
  setFont(DesignFont::system(13, QFont::Medium));
  setToolTip(kToolTip);
  setAccessibleName(kAccessibleName);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::pressed, this, &FlowsBackButton::followPress);
  connect(this, &QAbstractButton::released, this, &FlowsBackButton::followPress);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) action_();
  });
}

// Serves both signals because Qt updates isDown() before it emits either one. Reduce Motion is
// read anew through style() on each press.
void FlowsBackButton::followPress() {
  scale_.moveTo(style().scale(isDown()), Motion::press, this, [this] { update(); });
  update();
}

void FlowsBackButton::setHovering(bool hovering) {
  if (hovering_ == hovering) return;
  hovering_ = hovering;
  hover_.moveTo(hovering ? 1 : 0, Motion::hover, this, [this] { update(); });
  update();
}

QSize FlowsBackButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // The 4 spare pixels are 2 on each side: the chevron starts at x = 2 and the text at 2 + 13 + 4
  // = 19, which leaves 2 after it. Change these together with paintEvent.
  return {kSymbolSize + kGap + metrics.horizontalAdvance(text()) + 4, std::max(metrics.height(), kSymbolSize) + 6};
}

void FlowsBackButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  scaleAboutCentre(painter, rect(), scale_.value());
  // Both end colours are looked up on each paint, so a palette change shows at the next repaint,
  // even halfway through a fade.
  const QColor color = blend(FlowsBackStyle{false, false}.labelColor(palette()),
                             FlowsBackStyle{true, false}.labelColor(palette()), hover_.value());
  const QPixmap chevron = Symbols::pixmap("chevron.left", kSymbolSize, color, devicePixelRatioF());
  const int top = (height() - kSymbolSize) / 2;
  painter.drawPixmap(QRect(2, top, kSymbolSize, kSymbolSize), chevron);
  painter.setPen(color);
  painter.setFont(font());
  painter.drawText(rect().adjusted(2 + kSymbolSize + kGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void FlowsBackButton::enterEvent(QEnterEvent* event) {
  setHovering(true);
  QAbstractButton::enterEvent(event);
}

void FlowsBackButton::leaveEvent(QEvent* event) {
  setHovering(false);
  QAbstractButton::leaveEvent(event);
}

}  // namespace brevanto
