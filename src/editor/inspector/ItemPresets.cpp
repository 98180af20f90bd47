/*
 * Computes where timeline items sit and how they move: boxes for the placement choices, ready-made
 * entrance keyframes, and edits to a list of keys. The functions change nothing they are given and
 * return new values for the caller to store. Positions and sizes are fractions of the canvas, x
 * and y mark a box's centre, and times are in milliseconds. upsertKey() finds an existing key
 * through keyNear(), and the lane table is the only data kept between calls.
 */
#include "editor/inspector/ItemPresets.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

Box placedBox(const Box& current, Box::Placement placement, double canvasWidth, double canvasHeight) {
  using P = Box::Placement;
  if (placement == P::full) return Box::full();
  const double x = current.x, y = current.y, w = current.w, h = current.h;
  // An item filling the canvas would look the same in each corner, so it is first shrunk to a
  // width of 0.35.
  const bool fullFrame = std::abs(w - 1) < 0.001 && std::abs(h - 1) < 0.001 && std::abs(x - 0.5) < 0.001 &&
                         std::abs(y - 0.5) < 0.001;
  const double startWidth = fullFrame ? 0.35 : w;
  const double aspect = canvasWidth / std::max(1.0, canvasHeight);
  const double shape = (w / std::max(0.01, h)) * canvasWidth / std::max(1.0, canvasHeight);  // in pixels
  // The finite check comes first because std::clamp would let a NaN through.
  const double width = std::clamp(std::isfinite(startWidth) ? startWidth : 0.35, 0.05, 1.0);
  // Keeps the item's shape in pixels: on 1920x1080, a box of 0.18 by 0.32 is square (shape 1), and
  // a width of 0.18 gives 0.18 * 1.778 / 1 = 0.32 again. The limit of 1 wins over the shape for
  // very tall items.
  const double height = std::min(1.0, width * aspect / std::max(0.01, shape));
  // Makes the vertical gap as many pixels as the horizontal 4%: on 1920x1080 both are 76.8.
  const double margin = 0.04 * aspect;
  switch (placement) {
    case P::center:
      return {0.5, 0.5, width, height};
    case P::topLeft:
      return {0.04 + width / 2, margin + height / 2, width, height};
    case P::topRight:
      return {0.96 - width / 2, margin + height / 2, width, height};
    case P::bottomLeft:
      return {0.04 + width / 2, 1 - margin - height / 2, width, height};
    case P::bottomRight:
      return {0.96 - width / 2, 1 - margin - height / 2, width, height};
    case P::full:
      break;
  }
  return Box::full();
}

// Returns key lists by property name, with times counted from 0; an unusable duration counts as 0.
std::map<std::string, std::vector<KeyPoint>> entranceKeyframes(EntrancePreset preset, const TrackItem& item,
                                                               double editLengthMs) {
  const double length = std::isfinite(item.durationMs) && item.durationMs > 0 ? item.durationMs : 0.0;
  const double X = item.box.x, Y = item.box.y;
  switch (preset) {
    case EntrancePreset::pop:
      return {{"scale", {{0, 0.8, Easing::overshoot}, {400, 1.0, Easing::linear}}}};
    case EntrancePreset::slowZoom:
      return {{"scale", {{0, 1.0, Easing::linear}, {length, 1.08, Easing::linear}}}};
    case EntrancePreset::slideIn:
      // Slides in from a quarter of the canvas to the left, and is fully opaque at 300 ms, before
      // it stops at 500.
      return {{"x", {{0, X - 0.25, Easing::smooth}, {500, X, Easing::linear}}},
              {"opacity", {{0, 0, Easing::smooth}, {300, 1, Easing::linear}}}};
    case EntrancePreset::gentleFloat: {
      const double edit = std::isfinite(editLengthMs) && editLengthMs > 0 ? editLengthMs : 0.0;
      const double until = std::min(length, edit);
      constexpr double kStep = 1500;
      // A key every 1.5 s below the length, and one at the length when it falls on
      // the grid; every other key rises a little.
      std::vector<KeyPoint> keys;
      const auto key = [&](long long n, double t) { keys.push_back({t, n % 2 == 0 ? Y : Y - 0.012, Easing::easeInOut}); };
      long long n = 0;
      // With 4000 ms the keys fall at 0, 1500 and 3000 and none at the end; with 3000 the loop
      // makes two and the line after it adds the third. A length of 0 still gives one key, at 0.
      for (; n * kStep < until; ++n) key(n, n * kStep);
      if (std::fmod(until, kStep) == 0) key(n, until);
      return {{"y", std::move(keys)}};
    }
  }
  return {};
}

// Returns the first key in list order that is close enough, not the closest one.
std::optional<std::size_t> keyNear(const std::vector<KeyPoint>& keys, double t) {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (std::abs(keys[i].t - t) < kSameKeyMs) return i;
  return std::nullopt;
}

// An existing key keeps its own time, and its easing too unless a new one is given.
std::vector<KeyPoint> upsertKey(std::vector<KeyPoint> keys, double t, double v, std::optional<Easing> ease) {
  if (const auto at = keyNear(keys, t)) {
    keys[*at].v = v;
    if (ease) keys[*at].ease = *ease;
  } else {
    Easing chosen = Easing::smooth;
    if (ease) {
      chosen = *ease;
    } else {
      // The last key before t in time, whatever the list's order.
      const KeyPoint* earlier = nullptr;
      // A new key without an easing takes that of the key before it, so splitting a stretch keeps
      // its style; with none before it, smooth stays. At equal times the later one in the list
      // wins.
      for (const KeyPoint& key : keys)
        if (key.t < t && (!earlier || key.t >= earlier->t)) earlier = &key;
      if (earlier) chosen = earlier->ease;
    }
    keys.push_back({t, v, chosen});
  }
  // Also puts an unsorted input in order; keys at the same time keep their relative order.
  std::stable_sort(keys.begin(), keys.end(), [](const KeyPoint& a, const KeyPoint& b) { return a.t < b.t; });
  return keys;
}

// The lanes must stay in the order of KeyProperty, because keyLane() uses the enum value as the
// index.
const std::vector<KeyLane>& keyLanes() {
  static const std::vector<KeyLane> lanes{
      {KeyProperty::x, "Left\u2013right", -0.5, 1.5},
      {KeyProperty::y, "Up\u2013down", -0.5, 1.5},
      {KeyProperty::scale, "Size", 0.1, 4},
      {KeyProperty::rotation, "Rotation", -180, 180},
      {KeyProperty::opacity, "Opacity", 0, 1},
  };
  return lanes;
}

const KeyLane& keyLane(KeyProperty property) { return keyLanes()[static_cast<std::size_t>(property)]; }

// Position and opacity start from the item's own values, so a first key there does not make it
// jump; scale and rotation start at neutral.
double firstKeyValue(KeyProperty property, const TrackItem& item) {
  switch (property) {
    case KeyProperty::x:
      return item.box.x;
    case KeyProperty::y:
      return item.box.y;
    case KeyProperty::scale:
      return 1;
    case KeyProperty::rotation:
      return 0;
    case KeyProperty::opacity:
      return item.opacity;
  }
  return 0;
}

}  // namespace brevanto
