/*
 * Paints a window-coloured backdrop with two radial glows whose tint slides between the accent and
 * the live colour. setLive() moves liveness_, whose callback requests a repaint, and paintEvent()
 * derives the colours afresh from its current value.
 */
#include "design/AmbientBackground.h"

#include <QPainter>
#include <QRadialGradient>

#include "design/DesignTokens.h"

namespace brevanto {

namespace {

constexpr MotionCurve kLiveChange = MotionCurve::easeInOut(0.6);

QColor mix(const QColor& a, const QColor& b, double t) {
  const auto lerp = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
  return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                          lerp(a.alphaF(), b.alphaF()));
}

}  // namespace

std::array<AmbientBackground::Glow, 2> AmbientBackground::glows(const QColor& tint, bool dark) {
  const double o = strength(dark);
  // Centres are fractions of the widget's size: at 400 by 200 this one sits at (200, 210), just
  // below the bottom edge. Radii don't scale.
  return {Glow{{0.5, 1.05}, 520, DesignColor::withOpacity(tint, o)},
          Glow{{0.15, -0.1}, 420, DesignColor::withOpacity(tint, o * 0.5)}};
}

// Qt no longer clears the background first, so paintEvent() must cover the whole rect itself.
AmbientBackground::AmbientBackground(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void AmbientBackground::setLive(bool live) {
  if (live == live_) return;
  live_ = live;
  liveness_.moveTo(
      live ? 1 : 0, kLiveChange, this, [this] { update(); }, ReduceMotion::isOn());
}

QColor AmbientBackground::tint() const {
  return mix(DesignColor::accent(palette()), DesignColor::live(), liveness_.value());
}

void AmbientBackground::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  for (const Glow& glow : glows(tint(), DesignColor::isDark(palette()))) {
    const QPointF centre(glow.unitCentre.x() * width(), glow.unitCentre.y() * height());
    QRadialGradient gradient(centre, glow.radius);
    gradient.setColorAt(0, glow.color);
    // The last stop also colours everything beyond the radius, so zero opacity keeps the full-rect
    // fill from tinting it.
    gradient.setColorAt(1, DesignColor::withOpacity(glow.color, 0));
    painter.fillRect(rect(), gradient);
  }
}

}  // namespace brevanto
