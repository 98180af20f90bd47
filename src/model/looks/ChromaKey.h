#pragma once
// Thread: any (pure). A green or blue screen keyed out by hue: the key record of
// the camera bubble's look, and how much of a colour survives it. The colour cubes
// that key pictures are built from it in looks/ChromaKey.h.

#include <optional>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct ChromaKey {
  enum class Screen { green, blue };

  Screen screen = Screen::green;
  double tolerance = 0.45;  // half-width of the removed hue band, in 60 degrees
  double softness = 0.4;    // width of the fade beyond it, in 30 degrees

  bool operator==(const ChromaKey&) const = default;

  // {"screen": "green" | "blue", "tolerance": number, "softness": number}; all three
  // are required. Nothing for anything else.
  static std::optional<ChromaKey> fromJson(const Json& j);
  Json toJson() const;
  // The bubble look's "chromaKey", when present and readable.
  static std::optional<ChromaKey> ofLook(const Json& look);
  static double keyHue(Screen s) { return s == Screen::green ? 120 : 225; }

  // How much of one sRGB-encoded colour the key keeps (0 removed, 1 kept).
  double survives(double r, double g, double b) const;
};

}  // namespace brevanto
