// 8-bit sources, 8-bit output, pushing a scale down to the sources, and the zoom blur.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <numeric>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "picture/Convert.h"
#include "picture/Filters.h"
#include "picture/Picture.h"
#include "picture/Rgba8.h"

namespace brevanto::picture {
namespace {

struct Bytes {
  int width, height;
  std::vector<std::uint8_t> pixels;
  Rgba8Image image() const { return {width, height, 4 * width, pixels.data(), nullptr}; }
};

// A w x h picture whose pixel (x, y), counted from the top left, has red x * 40,
// green y * 40, blue 200 and the given opacity.
Bytes ramp(int w, int h, std::uint8_t alpha = 255) {
  Bytes b{w, h, std::vector<std::uint8_t>(4 * w * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = b.pixels.data() + 4 * (y * w + x);
      p[0] = static_cast<std::uint8_t>(x * 40), p[1] = static_cast<std::uint8_t>(y * 40), p[2] = 200, p[3] = alpha;
    }
  return b;
}

void expectNear(Color got, Color want, float tolerance) {
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
  EXPECT_NEAR(got.a, want.a, tolerance);
}

TEST(Rgba8Picture, ReadsLikeTheConvertedRasterAndSamplesItself) {
  for (std::uint8_t alpha : {std::uint8_t{255}, std::uint8_t{128}}) {
    SCOPED_TRACE(int(alpha));
    const Bytes b = ramp(5, 4, alpha);
    const Picture lazy = rgba8Picture(b.image());
    const Picture converted = Picture::raster(fromRgba8(b.pixels.data(), 5, 4, 20, false));
    EXPECT_EQ(lazy.extent(), (Rect{0, 0, 5, 4}));
    // Whole pixels, whole-pixel moves and mirrors are exact.
    for (const Affine& t :
         {Affine{}, Affine::translation(3, -2), Affine{-1, 0, 0, 1, 5, 0}, Affine{1, 0, 0, -1, 2, 4}}) {
      const Raster a = render(lazy.transformed(t), IRect{-2, -4, 10, 10});
      const Raster c = render(converted.transformed(t), IRect{-2, -4, 10, 10});
      for (int y = -4; y < 6; ++y)
        for (int x = -2; x < 8; ++x) EXPECT_EQ(a.pixel(x, y), c.pixel(x, y)) << x << "," << y;
    }
    // The top row of the bytes is the highest row of the picture.
    EXPECT_NEAR(render(lazy, IRect{0, 3, 1, 1}).pixel(0, 3).g, 0.0f, 1e-6f);
    // Other transforms sample the bytes as a bilinear sampler samples the floats,
    // drawn whole or a few columns at a time (rows decoded in part, then grown).
    for (const Affine& t :
         {Affine::scale(1.7, 0.8).followedBy(Affine::translation(0.3, 1.25)), Affine{-1.3, 0, 0, 0.9, 8.6, 0.4}}) {
      const Raster c = render(converted.transformed(t), IRect{0, 0, 10, 5});
      const Raster a = render(lazy.transformed(t), IRect{0, 0, 10, 5});
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) expectNear(a.pixel(x, y), c.pixel(x, y), 1e-5f);
      ThreadPool one(1);
      for (const int x0 : {4, 1, 7, 0}) {
        const Raster strip = render(lazy.transformed(t), IRect{x0, 0, 2, 5}, one);
        for (int y = 0; y < 5; ++y)
          for (int x = x0; x < x0 + 2; ++x) expectNear(strip.pixel(x, y), c.pixel(x, y), 1e-5f);
      }
    }
  }
}

TEST(Rgba8Picture, AWideRowReadAtItsEndsAndThenBetweenSamplesEveryColumnItReads) {
  // A row decoded in pieces: its two ends first, as a card's edges drawn in floats
  // read them, then columns in between, which must be decoded when they are read.
  const Bytes b = ramp(1500, 3);
  const Picture lazy = rgba8Picture(b.image());
  const Picture converted = Picture::raster(fromRgba8(b.pixels.data(), 1500, 3, 4 * 1500, false));
  const Affine t = Affine::scale(0.97, 0.8).followedBy(Affine::translation(0.3, 0.25));
  ThreadPool one(1);
  for (const int x0 : {0, 1440, 700, 20, 1000}) {
    SCOPED_TRACE(x0);
    const IRect strip{x0, 0, 12, 2};
    const Raster a = render(lazy.transformed(t), strip, one);
    const Raster c = render(converted.transformed(t), strip, one);
    for (int y = 0; y < 2; ++y)
      for (int x = x0; x < x0 + 12; ++x) expectNear(a.pixel(x, y), c.pixel(x, y), 1e-5f);
  }
}

TEST(Rgba8Picture, ClampedRepeatsItsEdgesLikeAnyClampedPicture) {
  const Bytes b = ramp(5, 4, 200);
  const Picture lazy = rgba8Picture(b.image()).clampedToExtent();
  const Picture converted = Picture::raster(fromRgba8(b.pixels.data(), 5, 4, 20, false)).clampedToExtent();
  EXPECT_TRUE(lazy.extent().isInfinite());
  for (const Affine& t : {Affine{}, Affine{-1, 0, 0, 1, 5, 0},
                          Affine::scale(1.5, 0.75).followedBy(Affine::translation(0.3, 0.2)), Affine::rotation(0.3)}) {
    const Raster a = render(lazy.transformed(t), IRect{-4, -4, 14, 12});
    const Raster c = render(converted.transformed(t), IRect{-4, -4, 14, 12});
    for (int y = -4; y < 8; ++y)
      for (int x = -4; x < 10; ++x) expectNear(a.pixel(x, y), c.pixel(x, y), 1e-5f);
  }
}

TEST(RenderRgba8, MatchesRenderingThenConverting) {
  const Bytes b = ramp(6, 5);
  const Picture p = roundedRectangle({1, 1, 7, 6}, 2, Color::srgb(0.2, 0.9, 0.4, 0.6))
                        .composited(rgba8Picture(b.image()).translated(2, 1));
  const IRect region{-1, 0, 9, 8};
  std::vector<std::uint8_t> direct(4 * 9 * 8, 7), viaFloats(4 * 9 * 8, 9);
  renderRgba8(p, region, direct.data(), 4 * 9);
  toRgba8(render(p, region), viaFloats.data(), 4 * 9);
  EXPECT_EQ(direct, viaFloats);
  // Nothing to draw clears the region.
  renderRgba8(Picture(), region, direct.data(), 4 * 9);
  EXPECT_EQ(direct, std::vector<std::uint8_t>(4 * 9 * 8, 0));
}

// A w x h picture of hard-edged stripes and a fine checker in levels across the whole
// range, dark ones included, as a screen recording holds them.
Bytes screenLike(int w, int h) {
  Bytes b{w, h, std::vector<std::uint8_t>(4 * w * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = b.pixels.data() + 4 * (y * w + x);
      const bool text = (x / 3 + y / 2) % 5 == 0;
      p[0] = text ? 0 : static_cast<std::uint8_t>((x * 7 + y) % 256);
      p[1] = text ? 255 : static_cast<std::uint8_t>((x * y) % 23);
      p[2] = static_cast<std::uint8_t>((255 - x * 3) & 0xFF);
      p[3] = 255;
    }
  return b;
}

TEST(RenderRgba8, AnOpaqueScaledScreenInItsCardMatchesFloats) {
  // The screen placed in a rounded card over a backdrop with a badge over it: the
  // card's inside is made from the 8-bit pixels straight, the rest in floats, and
  // both agree with rendering in floats and converting to within a level.
  Bytes screen = screenLike(160, 90);
  const Picture backdrop = linearGradient({0, 0}, Color::srgb(0.1, 0.2, 0.6), {200, 120}, Color::srgb(0.9, 0.7, 0.2))
                               .cropped({0, 0, 200, 120});
  const IRect region{0, 0, 200, 120};
  struct Case {
    const char* name;
    Affine place;
    bool seeThrough;
    bool zoomed = false;    // enlarged with the filter, edges repeated
    bool keptMask = false;  // the card's mask drawn once and kept as a bitmap
  };
  const Case cases[] = {
      {"whole pixels", Affine::translation(20, 15), false},
      {"mirrored", Affine{-1, 0, 0, 1, 180, 15}, false},
      {"shrunk", Affine::scale(0.88, 0.88).followedBy(Affine::translation(12.3, 10.6)), false},
      // Rows a hair above a source row: the weight of the row below rounds to all of it.
      {"shrunk across, rows a hair off", Affine::scale(0.88, 1).followedBy(Affine::translation(12.3, 10.000001)),
       false},
      {"enlarged", Affine::scale(1.76, 1.76).followedBy(Affine::translation(-40.2, -30.7)), false},
      {"shrunk with a see-through pixel", Affine::scale(0.88, 0.88).followedBy(Affine::translation(12.3, 10.6)), true},
      {"zoomed", Affine::scale(1.76, 1.76).followedBy(Affine::translation(-40.2, -30.7)), false, true},
      {"zoomed with a see-through pixel", Affine::scale(1.76, 1.76).followedBy(Affine::translation(-40.2, -30.7)), true,
       true},
      // A mirrored camera placed between pixels, as a bubble or a camera layout shows it.
      {"mirrored and shrunk", Affine{-0.88, 0, 0, 0.88, 163.1, 10.6}, false},
      {"mirrored and enlarged", Affine{-1.76, 0, 0, 1.76, 240.4, -30.7}, false},
      {"mirrored and shrunk with a see-through pixel", Affine{-0.88, 0, 0, 0.88, 163.1, 10.6}, true},
      {"mirrored and shrunk in a kept mask", Affine{-0.88, 0, 0, 0.88, 163.1, 10.6}, false, false, true},
      {"shrunk in a kept mask", Affine::scale(0.88, 0.88).followedBy(Affine::translation(12.3, 10.6)), false, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen.pixels[4 * (45 * 160 + 80) + 3] = c.seeThrough ? 100 : 255;
    const Picture source = rgba8Picture(screen.image());
    const Picture placed =
        c.zoomed ? lanczosTransform(source.clampedToExtent(), c.place.a, c.place.d, c.place.tx, c.place.ty)
                       .cropped({0, 0, 200, 120})
                 : source.transformed(c.place);
    const Picture shape = roundedRectangle({15, 12, 165, 96}, 9, Color::linear(1, 1, 1));
    const Picture card = blendWithAlphaMask(placed, {}, c.keptMask ? rasterized(shape) : shape);
    const Picture badge = superellipse({150, 20, 30, 30}, 2, Color::srgb(0.9, 0.1, 0.1));
    const Picture frame = badge.composited(card.composited(backdrop).cropped({0, 0, 200, 120}));
    std::vector<std::uint8_t> direct(4 * 200 * 120), viaFloats(4 * 200 * 120);
    renderRgba8(frame, region, direct.data(), 4 * 200);
    toRgba8(render(frame, region), viaFloats.data(), 4 * 200);
    int worst = 0;
    for (std::size_t i = 0; i < direct.size(); ++i) worst = std::max(worst, std::abs(direct[i] - viaFloats[i]));
    EXPECT_LE(worst, 1);
  }
}

TEST(RenderRgba8, WhereACaptionPageIsClearTheFrameShowsItsOwnBytes) {
  // A caption's page is as wide as the canvas and clear but for its words. Over the
  // screen in its card, the clear part of the page leaves the frame's own bytes
  // (the screen's 8-bit pixels mixed in linear light, the backdrop in floats) and
  // the words stay within a level of rendering in floats; drawn for the first time,
  // or in two pieces split anywhere, the bytes are the same. A pixel of opacity 1
  // counts as a word.
  const Bytes screen = screenLike(160, 90);
  const Picture backdrop = linearGradient({0, 0}, Color::srgb(0.1, 0.2, 0.6), {200, 120}, Color::srgb(0.9, 0.7, 0.2))
                               .cropped({0, 0, 200, 120});
  const Picture card = blendWithAlphaMask(
      rgba8Picture(screen.image()).transformed(Affine::scale(0.88, 0.88).followedBy(Affine::translation(12.3, 10.6))),
      {}, roundedRectangle({15, 12, 165, 96}, 9, Color::linear(1, 1, 1)));
  const Picture frame = card.composited(backdrop).cropped({0, 0, 200, 120});
  Bytes page{200, 30, std::vector<std::uint8_t>(4 * 200 * 30, 0)};
  auto word = [&](int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        std::uint8_t* q = page.pixels.data() + 4 * (y * 200 + x);
        const bool edge = x == x0 || x == x1 - 1 || y == y0 || y == y1 - 1;
        q[0] = q[1] = q[2] = 250, q[3] = edge ? 128 : 255;
      }
  };
  word(40, 56, 8, 21);
  word(90, 121, 6, 24);
  page.pixels[4 * (15 * 200 + 150) + 3] = 1;
  const IRect region{0, 0, 200, 120};
  const std::pair<const char*, Affine> places[] = {
      {"whole pixels", Affine::translation(0, 60)},
      {"between pixels", Affine::translation(0.4, 60.3)},
      {"mirrored", Affine{-1, 0, 0, 1, 200, 61}},
  };
  std::vector<std::uint8_t> alone(4 * 200 * 120);
  renderRgba8(frame, region, alone.data(), 4 * 200);
  for (const auto& [name, place] : places) {
    SCOPED_TRACE(name);
    const Picture caption = rgba8Picture(page.image()).transformed(place);
    const Picture captioned = caption.composited(frame).cropped({0, 0, 200, 120});
    std::vector<std::uint8_t> first(alone.size()), direct(alone.size()), viaFloats(alone.size());
    // The first draw finds out that the page is not opaque, on the rows its threads
    // happen to reach first; it makes the same bytes as every later draw.
    renderRgba8(captioned, region, first.data(), 4 * 200);
    renderRgba8(captioned, region, direct.data(), 4 * 200);
    EXPECT_EQ(std::inner_product(first.begin(), first.end(), direct.begin(), 0, std::plus<>(), std::not_equal_to<>()),
              0)
        << "bytes the first draw made otherwise";
    toRgba8(render(captioned, region), viaFloats.data(), 4 * 200);
    int worst = 0;
    for (std::size_t i = 0; i < direct.size(); ++i) worst = std::max(worst, std::abs(direct[i] - viaFloats[i]));
    EXPECT_LE(worst, 1);
    // Pixels of the page that are clear, with their neighbours within two columns
    // and a row, are the frame's own.
    const Raster words = render(caption, region);
    auto clearNear = [&](int x, int y) {
      for (int j = std::max(0, y - 1); j <= std::min(119, y + 1); ++j)
        for (int i = std::max(0, x - 2); i <= std::min(199, x + 2); ++i)
          if (words.pixel(i, j).a != 0) return false;
      return true;
    };
    int same = 0, clear = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 200; ++x) {
        if (!clearNear(x, y)) continue;
        ++clear;
        const std::size_t at = 4 * ((119 - static_cast<std::size_t>(y)) * 200 + x);
        same += std::equal(direct.begin() + at, direct.begin() + at + 4, alone.begin() + at);
      }
    EXPECT_GT(clear, 200 * 20);
    EXPECT_EQ(same, clear);
    for (const int split : {1, 37, 45, 60, 149, 151}) {
      std::vector<std::uint8_t> pieces(direct.size());
      renderRgba8(captioned, IRect{0, 0, split, 120}, pieces.data(), 4 * 200);
      renderRgba8(captioned, IRect{split, 0, 200 - split, 120}, pieces.data() + 4 * split, 4 * 200);
      ASSERT_EQ(pieces, direct) << split;
    }
  }
}

TEST(RenderRgba8, AScaledOpaqueScreenMakesTheSameBytesWhereverItsSpansStart) {
  // The inside of a shrunk or zoomed screen is summed in 16 or 32 bits several
  // pixels a step, the rest of a span one by one: drawn in two pieces split at each
  // of sixteen columns, every pixel falls to each way in turn, and one unit off in
  // the sums would move some of the levels.
  const Bytes screen = screenLike(240, 135);
  const Picture source = rgba8Picture(screen.image());
  const std::pair<const char*, Picture> cases[] = {
      {"shrunk", source.transformed(Affine::scale(0.88, 0.93).followedBy(Affine::translation(6.3, 4.6)))},
      {"mirrored and shrunk", source.transformed(Affine{-0.88, 0, 0, 0.93, 217.5, 4.6})},
      {"zoomed", lanczosTransform(source.clampedToExtent(), 1.76, 1.76, -40.2, -30.7).cropped({0, 0, 220, 130})},
  };
  const IRect region{0, 0, 220, 130};
  for (const auto& [name, placed] : cases) {
    SCOPED_TRACE(name);
    std::vector<std::uint8_t> whole(4 * 220 * 130);
    renderRgba8(placed, region, whole.data(), 4 * 220);
    for (int split = 1; split <= 16; ++split) {
      SCOPED_TRACE(split);
      std::vector<std::uint8_t> pieces(whole.size());
      renderRgba8(placed, IRect{0, 0, split, 130}, pieces.data(), 4 * 220);
      renderRgba8(placed, IRect{split, 0, 220 - split, 130}, pieces.data() + 4 * split, 4 * 220);
      EXPECT_EQ(pieces, whole);
    }
  }
}

// A screen of flat areas as recordings mostly are: bars of one colour each, thin
// lines across them, a diagonal ramp and a patch of noise.
Bytes flatScreen(int w, int h) {
  Bytes b{w, h, std::vector<std::uint8_t>(4 * w * h)};
  std::uint32_t noise = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = b.pixels.data() + 4 * (y * w + x);
      const int bar = x * 7 / w;
      p[0] = static_cast<std::uint8_t>(bar * 37), p[1] = static_cast<std::uint8_t>(255 - bar * 29);
      p[2] = static_cast<std::uint8_t>(bar * 91 % 256), p[3] = 255;
      if (y % 23 == 5 || x % 41 == 9) p[0] = p[1] = p[2] = 20;
      if (std::abs(y - x * h / w) < 3) p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y);
      if (x > w / 2 && x < w / 2 + 40 && y > h / 3 && y < h / 3 + 30) {
        noise = noise * 1664525u + 1013904223u;
        p[0] = static_cast<std::uint8_t>(noise >> 24), p[1] = static_cast<std::uint8_t>(noise >> 16);
      }
    }
  return b;
}

TEST(RenderRgba8, ASampleOfOneColourComesBackAtItsLevels) {
  // Columns of one colour, four pixels wide, every level once in each component: a
  // shrunk sample inside a column mixes four pixels of that colour, and comes out
  // at its levels exactly.
  constexpr int kW = 4 * 256, kH = 24;
  Bytes b{kW, kH, std::vector<std::uint8_t>(4 * kW * kH)};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int level = x / 4;
      std::uint8_t* p = b.pixels.data() + 4 * (y * kW + x);
      p[0] = static_cast<std::uint8_t>(level), p[1] = static_cast<std::uint8_t>(255 - level);
      p[2] = static_cast<std::uint8_t>(level * 73 % 256), p[3] = 255;
    }
  const double k = 0.88;
  const Picture shrunk =
      rgba8Picture(b.image()).transformed(Affine::scale(k, k).followedBy(Affine::translation(0.3, 0.4)));
  const int w = static_cast<int>(kW * k) - 2, h = static_cast<int>(kH * k) - 2;
  std::vector<std::uint8_t> out(4 * static_cast<std::size_t>(w) * h);
  renderRgba8(shrunk, IRect{1, 1, w, h}, out.data(), 4 * w);
  int checked = 0;
  for (int x = 1; x < 1 + w; ++x) {
    // The sample's two source columns.
    const double u = (x + 0.5 - 0.3) / k - 0.5;
    const int c = static_cast<int>(std::floor(u));
    if (c / 4 != (c + 1) / 4) continue;
    const int level = c / 4;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* p = out.data() + 4 * (y * w + x - 1);
      ASSERT_EQ(p[0], level) << x;
      ASSERT_EQ(p[1], 255 - level) << x;
      ASSERT_EQ(p[2], level * 73 % 256) << x;
      ASSERT_EQ(p[3], 255) << x;
    }
    ++checked;
  }
  EXPECT_GT(checked, 400);
}

TEST(RenderRgba8, AFlatScreenShrunkMakesTheSameBytesInAnyPiecesAndStaysWithinALevelOfFloats) {
  // Samples of one colour are copied, the runs between them mixed in linear light,
  // and a short run of copies between two mixed runs is mixed with them: drawn in
  // two pieces split at each of 24 columns, and a row at a time, the runs fall
  // differently and every byte stays the same. The card and backdrop around it
  // make the rest in floats.
  const Bytes screen = flatScreen(320, 180);
  const Picture source = rgba8Picture(screen.image());
  const Picture backdrop = linearGradient({0, 0}, Color::srgb(0.1, 0.2, 0.6), {300, 170}, Color::srgb(0.9, 0.7, 0.2))
                               .cropped({0, 0, 300, 170});
  const std::pair<const char*, Affine> cases[] = {
      {"shrunk", Affine::scale(0.88, 0.88).followedBy(Affine::translation(18.3, 10.6))},
      {"shrunk across, rows a hair off", Affine::scale(0.88, 1).followedBy(Affine::translation(18.3, -5.000001))},
      {"halved", Affine::scale(0.5, 0.5).followedBy(Affine::translation(60.7, 40.2))},
      {"enlarged", Affine::scale(1.3, 1.3).followedBy(Affine::translation(-40.2, -30.7))},
  };
  const IRect region{0, 0, 300, 170};
  for (const auto& [name, place] : cases) {
    SCOPED_TRACE(name);
    const Picture card = blendWithAlphaMask(source.transformed(place), {},
                                            roundedRectangle({15, 12, 270, 146}, 9, Color::linear(1, 1, 1)));
    const Picture frame = card.composited(backdrop).cropped({0, 0, 300, 170});
    std::vector<std::uint8_t> whole(4 * 300 * 170), viaFloats(whole.size());
    renderRgba8(frame, region, whole.data(), 4 * 300);
    toRgba8(render(frame, region), viaFloats.data(), 4 * 300);
    int worst = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) worst = std::max(worst, std::abs(whole[i] - viaFloats[i]));
    EXPECT_LE(worst, 1);
    for (int split = 1; split <= 24; ++split) {
      std::vector<std::uint8_t> pieces(whole.size());
      renderRgba8(frame, IRect{0, 0, 30 + split, 170}, pieces.data(), 4 * 300);
      renderRgba8(frame, IRect{30 + split, 0, 270 - split, 170}, pieces.data() + 4 * (30 + split), 4 * 300);
      ASSERT_EQ(pieces, whole) << split;
    }
    std::vector<std::uint8_t> rows(whole.size());
    for (int y = 0; y < 170; ++y) renderRgba8(frame, IRect{0, y, 300, 1}, rows.data() + 4 * 300 * (169 - y), 4 * 300);
    EXPECT_EQ(rows, whole);
  }
}

TEST(RenderRgba8, AZoomedOpaqueScreenInFixedPointStaysWithinALevelOfFloats) {
  // A zoom of an opaque screen drawn to 8 bits is filtered in 16-bit fixed point;
  // against the float filter converted at the end, no component is more than a
  // level off and few are off at all, dark levels and hard edges included, at the
  // zoom's usual scales, at the screen's edges (repeated) and rendered in strips.
  // (Those off lie within about 1/65536 of a level's edge. Whole-pixel phases are
  // off more often: a weight of 1 does not fit 16 bits and lends a unit to a
  // neighbour.)
  const Bytes screen = screenLike(240, 135);
  // The screen's bytes, and the same in floats (a screen drawn over first, say).
  const Picture sources[] = {
      rgba8Picture(screen.image()).clampedToExtent(),
      Picture::raster(fromRgba8(screen.pixels.data(), 240, 135, 4 * 240, false)).clampedToExtent()};
  const IRect region{0, 0, 240, 135};
  struct Case {
    double scale, tx, ty;
    double mostOff;  // the share of components a level off
  };
  const Case cases[] = {{2, -120, -67, 0.01},
                        {2, -119.5, -0.25, 0.06},
                        {1.76, -40.2, -30.7, 0.01},
                        {1.5, 0.3, -60.6, 0.01},
                        {3.1, -400.7, -2, 0.01}};
  for (std::size_t k = 0; k < std::size(cases) * std::size(sources); ++k) {
    const Case& c = cases[k / std::size(sources)];
    const Picture& source = sources[k % std::size(sources)];
    SCOPED_TRACE(c.scale);
    SCOPED_TRACE(k % std::size(sources) == 0 ? "bytes" : "floats");
    const Picture zoomed = lanczosTransform(source, c.scale, c.scale, c.tx, c.ty).cropped({0, 0, 240, 135});
    std::vector<std::uint8_t> viaFloats(4 * 240 * 135);
    toRgba8(render(zoomed, region), viaFloats.data(), 4 * 240);
    for (const int strip : {135, 7}) {
      SCOPED_TRACE(strip);
      std::vector<std::uint8_t> direct(4 * 240 * 135);
      for (int y = 0; y < 135; y += strip) {
        const int h = std::min(strip, 135 - y);
        // The bytes run top row first.
        renderRgba8(zoomed, IRect{0, y, 240, h}, direct.data() + 4 * 240 * (135 - y - h), 4 * 240);
      }
      int worst = 0;
      std::size_t off = 0;
      for (std::size_t i = 0; i < direct.size(); ++i) {
        const int d = std::abs(direct[i] - viaFloats[i]);
        worst = std::max(worst, d);
        off += d > 0 ? 1 : 0;
      }
      EXPECT_LE(worst, 1);
      EXPECT_LE(static_cast<double>(off) / static_cast<double>(direct.size()), c.mostOff) << off;
    }
  }
}

TEST(RenderRgba8, AZoomDrawnOverManyRegionsMakesWhatItMakesWhole) {
  // A zoom's threads keep the filter taps of the spans they drew; one picture drawn
  // a row at a time asks for more spans than it keeps, and those past them are
  // worked out anew. With one clear pixel on the screen, the rows that read it are
  // drawn in floats and let it show.
  Bytes clear = screenLike(240, 135);
  clear.pixels[4 * (80 * 240 + 100) + 3] = 0;  // row 80 from the top, 54 from the bottom
  const Bytes screens[] = {screenLike(240, 135), clear};
  const IRect region{0, 0, 240, 135};
  for (const Bytes& screen : screens) {
    const bool opaque = &screen == &screens[0];
    SCOPED_TRACE(opaque ? "opaque" : "one clear pixel");
    const Picture zoomed = lanczosTransform(rgba8Picture(screen.image()).clampedToExtent(), 1.76, 1.76, -40.2, -30.7)
                               .cropped({0, 0, 240, 135});
    std::vector<std::uint8_t> viaFloats(4 * 240 * 135), whole(viaFloats.size()), rows(viaFloats.size());
    toRgba8(render(zoomed, region), viaFloats.data(), 4 * 240);
    renderRgba8(zoomed, region, whole.data(), 4 * 240);
    for (int y = 0; y < 135; ++y) renderRgba8(zoomed, IRect{0, y, 240, 1}, rows.data() + 4 * 240 * (134 - y), 4 * 240);
    if (opaque) {
      EXPECT_EQ(rows, whole);
    }
    int worst = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
      worst = std::max({worst, std::abs(rows[i] - viaFloats[i]), std::abs(whole[i] - viaFloats[i])});
    EXPECT_LE(worst, 1);
    if (!opaque) {
      // The clear pixel's centre lands in column 136 of row 65 from the bottom
      // (the bytes' row 69 from the top); the zoom lets the backdrop through there.
      const int x = static_cast<int>(100.5 * 1.76 - 40.2), up = static_cast<int>(54.5 * 1.76 - 30.7);
      EXPECT_LT(whole[4 * ((134 - up) * 240 + x) + 3], 255);
      EXPECT_LT(rows[4 * ((134 - up) * 240 + x) + 3], 255);
    }
  }
}

TEST(RenderRgba8, DrawsTheSameAfterThreadsDroppedWhatTheyKept) {
  // A zoom and a scaled screen keep rows per thread from one frame to the next;
  // dropped after an export, the next frame makes them again.
  Bytes screen = screenLike(160, 90);
  const Picture source = rgba8Picture(screen.image());
  const IRect region{0, 0, 200, 120};
  const Picture frame =
      lanczosTransform(source.clampedToExtent(), 1.76, 1.76, -40.2, -30.7)
          .cropped({0, 0, 100, 120})
          .composited(source.transformed(Affine::scale(0.6, 0.6).followedBy(Affine::translation(100.4, 10.3))));
  std::vector<std::uint8_t> before(4 * 200 * 120), after(4 * 200 * 120);
  renderRgba8(frame, region, before.data(), 4 * 200);
  ThreadPool::shared().releaseScratch();
  renderRgba8(frame, region, after.data(), 4 * 200);
  EXPECT_EQ(before, after);
}

TEST(Rgba8Picture, AKeptImageDrawnAtAnotherSizeIsMadeOnceAsSamplingWouldDrawIt) {
  Bytes b = screenLike(520, 512);
  Rgba8Image keptImage = b.image();
  keptImage.kept = true;
  const Picture kept = rgba8Picture(keptImage), plain = rgba8Picture(b.image());
  const Affine t = Affine::scale(0.6, 0.6).followedBy(Affine::translation(3.5, 1.25));
  const Picture first = resampled(kept, t);
  EXPECT_EQ(first.node(), resampled(kept, t).node());
  const IRect region{0, 0, 320, 310};
  std::vector<std::uint8_t> got(4 * 320 * 310), want(4 * 320 * 310);
  renderRgba8(first, region, got.data(), 4 * 320);
  renderRgba8(resampled(plain, t), region, want.data(), 4 * 320);
  // Inside its edges (a kept picture is cut where pixel centres leave it, as a
  // rasterized one is).
  int worst = 0;
  for (int y = 2; y < 300; ++y)
    for (int x = 4 * 4; x < 4 * 310; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * 4 * 320 + static_cast<std::size_t>(x);
      worst = std::max(worst, std::abs(got[i] - want[i]));
    }
  EXPECT_LE(worst, 1);
}

TEST(LanczosScale, AnEnlargementOfAnEnlargementIsMadeAsFromItsFinishedInput) {
  // Enlargements are made row by row; one among the inputs of another is made on
  // the same threads meanwhile and must not disturb it.
  const Bytes b = ramp(6, 5);
  const Picture inner =
      blendWithAlphaMask(lanczosTransform(rgba8Picture(b.image()).clampedToExtent(), 2.5, 2.5, -1.3, -0.7), {},
                         roundedRectangle({0, 0, 14, 11}, 3, Color::linear(1, 1, 1)));
  const Picture nested = lanczosTransform(inner, 1.7, 1.7, 0.4, 0.2);
  const Picture fromFinished = lanczosTransform(rasterized(inner), 1.7, 1.7, 0.4, 0.2);
  const IRect region{-2, -2, 28, 22};
  const Raster a = render(nested, region), c = render(fromFinished, region);
  for (int y = region.y; y < region.maxY(); ++y)
    for (int x = region.x; x < region.maxX(); ++x) EXPECT_EQ(a.pixel(x, y), c.pixel(x, y)) << x << "," << y;
}

// BT.709 in video range from 8-bit levels, worked out in doubles.
double lumaOf(const std::uint8_t* p) { return 16 + 219.0 / 255 * (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]); }

// A kept backdrop (large enough to be kept as 8 bits) under moving parts at odd
// places, the way a composed frame is made.
Picture frameOverBackdrop(const Picture& backdrop, int shift) {
  const Picture card = roundedRectangle({41.0 + shift, 33, 201, 151}, 12, Color::srgb(0.9, 0.3, 0.1, 0.8));
  const Picture bubble = superellipse({251, 9.5 + shift, 37, 37}, 2, Color::srgb(0.1, 0.5, 0.9));
  return bubble.composited(card.composited(backdrop).cropped({0, 0, 300, 260})).cropped({0, 0, 300, 260});
}

Picture gradientBackdrop() {
  return rasterized(linearGradient({0, 0}, Color::srgb(0.1, 0.2, 0.6), {300, 260}, Color::srgb(0.9, 0.7, 0.2))
                        .cropped({0, 0, 300, 260}));
}

TEST(RenderYuv420, MatchesTheRgbaFrameConvertedByTheFormula) {
  const Picture p = frameOverBackdrop(gradientBackdrop(), 0);
  const int w = 300, h = 260;
  const IRect region{0, 0, w, h};
  std::vector<std::uint8_t> rgba(4 * w * h), y(w * h), u(w * h / 4), v(w * h / 4);
  renderRgba8(p, region, rgba.data(), 4 * w);
  renderYuv420(p, region, {y.data(), w, u.data(), v.data(), w / 2});
  int worst = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      worst = std::max(worst, static_cast<int>(std::abs(y[j * w + i] - lumaOf(&rgba[4 * (j * w + i)])) + 0.5));
  for (int j = 0; j < h / 2; ++j)
    for (int i = 0; i < w / 2; ++i) {
      double r = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        const std::uint8_t* q = &rgba[4 * ((2 * j + k / 2) * w + 2 * i + k % 2)];
        r += q[0] / 4.0, g += q[1] / 4.0, b += q[2] / 4.0;
      }
      const double yy = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      const double cb = 128 + 224.0 / 255 * (b - yy) / 1.8556, cr = 128 + 224.0 / 255 * (r - yy) / 1.5748;
      worst = std::max(worst, static_cast<int>(std::abs(u[j * w / 2 + i] - cb) + 0.5));
      worst = std::max(worst, static_cast<int>(std::abs(v[j * w / 2 + i] - cr) + 0.5));
    }
  EXPECT_LE(worst, 1);
  // White and black land on the ends of video range.
  renderYuv420(Picture::color(Color::srgb(1, 1, 1)), IRect{0, 0, 2, 2}, {y.data(), 2, u.data(), v.data(), 1});
  EXPECT_EQ(y[0], 235);
  EXPECT_EQ(u[0], 128);
  renderYuv420(Picture(), IRect{0, 0, 2, 2}, {y.data(), 2, u.data(), v.data(), 1});
  EXPECT_EQ(y[3], 16);
  EXPECT_EQ(v[0], 128);
  EXPECT_THROW(renderYuv420(Picture(), IRect{0, 0, 3, 2}, {y.data(), 3, u.data(), v.data(), 1}), std::invalid_argument);
}

TEST(RenderYuv420, AKeptBackdropGivesTheSameBytesAsConvertingItAgain) {
  // Frames over one backdrop, its parts moved by odd amounts between frames: the
  // later renders copy the backdrop's kept conversion where only it shows.
  const Picture backdrop = gradientBackdrop();
  const int w = 300, h = 260;
  const IRect region{0, 0, w, h};
  for (const int shift : {0, 1, 7}) {
    SCOPED_TRACE(shift);
    // The same frame over a backdrop nobody drew before, converted whole.
    const Picture fresh = frameOverBackdrop(gradientBackdrop(), shift);
    const Picture kept = frameOverBackdrop(backdrop, shift);
    std::vector<std::uint8_t> want(4 * w * h), got(4 * w * h);
    std::vector<std::uint8_t> wantY(w * h), gotY(w * h), wantC(w * h / 2), gotC(w * h / 2);
    renderRgba8(fresh, region, want.data(), 4 * w);
    renderYuv420(fresh, region, {wantY.data(), w, wantC.data(), wantC.data() + w * h / 4, w / 2});
    for (int frame = 0; frame < 3; ++frame) {
      renderRgba8(kept, region, got.data(), 4 * w);
      renderYuv420(kept, region, {gotY.data(), w, gotC.data(), gotC.data() + w * h / 4, w / 2});
      EXPECT_EQ(got, want);
      EXPECT_EQ(gotY, wantY);
      EXPECT_EQ(gotC, wantC);
    }
  }
}

TEST(Resampled, PushesAScaleDownToTheSources) {
  // A frame of a scaled card over a backdrop, halved: the result is close to
  // halving the finished frame, and the card's Lanczos scale absorbs the halving.
  Raster card(IRect{0, 0, 40, 30});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) card.setPixel(x, y, Color::linear((x / 4) % 2, 0.5, (y / 5) % 2 * 0.3));
  const Picture zoomed = lanczosScale(Picture::raster(std::move(card)), 2).cropped({0, 0, 80, 60});
  const Picture frame =
      blendWithAlphaMask(zoomed.translated(10, 10), {}, roundedRectangle({10, 10, 80, 60}, 8, Color::linear(1, 1, 1)))
          .composited(linearGradient({0, 0}, Color::linear(0, 0, 1), {100, 80}, Color::linear(1, 0, 0)))
          .cropped({0, 0, 100, 80});
  const Affine half = Affine::scale(0.5, 0.5);
  const Picture pushed = resampled(frame, half);
  EXPECT_EQ(pushed.extent(), (Rect{0, 0, 50, 40}));
  const Raster a = render(pushed, IRect{0, 0, 50, 40});
  const Raster b = render(frame.transformed(half), IRect{0, 0, 50, 40});
  double worst = 0;
  for (int y = 8; y < 32; ++y)
    for (int x = 8; x < 42; ++x)
      for (int c = 0; c < 4; ++c) {
        const Color p = a.pixel(x, y), q = b.pixel(x, y);
        const float* pc = &p.r;
        const float* qc = &q.r;
        worst = std::max(worst, double(std::abs(pc[c] - qc[c])));
      }
  EXPECT_LT(worst, 0.2);
  // Halving a doubling gives the card back pixel for pixel (one filter pass of scale 1).
  Raster plain(IRect{0, 0, 8, 4});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) plain.setPixel(x, y, Color::linear(x / 8.0, y / 4.0, 0.5));
  const Picture source = Picture::raster(std::move(plain));
  const Raster back = render(resampled(lanczosScale(source, 2), half), IRect{0, 0, 8, 4});
  const Raster original = render(source, IRect{0, 0, 8, 4});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) expectNear(back.pixel(x, y), original.pixel(x, y), 1e-5f);
}

TEST(Resampled, AnEnlargementShrunkInTheEndSamplesItsSourceStraight) {
  const Bytes b = ramp(6, 6);
  const Picture source = rgba8Picture(b.image());
  const Picture shrunk = resampled(lanczosScale(source, 2), Affine::scale(0.3, 0.3));
  const Raster a = render(shrunk, IRect{0, 0, 4, 4});
  const Raster c = render(source.transformed(Affine::scale(0.6, 0.6)), IRect{0, 0, 4, 4});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) expectNear(a.pixel(x, y), c.pixel(x, y), 1e-6f);
}

TEST(Resampled, FiltersSourcesShrunkFarAndKeepsMirrors) {
  // One-pixel stripes shrunk to a quarter: the filter gives the mean grey where
  // sampling would pick stripes.
  Raster stripes(IRect{0, 0, 64, 8});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) stripes.setPixel(x, y, Color::linear(x % 2, x % 2, x % 2));
  const Picture small = resampled(Picture::raster(std::move(stripes)), Affine::scale(0.25, 1));
  const Raster r = render(small, IRect{2, 2, 12, 1});
  for (int x = 2; x < 14; ++x) EXPECT_NEAR(r.pixel(x, 2).r, 0.5f, 0.02f) << x;
  // A mirror is kept: the left edge of the source ends up on the right.
  Raster row(IRect{0, 0, 4, 1});
  for (int x = 0; x < 4; ++x) row.setPixel(x, 0, Color::linear(x / 3.0, 0, 0));
  const Picture flipped = resampled(Picture::raster(std::move(row)), Affine{-1, 0, 0, 1, 4, 0});
  EXPECT_NEAR(render(flipped, IRect{0, 0, 4, 1}).pixel(3, 0).r, 0.0f, 1e-6f);
  EXPECT_NEAR(render(flipped, IRect{0, 0, 4, 1}).pixel(0, 0).r, 1.0f, 1e-6f);
}

TEST(LanczosTransform, MovesWithoutASecondResampling) {
  Raster r(IRect{0, 0, 6, 6});
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) r.setPixel(x, y, Color::linear((x * 7 + y * 3) % 5 / 4.0, 0.2, 0.1));
  const Picture p = Picture::raster(std::move(r));
  // A whole-pixel move equals scaling then translating.
  const Raster a = render(lanczosTransform(p, 1.5, 1.5, 3, -2), IRect{0, -4, 14, 12});
  const Raster b = render(lanczosScale(p, 1.5).translated(3, -2), IRect{0, -4, 14, 12});
  for (int y = -4; y < 8; ++y)
    for (int x = 0; x < 14; ++x) expectNear(a.pixel(x, y), b.pixel(x, y), 1e-6f);
}

// A scale of 1e-9 made a filter reach of billions of pixels, past what an int holds.
TEST(LanczosTransform, ShrunkBelowAPixelItDrawsNothing) {
  const Picture p = Picture::color(Color::linear(1, 0, 0)).cropped({0, 0, 64, 64});
  for (double scale : {1e-9, 1e-12, 1e-300}) {
    SCOPED_TRACE(scale);
    EXPECT_TRUE(lanczosTransform(p, scale, scale, 5, 5).isEmpty());
    EXPECT_TRUE(lanczosTransform(p, 1, scale, 5, 5).isEmpty());
    const Picture placed = resampled(p.transformed(Affine::scale(scale, scale)), Affine::scale(0.5, 0.5));
    EXPECT_NEAR(render(placed, IRect{0, 0, 4, 4}).pixel(0, 0).r, 0.0f, 1e-6f);
  }
}

// A camera frame shrunk into a corner: the 8-bit image's own block means before
// the filter draw what filtering its whole float picture draws, to a level or two
// (the shrink where both average blocks alike draws the same).
TEST(LanczosTransform, AnImageAveragingItsOwnBlocksDrawsLikeTheFilteredFloats) {
  constexpr int W = 480, H = 270;
  // Opaque, and with its lower half see-through; and turned over in place, as a
  // mirrored camera is.
  for (const auto& [translucent, mirrored] :
       {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
    SCOPED_TRACE(translucent);
    SCOPED_TRACE(mirrored);
    Bytes b{W, H, std::vector<std::uint8_t>(4 * W * H)};
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        std::uint8_t* p = b.pixels.data() + 4 * (y * W + x);
        // As a camera sees: smooth shading, a soft-edged face, fine grain and one
        // hard edge of middling contrast.
        const double r = std::hypot(x - 240.0, y - 120.0);
        const double face = 1 / (1 + std::exp((r - 70) / 2.5));
        const int grain = static_cast<int>((x * 7919u + y * 104729u) % 13u) - 6;
        p[0] = static_cast<std::uint8_t>(128 + 90 * std::sin(x / 23.0) * std::cos(y / 31.0));
        p[1] = static_cast<std::uint8_t>(40 + 170 * face + grain);
        p[2] = static_cast<std::uint8_t>(x < 300 ? 90 + y / 6 : 170 + grain);
        p[3] = static_cast<std::uint8_t>(translucent && y >= H / 2 ? 140 : 255);
      }
    const Picture unturned = rgba8Picture(b.image());
    const Picture own = mirrored ? unturned.transformed(Affine{-1, 0, 0, 1, double(W), 0}) : unturned;
    const Picture floats = Picture::raster(render(own, IRect{0, 0, W, H}));
    // Just past the shrinks sampled bilinearly the blocks are halves, the filter
    // left at nearly 0.7.
    for (const auto& [s, tx, ty] :
         {std::tuple{0.3, 0.0, 0.0}, std::tuple{0.3, 13.4, 7.7}, std::tuple{0.22, 3.0, 1.0},
          std::tuple{0.12, 0.5, 0.25}, std::tuple{0.333, 0.0, 0.0}, std::tuple{0.345, 6.2, 2.9}}) {
      SCOPED_TRACE(s);
      const Affine t{s, 0, 0, s, tx, ty};
      const IRect region = t.apply(Rect{0, 0, double(W), double(H)}).pixelBounds();
      std::vector<std::uint8_t> a(4 * region.width * region.height), c(a.size());
      renderRgba8(resampled(own, t), region, a.data(), 4 * region.width);
      renderRgba8(resampled(floats, t), region, c.data(), 4 * region.width);
      int most = 0;
      double sum = 0, far = 0;
      for (std::size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(c[i]));
        far += d > 2 ? 1 : 0;
        most = std::max(most, d);
        sum += d;
      }
      // A level or two apart but at a few pixels of the hard edges and the picture's
      // border.
      EXPECT_LE(sum / a.size(), 0.25);
      EXPECT_LE(far / a.size(), 0.02);
      EXPECT_LE(most, 12);
      // Opaque inside its border to the last bit, so that what it covers is hidden.
      if (!translucent) {
        const IRect inside = region.outset(-8, -8);
        const Raster shrunk = render(resampled(own, t), inside);
        int seeThrough = 0;
        for (int y = inside.y; y < inside.maxY(); ++y)
          for (int x = inside.x; x < inside.maxX(); ++x) seeThrough += shrunk.pixel(x, y).a != 1.0f ? 1 : 0;
        EXPECT_EQ(seeThrough, 0);
      }
    }
  }
}

TEST(ZoomBlur, SmearsTowardsTheCentreAndKeepsTheCentre) {
  // Left half black, right half white; centre at the middle of the white half.
  const Picture split = Picture::color(Color::linear(1, 1, 1))
                            .cropped({50, 0, 50, 100})
                            .composited(Picture::color(Color::linear(0, 0, 0)).cropped({0, 0, 100, 100}));
  const Picture blurred = zoomBlur(split, {75, 50}, 40).cropped({0, 0, 100, 100});
  const Raster r = render(blurred, IRect{0, 0, 100, 100});
  EXPECT_NEAR(r.pixel(75, 50).r, 1.0f, 1e-5f);
  // Just left of the edge the samples reach into the white: grey.
  const float grey = r.pixel(45, 50).r;
  EXPECT_GT(grey, 0.2f);
  EXPECT_LT(grey, 0.9f);
  // Far from the edge towards the outside, samples stay black.
  EXPECT_NEAR(r.pixel(5, 50).r, 0.0f, 1e-5f);
  EXPECT_EQ(zoomBlur(split, {75, 50}, 0).node(), split.node());
}

}  // namespace
}  // namespace brevanto::picture
