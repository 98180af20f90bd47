#pragma once
// Thread: main. Buttons that shrink a little while held: the scale eases with
// Motion::press (or jumps under Reduce Motion), and the painter draws about the
// button's centre.

#include <QRectF>

#include "design/Motion.h"

class QAbstractButton;
class QPainter;

namespace brevanto {

// Eases `scale` to `pressedScale` while `button` is held and back to 1 when it is
// released, along `curve`, repainting the button on every step. `scale` lives as
// long as the button.
void scaleWhilePressed(QAbstractButton* button, AnimatedValue& scale, double pressedScale,
                       const MotionCurve& curve = Motion::press);

// Makes what the painter draws next `scale` times as large about the centre of `rect`.
void scaleAboutCentre(QPainter& painter, const QRectF& rect, double scale);

}  // namespace brevanto
