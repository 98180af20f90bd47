#include "picture/Picture.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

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

struct Plan {
  std::unordered_map<const Node*, Slot*> index;
  std::vector<std::unique_ptr<Slot>> order;  // inputs before their readers

  Slot* add(const Node* node) {
    if (auto it = index.find(node); it != index.end()) return it->second;
    auto slot = std::make_unique<Slot>();
    slot->node = node;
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
  const Slot& s = *slot_.inputs[static_cast<std::size_t>(i)];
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
  pool.parallelFor(region.height, 4, [&](int begin, int end) {
    RowContext ctx(p.width);
    float* row = ctx.acquire();
    for (int r = begin; r < end; ++r) {
      spanOf(ctx, *p.root, region.y + r, region.x, region.width, row);
      toRgba8Row(row, pixels + (region.height - 1 - r) * bytesPerRow, region.width);
    }
    ctx.release();
  });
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

 private:
  Color color_;
};

class BitmapNode final : public Node {
 public:
  explicit BitmapNode(std::shared_ptr<const Raster> pixels)
      : Node(Rect::from(pixels->bounds()), {}), pixels_(std::move(pixels)) {}
  const Raster* ownRaster() const override { return pixels_.get(); }
  const std::shared_ptr<const Raster>& pixels() const { return pixels_; }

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
};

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
    const float* bg = in.fetch(1, y, x, n, out);
    auto copy = [&](int from, int to) {
      if (bg != out && to > from)
        std::memcpy(out + 4 * from, bg + 4 * from, sizeof(float) * 4 * static_cast<std::size_t>(to - from));
    };
    const IRect& fb = inputs()[0]->bounds();
    const int x0 = std::max(x, fb.x), x1 = std::min(x + n, fb.maxX());
    if (y < fb.y || y >= fb.maxY() || x1 <= x0) return copy(0, n);
    // Under the source the background is read where it lies (a kept backdrop, say)
    // and blended into the row: it is copied only where nothing covers it.
    copy(0, x0 - x);
    copy(x1 - x, n);
    RowInputs::Scratch scratch(in);
    const float* fg = in.fetch(0, y, x0, x1 - x0, scratch.data());
    sourceOverRow(fg, bg + 4 * (x0 - x), out + 4 * (x0 - x), x1 - x0);
  }
};

}  // namespace

void sourceOverRow(const float* fg, float* inout, int n) { sourceOverRow(fg, inout, inout, n); }

void sourceOverRow(const float* fg, const float* bg, float* out, int n) {
  // A pixel as one vector: both are read before the pixel is written, so `out`
  // may be `bg`.
  for (int i = 0; i < n; ++i) {
    const Float4 f = *reinterpret_cast<const UnalignedFloat4*>(fg + 4 * i);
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

Picture rasterized(const Picture& picture, ThreadPool& pool) {
  const Rect e = picture.extent();
  if (e.isEmpty() || e.isInfinite()) return picture;
  return Picture::raster(render(picture, e.pixelBounds(), pool)).cropped(e);
}

}  // namespace brevanto::picture
