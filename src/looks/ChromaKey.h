#pragma once
// Thread: any; the cube cache is process-wide behind a mutex. A green or blue
// screen keyed out by hue: the key record of the camera bubble's look, the two
// 48-point colour cubes a key yields (the matte: how much of a colour survives; the
// spill: the colour with the screen's channel held down), and the filter step that
// applies a cube to sRGB-encoded values.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/Json.h"
#include "picture/Filters.h"

namespace brevanto {

struct ChromaKey {
  enum class Screen { green, blue };
  static constexpr int kCubeSize = 48;
  static constexpr std::size_t kCells = 48 * 48 * 48;
  // At most this many keys' cubes are kept; one more empties the cache first.
  static constexpr std::size_t kKeptKeys = 9;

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

  struct Cubes {
    std::shared_ptr<const picture::ColorCube> matte, spill;
  };
  // The cubes of the key, from the cache or built and cached.
  Cubes cubeData() const;
  // The matte cube's value for one sRGB-encoded colour (0 removed, 1 kept).
  double survives(double r, double g, double b) const;

  // The cube looked up with the picture's sRGB-encoded values; the input's extent.
  static picture::Picture filter(const picture::Picture& image, const std::shared_ptr<const picture::ColorCube>& cube);

  // The number of keys whose cubes the cache holds, and emptying it (tests).
  static std::size_t cachedKeys();
  static void clearCache();
};

}  // namespace brevanto
