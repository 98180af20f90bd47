#pragma once
// Thread: any (pure). The geometry of moving and resizing boxes on the player: where
// the output picture sits inside a view, boxes and layout slots in view points, the
// snap lines with their tie rules, and one step of a move, a corner resize, a seam
// drag and a caption drag. Every function is constant-time arithmetic.
//
// A box gives its centre and size as shares of the picture (origin top left, y
// down); a layout slot gives its top-left corner and size as shares of the frame.

#include <array>
#include <optional>

#include <QRectF>
#include <QSizeF>

#include "model/looks/LayoutDesign.h"
#include "model/timeline/Track.h"

namespace brevanto {

// The lines drags snap to, on both axes, in this order.
inline constexpr std::array<double, 5> kSnapLines{0.0, 1.0 / 3, 0.5, 2.0 / 3, 1.0};
// How near (view points) a drag comes to a line before it snaps there.
inline constexpr double kSnapDistance = 6;
// The smallest a corner resize leaves a box, in shares of the picture.
inline constexpr double kMinimumBoxSize = 0.03;

// The vertical and the horizontal line a drag step snapped to (shares).
struct SnapGuides {
  std::optional<double> x, y;
  bool operator==(const SnapGuides&) const = default;
};

// The corners of a box, in the order their handles are made.
enum class OverlayCorner { topLeft, topRight, bottomLeft, bottomRight };
inline constexpr std::array<OverlayCorner, 4> kOverlayCorners{OverlayCorner::topLeft, OverlayCorner::topRight,
                                                              OverlayCorner::bottomLeft, OverlayCorner::bottomRight};
inline bool isRightCorner(OverlayCorner c) { return c == OverlayCorner::topRight || c == OverlayCorner::bottomRight; }
inline bool isBottomCorner(OverlayCorner c) {
  return c == OverlayCorner::bottomLeft || c == OverlayCorner::bottomRight;
}

// Content of `content` fitted whole into `container`, centred with equal margins
// where the shapes differ. A content side of 1 or less scales as if it were 1.
QRectF aspectFitRect(QSizeF content, QSizeF container);

// A box in view points, given where the picture lies.
QRectF viewRect(const Box& box, const QRectF& picture);

// A slot as a box for an output of `canvas` pixels; a square slot becomes the
// square of its shorter side centred on it.
Box slotBox(const LayoutDesign::Slot& slot, QSizeF canvas);

// The snap line nearest `value` (ties keep the smaller line) when it lies within
// the snap distance on an axis `extent` points long.
std::optional<double> snapEdge(double value, double extent);

struct CentreSnap {
  double line = 0, centre = 0;
  bool operator==(const CentreSnap&) const = default;
};
// A box centre snapped by its centre or either edge: of the probes within reach,
// the one that moves the box least (ties keep the earlier probe: centre, low edge,
// high edge).
std::optional<CentreSnap> snapCentre(double centre, double half, double extent);

struct BoxStep {
  Box box;
  SnapGuides guides;
};
// The box after a move of `translation` points from where the drag started.
BoxStep boxAfterMove(const Box& start, QPointF translation, const QRectF& picture, bool snapping);
// The box after dragging `corner` by `translation` points: the opposite corner
// stays, each side keeps the minimum size, `keepAspect` holds the start's shape by
// its height, and the moving edges snap after the minimum is applied.
BoxStep boxAfterResize(const Box& start, OverlayCorner corner, QPointF translation, const QRectF& picture,
                       bool keepAspect, bool snapping);

struct SeamStep {
  double position = 0;
  std::optional<double> guide;
};
// The seam between two stacked halves after a vertical drag; the document's seam
// setter holds it within its bounds.
SeamStep seamAfterDrag(double start, double translationY, double pictureHeight, bool snapping);

// A layout slot kept inside the frame: no larger than it, and centred within it.
Box clampSlotBox(const Box& box);

// ---- captions --------------------------------------------------------------------

// The caption positions a drag snaps to (the top, middle and bottom places), in the
// order they are tried, and the range a drag keeps to.
inline constexpr std::array<double, 3> kCaptionSnapGuides{0.16, 0.5, 0.84};
inline constexpr double kCaptionHighestY = 0.08;
inline constexpr double kCaptionLowestY = 0.92;

struct CaptionStep {
  double y = 0;
  std::optional<double> guide;
};
// The captions' position after a vertical drag of `translationY` points from
// `startY` on a picture `pictureHeight` points high.
CaptionStep captionAfterDrag(double startY, double translationY, double pictureHeight, bool snapping);
// The band the captions at `y` are grabbed by, in view points.
QRectF captionBand(const QRectF& picture, double y);

}  // namespace brevanto
