/*
 * Checks how one picture gives way to another by drawing transitions at chosen progress values and
 * reading the pixels back. The small helpers build flat or two-coloured pictures A and B,
 * renderTransition combines them at a progress from 0 to 1, and the rendered raster is compared
 * with colours worked out by hand, with a slower reference blur, or with the result at another
 * progress. The dip curves are also checked as bare numbers, without drawing. The closing test
 * draws each kind with richer pictures and saves the results to be looked at. The cases share only
 * constants, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "looks/FrameEffects.h"
#include "looks/Transitions.h"
#include "picture/Filters.h"
#include "picture/Rgba8.h"
#include "picture/qt/PictureFiles.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using K = Transition::Kind;
using picture::Color;
using picture::Picture;
using picture::Rect;

constexpr int kW = 200, kH = 100;
const Rect kCanvas{0, 0, kW, kH};

// The channels are linear light, the same scale the rendered raster is read in, so an expected
// value can be compared with a pixel without conversion.
Picture solid(double r, double g, double b, const Rect& at = kCanvas) {
  return Picture::color(Color::linear(r, g, b)).cropped(at);
}
// Left of x one colour, right of it another.
Picture halves(Color left, Color right, double x = kW / 2.0) {
  // The two crops meet at x without overlapping and together fill the canvas. With the default x
  // of 100, pixel 99 is the last of the left colour and pixel 100 the first of the right one; the
  // probes at 99 and 100 rely on this to show an untouched edge.
  return Picture::color(left).cropped({0, 0, x, kH}).composited(Picture::color(right).cropped({x, 0, kW - x, kH}));
}

picture::Raster draw(const Picture& p) { return picture::render(p, picture::IRect{0, 0, kW, kH}); }

const Color kRed = Color::linear(1, 0, 0), kGreen = Color::linear(0, 1, 0), kBlue = Color::linear(0, 0, 1),
            kWhite = Color::linear(1, 1, 1);

// A probe of a drawn transition: at a pixel, the colour expected.
struct Probe {
  // y counts from the bottom: the upward wipe at 0.25 expects B at y 20 and still A at y 30.
  int x, y;
  Color want;
};

TEST(TransitionsTest, EachKindDrawsItsGeometry) {
  const Picture A = halves(kRed, kGreen), B = halves(kBlue, kWhite);
  auto mix = [](Color a, Color b, float t) {
    return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1};
  };
  // Probes follow from the geometry. Push left at 0.5 moves A by 100 pixels, so pixel 50 shows A's
  // pixel 150, green, and pixel 150 shows B's pixel 50, blue. Zoom at 0.25 doubles A about the
  // centre, so pixel 60 shows A's pixel 80, red. A dip lays the fading picture over its plain
  // colour: with B at 0.3418 over white, red and green keep 1 - 0.3418 = 0.6582 while blue stays
  // 1.
  struct Case {
    const char* name;
    K kind;
    double p;
    std::vector<Probe> probes;
  } cases[] = {
      {"dissolve at 0 is A", K::dissolve, 0, {{10, 50, kRed}, {190, 50, kGreen}}},
      {"dissolve at 1 is B", K::dissolve, 1, {{10, 50, kBlue}, {190, 50, kWhite}}},
      {"dissolve at 0.5 is an even blend", K::dissolve, 0.5, {{10, 50, mix(kRed, kBlue, 0.5)}}},
      {"dip to black at 0.1", K::dipBlack, 0.1, {{10, 50, {0.45f, 0, 0.0043f, 1}}}},
      {"dip to black at 0.2: A gone", K::dipBlack, 0.2, {{10, 50, {0, 0, 0.0313f, 1}}}},
      {"dip to black at 0.5", K::dipBlack, 0.5, {{10, 50, {0, 0, 0.3418f, 1}}}},
      {"dip to white at 0.5", K::dipWhite, 0.5, {{10, 50, {0.6582f, 0.6582f, 1, 1}}}},
      {"dip at 1 is B", K::dipBlack, 1, {{10, 50, kBlue}}},
      {"wipe left at 0.25: B in the right quarter", K::wipeLeft, 0.25, {{155, 50, kWhite}, {145, 50, kGreen}}},
      {"wipe right at 0.25: B in the left quarter", K::wipeRight, 0.25, {{45, 50, kBlue}, {55, 50, kRed}}},
      {"wipe up at 0.25: B in the bottom quarter", K::wipeUp, 0.25, {{10, 20, kBlue}, {10, 30, kRed}}},
      {"wipe down at 0.25: B in the top quarter", K::wipeDown, 0.25, {{10, 80, kBlue}, {10, 70, kRed}}},
      {"push left at 0.5: A's right half, then B's left half", K::pushLeft, 0.5, {{50, 50, kGreen}, {150, 50, kBlue}}},
      {"push right at 0.5: B's right half, then A's left half", K::pushRight, 0.5, {{50, 50, kWhite}, {150, 50, kRed}}},
      {"zoom at 0.25: A twice as large, no B", K::zoom, 0.25, {{60, 50, kRed}, {140, 50, kGreen}, {10, 50, kRed}}},
      {"zoom at 0.75: A 50 times under B at half", K::zoom, 0.75, {{10, 50, mix(kRed, kBlue, 0.5)}}},
      {"blur at the ends: none", K::blur, 0, {{99, 50, kRed}, {100, 50, kGreen}}},
      {"pixelate at 0 is A unchanged", K::pixelate, 0, {{99, 50, kRed}, {100, 50, kGreen}}},
      {"pixelate at 1 is B unchanged", K::pixelate, 1, {{99, 50, kBlue}, {100, 50, kWhite}}},
      {"circle near 0 is A", K::circle, 0.01, {{100, 50, kGreen}, {10, 50, kRed}}},
      {"circle at 0.5: B inside the radius, A at the corners",
       K::circle,
       0.5,
       {{80, 50, kBlue}, {120, 50, kWhite}, {1, 1, kRed}, {198, 98, kGreen}}},
      {"dither reveal at 0 is A", K::dither, 0, {{10, 50, kRed}, {190, 50, kGreen}}},
      {"dither reveal at 1 is B", K::dither, 1, {{10, 50, kBlue}, {190, 50, kWhite}}},
      {"ink at 0 is A", K::ink, 0, {{10, 50, kRed}}},
      {"ink at 1 is B", K::ink, 1, {{10, 50, kBlue}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = draw(renderTransition(c.kind, A, B, c.p, kW, kH));
    for (const auto& probe : c.probes) {
      SCOPED_TRACE(::testing::Message() << "at " << probe.x << "," << probe.y);
      const Color got = r.pixel(probe.x, probe.y);
      EXPECT_NEAR(got.r, probe.want.r, 2e-3);
      EXPECT_NEAR(got.g, probe.want.g, 2e-3);
      EXPECT_NEAR(got.b, probe.want.b, 2e-3);
      // Alpha has a tighter bound than the colours: a transition between two opaque pictures must
      // leave no see-through gap where they meet.
      EXPECT_NEAR(got.a, 1, 1e-4);
    }
  }
}

// A and B are the same picture here, so blending them changes nothing, and green at pixel 94 can
// come only from the blur. Equal values at 0.25 and 0.75 show that the strength falls after the
// cut as it rose before it.
TEST(TransitionsTest, BlurIsStrongestAtTheCut) {
  // The edge between the halves is spread over more pixels the nearer the cut.
  const Picture A = halves(kRed, kGreen), B = halves(kRed, kGreen);
  auto spread = [&](double p) {
    const auto r = draw(renderTransition(K::blur, A, B, p, kW, kH));
    return r.pixel(94, 50).g;  // six pixels left of the edge: pure red without a blur
  };
  EXPECT_EQ(spread(0), 0.0f);
  EXPECT_GT(spread(0.25), 0.01f);
  EXPECT_GT(spread(0.5), spread(0.25));
  EXPECT_NEAR(spread(0.75), spread(0.25), 1e-3);
}

TEST(TransitionsTest, AWideBlurMatchesTheFullSizeOneWithinALevel) {
  // Noise is the hardest case for a blur drawn at a fraction of the size.
  for (const int w : {400, 800, 1600}) {
    SCOPED_TRACE(w);
    const int h = 120;
    std::vector<std::uint8_t> bytes(4 * static_cast<std::size_t>(w) * h);
    std::uint32_t s = 7;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // A fixed seed and unsigned arithmetic that wraps give the same noise on every run. The top
      // byte is used because the low bits of such a generator repeat quickly. Every fourth byte is
      // alpha and is forced to 255.
      s = s * 1664525u + 1013904223u;
      bytes[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(s >> 24);
    }
    const Picture A = picture::rgba8Picture(picture::Rgba8Image{w, h, 4 * w, bytes.data(), nullptr});
    // Narrowing an int to a double inside braces is an error unless the value is a constant: h is
    // one, the loop's w is not, hence the cast.
    const Picture B = solid(0.2, 0.6, 0.9, {0, 0, static_cast<double>(w), h});
    const Picture C = fadeImage(B, 0.5).composited(A);
    const picture::IRect all{0, 0, w, h};
    const auto got = picture::render(renderTransition(K::blur, A, B, 0.5, w, h), all);
    // The reference blurs the even mix of both pictures at full size, with a sigma of 4% of the
    // width: 16, 32 and 64 pixels for the three widths. Clamping extends the edge colours outward,
    // so nothing transparent is blended in at the borders.
    const auto want = picture::render(picture::gaussianBlur(C.clampedToExtent(), 0.04 * w), all);
    float worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(got.row(y)[4 * x + k] - want.row(y)[4 * x + k]));
    // Half a step of an 8-bit channel, about 0.002, taken over the worst single channel, alpha
    // included, rather than an average that could hide a local error.
    EXPECT_LT(worst, 0.5f / 255);
  }
}

TEST(TransitionsTest, PixelateSwitchesSidesAtTheMiddle) {
  // An edge at x = 97, inside the cell [93, 100) of the pixels about the centre.
  const Picture A = halves(kRed, kGreen, 97), B = halves(kBlue, kWhite, 97);
  const auto before = draw(renderTransition(K::pixelate, A, B, 0.4999, kW, kH));
  const auto after = draw(renderTransition(K::pixelate, A, B, 0.5, kW, kH));
  // The cell's middle is left of the edge: its pixels right of the edge take that colour.
  EXPECT_NEAR(before.pixel(98, 50).r, 1, 1e-3);
  EXPECT_NEAR(before.pixel(98, 50).g, 0, 1e-3);
  // Blue is 1 in both of B's colours, so this shows only that the side has switched. The red check
  // below rules out white, and so proves that the pixel took its cell's colour.
  EXPECT_NEAR(after.pixel(98, 50).b, 1, 1e-3);
  EXPECT_NEAR(after.pixel(98, 50).r, 0, 1e-3);
}

TEST(TransitionsTest, TheCircleGrowsWithSmoothedProgress) {
  const Picture A = solid(1, 0, 0), B = solid(0, 0, 1);
  for (double p : {0.3, 0.5, 0.7}) {
    SCOPED_TRACE(p);
    // Smoothstep of the progress times half the diagonal, 111.8 pixels. At 0.5 that is 55.9, so
    // pixel 151 must be B and pixel 157 A; at 0.7 it is 87.7, which still leaves pixel 189 inside
    // the canvas.
    const double R = p * p * (3 - 2 * p) * std::hypot(kW, kH) * 0.5;
    const auto r = draw(renderTransition(K::circle, A, B, p, kW, kH));
    // Inside the feathered edge B, outside the radius A.
    const int in = static_cast<int>(100 + R - 4), out = static_cast<int>(std::ceil(100 + R + 1));
    if (in < kW) {
      EXPECT_NEAR(r.pixel(in, 50).b, 1, 1e-3);
    }
    if (out < kW) {
      EXPECT_NEAR(r.pixel(out, 50).r, 1, 1e-3);
    }
  }
}

TEST(TransitionsTest, RevealMasksGrowWithProgress) {
  const Picture A = solid(1, 0, 0), B = solid(0, 0, 1);
  for (K kind : {K::dither, K::halftone, K::ink}) {
    SCOPED_TRACE(toText(kind));
    double last = -1;
    // Steps of 0.125 are exact in binary, so the ninth and last pass has p at exactly 1, and the
    // checks after the loop see the finished reveal.
    for (double p = 0; p <= 1.0001; p += 0.125) {
      const auto r = draw(renderTransition(kind, A, B, p, kW, kH));
      // A has no blue and B is fully blue, so the sum of blue measures the area revealed, up to
      // 20000 for the whole canvas.
      double shown = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) shown += r.pixel(x, y).b;
      EXPECT_GE(shown, last - 1e-3) << p;
      last = shown;
    }
    // The halftone's dots stay round: cell corners beyond three quarters of a cell
    // from the middle keep the outgoing picture.
    if (kind == K::halftone)
      EXPECT_GT(last, 0.8 * kW * kH);
    else
      EXPECT_NEAR(last, double(kW) * kH, 1);
  }
}

// These are the opacities behind the dip probes above: red at 0.45 and blue at 0.0043 for progress
// 0.1. The exact comparisons demand that A is wholly gone at 0.2 and B wholly opaque at 1.
TEST(TransitionsTest, DipOpacitiesFollowTheCurves) {
  const auto at01 = dipOpacities(0.1), at02 = dipOpacities(0.2), at05 = dipOpacities(0.5);
  EXPECT_NEAR(at01.from, 0.45, 1e-9);
  EXPECT_NEAR(at01.to, 0.0043, 1e-4);
  EXPECT_EQ(at02.from, 0);
  EXPECT_NEAR(at02.to, 0.031, 1e-3);
  EXPECT_NEAR(at05.to, 0.342, 1e-3);
  EXPECT_EQ(dipOpacities(1).to, 1);
}

// Two pictures with something to see in them: a sky-to-sea gradient with a sun,
// and a chequered floor with a bar.
Picture sideA(double W, double H) {
  const Picture sky = picture::linearGradient({0, H}, Color::srgb(0.95, 0.55, 0.2), {0, 0}, Color::srgb(0.15, 0.2, 0.5))
                          .cropped({0, 0, W, H});
  // The sun fades to clear between 0.12 and 0.14 of the height, 32.4 to 37.8 pixels at a height of
  // 270, so its rim is soft and the sky shows through outside it.
  const Picture sun =
      picture::radialGradient({W * 0.3, H * 0.6}, H * 0.12, H * 0.14, Color::srgb(1, 0.95, 0.6), Color::clear())
          .cropped({0, 0, W, H});
  return sun.composited(sky);
}
Picture sideB(double W, double H) {
  const Picture floor =
      picture::checkerboard({0, 0}, Color::srgb(0.9, 0.9, 0.85), Color::srgb(0.2, 0.45, 0.3), H / 8, 1)
          .cropped({0, 0, W, H});
  const Picture bar = Picture::color(Color::srgb(0.8, 0.1, 0.2)).cropped({W * 0.55, H * 0.2, W * 0.3, H * 0.25});
  return bar.composited(floor);
}

TEST(TransitionsTest, ScreenshotsAtMidProgress) {
  constexpr int W = 480, H = 270;
  const Picture A = sideA(W, H), B = sideB(W, H);
  // Going through all cases brings a newly added kind in by itself. Only the saved file's
  // existence is checked, so a wrong-looking picture still passes and has to be judged by eye.
  for (K kind : allCases<K>()) {
    const auto r = picture::render(renderTransition(kind, A, B, 0.5, W, H), picture::IRect{0, 0, W, H});
    const auto file =
        testing::saveScreenshot(picture::toQImage(r), std::string("transition-") + std::string(toText(kind)));
    EXPECT_TRUE(std::filesystem::exists(file));
  }
}

}  // namespace
}  // namespace brevanto
