/*
 * Renders small made-up pictures through the frame effects and the reveal masks and checks single
 * pixels, or counts of them, against values worked out by hand. Most tests follow one path: a flat
 * or gradient picture goes through renderFrameEffect with a look, is drawn to a raster, and is
 * read back in linear light. Where a pixel's place depends on the cell size, frameEffectParams
 * supplies or confirms that size first. The mask tests also compare picture nodes, which tells a
 * reused picture from an equal one made anew. The last test writes a screenshot of each effect for
 * people to look at.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "foundation/Json.h"
#include "looks/FrameEffects.h"
#include "picture/Filters.h"
#include "picture/qt/PictureFiles.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using EK = FrameEffectLook::Kind;
using picture::Color;
using picture::Picture;
using picture::Rect;

// Paper and ink are linear values, like the pixels of a raster, so they are compared without any
// encoding.
constexpr float kPaper[3] = {0.89f, 0.85f, 0.73f};
constexpr float kInk[3] = {0.010f, 0.010f, 0.013f};

Picture solid(double v, int w, int h, double alpha = 1) {
  return Picture::color(Color::linear(v, v, v, alpha)).cropped({0, 0, double(w), double(h)});
}
picture::Raster draw(const Picture& p, int w, int h) { return picture::render(p, picture::IRect{0, 0, w, h}); }

// An unset size leaves the choice to the effect's kind, which is not the same as size 0: glass at
// size 0 has 48 ribs.
FrameEffectLook effect(EK kind, double amount = 1, std::optional<double> size = std::nullopt, bool color = false) {
  return {kind, amount, size, color};
}

// Alpha is not compared, so a test that cares about opacity has to check it separately. A channel
// that is not a number fails, as every comparison with it is false.
bool isColour(const Color& c, const float* want, float tolerance = 1e-5f) {
  return std::abs(c.r - want[0]) < tolerance && std::abs(c.g - want[1]) < tolerance &&
         std::abs(c.b - want[2]) < tolerance;
}

TEST(FrameEffectsTest, AmountsThatDoNothingGiveTheInputItself) {
  const Picture in = solid(0.4, 40, 30);
  for (double amount : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(amount);
    // Comparing nodes asks for more than equal pixels: the input picture itself must come back,
    // with no filter added. An amount that is not a number counts as doing nothing.
    for (EK kind : allCases<EK>())
      EXPECT_EQ(renderFrameEffect(in, effect(kind, amount), 40, 30).node(), in.node()) << toText(kind);
  }
  // More than 1 counts as 1.
  for (EK kind : allCases<EK>()) {
    SCOPED_TRACE(toText(kind));
    const auto one = draw(renderFrameEffect(in, effect(kind, 1), 40, 30), 40, 30);
    const auto more = draw(renderFrameEffect(in, effect(kind, 2.5), 40, 30), 40, 30);
    // The pixels must be exactly equal, so an effect with grain has to draw the same grain each
    // time it renders.
    for (int y = 0; y < 30; y += 7)
      for (int x = 0; x < 40; x += 7) EXPECT_EQ(one.pixel(x, y), more.pixel(x, y));
  }
}

TEST(FrameEffectsTest, AnEffectThatDoesNotReadIsNone) {
  // In turn: an amount that is text, an unknown kind, and a missing colour flag. Size alone may be
  // absent, and an unset size is left out when the look is written, as the last check shows.
  EXPECT_FALSE(FrameEffectLook::read(Json{{"kind", "dither"}, {"amount", "lots"}, {"color", false}}));
  EXPECT_FALSE(FrameEffectLook::read(Json{{"kind", "sparkle"}, {"amount", 1}, {"color", false}}));
  EXPECT_FALSE(FrameEffectLook::read(Json{{"kind", "dither"}, {"amount", 1}}));
  const auto read = FrameEffectLook::read(Json{{"kind", "riso"}, {"amount", 0.5}, {"color", true}, {"size", 0.2}});
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, effect(EK::riso, 0.5, 0.2, true));
  EXPECT_EQ(FrameEffectLook::read(read->toJson()), read);
  EXPECT_FALSE(effect(EK::glass).toJson().contains("size"));
}

// Cells are measured in u, a hundredth of the 1080 or 1000 pixel side: the halftone's 15.552 is
// 1.44 * 10.8 and the dither's 2.1 is 0.21 * 10. On a 50 pixel picture u is 0.5, so the dither
// would shrink to 0.105 and is held at its least size, 1.
TEST(FrameEffectsTest, SizesGiveTheKindsTheirCells) {
  struct Case {
    const char* name;
    FrameEffectLook e;
    double w, h;
    double cell, ribs, scale, grain;
  } cases[] = {
      {"halftone default at 1080p", effect(EK::halftone), 1920, 1080, 15.552, 0, 0, 0},
      {"ascii default at 1080p", effect(EK::ascii), 1920, 1080, 15.012, 0, 0, 0},
      {"glass of size 0 has 48 ribs", effect(EK::glass, 1, 0), 1920, 1080, 0, 48, 0, 0},
      {"glass of size 1 has 8", effect(EK::glass, 1, 1), 1920, 1080, 0, 8, 0, 0},
      {"a size of -1 acts as 0", effect(EK::glass, 1, -1), 1920, 1080, 0, 48, 0, 0},
      {"a size of 7 acts as 1", effect(EK::glass, 1, 7), 1920, 1080, 0, 8, 0, 0},
      {"a size that is no number acts as 0", effect(EK::glass, 1, std::nan("")), 1920, 1080, 0, 48, 0, 0},
      {"dither default: 0.21 u", effect(EK::dither), 1000, 1000, 2.1, 0, 0, 0},
      {"a tiny dither keeps a pixel", effect(EK::dither), 50, 50, 1, 0, 0, 0},
      {"a tiny halftone keeps 3", effect(EK::halftone), 50, 50, 3, 0, 0, 0},
      {"a tiny ascii keeps 4", effect(EK::ascii), 50, 50, 4, 0, 0, 0},
      {"a tiny riso grain keeps 1.5", effect(EK::riso), 50, 50, 0, 0, 0, 1.5},
      {"tiny pixels keep 2", effect(EK::pixel), 50, 50, 0, 0, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = frameEffectParams(c.e, c.w, c.h);
    // All four numbers are checked in each case, so a parameter that a kind does not use must stay
    // 0.
    EXPECT_NEAR(p.cell, c.cell, 1e-3);
    EXPECT_NEAR(p.ribs, c.ribs, 1e-4);
    EXPECT_NEAR(p.scale, c.scale, 1e-9);
    EXPECT_NEAR(p.grain, c.grain, 1e-6);
  }
}

TEST(FrameEffectsTest, DitherWithoutColourIsPaperAndInkByTheThresholds) {
  // Grey of luma 0.2^0.4545 = 0.481 on one-pixel cells: 31 of the 64 thresholds
  // lie below it, so 31 of every 8 x 8 pixels are paper, the rest ink.
  const auto r = draw(renderFrameEffect(solid(0.2, 80, 80), effect(EK::dither), 80, 80), 80, 80);
  // At 80 x 80 the default cell would be 0.168 pixels and is held at 1, so an 8 x 8 block of
  // pixels meets each of the 64 thresholds once. The two counts add up to 64, which leaves no room
  // for a pixel that is neither paper nor ink.
  int paper = 0, ink = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      paper += isColour(r.pixel(x, y), kPaper);
      ink += isColour(r.pixel(x, y), kInk);
    }
  EXPECT_EQ(paper, 31);
  EXPECT_EQ(ink, 33);
  // The same pattern repeats every 8 cells.
  EXPECT_EQ(r.pixel(3, 5), r.pixel(11, 13));
}

TEST(FrameEffectsTest, DitherWithColourHasThreeLevels) {
  // The colour version works on the linear value: 0.5 * 3 = 1.5. Had the luma curve of the plain
  // version been applied, 0.73 * 3 = 2.19 would give the levels 2 and 3 instead.
  const auto r = draw(renderFrameEffect(solid(0.5, 80, 80), effect(EK::dither, 1, std::nullopt, true), 80, 80), 80, 80);
  std::set<long> levels;  // in thirds
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) levels.insert(std::lround(r.pixel(x, y).r * 3));
  // floor(1.5 + t) / 3: a third below the threshold 0.5, two thirds from it on.
  EXPECT_EQ(levels, (std::set<long>{1, 2}));
}

TEST(FrameEffectsTest, HalftoneDotsFollowDarkness) {
  const int W = 200, H = 200;  // u = 2, default cell 3.36 ... held at 3 at least
  const auto white = draw(renderFrameEffect(solid(1, W, H), effect(EK::halftone, 1, 1), W, H), W, H);
  const auto black = draw(renderFrameEffect(solid(0, W, H), effect(EK::halftone, 1, 1), W, H), W, H);
  // White: no dots, paper nearly everywhere; black: large ink dots.
  int paperOnWhite = 0, inkOnBlack = 0;
  // The window holds 400 pixels, so the limits below ask for paper on over three quarters of it
  // and ink on over half. They are loose because the dots need not line up with the window.
  for (int y = 40; y < 60; ++y)
    for (int x = 40; x < 60; ++x) {
      paperOnWhite += isColour(white.pixel(x, y), kPaper, 1e-3f);
      inkOnBlack += isColour(black.pixel(x, y), kInk, 1e-3f);
    }
  EXPECT_GT(paperOnWhite, 300);
  EXPECT_GT(inkOnBlack, 200);
  // Half the amount mixes halfway back to the picture.
  const auto half = draw(renderFrameEffect(solid(1, W, H), effect(EK::halftone, 0.5, 1), W, H), W, H);
  const Color a = white.pixel(10, 10), b = half.pixel(10, 10);
  // The picture is 1 everywhere, so half the effect lies midway between 1 and the full result:
  // paper's red of 0.89 would become 0.945.
  EXPECT_NEAR(b.r, (a.r + 1) / 2, 1e-4);
}

TEST(FrameEffectsTest, AsciiDrawsBlanksOnBlackAndBlocksOnWhite) {
  const int W = 200, H = 200;
  const float ground[3] = {0.002f, 0.003f, 0.003f}, green[3] = {0.26f, 1.0f, 0.38f};
  const auto black = draw(renderFrameEffect(solid(0, W, H), effect(EK::ascii), W, H), W, H);
  // Steps of 11 across a cell 4 pixels wide reach each of its columns in turn, so a stray glyph
  // cannot hide between the samples.
  for (int y = 0; y < H; y += 13)
    for (int x = 0; x < W; x += 11) ASSERT_TRUE(isColour(black.pixel(x, y), ground)) << x << "," << y;
  // A block fills the middle of each cell; with colour on it is 1.2 times the picture.
  const auto p = frameEffectParams(effect(EK::ascii), W, H);
  // The cell is held at 4 pixels here and is 1.6 times as high as wide, so its middle is pixel (2,
  // 3).
  const int cx = static_cast<int>(p.cell / 2), cy = static_cast<int>(p.cell * 1.6f / 2);
  const auto white = draw(renderFrameEffect(solid(1, W, H), effect(EK::ascii), W, H), W, H);
  EXPECT_TRUE(isColour(white.pixel(cx, cy), green));
  // The kept colour goes above 1, so neither the effect nor the raster may clip it.
  const float bright[3] = {1.2f, 1.2f, 1.2f};
  const auto kept = draw(renderFrameEffect(solid(1, W, H), effect(EK::ascii, 1, std::nullopt, true), W, H), W, H);
  EXPECT_TRUE(isColour(kept.pixel(cx, cy), bright));
  // The cell's corner is outside every glyph.
  EXPECT_TRUE(isColour(white.pixel(0, 0), ground));
}

TEST(FrameEffectsTest, RisoAndGlassIgnoreColourAndGlassIsOpaque) {
  const int W = 64, H = 48;
  // Colour and alpha both vary across the picture, so a colour flag that had any influence would
  // have something to show it on.
  const Picture in =
      picture::linearGradient({0, 0}, Color::linear(0.1, 0.2, 0.8, 0.5), {64, 48}, Color::linear(0.9, 0.5, 0.1, 1))
          .cropped({0, 0, double(W), double(H)});
  for (EK kind : {EK::riso, EK::glass}) {
    SCOPED_TRACE(toText(kind));
    const auto off = draw(renderFrameEffect(in, effect(kind, 1, std::nullopt, false), W, H), W, H);
    const auto on = draw(renderFrameEffect(in, effect(kind, 1, std::nullopt, true), W, H), W, H);
    for (int y = 0; y < H; y += 5)
      for (int x = 0; x < W; x += 5) ASSERT_EQ(off.pixel(x, y), on.pixel(x, y));
  }
  // The input is fully transparent, the hardest case for an effect that must return alpha 1.
  const auto glass = draw(renderFrameEffect(solid(0.5, W, H, 0), effect(EK::glass), W, H), W, H);
  for (int y = 0; y < H; y += 7)
    for (int x = 0; x < W; x += 7) EXPECT_EQ(glass.pixel(x, y).a, 1.0f);
}

TEST(FrameEffectsTest, PixelsAreCellsOfOneColour) {
  const int W = 100, H = 100;
  const Picture in = picture::linearGradient({0, 0}, Color::linear(0, 0, 0), {100, 0}, Color::linear(1, 1, 1))
                         .cropped({0, 0, 100, 100});
  const auto p = frameEffectParams(effect(EK::pixel, 1, 1), W, H);  // 4 pixels
  // The pixel positions below rest on cells of 4, so the test stops here if the size differs.
  // Pixels 4 to 7 then share a cell and pixel 8 begins the next, which is lighter on this
  // gradient.
  ASSERT_NEAR(p.scale, 4, 1e-9);
  const auto r = draw(renderFrameEffect(in, effect(EK::pixel, 1, 1), W, H), W, H);
  EXPECT_EQ(r.pixel(4, 10), r.pixel(7, 10));
  EXPECT_NE(r.pixel(7, 10), r.pixel(8, 10));
  // The amount dissolves back to the picture.
  const auto half = draw(renderFrameEffect(in, effect(EK::pixel, 0.5, 1), W, H), W, H);
  const auto original = draw(in, W, H);
  EXPECT_NEAR(half.pixel(5, 10).r, (r.pixel(5, 10).r + original.pixel(5, 10).r) / 2, 1e-4);
}

TEST(FrameEffectsTest, RevealMasksAreBlackToWhiteBitmaps) {
  // Halftone cells of 32 pixels, so the full dots (radius 24) cover every corner.
  constexpr int W = 1000, H = 800;
  for (const char* kind : {"dither", "halftone", "ink"}) {
    SCOPED_TRACE(kind);
    // Progress 0 must show nothing of the new picture and progress 1 all of it, or a transition
    // would jump at its ends.
    const auto none = revealMask(kind, 0, W, H), all = revealMask(kind, 1, W, H);
    ASSERT_TRUE(none && all);
    EXPECT_EQ(none->extent(), (Rect{0, 0, W, H}));
    const auto a = draw(*none, W, H), b = draw(*all, W, H);
    int lit = 0, dark = 0;
    for (int y = 0; y < H; y += 7)
      for (int x = 0; x < W; x += 7) {
        lit += a.pixel(x, y).r > 0.51f;  // halftone's cell middles start half lit
        dark += b.pixel(x, y).r < 1.0f || b.pixel(x, y).a < 1.0f;
      }
    EXPECT_EQ(lit, 0);
    EXPECT_EQ(dark, 0);
  }
  // A kind without a bitmap mask and a canvas without width both give no mask rather than an empty
  // one.
  EXPECT_FALSE(revealMask("circle", 0.5, 50, 40));
  EXPECT_FALSE(revealMask("ink", 0.5, 0, 40));
  // The transitions' mask covers the canvas, from a half-size render.
  const auto image = revealImage("ink", 0.5, 101, 51);
  ASSERT_TRUE(image);
  // Half of 101 x 51 is not a whole number of pixels, yet the enlarged mask must fit the canvas
  // exactly.
  EXPECT_EQ(image->extent(), (Rect{0, 0, 101, 51}));
}

TEST(FrameEffectsTest, PreviewMasksAreKeptByTenths) {
  RevealMaskCache cache;
  EXPECT_EQ(RevealMaskCache::key("ink", 0.3, 40, 24), "ink-3-40x24");
  // Progress is rounded to tenths: 0.31 and 0.34 both become 3 and share a mask, while 0.35
  // becomes 4 and gets its own.
  const auto a = cache.mask("halftone", 0.31, 40, 24), b = cache.mask("halftone", 0.34, 40, 24);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->node(), b->node());
  EXPECT_EQ(a->extent(), (Rect{0, 0, 160, 96}));  // four times the preview
  const auto c = cache.mask("halftone", 0.35, 40, 24);
  ASSERT_TRUE(c);
  EXPECT_NE(c->node(), a->node());
  EXPECT_EQ(cache.size(), 2u);
  // Sizes and progress that are not finite or out of range give nothing.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // Each row spoils one value and leaves the others usable. The size checked afterwards is still
  // 2, so a refused request leaves no entry behind.
  for (auto [p, w, h] : {std::tuple{nan, 40.0, 24.0},
                         {0.5, inf, 24.0},
                         {0.5, 40.0, nan},
                         {-0.1, 40.0, 24.0},
                         {1.5, 40.0, 24.0},
                         {0.5, -40.0, 24.0},
                         {0.5, 0.0, 24.0},
                         {0.5, 1e12, 24.0}}) {
    SCOPED_TRACE(::testing::Message() << p << " " << w << "x" << h);
    EXPECT_FALSE(cache.mask("ink", p, w, h));
  }
  EXPECT_EQ(cache.size(), 2u);
  // Past its bound the cache starts again.
  for (int w = 1; w <= 302; ++w) cache.mask("dither", 0.5, w, 1);
  // The 302 widths are 302 different keys on top of the two masks already kept. Only the upper
  // limit is checked, not how many are left after a restart.
  EXPECT_LE(cache.size(), RevealMaskCache::kPreviewMasks + 1);
}

TEST(FrameEffectsTest, ScreenshotsOfEachEffect) {
  constexpr int W = 480, H = 270;
  const Picture sky = picture::linearGradient({0, H}, Color::srgb(0.95, 0.55, 0.2), {0, 0}, Color::srgb(0.15, 0.2, 0.5))
                          .cropped({0, 0, W, H});
  const Picture sun =
      picture::radialGradient({W * 0.3, H * 0.6}, H * 0.18, H * 0.2, Color::srgb(1, 0.95, 0.6), Color::clear())
          .cropped({0, 0, W, H});
  const Picture bar = Picture::color(Color::srgb(0.1, 0.6, 0.3)).cropped({W * 0.55, H * 0.1, W * 0.35, H * 0.3});
  // The bar lies over the sun and the sun over the sky, which gives the effects a hard edge, a
  // round shape and a smooth gradient in one picture.
  const Picture in = bar.composited(sun.composited(sky));
  for (EK kind : allCases<EK>())
    for (bool colour : {false, true}) {
      const auto r = draw(renderFrameEffect(in, effect(kind, 1, std::nullopt, colour), W, H), W, H);
      // The colour flag goes into the name, or the second picture of a kind would overwrite the
      // first. Only the file's existence is checked; its look is left to the eye.
      const auto file = testing::saveScreenshot(picture::toQImage(r),
                                                fmt::format("effect-{}{}", toText(kind), colour ? "-colour" : ""));
      EXPECT_TRUE(std::filesystem::exists(file));
    }
}

}  // namespace
}  // namespace brevanto
