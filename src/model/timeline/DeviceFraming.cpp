#include <algorithm>

#include "model/timeline/DeviceFrame.h"

namespace brevanto {

namespace {

// Width ÷ height of each device's outer rectangle.
constexpr double kPhoneLyingRatio = 13.0 / 6.0;
constexpr double kPhoneUprightRatio = 6.0 / 13.0;
constexpr double kLaptopRatio = 80.0 / 53.0;

constexpr double kGridGapShare = 0.04;  // of the box's shorter side
constexpr int kMaxGridCells = 4;

double shapeRatio(DeviceFrame::Kind kind, double mediaAspect) {
  switch (kind) {
    case DeviceFrame::Kind::laptop:
      return kLaptopRatio;
    case DeviceFrame::Kind::phone:
      break;
  }
  // Square and undefined (NaN) media stay upright.
  return mediaAspect > 1 ? kPhoneLyingRatio : kPhoneUprightRatio;
}

}  // namespace

Rect DeviceFrame::fittedRect(Kind kind, const Rect& box, double mediaAspect) {
  const Rect b = box.standardized();
  const double r = shapeRatio(kind, mediaAspect);
  double w = b.width;
  double h = b.width / r;
  if (h > b.height) {
    w = r * b.height;
    h = b.height;
  }
  return Rect{b.midX() - w / 2, b.midY() - h / 2, w, h};
}

std::vector<Rect> DeviceFrame::gridCells(int count, const Rect& box) {
  const Rect b = box.standardized();
  if (count < 2) return {b};

  const double gap = kGridGapShare * std::min(b.width, b.height);
  const double cw = (b.width - gap) / 2;
  const double ch = count == 2 ? b.height : (b.height - gap) / 2;
  const int cells = std::min(count, kMaxGridCells);

  std::vector<Rect> out;
  out.reserve(static_cast<size_t>(cells));
  for (int i = 0; i < cells; ++i) {
    double left = b.x + (i % 2) * (cw + gap);
    // Three items: the odd one out sits centred under the first two.
    if (count == 3 && i == 2) left = b.midX() - cw / 2;
    out.push_back(Rect{left, b.y + (i / 2) * (ch + gap), cw, ch});
  }
  return out;
}

}  // namespace brevanto
