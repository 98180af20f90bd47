/*
 * Draws the canvas in layers: a backdrop filled from a gradient, colour, picture or art, then the
 * screen's shadow, then the screen cut to rounded corners. backdropImage makes the layer that a
 * caller hands to place, and roundedMask shapes both the screen and its shadow, so their corners
 * agree. renderCube is separate and samples a colour table eagerly into a cube.
 */
#include "looks/CanvasDrawing.h"

#include <algorithm>

#include "looks/BackdropArt.h"
#include "looks/PictureImages.h"

namespace brevanto {

using namespace picture;

GradientColors gradientColors(GradientPreset preset) {
  using G = GradientPreset;
  switch (preset) {
    case G::dusk:
      return {{0.36, 0.25, 0.75}, {0.95, 0.45, 0.55}};
    case G::ocean:
      return {{0.05, 0.35, 0.65}, {0.25, 0.8, 0.85}};
    case G::mint:
      return {{0.3, 0.75, 0.6}, {0.8, 0.95, 0.75}};
    case G::ember:
      return {{0.85, 0.3, 0.15}, {0.98, 0.7, 0.3}};
    case G::graphite:
      return {{0.16, 0.17, 0.2}, {0.38, 0.4, 0.45}};
    case G::sunset:
      return {{0.98, 0.42, 0.33}, {0.55, 0.22, 0.6}};
    case G::peach:
      return {{1.0, 0.78, 0.64}, {0.98, 0.56, 0.58}};
    case G::rose:
      return {{0.97, 0.8, 0.85}, {0.8, 0.55, 0.78}};
    case G::candy:
      return {{0.98, 0.42, 0.75}, {0.4, 0.55, 1.0}};
    case G::lavender:
      return {{0.8, 0.78, 0.98}, {0.58, 0.68, 0.95}};
    case G::plum:
      return {{0.3, 0.1, 0.35}, {0.62, 0.22, 0.48}};
    case G::midnight:
      return {{0.04, 0.05, 0.15}, {0.16, 0.22, 0.45}};
    case G::sea:
      return {{0.02, 0.25, 0.3}, {0.1, 0.55, 0.55}};
    case G::forest:
      return {{0.06, 0.22, 0.16}, {0.35, 0.55, 0.3}};
    case G::citrus:
      return {{0.98, 0.85, 0.3}, {0.55, 0.85, 0.4}};
    case G::steel:
      return {{0.55, 0.6, 0.68}, {0.82, 0.85, 0.9}};
  }
  // A value outside the enum gives black at both ends.
  return {};
}

namespace {

Picture gradient(GradientPreset preset, double W, double H) {
  const auto c = gradientColors(preset);
  // With y up, {0, H} is the top left corner and {W, 0} the bottom right.
  return linearGradient({0, H}, Color::srgb(c.first[0], c.first[1], c.first[2]), {W, 0},
                        Color::srgb(c.second[0], c.second[1], c.second[2]));
}

}  // namespace

Picture backdropImage(const CanvasStyle::Backdrop& backdrop, double W, double H, const std::optional<Picture>& image) {
  using B = CanvasStyle::Backdrop;
  const Rect r{0, 0, W, H};
  Picture p;
  if (auto g = std::get_if<B::Gradient>(&backdrop.value)) {
    p = gradient(g->preset, W, H);
  } else if (auto s = std::get_if<B::Solid>(&backdrop.value)) {
    p = Picture::color(Color::srgb(s->red, s->green, s->blue));
  } else if (std::holds_alternative<B::Image>(backdrop.value)) {
    p = image && !image->isEmpty() ? aspectFill(*image, r) : gradient(GradientPreset::graphite, W, H);
  } else if (auto a = std::get_if<B::Art>(&backdrop.value)) {
    p = backdropArtImage(a->art, W, H);
  } else {
    p = Picture::color(Color::srgb(0, 0, 0));
  }
  // A solid colour has no bounds of its own and a filling picture can overhang, so the crop sets
  // the extent for every kind.
  return p.cropped(r);
}

Picture roundedMask(const Rect& rect, double radius) { return roundedRectangle(rect, radius, Color::srgb(1, 1, 1)); }

Picture place(const CanvasStyle& style, const Picture& screen, const Picture& backdrop, CanvasStyle::Size canvas) {
  const Rect e = screen.extent();
  const double W = canvas.width, H = canvas.height;
  const Rect canvasRect{0, 0, W, H};
  // Without a finite, non-empty extent there is no scale to work out below, so the backdrop stands
  // alone.
  if (e.isEmpty() || e.isInfinite()) return backdrop.cropped(canvasRect);
  const auto frame = style.screenFrame({e.width, e.height}, canvas);
  // The style's frame counts from the top: on 1080 rows, y = 100 with height 800 becomes 180 from
  // the bottom.
  const Rect f{frame.x, H - (frame.y + frame.height), frame.width, frame.height};
  const double s = frame.width / e.width;
  const Picture moved = screen.transformed(Affine::scale(s, s).followedBy(Affine::translation(f.x, f.y)));
  const bool none = style.backdrop.isNone();
  // Corner radius and shadow follow the shorter side: at m = 800 the shadow has sigma 16 and drops
  // 9.6.
  const double m = std::min(f.width, f.height);
  const Picture mask = roundedMask(f, none ? 0 : m * style.cornerRadius);
  Picture base = backdrop;
  if (style.shadow && !none) {
    const Picture shadow = blendWithAlphaMask(Picture::color(Color::srgb(0, 0, 0, 0.35)).cropped(f), {}, mask);
    base = gaussianBlur(shadow.translated(0, -0.012 * m), 0.02 * m).composited(backdrop);
  }
  return blendWithAlphaMask(moved, {}, mask).composited(base).cropped(canvasRect);
}

std::shared_ptr<const ColorCube> renderCube(const CubeLUT& lut, int size) {
  auto cube = std::make_shared<ColorCube>();
  // Fewer than two steps would make the divisor n - 1 zero or negative.
  cube->size = std::max(2, size);
  cube->srgbEncoded = true;
  const int n = cube->size;
  cube->rgb.reserve(3 * static_cast<std::size_t>(n) * n * n);
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        // Red runs fastest, then green, then blue, so entry (r, g, b) sits at r + n * (g + n * b).
        // Dividing by n - 1 puts the first and last samples exactly on 0 and 1.
        const auto v = lut.sample(double(r) / (n - 1), double(g) / (n - 1), double(b) / (n - 1));
        cube->rgb.insert(cube->rgb.end(),
                         {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])});
      }
  return cube;
}

}  // namespace brevanto
