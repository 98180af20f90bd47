// The compositor's caption stage on plans made in memory: which page shows when, how
// often a page is drawn, the cache's bounds, the entrances, the moves clear of the
// camera and of a face, and the fade.
#include <gtest/gtest.h>

#include <cmath>

#include "compositor/CaptionStage.h"
#include "compositor/LayoutGeometry.h"
#include "looks/CaptionRenderer.h"
#include "picture/Filters.h"
#include "picture/Rgba8.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using picture::Picture;
using picture::Rect;

constexpr double kW = 640, kH = 360;

class CaptionStageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }
  CaptionCache cache;
};

CaptionPage page(double startMs, double endMs, std::vector<std::string> words, double firstWordMs = -1) {
  CaptionPage p{startMs, endMs, {}};
  double at = firstWordMs < 0 ? startMs : firstWordMs;
  const double step = (endMs - at) / static_cast<double>(words.size());
  for (auto& w : words) {
    p.words.push_back({std::move(w), at, at + step * 0.8});
    at += step;
  }
  return p;
}

// A plan showing the screen alone (no camera) with the captions of the style.
CompositionPlan planWith(std::vector<CaptionPage> pages, CaptionStyle style, double width = kW, double height = kH) {
  CompositionPlan p;
  p.document.timeline.segments = {Timeline::Segment{}};
  p.document.timeline.segments[0].id = "s", p.document.timeline.segments[0].sourceEndMs = 60000;
  p.document.timeline.sourceDurationMs = 60000;
  p.document.captions = style;
  p.canvasSize = p.screenSize = p.capturedPoints = {width, height};
  p.captions = std::move(pages);
  p.captionLook = style.look();
  return p;
}

CaptionStyle styled(const char* preset, std::optional<CaptionLook::Entrance> entrance = CaptionLook::Entrance::none) {
  CaptionStyle s;
  s.preset = preset;
  s.entrance = entrance;
  return s;
}

// The sum of every component of a picture over the canvas: equal pictures give
// equal sums.
double checksum(const Picture& p) {
  if (p.isEmpty()) return 0;
  const auto r = picture::render(p, picture::IRect{0, 0, int(kW), int(kH)});
  double sum = 0;
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x) {
      const auto c = r.pixel(x, y);
      sum += (c.r + 2 * c.g + 3 * c.b + 4 * c.a) * (1 + (x + 3 * y) % 7);
    }
  return sum;
}

TEST_F(CaptionStageTest, APageShowsFromItsStartUntilItsEndAndNothingBetweenPages) {
  const std::vector<CaptionPage> pages = {page(1000, 2000, {"one", "two"}), page(2000, 2600, {"three"}),
                                          page(3000, 3400, {"four", "five"})};
  const CompositionPlan plan = planWith(pages, styled("classic"));
  std::vector<double> sums;
  for (const auto& p : pages) {
    const auto r = CaptionRenderer::render(p, std::nullopt, *plan.captionLook, {}, kW, kH);
    ASSERT_TRUE(r);
    const QImage straight = r->image.convertToFormat(QImage::Format_RGBA8888);
    sums.push_back(checksum(
        picture::rgba8Picture({straight.width(), straight.height(),
                               static_cast<std::ptrdiff_t>(straight.bytesPerLine()), straight.constBits(), nullptr})
            .translated(0, r->origin.y)));
  }
  struct Case {
    double t;
    int shows;  // -1: nothing
  };
  for (const Case c :
       {Case{0, -1}, Case{999.9, -1}, Case{1000, 0}, Case{1999.9, 0}, Case{2000, 1}, Case{2599, 1}, Case{2600, -1},
        Case{2999, -1}, Case{3000, 2}, Case{3399.9, 2}, Case{3400, -1}, Case{9000, -1}}) {
    SCOPED_TRACE(c.t);
    const Picture drawn = drawCaptions(cache, Picture(), plan, *plan.document.captions, std::nullopt, c.t, 1);
    if (c.shows < 0) {
      EXPECT_TRUE(drawn.isEmpty());
    } else {
      EXPECT_NEAR(checksum(drawn), sums[static_cast<std::size_t>(c.shows)],
                  1e-3 * sums[static_cast<std::size_t>(c.shows)]);
    }
  }
}

TEST_F(CaptionStageTest, APageIsDrawnOncePerPageOrOncePerSpokenWord) {
  struct Case {
    const char* preset;
    std::size_t drawn;
  };
  // A four-word page whose first word starts 200 ms into it: whole lines are drawn
  // once; word-following looks once before the first word and once per word.
  for (const Case c : {Case{"classic", 1}, Case{"karaoke", 5}, Case{"bold", 5}, Case{"pill", 5}, Case{"reveal", 5}}) {
    SCOPED_TRACE(c.preset);
    CaptionCache fresh;
    const CompositionPlan plan =
        planWith({page(1000, 2800, {"four", "words", "on", "screen"}, 1200)}, styled(c.preset));
    for (double t = 1000; t < 2800; t += 1000.0 / 30)
      EXPECT_FALSE(drawCaptions(fresh, Picture(), plan, *plan.document.captions, std::nullopt, t, 1).isEmpty());
    EXPECT_EQ(fresh.drawn(), c.drawn);
    EXPECT_EQ(fresh.size(), c.drawn);
  }
}

TEST_F(CaptionStageTest, TheCacheEmptiesWholeAtItsEntriesOrItsBytes) {
  std::vector<CaptionPage> pages;
  for (int i = 0; i < 98; ++i) pages.push_back(page(i * 1000.0, i * 1000.0 + 900, {"page", std::to_string(i)}));
  const CompositionPlan plan = planWith(pages, styled("classic"));
  for (int i = 0; i < 97; ++i)
    drawCaptions(cache, Picture(), plan, *plan.document.captions, std::nullopt, i * 1000.0 + 10, 1);
  EXPECT_EQ(cache.size(), 97u);
  drawCaptions(cache, Picture(), plan, *plan.document.captions, std::nullopt, 97 * 1000.0 + 10, 1);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.drawn(), 98u);

  // Canvas-wide pages of a 4K frame: the bytes bound comes first.
  CaptionCache large;
  const CompositionPlan big = planWith(pages, styled("comic"), 3840, 2160);
  std::size_t most = 0;
  for (int i = 0; i < 20; ++i) {
    drawCaptions(large, Picture(), big, *big.document.captions, std::nullopt, i * 1000.0 + 10, 1);
    EXPECT_LE(large.bytes(), CaptionCache::kBytes);
    most = std::max(most, large.size());
  }
  EXPECT_EQ(large.drawn(), 20u);
  EXPECT_LT(most, 20u);
  EXPECT_GE(most, 2u);
}

TEST_F(CaptionStageTest, ATinyCanvasOrAnEmptyPageLeavesTheFrameAlone) {
  const Picture canvas = Picture::color(picture::Color::srgb(0.2, 0.3, 0.4)).cropped({0, 0, 15, 15});
  CompositionPlan tiny = planWith({page(0, 1000, {"tiny"})}, styled("bold"), 15, 15);
  EXPECT_EQ(drawCaptions(cache, canvas, tiny, *tiny.document.captions, std::nullopt, 500, 1).node(), canvas.node());
  CompositionPlan empty = planWith({CaptionPage{0, 1000, {}}}, styled("bold"));
  EXPECT_EQ(drawCaptions(cache, canvas, empty, *empty.document.captions, std::nullopt, 500, 1).node(), canvas.node());
  EXPECT_EQ(cache.size(), 0u);
}

// A solid caption-like picture: the full canvas width, 80 high, bottom at 100.
Picture band() { return Picture::color(picture::Color::srgb(1, 1, 1)).cropped({0, 100, kW, 80}); }

TEST_F(CaptionStageTest, EntrancesMoveAndSettleOnThePlacedCaption) {
  using E = CaptionLook::Entrance;
  const Picture settled = band();
  const double cx = kW / 2, cy = 140;
  // Opacity at the caption's centre and its extent, as functions of the progress p
  // and the eased progress e.
  struct Case {
    E entrance;
    double durationMs;
    std::function<double(double p, double e)> opacity;
    std::function<Rect(double p, double e)> extent;
  };
  auto scaled = [&](double s) { return Rect{cx - s * kW / 2, cy - s * 40, s * kW, s * 80}; };
  const std::vector<Case> cases = {
      {E::fade, 140, [](double, double e) { return e; },
       [](double, double) {
         return Rect{0, 100, kW, 80};
       }},
      {E::pop, 140, [](double, double e) { return std::min(1.0, 1.5 * e); },
       [&](double, double e) { return scaled(0.9 + 0.1 * e); }},
      {E::bounce, 420, [](double p, double) { return std::min(1.0, 5 * p); },
       [&](double p, double) { return scaled(1 - 0.3 * std::exp(-5 * p) * std::cos(13 * p)); }},
      {E::slideUp, 220, [](double, double e) { return e; },
       [](double, double e) {
         return Rect{0, 100 - 0.6 * 80 * (1 - e), kW, 80};
       }},
      {E::drop, 300, [](double p, double) { return std::min(1.0, 4 * p); },
       [](double p, double) {
         const double f = 1 + 2.2 * std::pow(p - 1, 3) + 1.2 * std::pow(p - 1, 2);
         return Rect{0, 100 + 0.8 * 80 * (1 - f), kW, 80};
       }},
      {E::stomp, 180, [](double p, double) { return std::min(1.0, 3 * p); },
       [&](double, double e) { return scaled(1.6 - 0.6 * e); }},
      {E::wipe, 260, [](double, double) { return 1.0; },
       [](double, double e) {
         return Rect{0, 100, e * kW, 80};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(toText(c.entrance)));
    CaptionLook look;
    look.entrance = c.entrance;
    // Frames at 30 per second from the page's start: each inside the entrance shows it.
    for (double a = 0; a < c.durationMs; a += 1000.0 / 30) {
      SCOPED_TRACE(a);
      const double p = a / c.durationMs, e = 1 - std::pow(1 - p, 3);
      const Picture shown = captionEntranceTransform(settled, look, cx, cy, a);
      EXPECT_NE(shown.node(), settled.node());
      const Rect want = c.extent(p, e), got = shown.extent();
      if (want.width == 0) {
        EXPECT_TRUE(shown.isEmpty());
        continue;
      }
      EXPECT_NEAR(got.x, want.x, 1e-6);
      EXPECT_NEAR(got.y, want.y, 1e-6);
      EXPECT_NEAR(got.width, want.width, 1e-6);
      EXPECT_NEAR(got.height, want.height, 1e-6);
      if (p > 0 && got.maxX() > cx + 1) {
        const auto r = picture::render(shown, picture::IRect{int(cx), int(cy), 1, 1});
        EXPECT_NEAR(r.pixel(int(cx), int(cy)).a, c.opacity(p, e), 2e-3);
      }
    }
    // From the end of the entrance on, and before the page, the caption as placed.
    for (double a : {c.durationMs, c.durationMs + 1, 5000.0, -1.0})
      EXPECT_EQ(captionEntranceTransform(settled, look, cx, cy, a).node(), settled.node()) << a;
  }
  // Bounce overshoots near a fifth of its way; drop dips below its place.
  CaptionLook bounce, drop;
  bounce.entrance = E::bounce, drop.entrance = E::drop;
  EXPECT_GT(captionEntranceTransform(settled, bounce, cx, cy, 0.21 * 420).extent().width, 1.09 * kW);
  EXPECT_LT(captionEntranceTransform(settled, drop, cx, cy, 0.64 * 300).extent().y, 100 - 0.04 * 80);
}

TEST_F(CaptionStageTest, TheBlurEntranceSharpensAndFadesIn) {
  CaptionLook look;
  look.entrance = CaptionLook::Entrance::blur;
  const Picture settled = band();
  double previousSpread = 1e9, previousOpacity = -1;
  for (double a : {0.0, 40.0, 80.0, 120.0, 160.0, 200.0}) {
    SCOPED_TRACE(a);
    const Picture shown = captionEntranceTransform(settled, look, kW / 2, 140, a);
    // The blur spreads the band beyond its edges, less and less, until a sigma of
    // 0.3 or less is not drawn at all.
    const double spread = 100 - shown.extent().y;
    if (a == 0) {
      EXPECT_GT(spread, 30);
    }
    EXPECT_LE(spread, previousSpread);
    if (previousSpread > 0 && previousSpread < 1e9) {
      EXPECT_LT(spread, previousSpread);
    }
    const auto r = picture::render(shown, picture::IRect{320, 140, 1, 1});
    EXPECT_GT(r.pixel(320, 140).a, previousOpacity);
    previousSpread = spread, previousOpacity = r.pixel(320, 140).a;
  }
  EXPECT_EQ(captionEntranceTransform(settled, look, kW / 2, 140, 220).node(), settled.node());
}

TEST_F(CaptionStageTest, OpacityScalesEveryPremultipliedComponent) {
  const Picture colour = Picture::color(picture::Color::srgb(0.8, 0.4, 0.2, 0.9)).cropped({0, 0, 4, 4});
  const auto before = picture::render(colour, picture::IRect{0, 0, 4, 4}).pixel(1, 1);
  const auto half = picture::render(fadedImage(colour, 0.5), picture::IRect{0, 0, 4, 4}).pixel(1, 1);
  const auto whole = picture::render(fadedImage(colour, 1), picture::IRect{0, 0, 4, 4}).pixel(1, 1);
  EXPECT_NEAR(half.r, before.r / 2, 1e-6);
  EXPECT_NEAR(half.g, before.g / 2, 1e-6);
  EXPECT_NEAR(half.b, before.b / 2, 1e-6);
  EXPECT_NEAR(half.a, before.a / 2, 1e-6);
  EXPECT_EQ(whole, before);

  // The stage fades the caption it composites with the opacity a dip asks for.
  const CompositionPlan plan = planWith({page(0, 1000, {"faded"})}, styled("classic"));
  const double full = checksum(drawCaptions(cache, Picture(), plan, *plan.document.captions, std::nullopt, 500, 1));
  const double faded = checksum(drawCaptions(cache, Picture(), plan, *plan.document.captions, std::nullopt, 500, 0.5));
  EXPECT_NEAR(faded, full / 2, 1e-3 * full);
}

TEST(CaptionClearanceTest, BelowTheRectangleWhenThereIsRoomElseAbove) {
  const double H = 1000;
  struct Case {
    const char* name;
    Rect extent, avoiding;
    double move;
  };
  const std::vector<Case> cases = {
      {"apart", {0, 100, 1000, 100}, {400, 300, 200, 200}, 0},
      {"touching edges only", {0, 100, 1000, 100}, {400, 200, 200, 200}, 0},
      // room below: 500 - 20 - 100 = 380 >= 50, so the top goes to 480
      {"room below", {0, 450, 1000, 100}, {400, 500, 200, 200}, 480 - 550},
      // 150 - 20 - 100 = 30 < 50: above, the bottom at 350 + 20
      {"no room below", {0, 100, 1000, 100}, {400, 150, 200, 200}, 370 - 100},
      {"exactly the room", {0, 100, 1000, 100}, {400, 170, 200, 200}, 150 - 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(captionClearance(c.extent, c.avoiding, H), c.move, 1e-9);
  }
}

// A plan whose one segment shows the camera in a design slot (top-left shares) or a
// classic layout, with a bubble look and a camera track.
CompositionPlan withCamera(CompositionPlan p, std::variant<SegmentLayout, LayoutDesign::Slot> shown) {
  p.document.bubble = BubbleLook::forgiving(Json{{"shape", "circle"}, {"size", "medium"}, {"corner", "bottomRight"}});
  p.cameraTrackID = kCameraTrackID;
  auto& s = p.document.timeline.segments[0];
  if (auto* layout = std::get_if<SegmentLayout>(&shown)) {
    s.layout = *layout;
  } else {
    LayoutDesign d;
    d.id = "slot";
    d.tall.camera = std::get<LayoutDesign::Slot>(shown);
    s.design = d;
  }
  return p;
}

TEST_F(CaptionStageTest, TheCaptionMovesClearOfTheCameraUnlessPlacedByHand) {
  const std::vector<CaptionPage> pages = {page(0, 1000, {"clear", "of", "the", "camera"})};
  const CaptionStyle automatic = styled("classic");
  CaptionStyle bottom = automatic, byHand = automatic;
  bottom.position = CaptionStyle::Position::bottom;
  byHand.y = 0.84;
  const Rect placed =
      drawCaptions(cache, Picture(), planWith(pages, automatic), automatic, std::nullopt, 500, 1).extent();
  const double gap = 0.02 * kH;

  struct Case {
    const char* name;
    std::variant<SegmentLayout, LayoutDesign::Slot> shown;
    CaptionStyle style;
    // The caption's extent from the camera rectangle C.
    std::function<void(const Rect& extent, const Rect& C)> check;
  };
  const std::vector<Case> cases = {
      {"a full-width band along the bottom: centred on its top edge", SegmentLayout::stack, automatic,
       [&](const Rect& e, const Rect& C) { EXPECT_NEAR(e.midY(), C.maxY(), 1e-9); }},
      {"the same band with a position: just above it", SegmentLayout::stack, bottom,
       [&](const Rect& e, const Rect& C) { EXPECT_NEAR(e.y, C.maxY() + gap, 1e-9); }},
      {"a bubble over the caption: lifted above it", SegmentLayout::pip, automatic,
       [&](const Rect& e, const Rect& C) {
         ASSERT_TRUE(C.maxY() > placed.midY() && C.y < placed.maxY());
         EXPECT_NEAR(e.y, C.maxY() + gap, 1e-9);
       }},
      {"a camera over the caption's lower half only: no move", LayoutDesign::Slot::at(0.7, 0.0, 0.3, 1.0), automatic,
       [&](const Rect& e, const Rect&) { EXPECT_EQ(e, placed); }},
      {"a camera apart from it: no move", LayoutDesign::Slot::at(0.7, 0.05, 0.3, 0.3), automatic,
       [&](const Rect& e, const Rect&) { EXPECT_EQ(e, placed); }},
      {"a camera up to near the top, no room above it: stays, inside the frame",
       LayoutDesign::Slot::at(0.12, 0.08, 0.76, 0.84), automatic,
       [&](const Rect& e, const Rect& C) {
         ASSERT_TRUE(C.maxY() > placed.midY() && C.y < placed.maxY());
         EXPECT_EQ(e, placed);
         EXPECT_LE(e.maxY(), kH);
       }},
      {"placed by hand: never moved", SegmentLayout::pip, byHand,
       [&](const Rect& e, const Rect&) { EXPECT_EQ(e, placed); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompositionPlan plan = withCamera(planWith(pages, c.style), c.shown);
    if (std::holds_alternative<LayoutDesign::Slot>(c.shown)) {
      // The slot's top edge at the caption's middle: it covers only the lower half.
      auto& slot = *plan.document.timeline.segments[0].design->tall.camera;
      if (slot.h == 1.0) slot.y = 1 - placed.midY() / kH, slot.h = placed.midY() / kH;
    }
    const auto C = cameraRect(plan, 500);
    ASSERT_TRUE(C);
    cache = CaptionCache();
    c.check(drawCaptions(cache, Picture(), plan, c.style, std::nullopt, 500, 1).extent(), *C);
  }
}

TEST_F(CaptionStageTest, TheCaptionKeepsClearOfARectangleEvenWhenPlacedByHand) {
  const std::vector<CaptionPage> pages = {page(0, 1000, {"keep", "clear"})};
  CaptionStyle low = styled("classic"), middle = low;
  low.y = 0.84, middle.y = 0.5;
  // A face over a low caption, with no room for the caption below it: above it.
  const CompositionPlan lowPlan = planWith(pages, low);
  const Rect placed = drawCaptions(cache, Picture(), lowPlan, low, std::nullopt, 500, 1).extent();
  const Rect face{200, placed.y - 10, 240, placed.height};
  const Rect moved = drawCaptions(cache, Picture(), lowPlan, low, face, 500, 1).extent();
  EXPECT_NEAR(moved.y, face.maxY() + 0.02 * kH, 1e-9);
  EXPECT_TRUE(moved.intersected(face).isEmpty());
  // A face over a caption in the middle, with room below it: under it.
  const CompositionPlan middlePlan = planWith(pages, middle);
  const Rect centred = drawCaptions(cache, Picture(), middlePlan, middle, std::nullopt, 500, 1).extent();
  const Rect high{200, centred.y + 20, 240, 150};
  const Rect under = drawCaptions(cache, Picture(), middlePlan, middle, high, 500, 1).extent();
  EXPECT_NEAR(under.maxY(), high.y - 0.02 * kH, 1e-9);
  EXPECT_TRUE(under.intersected(high).isEmpty());
}

// How many of the canvas's pixels a drawn frame covers, and the columns they span.
struct Coverage {
  int pixels = 0;
  int left = 0, right = -1;
};

Coverage coverage(const Picture& drawn, int width, int height) {
  Coverage c{0, width, -1};
  const auto r = picture::render(drawn, picture::IRect{0, 0, width, height});
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x)
      if (r.pixel(x, y).a > 0.5) {
        ++c.pixels;
        c.left = std::min(c.left, x);
        c.right = std::max(c.right, x);
      }
  return c;
}

TEST_F(CaptionStageTest, ALongPageShowsWholeOnUprightAndWideCanvases) {
  // Every word spoken, so the word-following looks draw every word too.
  const CaptionPage longPage =
      page(1000, 4000, {"so", "the", "thing", "you", "really", "want", "to", "remember", "is", "this"});
  struct Case {
    double width, height, sharpness;
  };
  // Full-size canvases, and the canvases of a 160 x 90 recording enlarged to full HD
  // (upright and wide), where the page is drawn at the output's size.
  for (const auto& look : CaptionLook::builtIn())
    for (const Case c :
         {Case{1080, 1920, 1}, Case{1920, 1080, 1}, Case{720, 1280, 1}, Case{51, 90, 1920 / 90.0}, Case{160, 90, 12}}) {
      SCOPED_TRACE(look.id + " " + std::to_string(int(c.width)) + "x" + std::to_string(int(c.height)));
      CaptionCache fresh;
      const CompositionPlan plan = planWith({longPage}, styled(look.id.c_str()), c.width, c.height);
      const Picture drawn =
          drawCaptions(fresh, Picture(), plan, *plan.document.captions, std::nullopt, 3990, 1, c.sharpness);
      const int w = int(std::round(c.width * c.sharpness)), h = int(std::round(c.height * c.sharpness));
      const Coverage cover =
          coverage(picture::resampled(drawn, picture::Affine::scale(c.sharpness, c.sharpness)), w, h);
      EXPECT_GT(cover.pixels, w * h / 400);
      // Inside the frame, clear of both edges.
      EXPECT_GT(cover.left, 0);
      EXPECT_LT(cover.right, w - 1);
    }
}

}  // namespace
}  // namespace brevanto
