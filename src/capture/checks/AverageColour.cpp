/*
 * Averages the pixels of a rectangle given from the bottom left, and weighs such a mean into one
 * brightness value.
 */
#include "capture/checks/AverageColour.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

AverageColour averageColour(const QImage& image, const QRectF& rect) {
  const int width = image.width(), height = image.height();
  const int x0 = std::clamp(static_cast<int>(std::floor(rect.left())), 0, width);
  const int x1 = std::clamp(static_cast<int>(std::ceil(rect.right())), 0, width);
  // Rows counted from the top of the picture.
  const int y0 = std::clamp(static_cast<int>(std::floor(height - rect.bottom())), 0, height);
  // Flips the rows: in a picture 100 high, a rectangle from 0 to 10 covers rows 90 to 99.
  const int y1 = std::clamp(static_cast<int>(std::ceil(height - rect.top())), 0, height);
  // Also keeps the division by n below from being by zero.
  if (x1 <= x0 || y1 <= y0) return {};
  // The loop reads rows as 32-bit QRgb values, so other formats are converted first.
  const QImage rgb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                         ? image
                         : image.convertToFormat(QImage::Format_RGB32);
  double r = 0, g = 0, b = 0;
  for (int y = y0; y < y1; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = x0; x < x1; ++x) {
      r += qRed(row[x]);
      g += qGreen(row[x]);
      b += qBlue(row[x]);
    }
  }
  // Pixel count times 255, so an all-white area gives 1.
  const double n = static_cast<double>(x1 - x0) * (y1 - y0) * 255.0;
  return {r / n, g / n, b / n};
}

double luma(const AverageColour& c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; }

}  // namespace brevanto
