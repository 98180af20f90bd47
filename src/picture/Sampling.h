#pragma once
// Thread: any. Row helpers shared by the engine's nodes.

#include "picture/Raster.h"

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

}  // namespace brevanto::picture
