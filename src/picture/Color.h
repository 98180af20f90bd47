#pragma once
// Thread: any. Colours of the picture engine: float32 RGBA, premultiplied, in linear
// light with sRGB primaries. Colours that looks name as plain values (0 to 1) are
// sRGB-encoded and come in through Color::srgb.

#include <cstdint>

namespace brevanto::picture {

struct Color {
  float r = 0, g = 0, b = 0, a = 0;

  bool operator==(const Color&) const = default;
  static Color clear() { return {}; }
  // sRGB-encoded components with an opacity, made linear and premultiplied.
  static Color srgb(double red, double green, double blue, double alpha = 1);
  // Linear components with an opacity, premultiplied.
  static Color linear(double red, double green, double blue, double alpha = 1);
};

// The sRGB transfer curve on one component.
float srgbToLinear(float v);
float linearToSrgb(float v);

// The linear values of the 256 8-bit sRGB levels.
const float* srgb8DecodeTable();
// The 8-bit sRGB levels of linear values in steps of 1 / (kSrgb8EncodeSteps - 1).
inline constexpr int kSrgb8EncodeSteps = 65536;
const std::uint8_t* srgb8EncodeTable();
// 8-bit sRGB levels as linear light in 16 bits (0...65535 for 0...1): the steps of
// the encoding table, so that a value made in 16 bits encodes as its float would.
const std::uint16_t* srgb8Linear16Table();
// Pixels in 16-bit linear light (encoding table indices), four components each with
// the fourth unused, as opaque 8-bit sRGB pixels: the levels of the encoding table.
void encodeOpaqueLinear16(const std::uint16_t* linear, int n, std::uint8_t* out);
// The 8-bit levels of n straight RGBA pixels through a table of 256 values, four
// components a pixel with the fourth made 0; returns the AND of the pixels' 32-bit
// words (whose top byte is 255 only when every pixel is opaque).
std::uint32_t wordsFromLevels(const std::uint8_t* src, int n, const std::uint16_t* table, std::uint16_t* out);

// An 8-bit sRGB component for a linear value (clamped to 0...1), rounded.
inline std::uint8_t linearToSrgb8(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return srgb8EncodeTable()[static_cast<int>(v * (kSrgb8EncodeSteps - 1) + 0.5f)];
}

}  // namespace brevanto::picture
