#pragma once
// Thread: any. Row helpers shared by the engine's nodes.

#include "picture/Raster.h"
#include "picture/Vector.h"

namespace brevanto::picture {

// Samples n pixels bilinearly from a raster, starting at raster-plane position
// (u, v) (pixel centres at whole numbers) and stepping by (du, dv) per pixel;
// transparent outside the raster.
void sampleBilinearRow(const Raster& r, double u, double v, double du, double dv, int n, float* out);
// One bilinear sample at a raster-plane position (pixel centres at whole numbers).
void sampleBilinear(const Raster& r, double u, double v, float* out);

// Source over, in place: inout = fg + inout (1 - fg alpha).
void sourceOverRow(const float* fg, float* inout, int n);
// Source over into another row: out = fg + bg (1 - fg alpha); `out` may be `bg`.
void sourceOverRow(const float* fg, const float* bg, float* out, int n);

// Row y of a small raster drawn k times larger bilinearly, pixel centres matched and
// transparent beyond the raster (the drawing back up of a soft blur), from x: the two
// small rows are mixed once over the small pixels the row needs, then each pixel is
// mixed from its two neighbours, with weights that come round every k pixels. Inline,
// so a node mixing several layers draws each back up inside its own pixel loop
// instead of through a row of its own.
class EnlargedRow {
 public:
  // `mixed` holds the mixed small pixels: 4 (n / k + 3) floats.
  EnlargedRow(const Raster& small, int k, int y, int x, int n, float* mixed);
  // The row's next pixel.
  [[gnu::always_inline]] Float4 next() {
    const Float4 a = *reinterpret_cast<const UnalignedFloat4*>(p_),
                 e = *reinterpret_cast<const UnalignedFloat4*>(p_ + 4);
    const Float4 v = a + (e - a) * (static_cast<float>(rem_) * step_);
    // Along the row the sample moves 2 of 2k a pixel: the remainder steps on, and the
    // small pixel with it each time it comes round.
    rem_ += 2;
    if (rem_ >= d_) rem_ -= d_, p_ += 4;
    return v;
  }

  // Output pixel X samples the small picture at (X + 0.5) / k - 0.5 = (2X + 1 - k) / 2k:
  // between small pixel below(X) and the next, phase(X) of the way.
  static int below(int X, int k) {
    const int q = 2 * X + 1 - k, d = 2 * k;
    return q >= 0 ? q / d : -((-q + d - 1) / d);
  }
  static float phase(int X, int k) {
    const int q = 2 * X + 1 - k, d = 2 * k;
    return static_cast<float>(q - below(X, k) * d) / static_cast<float>(d);
  }

 private:
  const float* p_;
  int rem_, d_;
  float step_;
};

}  // namespace brevanto::picture
