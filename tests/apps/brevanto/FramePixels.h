#pragma once
// Reading rendered frames back: a pixel of a PNG file, and the level a linear-light
// mix of two 8-bit levels gives, as the compositor blends.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>

#include <QImage>
#include <QString>

namespace brevanto::testing {

inline bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// The red, green and blue levels of a pixel of a PNG file.
inline std::array<int, 3> rgbAt(const std::filesystem::path& png, int x, int y) {
  const QImage image(QString::fromStdString(png.string()));
  EXPECT_FALSE(image.isNull()) << png;
  if (image.isNull()) return {-1, -1, -1};
  const QRgb c = image.pixel(x, y);
  return {qRed(c), qGreen(c), qBlue(c)};
}

// The 8-bit level of a linear-light mix of two 8-bit levels.
inline int mixed(int a, int b, double t) {
  auto lin = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  const double l = lin(a) * (1 - t) + lin(b) * t;
  const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
  return static_cast<int>(std::lround(s * 255));
}

}  // namespace brevanto::testing
