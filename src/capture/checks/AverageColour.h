#pragma once
// Thread: any (pure functions). Plain mean colours of a picture's rectangles, from
// which the checks before and during set-up judge the light on a face and a frame.

#include <QImage>
#include <QRectF>

namespace brevanto {

// The mean of each of R, G, B over a rectangle of the picture (whole pixels,
// bottom-left origin, clipped to the picture), as fractions of 255; black for an
// empty rectangle.
struct AverageColour {
  double red = 0, green = 0, blue = 0;
  bool operator==(const AverageColour&) const = default;
};
AverageColour averageColour(const QImage& image, const QRectF& pixelsFromBottomLeft);
// Rec. 709 luma of a colour.
double luma(const AverageColour& colour);

}  // namespace brevanto
