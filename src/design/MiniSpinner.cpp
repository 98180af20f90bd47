/*
 * Turns a three-quarter arc by 30 degrees every 50 ms, a full turn in 0.6 s, from construction on.
 */
#include "design/MiniSpinner.h"

#include <algorithm>

#include <QPainter>

#include "design/DesignTokens.h"

namespace brevanto {

MiniSpinner::MiniSpinner(int side, QWidget* parent) : QWidget(parent) {
  setFixedSize(side, side);
  timer_.setInterval(50);
  connect(&timer_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 30) % 360;
    update();
  });
  timer_.start();
}

void MiniSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal pen = std::max(1.6, width() / 8.0);
  p.setPen(QPen(DesignColor::secondary(palette()), pen, Qt::SolidLine, Qt::RoundCap));
  // Qt counts sixteenths of a degree anticlockwise, so the negative start turns the arc clockwise.
  p.drawArc(QRectF(rect()).adjusted(pen, pen, -pen, -pen), -angle_ * 16, 270 * 16);
}

}  // namespace brevanto
