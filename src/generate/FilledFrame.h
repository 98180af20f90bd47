#pragma once
// Thread: any. Where a point picked on a reference picture lands in a frame the
// picture fills (scaled to cover the frame, the overhang cut equally from both sides).

namespace brevanto {

struct FramePoint {
  double x = 0;
  double y = 0;
  bool operator==(const FramePoint&) const = default;
};

// `x` and `y` are fractions of the picture (y from the bottom edge); the result is in
// frame pixels from the top-left, rounded and kept inside the frame. A picture
// without size gives the frame's centre, unrounded.
FramePoint pointInFilledFrame(double x, double y, double imageWidth, double imageHeight, double frameWidth,
                              double frameHeight);

}  // namespace brevanto
