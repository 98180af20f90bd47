#pragma once
// Thread: any. Keyframes: lanes of keys that animate an item's position, size,
// rotation and opacity over the item's own time.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

enum class KeyProperty { x, y, scale, rotation, opacity };

enum class Easing { linear, easeIn, easeOut, easeInOut, smooth, snappy, overshoot };

// Eased progress for a progress in 0...1 (clamped; below 0 or not a number counts as 0).
double easingValue(Easing easing, double progress);

struct KeyPoint {
  double t = 0;                  // ms from the start of the item
  double v = 0;                  // value in the property's unit
  Easing ease = Easing::linear;  // curve of the move to the next key

  bool operator==(const KeyPoint&) const = default;

  static KeyPoint fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // The value of a lane (sorted by t) at a time; nothing for no lane or an empty one.
  static std::optional<double> interpolate(const std::vector<KeyPoint>* lane, double atMs);
  // The stored form of a lane: one key per time (the later one wins), ascending t.
  static std::vector<KeyPoint> normalized(const std::vector<KeyPoint>& keys);

  // The lanes of a short overlay that pops in and fades out over durationMs: a
  // scale lane that overshoots and settles, and an opacity lane that fades in over
  // 90 ms and out over the last 200 ms. Keyed by property name ("scale", "opacity").
  static std::map<std::string, std::vector<KeyPoint>> popKeyframes(double durationMs);
};

template <>
struct EnumTable<KeyProperty> {
  static constexpr std::array<std::pair<KeyProperty, std::string_view>, 5> entries{{
      {KeyProperty::x, "x"},
      {KeyProperty::y, "y"},
      {KeyProperty::scale, "scale"},
      {KeyProperty::rotation, "rotation"},
      {KeyProperty::opacity, "opacity"},
  }};
};

template <>
struct EnumTable<Easing> {
  static constexpr std::array<std::pair<Easing, std::string_view>, 7> entries{{
      {Easing::linear, "linear"},
      {Easing::easeIn, "ease-in"},
      {Easing::easeOut, "ease-out"},
      {Easing::easeInOut, "ease-in-out"},
      {Easing::smooth, "smooth"},
      {Easing::snappy, "snappy"},
      {Easing::overshoot, "overshoot"},
  }};
};

}  // namespace brevanto
