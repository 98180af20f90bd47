#pragma once
// Thread: any. Box passes over pictures held as plain rows of four floats a pixel,
// for work that keeps its own buffers from frame to frame instead of building a
// recipe: each pixel the mean of those `box.left` before it to `box.right` after,
// the edge pixels repeated outward. Nothing is allocated once `sums` has its size.

#include <vector>

#include "picture/Filters.h"

namespace brevanto::picture {

// Along every row of w x h pixels, rows packed one after another.
void boxAlongRows(const float* in, float* out, int w, int h, BlurBox box);
// Down every column, a whole row of running sums at a time (kept in `sums`).
void boxAlongColumns(const float* in, float* out, int w, int h, BlurBox box, std::vector<float>& sums);

}  // namespace brevanto::picture
