#pragma once
// Thread: any. The engine's filters, blends and generators, each with the meaning
// of its Core Image namesake. Every function builds a recipe; nothing is evaluated
// until a render asks for a region.

#include <array>
#include <memory>
#include <vector>

#include "picture/Picture.h"

namespace brevanto::picture {

// ---- blends -----------------------------------------------------------------------
// Separable blend modes of a source over a background, on premultiplied colours:
// co = cs (1 - ab) + cb (1 - as) + as ab B(Cb, Cs), alpha as + ab - as ab.
enum class BlendMode {
  multiply,
  screen,
  overlay,
  softLight,
  hardLight,
  darken,
  lighten,
  difference,
  exclusion,
  colorDodge,
  colorBurn,
};
Picture blend(BlendMode mode, const Picture& source, const Picture& background);
// The premultiplied components added, opacity too (CIAdditionCompositing).
Picture addition(const Picture& source, const Picture& background);
// from (1 - t) + to t, t clamped to 0...1.
Picture dissolve(const Picture& from, const Picture& to, double time);
// The input where the mask is white and the background where it is black, by the
// mask's luminance (CIBlendWithMask) or its opacity (CIBlendWithAlphaMask).
Picture blendWithMask(const Picture& input, const Picture& background, const Picture& mask);
Picture blendWithAlphaMask(const Picture& input, const Picture& background, const Picture& mask);

// ---- colour -----------------------------------------------------------------------
// On unpremultiplied colours: out = (R . c, G . c, B . c, A . c) + bias.
struct ColorMatrix {
  std::array<float, 4> r{1, 0, 0, 0}, g{0, 1, 0, 0}, b{0, 0, 1, 0}, a{0, 0, 0, 1}, bias{0, 0, 0, 0};
};
Picture colorMatrix(const Picture& input, const ColorMatrix& m);
// Each unpremultiplied colour turned to its opposite (1 - c), opacity kept: white
// where a matte is black.
Picture invertColors(const Picture& input);
// Colours scaled channel by channel (a tint of `rgb` at `strength`), opacity kept.
Picture tinted(const Picture& input, const std::array<double, 3>& rgb, double strength);

// A three-dimensional colour table of `size` points per axis: rgb holds 3 size^3
// floats, red index fastest, then green, then blue. With srgbEncoded the table maps
// sRGB-encoded colours (the input is encoded before the look-up and the output
// decoded after it); otherwise it maps linear colours. Opacity is unchanged.
struct ColorCube {
  int size = 2;
  std::vector<float> rgb;
  bool srgbEncoded = true;
  // Trilinear look-up of one unpremultiplied colour, each component clamped to 0...1.
  void lookUp(float r, float g, float b, float* out) const;
};
Picture colorCube(const Picture& input, std::shared_ptr<const ColorCube> cube);

// ---- adjustments (formulas in DEVELOPERS.md) ------------------------------------------
// Linear colour times 2^ev (CIExposureAdjust).
Picture exposureAdjust(const Picture& input, double ev);
// Saturation about the luma, brightness added, contrast about the middle, on
// sRGB-encoded values (CIColorControls; identity at 0, 1, 1).
Picture colorControls(const Picture& input, double brightness, double contrast, double saturation);
// Shadows lifted and highlights pulled down by the encoded luma (identity at 1, 0).
Picture highlightShadowAdjust(const Picture& input, double highlightAmount, double shadowAmount);
// Each encoded component through the monotone cubic through the points.
Picture toneCurve(const Picture& input, const std::vector<Point>& points);
// Saturation raised most where colours are least saturated (CIVibrance).
Picture vibrance(const Picture& input, double amount);
// Flat areas smoothed towards their blur where they differ from it by less than
// about the level; edges sharpened by the sharpness (CINoiseReduction).
Picture noiseReduction(const Picture& input, double level, double sharpness);

// ---- sampling -----------------------------------------------------------------------
// Scales by (scale aspectRatio, scale) about the origin with a Lanczos-3 filter
// (widened when shrinking).
Picture lanczosScale(const Picture& input, double scale, double aspectRatio = 1);
// Scales by (sx, sy), both positive, about the origin and then moves by (tx, ty), in
// one Lanczos-3 pass (the move costs no second resampling).
Picture lanczosTransform(const Picture& input, double sx, double sy, double tx, double ty);
// A Gaussian of the given sigma in pixels; the extent grows by 3 sigma. Small sigmas
// use the exact kernel; from sigma 2 up, three box blurs of matched width.
Picture gaussianBlur(const Picture& input, double sigma);
// The three boxes (pixels taken left and right of each) whose sum gaussianBlur
// makes from sigma 2 up, for blurs of the same shape made outside the engine.
struct BlurBox {
  int left, right;
};
std::array<BlurBox, 3> gaussianBoxes(double sigma);
// A Gaussian for blurs that are soft anyway (a glow, a haze, a shadow), made on the
// means of k x k blocks and drawn back up bilinearly: block means and the drawing
// back spread a little themselves, and `sigma` is the blur left to make at the small
// size (in its pixels); `margin` small pixels of the input's repeated edges lie
// around it, so the borders blur as at full size.
struct SoftBlurScale {
  int k = 1;
  double sigma = 0;
  int margin = 0;
};
// The largest block (8, 4 or 2 pixels, at most `largest`) that leaves at least 3.5 of its pixels of
// blur at the small size (then within about 0.025 of the full-size blur at a hard edge) and divides the
// extent's width and height, the extent's corner at the origin; k = 1 when none does.
SoftBlurScale softBlurScale(double sigma, const Rect& extent, int largest = 8);
// The input with its edge pixels repeated outward, as means of scale.k x scale.k
// blocks from the origin over its extent and the margin: the small picture a soft
// blur is made on (work on it, a matte's widening say, is work on a k^2-th of the
// pixels). Rows are made from the input's rows as they are needed, never as a
// whole full-size raster.
Picture softBlurReduced(const Picture& input, const SoftBlurScale& scale);
// A small picture (softBlurReduced) blurred by scale.sigma and drawn back up over
// `extent`; the two steps apart, for work on the blurred small picture that the
// bilinear drawing back keeps (a mix with a colour on opaque pixels, say).
Picture softBlurFromReduced(const Picture& reduced, const SoftBlurScale& scale, const Rect& extent);
Picture softBlurSmall(const Picture& reduced, const SoftBlurScale& scale);
Picture softBlurEnlarged(const Picture& small, const SoftBlurScale& scale, const Rect& over);
// The input with its edge pixels repeated outward, blurred by a Gaussian of the sigma
// and cropped to its extent: made at a reduced size (softBlurScale) when one fits,
// at a small part of the cost of gaussianBlur; at full size otherwise.
Picture softBlur(const Picture& input, double sigma);
// The same over `over` instead of the extent, for a blur about to be moved: beyond the
// extent it reaches as far as the margin (about 3 sigma), transparent further out.
Picture softBlur(const Picture& input, double sigma, const Rect& over);
// The smallest (largest) value per component over a disc of the radius.
Picture morphologyMinimum(const Picture& input, double radius);
Picture morphologyMaximum(const Picture& input, double radius);
// Maps the input's extent onto the quadrilateral, sampling bilinearly.
Picture perspective(const Picture& input, Point topLeft, Point topRight, Point bottomRight, Point bottomLeft);
// A zoom blur (CIZoomBlur): each pixel p averages the input along the line from p
// towards the centre c, over p + (c - p) amount / 100, so the streaks grow with the
// distance from the centre and the centre stays sharp.
Picture zoomBlur(const Picture& input, Point center, double amount);
// Repeats the input's extent over the whole plane (CIAffineTile with the identity).
Picture affineTile(const Picture& input);

// ---- generators -----------------------------------------------------------------------
// c0 up to p0 and c1 from p1 on, mixed linearly along p0 -> p1 between them.
Picture linearGradient(Point p0, Color c0, Point p1, Color c1);
// c0 inside radius r0 and c1 outside r1, mixed linearly between them.
Picture radialGradient(Point center, double r0, double r1, Color c0, Color c1);
// Vertical stripes of the width, c0 first to the right of the centre.
Picture stripes(Point center, Color c0, Color c1, double width, double sharpness);
// Squares of the width, c0 on the square to the upper right of the centre.
Picture checkerboard(Point center, Color c0, Color c1, double width, double sharpness);
// Opaque noise: each pixel's red, green and blue drawn evenly from 0...1, the same
// for the same pixel in every render.
Picture randomNoise();
// The colour over a rounded rectangle, its edges antialiased by pixel coverage.
Picture roundedRectangle(const Rect& rect, double radius, Color color);
// The colour over |x/a|^n + |y/b|^n <= 1 inscribed in the rectangle (n = exponent).
Picture superellipse(const Rect& rect, double exponent, Color color);

// A generator written as a row function: row(y, x, n, out) fills n pixels of row y
// from x, pixel i sampled at (x + i + 0.5, y + 0.5).
class RowKernel {
 public:
  virtual ~RowKernel() = default;
  virtual void row(int y, int x, int n, float* out) const = 0;
};
Picture kernel(const Rect& extent, std::shared_ptr<const RowKernel> k);

}  // namespace brevanto::picture
