#pragma once
// Thread: any (pure). Where the floating camera bubble rests and where a throw sends
// it, in screen coordinates (top-left origin, y growing downwards, in points).

#include <vector>

#include <QPointF>
#include <QRectF>

#include "model/looks/BubbleLook.h"

namespace brevanto {

inline constexpr double kBubbleMargin = 24;
// How far ahead of the release a throw is carried, and the samples it is measured on.
inline constexpr double kThrowProjection = 0.18;
inline constexpr double kThrowWindow = 0.1;
inline constexpr double kShortestThrow = 0.008;

// The square the bubble rests in: its size's side, 24 points inside the corner of
// the screen's free area.
QRectF restingFrame(BubbleSize size, BubbleCorner corner, const QRectF& available);

struct DragSample {
  double time = 0;  // seconds on a steady clock
  QPointF point;
};

// Adds a sample and forgets those older than the throw window.
void addDragSample(std::vector<DragSample>& samples, DragSample sample);
// Points per second between the first and last sample; none over 8 ms or less.
QPointF releaseVelocity(const std::vector<DragSample>& samples);

// The corner of the quarter of `available` that holds `point`; a point on a centre
// line goes to the top or to the right.
BubbleCorner cornerAt(QPointF point, const QRectF& available);

}  // namespace brevanto
