/*
 * Turns drag distances in view points into positions in shares of the picture, and shares back
 * into view rectangles. Each drag step starts from the value held at the start of the drag and the
 * whole translation since then, so nothing is kept between calls and a snapped box comes free once
 * the pointer moves on. Snapping picks the nearest line in shares but measures the reach in
 * points, so it feels the same at each picture size.
 */
#include "editor/inspector/OverlayGeometry.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

namespace {

// The snap line nearest a value; equal distances keep the earlier line.
double nearestLine(double value) {
  double kept = kSnapLines.front();
  for (std::size_t i = 1; i < kSnapLines.size(); ++i)
    if (std::abs(kSnapLines[i] - value) < std::abs(kept - value)) kept = kSnapLines[i];
  return kept;
}

bool withinReach(double line, double value, double extent) { return std::abs(line - value) * extent <= kSnapDistance; }

}  // namespace

QRectF aspectFitRect(QSizeF content, QSizeF container) {
  const double w = content.width(), h = content.height();
  // The smaller scale wins so that both sides fit: 1920 by 1080 in 800 by 600 scales by 0.4167,
  // giving 800 by 450 with 75 points free above and below.
  const double s = std::min(container.width() / std::max(w, 1.0), container.height() / std::max(h, 1.0));
  return {(container.width() - w * s) / 2, (container.height() - h * s) / 2, w * s, h * s};
}

QRectF viewRect(const Box& box, const QRectF& picture) {
  return {picture.left() + picture.width() * (box.x - box.w / 2),
          picture.top() + picture.height() * (box.y - box.h / 2), picture.width() * box.w, picture.height() * box.h};
}

Box slotBox(const LayoutDesign::Slot& slot, QSizeF canvas) {
  const double W = canvas.width(), H = canvas.height();
  // Without a usable canvas size there are no pixels to square the slot in, so only its corner is
  // turned into a centre. The negated test also catches NaN.
  if (!(W > 0) || !(H > 0)) return Box{slot.x + slot.w / 2, slot.y + slot.h / 2, slot.w, slot.h};
  QRectF r(slot.x * W, slot.y * H, slot.w * W, slot.h * H);
  if (slot.isSquare()) {
    // Square means equal in pixels, not in shares: a 0.2 by 0.2 slot on 1920 by 1080 is 384 by
    // 216, so the side is 216 and the box becomes 0.1125 by 0.2.
    const double side = std::min(r.width(), r.height());
    const QPointF c = r.center();
    r = QRectF(c.x() - side / 2, c.y() - side / 2, side, side);
  }
  return Box{r.center().x() / W, r.center().y() / H, r.width() / W, r.height() / H};
}

std::optional<double> snapEdge(double value, double extent) {
  const double line = nearestLine(value);
  if (!withinReach(line, value, extent)) return std::nullopt;
  return line;
}

std::optional<CentreSnap> snapCentre(double centre, double half, double extent) {
  std::optional<CentreSnap> best;
  const std::array<double, 3> probes{centre, centre - half, centre + half};
  const std::array<double, 3> offsets{0, half, -half};  // from the line to the new centre
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const double line = nearestLine(probes[i]);
    if (!withinReach(line, probes[i], extent)) continue;
    const CentreSnap proposal{line, line + offsets[i]};
    if (!best || std::abs(proposal.centre - centre) < std::abs(best->centre - centre)) best = proposal;
  }
  return best;
}

BoxStep boxAfterMove(const Box& start, QPointF translation, const QRectF& picture, bool snapping) {
  BoxStep step{start, {}};
  step.box.x = start.x + translation.x() / picture.width();
  step.box.y = start.y + translation.y() / picture.height();
  if (!snapping) return step;
  if (const auto x = snapCentre(step.box.x, start.w / 2, picture.width())) {
    step.box.x = x->centre;
    step.guides.x = x->line;
  }
  if (const auto y = snapCentre(step.box.y, start.h / 2, picture.height())) {
    step.box.y = y->centre;
    step.guides.y = y->line;
  }
  return step;
}

BoxStep boxAfterResize(const Box& start, OverlayCorner corner, QPointF translation, const QRectF& picture,
                       bool keepAspect, bool snapping) {
  double minX = start.x - start.w / 2, maxX = start.x + start.w / 2;
  double minY = start.y - start.h / 2, maxY = start.y + start.h / 2;
  const double dx = translation.x() / picture.width(), dy = translation.y() / picture.height();
  const bool right = isRightCorner(corner), bottom = isBottomCorner(corner);
  // The limit stops the moving edge short of the fixed one, so a box cannot flip: edges 0.2 and
  // 0.5 with dx -0.4 give 0.23, not 0.1.
  if (right)
    maxX = std::max(maxX + dx, minX + kMinimumBoxSize);
  else
    minX = std::min(minX + dx, maxX - kMinimumBoxSize);
  if (bottom)
    maxY = std::max(maxY + dy, minY + kMinimumBoxSize);
  else
    minY = std::min(minY + dy, maxY - kMinimumBoxSize);

  if (keepAspect) {
    // The width leads and the vertical drag is overruled: a 0.4 by 0.2 start widened to 0.6
    // becomes 0.3 high. The floor of 0.001 avoids dividing by zero.
    const double height = (maxX - minX) * start.h / (start.w <= 0.001 ? 0.001 : start.w);
    if (bottom)
      maxY = minY + height;
    else
      minY = maxY - height;
  }

  SnapGuides guides;
  if (snapping) {
    double& vertical = right ? maxX : minX;
    if (const auto line = snapEdge(vertical, picture.width())) {
      vertical = *line;
      guides.x = line;
    }
    double& horizontal = bottom ? maxY : minY;
    if (const auto line = snapEdge(horizontal, picture.height())) {
      horizontal = *line;
      guides.y = line;
    }
  }
  return {Box{(minX + maxX) / 2, (minY + maxY) / 2, maxX - minX, maxY - minY}, guides};
}

SeamStep seamAfterDrag(double start, double translationY, double pictureHeight, bool snapping) {
  SeamStep step{start + translationY / std::max(1.0, pictureHeight), std::nullopt};
  if (snapping)
    if (const auto line = snapEdge(step.position, pictureHeight)) {
      step.position = *line;
      step.guide = line;
    }
  return step;
}

Box clampSlotBox(const Box& box) {
  auto axis = [](double& centre, double& size) {
    // Capping the size first keeps half at 0.5 or less, so the range for the centre is never
    // empty. Centre 0.9 with size 0.4 moves to 0.8.
    size = std::min(size, 1.0);
    const double half = size / 2;
    centre = std::min(1 - half, std::max(half, centre));
  };
  Box out = box;
  axis(out.x, out.w);
  axis(out.y, out.h);
  return out;
}

CaptionStep captionAfterDrag(double startY, double translationY, double pictureHeight, bool snapping) {
  const double divisor = std::max(1.0, pictureHeight);
  CaptionStep step{std::clamp(startY + translationY / divisor, kCaptionHighestY, kCaptionLowestY), std::nullopt};
  if (!snapping) return step;
  const double reach = kSnapDistance / divisor;
  // The first guide within reach wins, not the nearest. All three lie inside the clamped range, so
  // a snap cannot leave it.
  for (double guide : kCaptionSnapGuides)
    if (std::abs(guide - step.y) <= reach) {
      step.y = guide;
      step.guide = guide;
      break;
    }
  return step;
}

QRectF captionBand(const QRectF& picture, double y) {
  const double w = 0.86 * picture.width();
  // The floor of 30 points keeps the band easy to grab on a small picture; it applies below a
  // height of about 231 points.
  const double h = std::max(0.13 * picture.height(), 30.0);
  const double cy = picture.top() + picture.height() * y;
  return {picture.center().x() - w / 2, cy - h / 2, w, h};
}

}  // namespace brevanto
