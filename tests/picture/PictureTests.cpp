#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "picture/Color.h"
#include "picture/Convert.h"
#include "picture/Filters.h"
#include "picture/Picture.h"
#include "picture/Rgba8.h"

namespace brevanto::picture {
namespace {

Raster one(Color c) {
  Raster r(IRect{0, 0, 1, 1});
  r.setPixel(0, 0, c);
  return r;
}

Color at(const Picture& p, int x, int y, ThreadPool& pool = ThreadPool::shared()) {
  return render(p, IRect{x, y, 1, 1}, pool).pixel(x, y);
}

void expectColor(Color got, Color want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
  EXPECT_NEAR(got.a, want.a, tolerance);
}

// A row of pixels from values (grey, opaque), pixel i at (x0 + i, 0).
Picture greyRow(const std::vector<float>& v, int x0 = 0) {
  Raster r(IRect{x0, 0, static_cast<int>(v.size()), 1});
  for (std::size_t i = 0; i < v.size(); ++i) r.setPixel(x0 + static_cast<int>(i), 0, {v[i], v[i], v[i], 1});
  return Picture::raster(std::move(r));
}

TEST(PictureExtent, EmptyInfiniteCropAndClamp) {
  EXPECT_TRUE(Picture().extent().isEmpty());
  const Picture red = Picture::color(Color::linear(1, 0, 0));
  EXPECT_TRUE(red.extent().isInfinite());
  const Picture square = red.cropped({0, 0, 2, 2});
  EXPECT_EQ(square.extent(), (Rect{0, 0, 2, 2}));
  expectColor(at(square, 1, 1), {1, 0, 0, 1});
  expectColor(at(square, 2, 1), {});
  EXPECT_TRUE(square.cropped({5, 5, 1, 1}).isEmpty());
  // Clamping repeats the edge pixels outward, forever.
  const Picture row = greyRow({0.25f, 0.75f});
  const Picture clamped = row.clampedToExtent();
  EXPECT_TRUE(clamped.extent().isInfinite());
  expectColor(at(clamped, -50, 30), {0.25f, 0.25f, 0.25f, 1});
  expectColor(at(clamped, 9, -3), {0.75f, 0.75f, 0.75f, 1});
  // A crop keeps the pixels whose centres lie inside it.
  EXPECT_EQ(render(row.cropped({0.6, 0, 1.4, 1})).pixel(0, 0), Color{});
  EXPECT_EQ(render(row.cropped({0.4, 0, 1.6, 1}), IRect{0, 0, 2, 1}).pixel(0, 0), (Color{0.25f, 0.25f, 0.25f, 1}));
}

TEST(PictureRender, EvaluatesOnlyTheRegionAskedFor) {
  struct Recorder : RowKernel {
    mutable std::mutex m;
    mutable std::set<int> rows;
    mutable std::atomic<int> pixels{0};
    void row(int y, int, int n, float* out) const override {
      std::lock_guard lock(m);
      rows.insert(y);
      pixels += n;
      for (int i = 0; i < 4 * n; ++i) out[i] = 0.5f;
    }
  };
  auto recorder = std::make_shared<Recorder>();
  const Picture p = kernel(Rect{0, 0, 1000, 1000}, recorder).translated(3, 0).cropped({0, 0, 500, 500});
  const Raster r = render(p, IRect{10, 20, 4, 2});
  EXPECT_EQ(recorder->rows, (std::set<int>{20, 21}));
  EXPECT_EQ(recorder->pixels.load(), 8);
  EXPECT_EQ(r.pixel(12, 21).a, 0.5f);
}

// A scaled and moved picture is sampled along its rows, inside the raster a pixel as one
// vector and each sample checked at its edges: every sample, inside, at the edges and
// beyond them, is the bilinear mix of the four pixels about it, transparent outside.
TEST(PictureTransform, AScaledRasterSamplesEveryPixelAsTheMixOfItsFourNeighbours) {
  constexpr int w = 37, h = 9;
  Raster r(IRect{3, -2, w, h});
  std::uint32_t seed = 11;
  for (int y = -2; y < h - 2; ++y)
    for (int i = 0; i < 4 * w; ++i) {
      seed = seed * 1664525u + 1013904223u;
      r.row(y)[i] = static_cast<float>(seed >> 8) / static_cast<float>(1 << 24);
    }
  const auto pixels = std::make_shared<const Raster>(std::move(r));
  const Raster& src = *pixels;
  const Picture p = Picture::raster(pixels);
  const Affine t{1.37, 0, 0, 0.83, -2.6, 1.3};
  const IRect region{-4, -6, 62, 16};
  const Raster drawn = render(p.transformed(t), region);
  const Affine back = t.inverted();
  auto value = [&](int x, int y, int c) -> double {
    if (x < 3 || x >= 3 + w || y < -2 || y >= h - 2) return 0;
    return src.row(y)[4 * (x - 3) + c];
  };
  for (int y = region.y; y < region.maxY(); ++y)
    for (int x = region.x; x < region.maxX(); ++x) {
      const Point q = back.apply(Point{x + 0.5, y + 0.5});
      const double u = q.x - 0.5, v = q.y - 0.5, fu = std::floor(u), fv = std::floor(v);
      const int x0 = static_cast<int>(fu), y0 = static_cast<int>(fv);
      const double ax = u - fu, ay = v - fv;
      for (int c = 0; c < 4; ++c) {
        const double expected = (1 - ay) * ((1 - ax) * value(x0, y0, c) + ax * value(x0 + 1, y0, c)) +
                                ay * ((1 - ax) * value(x0, y0 + 1, c) + ax * value(x0 + 1, y0 + 1, c));
        ASSERT_NEAR(drawn.row(y)[4 * (x - region.x) + c], expected, 1e-5) << x << ", " << y << " component " << c;
      }
    }
}

TEST(PictureTransform, FoldsAndSamplesBilinearly) {
  const Picture row = greyRow({0, 1, 0, 0});
  // Two half-pixel moves fold into one whole-pixel move: no resampling at all.
  const Picture moved = row.translated(0.5, 0).translated(0.5, 0);
  EXPECT_EQ(render(moved, IRect{0, 0, 5, 1}).pixel(2, 0), (Color{1, 1, 1, 1}));
  EXPECT_EQ(render(moved, IRect{0, 0, 5, 1}).pixel(1, 0), (Color{0, 0, 0, 1}));
  const Picture generated = Picture::color(Color::linear(1, 1, 1)).cropped({0, 0, 3, 3});
  EXPECT_TRUE(generated.translated(2, 0).translated(-2, 0).transformed(Affine{}).node() == generated.node());
  // A half-pixel move averages neighbours; the edge fades with the missing pixel.
  const Raster half = render(row.translated(0.5, 0), IRect{0, 0, 5, 1});
  expectColor(half.pixel(1, 0), {0.5f, 0.5f, 0.5f, 1});
  expectColor(half.pixel(2, 0), {0.5f, 0.5f, 0.5f, 1});
  expectColor(half.pixel(0, 0), {0, 0, 0, 0.5f});
  expectColor(half.pixel(4, 0), {0, 0, 0, 0.5f});
  // Doubling: output centres fall at quarter positions of the input.
  const Raster twice = render(greyRow({0, 1}).transformed(Affine::scale(2, 1)), IRect{0, 0, 4, 1});
  expectColor(twice.pixel(1, 0), {0.25f, 0.25f, 0.25f, 1});
  expectColor(twice.pixel(2, 0), {0.75f, 0.75f, 0.75f, 1});
  // A quarter turn about the origin moves (0.5, 0.5) to (-0.5, 0.5).
  const Picture dot = Picture::raster(one({1, 1, 1, 1}));
  expectColor(at(dot.transformed(Affine::rotation(M_PI / 2)), -1, 0), {1, 1, 1, 1}, 1e-4f);
}

TEST(PictureCompose, SourceOverDissolveAndMasks) {
  const Picture bg = Picture::color(Color::linear(0, 0, 1));
  const Picture fg = Picture::color(Color::linear(1, 0, 0, 0.25));
  expectColor(at(fg.composited(bg), 0, 0), {0.25f, 0, 0.75f, 1});
  expectColor(at(dissolve(fg, bg, 0.5), 0, 0), {0.125f, 0, 0.5f, 0.625f});
  EXPECT_EQ(dissolve(fg, bg, 0).node(), fg.node());
  const Picture halfGrey = Picture::color(Color::linear(0.5, 0.5, 0.5, 1));
  const Picture white = Picture::color(Color::linear(1, 1, 1));
  expectColor(at(blendWithMask(white, bg, halfGrey), 0, 0), {0.5f, 0.5f, 1, 1});
  expectColor(at(blendWithAlphaMask(white, bg, fg), 0, 0), {0.25f, 0.25f, 1, 1});
  // Outside the mask's extent the background shows.
  const Picture smallMask = white.cropped({0, 0, 1, 1});
  expectColor(at(blendWithAlphaMask(white, bg, smallMask), 1, 0), {0, 0, 1, 1});
  EXPECT_EQ(blendWithAlphaMask(white, bg, smallMask).extent(), bg.extent());
}

TEST(PictureCompose, ASourceWithSoftEdgesAndOpaqueRunsBlendsAsEachPixelAlone) {
  // Soft edges, a long opaque run, a see-through gap, a second opaque run and a
  // half-covered tail, over backgrounds read in place (a raster) and made (a
  // composite), drawn whole and from the middle of a run.
  constexpr int kWidth = 60;
  std::vector<float> alpha(kWidth, 1.0f);
  for (int i : {0, 1, 2}) alpha[i] = alpha[27 - i] = 0.3f * float(i + 1);
  for (int i = 28; i < 33; ++i) alpha[i] = 0;
  for (int i = 50; i < kWidth; ++i) alpha[i] = 0.5f;
  Raster fgPixels(IRect{0, 0, kWidth, 1});
  for (int i = 0; i < kWidth; ++i)
    fgPixels.setPixel(i, 0, {0.9f * alpha[i], 0.2f * alpha[i], 0.1f * alpha[i], alpha[i]});
  const Picture fg = Picture::raster(std::move(fgPixels));
  Raster ramp(IRect{-10, 0, kWidth + 20, 1});
  for (int x = -10; x < kWidth + 10; ++x) ramp.setPixel(x, 0, {float(x + 10) / 100, 0.5f, 0.3f, 1});
  const Picture readInPlace = Picture::raster(std::move(ramp));
  const Picture made = readInPlace.cropped({0, 0, 40, 1}).composited(readInPlace);
  for (const Picture* bg : {&readInPlace, &made})
    for (const IRect region : {IRect{-5, 0, kWidth + 10, 1}, IRect{5, 0, 35, 1}}) {
      SCOPED_TRACE(region.x);
      const Raster drawn = render(fg.composited(*bg), region);
      for (int x = region.x; x < region.maxX(); ++x) {
        const float a = x >= 0 && x < kWidth ? alpha[x] : 0;
        const Color b = at(*bg, x, 0);
        expectColor(drawn.pixel(x, 0),
                    {0.9f * a + b.r * (1 - a), 0.2f * a + b.g * (1 - a), 0.1f * a + b.b * (1 - a), 1});
      }
    }
}

TEST(PictureCompose, BlendModes) {
  // Opaque backdrop 0.25 under opaque source 0.75: the mode's own function.
  struct Case {
    BlendMode mode;
    float value;
  } cases[] = {
      {BlendMode::multiply, 0.1875f}, {BlendMode::screen, 0.8125f},   {BlendMode::overlay, 0.375f},
      {BlendMode::hardLight, 0.625f}, {BlendMode::softLight, 0.375f}, {BlendMode::darken, 0.25f},
      {BlendMode::lighten, 0.75f},    {BlendMode::difference, 0.5f},  {BlendMode::exclusion, 0.625f},
      {BlendMode::colorDodge, 1.0f},  {BlendMode::colorBurn, 0.0f},
  };
  const Picture cb = Picture::color(Color::linear(0.25, 0.25, 0.25));
  const Picture cs = Picture::color(Color::linear(0.75, 0.75, 0.75));
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    expectColor(at(blend(c.mode, cs, cb), 0, 0), {c.value, c.value, c.value, 1});
  }
  // A half-transparent source over an opaque backdrop: (1 - as) cb + as B.
  const Picture halfSource = Picture::color(Color::linear(0.75, 0.75, 0.75, 0.5));
  const float v = 0.5f * 0.25f + 0.5f * 0.1875f;
  expectColor(at(blend(BlendMode::multiply, halfSource, cb), 0, 0), {v, v, v, 1});
  // Where only one picture has pixels it shows as it is.
  expectColor(at(blend(BlendMode::multiply, cs.cropped({0, 0, 1, 1}), cb), 3, 0), {0.25f, 0.25f, 0.25f, 1});
}

TEST(PictureColor, MatrixAndCube) {
  ColorMatrix grey;
  grey.r = grey.g = grey.b = {1, 0, 0, 0};
  grey.a = {0, 0, 0, 0};
  grey.bias = {0, 0, 0, 1};
  const Picture c = Picture::color(Color::linear(0.2, 0.4, 0.6, 0.5));
  expectColor(at(colorMatrix(c, grey), 0, 0), {0.2f, 0.2f, 0.2f, 1});
  // An inverting table on encoded values: the encoded result is 1 - the encoded input.
  auto cube = std::make_shared<ColorCube>();
  cube->size = 2;
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) cube->rgb.insert(cube->rgb.end(), {1.0f - r, 1.0f - g, 1.0f - b});
  const Color in = Color::srgb(0.2, 0.5, 0.9, 0.5);
  const Color want = Color::srgb(0.8, 0.5, 0.1, 0.5);
  expectColor(at(colorCube(Picture::color(in), cube), 0, 0), want, 2e-5f);
  float out[3];
  cube->lookUp(0.25f, 2.0f, -1.0f, out);  // outside the table: clamped to its edges
  EXPECT_FLOAT_EQ(out[0], 0.75f);
  EXPECT_FLOAT_EQ(out[1], 0.0f);
  EXPECT_FLOAT_EQ(out[2], 1.0f);
}

// 8-bit renders of a cube over an 8-bit picture go level to level; the float render
// goes through light-linear values. Both give the same levels, give or take one,
// also through a crop, and where some pixels are not opaque.
TEST(PictureColor, CubeOnEightBitsMatchesTheFloatRender) {
  auto cube = std::make_shared<ColorCube>();
  cube->size = 5;
  for (int b = 0; b < 5; ++b)
    for (int g = 0; g < 5; ++g)
      for (int r = 0; r < 5; ++r)
        cube->rgb.insert(cube->rgb.end(), {std::pow(g / 4.0f, 1.7f), 1.0f - r / 4.0f, 0.5f * b / 4.0f + 0.2f});
  constexpr int w = 64, h = 40;
  for (const bool someClear : {false, true}) {
    SCOPED_TRACE(someClear);
    std::vector<std::uint8_t> in(4 * w * h);
    for (int i = 0; i < w * h; ++i) {
      in[4 * i] = std::uint8_t(i * 7), in[4 * i + 1] = std::uint8_t(i * 13 + 5), in[4 * i + 2] = std::uint8_t(i / 11);
      in[4 * i + 3] = someClear && i / w > 30 ? 128 : 255;
    }
    const Picture p =
        colorCube(rgba8Picture(Rgba8Image{w, h, 4 * w, in.data(), nullptr}).cropped({2, 0, 60, 40}), cube);
    std::vector<std::uint8_t> eight(4 * w * h), floats(4 * w * h);
    renderRgba8(p, IRect{0, 0, w, h}, eight.data(), 4 * w);
    toRgba8(render(p, IRect{0, 0, w, h}), floats.data(), 4 * w);
    int worst = 0;
    for (std::size_t i = 0; i < eight.size(); ++i) worst = std::max(worst, std::abs(int(eight[i]) - int(floats[i])));
    EXPECT_LE(worst, 1);
    EXPECT_EQ(eight[4 * (w * 10 + 30) + 1], std::uint8_t(std::lround(255 * (1 - in[4 * (w * 10 + 30)] / 255.0))));
  }
}

// What later stages read of a cube on an opaque 8-bit picture: within a level of the
// exact look-up, also where a stage after it moves the colours.
TEST(PictureColor, CubeReadAsFloatsStaysWithinALevelOfTheLookUp) {
  auto cube = std::make_shared<ColorCube>();
  cube->size = 5;
  for (int b = 0; b < 5; ++b)
    for (int g = 0; g < 5; ++g)
      for (int r = 0; r < 5; ++r)
        cube->rgb.insert(cube->rgb.end(), {std::pow(b / 4.0f, 0.6f), 1.0f - g / 4.0f, 0.3f * r / 4.0f + 0.05f});
  constexpr int w = 256, h = 8;
  std::vector<std::uint8_t> in(4 * w * h);
  for (int i = 0; i < w * h; ++i)
    in[4 * i] = std::uint8_t(i), in[4 * i + 1] = std::uint8_t(i * 37 / 8), in[4 * i + 2] = std::uint8_t(i * 11),
           in[4 * i + 3] = 255;
  for (const float scale : {1.0f, 0.6f}) {
    SCOPED_TRACE(scale);
    ColorMatrix m;
    m.r[0] = m.g[1] = m.b[2] = scale;
    const Picture p = colorMatrix(colorCube(rgba8Picture(Rgba8Image{w, h, 4 * w, in.data(), nullptr}), cube), m);
    std::vector<std::uint8_t> got(4 * w * h);
    renderRgba8(p, IRect{0, 0, w, h}, got.data(), 4 * w);
    int worst = 0;
    for (int i = 0; i < w * h; ++i) {
      float c[3];
      cube->lookUp(in[4 * i] / 255.0f, in[4 * i + 1] / 255.0f, in[4 * i + 2] / 255.0f, c);
      for (int k = 0; k < 3; ++k) {
        const double want = 255 * linearToSrgb(scale * srgbToLinear(c[k]));
        worst = std::max(worst, static_cast<int>(std::ceil(std::abs(got[4 * i + k] - want) - 0.5)));
      }
    }
    EXPECT_LE(worst, 1);
  }
}

double lanczos3(double t) {
  if (t == 0) return 1;
  if (std::abs(t) >= 3) return 0;
  return 3 * std::sin(M_PI * t) * std::sin(M_PI * t / 3) / (M_PI * M_PI * t * t);
}

TEST(PictureSampling, LanczosScaling) {
  std::vector<float> v(16, 0.0f);
  v[7] = 1;
  const Picture impulse = greyRow(v);
  const Raster up = render(lanczosScale(impulse, 1, 2), IRect{0, 0, 32, 1});
  for (int i = 8; i < 24; ++i) {
    SCOPED_TRACE(i);
    const double u = (i + 0.5) / 2 - 0.5;
    const int first = static_cast<int>(std::floor(u - 3)) + 1;
    double sum = 0;
    for (int k = first; k < first + 7; ++k) sum += lanczos3(k - u);
    EXPECT_NEAR(up.pixel(i, 0).r, lanczos3(7 - u) / sum, 1e-6);
  }
  // Flat areas stay flat at any scale; shrinking a fine pattern averages it.
  const Picture flat = Picture::color(Color::linear(0.3, 0.6, 0.9)).cropped({0, 0, 40, 40});
  expectColor(at(lanczosScale(flat, 0.37), 7, 7), {0.3f, 0.6f, 0.9f, 1});
  expectColor(at(lanczosScale(flat, 2.5), 50, 50), {0.3f, 0.6f, 0.9f, 1});
  EXPECT_EQ(lanczosScale(flat, 0.5).extent(), (Rect{0, 0, 20, 20}));
  const Picture stripesRow =
      greyRow({0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}).clampedToExtent().cropped({0, -8, 16, 16});
  EXPECT_NEAR(at(lanczosScale(stripesRow, 0.5), 4, 0).r, 0.5f, 1e-4);
}

// The Lanczos-3 weights of input pixels x (centres at x + 0.5) for the output pixel
// o of an axis scaled by s and moved by off, normalised: every x with a weight.
std::vector<std::pair<int, double>> lanczosWeights(int o, double s, double off) {
  const double f = std::min(s, 1.0), u = (o + 0.5 - off) / s - 0.5;
  std::vector<std::pair<int, double>> w;
  double sum = 0;
  for (int x = static_cast<int>(std::floor(u - 3 / f)) - 1; x <= static_cast<int>(std::ceil(u + 3 / f)) + 1; ++x) {
    const double v = lanczos3((x - u) * f);
    w.emplace_back(x, v);
    sum += v;
  }
  for (auto& [x, v] : w) v /= sum;
  return w;
}

TEST(PictureSampling, LanczosMatchesTheFilterOverEdgesAndPieces) {
  // Noise, so a row or column taken from the wrong place shows; tall, so the rows are
  // split into several pieces over the threads.
  const IRect bounds{-3, 5, 61, 203};
  auto noise = std::make_shared<Raster>(bounds);
  std::uint32_t seed = 7;
  for (int y = bounds.y; y < bounds.maxY(); ++y)
    for (int x = bounds.x; x < bounds.maxX(); ++x) {
      float c[4];
      for (float& v : c) v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f;
      noise->setPixel(x, y, {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]});
    }
  const Picture source = Picture::raster(std::shared_ptr<const Raster>(noise));
  ThreadPool many(8);
  struct Case {
    double sx, sy, tx, ty;
  };
  // Halving, uneven shrinking, enlarging, and both at once with fractional moves.
  for (const Case c : {Case{0.5, 0.5, 0, 0}, Case{0.37, 0.8, 0, 0}, Case{1.5, 2.5, 0, 0}, Case{2, 0.45, 2.25, -3.5},
                       Case{0.6, 1.3, -1.75, 0.5}}) {
    SCOPED_TRACE(testing::Message() << c.sx << " x " << c.sy << " moved " << c.tx << ", " << c.ty);
    const Picture scaled = lanczosTransform(source, c.sx, c.sy, c.tx, c.ty);
    // Pixels touching the extent are made; beyond them the picture is transparent.
    const IRect made = scaled.extent().pixelBounds();
    const IRect whole = made.outset(4, 4);
    const IRect inner{whole.x + 9, whole.y + 9, whole.width / 2, whole.height - 18};
    // All of it and past its edges, and a part well inside the input.
    for (const IRect region : {whole, inner}) {
      const Raster got = render(scaled, region, many);
      for (int y = region.y; y < region.maxY(); ++y) {
        const auto wy = lanczosWeights(y, c.sy, c.ty);
        for (int x = region.x; x < region.maxX(); ++x) {
          const auto wx = lanczosWeights(x, c.sx, c.tx);
          double want[4] = {0, 0, 0, 0};
          if (x >= made.x && x < made.maxX() && y >= made.y && y < made.maxY())
            for (const auto& [iy, vy] : wy)
              for (const auto& [ix, vx] : wx) {
                const Color p = noise->pixel(ix, iy);
                want[0] += vx * vy * p.r, want[1] += vx * vy * p.g, want[2] += vx * vy * p.b, want[3] += vx * vy * p.a;
              }
          const Color g = got.pixel(x, y);
          ASSERT_NEAR(g.r, want[0], 1e-5) << x << "," << y;
          ASSERT_NEAR(g.g, want[1], 1e-5) << x << "," << y;
          ASSERT_NEAR(g.b, want[2], 1e-5) << x << "," << y;
          ASSERT_NEAR(g.a, want[3], 1e-5) << x << "," << y;
        }
      }
    }
  }
}

TEST(PictureSampling, GaussianBlur) {
  Raster dot(IRect{0, 0, 41, 41});
  dot.setPixel(20, 20, {1, 1, 1, 1});
  const Picture impulse = Picture::raster(std::move(dot));
  // Small sigmas: the exact kernel, normalised.
  const Raster small = render(gaussianBlur(impulse, 1.0), IRect{0, 0, 41, 41});
  double norm = 0;
  for (int k = -3; k <= 3; ++k) norm += std::exp(-k * k / 2.0);
  for (int dx : {0, 1, 3})
    for (int dy : {0, 2}) {
      SCOPED_TRACE(dx * 10 + dy);
      EXPECT_NEAR(small.pixel(20 + dx, 20 + dy).a, std::exp(-(dx * dx + dy * dy) / 2.0) / (norm * norm), 1e-6);
    }
  EXPECT_EQ(small.pixel(24, 20).a, 0.0f);
  // Large sigmas: three boxes; the mass stays, the shape stays symmetric, and its
  // spread is that of the Gaussian within the boxes' whole-pixel widths.
  const double sigma = 4;
  const Picture wide = gaussianBlur(impulse, sigma);
  EXPECT_EQ(wide.extent(), (Rect{-12, -12, 65, 65}));
  const Raster big = render(wide, IRect{0, 0, 41, 41});
  double total = 0, variance = 0;
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x) {
      total += big.pixel(x, y).a;
      variance += big.pixel(x, y).a * (x - 20) * (x - 20);
      EXPECT_NEAR(big.pixel(x, y).a, big.pixel(40 - x, 40 - y).a, 1e-6);
    }
  EXPECT_NEAR(total, 1.0, 1e-4);
  EXPECT_NEAR(variance, sigma * sigma, 0.1 * sigma * sigma);
  EXPECT_NEAR(big.pixel(20, 20).a, 1 / (2 * M_PI * sigma * sigma), 0.2 / (2 * M_PI * sigma * sigma));
}

// A soft blur made on block means and drawn back up stays close to the full-size
// blur of its edges-repeated input, over the whole picture (its borders too): within
// 0.025 at a hard matte edge or sharp 8-bit detail (where the two blurs' whole-pixel
// box widths differ most), 0.012 on a float picture with fine detail.
TEST(PictureSampling, ASoftBlurStaysCloseToTheFullSizeBlur) {
  constexpr int W = 320, H = 184;
  Raster detail(IRect{0, 0, W, H}, Raster::Uninitialized{});
  std::uint32_t s = 7;
  std::vector<std::uint8_t> bytes(std::size_t{4} * W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      s = s * 1664525u + 1013904223u;
      const float n = static_cast<float>(s >> 8) / 16777216.0f;
      detail.setPixel(x, y, {x < W / 3 ? n : 0.2f, y % 7 < 3 ? 0.9f : 0.1f, 0.5f * n + 0.3f * (x > 200), 1});
      std::uint8_t* b = bytes.data() + 4 * (y * W + x);
      b[0] = static_cast<std::uint8_t>(s >> 24), b[1] = static_cast<std::uint8_t>(x), b[2] = 40, b[3] = 255;
    }
  const Picture matte = rasterized(roundedRectangle({60, -20, 120, 140}, 50, Color::linear(1, 1, 1))
                                       .composited(Picture::color(Color::linear(0, 0, 0)))
                                       .cropped({0, 0, W, H}));
  const Picture pictures[] = {matte, Picture::raster(std::move(detail)),
                              rgba8Picture(Rgba8Image{W, H, 4 * W, bytes.data(), nullptr})};
  for (int which = 0; which < 3; ++which)
    for (const double sigma : {7.0, 14.0, 30.0, 39.0, 60.0}) {
      SCOPED_TRACE(testing::Message() << "picture " << which << " sigma " << sigma);
      const Picture& p = pictures[which];
      const SoftBlurScale scale = softBlurScale(sigma, p.extent());
      EXPECT_GE(scale.k, 2);
      const Raster soft = render(softBlur(p, sigma), IRect{0, 0, W, H});
      const Raster full = render(gaussianBlur(p.clampedToExtent(), sigma), IRect{0, 0, W, H});
      float worst = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const Color a = soft.pixel(x, y), b = full.pixel(x, y);
          const float d =
              std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
          worst = std::max(worst, d);
        }
      EXPECT_LT(worst, which == 1 ? 0.012f : 0.025f);
    }
  // Sizes the blocks do not divide, and small sigmas, blur at full size.
  EXPECT_EQ(softBlurScale(39, Rect{0, 0, 321, 184}).k, 1);
  EXPECT_EQ(softBlurScale(39, Rect{0, 0, 322, 184}).k, 2);
  EXPECT_EQ(softBlurScale(5, Rect{0, 0, 320, 184}).k, 1);
  EXPECT_EQ(softBlurScale(14, Rect{0, 0, 1920, 1080}).k, 4);
}

// Wide discs are worked by running extremes along each row; each pixel must still be
// the extreme of exactly the disc around it, the picture's outside counting as clear
// (or as its edge, clamped). Grey mattes take a path of their own, on one channel.
TEST(PictureSampling, AWideDiscTakesTheExtremeOfEveryPixelInsideIt) {
  const IRect box{0, 0, 37, 23};
  // Spots and holes: a flat grey (clamped) with a few pixels above or below it, where
  // the discs skip what holds only the flat value.
  enum class Kind { colour, greyWithItsAlpha, greyOpaqueClamped, spotsOnFlat, holesInFlat };
  for (const Kind kind :
       {Kind::colour, Kind::greyWithItsAlpha, Kind::greyOpaqueClamped, Kind::spotsOnFlat, Kind::holesInFlat}) {
    std::vector<Color> noise(static_cast<std::size_t>(box.width * box.height));
    unsigned seed = 12345;
    auto next = [&] { return static_cast<float>((seed = seed * 1103515245u + 12345u) >> 8 & 0xffff) / 65535.0f; };
    const bool flat = kind == Kind::spotsOnFlat || kind == Kind::holesInFlat;
    for (std::size_t i = 0; i < noise.size(); ++i) {
      Color& c = noise[i];
      float v = next();
      const int x = static_cast<int>(i) % box.width, y = static_cast<int>(i) / box.width;
      if (flat) {
        const bool spot = (x >= 14 && x < 20 && y >= 8 && y < 12) || (x == 2 && y == 20) || (x == 35 && y == 1);
        v = !spot ? 0.25f : kind == Kind::spotsOnFlat ? 0.3f + 0.7f * v : 0.2f * v;
      }
      c = kind == Kind::colour ? Color{v, next(), next(), next()}
                               : Color{v, v, v, kind == Kind::greyWithItsAlpha ? v : 1.0f};
    }
    Raster filled(box);
    for (int y = 0; y < box.height; ++y)
      for (int x = 0; x < box.width; ++x) filled.setPixel(x, y, noise[static_cast<std::size_t>(y * box.width + x)]);
    Picture input = Picture::raster(std::move(filled));
    const bool clamped = kind == Kind::greyOpaqueClamped || flat;
    if (clamped) input = input.clampedToExtent();
    for (const double radius : {1.0, 2.5, 7.0, 12.3}) {
      for (const bool maximum : {true, false}) {
        SCOPED_TRACE(::testing::Message()
                     << "kind " << static_cast<int>(kind) << " radius " << radius << (maximum ? " max" : " min"));
        const IRect region{-3, -2, box.width + 6, box.height + 4};
        const Raster got =
            render(maximum ? morphologyMaximum(input, radius) : morphologyMinimum(input, radius), region);
        const int reach = static_cast<int>(std::floor(radius));
        for (int y = region.y; y < region.maxY(); y += 3)
          for (int x = region.x; x < region.maxX(); x += 2) {
            float want[4];
            std::fill(want, want + 4, maximum ? -1e30f : 1e30f);
            for (int dy = -reach; dy <= reach; ++dy) {
              const int w = static_cast<int>(std::floor(std::sqrt(std::max(0.0, radius * radius - dy * dy))));
              for (int dx = -w; dx <= w; ++dx) {
                int sx = x + dx, sy = y + dy;
                if (clamped) sx = std::clamp(sx, 0, box.width - 1), sy = std::clamp(sy, 0, box.height - 1);
                const bool inside = sx >= 0 && sy >= 0 && sx < box.width && sy < box.height;
                const Color p = inside ? noise[static_cast<std::size_t>(sy * box.width + sx)] : Color{};
                const float v[4] = {p.r, p.g, p.b, p.a};
                for (int c = 0; c < 4; ++c) want[c] = maximum ? std::max(want[c], v[c]) : std::min(want[c], v[c]);
              }
            }
            const auto g = got.pixel(x, y);
            EXPECT_EQ(g.r, want[0]) << x << "," << y;
            EXPECT_EQ(g.g, want[1]) << x << "," << y;
            EXPECT_EQ(g.b, want[2]) << x << "," << y;
            EXPECT_EQ(g.a, want[3]) << x << "," << y;
          }
      }
    }
  }
}

TEST(PictureSampling, MorphologyPerspectiveAndTiles) {
  Raster dot(IRect{0, 0, 5, 5});
  dot.setPixel(2, 2, {1, 1, 1, 1});
  const Picture impulse = Picture::raster(std::move(dot));
  const Raster grown = render(morphologyMaximum(impulse, 1.5), IRect{0, 0, 5, 5});
  // A disc of radius 1.5: the 3 x 3 square around the pixel.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(grown.pixel(x, y).a, std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1 ? 1 : 0) << x << y;
  const Raster plus = render(morphologyMaximum(impulse, 1), IRect{0, 0, 5, 5});
  EXPECT_EQ(plus.pixel(3, 2).a, 1);
  EXPECT_EQ(plus.pixel(3, 3).a, 0);
  const Picture block = Picture::color(Color::linear(1, 1, 1)).cropped({0, 0, 5, 5});
  const Raster eroded = render(morphologyMinimum(block, 1), IRect{0, 0, 5, 5});
  EXPECT_EQ(eroded.pixel(0, 2).a, 0);
  EXPECT_EQ(eroded.pixel(1, 1).a, 1);

  // The identity quadrilateral gives the input back; a mirrored one flips it.
  const Picture row = greyRow({0.1f, 0.4f, 0.7f, 1.0f});
  const Raster same = render(perspective(row, {0, 1}, {4, 1}, {4, 0}, {0, 0}), IRect{0, 0, 4, 1});
  const Raster flipped = render(perspective(row, {4, 1}, {0, 1}, {0, 0}, {4, 0}), IRect{0, 0, 4, 1});
  for (int x = 0; x < 4; ++x) {
    expectColor(same.pixel(x, 0), render(row).pixel(x, 0));
    expectColor(flipped.pixel(x, 0), render(row).pixel(3 - x, 0));
  }
  // A trapezoid: the narrow top half holds the picture squeezed.
  const Picture trapezoid =
      perspective(Picture::color(Color::linear(1, 1, 1)).cropped({0, 0, 8, 8}), {2, 8}, {6, 8}, {8, 0}, {0, 0});
  EXPECT_EQ(trapezoid.extent(), (Rect{0, 0, 8, 8}));
  EXPECT_NEAR(at(trapezoid, 0, 7).a, 0, 1e-6);
  EXPECT_NEAR(at(trapezoid, 4, 7).a, 1, 1e-6);

  const Picture tile = greyRow({0.2f, 0.8f}, 10);
  const Raster tiled = render(affineTile(tile), IRect{-3, -2, 6, 4});
  for (int y = -2; y < 2; ++y)
    for (int x = -3; x < 3; ++x) EXPECT_FLOAT_EQ(tiled.pixel(x, y).r, (x & 1) == 0 ? 0.2f : 0.8f) << x << "," << y;
}

TEST(PictureGenerators, GradientsAndShapes) {
  const Picture lin = linearGradient({0, 0}, Color::linear(0, 0, 0), {4, 0}, Color::linear(1, 1, 1));
  const Raster l = render(lin, IRect{-1, 0, 6, 1});
  EXPECT_FLOAT_EQ(l.pixel(-1, 0).r, 0);
  for (int x = 0; x < 4; ++x) EXPECT_FLOAT_EQ(l.pixel(x, 0).r, (x + 0.5f) / 4);
  EXPECT_FLOAT_EQ(l.pixel(4, 0).r, 1);
  const Picture rad = radialGradient({0, 0}, 1, 3, Color::linear(1, 0, 0), Color::linear(1, 0, 0, 0));
  EXPECT_EQ(rad.extent(), (Rect{-3, -3, 6, 6}));
  EXPECT_FLOAT_EQ(at(rad, 0, 0).a, 1);
  EXPECT_NEAR(at(rad, 1, 0).a, 1 - (std::hypot(1.5, 0.5) - 1) / 2, 1e-6);
  EXPECT_FLOAT_EQ(at(rad, 3, 0).a, 0);

  // Square corners: full inside, nothing outside, half on a half-covered edge.
  const Raster sq = render(roundedRectangle({1, 1, 3, 2.5}, 0, Color::linear(1, 1, 1)), IRect{0, 0, 5, 5});
  EXPECT_FLOAT_EQ(sq.pixel(1, 1).a, 1);
  EXPECT_FLOAT_EQ(sq.pixel(0, 1).a, 0);
  EXPECT_FLOAT_EQ(sq.pixel(2, 3).a, 0.5f);
  EXPECT_FLOAT_EQ(sq.pixel(2, 4).a, 0);
  // A radius of half the side makes a disc: corner pixels fall away.
  const Raster disc = render(roundedRectangle({0, 0, 8, 8}, 4, Color::linear(1, 1, 1)), IRect{0, 0, 8, 8});
  EXPECT_FLOAT_EQ(disc.pixel(0, 0).a, 0);
  EXPECT_FLOAT_EQ(disc.pixel(4, 4).a, 1);
  EXPECT_FLOAT_EQ(disc.pixel(0, 3).a, disc.pixel(3, 0).a);
  EXPECT_GT(disc.pixel(0, 3).a, 0.5f);
  // A superellipse lies between the disc and the square.
  const Raster squircle = render(superellipse({0, 0, 8, 8}, 5, Color::linear(1, 1, 1)), IRect{0, 0, 8, 8});
  const Raster ellipse = render(superellipse({0, 0, 8, 8}, 2, Color::linear(1, 1, 1)), IRect{0, 0, 8, 8});
  EXPECT_FLOAT_EQ(squircle.pixel(4, 4).a, 1);
  EXPECT_NEAR(ellipse.pixel(0, 0).a, disc.pixel(0, 0).a, 0.05);
  EXPECT_GT(squircle.pixel(0, 0).a + 0.2f, ellipse.pixel(0, 0).a);
  EXPECT_GT(squircle.pixel(1, 1).a, disc.pixel(1, 1).a);
  EXPECT_NEAR(squircle.pixel(0, 4).a, 1, 0.01);  // its flat side runs along the left edge

  const Raster stripe =
      render(stripes({0, 0}, Color::linear(1, 0, 0), Color::linear(0, 0, 1), 2, 1), IRect{-2, 0, 6, 1});
  EXPECT_EQ(stripe.pixel(0, 0).r, 1);
  EXPECT_EQ(stripe.pixel(1, 0).r, 1);
  EXPECT_EQ(stripe.pixel(2, 0).b, 1);
  EXPECT_EQ(stripe.pixel(-1, 0).b, 1);
  const Raster checks =
      render(checkerboard({0, 0}, Color::linear(1, 1, 1), Color::linear(0, 0, 0), 1, 1), IRect{0, 0, 2, 2});
  EXPECT_EQ(checks.pixel(0, 0).r, 1);
  EXPECT_EQ(checks.pixel(1, 0).r, 0);
  EXPECT_EQ(checks.pixel(1, 1).r, 1);
  // Noise is opaque, spread over 0...1 and the same in every render.
  const Raster n1 = render(randomNoise(), IRect{0, 0, 64, 64});
  const Raster n2 = render(randomNoise(), IRect{32, 32, 8, 8});
  double mean = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) mean += n1.pixel(x, y).r / 4096.0;
  EXPECT_NEAR(mean, 0.5, 0.03);
  EXPECT_EQ(n1.pixel(35, 36), n2.pixel(35, 36));
  EXPECT_EQ(n1.pixel(35, 36).a, 1);
}

TEST(PictureGenerators, ARoundedRectangleCoversEachPixelByItsDistanceFromTheEdge) {
  // The whole pixels along the corners' rows are filled without the distance, so
  // every pixel, whole or not, must still be what the distance gives.
  struct Case {
    Rect r;
    double radius;
  };
  for (const Case& c :
       std::vector<Case>{{{3.3, 2.6, 61.4, 40.2}, 9}, {{1, 1, 30, 20}, 0.7}, {{0.5, 0.25, 40, 24}, 12}}) {
    SCOPED_TRACE(c.radius);
    const Raster got = render(roundedRectangle(c.r, c.radius, Color::linear(1, 1, 1)), IRect{0, 0, 70, 50});
    const double cx = c.r.midX(), cy = c.r.midY(), hx = c.r.width / 2, hy = c.r.height / 2;
    int whole = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 70; ++x) {
        const double qx = std::abs(x + 0.5 - cx) - (hx - c.radius), qy = std::abs(y + 0.5 - cy) - (hy - c.radius);
        const double sdf =
            std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - c.radius;
        const double want = std::clamp(0.5 - sdf, 0.0, 1.0);
        ASSERT_NEAR(got.pixel(x, y).a, want, 1e-5) << x << "," << y;
        whole += got.pixel(x, y).a == 1.0f;
      }
    EXPECT_GT(whole, 0);
  }
}

TEST(PictureRender, SameResultOnOneThreadAndMany) {
  const Picture p =
      gaussianBlur(
          lanczosScale(
              radialGradient({40, 30}, 0, 60, Color::srgb(1, 0.5, 0), Color::srgb(0, 0.2, 1)).cropped({0, 0, 97, 61}),
              1.7),
          5)
          .composited(Picture::color(Color::srgb(0.1, 0.1, 0.1)));
  ThreadPool single(1), many(8);
  const Raster a = render(p, IRect{-5, -5, 180, 120}, single);
  const Raster b = render(p, IRect{-5, -5, 180, 120}, many);
  for (int y = -5; y < 115; ++y)
    for (int x = -5; x < 175; ++x) ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << x << "," << y;
}

// A large block freed once (a backdrop drawn in floats before the frames that copy
// it) goes back to the system once frames have passed it over, while the block the
// frames take again and again stays kept.
TEST(PictureMemory, AKeptBlockNoLaterRasterWantsGoesBackToTheSystem) {
  releaseKeptBlocks();
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  { const Raster once(IRect{0, 0, 1024, 1024}, Raster::Uninitialized{}); }  // 16 MiB
  EXPECT_GE(keptBlockBytes(), 16 * kMiB);
  for (int frame = 0; frame < 200; ++frame) {
    const Raster each(IRect{0, 0, 256, 256}, Raster::Uninitialized{});  // 1 MiB
    ASSERT_NE(each.row(0), nullptr);
  }
  EXPECT_GE(keptBlockBytes(), kMiB);
  EXPECT_LT(keptBlockBytes(), 2 * kMiB);
  releaseKeptBlocks();
  EXPECT_EQ(keptBlockBytes(), 0u);
}

TEST(PictureConvert, EightBitRoundTripTurnsRowsOver) {
  const std::uint8_t top[] = {255, 0, 0, 255, 0, 0, 0, 0};
  const std::uint8_t bottom[] = {10, 128, 250, 128, 1, 2, 3, 255};
  std::uint8_t pixels[16];
  std::copy(top, top + 8, pixels);
  std::copy(bottom, bottom + 8, pixels + 8);
  const Raster r = fromRgba8(pixels, 2, 2, 8, false);
  expectColor(r.pixel(0, 1), {1, 0, 0, 1});  // the top file row is the engine's upper row
  EXPECT_NEAR(r.pixel(0, 0).a, 128 / 255.0f, 1e-6);
  std::uint8_t back[16];
  toRgba8(r, back, 8);
  for (int i = 0; i < 16; ++i) {
    // A clear pixel keeps no colour.
    if (i != 4 && i != 5 && i != 6) {
      EXPECT_EQ(back[i], pixels[i]) << i;
    }
  }
}

// Rows are converted several pixels at a time where the processor allows, a pixel
// alone at the end: a row of every kind of pixel gives the bytes of each pixel alone.
TEST(PictureConvert, ARowConvertsAsEachOfItsPixelsAlone) {
  std::vector<float> row;
  std::uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / static_cast<float>(1 << 24);
  };
  for (int i = 0; i < 1001; ++i) {
    // Opaque, part covered, clear, and values past either end.
    const float a = i % 4 == 0 ? 1.0f : i % 4 == 1 ? next() : i % 4 == 2 ? 0.0f : next() * 1.5f - 0.2f;
    for (int c = 0; c < 3; ++c) row.push_back((next() * 1.4f - 0.2f) * std::max(a, 0.0f));
    row.push_back(a);
  }
  const int n = static_cast<int>(row.size() / 4);
  std::vector<std::uint8_t> whole(4 * static_cast<std::size_t>(n)), alone(whole.size());
  toRgba8Row(row.data(), whole.data(), n);
  for (int i = 0; i < n; ++i) toRgba8Row(row.data() + 4 * i, alone.data() + 4 * i, 1);
  for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(int(whole[i]), int(alone[i])) << "byte " << i;
}

TEST(PictureConvert, EveryEightBitLevelComesBackAtAnyOpacityAndOutOfRangeValuesAreClamped) {
  for (const int alpha : {255, 128, 37}) {
    SCOPED_TRACE(alpha);
    // An odd number of pixels: rows are converted several pixels at a time, the last alone.
    std::vector<std::uint8_t> pixels;
    for (int level = 0; level < 257; ++level)
      pixels.insert(pixels.end(), {std::uint8_t(level % 256), std::uint8_t(255 - level % 256), std::uint8_t(level / 2),
                                   std::uint8_t(alpha)});
    const Raster r = fromRgba8(pixels.data(), 257, 1, 4 * 257, false);
    std::vector<std::uint8_t> back(pixels.size());
    toRgba8Row(r.row(0), back.data(), 257);
    for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_NEAR(back[i], pixels[i], alpha == 37 ? 1 : 0) << i;
  }
  // Premultiplied linear values past the ends: over-bright, negative, over-opaque, clear.
  const float row[] = {2.0f, -0.5f, 0.5f, 1.0f, 0.3f, 0.3f, 0.3f, 1.5f, 0.4f, 0.1f,
                       0.0f, 0.0f,  0.2f, 0.2f, 0.2f, 0.4f, 0.5f, 0.5f, 0.5f, -0.2f};
  std::uint8_t out[20];
  toRgba8Row(row, out, 5);
  const std::uint8_t expected[] = {255,
                                   0,
                                   linearToSrgb8(0.5f),
                                   255,
                                   linearToSrgb8(0.3f),
                                   linearToSrgb8(0.3f),
                                   linearToSrgb8(0.3f),
                                   255,
                                   0,
                                   0,
                                   0,
                                   0,
                                   linearToSrgb8(0.5f),
                                   linearToSrgb8(0.5f),
                                   linearToSrgb8(0.5f),
                                   102,
                                   0,
                                   0,
                                   0,
                                   0};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(PictureConvert, LevelsLookUpTheirWordsAndTellWhetherEveryPixelIsOpaque) {
  // Rows whose lengths leave every tail of the sixteen- and eight-pixel steps, with
  // the levels varied in every component (the longest row holds them all), and one
  // pixel not opaque or none.
  std::vector<std::uint16_t> table(256);
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 257 ^ (i << 3));
  for (const int n : {1, 7, 8, 15, 16, 17, 24, 31, 33, 300}) {
    for (const int seeThrough : {-1, 0, n - 1, n / 2}) {
      SCOPED_TRACE(testing::Message() << n << " pixels, see-through at " << seeThrough);
      std::vector<std::uint8_t> src(4 * static_cast<std::size_t>(n));
      for (std::size_t k = 0; k < src.size(); ++k) src[k] = k % 4 == 3 ? 255 : static_cast<std::uint8_t>(k * 37 + n);
      if (seeThrough >= 0) src[4 * static_cast<std::size_t>(seeThrough) + 3] = 254;
      std::vector<std::uint16_t> out(src.size(), 0xEEEE);
      const std::uint32_t all = wordsFromLevels(src.data(), n, table.data(), out.data());
      EXPECT_EQ(all >> 24, seeThrough >= 0 ? 254u : 255u);
      for (std::size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ(out[k], k % 4 == 3 ? 0 : table[src[k]]) << "component " << k;
    }
  }
}

TEST(PictureConvert, OpaqueLinearRowsEncodeToTheLevelsOfTheTable) {
  // Every index of the table, in rows whose lengths leave a tail of 0...3 pixels for
  // the one-at-a-time path; the fourth component is ignored.
  const std::uint8_t* table = srgb8EncodeTable();
  for (const int n : {16384, 16383, 4097, 3, 1}) {
    SCOPED_TRACE(n);
    for (int start = 0; start < kSrgb8EncodeSteps; start += 3 * n) {
      std::vector<std::uint16_t> row(4 * static_cast<std::size_t>(n));
      for (int i = 0; i < 3 * n; ++i)
        row[static_cast<std::size_t>(i / 3 * 4 + i % 3)] = (start + i) % kSrgb8EncodeSteps;
      for (int i = 0; i < n; ++i) row[4 * static_cast<std::size_t>(i) + 3] = static_cast<std::uint16_t>(i * 977);
      std::vector<std::uint8_t> out(row.size());
      encodeOpaqueLinear16(row.data(), n, out.data());
      for (std::size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ(out[k], k % 4 == 3 ? 255 : table[row[k]]) << "index " << row[k] << " at " << k;
    }
  }
}

}  // namespace
}  // namespace brevanto::picture
