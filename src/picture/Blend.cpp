// Blends, dissolves, masks and colour operations: row nodes over their inputs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "picture/Color.h"
#include "picture/Filters.h"
#include "picture/Node.h"
#include "picture/SrgbCurves.h"
#include "picture/Vector.h"

namespace brevanto::picture {

namespace {

// A transparent pixel has no colour to recover, so it gives 0 instead of a division by zero.
inline float unpremul(float c, float a) { return a > 0 ? c / a : 0.0f; }

// The blended value of one component, from the background's cb and the source's cs, both
// unpremultiplied. The mode is a template argument, so the choice is made when compiling and not
// for each component.
template <BlendMode M>
inline float blendB(float cb, float cs) {
  if constexpr (M == BlendMode::multiply) return cb * cs;
  if constexpr (M == BlendMode::screen) return cb + cs - cb * cs;
  // Multiplies by 2cb over a dark background and screens with 2cb - 1 over a light one, so the
  // background decides. A source of 0.5 leaves the background as it is: 0.25 stays 0.25 and 0.75
  // stays 0.75. hardLight is the same with the two swapped.
  if constexpr (M == BlendMode::overlay) return cb <= 0.5f ? cs * 2 * cb : cs + (2 * cb - 1) - cs * (2 * cb - 1);
  if constexpr (M == BlendMode::hardLight) return cs <= 0.5f ? cb * 2 * cs : cb + (2 * cs - 1) - cb * (2 * cs - 1);
  if constexpr (M == BlendMode::softLight) {
    // A source of 0.5 makes the factor 0 and returns the background; darker sources pull it down,
    // lighter ones raise it towards d.
    if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
    // The two pieces meet at 0.25, where both give 0.5, so there is no step in the tones.
    const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
    return cb + (2 * cs - 1) * (d - cb);
  }
  if constexpr (M == BlendMode::darken) return std::min(cb, cs);
  if constexpr (M == BlendMode::lighten) return std::max(cb, cs);
  if constexpr (M == BlendMode::difference) return std::abs(cb - cs);
  if constexpr (M == BlendMode::exclusion) return cb + cs - 2 * cb * cs;
  if constexpr (M == BlendMode::colorDodge) {
    // The order of the tests matters: black stays black even under a full source, and only then
    // does a full source give 1, which also keeps the division from a zero. A background of 0.25
    // under 0.5 becomes 0.5.
    if (cb <= 0) return 0;
    if (cs >= 1) return 1;
    return std::min(1.0f, cb / (1 - cs));
  }
  if constexpr (M == BlendMode::colorBurn) {
    // The mirror of the dodge: white stays white even under a black source, and a black source is
    // caught before it divides. A background of 0.75 under 0.5 becomes 0.5.
    if (cb >= 1) return 1;
    if (cs <= 0) return 0;
    return 1 - std::min(1.0f, (1 - cb) / cs);
  }
  return cs;
}

// Works on premultiplied rows. The source shows alone where the background is clear, the
// background alone where the source is clear, and the blended colour is weighted by the product of
// the opacities.
template <BlendMode M>
void blendRow(const float* s, const float* b, float* out, int n) {
  for (int i = 0; i < n; ++i) {
    const float as = s[4 * i + 3], ab = b[4 * i + 3];
    for (int c = 0; c < 3; ++c) {
      const float cs = s[4 * i + c], cb = b[4 * i + c];
      const float mixed = as * ab * blendB<M>(unpremul(cb, ab), unpremul(cs, as));
      // With a source opacity of 0.5 over an opaque background, the source's own term vanishes,
      // half the background stays and the blend supplies the other half.
      out[4 * i + c] = cs * (1 - ab) + cb * (1 - as) + mixed;
    }
    // The coverage of the two together: 0.5 over 0.5 gives 0.75.
    out[4 * i + 3] = as + ab - as * ab;
  }
}

using BlendRowFn = void (*)(const float*, const float*, float*, int);

// Adds the four stored components, opacity among them, without a clamp. It has blendRow's
// signature so that BlendNode can run it as it does a blend.
void additionRow(const float* s, const float* b, float* out, int n) {
  for (int i = 0; i < 4 * n; ++i) out[i] = s[i] + b[i];
}

// Picks the row function once, when the node is made, so the inner loop holds no switch.
BlendRowFn blendFunction(BlendMode m) {
  switch (m) {
    case BlendMode::multiply:
      return blendRow<BlendMode::multiply>;
    case BlendMode::screen:
      return blendRow<BlendMode::screen>;
    case BlendMode::overlay:
      return blendRow<BlendMode::overlay>;
    case BlendMode::softLight:
      return blendRow<BlendMode::softLight>;
    case BlendMode::hardLight:
      return blendRow<BlendMode::hardLight>;
    case BlendMode::darken:
      return blendRow<BlendMode::darken>;
    case BlendMode::lighten:
      return blendRow<BlendMode::lighten>;
    case BlendMode::difference:
      return blendRow<BlendMode::difference>;
    case BlendMode::exclusion:
      return blendRow<BlendMode::exclusion>;
    case BlendMode::colorDodge:
      return blendRow<BlendMode::colorDodge>;
    case BlendMode::colorBurn:
      return blendRow<BlendMode::colorBurn>;
  }
  // Reached only by a value outside the cases above.
  return blendRow<BlendMode::multiply>;
}

class BlendNode final : public Node {
 public:
  // The union of the extents, because each picture still shows where the other is clear.
  BlendNode(BlendRowFn fn, NodePtr source, NodePtr background)
      : Node(source->extent().united(background->extent()), {source, background}), fn_(fn) {}
  NodePtr withInputs(std::vector<NodePtr> in) const override {
    return std::make_shared<BlendNode>(fn_, std::move(in[0]), std::move(in[1]));
  }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    // Two rows of scratch, one for each input, as both must stay readable while `out` is written.
    RowInputs::Scratch a(in), b(in);
    const float* s = in.fetch(0, y, x, n, a.data());
    const float* bg = in.fetch(1, y, x, n, b.data());
    fn_(s, bg, out, n);
  }

 private:
  BlendRowFn fn_;
};

class DissolveNode final : public Node {
 public:
  // `from` comes first and `to` second. withInputs and row rely on that order.
  DissolveNode(NodePtr from, NodePtr to, float t) : Node(from->extent().united(to->extent()), {from, to}), t_(t) {}
  NodePtr withInputs(std::vector<NodePtr> in) const override {
    return std::make_shared<DissolveNode>(std::move(in[0]), std::move(in[1]), t_);
  }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    RowInputs::Scratch a(in), b(in);
    const float* f = in.fetch(0, y, x, n, a.data());
    const float* g = in.fetch(1, y, x, n, b.data());
    const float k = 1 - t_, t = t_;
    // Mixes premultiplied values, so a transparent pixel brings no colour with it. At t = 0.25 the
    // result is three quarters of `from` and one quarter of `to`.
    for (int i = 0; i < 4 * n; ++i) out[i] = f[i] * k + g[i] * t;
  }

 private:
  float t_;
};

class MaskNode final : public Node {
 public:
  // The input can show only where the mask reaches, while the background shows over its whole
  // extent.
  MaskNode(NodePtr input, NodePtr background, NodePtr mask, bool byAlpha)
      : Node(input->extent().intersected(mask->extent()).united(background->extent()), {input, background, mask}),
        byAlpha_(byAlpha) {}
  NodePtr withInputs(std::vector<NodePtr> in) const override {
    return std::make_shared<MaskNode>(std::move(in[0]), std::move(in[1]), std::move(in[2]), byAlpha_);
  }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    // A row of floats need not be aligned for a vector, so pixels are read and written through the
    // unaligned type.
    auto at = [](const float* p) { return Float4(*reinterpret_cast<const UnalignedFloat4*>(p)); };
    if (inputs()[1]->bounds().isEmpty()) {
      // Nothing underneath (a picture cut out by its mask): the input scaled by the
      // mask, made where it goes, and left as it is where the mask is whole.
      RowInputs::Scratch c(in);
      const float* s = in.fetch(0, y, x, n, out);
      const float* m = in.fetch(2, y, x, n, c.data());
      for (int i = 0; i < n; ++i) {
        const float* mp = m + 4 * i;
        // The weight is the mask's opacity or the luma of its stored colour. That colour is
        // premultiplied, so a half-opaque white counts as 0.5.
        const float k = byAlpha_ ? mp[3] : 0.2126f * mp[0] + 0.7152f * mp[1] + 0.0722f * mp[2];
        // A pixel may be left alone only if the mask is 1 and the input already lies in `out`.
        // When fetch returns another buffer, whole pixels must be copied as well.
        if (k != 1.0f || s != out) *reinterpret_cast<UnalignedFloat4*>(out + 4 * i) = at(s + 4 * i) * k;
      }
      return;
    }
    RowInputs::Scratch a(in), b(in), c(in);
    const float* s = in.fetch(0, y, x, n, a.data());
    const float* bg = in.fetch(1, y, x, n, b.data());
    const float* m = in.fetch(2, y, x, n, c.data());
    // A pixel as one vector: the same operations on its four components at once.
    for (int i = 0; i < n; ++i) {
      const float* mp = m + 4 * i;
      const float k = byAlpha_ ? mp[3] : 0.2126f * mp[0] + 0.7152f * mp[1] + 0.0722f * mp[2];
      // A weight of 0 gives the background, 1 the input, and 0.5 the middle of the two. Opacity is
      // mixed the same way as the colours.
      const Float4 under = at(bg + 4 * i);
      *reinterpret_cast<UnalignedFloat4*>(out + 4 * i) = under + (at(s + 4 * i) - under) * k;
    }
  }
  // Where the mask's opacity is whole, the input shows unchanged (what lies under
  // it is multiplied by nothing).
  OpaqueRun opaqueRun(int y, int x0, int x1) const override {
    // Only an opacity mask is searched for whole stretches; a mask read by luma reports an empty
    // run.
    if (!byAlpha_) return {x0, x0, nullptr};
    // Steps through the input's opaque runs until one overlaps a stretch where the mask is whole.
    // An input opaque over 0...10 with a mask whole over 4...8 gives 4...8. Later stretches are
    // left for another call.
    for (int a = x0; a < x1;) {
      const OpaqueRun r = inputs()[0]->opaqueRun(y, a, x1);
      if (r.isEmpty()) break;
      const auto [m0, m1] = inputs()[2]->wholeSpan(y, r.begin, r.end);
      // The pixels there are the input's own, so the run keeps the input's maker instead of naming
      // this node.
      if (m1 > m0) return {m0, m1, r.maker};
      // The run was not empty, so its end lies further on and the loop comes to a stop.
      a = r.end;
    }
    return {x0, x0, nullptr};
  }

 private:
  bool byAlpha_;
};

class ColorMatrixNode final : public Node {
 public:
  ColorMatrixNode(NodePtr input, const ColorMatrix& m) : Node(input->extent(), {input}), m_(m) {
    // Turns the matrix round: a row holds the weights for one output, while a column holds what
    // one input component adds to the four outputs, which suits a vector sum. The pointers refer
    // to the member copy, not to the argument.
    const std::array<float, 4>* rows[4] = {&m_.r, &m_.g, &m_.b, &m_.a};
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) columns_[c][k] = (*rows[k])[c];
    for (int k = 0; k < 4; ++k) bias_[k] = m_.bias[k];
  }
  NodePtr withInputs(std::vector<NodePtr> in) const override {
    return std::make_shared<ColorMatrixNode>(std::move(in[0]), m_);
  }
  // A pixel as one vector, the matrix by its columns: each output component is the
  // same sum in the same order as row by row.
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    const float* p = in.fetch(0, y, x, n, out);
    for (int i = 0; i < n; ++i) {
      const Float4 v = *reinterpret_cast<const UnalignedFloat4*>(p + 4 * i);
      const float a = v[3];
      // Opaque pixels, the most common, skip the division.
      const float inv = a == 1 ? 1.0f : a > 0 ? 1 / a : 0.0f;
      // Colours enter unpremultiplied, opacity as it is, and the bias last. A transparent pixel
      // enters with colours of 0, so the bias can still give it a colour.
      Float4 o = columns_[0] * (v[0] * inv) + columns_[1] * (v[1] * inv) + columns_[2] * (v[2] * inv) +
                 columns_[3] * a + bias_;
      // The new opacity is clamped, since the colours are premultiplied by it; the colours
      // themselves are not clamped.
      const float oa = std::clamp(o[3], 0.0f, 1.0f);
      o *= oa;
      // Set after the multiplication, which has squared the opacity in this place.
      o[3] = oa;
      *reinterpret_cast<UnalignedFloat4*>(out + 4 * i) = o;
    }
  }

 private:
  ColorMatrix m_;
  Float4 columns_[4]{}, bias_{};
};

class CubeNode final : public Node {
 public:
  // Needs a size of at least 2 and three floats for each point, which colorCube checks before it
  // makes the node.
  CubeNode(NodePtr input, std::shared_ptr<const ColorCube> cube)
      : Node(input->extent(), {input}), cube_(std::move(cube)) {
    // Each point padded to four floats: a corner of the look-up is one vector.
    const std::size_t points = cube_->rgb.size() / 3;
    points_.resize(points);
    for (std::size_t i = 0; i < points; ++i)
      points_[i] = Float4{cube_->rgb[3 * i], cube_->rgb[3 * i + 1], cube_->rgb[3 * i + 2], 0};
    const float last = static_cast<float>(cube_->size - 1);
    // Worked out once for the 256 levels. In a table of size 33, level 128 falls at 16.06: cell
    // 16, fraction 0.06. Level 255 falls at 32 and is held in cell 31 with a fraction of 1, so the
    // point after a cell always exists.
    for (int v = 0; v < 256; ++v) {
      const float at = static_cast<float>(v) / 255.0f * last;
      cell8_[v] = std::min(static_cast<int>(at), cube_->size - 2);
      fraction8_[v] = at - static_cast<float>(cell8_[v]);
    }
    // The path through 8-bit levels works on encoded colours and cannot hold a value outside
    // 0...1, so one such table entry rules it out.
    levelsSuffice_ = cube_->srgbEncoded &&
                     std::all_of(cube_->rgb.begin(), cube_->rgb.end(), [](float v) { return v >= 0 && v <= 1; });
  }
  NodePtr withInputs(std::vector<NodePtr> in) const override {
    return std::make_shared<CubeNode>(std::move(in[0]), cube_);
  }
  // In three passes over the row, each pixel a short chain of work apart from its
  // neighbours: where each colour falls in the table, the look-up, the decoding.
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    // The cheap path is tried first; if it declines, the row is made in floats below.
    if (rowFromLevels(in, y, x, n, out)) return;
    const float* p = in.fetch(0, y, x, n, out);
    const bool srgb = cube_->srgbEncoded;
    const int size = cube_->size;
    const float last = static_cast<float>(size - 1);
    // Red runs fastest in the table, then green, then blue. One step in green skips `size` points,
    // and one step in blue skips size squared.
    const std::ptrdiff_t dg = size, db = static_cast<std::ptrdiff_t>(size) * size;
    // Per pixel: the fractions within its cell, and the cell's first point (-1 for
    // a transparent pixel).
    RowInputs::Scratch scratch(in);
    // Four slots a pixel: three fractions, and in the fourth the bits of an integer index, which
    // is why it is written and read by memcpy.
    float* cells = scratch.data();
    const float* enc = encodeTable();
    for (int i = 0; i < n; ++i) {
      const float a = p[4 * i + 3];
      const float unpremultiply = a > 0 ? 1 / a : 0.0f;
      std::int32_t at = 0;
      for (int k = 0; k < 3; ++k) {
        float v = p[4 * i + k] * unpremultiply;
        v = v > 0 ? std::min(v, 1.0f) : 0.0f;  // NaN too becomes 0
        if (srgb) v = curveAt(enc, kEncodeSteps, std::sqrt(v));
        const float pos = v * last;
        // The last cell also holds the top edge, at a fraction of 1.
        const int cell = std::min(static_cast<int>(pos), size - 2);
        cells[4 * i + k] = pos - static_cast<float>(cell);
        // Adds up the index of the cell's lowest corner. In a table of size 33, cell 2 in red, 1
        // in green and 0 in blue give 2 + 33 = 35.
        at += static_cast<std::int32_t>(cell * (k == 0 ? 1 : k == 1 ? dg : db));
      }
      if (!(a > 0)) at = -1;
      std::memcpy(cells + 4 * i + 3, &at, sizeof at);
    }
    for (int i = 0; i < n; ++i) {
      std::int32_t at;
      std::memcpy(&at, cells + 4 * i + 3, sizeof at);
      // Read before the pixel is written below, because p may be the same buffer as `out`.
      const float a = p[4 * i + 3];
      if (at < 0) {
        std::memset(out + 4 * i, 0, 4 * sizeof(float));
        continue;
      }
      const float* f = cells + 4 * i;
      const Float4* c = points_.data() + at;
      // The eight corners are mixed along red into four values, along green into two and along
      // blue into one. Cells end at size - 2, so the neighbour one step on is inside the table in
      // each direction.
      const Float4 c00 = c[0] + (c[1] - c[0]) * f[0], c10 = c[dg] + (c[dg + 1] - c[dg]) * f[0];
      const Float4 c01 = c[db] + (c[db + 1] - c[db]) * f[0];
      const Float4 c11 = c[db + dg] + (c[db + dg + 1] - c[db + dg]) * f[0];
      const Float4 c0 = c00 + (c10 - c00) * f[1], c1 = c01 + (c11 - c01) * f[1];
      const Float4 o = c0 + (c1 - c0) * f[2];
      // The colour is still encoded and unpremultiplied here; the last pass decodes it and
      // multiplies it by the opacity kept beside it.
      out[4 * i] = o[0], out[4 * i + 1] = o[1], out[4 * i + 2] = o[2], out[4 * i + 3] = a;
    }
    const float* dec = decodeTable();
    for (int i = 0; i < n; ++i) {
      const float a = out[4 * i + 3];
      for (int k = 0; k < 3; ++k) {
        float v = out[4 * i + k];
        // A table may hold values past the ends; those take the curve itself.
        if (srgb) v = v >= 0 && v <= 1 ? curveAt(dec, kDecodeSteps, v) : srgbToLinear(v);
        out[4 * i + k] = v * a;
      }
    }
  }

  // A table of encoded colours on an opaque run that comes in 8 bits maps those
  // 8-bit levels straight to 8-bit levels, without light-linear floats between.
  OpaqueRun opaqueRun(int y, int x0, int x1) const override {
    // The 8-bit levels are encoded values, so a table of linear colours offers no such run.
    if (!cube_->srgbEncoded) return {x0, x0, nullptr};
    const OpaqueRun r = inputs()[0]->opaqueRun(y, x0, x1);
    if (r.isEmpty()) return r;
    // Names this node as the maker, since the levels must pass through makeRgba8 here and not come
    // straight from the input.
    return {r.begin, r.end, this};
  }
  // Returns false unless the whole span lies in one opaque run of the input and its levels can be
  // fetched; the caller must then make the row another way. The levels are fetched into `out` and
  // replaced in place, and the opacity byte stays as it came.
  bool makeRgba8(const RowInputs& in, int y, int x, int n, std::uint8_t* out) const override {
    const OpaqueRun r = inputs()[0]->opaqueRun(y, x, x + n);
    if (r.isEmpty() || r.begin > x || r.end < x + n || !in.fetchRgba8(0, r.maker, y, x, n, out)) return false;
    const std::ptrdiff_t dg = cube_->size, db = dg * dg;
    for (int i = 0; i < n; ++i) {
      std::uint8_t* px = out + 4 * i;
      const Float4* c = points_.data() + cell8_[px[0]] + dg * cell8_[px[1]] + db * cell8_[px[2]];
      const float fr = fraction8_[px[0]], fg = fraction8_[px[1]], fb = fraction8_[px[2]];
      const Float4 c00 = c[0] + (c[1] - c[0]) * fr, c10 = c[dg] + (c[dg + 1] - c[dg]) * fr;
      const Float4 c01 = c[db] + (c[db + 1] - c[db]) * fr;
      const Float4 c11 = c[db + dg] + (c[db + dg + 1] - c[db + dg]) * fr;
      const Float4 c0 = c00 + (c10 - c00) * fg, c1 = c01 + (c11 - c01) * fg;
      // The half added makes the cast round to the nearest level: 0.5 becomes 128.
      const Float4 o = (c0 + (c1 - c0) * fb) * 255.0f + 0.5f;
      // The table may hold colours outside 0...1 on this path, and casting those unclamped would
      // not give a valid level. NaN becomes 0.
      for (int k = 0; k < 3; ++k) px[k] = static_cast<std::uint8_t>(o[k] > 0 ? std::min(o[k], 255.0f) : 0.0f);
    }
    return true;
  }

 private:
  // An opaque run that comes in 8 bits, through a table whose colours all lie within
  // 0...1, is looked up level to level and only then made linear: the quantised result
  // is within half a level of the float look-up, at a third of its cost.
  bool rowFromLevels(const RowInputs& in, int y, int x, int n, float* out) const {
    if (!levelsSuffice_) return false;
    RowInputs::Scratch scratch(in);
    // The scratch row holds four floats a pixel elsewhere, so four bytes a pixel fit in it.
    auto* levels = reinterpret_cast<std::uint8_t*>(scratch.data());
    if (!makeRgba8(in, y, x, n, levels)) return false;
    const float* linear = srgb8DecodeTable();
    for (int i = 0; i < 4 * n; i += 4) {
      out[i] = linear[levels[i]], out[i + 1] = linear[levels[i + 1]], out[i + 2] = linear[levels[i + 2]];
      // makeRgba8 succeeds only on opaque spans, so the opacity is 1 and the colours need no
      // multiplying.
      out[i + 3] = 1;
    }
    return true;
  }

  std::shared_ptr<const ColorCube> cube_;
  // In the order of the cube's rgb values, red fastest, with a fourth float unused.
  std::vector<Float4> points_;
  bool levelsSuffice_ = false;
  // The cell and the fraction within it of each 8-bit level, along any axis.
  std::array<int, 256> cell8_{};
  std::array<float, 256> fraction8_{};
};

}  // namespace

// Looks up one colour with the same point order and trilinear mixing as CubeNode. It returns the
// table's values as they are and does no encoding or decoding.
void ColorCube::lookUp(float r, float g, float b, float* out) const {
  const int n = size;
  const float in[3] = {r, g, b};
  int i0[3], i1[3];
  float f[3];
  for (int k = 0; k < 3; ++k) {
    const float v = std::isnan(in[k]) ? 0.0f : std::clamp(in[k], 0.0f, 1.0f);
    const float x = v * static_cast<float>(n - 1);
    i0[k] = std::min(static_cast<int>(x), n - 1);
    // At the top edge both corners are the last point and the fraction is 0, so nothing past the
    // table is read. A table of a single point works for the same reason.
    i1[k] = std::min(i0[k] + 1, n - 1);
    f[k] = x - static_cast<float>(i0[k]);
  }
  auto at = [&](int ri, int gi, int bi) { return rgb.data() + 3 * (ri + n * (gi + n * bi)); };
  for (int c = 0; c < 3; ++c) {
    const float c00 = at(i0[0], i0[1], i0[2])[c] * (1 - f[0]) + at(i1[0], i0[1], i0[2])[c] * f[0];
    const float c10 = at(i0[0], i1[1], i0[2])[c] * (1 - f[0]) + at(i1[0], i1[1], i0[2])[c] * f[0];
    const float c01 = at(i0[0], i0[1], i1[2])[c] * (1 - f[0]) + at(i1[0], i0[1], i1[2])[c] * f[0];
    const float c11 = at(i0[0], i1[1], i1[2])[c] * (1 - f[0]) + at(i1[0], i1[1], i1[2])[c] * f[0];
    const float c0 = c00 * (1 - f[1]) + c10 * f[1], c1 = c01 * (1 - f[1]) + c11 * f[1];
    out[c] = c0 * (1 - f[2]) + c1 * f[2];
  }
}

Picture blend(BlendMode mode, const Picture& source, const Picture& background) {
  // With one side empty the other is returned as it is, without a node. Two empty pictures give
  // the empty background.
  if (source.isEmpty()) return background;
  if (background.isEmpty()) return source;
  return Picture(std::make_shared<BlendNode>(blendFunction(mode), source.node(), background.node()));
}

Picture addition(const Picture& source, const Picture& background) {
  if (source.isEmpty()) return background;
  if (background.isEmpty()) return source;
  return Picture(std::make_shared<BlendNode>(additionRow, source.node(), background.node()));
}

Picture dissolve(const Picture& from, const Picture& to, double time) {
  // NaN counts as 0, the start of the dissolve.
  const float t = static_cast<float>(std::clamp(std::isnan(time) ? 0.0 : time, 0.0, 1.0));
  // At either end the picture is handed back untouched, unless it is empty. In that case the node
  // is still made, and the result keeps the other picture's extent, faded to nothing.
  if (t == 0 && !from.isEmpty()) return from;
  if (t == 1 && !to.isEmpty()) return to;
  if (from.isEmpty() && to.isEmpty()) return {};
  const NodePtr none = nothingNode();
  return Picture(
      std::make_shared<DissolveNode>(from.isEmpty() ? none : from.node(), to.isEmpty() ? none : to.node(), t));
}

namespace {

Picture maskBlend(const Picture& input, const Picture& background, const Picture& mask, bool byAlpha) {
  // Nothing can show through an empty mask, and an empty input has nothing to show, so the
  // background is the whole answer.
  if (input.isEmpty() || mask.isEmpty()) return background;
  const NodePtr none = nothingNode();
  return Picture(
      std::make_shared<MaskNode>(input.node(), background.isEmpty() ? none : background.node(), mask.node(), byAlpha));
}

}  // namespace

// The mask's brightness decides: white shows the input, black the background.
Picture blendWithMask(const Picture& input, const Picture& background, const Picture& mask) {
  return maskBlend(input, background, mask, false);
}

Picture blendWithAlphaMask(const Picture& input, const Picture& background, const Picture& mask) {
  return maskBlend(input, background, mask, true);
}

Picture colorMatrix(const Picture& input, const ColorMatrix& m) {
  if (input.isEmpty()) return {};
  return Picture(std::make_shared<ColorMatrixNode>(input.node(), m));
}

// Each component becomes 1 minus itself, so 0.2 turns into 0.8. The matrix works on
// unpremultiplied colours, so this holds for translucent pixels too. The opacity row keeps the
// matrix's default.
Picture invertColors(const Picture& input) {
  ColorMatrix m;
  m.r = {-1, 0, 0, 0};
  m.g = {0, -1, 0, 0};
  m.b = {0, 0, -1, 0};
  m.bias = {1, 1, 1, 0};
  return colorMatrix(input, m);
}

// Multiplies each component by its part of the tint. The strength scales these factors and does
// not mix with the input: a tint of 0.8 at strength 0.5 multiplies by 0.4.
Picture tinted(const Picture& input, const std::array<double, 3>& rgb, double strength) {
  ColorMatrix m;
  m.r = {static_cast<float>(rgb[0] * strength), 0, 0, 0};
  m.g = {0, static_cast<float>(rgb[1] * strength), 0, 0};
  m.b = {0, 0, static_cast<float>(rgb[2] * strength), 0};
  return colorMatrix(input, m);
}

Picture colorCube(const Picture& input, std::shared_ptr<const ColorCube> cube) {
  if (input.isEmpty()) return {};
  // A table that is missing, smaller than 2 a side or of the wrong length leaves the picture
  // unchanged. For size 33 the length must be 107811 floats. CubeNode indexes without checks of
  // its own and depends on this one.
  if (cube == nullptr || cube->size < 2 ||
      cube->rgb.size() != 3 * static_cast<std::size_t>(cube->size) * cube->size * cube->size)
    return input;
  return Picture(std::make_shared<CubeNode>(input.node(), std::move(cube)));
}

}  // namespace brevanto::picture
