#include "picture/Color.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brevanto::picture {

float srgbToLinear(float v) {
  if (v <= 0.04045f) return v / 12.92f;
  return std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float v) {
  if (v <= 0.0031308f) return v * 12.92f;
  return 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

namespace {

std::array<float, 256> makeDecodeTable() {
  std::array<float, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = srgbToLinear(static_cast<float>(i) / 255.0f);
  return t;
}

const std::array<float, 256> kDecode = makeDecodeTable();

// The encode table is indexed by the linear value in steps of 1/65535: the sRGB
// curve's steepest slope (12.92) keeps every step well inside one 8-bit level.
constexpr int kEncodeSteps = kSrgb8EncodeSteps;

std::array<std::uint8_t, kEncodeSteps> makeEncodeTable() {
  std::array<std::uint8_t, kEncodeSteps> t{};
  for (int i = 0; i < kEncodeSteps; ++i) {
    const float v = linearToSrgb(static_cast<float>(i) / (kEncodeSteps - 1));
    t[i] = static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L));
  }
  return t;
}

const std::array<std::uint8_t, kEncodeSteps> kEncode = makeEncodeTable();

}  // namespace

const float* srgb8DecodeTable() { return kDecode.data(); }

const std::uint8_t* srgb8EncodeTable() { return kEncode.data(); }

Color Color::srgb(double red, double green, double blue, double alpha) {
  return linear(srgbToLinear(static_cast<float>(red)), srgbToLinear(static_cast<float>(green)),
                srgbToLinear(static_cast<float>(blue)), alpha);
}

Color Color::linear(double red, double green, double blue, double alpha) {
  const auto a = static_cast<float>(std::clamp(alpha, 0.0, 1.0));
  return {static_cast<float>(red) * a, static_cast<float>(green) * a, static_cast<float>(blue) * a, a};
}

}  // namespace brevanto::picture
