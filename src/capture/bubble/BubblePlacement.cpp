/*
 * Turns a drag's samples into a velocity, and a point and a screen area into the corner and square
 * the bubble rests in, all from the caller's values with no state kept here.
 */
#include "capture/bubble/BubblePlacement.h"

#include <algorithm>

namespace brevanto {

QRectF restingFrame(BubbleSize size, BubbleCorner corner, const QRectF& available) {
  const double side = sidePoints(size);
  const double x =
      isRight(corner) ? available.x() + available.width() - kBubbleMargin - side : available.x() + kBubbleMargin;
  const double y =
      isBottom(corner) ? available.y() + available.height() - kBubbleMargin - side : available.y() + kBubbleMargin;
  return {x, y, side, side};
}

void addDragSample(std::vector<DragSample>& samples, DragSample sample) {
  samples.push_back(sample);
  // The sample just added is 0 s old, so the list is never empty afterwards.
  std::erase_if(samples, [&](const DragSample& s) { return sample.time - s.time > kThrowWindow; });
}

QPointF releaseVelocity(const std::vector<DragSample>& samples) {
  if (samples.empty()) return {};
  const double dt = samples.back().time - samples.front().time;
  // Also keeps the division from a zero span; 30 points in 0.1 s give 300 points per second.
  if (!(dt > kShortestThrow)) return {};
  return (samples.back().point - samples.front().point) / dt;
}

BubbleCorner cornerAt(QPointF point, const QRectF& available) {
  const QPointF c = available.center();
  const bool bottom = point.y() > c.y();
  const bool left = point.x() < c.x();
  if (bottom) return left ? BubbleCorner::bottomLeft : BubbleCorner::bottomRight;
  return left ? BubbleCorner::topLeft : BubbleCorner::topRight;
}

}  // namespace brevanto
