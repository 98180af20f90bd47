/*
 * Draws one frame of a transition as a picture recipe from two pictures, a kind and a progress.
 * renderTransition bounds the progress to 0..1, picks the formula for the kind and crops the
 * result to the canvas, so the cases may draw past its edges. Most kinds stack faded, cropped or
 * moved pictures. A wide blur runs a chain of its own: BlockMeanNode shrinks, a small Gaussian
 * blurs, ScaleUpNode enlarges, each node computing its rows from the raster it asked for in
 * inputRegion.
 */
#include "looks/Transitions.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "looks/FrameEffects.h"
#include "picture/Filters.h"
#include "picture/Node.h"

namespace brevanto {

namespace {

using picture::Picture;

double smooth(double x) { return x * x * (3 - 2 * x); }
double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

Picture over(const Picture& top, const Picture& bottom) { return top.composited(bottom); }

Picture scaledAbout(const Picture& p, double s, double cx, double cy) {
  return p.transformed(picture::Affine::translation(-cx, -cy)
                           .followedBy(picture::Affine::scale(s, s))
                           .followedBy(picture::Affine::translation(cx, cy)));
}

// The mean of each f x f block of the input over (0, 0, w, h), its edge pixels
// repeated beyond: the picture at 1 / f of its size, without the aliasing point
// samples would give.
class BlockMeanNode final : public picture::Node {
 public:
  BlockMeanNode(picture::NodePtr input, int f, int w, int h, picture::Rect extent)
      : Node(extent, {std::move(input)}), f_(f), w_(w), h_(h) {}
  Access access(int) const override { return Access::raster; }
  picture::IRect inputRegion(int, const picture::IRect& r) const override {
    // Clamped so that a block wholly beyond the picture still asks for its nearest edge pixel and
    // the region is never empty: with f = 4 and w = 10, output column 3 covers 12..15 and asks for
    // column 9 alone.
    const int x0 = std::clamp(r.x * f_, 0, w_ - 1), x1 = std::clamp(r.maxX() * f_, x0 + 1, w_);
    const int y0 = std::clamp(r.y * f_, 0, h_ - 1), y1 = std::clamp(r.maxY() * f_, y0 + 1, h_);
    return {x0, y0, x1 - x0, y1 - y0};
  }
  void row(const picture::RowInputs& in, int y, int x, int n, float* out) const override {
    const picture::Raster& src = in.raster(0);
    const picture::IRect& b = src.bounds();
    const int lx = std::max(b.x, 0), hx = std::min(b.maxX(), w_) - 1;
    const int ly = std::max(b.y, 0), hy = std::min(b.maxY(), h_) - 1;
    std::fill_n(out, 4 * n, 0.0f);
    if (hx < lx || hy < ly) return;
    for (int k = 0; k < f_; ++k) {
      const float* r = src.row(std::clamp(y * f_ + k, ly, hy)) - 4 * b.x;
      for (int i = 0; i < n; ++i) {
        float* o = out + 4 * i;
        const int sx0 = (x + i) * f_;
        if (sx0 >= lx && sx0 + f_ - 1 <= hx) {
          for (int sx = sx0; sx < sx0 + f_; ++sx)
            for (int c = 0; c < 4; ++c) o[c] += r[4 * sx + c];
        } else {
          for (int sx = sx0; sx < sx0 + f_; ++sx) {
            const float* p = r + 4 * std::clamp(sx, lx, hx);
            for (int c = 0; c < 4; ++c) o[c] += p[c];
          }
        }
      }
    }
    // Repeated edge pixels were added like the others, so each sum holds f * f samples and one
    // divisor fits them all.
    const float k = 1.0f / static_cast<float>(f_ * f_);
    for (int i = 0; i < 4 * n; ++i) out[i] *= k;
  }

 private:
  int f_, w_, h_;
};

// The input scaled up f times about the origin, bilinearly: each output row blends
// two input rows once, then reads across that blend.
class ScaleUpNode final : public picture::Node {
 public:
  ScaleUpNode(picture::NodePtr input, int f, picture::Rect extent) : Node(extent, {std::move(input)}), f_(f) {}
  Access access(int) const override { return Access::raster; }
  picture::IRect inputRegion(int, const picture::IRect& r) const override {
    const int x0 = first(r.x), y0 = first(r.y);
    // Two neighbouring input pixels are blended for each output pixel, hence the + 2. With f = 4,
    // output columns 0..7 read input columns -1..2.
    return {x0, y0, first(r.maxX() - 1) + 2 - x0, first(r.maxY() - 1) + 2 - y0};
  }
  void row(const picture::RowInputs& in, int y, int x, int n, float* out) const override {
    const picture::Raster& src = in.raster(0);
    const picture::IRect& b = src.bounds();
    const float v = position(y);
    const int y0 = first(y);
    const float ay = v - static_cast<float>(y0);
    const int s0 = first(x), s1 = first(x + n - 1) + 2;
    thread_local std::vector<float> blend;
    // Zeroed on every call because the thread keeps the buffer; columns the raster lacks then read
    // as transparent.
    blend.assign(4 * static_cast<std::size_t>(s1 - s0), 0.0f);
    auto rowAt = [&](int sy) { return sy >= b.y && sy < b.maxY() ? src.row(sy) - 4 * b.x : nullptr; };
    const float *top = rowAt(y0), *bottom = rowAt(y0 + 1);
    const int from = std::max(s0, b.x), to = std::min(s1, b.maxX());
    for (int sx = from; sx < to; ++sx)
      for (int k = 0; k < 4; ++k) {
        const float t = top ? top[4 * sx + k] : 0.0f, u = bottom ? bottom[4 * sx + k] : 0.0f;
        blend[static_cast<std::size_t>(4 * (sx - s0) + k)] = t + (u - t) * ay;
      }
    for (int i = 0; i < n; ++i) {
      const float u = position(x + i);
      const int x0 = first(x + i);
      const float ax = u - static_cast<float>(x0);
      const float* p = blend.data() + 4 * (x0 - s0);
      for (int k = 0; k < 4; ++k) out[4 * i + k] = p[k] + (p[4 + k] - p[k]) * ax;
    }
  }

 private:
  // Where output pixel i's centre falls among the input's, and the input pixel before it.
  float position(int i) const { return (static_cast<float>(i) + 0.5f) / static_cast<float>(f_) - 0.5f; }
  // floor rather than a plain cast, which rounds toward zero: with f = 4, output pixel 0 falls at
  // -0.375, between inputs -1 and 0, with weight 0.625 on the latter.
  int first(int i) const { return static_cast<int>(std::floor(position(i))); }
  int f_;
};

// A Gaussian of a picture over the canvas, its edges repeated beyond. A wide one is
// made at a fraction of the size and scaled back up: the block means and the
// bilinear scale add a few pixels' spread, which the smaller sigma leaves out, and
// what they change of so smooth a picture stays within a level of 8 bits.
Picture wideBlur(const Picture& onCanvas, double sigma, double W, double H) {
  // The factor doubles while the sigma at the smaller size stays at 8 or more: 16 gives 2, 32
  // gives 4, and 64 or above gives 8.
  int f = 1;
  while (f < 8 && sigma / (2 * f) >= 8) f *= 2;
  if (f == 1 || !onCanvas.node() || !(W >= 1) || !(H >= 1))
    return picture::gaussianBlur(onCanvas.clampedToExtent(), sigma);
  const double ff = static_cast<double>(f);
  // Variances add: a mean of f pixels contributes (f * f - 1) / 12 and the bilinear scale f * f /
  // 6. For sigma 76.8 and f = 8 that is 15.9, leaving a sigma of about 9.59 at the small size.
  const double spread = (ff * ff - 1) / 12 + ff * ff / 6;
  const double small = std::sqrt(std::max(sigma * sigma - spread, 1.0)) / ff;
  // Blocks as far out as the blur reaches.
  const double m = std::ceil(3 * small) + 2;
  const picture::Rect shrunk{-m, -m, std::ceil(W / ff) + 2 * m, std::ceil(H / ff) + 2 * m};
  const Picture means(std::make_shared<BlockMeanNode>(onCanvas.node(), f, static_cast<int>(std::ceil(W)),
                                                      static_cast<int>(std::ceil(H)), shrunk));
  const Picture blurred = picture::gaussianBlur(means.clampedToExtent(), small);
  return Picture(std::make_shared<ScaleUpNode>(blurred.node(), f, picture::Rect{0, 0, W, H}));
}

}  // namespace

Picture fadeImage(const Picture& picture, double factor) {
  // NaN and infinities count as 0, so such a factor gives an empty picture.
  const double f = std::isfinite(factor) ? std::clamp(factor, 0.0, 1.0) : 0.0;
  if (f >= 1) return picture;
  if (f <= 0) return {};
  picture::ColorMatrix m;
  m.a = {0, 0, 0, static_cast<float>(f)};
  return picture::colorMatrix(picture, m);
}

DipOpacities dipOpacities(double progress) {
  const double p = clamp01(std::isnan(progress) ? 0.0 : progress);
  // The outgoing picture is gone by p = 0.2, and the incoming one's ease is complete at 0.8, after
  // which it rises with p alone. At 0.1 the first is 0.5 * 0.9 = 0.45; at 0.5 only the second is
  // left, at about 0.34, so the dip's colour shows through.
  return {smooth(clamp01((0.2 - p) / 0.2)) * (1 - p), (1 - smooth(clamp01((0.8 - p) / 0.8))) * p};
}

Picture renderTransition(Transition::Kind kind, const Picture& A, const Picture& B, double progress, double W,
                         double H) {
  using K = Transition::Kind;
  const double p = clamp01(std::isnan(progress) ? 0.0 : progress);
  const picture::Rect canvas{0, 0, W, H};
  const double tri = 2 * std::min(p, 1 - p);
  Picture out;
  switch (kind) {
    case K::dissolve:
      out = over(fadeImage(B, p), A);
      break;
    case K::dipBlack:
    case K::dipWhite: {
      const double v = kind == K::dipBlack ? 0 : 1;
      const Picture colour = Picture::color(picture::Color::linear(v, v, v)).cropped(canvas);
      const DipOpacities o = dipOpacities(p);
      out = over(fadeImage(B, o.to), over(fadeImage(A, o.from), colour));
      break;
    }
    case K::wipeLeft:
      // The strip is uncovered from the right edge: at p = 0.25 on a width of 1920 it spans
      // 1440..1920.
      out = over(B.cropped({(1 - p) * W, 0, p * W, H}), A);
      break;
    case K::wipeRight:
      out = over(B.cropped({0, 0, p * W, H}), A);
      break;
    case K::wipeUp:
      out = over(B.cropped({0, 0, W, p * H}), A);
      break;
    case K::wipeDown:
      out = over(B.cropped({0, (1 - p) * H, W, p * H}), A);
      break;
    case K::pushLeft:
    case K::pushRight: {
      const double d = kind == K::pushLeft ? -1 : 1;
      // The offsets differ by exactly one width, so the two pictures meet without a gap: pushLeft
      // at p = 0.25 puts B at 0.75 * W and A at -0.25 * W.
      out = over(B.translated((1 - p) * -d * W, 0), A.translated(p * d * W, 0));
      break;
    }
    case K::zoom: {
      // A reaches twice its size at p = 0.25. The floor of 0.02 caps it at 50 times and keeps the
      // division from meeting 0 in the second half, when B fades in over it.
      const double s = 1 / std::max(0.02, smooth(clamp01(1 - 2 * p)));
      const Picture zoomed = scaledAbout(A, s, W / 2, H / 2).cropped(canvas);
      out = over(fadeImage(B, 1 - smooth(clamp01(2 - 2 * p))), zoomed);
      break;
    }
    case K::blur: {
      const Picture C = over(fadeImage(B, p), A);
      const double sigma = 0.04 * W * tri;
      // Cropped first so that the blur repeats the canvas's edges, not what lies beyond them; at a
      // sigma of half a pixel or less the plain dissolve is used.
      out = sigma > 0.5 ? wideBlur(C.cropped(canvas), sigma, W, H) : C;
      break;
    }
    case K::pixelate: {
      // The pictures are swapped at the halfway point, where the blocks are largest (about 65.8
      // pixels when the shorter side is 1080) and hide the cut.
      const Picture& side = p < 0.5 ? A : B;
      const double scale = 1 + 0.06 * std::min(W, H) * smooth(clamp01(tri));
      out = scale > 1.5 ? pixellate(side.clampedToExtent(), {W / 2, H / 2}, scale) : side;
      break;
    }
    case K::circle: {
      const double R = smooth(p) * std::hypot(W, H) * 0.5;
      if (R <= 0.5) {
        out = A;
        break;
      }
      const double feather = std::max(std::hypot(W, H) * 0.5 * 0.01, 2.0);
      const Picture mask = picture::radialGradient({W / 2, H / 2}, std::max(R - feather, 0.0), R,
                                                   picture::Color::linear(1, 1, 1), picture::Color::linear(0, 0, 0))
                               .cropped(canvas);
      out = picture::blendWithMask(B, A, mask);
      break;
    }
    case K::dither:
    case K::halftone:
    case K::ink: {
      const std::string_view name = toText(kind);
      // A kind whose mask can't be made falls back to the dissolve.
      if (auto mask = revealImage(name, smooth(p), W, H))
        out = picture::blendWithMask(B, A, *mask);
      else
        out = over(fadeImage(B, p), A);
      break;
    }
  }
  return out.cropped(canvas);
}

}  // namespace brevanto
