// Gaussian blur: the exact separable kernel for small sigmas, three box blurs of
// matched width from sigma 2 up (constant cost per pixel whatever the sigma), run as
// running sums over many rows or columns at once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/Filters.h"
#include "picture/Node.h"
#include "picture/Sampling.h"
#include "picture/Vector.h"

namespace brevanto::picture {

namespace {

constexpr double kBoxFromSigma = 2.0;
// Blur left at the small size, in its pixels, below which the drawing back up shows.
constexpr double kSoftBlurPerBlock = 3.5;

struct Box {
  int left, right;
};

std::vector<Box> boxesFor(double sigma) {
  std::vector<Box> boxes;
  for (const BlurBox& b : gaussianBoxes(sigma)) boxes.push_back({b.left, b.right});
  return boxes;
}

std::vector<float> gaussianWeights(double sigma, int radius) {
  std::vector<float> w(2 * radius + 1);
  double sum = 0;
  std::vector<double> v(w.size());
  for (int k = -radius; k <= radius; ++k) sum += v[k + radius] = std::exp(-(k * k) / (2 * sigma * sigma));
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(v[i] / sum);
  return w;
}

// A row of the input from x0, n pixels, transparent outside the raster.
void readRow(const Raster& r, int y, int x0, int n, float* out) {
  std::memset(out, 0, sizeof(float) * 4 * static_cast<std::size_t>(n));
  const IRect& b = r.bounds();
  if (y < b.y || y >= b.maxY()) return;
  const int a = std::max(x0, b.x), e = std::min(x0 + n, b.maxX());
  if (e > a)
    std::memcpy(out + 4 * (a - x0), r.row(y) + 4 * (a - b.x), sizeof(float) * 4 * static_cast<std::size_t>(e - a));
}

// ---- the three box passes ------------------------------------------------------------
//
// The passes run along n positions (the pixels across a row, or the rows down a
// column), over a few vectors of independent lanes at once, one step t at a time:
// pass i reads its input q = t - off_i and makes its result j = q - right_i, adding
// input j + right_i and dropping input j - left_i - 1, zeros beyond both ends. Pass 0
// reads both from its input; the later passes keep the results of the pass before in
// a ring as deep as their box. Every lane sees the same float operations in the same
// order as a box pass along it alone, whatever the lanes are.

struct Passes {
  explicit Passes(const std::vector<Box>& boxes) {
    for (int i = 0; i < 3; ++i) {
      box[i] = boxes[static_cast<std::size_t>(i)];
      gap[i] = box[i].left + box[i].right + 1;
      k[i] = 1.0f / static_cast<float>(gap[i]);
    }
    off1 = box[0].right, off2 = off1 + box[1].right, total = off2 + box[2].right;
  }
  // Ring slots one set of lanes needs.
  int ringSlots() const { return gap[1] + 1 + gap[2] + 1; }
  // The steps from which every pass adds, drops and keeps, for an input from
  // position inFirst whose results are kept from outFirst.
  int steadyFrom(int inFirst, int outFirst) const {
    return std::max({inFirst + gap[0], off1 + gap[1], off2 + gap[2], outFirst + total});
  }

  Box box[3];
  int gap[3];
  float k[3];
  int off1, off2, total;
};

// One set of L vectors of lanes between steps: the sums, and where passes 1 and 2 put
// their next input (the slot after it holds the oldest).
template <int L>
struct PassState {
  static constexpr int kLanes = L;
  void reset(const Passes& p, Float8* ring) {
    for (int l = 0; l < L; ++l) s0[l] = s1[l] = s2[l] = Float8{};
    put1 = ring1 = ring;
    put2 = ring2 = end1 = ring + (p.gap[1] + 1) * L;
    end2 = ring2 + (p.gap[2] + 1) * L;
  }
  Float8 s0[L], s1[L], s2[L];
  Float8 *ring1, *end1, *ring2, *end2, *put1, *put2;
};

template <int L>
[[gnu::always_inline]] inline Float8* after(Float8* p, Float8* begin, Float8* end) {
  return p + L == end ? begin : p + L;
}

// Across: the same pixel of a strip of rows, two rows to a vector (two vectors: more
// would not stay in registers).
struct StripLanes {
  static constexpr int kLanes = 2;
  static constexpr int kRows = 2 * kLanes;
  // Row k of the input at in + k inStride from position inFirst; zeros outside
  // [inFirst, inEnd).
  const float* in;
  std::ptrdiff_t inStride;
  int inFirst, inEnd;
  // Row k of the result at out + k outStride from position outFirst; results outside
  // [outFirst, outEnd) are not kept.
  float* out;
  std::ptrdiff_t outStride;
  int outFirst, outEnd;

  bool has(int q) const { return q >= inFirst && q < inEnd; }
  void load(int q, Float8* v) const {
    const float* p = in + 4 * (q - inFirst);
    for (int l = 0; l < kLanes; ++l) PlainPixels::load(v[l], p + 2 * l * inStride, p + (2 * l + 1) * inStride);
  }
  bool keeps(int j) const { return j >= outFirst && j < outEnd; }
  void store(int j, const Float8* v) const {
    float* o = out + 4 * (j - outFirst);
    for (int l = 0; l < kLanes; ++l) PlainPixels::store(v[l], o + 2 * l * outStride, o + (2 * l + 1) * outStride);
  }
};

// Down: a group of consecutive floats of each row, the rows a window of `capacity`
// rows (row q at slot q mod capacity).
struct GroupLanes {
  static constexpr int kLanes = 4;
  static constexpr int kFloats = 8 * kLanes;
  const float* window;
  std::ptrdiff_t windowStride;
  int capacity, rows;
  // Result row j at out + (j - outFirst) outStride, kept inside [outFirst, outEnd).
  float* out;
  std::ptrdiff_t outStride;
  int outFirst, outEnd;
  bool stream;  // results stored past the caches (a large result)

  const Float8* row(int q) const { return reinterpret_cast<const Float8*>(window + (q % capacity) * windowStride); }
  bool has(int q) const { return q >= 0 && q < rows; }
  void load(int q, Float8* v) const {
    for (int l = 0; l < kLanes; ++l) v[l] = row(q)[l];
  }
  bool keeps(int j) const { return j >= outFirst && j < outEnd; }
  void store(int j, const Float8* v) const {
    for (int l = 0; l < kLanes; ++l) reinterpret_cast<Float8*>(out + (j - outFirst) * outStride)[l] = v[l];
  }
};

// Steps [from, to) near either end, where a pass may lack its input, its drop or its
// result.
template <class Lanes>
void edgeSteps(const Passes& p, PassState<Lanes::kLanes>& st, const Lanes& a, int n, int from, int to) {
  constexpr int L = Lanes::kLanes;
  Float8 x[L] = {}, d[L];
  auto input = [&](int q, Float8* v) {
    if (a.has(q))
      a.load(q, v);
    else
      for (int l = 0; l < L; ++l) v[l] = Float8{};
  };
  // Pass 1 or 2 from its ring; false once nothing is left to pass on.
  auto pass = [&](int i, int q, Float8* s, Float8*& put, Float8* begin, Float8* end, int& j) {
    const bool has = q < n;
    if (has)
      for (int l = 0; l < L; ++l) put[l] = x[l];
    Float8* oldest = after<L>(put, begin, end);
    put = oldest;
    j = q - p.box[i].right;
    if (j < 0) {
      if (has)
        for (int l = 0; l < L; ++l) s[l] += x[l];
      return false;
    }
    if (j >= n) return true;
    for (int l = 0; l < L; ++l) {
      Float8 v = s[l];
      if (has) v += x[l];
      if (j - p.box[i].left - 1 >= 0) v -= oldest[l];
      s[l] = v;
      x[l] = v * p.k[i];
    }
    return true;
  };
  for (int t = from; t < to; ++t) {
    int j = t - p.box[0].right;
    if (t < n) input(t, x);
    if (j < 0) {
      if (t < n)
        for (int l = 0; l < L; ++l) st.s0[l] += x[l];
      continue;
    }
    if (j < n) {
      input(j - p.box[0].left - 1, d);  // zeros before the start
      for (int l = 0; l < L; ++l) {
        Float8 v = st.s0[l];
        if (t < n) v += x[l];
        st.s0[l] = v - d[l];
        x[l] = st.s0[l] * p.k[0];
      }
    }
    if (t - p.off1 < 0 || !pass(1, t - p.off1, st.s1, st.put1, st.ring1, st.end1, j)) continue;
    if (t - p.off2 < 0 || !pass(2, t - p.off2, st.s2, st.put2, st.ring2, st.end2, j)) continue;
    if (a.keeps(j)) a.store(j, x);
  }
}

// Steps [from, to) where every pass adds, drops and keeps, inside the input: the sums
// live in registers meanwhile. Written out for each kind of lanes (always inlined,
// into a build for each processor).
#define BV_STEADY_BEGIN(L)                                                                               \
  Float8 s0[L], s1[L], s2[L];                                                                            \
  for (int l = 0; l < L; ++l) s0[l] = st.s0[l], s1[l] = st.s1[l], s2[l] = st.s2[l];                      \
  Float8* put1 = st.put1;                                                                                \
  Float8* put2 = st.put2;                                                                                \
  Float8 *const ring1 = st.ring1, *const end1 = st.end1, *const ring2 = st.ring2, *const end2 = st.end2; \
  const Float8 k0 = p.k[0] + Float8{}, k1 = p.k[1] + Float8{}, k2 = p.k[2] + Float8{};
// One step of lane l, pass 0 adding x and dropping d; the result in r.
#define BV_STEADY_STEP(x, d, r) \
  s0[l] = s0[l] + (x) - (d);    \
  const Float8 v0 = s0[l] * k0; \
  put1[l] = v0;                 \
  s1[l] = s1[l] + v0 - old1[l]; \
  const Float8 v1 = s1[l] * k1; \
  put2[l] = v1;                 \
  s2[l] = s2[l] + v1 - old2[l]; \
  r = s2[l] * k2;
#define BV_STEADY_END(L)                                                            \
  for (int l = 0; l < L; ++l) st.s0[l] = s0[l], st.s1[l] = s1[l], st.s2[l] = s2[l]; \
  st.put1 = put1;                                                                   \
  st.put2 = put2;

template <class Pixels>
[[gnu::always_inline]] inline void steadyAcrossWith(const Passes& p, PassState<StripLanes::kLanes>& st,
                                                    const StripLanes& a, int from, int to) {
  constexpr int L = StripLanes::kLanes;
  BV_STEADY_BEGIN(L)
  const std::ptrdiff_t is = a.inStride, os = a.outStride;
  const float* add = a.in + 4 * (from - a.inFirst);
  const float* drop = add - 4 * p.gap[0];
  float* o = a.out + 4 * (from - p.total - a.outFirst);
  for (int t = from; t < to; ++t, add += 4, drop += 4, o += 4) {
    Float8* old1 = after<L>(put1, ring1, end1);
    Float8* old2 = after<L>(put2, ring2, end2);
#pragma GCC unroll 4
    for (int l = 0; l < L; ++l) {
      Float8 x, d, r;
      Pixels::load(x, add + 2 * l * is, add + (2 * l + 1) * is);
      Pixels::load(d, drop + 2 * l * is, drop + (2 * l + 1) * is);
      BV_STEADY_STEP(x, d, r)
      Pixels::store(r, o + 2 * l * os, o + (2 * l + 1) * os);
    }
    put1 = old1;
    put2 = old2;
  }
  BV_STEADY_END(L)
}

// Stream: results stored past the caches.
template <class Pixels, bool Stream>
[[gnu::always_inline]] inline void steadyDownWith(const Passes& p, PassState<GroupLanes::kLanes>& st,
                                                  const GroupLanes& a, int from, int to) {
  constexpr int L = GroupLanes::kLanes;
  BV_STEADY_BEGIN(L)
  int add = from % a.capacity, drop = (from - p.gap[0]) % a.capacity;
  Float8* o = reinterpret_cast<Float8*>(a.out + (from - p.total - a.outFirst) * a.outStride);
  const std::ptrdiff_t os = a.outStride / 8;
  for (int t = from; t < to; ++t, o += os) {
    Float8* old1 = after<L>(put1, ring1, end1);
    Float8* old2 = after<L>(put2, ring2, end2);
    const Float8* x = reinterpret_cast<const Float8*>(a.window + add * a.windowStride);
    const Float8* d = reinterpret_cast<const Float8*>(a.window + drop * a.windowStride);
#pragma GCC unroll 4
    for (int l = 0; l < L; ++l) {
      Float8 r;
      BV_STEADY_STEP(x[l], d[l], r)
      if constexpr (Stream)
        Pixels::stream(o + l, r);
      else
        o[l] = r;
    }
    put1 = old1;
    put2 = old2;
    add = add + 1 == a.capacity ? 0 : add + 1;
    drop = drop + 1 == a.capacity ? 0 : drop + 1;
  }
  if constexpr (Stream) Pixels::streamed();
  BV_STEADY_END(L)
}

#undef BV_STEADY_BEGIN
#undef BV_STEADY_STEP
#undef BV_STEADY_END

void steadyAcrossPlain(const Passes& p, PassState<StripLanes::kLanes>& st, const StripLanes& a, int from, int to) {
  steadyAcrossWith<PlainPixels>(p, st, a, from, to);
}
void steadyDownPlain(const Passes& p, PassState<GroupLanes::kLanes>& st, const GroupLanes& a, int from, int to) {
  steadyDownWith<PlainPixels, false>(p, st, a, from, to);
}
#ifdef BV_AVX2_PATH
BV_AVX2 void steadyAcrossAvx2(const Passes& p, PassState<StripLanes::kLanes>& st, const StripLanes& a, int from,
                              int to) {
  steadyAcrossWith<Avx2Pixels>(p, st, a, from, to);
}
BV_AVX2 void steadyDownAvx2(const Passes& p, PassState<GroupLanes::kLanes>& st, const GroupLanes& a, int from, int to) {
  if (a.stream)
    steadyDownWith<Avx2Pixels, true>(p, st, a, from, to);
  else
    steadyDownWith<Avx2Pixels, false>(p, st, a, from, to);
}
#endif

void steadySteps(const Passes& p, PassState<StripLanes::kLanes>& st, const StripLanes& a, int from, int to) {
#ifdef BV_AVX2_PATH
  if (hasAvx2()) return steadyAcrossAvx2(p, st, a, from, to);
#endif
  steadyAcrossPlain(p, st, a, from, to);
}
void steadySteps(const Passes& p, PassState<GroupLanes::kLanes>& st, const GroupLanes& a, int from, int to) {
#ifdef BV_AVX2_PATH
  if (hasAvx2()) return steadyDownAvx2(p, st, a, from, to);
#endif
  steadyDownPlain(p, st, a, from, to);
}

// Steps [from, to) of a set of lanes whose steady steps are [steadyFrom, steadyTo).
template <class Lanes>
void runSteps(const Passes& p, PassState<Lanes::kLanes>& st, const Lanes& a, int n, int from, int to, int steadyFrom,
              int steadyTo) {
  const int e0 = std::min(to, std::max(from, steadyFrom));
  const int e1 = std::max(e0, std::min(to, steadyTo));
  edgeSteps(p, st, a, n, from, e0);
  steadySteps(p, st, a, e0, e1);
  edgeSteps(p, st, a, n, e1, to);
}

class GaussianNode final : public Node {
 public:
  GaussianNode(NodePtr input, double sigma)
      : Node(input->extent().outset(3 * sigma, 3 * sigma), {input}), sigma_(sigma) {
    if (sigma_ < kBoxFromSigma) {
      radius_ = static_cast<int>(std::ceil(3 * sigma_));
      weights_ = gaussianWeights(sigma_, radius_);
      support_ = radius_;
    } else {
      boxes_ = boxesFor(sigma_);
      int l = 0, r = 0;
      for (const auto& b : boxes_) l += b.left, r += b.right;
      support_ = std::max(l, r);
    }
    // The extent grows by 3 sigma; the boxes reach a little further.
    setBounds(input->bounds().outset(support_, support_).intersected(bounds().outset(1, 1)));
  }
  Access access(int) const override { return Access::raster; }
  bool makesRaster() const override { return true; }
  IRect inputRegion(int, const IRect& r) const override { return r.outset(support_, support_); }

  void render(const RasterInputs& in, const IRect& region, Raster& out) const override {
    if (boxes_.empty())
      renderExact(in, region, out);
    else
      renderBoxes(in, region, out);
  }

 private:
  void renderExact(const RasterInputs& in, const IRect& region, Raster& out) const {
    const Raster& src = in.raster(0);
    const int s = support_;
    const int W = region.width, H = region.height;
    // Rows of the input region, blurred across.
    Raster across(IRect{region.x, region.y - s, W, H + 2 * s}, Raster::Uninitialized{});
    in.pool().parallelFor(H + 2 * s, 8, [&](int begin, int end) {
      const int padded = W + 2 * s;
      std::vector<float> a(4 * static_cast<std::size_t>(padded));
      for (int j = begin; j < end; ++j) {
        const int y = region.y - s + j;
        readRow(src, y, region.x - s, padded, a.data());
        float* dst = across.row(y);
        const int R = radius_;
        const float* w = weights_.data();
        for (int i = 0; i < W; ++i) {
          float acc[4] = {0, 0, 0, 0};
          const float* p = a.data() + 4 * (i + s - R);
          for (int k = 0; k <= 2 * R; ++k)
            for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[4 * k + c];
          for (int c = 0; c < 4; ++c) dst[4 * i + c] = acc[c];
        }
      }
    });
    const std::size_t floats = 4 * static_cast<std::size_t>(W);
    const int R = radius_;
    in.pool().parallelFor(H, 8, [&](int begin, int end) {
      for (int j = begin; j < end; ++j) {
        const int y = region.y + j;
        float* o = out.row(y);
        std::memset(o, 0, sizeof(float) * floats);
        for (int k = -R; k <= R; ++k) {
          const float w = weights_[static_cast<std::size_t>(k + R)];
          const float* p = across.row(y + k);
          for (std::size_t c = 0; c < floats; ++c) o[c] += w * p[c];
        }
      }
    });
  }

  // Across, then down, a chunk of rows at a time: each chunk's rows are blurred
  // across into a window that holds them until the passes down have dropped them, so
  // the rows between the two directions stay in cache; the passes down keep their
  // sums and rings from chunk to chunk.
  void renderBoxes(const RasterInputs& in, const IRect& region, Raster& out) const {
    const Raster& src = in.raster(0);
    const IRect& b = src.bounds();
    ThreadPool& pool = in.pool();
    const Passes passes(boxes_);
    const int s = support_;
    const int W = region.width, H = region.height;
    const int across = W + 2 * s, down = H + 2 * s;  // positions of the passes
    auto roundUp = [](int v, int m) { return (v + m - 1) / m * m; };
    constexpr int kStrip = StripLanes::kRows;
    // On one thread the chunks are small enough to stay in cache; threads share the
    // work of each phase and wait for each other at its end, so there the phases are few.
    const int chunk = roundUp(pool.size() > 1 ? down : kChunkRows, kStrip);
    const int capacity = chunk + roundUp(passes.gap[0], kStrip) + kStrip;
    // Columns go down in groups of floats; the window's rows are padded to whole groups
    // (with zeros), the last group's results kept aside when it is partial.
    constexpr int kGroup = GroupLanes::kFloats;
    const int floats = 4 * W;
    const int groups = (floats + kGroup - 1) / kGroup;
    Raster window(IRect{0, 0, groups * kGroup / 4, capacity}, Raster::Uninitialized{});
    const std::ptrdiff_t windowStride = window.stride();
    if (groups * kGroup != floats)
      for (int y = 0; y < capacity; ++y) std::fill(window.row(y) + floats, window.row(y) + groups * kGroup, 0.0f);
    std::unique_ptr<Float8[]> partial(
        groups * kGroup != floats ? new Float8[static_cast<std::size_t>(H) * GroupLanes::kLanes] : nullptr);
    // (A new-expression honours the vectors' alignment; std::vector's allocator need not.)
    using DownState = PassState<GroupLanes::kLanes>;
    const std::unique_ptr<DownState[]> downStates(new DownState[static_cast<std::size_t>(groups)]);
    const std::size_t downRing = static_cast<std::size_t>(passes.ringSlots()) * GroupLanes::kLanes;
    const std::unique_ptr<Float8[]> downRings(new Float8[static_cast<std::size_t>(groups) * downRing]);
    const int inFirst = std::clamp(b.x - (region.x - s), 0, across),
              inEnd = std::clamp(b.maxX() - (region.x - s), 0, across);
    const int acrossFrom = passes.steadyFrom(inFirst, s), acrossTo = std::min(inEnd, s + W + passes.total);
    const int downFrom = passes.steadyFrom(0, s), downTo = std::min(down, s + H + passes.total);
    // A result larger than the caches goes past them.
    const bool streamOut = static_cast<std::size_t>(floats) * H * sizeof(float) >= kStreamBytes;

    for (int c0 = 0; c0 < down; c0 += chunk) {
      const int c1 = std::min(down, c0 + chunk);
      // Across: strips of rows c0...c1 (the last may run past the rows; its spare rows
      // land in the window's spare slots).
      pool.parallelFor((c1 - c0 + kStrip - 1) / kStrip, 1, [&](int begin, int end) {
        PassState<StripLanes::kLanes> st;
        const std::unique_ptr<Float8[]> ring(
            new Float8[static_cast<std::size_t>(passes.ringSlots()) * StripLanes::kLanes]);
        std::vector<float> copy;  // a strip reaching past the input's rows
        for (int strip = begin; strip < end; ++strip) {
          const int j0 = c0 + strip * kStrip, y0 = region.y - s + j0;
          StripLanes a{};
          a.inFirst = inFirst, a.inEnd = inEnd;
          a.out = window.row(j0 % capacity), a.outStride = windowStride, a.outFirst = s, a.outEnd = s + W;
          const int w = inEnd - inFirst;
          if (w <= 0) {
            a.inEnd = a.inFirst;
          } else if (y0 >= b.y && y0 + kStrip <= b.maxY()) {
            a.in = src.row(y0) + 4 * (region.x - s + inFirst - b.x), a.inStride = src.stride();
          } else {
            copy.assign(4 * static_cast<std::size_t>(w) * kStrip, 0.0f);
            for (int k = 0; k < kStrip; ++k)
              if (y0 + k >= b.y && y0 + k < b.maxY())
                std::memcpy(copy.data() + 4 * static_cast<std::size_t>(w) * k,
                            src.row(y0 + k) + 4 * (region.x - s + inFirst - b.x),
                            sizeof(float) * 4 * static_cast<std::size_t>(w));
            a.in = copy.data(), a.inStride = 4 * w;
          }
          st.reset(passes, ring.get());
          runSteps(passes, st, a, across, 0, across + passes.total, acrossFrom, acrossTo);
        }
      });
      // Down: every group of columns through rows c0...c1, the last chunk to the end.
      pool.parallelFor(groups, 1, [&](int begin, int end) {
        for (int g = begin; g < end; ++g) {
          GroupLanes a{};
          a.window = window.row(0) + g * kGroup, a.windowStride = windowStride, a.capacity = capacity, a.rows = down;
          if (partial && g == groups - 1)
            a.out = reinterpret_cast<float*>(partial.get()), a.outStride = kGroup;
          else
            a.out = out.row(region.y) + g * kGroup, a.outStride = out.stride();
          a.outFirst = s, a.outEnd = s + H, a.stream = streamOut;
          DownState& st = downStates[static_cast<std::size_t>(g)];
          if (c0 == 0) st.reset(passes, downRings.get() + static_cast<std::size_t>(g) * downRing);
          runSteps(passes, st, a, down, c0, c1 == down ? down + passes.total : c1, downFrom, downTo);
        }
      });
    }
    if (partial)
      for (int j = 0; j < H; ++j)
        std::memcpy(out.row(region.y + j) + (groups - 1) * kGroup,
                    reinterpret_cast<const float*>(partial.get()) + j * kGroup,
                    sizeof(float) * (floats - (groups - 1) * kGroup));
  }

  // Rows blurred across before the passes down take them (at least).
  static constexpr int kChunkRows = 64;
  static constexpr std::size_t kStreamBytes = std::size_t{16} << 20;

  double sigma_;
  int radius_ = 0;
  int support_ = 0;
  std::vector<float> weights_;
  std::vector<Box> boxes_;
};

}  // namespace

// The three boxes whose sum matches a Gaussian's spread: d = floor(s 3 sqrt(2 pi) / 4
// + 0.5); odd d gives three centred boxes, even d two boxes of d offset half a pixel
// each way and one of d + 1 centred.
std::array<BlurBox, 3> gaussianBoxes(double sigma) {
  const int d = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
  if (d % 2 == 1) {
    const int r = (d - 1) / 2;
    return {{{r, r}, {r, r}, {r, r}}};
  }
  return {{{d / 2, d / 2 - 1}, {d / 2 - 1, d / 2}, {d / 2, d / 2}}};
}

Picture gaussianBlur(const Picture& input, double sigma) {
  if (input.isEmpty() || !(sigma > 0)) return input;
  return Picture(std::make_shared<GaussianNode>(input.node(), sigma));
}

namespace {

// to[i] += from[i] over a row of floats.
void addRowPlain(const float* from, float* to, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) to[i] += from[i];
}
#ifdef BV_AVX2_PATH
BV_AVX2 void addRowAvx2(const float* from, float* to, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) to[i] += from[i];
}
#endif
void addRow(const float* from, float* to, std::size_t n) {
#ifdef BV_AVX2_PATH
  if (hasAvx2()) return addRowAvx2(from, to, n);
#endif
  addRowPlain(from, to, n);
}

// The means of k x k blocks of the input with its edge pixels repeated outward, over
// the input's extent and a margin of blocks around it. Each block's rows are fetched
// from the input as rows, so a recipe under it is made row by row, never whole.
class EdgeBoxReduceNode final : public Node {
 public:
  EdgeBoxReduceNode(NodePtr input, int k, int margin)
      : Node(Rect{-double(margin), -double(margin), input->extent().width / k + 2.0 * margin,
                  input->extent().height / k + 2.0 * margin},
             {input}),
        k_(k),
        edge_(input->bounds()) {}
  IRect inputRegion(int, const IRect& r) const override {
    if (edge_.isEmpty()) return {};
    const int x0 = cx(r.x * k_), x1 = cx(r.maxX() * k_ - 1), y0 = cy(r.y * k_), y1 = cy(r.maxY() * k_ - 1);
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    std::memset(out, 0, sizeof(float) * 4 * static_cast<std::size_t>(n));
    if (edge_.isEmpty()) return;
    const RowInputs::Scratch scratch(in), sums(in);
    const int a = cx(x * k_), e = cx((x + n) * k_ - 1) + 1;
    const std::size_t floats = 4 * static_cast<std::size_t>(e - a);
    // The block's rows added up first, a whole row at a time (long runs of independent
    // sums, which vectorise), then each block's columns of that sum.
    float* sum = sums.data();
    // (The first row made straight into the sum; a pointer into a raster is copied.)
    const float* first = in.fetch(0, cy(y * k_), a, e - a, sum);
    if (first != sum) std::memcpy(sum, first, sizeof(float) * floats);
    for (int dy = 1; dy < k_; ++dy) addRow(in.fetch(0, cy(y * k_ + dy), a, e - a, scratch.data()), sum, floats);
    // Blocks wholly inside the input in x: from block i0 up to i1.
    const int i0 = std::clamp((edge_.x + k_ - 1) / k_ - x, 0, n), i1 = std::clamp(edge_.maxX() / k_ - x, i0, n);
    const float scale = 1.0f / static_cast<float>(k_ * k_);
    auto pixel = [&](int sx) { return Float4(*reinterpret_cast<const UnalignedFloat4*>(sum + 4 * (cx(sx) - a))); };
    for (int i = 0; i < n; ++i) {
      const int sx0 = (x + i) * k_;
      Float4 v{};
      if (i >= i0 && i < i1) {
        const float* q = sum + 4 * (sx0 - a);
        for (int dx = 0; dx < k_; ++dx, q += 4) v += *reinterpret_cast<const UnalignedFloat4*>(q);
      } else {
        for (int dx = 0; dx < k_; ++dx) v += pixel(sx0 + dx);
      }
      *reinterpret_cast<UnalignedFloat4*>(out + 4 * i) = v * scale;
    }
  }

 private:
  int cx(int v) const { return std::clamp(v, edge_.x, edge_.maxX() - 1); }
  int cy(int v) const { return std::clamp(v, edge_.y, edge_.maxY() - 1); }
  int k_;
  IRect edge_;
};

// A small picture drawn k times larger, bilinearly (as transformed() by a scale of k
// draws it, transparent beyond the small picture), for the drawing back of a soft
// blur: the two rows mixed once over the small pixels a row needs, then each output
// pixel mixed from its two neighbours, with weights that come round every k pixels.
class EnlargeNode final : public Node {
 public:
  EnlargeNode(NodePtr input, int k) : Node(Affine::scale(k, k).apply(input->extent()), {input}), k_(k) {}
  Access access(int) const override { return Access::raster; }
  IRect inputRegion(int, const IRect& r) const override {
    const int x0 = below(r.x), x1 = below(r.maxX() - 1) + 1, y0 = below(r.y), y1 = below(r.maxY() - 1) + 1;
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    const RowInputs::Scratch scratch(in);
    EnlargedRow r(in.raster(0), k_, y, x, n, scratch.data());
    for (int i = 0; i < n; ++i) *reinterpret_cast<UnalignedFloat4*>(out + 4 * i) = r.next();
  }

 private:
  int below(int X) const { return EnlargedRow::below(X, k_); }
  int k_;
};

}  // namespace

EnlargedRow::EnlargedRow(const Raster& src, int k, int y, int x, int n, float* t) {
  const IRect& b = src.bounds();
  const int y0 = below(y, k);
  const float fy = phase(y, k);
  const int c0 = below(x, k), c1 = below(x + n - 1, k) + 1;
  auto rowAt = [&](int sy) -> const float* { return sy >= b.y && sy < b.maxY() ? src.row(sy) : nullptr; };
  const float* r0 = rowAt(y0);
  const float* r1 = rowAt(y0 + 1);
  // Columns inside the raster with both rows there (nearly all): one run of floats
  // without checks, which vectorises; the same operations as the checked columns.
  const int in0 = r0 && r1 ? std::max(c0, b.x) : c1 + 1, in1 = r0 && r1 ? std::min(c1, b.maxX() - 1) : c1;
  if (in0 <= in1) {
    const float w0 = 1 - fy, w1 = fy;
    const float* p0 = r0 + 4 * (in0 - b.x);
    const float* p1 = r1 + 4 * (in0 - b.x);
    float* o = t + 4 * (in0 - c0);
    for (int j = 0; j < 4 * (in1 - in0 + 1); ++j) o[j] = (0.0f + p0[j] * w0) + p1[j] * w1;
  }
  // The rest, either side of that run.
  auto after = [&](int c) { return c + 1 == in0 ? in1 + 1 : c + 1; };
  for (int c = c0 == in0 ? in1 + 1 : c0; c <= c1; c = after(c)) {
    Float4 v{};
    if (c >= b.x && c < b.maxX()) {
      const int i = 4 * (c - b.x);
      if (r0) v += *reinterpret_cast<const UnalignedFloat4*>(r0 + i) * (1 - fy);
      if (r1) v += *reinterpret_cast<const UnalignedFloat4*>(r1 + i) * fy;
    }
    *reinterpret_cast<UnalignedFloat4*>(t + 4 * (c - c0)) = v;
  }
  d_ = 2 * k;
  step_ = 1.0f / static_cast<float>(d_);
  rem_ = 2 * x + 1 - k - below(x, k) * d_;
  p_ = t + 4 * (below(x, k) - c0);
}

// Block means spread by about (k^2 - 1) / 12 and the bilinear drawing back by about
// k^2 / 6 (a tent k pixels wide): together nearly k^2 / 4 of the variance.
SoftBlurScale softBlurScale(double sigma, const Rect& extent, int largest) {
  if (!(sigma > 0) || extent.isInfinite() || extent.isEmpty() || extent.x != 0 || extent.y != 0)
    return {1, std::max(0.0, sigma), 0};
  const double w = extent.width, h = extent.height;
  for (int k : {8, 4, 2}) {
    if (k > largest || sigma < kSoftBlurPerBlock * k) continue;
    if (std::fmod(w, k) != 0 || std::fmod(h, k) != 0 || w < 2 * k || h < 2 * k) continue;
    const double left = std::sqrt(sigma * sigma / (k * k) - 0.25);
    return {k, left, static_cast<int>(std::ceil(3 * left)) + 2};
  }
  return {1, sigma, 0};
}

Picture softBlurReduced(const Picture& input, const SoftBlurScale& scale) {
  if (input.isEmpty() || scale.k <= 1) return input;
  return Picture(std::make_shared<EdgeBoxReduceNode>(input.node(), scale.k, scale.margin));
}

Picture softBlurSmall(const Picture& reduced, const SoftBlurScale& scale) {
  if (reduced.isEmpty()) return reduced;
  const Picture blurred = gaussianBlur(reduced.clampedToExtent(), scale.sigma);
  return scale.k <= 1 ? blurred : blurred.cropped(reduced.extent());
}

Picture softBlurEnlarged(const Picture& small, const SoftBlurScale& scale, const Rect& over) {
  if (small.isEmpty() || scale.k <= 1) return small.cropped(over);
  return Picture(std::make_shared<EnlargeNode>(small.node(), scale.k)).cropped(over);
}

Picture softBlurFromReduced(const Picture& reduced, const SoftBlurScale& scale, const Rect& extent) {
  return softBlurEnlarged(softBlurSmall(reduced, scale), scale, extent);
}

Picture softBlur(const Picture& input, double sigma) { return softBlur(input, sigma, input.extent()); }

Picture softBlur(const Picture& input, double sigma, const Rect& over) {
  if (input.isEmpty() || !(sigma > 0)) return input.clampedToExtent().cropped(over);
  const SoftBlurScale scale = softBlurScale(sigma, input.extent());
  if (scale.k <= 1) return gaussianBlur(input.clampedToExtent(), sigma).cropped(over);
  return softBlurFromReduced(softBlurReduced(input, scale), scale, over);
}

}  // namespace brevanto::picture
