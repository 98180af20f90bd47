/*
 * Turns a pointer or anchor position into a panel position: screenAt picks the screen, usableFrame
 * trims it, and defaultAnchor and origin measure against the result. It keeps no state.
 */
#include "capture/hud/HUDPlacement.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

namespace {

// Edges on the frame count as shared, not just equal ones: a panel of a few
// points is nothing that takes room.
constexpr double kSlack = 4;

// Right and bottom edges are excluded, so a point on the border of two adjoining screens belongs
// to one of them.
bool contains(const QRectF& r, QPointF p) {
  return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

}  // namespace

QRectF HUDPlacement::usableFrame(const HUDScreen& screen) {
  const QRectF& v = screen.available;
  const QRectF& f = screen.frame;
  if (f.bottom() - v.bottom() < kSlack && v.left() - f.left() < kSlack && f.right() - v.right() < kSlack)
    return v.adjusted(0, 0, 0, -kHiddenDockRoom);
  return v;
}

std::optional<HUDScreen> HUDPlacement::screenAt(QPointF point, const std::vector<HUDScreen>& screens, int primary) {
  for (const auto& s : screens)
    if (contains(s.frame, point)) return s;
  if (primary >= 0 && primary < static_cast<int>(screens.size())) return screens[static_cast<std::size_t>(primary)];
  return std::nullopt;
}

QPointF HUDPlacement::defaultAnchor(QPointF pointer, const std::vector<HUDScreen>& screens, int primary,
                                    std::optional<double> panelHeight) {
  const auto screen = screenAt(pointer, screens, primary);
  if (!screen) return {0, 0};
  const QRectF u = usableFrame(*screen);
  // With a 1920 by 1080 screen that nothing takes room from and no panel yet, usable bottom 1000
  // gives (960, 1000 - 16 - 44) = (960, 940).
  return {screen->frame.center().x(), u.bottom() - kBottomGap - panelHeight.value_or(kDefaultHeight)};
}

QPointF HUDPlacement::origin(QPointF anchor, QSizeF panel, const std::vector<HUDScreen>& screens, int primary) {
  const double w = panel.width(), h = panel.height();
  // The anchor marks the middle of the top edge: x 960 and a panel 400 wide start at 760.
  double x = std::round(anchor.x() - w * 0.5);
  double y = std::round(anchor.y());
  if (const auto screen = screenAt(anchor, screens, primary)) {
    const QRectF u = usableFrame(*screen);
    x = std::min(std::max(x, u.left()), u.right() - w);
    y = std::min(std::max(y, u.top()), u.bottom() - h);
  }
  return {x, y};
}

}  // namespace brevanto
