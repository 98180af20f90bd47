/*
 * Draws stylised versions of a picture (dither, halftone, glyphs, two-ink print, ribbed glass,
 * pixel cells) and the black and white masks of three reveals. For an effect, a look is turned
 * into pixel sizes, the matching kernel is found by name in a fixed table, and a node runs it row
 * by row on an input read a margin wider than the output. A reveal goes through the same table,
 * but its kernel needs no input and its mask is rasterized at once. The kernels share one gamma
 * table that is read-only after its first use; RevealMaskCache keeps small masks by rounded
 * progress and size.
 */
#include "looks/FrameEffects.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "picture/Filters.h"
#include "picture/Node.h"
#include "picture/Sampling.h"

namespace brevanto {

namespace {

using picture::NodePtr;
using picture::Picture;

// ---- what every kernel shares ---------------------------------------------------------

struct V3 {
  float r, g, b;
};
constexpr V3 kPaper{0.89f, 0.85f, 0.73f};
constexpr V3 kInk{0.010f, 0.010f, 0.013f};

inline float fract(float x) { return x - std::floor(x); }
inline float mixf(float a, float b, float t) { return a + (b - a) * t; }
// The edges must differ, since their distance is the divisor. Below e0 the result is 0, above e1
// it is 1.
inline float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
// x^0.4545 from a table over the float's exponent and top seven mantissa bits,
// linear between entries: within an octave's 128th x^0.4545 bends by a few millionths
// of itself. Values the table does not span take pow.
class GammaTable {
 public:
  static constexpr int kMantissaBits = 7, kShift = 23 - kMantissaBits;
  // The span runs from 2^-40 up to, but not including, 2^8. That is 48 octaves of 128 steps, 6144
  // intervals.
  static constexpr std::uint32_t kFirst = (127u - 40u) << 23, kEnd = (127u + 8u) << 23;
  GammaTable() {
    // One entry more than there are intervals, because the lookup also reads v_[i + 1] in the last
    // one.
    const std::size_t n = ((kEnd - kFirst) >> kShift) + 1;
    v_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      v_[i] = static_cast<float>(std::pow(
          static_cast<double>(std::bit_cast<float>(kFirst + (static_cast<std::uint32_t>(i) << kShift))), 0.4545));
  }
  float operator()(float x) const {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(x);
    // Compared as bits, negative numbers carry the sign bit and so land above kEnd, and zero lands
    // below kFirst; both give 0. Positive values out of range take pow, and NaN stays NaN.
    if (b < kFirst || b >= kEnd) return x > 0 || std::isnan(x) ? std::pow(x, 0.4545f) : 0.0f;
    const std::uint32_t i = (b - kFirst) >> kShift;
    // The 16 bits under the index are the place between two entries. For x = 1 they are all zero
    // and i is 40 * 128 = 5120, so the result is that entry alone.
    const float t = static_cast<float>(b & ((1u << kShift) - 1)) * (1.0f / (1u << kShift));
    return v_[i] + (v_[i + 1] - v_[i]) * t;
  }

 private:
  std::vector<float> v_;
};
const GammaTable& gammaTable() {
  static const GammaTable table;
  return table;
}

// Brightness of a linear colour on a gamma scale, so thresholds sit closer to what the eye sees.
// Negative sums count as black. The row loops pass the table in and so skip the static's check at
// each pixel.
inline float luma(const float* c, const GammaTable& g = gammaTable()) {
  return g(std::max(0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2], 0.0f));
}
// The length of (x, y), without hypot's care for overflow (sizes here are pixels).
inline float length(float x, float y) { return std::sqrt(x * x + y * y); }
inline float hash(float x, float y) { return fract(std::sin(x * 12.9898f + y * 78.233f) * 43758.5453f); }

inline float bayer8(float fx, float fy) {
  // The second modulo brings negative positions into 0 to 7, as C++ gives -3 % 8 = -3, which
  // becomes 5.
  const int x = ((static_cast<int>(fx) % 8) + 8) % 8, y = ((static_cast<int>(fy) % 8) + 8) % 8;
  const int e = x ^ y;
  // Interleaves the bits of x ^ y and x, lowest bits first in weight, so the 64 cells take each
  // value from 0 to 63 once. Cell (0, 0) gives 0, (1, 1) gives 16, (0, 1) gives 32 and (1, 0)
  // gives 48. With the half added below, thresholds run from 1/128 to 127/128 and never reach 0 or
  // 1.
  const int v = (e & 1) << 5 | (x & 1) << 4 | (e & 2) << 2 | (x & 2) << 1 | (e & 4) >> 1 | (x & 4) >> 2;
  return (static_cast<float>(v) + 0.5f) / 64;
}

inline float vnoise(float x, float y) {
  const float ix = std::floor(x), iy = std::floor(y), fx = x - ix, fy = y - iy;
  // Eased weights are flat at both ends, so the noise shows no crease along the lines between its
  // cells.
  const float wx = fx * fx * (3 - 2 * fx), wy = fy * fy * (3 - 2 * fy);
  const float a = hash(ix, iy), b = hash(ix + 1, iy), c = hash(ix, iy + 1), d = hash(ix + 1, iy + 1);
  return mixf(mixf(a, b, wx), mixf(c, d, wx), wy);
}

// The picture's colour at a plane position (bilinear, as a shader's sampler reads).
inline void sampleAt(const picture::Raster& r, float x, float y, float* out) {
  // Pixel middles lie at half positions in the plane, so 0.5 comes off to get pixel indices: x =
  // 10.5 reads pixel 10 alone, and x = 11 an even mix of 10 and 11.
  const float u = x - 0.5f, v = y - 0.5f;
  const float fu = std::floor(u), fv = std::floor(v);
  const int x0 = static_cast<int>(fu), y0 = static_cast<int>(fv);
  const picture::IRect& b = r.bounds();
  if (x0 < b.x || y0 < b.y || x0 + 1 >= b.maxX() || y0 + 1 >= b.maxY()) {
    picture::sampleBilinear(r, static_cast<double>(u), static_cast<double>(v), out);  // at the edges
    return;
  }
  // All four pixels inside: no checks per tap.
  const float ax = u - fu, ay = v - fv;
  const float* p0 = r.row(y0) + 4 * (x0 - b.x);
  const float* p1 = r.row(y0 + 1) + 4 * (x0 - b.x);
  for (int k = 0; k < 4; ++k) {
    const float top = p0[k] + (p0[4 + k] - p0[k]) * ax, bottom = p1[k] + (p1[4 + k] - p1[k]) * ax;
    out[k] = top + (bottom - top) * ay;
  }
}

// sampleAt along one plane height: the rows and their weight found once.
class RowSampler {
 public:
  // Keeps a reference to the raster and pointers into its rows, so it must not outlive the raster.
  RowSampler(const picture::Raster& r, float y) : r_(r), b_(r.bounds()), y_(y) {
    const float v = y - 0.5f, fv = std::floor(v);
    const int y0 = static_cast<int>(fv);
    inside_ = y0 >= b_.y && y0 + 1 < b_.maxY();
    ay_ = v - fv;
    // Both pointers are shifted back by the raster's left edge, so operator() can index them with
    // a plane column directly. They are used only once x0 is known to lie inside.
    if (inside_) p0_ = r.row(y0) - 4 * b_.x, p1_ = r.row(y0 + 1) - 4 * b_.x;
  }
  void operator()(float x, float* out) const {
    const float u = x - 0.5f, fu = std::floor(u);
    const int x0 = static_cast<int>(fu);
    // Beside the raster's edges the full sampler takes over, so both ways of reading give the same
    // colours.
    if (!inside_ || x0 < b_.x || x0 + 1 >= b_.maxX()) {
      sampleAt(r_, x, y_, out);
      return;
    }
    const float ax = u - fu;
    const float *a = p0_ + 4 * x0, *c = p1_ + 4 * x0;
    for (int k = 0; k < 4; ++k) {
      const float top = a[k] + (a[4 + k] - a[k]) * ax, bottom = c[k] + (c[4 + k] - c[k]) * ax;
      out[k] = top + (bottom - top) * ay_;
    }
  }

 private:
  const picture::Raster& r_;
  picture::IRect b_;
  float y_, ay_ = 0;
  bool inside_ = false;
  const float *p0_ = nullptr, *p1_ = nullptr;
};

// The arguments a kernel is called with.
struct Args {
  // Each kernel reads only some of these. cell, grain, ribs and width are divisors and must be
  // above zero where they are read; frameEffectParams keeps cell at 1 or more and grain at 1.5 or
  // more for the kinds that use them.
  float cell = 0, keepColor = 0, amount = 1, ratio = 1.6f, shift = 0, grain = 1.5f, ribs = 8, width = 1;
  float progress = 0, unit = 1, cells = 4, scale = 18, edge = 0.04f;
  // The glass's columns 0 to columnCount - 1, worked out once.
  const struct GlassColumn* columns = nullptr;
  // Stays 0 for the other kernels. The columns belong to the KernelNode that holds these
  // arguments.
  int columnCount = 0;
};

// One output pixel at plane position (px, py): `here` is the input there, `src`
// the input read by position.
using KernelFn = void (*)(const picture::Raster* src, const float* here, float px, float py, const Args& a, float* out);

// The 45-degree grid of the halftone and its reveal: the turned position and the
// middle of its cell.
inline void halftoneCell(float px, float py, float cell, float* q, float* centre) {
  // 0.7071 is the sine and cosine of 45 degrees, so lengths are kept by the turn and a radius in
  // turned space is still in pixels.
  q[0] = 0.7071f * (px - py);
  q[1] = 0.7071f * (px + py);
  centre[0] = (std::floor(q[0] / cell) + 0.5f) * cell;
  centre[1] = (std::floor(q[1] / cell) + 0.5f) * cell;
}

// Whether a glyph of level 0 to 8 covers (x, y) of its unit cell.
bool glyphCovers(int level, float x, float y) {
  // Half the thickness of a stroke, in parts of the cell. Glyphs cover more of the cell as the
  // level rises, which is how brightness becomes texture; level 0 draws nothing.
  constexpr float w = 0.07f;
  auto horizontal = [&](float at) { return std::abs(y - at) <= w && std::abs(x - 0.5f) <= 0.32f; };
  auto vertical = [&](float at) { return std::abs(x - at) <= w && std::abs(y - 0.5f) <= 0.36f; };
  auto near = [&](float cx, float cy, float r) { return length(x - cx, y - cy) <= r; };
  switch (level) {
    case 1:
      return near(0.5f, 0.5f, 0.1f);
    case 2:
      return near(0.5f, 0.3f, 0.09f) || near(0.5f, 0.7f, 0.09f);
    case 3:
      return horizontal(0.5f);
    case 4:
      return horizontal(0.36f) || horizontal(0.64f);
    case 5:
      return horizontal(0.5f) || vertical(0.5f);
    case 6: {
      const float dx = x - 0.5f, dy = y - 0.5f;
      // The distance to a diagonal is |dx - dy| divided by the square root of 2, so 1.4 * w gives
      // the cross about the same stroke thickness as the straight glyphs.
      return (std::abs(dx - dy) <= 1.4f * w || std::abs(dx + dy) <= 1.4f * w) && std::abs(dx) <= 0.34f &&
             std::abs(dy) <= 0.38f;
    }
    case 7:
      return horizontal(0.36f) || horizontal(0.64f) || vertical(0.36f) || vertical(0.64f);
    case 8:
      return std::abs(x - 0.5f) <= 0.36f && std::abs(y - 0.5f) <= 0.42f;
    default:
      return false;
  }
}

void revealDither(const picture::Raster*, const float*, float px, float py, const Args& a, float* out) {
  const float cell = std::max(1.0f, 0.9f * a.unit);
  // The lowest threshold is 1/128, so nothing is lit at progress 0. The highest is about 0.992,
  // and the factor 1.02 passes it from a progress of about 0.973, so the mask is full before the
  // end.
  const float on = bayer8(std::floor(px / cell), std::floor(py / cell)) <= 1.02f * a.progress ? 1.0f : 0.0f;
  out[0] = out[1] = out[2] = on;
  out[3] = 1;
}

void revealHalftone(const picture::Raster*, const float*, float px, float py, const Args& a, float* out) {
  const float cell = a.unit * a.cells;
  float q[2], m[2];
  halftoneCell(px, py, cell, q, m);
  // A cell's corner lies 0.707 of its side from the middle, so the final radius of 0.75 reaches
  // past it and neighbouring dots run together.
  const float radius = a.progress * cell * 0.75f;
  const float on = 1 - smoothstep(radius - 1, radius + 1, length(q[0] - m[0], q[1] - m[1]));
  out[0] = out[1] = out[2] = on;
  out[3] = 1;
}

void revealInk(const picture::Raster*, const float*, float px, float py, const Args& a, float* out) {
  const float x = px / (a.unit * a.scale), y = py / (a.unit * a.scale);
  // The three weights add up to 1, so the noise stays between 0 and 1. The offsets keep the finer
  // layers from lining up with the coarse one at the origin.
  const float n =
      0.55f * vnoise(x, y) + 0.3f * vnoise(2.7f * x + 5, 2.7f * y + 5) + 0.15f * vnoise(9 * x + 11, 9 * y + 11);
  // The stretch carries the soft edge clear of the noise at both ends. With edge 0.04, progress 0
  // gives -0.06, below the lowest start of -0.04, so the mask is empty; progress 1 gives 1.06,
  // above the highest end of 1.04, so it is full.
  const float on = smoothstep(n - a.edge, n + a.edge, 1.12f * a.progress - 0.06f);
  out[0] = out[1] = out[2] = on;
  out[3] = 1;
}

// ---- the effects, a row at a time ----------------------------------------------------
//
// Per-pixel formulas, with what is constant along a row, a cell or a column worked
// out once there. `here` holds the row's n input pixels.

using RowFn = void (*)(const picture::Raster* src, const float* here, int y, int x, int n, const Args& a, float* out);

void ditherRow(const picture::Raster*, const float* here, int y, int x, int n, const Args& a, float* out) {
  const GammaTable& g = gammaTable();
  const float py = static_cast<float>(y) + 0.5f;
  const float fy = std::floor(py / a.cell);
  const bool keep = a.keepColor > 0.5f;
  for (int i = 0; i < n; ++i) {
    const float* c = here + 4 * i;
    float* o = out + 4 * i;
    const float t = bayer8(std::floor((static_cast<float>(x + i) + 0.5f) / a.cell), fy);
    float v[3];
    if (keep) {
      // Rounds each channel to thirds, up or down by the threshold. A channel of 0.5 gives
      // floor(1.5 + t) / 3: one third for t below 0.5 and two thirds otherwise, so over an 8 by 8
      // tile the average stays 0.5.
      for (int k = 0; k < 3; ++k) v[k] = std::floor(3 * c[k] + t) / 3;
    } else {
      const V3 pick = luma(c, g) > t ? kPaper : kInk;
      v[0] = pick.r, v[1] = pick.g, v[2] = pick.b;
    }
    for (int k = 0; k < 3; ++k) o[k] = mixf(c[k], v[k], a.amount);
    o[3] = c[3];
  }
}

void halftoneRow(const picture::Raster* src, const float* here, int y, int x, int n, const Args& a, float* out) {
  const GammaTable& g = gammaTable();
  const float py = static_cast<float>(y) + 0.5f;
  const bool keep = a.keepColor > 0.5f;
  const float paper[3] = {kPaper.r, kPaper.g, kPaper.b};
  // What the cell's sample gives, kept while the pixels stay in one cell.
  float lastCell[2] = {NAN, NAN}, radius = 0, inkColour[3] = {0, 0, 0};
  for (int i = 0; i < n; ++i) {
    const float px = static_cast<float>(x + i) + 0.5f;
    const float q[2] = {0.7071f * (px - py), 0.7071f * (px + py)};
    const float cell[2] = {std::floor(q[0] / a.cell), std::floor(q[1] / a.cell)};
    const float m[2] = {(cell[0] + 0.5f) * a.cell, (cell[1] + 0.5f) * a.cell};
    // lastCell starts as NaN, which equals nothing, so the row's first pixel is sure to take a
    // sample.
    if (cell[0] != lastCell[0] || cell[1] != lastCell[1]) {
      lastCell[0] = cell[0], lastCell[1] = cell[1];
      float c[4];
      // Turns the cell's middle back by 45 degrees into the plane. All rows crossing a cell read
      // this same point, so they agree on its dot.
      sampleAt(*src, 0.7071f * (m[0] + m[1]), 0.7071f * (m[1] - m[0]), c);
      const float dark = std::max(1 - luma(c, g), 0.0f);
      // A dot's area grows with the square of its radius, so the root makes the inked area follow
      // the darkness. Darkness 0.25 gives a radius of 0.3125 cells; full black gives 0.625, more
      // than half a cell, so dark dots overlap.
      radius = a.cell * 0.5f * std::sqrt(dark) * 1.25f;
      for (int k = 0; k < 3; ++k) inkColour[k] = keep ? 0.85f * c[k] : (k == 0 ? kInk.r : k == 1 ? kInk.g : kInk.b);
    }
    // The dot's rim fades over 1.6 pixels, whatever the cell's size, which keeps it from looking
    // jagged.
    const float ink = 1 - smoothstep(radius - 0.8f, radius + 0.8f, length(q[0] - m[0], q[1] - m[1]));
    const float* h = here + 4 * i;
    float* o = out + 4 * i;
    for (int k = 0; k < 3; ++k) o[k] = mixf(h[k], mixf(paper[k], inkColour[k], ink), a.amount);
    o[3] = h[3];
  }
}

void asciiRow(const picture::Raster* src, const float* here, int y, int x, int n, const Args& a, float* out) {
  const GammaTable& g = gammaTable();
  // Character cells are taller than wide: a cell 10 pixels wide is 16 high at the default ratio.
  const float sx = a.cell, sy = a.cell * a.ratio;
  const float py = static_cast<float>(y) + 0.5f;
  const float iy = std::floor(py / sy), vy = fract(py / sy);
  const bool keep = a.keepColor > 0.5f;
  const float ground[3] = {0.002f, 0.003f, 0.003f};
  float lastIx = NAN, ink[3] = {0, 0, 0};
  int level = 0;
  for (int i = 0; i < n; ++i) {
    const float px = static_cast<float>(x + i) + 0.5f;
    const float ix = std::floor(px / sx), vx = fract(px / sx);
    // One sample at the cell's middle decides its glyph and colour, so a glyph is not broken up by
    // detail inside its cell. The NaN start forces the first sample.
    if (ix != lastIx) {
      lastIx = ix;
      float c[4];
      sampleAt(*src, (ix + 0.5f) * sx, (iy + 0.5f) * sy, c);
      // Gives levels 0 to 8: a brightness of 0.5 becomes 0.575, times 9 is 5.175, so level 5. The
      // cap at 0.999 matters, because a level of 9 has no glyph and the brightest cells would come
      // out empty.
      level = static_cast<int>(9 * std::clamp(1.15f * luma(c, g), 0.0f, 0.999f));
      ink[0] = keep ? 1.2f * c[0] : 0.26f, ink[1] = keep ? 1.2f * c[1] : 1.0f, ink[2] = keep ? 1.2f * c[2] : 0.38f;
    }
    const float cover = glyphCovers(level, vx, 1 - vy) ? 1.0f : 0.0f;
    const float* h = here + 4 * i;
    float* o = out + 4 * i;
    for (int k = 0; k < 3; ++k) o[k] = mixf(h[k], mixf(ground[k], ink[k], cover), a.amount);
    o[3] = h[3];
  }
}

void risoRow(const picture::Raster* src, const float* here, int y, int x, int n, const Args& a, float* out) {
  const GammaTable& g = gammaTable();
  const float py = static_cast<float>(y) + 0.5f;
  // Paper fibres are 2.5 times as coarse as the ink's grain. Both rows of cells are fixed for the
  // whole pixel row, so only the column is tracked below.
  const float gy = std::floor(py / a.grain), fy = std::floor(py / (2.5f * a.grain));
  const float paper[3] = {kPaper.r, kPaper.g, kPaper.b};
  const float pink[3] = {1.0f, 0.107f, 0.26f}, blue[3] = {0.022f, 0.107f, 0.69f};
  // The grain's hashes change only from one grain cell to the next.
  float lastGx = NAN, lastFx = NAN, noiseA = 0, noiseB = 0, fibre = 0;
  // The second ink reads the picture moved right by shift and up by 0.6 of it in plane
  // coordinates, like a plate printed out of register.
  const RowSampler shifted(*src, py - 0.6f * a.shift);
  // In runs: what needs look-ups first, then the arithmetic, in plain loops.
  constexpr int kRun = 64;
  // Small fixed arrays on the stack, filled afresh for each run; the last run may use only part of
  // them.
  float inA[kRun], inB[kRun], fib[kRun];
  for (int start = 0; start < n; start += kRun) {
    const int m = std::min(kRun, n - start);
    for (int j = 0; j < m; ++j) {
      const int i = start + j;
      const float px = static_cast<float>(x + i) + 0.5f;
      float other[4];
      shifted(px + a.shift, other);
      const float gx = std::floor(px / a.grain), fx = std::floor(px / (2.5f * a.grain));
      if (gx != lastGx) {
        lastGx = gx;
        // Centred on zero, the noise moves the ink's darkness by at most 0.125 either way, so it
        // roughens a tone without shifting it.
        noiseA = (hash(gx, gy) - 0.5f) * 0.25f;
        // The offset of 17 cells gives the second ink a grain of its own; with the same hashes
        // both inks would speckle in the same places.
        noiseB = (hash(gx + 17, gy + 17) - 0.5f) * 0.25f;
      }
      if (fx != lastFx) {
        lastFx = fx;
        fibre = 0.96f + 0.04f * hash(fx, fy);
      }
      inA[j] = 1 - luma(here + 4 * i, g) + noiseA;
      inB[j] = 1 - luma(other, g) + noiseB;
      fib[j] = fibre;
    }
    for (int j = 0; j < m; ++j) {
      const float inkA = smoothstep(0.12f, 0.9f, inA[j]);
      const float inkB = smoothstep(0.2f, 0.95f, inB[j]);
      const float* h = here + 4 * (start + j);
      float* o = out + 4 * (start + j);
      for (int k = 0; k < 3; ++k) {
        // Inks multiply the paper's colour, as transparent layers do, so where both print the
        // result is darker than either. At full strength the first ink leaves green at 1 - 0.9 *
        // 0.893, about 0.2 of the paper's.
        const float v = paper[k] * fib[j] * mixf(1, pink[k], 0.9f * inkA) * mixf(1, blue[k], 0.9f * inkB);
        o[k] = mixf(h[k], v, a.amount);
      }
      o[3] = h[3];
    }
  }
}

// What the glass does to one column: where it reads, its shade and its edge light.
struct GlassColumn {
  float readX, shade, edge;
};
GlassColumn glassColumn(float px, const Args& a) {
  // Runs from -0.5 at a rib's left side to 0.5 at its right, with 0 in the middle.
  const float f = fract(px * a.ribs / a.width) - 0.5f;
  // Each rib squeezes a wider stretch of picture into itself. With width 800, 8 ribs and full
  // amount, a rib is 100 pixels wide; at px = 75, f is 0.25 and the read lands 30 pixels further
  // on, at 105. The amount scales the bend, the shade and the edge light themselves, so glassRow
  // does no mixing with the input.
  return {px + f * (a.width / a.ribs) * 1.2f * a.amount, 1 + (0.10f * std::cos(6.2832f * f) - 0.06f * f) * a.amount,
          smoothstep(0.42f, 0.5f, std::abs(f)) * 0.12f * a.amount};
}

void glassRow(const picture::Raster* src, const float*, int y, int x, int n, const Args& a, float* out) {
  const float py = static_cast<float>(y) + 0.5f;
  const int first = std::max(x, 0), end = std::min(x + n, a.columnCount);
  const RowSampler sample(*src, py);
  for (int i = 0; i < n; ++i) {
    const int px = x + i;
    // Columns outside the table are worked out on the spot by the same formula, so the result does
    // not depend on which way was taken.
    const GlassColumn col = px >= first && px < end ? a.columns[px] : glassColumn(static_cast<float>(px) + 0.5f, a);
    float c[4];
    sample(col.readX, c);
    float* o = out + 4 * i;
    for (int k = 0; k < 3; ++k) o[k] = c[k] * col.shade + col.edge;
    o[3] = 1;
  }
}

// A table entry sets one of the two functions and leaves the other null. KernelNode calls rowFn
// and MaskKernel calls fn, so each must be given a kernel of its own sort.
struct Kernel {
  KernelFn fn;   // the reveal masks, a pixel at a time
  RowFn rowFn;   // the effects
  bool samples;  // reads the picture by position, not only at its own pixel
};

// Made once, on first use, and only read afterwards.
const std::map<std::string, Kernel, std::less<>>& kernels() {
  static const std::map<std::string, Kernel, std::less<>> table{
      {"reveal_dither", {revealDither, nullptr, false}},
      {"reveal_halftone", {revealHalftone, nullptr, false}},
      {"reveal_ink", {revealInk, nullptr, false}},
      {"dither", {nullptr, ditherRow, false}},
      {"halftone", {nullptr, halftoneRow, true}},
      {"ascii", {nullptr, asciiRow, true}},
      {"riso", {nullptr, risoRow, true}},
      {"glass", {nullptr, glassRow, true}},
  };
  return table;
}

// The table's transparent comparison takes the view without building a string. The pointer stays
// good because the table is never changed; null means there is no such kernel.
const Kernel* kernelNamed(std::string_view name) {
  const auto& table = kernels();
  const auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

// A kernel run over an extent, on an input read around each output region by the
// margin (or at each pixel alone, for colour kernels).
class KernelNode final : public picture::Node {
 public:
  KernelNode(picture::Rect extent, NodePtr input, const Kernel& k, Args args, int margin)
      : Node(extent, {std::move(input)}), k_(k), args_(args), margin_(margin) {
    if (k_.rowFn == glassRow) {
      // The glass is the same down every column.
      const int w = static_cast<int>(std::ceil(std::max(0.0f, args_.width)));
      columns_.resize(static_cast<std::size_t>(w));
      for (int i = 0; i < w; ++i)
        columns_[static_cast<std::size_t>(i)] = glassColumn(static_cast<float>(i) + 0.5f, args_);
      // The arguments point into this node's own vector, so the vector must not be resized after
      // this, and a copied node would still point at the first one's columns.
      args_.columns = columns_.data(), args_.columnCount = w;
    }
  }
  Access access(int) const override { return k_.samples ? Access::raster : Access::rows; }
  picture::IRect inputRegion(int, const picture::IRect& r) const override { return r.outset(margin_, margin_); }
  void row(const picture::RowInputs& in, int y, int x, int n, float* out) const override {
    if (!k_.samples) {
      // fetch is given the output row as its buffer, so here and out may be the same memory.
      // ditherRow allows that, because it works out a pixel's new colour before writing it.
      k_.rowFn(nullptr, in.fetch(0, y, x, n, out), y, x, n, args_, out);
      return;
    }
    const picture::Raster& src = in.raster(0);
    const picture::IRect& b = src.bounds();
    // When the raster holds the whole run, its row is used directly without a copy.
    if (y >= b.y && y < b.maxY() && x >= b.x && x + n <= b.maxX()) {
      k_.rowFn(&src, src.row(y) + 4 * (x - b.x), y, x, n, args_, out);
      return;
    }
    // One buffer per thread, so rows drawn in parallel do not share it and its memory is reused.
    // assign clears the last row's pixels; whatever the raster does not cover stays transparent
    // black.
    thread_local std::vector<float> here;
    here.assign(4 * static_cast<std::size_t>(n), 0.0f);
    if (y >= b.y && y < b.maxY())
      for (int i = std::max(x, b.x); i < std::min(x + n, b.maxX()); ++i)
        std::copy_n(src.row(y) + 4 * (i - b.x), 4, here.data() + 4 * (i - x));
    k_.rowFn(&src, here.data(), y, x, n, args_, out);
  }

 private:
  Kernel k_;
  Args args_;
  int margin_;
  std::vector<GlassColumn> columns_;
};

// A generator kernel (no picture in) over an extent.
class MaskKernel final : public picture::RowKernel {
 public:
  MaskKernel(const Kernel& k, Args args) : k_(k), args_(args) {}
  void row(int y, int x, int n, float* out) const override {
    const float none[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i)
      k_.fn(nullptr, none, static_cast<float>(x + i) + 0.5f, static_cast<float>(y) + 0.5f, args_, out + 4 * i);
  }

 private:
  Kernel k_;
  Args args_;
};

// The cells of a pixellated picture, each the colour at its middle.
class PixellateNode final : public picture::Node {
 public:
  // A pixel lies at most half a cell from its cell's middle on each axis, so a reach of one cell
  // and a pixel also covers the neighbours that bilinear reading touches.
  PixellateNode(NodePtr input, picture::Point centre, double scale)
      : Node(input->extent(), {input}), c_(centre), s_(scale), reach_(static_cast<int>(std::ceil(scale)) + 1) {}
  Access access(int) const override { return Access::raster; }
  picture::IRect inputRegion(int, const picture::IRect& r) const override { return r.outset(reach_, reach_); }
  void row(const picture::RowInputs& in, int y, int x, int n, float* out) const override {
    const picture::Raster& src = in.raster(0);
    // The middle of the cell row holding y. With centre 0 and scale 10, y = 13 gives floor(1.35) =
    // 1 and so 15.
    const double v = c_.y + (std::floor((y + 0.5 - c_.y) / s_) + 0.5) * s_;
    double lastCell = NAN;  // the row's pixels in one cell share its sample
    for (int i = 0; i < n; ++i) {
      const double cell = std::floor((x + i + 0.5 - c_.x) / s_);
      if (cell == lastCell) {
        // Copies the pixel just written, so the loop has to run from left to right.
        std::copy_n(out + 4 * (i - 1), 4, out + 4 * i);
        continue;
      }
      lastCell = cell;
      // sampleBilinear counts in pixel indices, so half a pixel comes off both positions: a middle
      // at 15 is read at 14.5, evenly between pixels 14 and 15.
      picture::sampleBilinear(src, c_.x + (cell + 0.5) * s_ - 0.5, v - 0.5, out + 4 * i);
    }
  }

 private:
  picture::Point c_;
  double s_;
  int reach_;
};

Args revealArgs(std::string_view kind, double progress, double width, double height) {
  Args a;
  a.progress = static_cast<float>(progress);
  // One hundredth of the shorter side, so patterns keep their proportion at any size. A mask 960
  // by 540 gets a unit of 5.4 and halftone cells of 21.6 pixels.
  a.unit = static_cast<float>(std::min(width, height) / 100);
  if (kind == "halftone") a.cells = 4;
  if (kind == "ink") a.scale = 18, a.edge = 0.04f;
  return a;
}

bool isRevealKind(std::string_view kind) { return kind == "dither" || kind == "halftone" || kind == "ink"; }

}  // namespace

// Reveals count only under their full table names, such as reveal_ink. The pixel look has no
// entry, as it is drawn by pixellate.
bool hasEffectKernel(std::string_view name) { return kernelNamed(name) != nullptr; }

picture::Picture pixellate(const picture::Picture& input, picture::Point center, double scale) {
  // Written as a negation so that a scale of NaN is turned away too.
  if (input.isEmpty() || !(scale > 0)) return input;
  return Picture(std::make_shared<PixellateNode>(input.node(), center, scale));
}

FrameEffectParams frameEffectParams(const FrameEffectLook& e, double width, double height) {
  const float u = static_cast<float>(std::min(width, height) / 100);
  float s = static_cast<float>(FrameEffectLook::defaultSize(e.kind));
  // A size of NaN counts as 0, since clamp would pass it through into every size below.
  if (e.size) s = std::isnan(*e.size) ? 0.0f : static_cast<float>(std::clamp(*e.size, 0.0, 1.0));
  FrameEffectParams p;
  switch (e.kind) {
    case FrameEffectLook::Kind::dither:
      // Sizes follow the shorter side, with a floor in pixels for small pictures. At 1920 by 1080
      // with size 0.5, u is 10.8 and the cell (0.3 + 0.12) * 10.8, about 4.5 pixels.
      p.cell = std::max(1.0f, (0.6f * s + 0.12f) * u);
      break;
    case FrameEffectLook::Kind::halftone:
      p.cell = std::max(3.0f, (2.4f * s + 0.6f) * u);
      break;
    case FrameEffectLook::Kind::ascii:
      p.cell = std::max(4.0f, (2.3f * s + 0.7f) * u);
      break;
    case FrameEffectLook::Kind::riso:
      p.shift = (0.6f * s + 0.15f) * u;
      p.grain = std::max(1.5f, 0.3f * u);
      break;
    case FrameEffectLook::Kind::glass:
      // A larger size means wider ribs and so fewer of them: 48 at size 0, 8 at size 1.
      p.ribs = 40 * (1 - s) + 8;
      break;
    case FrameEffectLook::Kind::pixel: {
      const double sd =
          e.size ? (std::isnan(*e.size) ? 0.0 : std::clamp(*e.size, 0.0, 1.0)) : FrameEffectLook::defaultSize(e.kind);
      // Worked out again in double, as pixellate takes one: size 0.5 at 1080 gives 2.3 * 10.8 =
      // 24.84 pixels a cell.
      p.scale = std::max(2.0, (3.4 * sd + 0.6) * (std::min(width, height) / 100));
      break;
    }
  }
  return p;
}

picture::Picture renderFrameEffect(const picture::Picture& input, const FrameEffectLook& e, double width,
                                   double height) {
  double amount = e.amount;
  if (!(amount > 0) || !(width >= 1) || !(height >= 1)) return input;  // also an amount that is no number
  amount = std::min(amount, 1.0);
  const picture::Rect canvas{0, 0, width, height};
  const Picture cropped = input.cropped(canvas);
  const FrameEffectParams p = frameEffectParams(e, width, height);
  if (e.kind == FrameEffectLook::Kind::pixel) {
    // The edges are repeated first, because a cell cut by the border may have its middle outside
    // the canvas and would otherwise pick up transparency. The crop then brings the extent back to
    // the canvas.
    const Picture cells = pixellate(cropped.clampedToExtent(), {0, 0}, p.scale).cropped(canvas);
    return picture::dissolve(cells, cropped, 1 - amount).cropped(canvas);
  }
  const Kernel* k = kernelNamed(toText(e.kind));
  // The table's names have to match toText; a kind without a kernel leaves the picture as it was.
  if (!k) return input;
  Args a;
  a.amount = static_cast<float>(amount);
  a.keepColor = e.color ? 1.0f : 0.0f;
  a.cell = p.cell;
  a.shift = p.shift;
  a.grain = p.grain;
  a.ribs = p.ribs;
  a.width = static_cast<float>(width);
  // How far from its own pixel a kernel may read. It must cover the real reach, or samples would
  // miss pixels that the input was never asked for. A new kernel that reads by position needs a
  // case here.
  double margin = 0;
  switch (e.kind) {
    case FrameEffectLook::Kind::halftone:
      margin = 2 * p.cell;
      break;
    case FrameEffectLook::Kind::ascii:
      margin = 2 * p.cell * a.ratio;
      break;
    case FrameEffectLook::Kind::riso:
      margin = 2 * p.shift + 2;
      break;
    case FrameEffectLook::Kind::glass:
      // A whole rib, where the bend moves a read by at most 0.6 of one.
      margin = width / p.ribs;
      break;
    default:
      break;
  }
  // Kernels that read by position can land outside the canvas, so they get repeated edges; dither
  // reads its own pixel alone and needs none.
  const Picture source = k->samples ? cropped.clampedToExtent() : cropped;
  // The extra pixel is for the second tap of bilinear reading: a halftone cell of 20 gives a
  // margin of 40 and a reach of 41.
  const int reach = static_cast<int>(std::ceil(margin)) + 1;
  return Picture(
             std::make_shared<KernelNode>(canvas, source.node() ? source.node() : picture::nothingNode(), *k, a, reach))
      .cropped(canvas);
}

std::optional<picture::Picture> revealMask(std::string_view kind, double progress, int width, int height) {
  if (!isRevealKind(kind) || width < 1 || height < 1) return std::nullopt;
  // Callers pass the short kind, and the prefix keeps the reveal called dither apart from the
  // effect of that name.
  const Kernel* k = kernelNamed(fmt::format("reveal_{}", kind));
  if (!k) return std::nullopt;
  const picture::Rect extent{0, 0, static_cast<double>(width), static_cast<double>(height)};
  return picture::rasterized(
      picture::kernel(extent, std::make_shared<MaskKernel>(*k, revealArgs(kind, progress, width, height))));
}

std::optional<picture::Picture> revealImage(std::string_view kind, double progress, double width, double height) {
  // The negated comparisons refuse NaN as well, and the upper bound keeps the conversions to int
  // below in range.
  if (!(width >= 1) || !(height >= 1) || !(width <= 1e5) || !(height <= 1e5)) return std::nullopt;
  // The mask is drawn at half size, a quarter of the pixels, and scaled up. Odd sizes round up:
  // 1081 gives 541, and the scale of 1081 / 541 brings it back exactly.
  const double w2 = std::ceil(width / 2), h2 = std::ceil(height / 2);
  auto mask = revealMask(kind, progress, static_cast<int>(w2), static_cast<int>(h2));
  if (!mask) return std::nullopt;
  // Scaled with its edges repeated, so the border pixels are not half transparent.
  return mask->clampedToExtent()
      .transformed(picture::Affine::scale(width / w2, height / h2))
      .cropped({0, 0, width, height});
}

std::optional<std::string> RevealMaskCache::key(std::string_view kind, double progress, double width, double height) {
  if (!isRevealKind(kind)) return std::nullopt;
  if (!std::isfinite(progress) || !std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
  if (progress < 0 || progress > 1 || width < 1 || height < 1 || width > kLargestPreviewSide ||
      height > kLargestPreviewSide)
    return std::nullopt;
  // Progress is kept in tenths, so a sweep needs at most eleven masks for a kind and size: 0.34
  // becomes 3, and ink at 64 by 36 has the key ink-3-64x36.
  const long q = std::lround(progress * 10);
  return fmt::format("{}-{}-{}x{}", kind, q, static_cast<long>(width), static_cast<long>(height));
}

std::optional<picture::Picture> RevealMaskCache::mask(std::string_view kind, double progress, double width,
                                                      double height) {
  const auto k = key(kind, progress, width, height);
  if (!k) return std::nullopt;
  if (auto it = masks_.find(*k); it != masks_.end()) return it->second;
  const long q = std::lround(progress * 10);
  // Drawn at the rounded progress, not the one asked for, so a mask fits every request that shares
  // its key. It has four times the asked size along each side.
  auto made = revealMask(kind, static_cast<double>(q) / 10, static_cast<int>(4 * width), static_cast<int>(4 * height));
  if (!made) return std::nullopt;
  // Everything is dropped at once when the count has passed the limit, and the new mask goes in
  // afterwards, so the map holds at most kPreviewMasks + 1.
  if (masks_.size() > kPreviewMasks) masks_.clear();
  masks_.emplace(*k, *made);
  return made;
}

}  // namespace brevanto
