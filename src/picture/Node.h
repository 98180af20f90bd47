#pragma once
// Thread: any; nodes are immutable once made. The recipe graph behind Picture and
// the interface through which the renderer evaluates it. A node either makes rows
// on demand (point operations, generators, sampling from a raster of its input) or
// makes its whole region at once (blurs, scaling). Each call covers a row or a
// region, never a single pixel, so the pixel loops stay inside the node.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "picture/Geometry.h"
#include "picture/Picture.h"
#include "picture/Raster.h"
#include "picture/ThreadPool.h"

namespace brevanto::picture {

class Node;
using NodePtr = std::shared_ptr<const Node>;
struct RowContext;
struct Slot;

// What a row node sees of its inputs while it makes one row.
class RowInputs {
 public:
  RowInputs(RowContext& ctx, const Slot& slot) : ctx_(ctx), slot_(slot) {}
  // Pixels [x, x + n) of row y of input i: a pointer into the input's raster when it
  // has one covering the span, else the row made into `scratch` (4 n floats).
  const float* fetch(int i, int y, int x, int n, float* scratch) const;
  // The raster of an input read by position; transparent outside its bounds.
  const Raster& raster(int i) const;
  // The part of this node the render needs.
  const IRect& region() const;
  // Pixels [x, x + n) of row y of input i straight as 8-bit sRGB, made by `maker`, the
  // maker of an opaque run the input gave over them; false when it cannot.
  bool fetchRgba8(int i, const Node* maker, int y, int x, int n, std::uint8_t* out) const;
  // A scratch row of the render's widest span, given back when the holder ends.
  class Scratch {
   public:
    explicit Scratch(const RowInputs& in);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    float* data() const { return data_; }

   private:
    RowContext& ctx_;
    float* data_;
  };

 private:
  friend class Scratch;
  RowContext& ctx_;
  const Slot& slot_;
};

// What a raster node sees of its inputs.
class RasterInputs {
 public:
  RasterInputs(const Slot& slot, ThreadPool& pool) : slot_(slot), pool_(pool) {}
  const Raster& raster(int i) const;
  ThreadPool& pool() const { return pool_; }

 private:
  const Slot& slot_;
  ThreadPool& pool_;
};

class Node {
 public:
  enum class Access { rows, raster };

  Node(Rect extent, std::vector<NodePtr> inputs);
  virtual ~Node() = default;

  const Rect& extent() const { return extent_; }
  // The pixels the node may make other than transparent.
  const IRect& bounds() const { return bounds_; }
  const std::vector<NodePtr>& inputs() const { return inputs_; }

  // How input i is read: row by row at the same place, or by position from a raster.
  virtual Access access(int /*input*/) const { return Access::rows; }
  // The part of input i needed to make `region` of this node.
  virtual IRect inputRegion(int /*input*/, const IRect& region) const { return region; }
  // Row nodes: makes pixels [x, x + n) of row y, a span inside bounds().
  virtual void row(const RowInputs& in, int y, int x, int n, float* out) const;
  // Raster nodes make a whole region (inside bounds()) into `out`, which covers it.
  virtual bool makesRaster() const { return false; }
  virtual void render(const RasterInputs& in, const IRect& region, Raster& out) const;
  // Bitmaps hand out their own pixels.
  virtual const Raster* ownRaster() const { return nullptr; }

  // Point operations (a pixel depends only on their inputs at the same pixel) made
  // again over other inputs; null for every other node.
  virtual NodePtr withInputs(std::vector<NodePtr> /*inputs*/) const { return nullptr; }
  // This node drawn under an affine transform without a resampled intermediate
  // (sources that sample themselves); null when it cannot.
  virtual NodePtr drawnTransformed(const Affine& /*t*/) const { return nullptr; }
  // The mean of each k x k block of this source, a picture a k-th the size from the
  // origin, made from its own pixels more cheaply than by filtering; null when it
  // cannot.
  virtual NodePtr boxReduced(int /*k*/) const { return nullptr; }
  // This node with its edge pixels repeated outward forever (clampedToExtent()),
  // drawn by the node itself; null when it cannot.
  virtual NodePtr clampedToEdges() const { return nullptr; }
  // This node under an axis-aligned transform with the transform moved into its
  // inputs or its own geometry (see resampled() in Picture.h); null when it cannot.
  virtual std::optional<Picture> resampledBy(const Affine& /*t*/) const { return std::nullopt; }

  // Straight 8-bit output without float rows, for the 8-bit renders. An opaque run
  // is a span of one row in which every pixel is opaque and `maker` (a source under
  // crops, masks and composites that do not change those pixels) makes them as 8-bit
  // sRGB on its own. The first such run within [x0, x1) of row y; empty (begin ==
  // end) when there is none.
  struct OpaqueRun {
    int begin = 0, end = 0;
    const Node* maker = nullptr;
    bool isEmpty() const { return end <= begin || maker == nullptr; }
  };
  virtual OpaqueRun opaqueRun(int /*y*/, int x0, int /*x1*/) const { return {x0, x0, nullptr}; }
  // Makes pixels [x, x + n) of row y of a run this node gave as straight 8-bit sRGB
  // RGBA; false when a pixel turns out not to be opaque after all (the caller then
  // draws the span the usual way).
  virtual bool makeRgba8(const RowInputs& /*in*/, int /*y*/, int /*x*/, int /*n*/, std::uint8_t* /*out*/) const {
    return false;
  }
  // The first span [first, second) within [x0, x1) of row y where this node's
  // opacity is 1 for certain (a mask that lets its input through unchanged);
  // empty when there is none or the node cannot tell.
  virtual std::pair<int, int> wholeSpan(int /*y*/, int x0, int /*x1*/) const { return {x0, x0}; }
  // The first span [first, second) within [x0, x1) of row y where every component of
  // this node's pixels is 0 for certain (the clear margins of a caption's page), at
  // least kLeastClear pixels long unless it ends at x1; empty when there is none or
  // the node cannot tell. A composite shows its background there unchanged.
  virtual std::pair<int, int> clearSpan(int /*y*/, int x0, int /*x1*/) const { return {x0, x0}; }
  static constexpr int kLeastClear = 16;

 protected:
  // For nodes whose pixel bounds are tighter than their extent's.
  void setBounds(const IRect& b) { bounds_ = b; }

 private:
  Rect extent_;
  IRect bounds_;
  std::vector<NodePtr> inputs_;
};

// resampled() filters a source shrunk below this scale with Lanczos; down to it,
// bilinear sampling (as affine transforms draw) stays close enough and costs far less.
inline constexpr double kFilterBelowScale = 0.35;

// Transparent everywhere: stands for an empty input where a node needs one.
NodePtr nothingNode();

}  // namespace brevanto::picture
