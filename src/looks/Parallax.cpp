/*
 * Builds the push-in as one node that works backwards: for each output pixel it reads the depth
 * there, turns it into a growth and samples the image nearer the centre. applyParallax gets the
 * growths from parallaxGrows and the reading margin from parallaxPad, then leaves the pixels to
 * ParallaxNode::row at render time. It does not normalize the depth itself, so a depth on another
 * scale has to go through normalizedDepth first for the fixed thresholds in row to fit.
 */
#include "looks/Parallax.h"

#include <algorithm>
#include <cmath>

#include "picture/Filters.h"
#include "picture/Node.h"
#include "picture/Vector.h"

namespace brevanto {

namespace {

using picture::Picture;

constexpr int kSampleWidth = 96, kSampleHeight = 72;

// Holds 0 below a and 1 above b, so depths outside 0...1 cannot push the growth past its limits; a
// and b must differ.
float smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Each output pixel takes the picture at centre + (q - centre) / grow, grow rising
// with the depth at q, bilinearly sampled with the picture's edge repeated.
class ParallaxNode final : public picture::Node {
 public:
  ParallaxNode(picture::Rect extent, picture::NodePtr image, picture::NodePtr depth, ParallaxGrows grows, int pad)
      : Node(extent, {std::move(image), std::move(depth)}),
        cx_(static_cast<float>(extent.midX())),
        cy_(static_cast<float>(extent.midY())),
        grows_(grows),
        pad_(pad),
        edge_(extent.pixelCenters()) {}

  // The image is sampled across several rows, so it is needed as a raster; the depth is read only
  // at the output pixel's own row.
  Access access(int i) const override { return i == 0 ? Access::raster : Access::rows; }
  picture::IRect inputRegion(int i, const picture::IRect& r) const override {
    // A sample lies away from its output pixel, hence the margin; clipping to the extent avoids
    // asking for pixels beyond the picture.
    return i == 0 ? r.outset(pad_, pad_).intersected(edge_) : r;
  }

  void row(const picture::RowInputs& in, int y, int x, int n, float* out) const override {
    const picture::RowInputs::Scratch scratch(in);
    const float* depth = in.fetch(1, y, x, n, scratch.data());
    const picture::Raster& src = in.raster(0);
    const picture::IRect b = src.bounds();
    if (b.width <= 0 || b.height <= 0) {
      std::fill_n(out, 4 * static_cast<std::size_t>(n), 0.0f);
      return;
    }
    // Samples stay on the pixel centres of what was read (the edge repeats outward).
    const float loX = static_cast<float>(b.x) + 0.5f, hiX = static_cast<float>(b.maxX()) - 0.5f;
    const float loY = static_cast<float>(b.y) + 0.5f, hiY = static_cast<float>(b.maxY()) - 0.5f;
    const float qy = static_cast<float>(y) + 0.5f - cy_;
    for (int i = 0; i < n; ++i) {
      const float d = depth[4 * i];
      // A higher depth means nearer. At full progress a depth of 0.525 is halfway between the
      // thresholds and grows by 1 + 0.035 + 0.075 * 0.5 = 1.0725.
      const float grow = 1 + grows_.far + (grows_.near - grows_.far) * smoothstep(0.15f, 0.9f, d);
      const float qx = static_cast<float>(x + i) + 0.5f - cx_;
      // Dividing by a growth above 1 pulls the sample towards the centre, which magnifies. The
      // final 0.5 turns a pixel-centre position into an index whose fraction is the blend weight.
      const float sx = std::clamp(cx_ + qx / grow, loX, hiX) - 0.5f;
      const float sy = std::clamp(cy_ + qy / grow, loY, hiY) - 0.5f;
      const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
      const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
      // On the last column or row the next neighbour would lie outside the raster, so the pixel is
      // paired with itself.
      const int x1 = std::min(x0 + 1, b.maxX() - 1), y1 = std::min(y0 + 1, b.maxY() - 1);
      const float* r0 = src.row(y0);
      const float* r1 = src.row(y1);
      const float* p00 = r0 + 4 * (x0 - b.x);
      const float* p10 = r0 + 4 * (x1 - b.x);
      const float* p01 = r1 + 4 * (x0 - b.x);
      const float* p11 = r1 + 4 * (x1 - b.x);
      // A pixel as one vector: the same operations per component as one by one.
      using V = picture::UnalignedFloat4;
      // The unaligned type is needed because a pixel's four floats need not start on a vector
      // boundary.
      const picture::Float4 a = *reinterpret_cast<const V*>(p00), e = *reinterpret_cast<const V*>(p10);
      const picture::Float4 g = *reinterpret_cast<const V*>(p01), h = *reinterpret_cast<const V*>(p11);
      const picture::Float4 top = a + (e - a) * fx, bottom = g + (h - g) * fx;
      *reinterpret_cast<V*>(out + 4 * i) = top + (bottom - top) * fy;
    }
  }

 private:
  float cx_, cy_;
  ParallaxGrows grows_;
  int pad_;
  picture::IRect edge_;
};

}  // namespace

Picture normalizedDepth(const Picture& depth) {
  const picture::Rect e = depth.extent();
  if (depth.isEmpty() || e.isEmpty() || !std::isfinite(e.width) || !std::isfinite(e.height)) return depth;
  const double sx = kSampleWidth / std::max(e.width, 1.0), sy = kSampleHeight / std::max(e.height, 1.0);
  const Picture sample = picture::resampled(depth, picture::Affine::scale(sx, sy));
  const picture::Rect s = sample.extent();
  const picture::IRect region{static_cast<int>(std::floor(s.x)), static_cast<int>(std::floor(s.y)), kSampleWidth,
                              kSampleHeight};
  const picture::Raster pixels = picture::render(sample, region);
  // These values stand when no sample is finite and make the mapping below leave the colours as
  // they are; the first finite sample replaces both.
  float lo = 0, hi = 1;
  bool any = false;
  for (int y = region.y; y < region.maxY(); ++y) {
    const float* p = pixels.row(y);
    for (int x = 0; x < region.width; ++x) {
      const float r = p[4 * x];
      if (!std::isfinite(r)) continue;
      lo = any ? std::min(lo, r) : r;
      hi = any ? std::max(hi, r) : r;
      any = true;
    }
  }
  // The floor keeps a flat depth from dividing by zero. With values from 0.2 to 0.7 the scale is 2
  // and the bias -0.4, so 0.45 maps to 0.5. Peaks the small sample missed can land slightly
  // outside 0...1.
  const float range = std::max(hi - lo, 0.0001f);
  picture::ColorMatrix m;
  m.r = m.g = m.b = {1 / range, 0, 0, 0};
  m.a = {0, 0, 0, 1};
  m.bias = {-lo / range, -lo / range, -lo / range, 0};
  return picture::colorMatrix(depth, m);
}

ParallaxGrows parallaxGrows(double progress) {
  const double p = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
  // The linear part keeps the motion from stopping at either end, while the curved part eases it.
  // Progress 0.5 gives 0.5, so far grows by 0.0175 and near by 0.055.
  const double e = 0.4 * p + 0.6 * p * p * (3 - 2 * p);
  return {static_cast<float>(0.035 * e), static_cast<float>(0.11 * e)};
}

// Must cover the longest sampling distance: at a growth of 1.11 an edge pixel reads about 0.05 of
// the side further in, within the 0.06 given here. Raising the near growth in parallaxGrows means
// raising this too, or samples stop at the border of the region read.
double parallaxPad(const picture::Rect& extent) { return 0.06 * std::max(extent.width, extent.height); }

Picture applyParallax(const Picture& image, const Picture& depth, double progress) {
  const picture::Rect E = image.extent();
  const ParallaxGrows grows = parallaxGrows(progress);
  if (image.isEmpty() || depth.isEmpty() || E.isEmpty() || !std::isfinite(E.width) || !std::isfinite(E.height) ||
      (grows.far == 0 && grows.near == 0))
    return image;
  const int pad = static_cast<int>(std::ceil(parallaxPad(E)));
  // A depth over the whole picture is read row by row as it is; only one that falls
  // short has its edges repeated, which makes it whole for each frame first.
  const bool covers = depth.extent().intersected(E) == E;
  const Picture d = covers ? depth : depth.clampedToExtent();
  return Picture(std::make_shared<ParallaxNode>(E, image.node(), d.node(), grows, pad)).cropped(E);
}

}  // namespace brevanto
