#include "picture/Picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "picture/Convert.h"
#include "picture/Filters.h"
#include "picture/Node.h"
#include "picture/Sampling.h"
#include "picture/Vector.h"

namespace brevanto::picture {

// ---- evaluation -------------------------------------------------------------------

struct Slot {
  const Node* node = nullptr;
  IRect roi;
  std::vector<Slot*> inputs;
  bool readAsRaster = false;  // some reader needs it by position
  // A held picture: its rows are its input's, read from the input's raster.
  bool holds = false;
  Raster made;
  const Raster* raster = nullptr;
};

struct RowContext {
  explicit RowContext(int width) : floats((static_cast<std::size_t>(std::max(width, 1)) * 4 + 15) / 16 * 16) {}
  ~RowContext() {
    for (float* b : blocks) std::free(b);
  }
  RowContext(const RowContext&) = delete;
  RowContext& operator=(const RowContext&) = delete;

  float* acquire() {
    if (used == blocks.size()) {
      void* p = std::aligned_alloc(64, floats * sizeof(float));
      if (p == nullptr) throw std::bad_alloc();
      blocks.push_back(static_cast<float*>(p));
    }
    return blocks[used++];
  }
  void release() { --used; }

  std::size_t floats;
  std::vector<float*> blocks;
  std::size_t used = 0;
};

namespace {

const Raster kNoPixels;

void zero(float* out, int n) { std::memset(out, 0, sizeof(float) * 4 * static_cast<std::size_t>(n)); }

// A span of a raster, transparent outside it.
void copySpan(const Raster& r, int y, int x, int n, float* out) {
  const IRect& b = r.bounds();
  if (y < b.y || y >= b.maxY()) return zero(out, n);
  const int x0 = std::max(x, b.x), x1 = std::min(x + n, b.maxX());
  if (x1 <= x0) return zero(out, n);
  zero(out, x0 - x);
  std::memcpy(out + 4 * (x0 - x), r.row(y) + 4 * (x0 - b.x), sizeof(float) * 4 * static_cast<std::size_t>(x1 - x0));
  zero(out + 4 * (x1 - x), x + n - x1);
}

// BT.709 in video range from 8-bit levels, in 16-bit fixed point.
constexpr int kYuvShift = 16;
constexpr int fixedPoint(double k) { return static_cast<int>(k * (1 << kYuvShift) + (k < 0 ? -0.5 : 0.5)); }
constexpr double kLumaRange = 219.0 / 255.0, kChromaRange = 224.0 / 255.0;
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;
constexpr int kYr = fixedPoint(kLumaRange * kKr), kYg = fixedPoint(kLumaRange * kKg),
              kYb = fixedPoint(kLumaRange * kKb);
constexpr int kUr = fixedPoint(-kChromaRange * kKr / (2 * (1 - kKb))),
              kUg = fixedPoint(-kChromaRange * kKg / (2 * (1 - kKb))), kUb = fixedPoint(kChromaRange / 2);
constexpr int kVr = fixedPoint(kChromaRange / 2), kVg = fixedPoint(-kChromaRange * kKg / (2 * (1 - kKr))),
              kVb = fixedPoint(-kChromaRange * kKb / (2 * (1 - kKr)));

inline std::uint8_t luma(const std::uint8_t* p) {
  return static_cast<std::uint8_t>(
      ((16 << kYuvShift) + kYr * p[0] + kYg * p[1] + kYb * p[2] + (1 << (kYuvShift - 1))) >> kYuvShift);
}

constexpr int kChromaBias = (128 << (kYuvShift + 2)) + (1 << (kYuvShift + 1));

#ifdef BV_AVX2_PATH
BV_AVX2 inline __m256i weighed(__m256i r, __m256i g, __m256i b, int kr, int kg, int kb, int bias, int shift) {
  const __m256i sum = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(kr)), _mm256_mullo_epi32(g, _mm256_set1_epi32(kg))),
      _mm256_add_epi32(_mm256_mullo_epi32(b, _mm256_set1_epi32(kb)), _mm256_set1_epi32(bias)));
  return _mm256_srli_epi32(sum, shift);
}

// Eight pixels of both rows a step, in the same integer operations as yuv420Pair,
// so the bytes are the same.
BV_AVX2 int yuv420PairAvx2(const std::uint8_t* top, const std::uint8_t* bottom, int n, std::uint8_t* yTop,
                           std::uint8_t* yBottom, std::uint8_t* u, std::uint8_t* v) {
  const __m256i level = _mm256_set1_epi32(0xFF);
  // The bytes of both rows' luma, and of the chroma (its samples land in lanes 0,
  // 1, 4 and 5 of the horizontal sums), gathered in order.
  const __m256i quarters = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
  const __m128i chromaBytes = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 0, 0, 0, 0, 0, 0, 0, 0);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 4 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 4 * i));
    const __m256i tr = _mm256_and_si256(t, level), tg = _mm256_and_si256(_mm256_srli_epi32(t, 8), level),
                  tb = _mm256_and_si256(_mm256_srli_epi32(t, 16), level);
    const __m256i br = _mm256_and_si256(b, level), bg = _mm256_and_si256(_mm256_srli_epi32(b, 8), level),
                  bb = _mm256_and_si256(_mm256_srli_epi32(b, 16), level);
    constexpr int kLumaBias = (16 << kYuvShift) + (1 << (kYuvShift - 1));
    const __m256i yt = weighed(tr, tg, tb, kYr, kYg, kYb, kLumaBias, kYuvShift);
    const __m256i yb = weighed(br, bg, bb, kYr, kYg, kYb, kLumaBias, kYuvShift);
    const __m256i sr = _mm256_add_epi32(tr, br), sg = _mm256_add_epi32(tg, bg), sb = _mm256_add_epi32(tb, bb);
    const __m256i r4 = _mm256_hadd_epi32(sr, sr), g4 = _mm256_hadd_epi32(sg, sg), b4 = _mm256_hadd_epi32(sb, sb);
    const __m256i cu = weighed(r4, g4, b4, kUr, kUg, kUb, kChromaBias, kYuvShift + 2);
    const __m256i cv = weighed(r4, g4, b4, kVr, kVg, kVb, kChromaBias, kYuvShift + 2);
    // Every value is a level already (0...255): packing keeps it as it is.
    const __m256i lumas = _mm256_packus_epi16(_mm256_packus_epi32(yt, yb), _mm256_setzero_si256());
    const __m128i ys = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(lumas, quarters));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(yTop + i), ys);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(yBottom + i), _mm_srli_si128(ys, 8));
    const __m256i chromas = _mm256_packus_epi16(_mm256_packus_epi32(cu, cv), _mm256_setzero_si256());
    const __m128i uv =
        _mm_shuffle_epi8(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(chromas, quarters)), chromaBytes);
    const int us = _mm_cvtsi128_si32(uv), vs = _mm_extract_epi32(uv, 1);
    std::memcpy(u + i / 2, &us, 4);
    std::memcpy(v + i / 2, &vs, 4);
  }
  return i;
}

// (The zero-masked shifts: GCC 12 warns of the others' undefined start.)
BV_AVX512 inline __m512i weighed512(__m512i r, __m512i g, __m512i b, int kr, int kg, int kb, int bias, unsigned shift) {
  const __m512i sum = _mm512_add_epi32(
      _mm512_add_epi32(_mm512_mullo_epi32(r, _mm512_set1_epi32(kr)), _mm512_mullo_epi32(g, _mm512_set1_epi32(kg))),
      _mm512_add_epi32(_mm512_mullo_epi32(b, _mm512_set1_epi32(kb)), _mm512_set1_epi32(bias)));
  return _mm512_maskz_srli_epi32(0xFFFF, sum, shift);
}

// The sums of each pair of lanes, in the even lanes (the low half of each 64-bit
// lane, whose narrowing takes its low byte).
BV_AVX512 inline __m512i pairs(const __m512i& x) { return _mm512_add_epi32(x, _mm512_maskz_srli_epi64(0xFF, x, 32)); }

// Sixteen pixels of both rows a step, in the same integer operations again; the
// narrowing stores put the levels in order without shuffles.
BV_AVX512 int yuv420PairAvx512(const std::uint8_t* top, const std::uint8_t* bottom, int n, std::uint8_t* yTop,
                               std::uint8_t* yBottom, std::uint8_t* u, std::uint8_t* v) {
  const __m512i level = _mm512_set1_epi32(0xFF);
  constexpr int kLumaBias = (16 << kYuvShift) + (1 << (kYuvShift - 1));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i t = _mm512_loadu_si512(top + 4 * i), b = _mm512_loadu_si512(bottom + 4 * i);
    const __m512i tr = _mm512_and_si512(t, level), tg = _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, t, 8), level),
                  tb = _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, t, 16), level);
    const __m512i br = _mm512_and_si512(b, level), bg = _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, b, 8), level),
                  bb = _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, b, 16), level);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yTop + i),
                     _mm512_maskz_cvtepi32_epi8(0xFFFF, weighed512(tr, tg, tb, kYr, kYg, kYb, kLumaBias, kYuvShift)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yBottom + i),
                     _mm512_maskz_cvtepi32_epi8(0xFFFF, weighed512(br, bg, bb, kYr, kYg, kYb, kLumaBias, kYuvShift)));
    const __m512i r4 = pairs(_mm512_add_epi32(tr, br)), g4 = pairs(_mm512_add_epi32(tg, bg)),
                  b4 = pairs(_mm512_add_epi32(tb, bb));
    _mm_storel_epi64(
        reinterpret_cast<__m128i*>(u + i / 2),
        _mm512_maskz_cvtepi64_epi8(0xFF, weighed512(r4, g4, b4, kUr, kUg, kUb, kChromaBias, kYuvShift + 2)));
    _mm_storel_epi64(
        reinterpret_cast<__m128i*>(v + i / 2),
        _mm512_maskz_cvtepi64_epi8(0xFF, weighed512(r4, g4, b4, kVr, kVg, kVb, kChromaBias, kYuvShift + 2)));
  }
  return i;
}
#endif

// Two rows of n (even) straight 8-bit RGBA pixels, top then bottom, as their luma
// rows and n / 2 chroma samples, each the mean of its 2 x 2 pixels.
void yuv420Pair(const std::uint8_t* top, const std::uint8_t* bottom, int n, std::uint8_t* yTop, std::uint8_t* yBottom,
                std::uint8_t* u, std::uint8_t* v) {
  int done = 0;
#ifdef BV_AVX2_PATH
  if (hasAvx512Words())
    done = yuv420PairAvx512(top, bottom, n, yTop, yBottom, u, v);
  else if (hasAvx2())
    done = yuv420PairAvx2(top, bottom, n, yTop, yBottom, u, v);
#endif
  for (int i = done; i < n; i += 2) {
    const std::uint8_t *a = top + 4 * i, *b = bottom + 4 * i;
    yTop[i] = luma(a), yTop[i + 1] = luma(a + 4), yBottom[i] = luma(b), yBottom[i + 1] = luma(b + 4);
    const int r = a[0] + a[4] + b[0] + b[4], g = a[1] + a[5] + b[1] + b[5], bl = a[2] + a[6] + b[2] + b[6];
    u[i / 2] = static_cast<std::uint8_t>((kChromaBias + kUr * r + kUg * g + kUb * bl) >> (kYuvShift + 2));
    v[i / 2] = static_cast<std::uint8_t>((kChromaBias + kVr * r + kVg * g + kVb * bl) >> (kYuvShift + 2));
  }
}

// A span of a row node, transparent outside its bounds.
void evalSpan(RowContext& ctx, const Slot& slot, int y, int x, int n, float* out) {
  const IRect& b = slot.node->bounds();
  if (y < b.y || y >= b.maxY()) return zero(out, n);
  const int x0 = std::max(x, b.x), x1 = std::min(x + n, b.maxX());
  if (x1 <= x0) return zero(out, n);
  zero(out, x0 - x);
  slot.node->row(RowInputs(ctx, slot), y, x0, x1 - x0, out + 4 * (x0 - x));
  zero(out + 4 * (x1 - x), x + n - x1);
}

void spanOf(RowContext& ctx, const Slot& slot, int y, int x, int n, float* out) {
  if (slot.raster != nullptr)
    copySpan(*slot.raster, y, x, n, out);
  else
    evalSpan(ctx, slot, y, x, n, out);
}

bool isHeld(const Node* node);

struct Plan {
  std::unordered_map<const Node*, Slot*> index;
  std::vector<std::unique_ptr<Slot>> order;  // inputs before their readers

  Slot* add(const Node* node) {
    if (auto it = index.find(node); it != index.end()) return it->second;
    auto slot = std::make_unique<Slot>();
    slot->node = node;
    slot->holds = isHeld(node);
    for (const auto& in : node->inputs()) slot->inputs.push_back(add(in.get()));
    for (std::size_t i = 0; i < slot->inputs.size(); ++i)
      if (node->access(static_cast<int>(i)) == Node::Access::raster) slot->inputs[i]->readAsRaster = true;
    Slot* raw = slot.get();
    index.emplace(node, raw);
    order.push_back(std::move(slot));
    return raw;
  }
};

int widestRoi(const Plan& plan, int atLeast) {
  int w = atLeast;
  for (const auto& s : plan.order) w = std::max(w, s->roi.width);
  return w;
}

}  // namespace

const float* RowInputs::fetch(int i, int y, int x, int n, float* scratch) const {
  const Slot* held = slot_.inputs[static_cast<std::size_t>(i)];
  // A held picture's readers point into the raster it holds instead of copying its
  // rows: the same pixels, transparent outside it as the held picture is.
  if (held->raster == nullptr && held->holds && held->inputs[0]->raster != nullptr) held = held->inputs[0];
  const Slot& s = *held;
  if (s.raster != nullptr) {
    const Raster& r = *s.raster;
    const IRect& b = r.bounds();
    if (y >= b.y && y < b.maxY() && x >= b.x && x + n <= b.maxX()) return r.row(y) + 4 * (x - b.x);
    copySpan(r, y, x, n, scratch);
    return scratch;
  }
  evalSpan(ctx_, s, y, x, n, scratch);
  return scratch;
}

const Raster& RowInputs::raster(int i) const {
  const Slot& s = *slot_.inputs[static_cast<std::size_t>(i)];
  return s.raster != nullptr ? *s.raster : kNoPixels;
}

const IRect& RowInputs::region() const { return slot_.roi; }

namespace {

// The slot of a node at or under `from`: the maker of an opaque run lies a few
// pass-through nodes down.
const Slot* slotUnder(const Slot& from, const Node* node) {
  if (from.node == node) return &from;
  for (const Slot* in : from.inputs)
    if (const Slot* s = slotUnder(*in, node)) return s;
  return nullptr;
}

}  // namespace

bool RowInputs::fetchRgba8(int i, const Node* maker, int y, int x, int n, std::uint8_t* out) const {
  if (maker == nullptr) return false;
  const Slot* s = slotUnder(*slot_.inputs[static_cast<std::size_t>(i)], maker);
  return s != nullptr && maker->makeRgba8(RowInputs(ctx_, *s), y, x, n, out);
}

RowInputs::Scratch::Scratch(const RowInputs& in) : ctx_(in.ctx_), data_(in.ctx_.acquire()) {}
RowInputs::Scratch::~Scratch() { ctx_.release(); }

const Raster& RasterInputs::raster(int i) const {
  const Slot& s = *slot_.inputs[static_cast<std::size_t>(i)];
  return s.raster != nullptr ? *s.raster : kNoPixels;
}

Node::Node(Rect extent, std::vector<NodePtr> inputs)
    : extent_(extent), bounds_(extent.pixelBounds()), inputs_(std::move(inputs)) {}

void Node::row(const RowInputs&, int, int, int n, float* out) const { zero(out, n); }
void Node::render(const RasterInputs&, const IRect&, Raster&) const {}

namespace {

// The evaluation of one render: the slots of the graph with their regions, the
// inputs read by position made whole, the root left to be made row by row.
struct Prepared {
  Plan plan;
  Slot* root = nullptr;
  int width = 0;
};

void prepare(Prepared& p, const Picture& picture, const IRect& region, ThreadPool& pool) {
  Plan& plan = p.plan;
  Slot* root = plan.add(picture.node().get());
  root->roi = region.intersected(root->node->bounds());
  // Regions flow from readers to their inputs.
  for (auto it = plan.order.rbegin(); it != plan.order.rend(); ++it) {
    Slot& s = **it;
    if (s.roi.isEmpty()) continue;
    for (std::size_t i = 0; i < s.inputs.size(); ++i) {
      Slot& in = *s.inputs[i];
      const IRect need = s.node->inputRegion(static_cast<int>(i), s.roi).intersected(in.node->bounds());
      in.roi = in.roi.united(need);
    }
  }
  const int width = widestRoi(plan, region.width);
  // Inputs first: bitmaps lend their pixels, raster nodes and inputs read by
  // position are made whole.
  for (auto& s : plan.order) {
    if (const Raster* own = s->node->ownRaster()) {
      s->raster = own;
      continue;
    }
    if (s->roi.isEmpty() || (!s->node->makesRaster() && !s->readAsRaster)) continue;
    // Every pixel is written below: raster nodes make their whole region, and rows
    // are made whole (transparent outside the node).
    s->made = Raster(s->roi, Raster::Uninitialized{});
    if (s->node->makesRaster()) {
      s->node->render(RasterInputs(*s, pool), s->roi, s->made);
    } else {
      Slot& slot = *s;
      pool.parallelFor(slot.roi.height, 4, [&](int begin, int end) {
        RowContext ctx(width);
        for (int r = begin; r < end; ++r) {
          const int y = slot.roi.y + r;
          evalSpan(ctx, slot, y, slot.roi.x, slot.roi.width, slot.made.row(y));
        }
      });
    }
    s->raster = &s->made;
  }
  p.root = root;
  p.width = width;
}

}  // namespace

Raster render(const Picture& picture, const IRect& region, ThreadPool& pool) {
  if (picture.isEmpty() || region.isEmpty()) return Raster(region);
  Prepared p;
  prepare(p, picture, region, pool);
  // A root that made the whole region as a raster of its own hands it over as is.
  if (p.root->raster == &p.root->made && p.root->made.bounds() == region) return std::move(p.root->made);
  // Every pixel of every row is written below.
  Raster out(region, Raster::Uninitialized{});
  pool.parallelFor(region.height, 4, [&](int begin, int end) {
    RowContext ctx(p.width);
    for (int r = begin; r < end; ++r) {
      const int y = region.y + r;
      spanOf(ctx, *p.root, y, region.x, region.width, out.row(y));
    }
  });
  return out;
}

Raster render(const Picture& picture, ThreadPool& pool) {
  const Rect e = picture.extent();
  if (e.isInfinite() || e.isEmpty()) return Raster();
  return render(picture, e.pixelBounds(), pool);
}

// ---- basic nodes ----------------------------------------------------------------------

namespace {

class ColorNode final : public Node {
 public:
  explicit ColorNode(Color c) : Node(Rect::infinite(), {}), color_(c) {}
  void row(const RowInputs&, int, int, int n, float* out) const override {
    for (int i = 0; i < n; ++i) {
      out[4 * i] = color_.r, out[4 * i + 1] = color_.g, out[4 * i + 2] = color_.b, out[4 * i + 3] = color_.a;
    }
  }
  const Color& color() const { return color_; }
  std::pair<int, int> wholeSpan(int, int x0, int x1) const override {
    return color_.a >= 1.0f ? std::pair{x0, x1} : std::pair{x0, x0};
  }

 private:
  Color color_;
};

class BitmapNode final : public Node {
 public:
  explicit BitmapNode(std::shared_ptr<const Raster> pixels)
      : Node(Rect::from(pixels->bounds()), {}), pixels_(std::move(pixels)) {}
  const Raster* ownRaster() const override { return pixels_.get(); }
  const std::shared_ptr<const Raster>& pixels() const { return pixels_; }

  // The bitmap as straight 8-bit RGBA rows over its bounds, top row first; null
  // the first time it is asked for, so a bitmap drawn once is not converted twice.
  std::shared_ptr<const std::vector<std::uint8_t>> keptRgba8() const {
    std::lock_guard lock(mutex_);
    if (!rgba8_ && askedRgba8_++ > 0) {
      const IRect& b = pixels_->bounds();
      auto bytes = std::make_shared<std::vector<std::uint8_t>>(4 * static_cast<std::size_t>(b.width) * b.height);
      toRgba8(*pixels_, bytes->data(), 4 * static_cast<std::ptrdiff_t>(b.width));
      rgba8_ = std::move(bytes);
    }
    return rgba8_;
  }
  // The bitmap as YUV 4:2:0 planes over a region (see renderYuv420()), asked for as
  // keptRgba8() is; one region at a time.
  struct KeptYuv {
    IRect region;
    std::vector<std::uint8_t> y, u, v;
  };
  std::shared_ptr<const KeptYuv> keptYuv420(const IRect& region) const {
    std::lock_guard lock(mutex_);
    if (yuv_ && yuv_->region == region) return yuv_;
    if (askedYuv_++ == 0) return nullptr;
    auto kept = std::make_shared<KeptYuv>();
    kept->region = region;
    const auto w = static_cast<std::size_t>(region.width), h = static_cast<std::size_t>(region.height);
    kept->y.resize(w * h);
    kept->u.resize(w * h / 4);
    kept->v.resize(w * h / 4);
    std::vector<float> rows(8 * w);
    std::vector<std::uint8_t> bytes(8 * w);
    for (int k = 0; k < region.height / 2; ++k) {
      for (int j = 0; j < 2; ++j) {
        copySpan(*pixels_, region.maxY() - 1 - (2 * k + j), region.x, region.width, rows.data() + 4 * w * j);
        toRgba8Row(rows.data() + 4 * w * j, bytes.data() + 4 * w * j, region.width);
      }
      yuv420Pair(bytes.data(), bytes.data() + 4 * w, region.width, kept->y.data() + 2 * k * w,
                 kept->y.data() + (2 * k + 1) * w, kept->u.data() + k * w / 2, kept->v.data() + k * w / 2);
    }
    yuv_ = std::move(kept);
    return yuv_;
  }

  // Where its opacity is 1 (a mask drawn once and kept, a camera bubble's, say): the
  // first such span within [x0, x1).
  std::pair<int, int> wholeSpan(int y, int x0, int x1) const override {
    const IRect& b = pixels_->bounds();
    const int a = std::max(x0, b.x), e = std::min(x1, b.maxX());
    if (y < b.y || y >= b.maxY() || e <= a) return {x0, x0};
    const float* row = pixels_->row(y);
    auto whole = [&](int x) { return row[4 * (x - b.x) + 3] == 1.0f; };
    int first = a;
    while (first < e && !whole(first)) ++first;
    int end = first;
    while (end < e && whole(end)) ++end;
    return end > first ? std::pair{first, end} : std::pair{x0, x0};
  }

  // A large bitmap kept from frame to frame (a canvas's backdrop) is resampled the
  // same way every frame: the result is kept with it.
  std::optional<Picture> resampledBy(const Affine& t) const override {
    const IRect& b = pixels_->bounds();
    if (static_cast<long>(b.width) * b.height < kLargestUnkept || t.isIntegerTranslation() ||
        std::abs(t.a) < kFilterBelowScale || std::abs(t.d) < kFilterBelowScale)
      return std::nullopt;
    std::lock_guard lock(mutex_);
    for (const auto& [kept, picture] : kept_)
      if (kept == t) return picture;
    Picture made = rasterized(Picture::raster(pixels_).transformed(t));
    if (kept_.size() >= 2) kept_.erase(kept_.begin());
    kept_.emplace_back(t, made);
    return made;
  }

 private:
  static constexpr long kLargestUnkept = 512 * 512;
  std::shared_ptr<const Raster> pixels_;
  mutable std::mutex mutex_;
  mutable std::vector<std::pair<Affine, Picture>> kept_;
  mutable std::shared_ptr<const std::vector<std::uint8_t>> rgba8_;
  mutable std::shared_ptr<const KeptYuv> yuv_;
  mutable int askedRgba8_ = 0, askedYuv_ = 0;
};

// A whole-pixel move.
class TranslateNode final : public Node {
 public:
  TranslateNode(NodePtr input, int dx, int dy)
      : Node(Affine::translation(dx, dy).apply(input->extent()), {input}), dx_(dx), dy_(dy) {}
  IRect inputRegion(int, const IRect& r) const override { return {r.x - dx_, r.y - dy_, r.width, r.height}; }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    const float* p = in.fetch(0, y - dy_, x - dx_, n, out);
    if (p != out) std::memcpy(out, p, sizeof(float) * 4 * static_cast<std::size_t>(n));
  }
  std::pair<int, int> clearSpan(int y, int x0, int x1) const override {
    const auto [a, e] = inputs()[0]->clearSpan(y - dy_, x0 - dx_, x1 - dx_);
    return {a + dx_, e + dx_};
  }
  std::pair<int, int> wholeSpan(int y, int x0, int x1) const override {
    const auto [a, e] = inputs()[0]->wholeSpan(y - dy_, x0 - dx_, x1 - dx_);
    return {a + dx_, e + dx_};
  }
  int dx() const { return dx_; }
  int dy() const { return dy_; }
  std::optional<Picture> resampledBy(const Affine& t) const override {
    return resampled(Picture(inputs()[0]), Affine::translation(dx_, dy_).followedBy(t));
  }

 private:
  int dx_, dy_;
};

// Any other affine transform, sampled bilinearly; transparent outside the input.
class AffineNode final : public Node {
 public:
  AffineNode(NodePtr input, const Affine& t)
      : Node(t.apply(input->extent()), {input}), transform_(t), inverse_(t.inverted()) {}
  Access access(int) const override { return Access::raster; }
  IRect inputRegion(int, const IRect& r) const override {
    return inverse_.apply(Rect::from(r)).pixelBounds().outset(1, 1);
  }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    const Point p = inverse_.apply(Point{x + 0.5, y + 0.5});
    sampleBilinearRow(in.raster(0), p.x - 0.5, p.y - 0.5, inverse_.a, inverse_.b, n, out);
  }
  const Affine& transform() const { return transform_; }
  std::optional<Picture> resampledBy(const Affine& t) const override {
    return resampled(Picture(inputs()[0]), transform_.followedBy(t));
  }

 private:
  Affine transform_, inverse_;
};

class CropNode final : public Node {
 public:
  CropNode(NodePtr input, const Rect& r) : Node(input->extent().intersected(r), {input}) {
    setBounds(extent().pixelCenters().intersected(input->bounds()));
  }
  std::optional<Picture> resampledBy(const Affine& t) const override {
    return resampled(Picture(inputs()[0]), t).cropped(t.apply(extent()));
  }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    const float* p = in.fetch(0, y, x, n, out);
    if (p != out) std::memcpy(out, p, sizeof(float) * 4 * static_cast<std::size_t>(n));
  }
  OpaqueRun opaqueRun(int y, int x0, int x1) const override {
    const IRect& b = bounds();
    const int a = std::max(x0, b.x), e = std::min(x1, b.maxX());
    if (y < b.y || y >= b.maxY() || e <= a) return {x0, x0, nullptr};
    return inputs()[0]->opaqueRun(y, a, e);
  }
  std::pair<int, int> wholeSpan(int y, int x0, int x1) const override {
    const IRect& b = bounds();
    const int a = std::max(x0, b.x), e = std::min(x1, b.maxX());
    if (y < b.y || y >= b.maxY() || e <= a) return {x0, x0};
    return inputs()[0]->wholeSpan(y, a, e);
  }
  std::pair<int, int> clearSpan(int y, int x0, int x1) const override {
    const IRect& b = bounds();
    const int a = std::max(x0, b.x), e = std::min(x1, b.maxX());
    if (y < b.y || y >= b.maxY() || e <= a) return {x0, x0};
    return inputs()[0]->clearSpan(y, a, e);
  }
};

// Its input made whole once per render (over the part the render needs) and read
// from there, however many readers it has.
class HeldNode final : public Node {
 public:
  explicit HeldNode(NodePtr input) : Node(input->extent(), {input}) { setBounds(inputs()[0]->bounds()); }
  Access access(int) const override { return Access::raster; }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    const float* p = in.fetch(0, y, x, n, out);
    if (p != out) std::memcpy(out, p, sizeof(float) * 4 * static_cast<std::size_t>(n));
  }
};

bool isHeld(const Node* node) { return dynamic_cast<const HeldNode*>(node) != nullptr; }

class ClampNode final : public Node {
 public:
  explicit ClampNode(NodePtr input) : Node(Rect::infinite(), {input}), edge_(input->bounds()) {}
  Access access(int) const override { return Access::raster; }
  IRect inputRegion(int, const IRect& r) const override {
    const int x0 = std::clamp(r.x, edge_.x, edge_.maxX() - 1), x1 = std::clamp(r.maxX() - 1, edge_.x, edge_.maxX() - 1);
    const int y0 = std::clamp(r.y, edge_.y, edge_.maxY() - 1), y1 = std::clamp(r.maxY() - 1, edge_.y, edge_.maxY() - 1);
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    const Raster& r = in.raster(0);
    const IRect& b = r.bounds();
    const int sy = std::clamp(y, edge_.y, edge_.maxY() - 1);
    auto repeat = [&](int from, int to) {
      for (int i = from; i < to; ++i) {
        const Color c = r.pixel(std::clamp(x + i, edge_.x, edge_.maxX() - 1), sy);
        out[4 * i] = c.r, out[4 * i + 1] = c.g, out[4 * i + 2] = c.b, out[4 * i + 3] = c.a;
      }
    };
    // The span over the input's own pixels is copied; either side repeats an edge pixel.
    const int a = std::max({x, edge_.x, b.x}), e = std::min({x + n, edge_.maxX(), b.maxX()});
    if (e <= a || sy < b.y || sy >= b.maxY()) return repeat(0, n);
    repeat(0, a - x);
    std::memcpy(out + 4 * (a - x), r.row(sy) + 4 * (a - b.x), sizeof(float) * 4 * static_cast<std::size_t>(e - a));
    repeat(e - x, n);
  }

 private:
  IRect edge_;
};

class CompositeNode final : public Node {
 public:
  CompositeNode(NodePtr source, NodePtr background)
      : Node(source->extent().united(background->extent()), {source, background}) {}
  NodePtr withInputs(std::vector<NodePtr> in) const override {
    return std::make_shared<CompositeNode>(std::move(in[0]), std::move(in[1]));
  }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    const IRect& fb = inputs()[0]->bounds();
    const int x0 = std::max(x, fb.x), x1 = std::min(x + n, fb.maxX());
    const bool covers = y >= fb.y && y < fb.maxY() && x1 > x0;
    RowInputs::Scratch scratch(in);
    const float* fg = covers ? in.fetch(0, y, x0, x1 - x0, scratch.data()) : nullptr;
    // Row pixels [from, to) from the background, the source blended over it where
    // it lies. The background is read where it lies (a kept backdrop, say): it is
    // copied only where nothing covers it.
    auto under = [&](int from, int to) {
      if (to <= from) return;
      float* at = out + 4 * from;
      const float* bg = in.fetch(1, y, x + from, to - from, at);
      const int s0 = covers ? std::clamp(x0 - x, from, to) : to, s1 = covers ? std::clamp(x1 - x, s0, to) : to;
      auto copy = [&](int a, int e) {
        if (bg != at && e > a)
          std::memcpy(out + 4 * a, bg + 4 * (a - from), sizeof(float) * 4 * static_cast<std::size_t>(e - a));
      };
      copy(from, s0);
      copy(s1, to);
      if (s1 > s0) sourceOverRow(fg + 4 * (s0 - (x0 - x)), bg + 4 * (s0 - from), out + 4 * s0, s1 - s0);
    };
    if (!covers) return under(0, n);
    // Where the source is opaque the background is hidden: its first long opaque
    // run (a camera bubble's inside, between its soft edges) is not drawn at all.
    const int m = x1 - x0;
    int a = 0;
    while (a < m && fg[4 * a + 3] != 1.0f) ++a;
    int e = a;
    while (e < m && fg[4 * e + 3] == 1.0f) ++e;
    if (e - a < kLeastHidden) return under(0, n);
    under(0, x0 - x + a);
    std::memcpy(out + 4 * (x0 - x + a), fg + 4 * a, sizeof(float) * 4 * static_cast<std::size_t>(e - a));
    under(x0 - x + e, n);
  }
  // The background shows beside the source's bounds and where the source is clear;
  // elsewhere over them, only an opaque run of the source itself.
  OpaqueRun opaqueRun(int y, int x0, int x1) const override {
    const IRect& fb = inputs()[0]->bounds();
    const Node& bg = *inputs()[1];
    if (y < fb.y || y >= fb.maxY() || fb.maxX() <= x0 || fb.x >= x1) return bg.opaqueRun(y, x0, x1);
    if (x0 < fb.x)
      if (const OpaqueRun r = bg.opaqueRun(y, x0, fb.x); !r.isEmpty()) return r;
    const Node& source = *inputs()[0];
    const int a = std::max(x0, fb.x), e = std::min(x1, fb.maxX());
    // A row of the source with a clear span anywhere is never taken for opaque.
    // Whether the source still offers a run of its own depends on what earlier draws
    // found out about its pixels (a page's first draw finds out that it is not
    // opaque), where it is clear does not: so every draw splits such a row alike,
    // whichever rows it reaches first.
    const auto [c0, c1] = source.clearSpan(y, fb.x, fb.maxX());
    if (c1 <= c0) {
      if (const OpaqueRun r = source.opaqueRun(y, a, e); !r.isEmpty()) return r;
    }
    // Where the source is clear the background shows unchanged: its own run there.
    for (std::pair<int, int> clear = source.clearSpan(y, a, e); clear.second > clear.first;) {
      OpaqueRun r = bg.opaqueRun(y, clear.first, clear.second);
      r.begin = std::max(r.begin, clear.first), r.end = std::min(r.end, clear.second);
      if (!r.isEmpty()) return r;
      if (clear.second >= e) break;
      clear = source.clearSpan(y, clear.second, e);
    }
    if (e < x1) return bg.opaqueRun(y, e, x1);
    return {x0, x0, nullptr};
  }

 private:
  // Shorter opaque runs are blended with the rest: the background read in pieces
  // costs more than it spares.
  static constexpr int kLeastHidden = 16;
};

}  // namespace

void sourceOverRow(const float* fg, float* inout, int n) { sourceOverRow(fg, inout, inout, n); }

void sourceOverRow(const float* fg, const float* bg, float* out, int n) {
  // A pixel as one vector: both are read before the pixel is written, so `out`
  // may be `bg`.
  for (int i = 0; i < n; ++i) {
    const Float4 f = *reinterpret_cast<const UnalignedFloat4*>(fg + 4 * i);
    // An opaque source hides the background (f + b * 0 is f): it is not even read,
    // which spares the memory of a large kept backdrop under an opaque screen.
    if (f[3] == 1.0f) {
      *reinterpret_cast<UnalignedFloat4*>(out + 4 * i) = f;
      continue;
    }
    const Float4 b = *reinterpret_cast<const UnalignedFloat4*>(bg + 4 * i);
    const float k = 1.0f - f[3];
    *reinterpret_cast<UnalignedFloat4*>(out + 4 * i) = f + b * k;
  }
}

namespace {

class NothingNode final : public Node {
 public:
  NothingNode() : Node(Rect::null(), {}) {}
};

}  // namespace

NodePtr nothingNode() {
  static const NodePtr node = std::make_shared<NothingNode>();
  return node;
}

// ---- Picture ---------------------------------------------------------------------------

Picture::Picture(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

Picture Picture::color(Color c) { return Picture(std::make_shared<ColorNode>(c)); }

Picture Picture::raster(std::shared_ptr<const Raster> pixels) {
  if (pixels == nullptr || pixels->bounds().isEmpty()) return {};
  return Picture(std::make_shared<BitmapNode>(std::move(pixels)));
}

Picture Picture::raster(Raster&& pixels) { return raster(std::make_shared<const Raster>(std::move(pixels))); }

Rect Picture::extent() const { return node_ ? node_->extent() : Rect::null(); }

Picture Picture::cropped(const Rect& r) const {
  if (!node_) return {};
  const Rect e = extent().intersected(r);
  if (e.isEmpty() || e.pixelCenters().isEmpty()) return {};
  if (e == extent() && e.pixelCenters() == node_->bounds()) return *this;
  return Picture(std::make_shared<CropNode>(node_, r));
}

Picture Picture::clampedToExtent() const {
  if (!node_ || extent().isInfinite()) return *this;
  if (NodePtr clamped = node_->clampedToEdges()) return Picture(std::move(clamped));
  return Picture(std::make_shared<ClampNode>(node_));
}

Picture Picture::transformed(const Affine& t) const {
  if (!node_ || t.isIdentity()) return *this;
  if (dynamic_cast<const ColorNode*>(node_.get()) != nullptr) return *this;
  // Fold a transform of a transform into one.
  NodePtr base = node_;
  Affine total = t;
  if (auto a = dynamic_cast<const AffineNode*>(node_.get())) {
    base = a->inputs()[0];
    total = a->transform().followedBy(t);
  } else if (auto m = dynamic_cast<const TranslateNode*>(node_.get())) {
    base = m->inputs()[0];
    total = Affine::translation(m->dx(), m->dy()).followedBy(t);
  }
  if (total.isIdentity()) return Picture(base);
  if (NodePtr drawn = base->drawnTransformed(total)) return Picture(std::move(drawn));
  if (total.isIntegerTranslation()) {
    const int dx = static_cast<int>(total.tx), dy = static_cast<int>(total.ty);
    if (auto b = dynamic_cast<const BitmapNode*>(base.get())) {
      const IRect& at = b->pixels()->bounds();
      return raster(std::make_shared<const Raster>(b->pixels()->sharedAt(at.x + dx, at.y + dy)));
    }
    return Picture(std::make_shared<TranslateNode>(base, dx, dy));
  }
  return Picture(std::make_shared<AffineNode>(base, total));
}

Picture Picture::composited(const Picture& background) const {
  if (!node_) return background;
  if (!background.node_) return *this;
  return Picture(std::make_shared<CompositeNode>(node_, background.node_));
}

Picture resampled(const Picture& picture, const Affine& t) {
  if (picture.isEmpty() || t.isIdentity() || picture.extent().isEmpty()) return picture;
  if (t.b != 0 || t.c != 0 || t.a == 0 || t.d == 0) return picture.transformed(t);
  const Node& node = *picture.node();
  if (auto r = node.resampledBy(t)) return *r;
  if (!node.inputs().empty()) {
    std::vector<NodePtr> inputs;
    for (const auto& in : node.inputs()) {
      const Picture moved = resampled(Picture(in), t);
      inputs.push_back(moved.isEmpty() ? nothingNode() : moved.node());
    }
    if (NodePtr rebuilt = node.withInputs(std::move(inputs))) return Picture(std::move(rebuilt));
    return picture.transformed(t);
  }
  // A source: shrunk far, it is filtered; otherwise sampled.
  const double sx = std::abs(t.a), sy = std::abs(t.d);
  if ((sx >= kFilterBelowScale && sy >= kFilterBelowScale) || picture.extent().isInfinite())
    return picture.transformed(t);
  if (t.a > 0 && t.d > 0) return lanczosTransform(picture, sx, sy, t.tx, t.ty);
  // Mirrors are not filters: shrink, then turn over.
  return lanczosTransform(picture, sx, sy, 0, 0).transformed(Affine{t.a / sx, 0, 0, t.d / sy, t.tx, t.ty});
}

Picture held(const Picture& picture) {
  if (picture.isEmpty() || picture.extent().isInfinite()) return picture;
  return Picture(std::make_shared<HeldNode>(picture.node()));
}

Picture rasterized(const Picture& picture, ThreadPool& pool) {
  const Rect e = picture.extent();
  if (e.isEmpty() || e.isInfinite()) return picture;
  return Picture::raster(render(picture, e.pixelBounds(), pool)).cropped(e);
}

// ---- 8-bit renders ------------------------------------------------------------------

namespace {

// Where a render may copy a bitmap's kept conversion: under crops and composites,
// the bitmap at the bottom shows alone wherever it lies inside every crop and no
// composite's source may cover it.
struct StillCover {
  const BitmapNode* bitmap = nullptr;
  IRect alone;                // inside every crop and the bitmap
  std::vector<IRect> moving;  // what composites may draw over it
};

// Bitmaps smaller than this are converted again each time: not worth keeping.
constexpr long kSmallestKeptStill = 256 * 256;

std::optional<StillCover> stillCover(const Node* node, const IRect& region) {
  StillCover cover;
  IRect clip = region;
  for (;;) {
    if (dynamic_cast<const CropNode*>(node) != nullptr) {
      clip = clip.intersected(node->bounds());
      node = node->inputs()[0].get();
    } else if (dynamic_cast<const CompositeNode*>(node) != nullptr) {
      const IRect over = node->inputs()[0]->bounds().intersected(clip);
      if (!over.isEmpty()) cover.moving.push_back(over);
      node = node->inputs()[1].get();
    } else if (const auto* bitmap = dynamic_cast<const BitmapNode*>(node)) {
      cover.bitmap = bitmap;
      cover.alone = clip.intersected(bitmap->bounds());
      if (static_cast<long>(cover.alone.width) * cover.alone.height < kSmallestKeptStill) return std::nullopt;
      return cover;
    } else {
      return std::nullopt;
    }
  }
}

// The spans [x0, x1) of plane rows y0 and y1 (the same row twice for one) that must
// be drawn, in order, apart, within the region; whole pairs of columns (counted
// from the region's left) when `pairs`. The rest shows only the bitmap.
void spansToDraw(const StillCover* cover, const IRect& region, int y0, int y1, bool pairs,
                 std::vector<std::pair<int, int>>& spans) {
  spans.clear();
  const int left = region.x, right = region.maxX();
  if (cover == nullptr) {
    spans.emplace_back(left, right);
    return;
  }
  const IRect& a = cover->alone;
  for (const int y : {y0, y1}) {
    if (y < a.y || y >= a.maxY()) {
      spans.emplace_back(left, right);
    } else {
      if (a.x > left) spans.emplace_back(left, a.x);
      if (a.maxX() < right) spans.emplace_back(a.maxX(), right);
      for (const IRect& m : cover->moving)
        if (y >= m.y && y < m.maxY()) spans.emplace_back(m.x, m.maxX());
    }
  }
  for (auto& [x0, x1] : spans) {
    x0 = std::clamp(x0, left, right), x1 = std::clamp(x1, left, right);
    if (pairs) x0 = left + ((x0 - left) & ~1), x1 = std::min(right, left + ((x1 - left + 1) & ~1));
  }
  std::sort(spans.begin(), spans.end());
  std::size_t kept = 0;
  for (const auto& s : spans) {
    if (s.second <= s.first) continue;
    if (kept > 0 && s.first <= spans[kept - 1].second)
      spans[kept - 1].second = std::max(spans[kept - 1].second, s.second);
    else
      spans[kept++] = s;
  }
  spans.resize(kept);
}

// Pixels [x0, x1) of row y of the root as straight 8-bit sRGB into out (pixel x0
// first): opaque runs that a source makes in 8 bits on its own are made so, the
// rest evaluated in floats (`row` holds the widest span) and converted.
void rowRgba8(RowContext& ctx, const Plan& plan, const Slot& root, int y, int x0, int x1, float* row,
              std::uint8_t* out) {
  auto floats = [&](int a, int e) {
    if (e <= a) return;
    spanOf(ctx, root, y, a, e - a, row);
    toRgba8Row(row, out + 4 * (a - x0), e - a);
  };
  // A root made whole as a raster is only copied from.
  if (root.raster != nullptr) return floats(x0, x1);
  for (int at = x0; at < x1;) {
    const Node::OpaqueRun run = root.node->opaqueRun(y, at, x1);
    if (run.isEmpty()) return floats(at, x1);
    const int begin = std::clamp(run.begin, at, x1), end = std::clamp(run.end, begin, x1);
    floats(at, begin);
    const auto maker = plan.index.find(run.maker);
    if (maker == plan.index.end() ||
        !run.maker->makeRgba8(RowInputs(ctx, *maker->second), y, begin, end - begin, out + 4 * (begin - x0)))
      floats(begin, end);
    at = std::max(end, begin + 1);
    if (end == begin) floats(begin, at);
  }
}

// The cover of a render when its bitmap's conversion is kept: a bitmap is
// converted the second time it is asked for.
template <typename Kept>
const StillCover* usableCover(const std::optional<StillCover>& cover, const Kept& kept) {
  return cover && kept ? &*cover : nullptr;
}

}  // namespace

void renderRgba8(const Picture& picture, const IRect& region, std::uint8_t* pixels, std::ptrdiff_t bytesPerRow,
                 ThreadPool& pool) {
  if (region.isEmpty()) return;
  if (picture.isEmpty()) {
    for (int j = 0; j < region.height; ++j)
      std::memset(pixels + j * bytesPerRow, 0, 4 * static_cast<std::size_t>(region.width));
    return;
  }
  Prepared p;
  prepare(p, picture, region, pool);
  const auto cover = stillCover(p.root->node, region);
  const auto kept = cover ? cover->bitmap->keptRgba8() : nullptr;
  const StillCover* still = usableCover(cover, kept);
  const IRect kb = cover ? cover->bitmap->bounds() : IRect{};
  pool.parallelFor(region.height, 4, [&](int begin, int end) {
    RowContext ctx(p.width);
    float* row = ctx.acquire();
    std::vector<std::pair<int, int>> spans;
    for (int r = begin; r < end; ++r) {
      const int y = region.y + r;
      std::uint8_t* out = pixels + (region.height - 1 - r) * bytesPerRow;
      spansToDraw(still, region, y, y, false, spans);
      int at = region.x;
      auto copyStill = [&](int to) {
        if (to > at)
          std::memcpy(out + 4 * (at - region.x),
                      kept->data() + 4 * ((static_cast<std::size_t>(kb.maxY() - 1 - y)) * kb.width + (at - kb.x)),
                      4 * static_cast<std::size_t>(to - at));
      };
      for (const auto& [x0, x1] : spans) {
        copyStill(x0);
        rowRgba8(ctx, p.plan, *p.root, y, x0, x1, row, out + 4 * (x0 - region.x));
        at = x1;
      }
      copyStill(region.maxX());
    }
    ctx.release();
  });
}

void renderYuv420(const Picture& picture, const IRect& region, const Yuv420Planes& planes, ThreadPool& pool) {
  if (region.isEmpty()) return;
  if (region.width % 2 != 0 || region.height % 2 != 0)
    throw std::invalid_argument("YUV 4:2:0 needs an even width and height");
  const Picture drawn = picture.isEmpty() ? Picture::color(Color::clear()) : picture;
  Prepared p;
  prepare(p, drawn, region, pool);
  const auto cover = stillCover(p.root->node, region);
  const auto kept = cover ? cover->bitmap->keptYuv420(region) : nullptr;
  const StillCover* still = usableCover(cover, kept);
  const auto w = static_cast<std::size_t>(region.width);
  pool.parallelFor(region.height / 2, 2, [&](int begin, int end) {
    RowContext ctx(p.width);
    float* rows[2] = {ctx.acquire(), ctx.acquire()};
    std::vector<std::uint8_t> bytes(8 * w);
    std::vector<std::pair<int, int>> spans;
    for (int k = begin; k < end; ++k) {
      // Output rows 2k and 2k + 1 from the top.
      const int yTop = region.maxY() - 1 - 2 * k;
      std::uint8_t* y0 = planes.y + 2 * k * planes.yBytesPerRow;
      std::uint8_t* y1 = y0 + planes.yBytesPerRow;
      std::uint8_t* u = planes.u + k * planes.chromaBytesPerRow;
      std::uint8_t* v = planes.v + k * planes.chromaBytesPerRow;
      spansToDraw(still, region, yTop, yTop - 1, true, spans);
      std::size_t at = 0;
      auto copyStill = [&](std::size_t to) {
        if (to <= at) return;
        const std::size_t n = to - at;
        std::memcpy(y0 + at, kept->y.data() + 2 * k * w + at, n);
        std::memcpy(y1 + at, kept->y.data() + (2 * k + 1) * w + at, n);
        std::memcpy(u + at / 2, kept->u.data() + k * w / 2 + at / 2, n / 2);
        std::memcpy(v + at / 2, kept->v.data() + k * w / 2 + at / 2, n / 2);
      };
      for (const auto& [x0, x1] : spans) {
        const auto from = static_cast<std::size_t>(x0 - region.x);
        const int n = x1 - x0;
        copyStill(from);
        for (int j = 0; j < 2; ++j) rowRgba8(ctx, p.plan, *p.root, yTop - j, x0, x1, rows[j], bytes.data() + 4 * w * j);
        yuv420Pair(bytes.data(), bytes.data() + 4 * w, n, y0 + from, y1 + from, u + from / 2, v + from / 2);
        at = from + static_cast<std::size_t>(n);
      }
      copyStill(w);
    }
    ctx.release();
    ctx.release();
  });
}

}  // namespace brevanto::picture
