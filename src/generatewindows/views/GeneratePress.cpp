/*
 * Gives buttons a capsule-shaped click area and an eased shrink while held. The static helpers do
 * the geometry and the animation, and the button class applies them: it hooks its scale to its own
 * press signals when made, then scales the painter before the label is drawn. A subclass that
 * overrides only the label painting therefore shrinks with the rest.
 */
#include "generatewindows/views/GeneratePress.h"

#include <algorithm>

#include <QPainter>

#include "design/DesignTokens.h"
#include "design/PressScale.h"

namespace brevanto {

bool GeneratePress::hits(const QRectF& rect, const QPointF& point) {
  if (!rect.contains(point)) return false;
  const double radius = std::min(rect.width(), rect.height()) / 2;
  // Inside the straight middle, or within a radius of an end's centre.
  const QRectF middle = rect.adjusted(radius, radius, -radius, -radius);
  // In a 100 by 40 rect the radius is 20 and the middle shrinks to the line from (20, 20) to (80,
  // 20). The point (5, 5) is 15 off both ways, and 450 is over 400, so it misses; (10, 10) gives
  // 200 and hits.
  const QPointF nearest(std::clamp(point.x(), middle.left(), middle.right()),
                        std::clamp(point.y(), middle.top(), middle.bottom()));
  const QPointF d = point - nearest;
  return d.x() * d.x() + d.y() * d.y() <= radius * radius;
}

void GeneratePress::follow(QAbstractButton* button, AnimatedValue& scale) {
  const auto track = [button, &scale] {
    scale.moveTo(GeneratePress::scale(button->isDown()), Motion::press, button, [button] { button->update(); });
    button->update();
  };
  QObject::connect(button, &QAbstractButton::pressed, button, track);
  QObject::connect(button, &QAbstractButton::released, button, track);
}

void GeneratePress::apply(QPainter& painter, const QRectF& rect, const AnimatedValue& scale) {
  scaleAboutCentre(painter, rect, scale.value());
}

GeneratePressButton::GeneratePressButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setFont(DesignFont::body());
  setCursor(Qt::PointingHandCursor);
  GeneratePress::follow(this, scale_);
}

QSize GeneratePressButton::sizeHint() const {
  const QFontMetrics metrics(font());
  const int iconRoom = icon().isNull() ? 0 : iconSize().width() + 4;
  // The 16 is 8 pixels at each side. With a 16 pixel icon and 40 of text the width is 76:
  // paintLabel puts the icon at 8 to 24 and centres the text in 20 to 76, so it runs from 28 to
  // 68.
  return {metrics.horizontalAdvance(text()) + iconRoom + 16, std::max(metrics.height(), iconSize().height()) + 8};
}

void GeneratePressButton::paintLabel(QPainter& painter, const QRect& rect) {
  QRect room = rect;
  if (!icon().isNull()) {
    const QSize side = iconSize();
    icon().paint(&painter, QRect(QPoint(room.x() + 8, room.center().y() - side.height() / 2), side));
    room.setLeft(room.x() + side.width() + 4);
  }
  painter.setPen(DesignColor::primary(palette()));
  painter.setFont(font());
  painter.drawText(room, Qt::AlignCenter, text());
}

void GeneratePressButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  GeneratePress::apply(painter, rect(), scale_);
  paintLabel(painter, rect());
}

// Tests the full, unscaled rect, so the click area does not shrink with the drawing while the
// button is held.
bool GeneratePressButton::hitButton(const QPoint& pos) const { return GeneratePress::hits(rect(), pos); }

}  // namespace brevanto
