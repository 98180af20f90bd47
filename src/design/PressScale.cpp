/*
 * Ties a button's held state to an animated scale, and applies such a scale to a painter.
 */
#include "design/PressScale.h"

#include <QAbstractButton>
#include <QPainter>

namespace brevanto {

void scaleWhilePressed(QAbstractButton* button, AnimatedValue& scale, double pressedScale, const MotionCurve& curve) {
  const auto follow = [button, &scale, pressedScale, curve] {
    scale.moveTo(
        button->isDown() ? pressedScale : 1, curve, button, [button] { button->update(); }, ReduceMotion::isOn());
    button->update();
  };
  // One handler serves both signals because it reads isDown; dragging off a held button also emits
  // released.
  QObject::connect(button, &QAbstractButton::pressed, button, follow);
  QObject::connect(button, &QAbstractButton::released, button, follow);
}

void scaleAboutCentre(QPainter& painter, const QRectF& rect, double scale) {
  const QPointF centre = rect.center();
  // The painter applies these to a point in reverse order: centre to origin, scale, then back.
  painter.translate(centre);
  painter.scale(scale, scale);
  painter.translate(-centre);
}

}  // namespace brevanto
