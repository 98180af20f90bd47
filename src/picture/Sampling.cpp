/*
 * Mixes up to four neighbouring raster pixels into each output pixel, counting pixels outside the
 * raster as transparent. A row that runs level through the raster settles its two source rows and
 * their weights once and then varies only the column; any other row goes pixel by pixel through
 * the single-sample function. Both paths overwrite the output, so it needs no clearing first.
 */
#include "picture/Sampling.h"

#include <algorithm>
#include <cmath>

namespace brevanto::picture {

void sampleBilinear(const Raster& r, double u, double v, float* out) {
  const IRect& b = r.bounds();
  out[0] = out[1] = out[2] = out[3] = 0;
  // A position less than one pixel outside still touches an edge pixel: with b.x = 0, u = -0.25
  // gives column 0 the weight 0.75. Written as a negation so that NaN also returns transparent,
  // before the casts to int.
  if (!(u > b.x - 1.0 && u < b.maxX() && v > b.y - 1.0 && v < b.maxY())) return;
  const double fu = std::floor(u), fv = std::floor(v);
  const int x0 = static_cast<int>(fu), y0 = static_cast<int>(fv);
  const float ax = static_cast<float>(u - fu), ay = static_cast<float>(v - fv);
  const float w[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
  const int xs[4] = {x0, x0 + 1, x0, x0 + 1}, ys[4] = {y0, y0, y0 + 1, y0 + 1};
  for (int k = 0; k < 4; ++k) {
    if (xs[k] < b.x || xs[k] >= b.maxX() || ys[k] < b.y || ys[k] >= b.maxY() || w[k] == 0) continue;
    const float* p = r.row(ys[k]) + 4 * (xs[k] - b.x);
    for (int c = 0; c < 4; ++c) out[c] += w[k] * p[c];
  }
}

void sampleBilinearRow(const Raster& r, double u, double v, double du, double dv, int n, float* out) {
  const IRect& b = r.bounds();
  const bool axisAligned = dv == 0;
  if (axisAligned) {
    const double fv = std::floor(v);
    // Clamped before the cast so that a far-off v fits an int; at both limits y0 and y0 + 1 still
    // lie outside the raster.
    const int y0 = static_cast<int>(std::clamp(fv, b.y - 2.0, b.maxY() + 1.0));
    const float ay = static_cast<float>(v - fv);
    const bool has0 = y0 >= b.y && y0 < b.maxY(), has1 = y0 + 1 >= b.y && y0 + 1 < b.maxY();
    const float* r0 = has0 ? r.row(y0) : nullptr;
    const float* r1 = has1 ? r.row(y0 + 1) : nullptr;
    const float w0 = has0 ? 1 - ay : 0, w1 = has1 ? ay : 0;
    for (int i = 0; i < n; ++i, u += du) {
      float* o = out + 4 * i;
      if (r0 != nullptr && r1 != nullptr && u >= b.x && u < b.maxX() - 1) {
        // Both columns of both rows inside the raster (most pixels): a pixel as one
        // vector, the same float operations on its four components at once.
        const double fu = std::floor(u);
        const int x0 = static_cast<int>(fu) - b.x;
        const float ax = static_cast<float>(u - fu);
        const float wx0 = 1 - ax, wx1 = ax;
        auto at = [](const float* p) { return Float4(*reinterpret_cast<const UnalignedFloat4*>(p)); };
        const Float4 p0 = at(r0 + 4 * x0), q0 = at(r0 + 4 * x0 + 4), p1 = at(r1 + 4 * x0), q1 = at(r1 + 4 * x0 + 4);
        *reinterpret_cast<UnalignedFloat4*>(o) = w0 * (wx0 * p0 + wx1 * q0) + w1 * (wx0 * p1 + wx1 * q1);
        continue;
      }
      o[0] = o[1] = o[2] = o[3] = 0;
      if (!(u > b.x - 1.0 && u < b.maxX()) || (r0 == nullptr && r1 == nullptr)) continue;
      const double fu = std::floor(u);
      const int x0 = static_cast<int>(fu) - b.x;
      const float ax = static_cast<float>(u - fu);
      // A column outside gets weight 0, and its index is clamped so that the read stays within the
      // row: with b.x = 0, width 10 and u = 9.25, wx0 is 0.75, wx1 is 0 and both indices are 36.
      const float wx0 = x0 >= 0 ? 1 - ax : 0, wx1 = x0 + 1 < b.width ? ax : 0;
      const int i0 = std::max(x0, 0) * 4, i1 = std::min(x0 + 1, b.width - 1) * 4;
      for (int c = 0; c < 4; ++c) {
        float s = 0;
        if (r0) s += w0 * (wx0 * r0[i0 + c] + wx1 * r0[i1 + c]);
        if (r1) s += w1 * (wx0 * r1[i0 + c] + wx1 * r1[i1 + c]);
        o[c] = s;
      }
    }
    return;
  }
  for (int i = 0; i < n; ++i, u += du, v += dv) sampleBilinear(r, u, v, out + 4 * i);
}

}  // namespace brevanto::picture
