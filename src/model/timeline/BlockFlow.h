#pragma once
// Thread: any (plain values). The camera's motion between two small grey pictures
// of a drone clip: blocks matched coarse-to-fine, fitted to one whole-frame shift,
// zoom and turn.

#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto::BlockFlow {

// A matched block: its centre from the frame's centre and how far it moved from the
// first picture to the second, all in frame widths; rows grow downwards.
struct Vector {
  double x = 0, y = 0, u = 0, v = 0;
  bool operator==(const Vector&) const = default;
};

// Shift (frame widths), zoom (positive as the picture grows from the middle) and
// turn (positive clockwise on screen).
struct Motion {
  double tx = 0, ty = 0, zoom = 0, rotation = 0;
  bool operator==(const Motion&) const = default;
  Motion per(double seconds) const { return {tx / seconds, ty / seconds, zoom / seconds, rotation / seconds}; }
};
Json toJson(const Motion& motion);
// None of the four missing or not a number gives the zero motion.
Motion motionFromJson(const Json& j);

// Row-major grey values 0...1.
struct Plane {
  std::vector<float> values;
  int width = 0, height = 0;
};
// Each pixel the mean of a 2 × 2 square; the odd last row and column are dropped.
Plane halved(const std::vector<float>& image, int width, int height);

// The vectors of the textured blocks of `block` pixels, searched `search` half-size
// pixels around: none when the pictures differ in size, are under four blocks wide or
// high, or the block is under 2 pixels.
std::vector<Vector> vectors(const std::vector<float>& from, const std::vector<float>& to, int width, int height,
                            int block, int search);
// The least-squares similarity motion of the vectors; zero for fewer than six.
Motion motion(const std::vector<Vector>& vectors);

}  // namespace brevanto::BlockFlow
