/*
 * Enhances a camera picture through a chain of filters in a fixed order: key light, highlights and
 * shadows, contrast, vibrance, then noise reduction, each fed by the one before. The settings are
 * bounded once at the start and the result is cropped back to the input's extent. areaLuma stands
 * apart: it renders pixels at once and measures their brightness.
 */
#include "looks/CameraEnhanceLook.h"

#include <algorithm>
#include <cmath>

#include "picture/Color.h"
#include "picture/Filters.h"

namespace brevanto {

namespace {

constexpr double kLeastKeyLight = 0.02;
constexpr double kFullLight = 0.55;  // face widths from the centre lit fully
constexpr double kNoLight = 1.7;     // and from which on not at all

}  // namespace

picture::Picture applyCameraEnhance(const picture::Picture& image, const CameraEnhance& raw,
                                    std::optional<FaceCentre> face) {
  const CameraEnhance e = raw.bounded();
  const double a = e.amount;
  if (a <= 0 || image.isEmpty()) return image;
  const picture::Rect E = image.extent();
  picture::Picture p = image;
  const double k = e.keyLight * a;
  if (k > kLeastKeyLight && e.faceWidth > 0) {
    // Each coordinate falls back on its own to the measured face when the given one is not finite.
    const double fx = face && std::isfinite(face->x) ? face->x : e.faceX;
    const double fy = face && std::isfinite(face->y) ? face->y : e.faceY;
    const double u = e.faceWidth * E.width;
    // Face positions count from the top and the picture from the bottom: fy 0.25 of 1080 rows
    // lands at y = 810.
    const picture::Point c{E.x + E.width * fx, E.y + (1 - fy) * E.height};
    // A face 0.2 wide in a 1920 picture is 384 pixels, so the light is full within about 211
    // pixels of the centre and gone at about 653.
    const picture::Picture mask =
        picture::radialGradient(c, kFullLight * u, kNoLight * u, picture::Color::linear(1, 1, 1),
                                picture::Color::linear(0, 0, 0))
            .cropped(E);
    p = picture::blendWithMask(picture::exposureAdjust(p, k), p, mask);
  }
  // Highlights are neutral at 1, so the distance from 1 is scaled: 0.8 at amount 0.5 gives 0.9.
  p = picture::highlightShadowAdjust(p, 1 - (1 - e.highlights) * a, e.shadows * a);
  // The ends and the middle stay fixed; c = 0.02 moves 0.25 to 0.23 and 0.75 to 0.77.
  if (const double c = e.contrast * a; c > 0)
    p = picture::toneCurve(p, {{0, 0}, {0.25, 0.25 - c}, {0.5, 0.5}, {0.75, 0.75 + c}, {1, 1}});
  if (e.vibrance > 0) p = picture::vibrance(p, e.vibrance * a);
  p = picture::noiseReduction(p, e.noise * a, e.sharpness * a);
  return p.cropped(E);
}

std::optional<double> areaLuma(const picture::Picture& image, const picture::Rect& rect) {
  const picture::Rect r = rect.intersected(image.extent());
  if (r.isEmpty() || r.isInfinite()) return std::nullopt;
  const picture::IRect region = r.pixelBounds();
  const picture::Raster px = picture::render(image, region);
  double sum[4] = {0, 0, 0, 0};
  const long n = static_cast<long>(region.width) * region.height;
  if (n <= 0) return std::nullopt;
  for (int y = 0; y < region.height; ++y) {
    const float* row = px.row(region.y + y);
    for (int x = 0; x < region.width; ++x)
      for (int c = 0; c < 4; ++c) sum[c] += row[4 * x + c];
  }
  // The mean of the premultiplied colour, then encoded: the area average's pixel.
  const double a = sum[3] / n;
  // A fully transparent area reads as black, which also keeps the division by a below from
  // dividing by zero.
  if (!(a > 0)) return 0.0;
  auto enc = [&](double v) { return picture::linearToSrgb(static_cast<float>(std::clamp(v / n / a, 0.0, 1.0))); };
  return 0.2126 * enc(sum[0]) + 0.7152 * enc(sum[1]) + 0.0722 * enc(sum[2]);
}

}  // namespace brevanto
