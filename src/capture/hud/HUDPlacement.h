#pragma once
// Thread: any (plain geometry). Where the floating take controls stand: the
// anchor is the top centre of the panel in global screen coordinates (y downwards),
// and the panel is drawn inside the usable part of the anchor's screen.

#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace brevanto {

struct HUDScreen {
  QRectF frame;      // the whole screen
  QRectF available;  // less the panels and docks that take room
};

struct HUDPlacement {
  static constexpr double kBottomGap = 16;       // above the bottom of the usable area
  static constexpr double kHiddenDockRoom = 80;  // kept free for a dock that slides in
  static constexpr double kDefaultHeight = 44;   // before the panel exists

  // The screen's available area; when nothing takes room at its bottom, left or
  // right (a dock that hides itself), its bottom 80 points are kept free as well.
  static QRectF usableFrame(const HUDScreen& screen);
  // The first screen whose frame holds the point, else the primary one; none
  // without screens.
  static std::optional<HUDScreen> screenAt(QPointF point, const std::vector<HUDScreen>& screens, int primary);
  // Bottom centre of the pointer's screen, 16 above the usable area's bottom edge;
  // (0, 0) without screens.
  static QPointF defaultAnchor(QPointF pointer, const std::vector<HUDScreen>& screens, int primary,
                               std::optional<double> panelHeight);
  // The panel's top-left corner for its anchor: whole points, clamped into the
  // usable area of the anchor's screen (the far edges win when the panel is too big).
  static QPointF origin(QPointF anchor, QSizeF panel, const std::vector<HUDScreen>& screens, int primary);
};

}  // namespace brevanto
