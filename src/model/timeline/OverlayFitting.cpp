// Refitting overlay boxes when the output frame changes shape or a box's shape does
// not match its picture.

#include <algorithm>
#include <cmath>

#include "model/timeline/Timeline.h"

namespace brevanto {

namespace {

constexpr double kFullFrame = 0.99;       // at least this wide and high: left alone
constexpr double kFrameTolerance = 0.01;  // change of the frame's width / height that refits all
constexpr double kAspectTolerance = 0.1;  // relative aspect error that refits an item
constexpr double kSizeCap = 0.9;          // largest share of the frame's width and height
constexpr double kSideMargin = 0.04;      // least distance from the left and right edges

bool takesPart(const TrackItem& item) {
  if (item.kind != TrackItem::Kind::image && item.kind != TrackItem::Kind::video) return false;
  if (item.device) return false;
  return item.box.w < kFullFrame || item.box.h < kFullFrame;
}

// A measured aspect that a box can be given.
bool usable(double aspect) { return std::isfinite(aspect) && aspect > 0; }

}  // namespace

void Timeline::fitOverlayItems(const AspectTable& aspects, double canvasWidth, double canvasHeight, double mediaWidth,
                               double mediaHeight) {
  if (!(canvasWidth > 0 && canvasHeight > 0 && mediaWidth > 0 && mediaHeight > 0) || tracks.empty()) return;
  const double frameChange = std::abs(canvasWidth / canvasHeight - mediaWidth / mediaHeight);
  const double scale = std::min(mediaWidth, mediaHeight) / std::min(canvasWidth, canvasHeight);
  const double topMargin = kSideMargin * mediaWidth / mediaHeight;  // the side margin's pixels, as a share of H

  for (auto& track : tracks) {
    if (track.kind != Track::Kind::overlay) continue;
    for (auto& item : track.items) {
      if (!takesPart(item)) continue;
      Box& box = item.box;
      const double wp = box.w * canvasWidth;
      const double hp = box.h * canvasHeight;
      const double own = wp / std::max(1.0, hp);
      // An aspect of zero or one that is not a number (a picture reporting no
      // width) would give a box that is not a number: the item keeps its shape.
      double aspect = own;
      if (const auto found = aspects.find(item.id); found != aspects.end() && usable(found->second))
        aspect = found->second;
      if (!usable(aspect)) continue;
      if (!(frameChange > kFrameTolerance || std::abs(aspect - own) / aspect > kAspectTolerance)) continue;

      const double area = wp * hp * scale * scale;
      const double w = std::sqrt(area * aspect);
      const double h = std::sqrt(area / aspect);
      const double k = std::min({1.0, kSizeCap * mediaWidth / w, kSizeCap * mediaHeight / h});
      box.w = k * w / mediaWidth;
      box.h = k * h / mediaHeight;

      // Lower bounds first, upper bounds last: an item taller than the room
      // between the margins ends up against the upper bound.
      if (box.x <= kSideMargin + box.w / 2) box.x = kSideMargin + box.w / 2;
      if (box.x > 1 - kSideMargin - box.w / 2) box.x = 1 - kSideMargin - box.w / 2;
      if (box.y <= topMargin + box.h / 2) box.y = topMargin + box.h / 2;
      if (box.y > (1 - topMargin) - box.h / 2) box.y = (1 - topMargin) - box.h / 2;
    }
  }
}

}  // namespace brevanto
