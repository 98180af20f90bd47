/*
 * Checks the canvas style, the animated key points and the transitions, mainly the exact JSON they
 * are stored as and the numbers worked out from them. Canvas tests go from the stored backdrop and
 * aspect to the rendered size and the screen's place within it. Key point tests start with the
 * easing curves and then use them to read values between two keys. In the decoding cases here a
 * missing or unknown value is an error, not a reason to fall back on a default.
 */
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/looks/CanvasStyle.h"
#include "model/looks/KeyPoint.h"
#include "model/looks/Transition.h"

namespace brevanto {
namespace {

TEST(CanvasStyleTest, DefaultsAndRoundTrip) {
  CanvasStyle c;
  // The whole text is compared, which also fixes what is absent: the unset screen fit, default
  // layout and tall design are not written at all.
  EXPECT_EQ(
      c.toJson().dump(),
      R"({"aspect":"source","backdrop":{"gradient":{"_0":"dusk"}},"cornerRadius":0.02,"padding":0.06,"shadow":true})");
  // Fill in the optional parts too, since the default canvas would not show whether they survive
  // the round trip.
  c.backdrop.value = CanvasStyle::Backdrop::Solid{0.1, 0.2, 0.3};
  c.screenFit = CanvasStyle::ScreenFit::fill;
  c.defaultLayout = SegmentLayout::stack;
  c.tallDesign = *LayoutDesign::builtin("stage-card");
  EXPECT_EQ(CanvasStyle::fromJson(c.toJson()), c);
}

TEST(CanvasStyleTest, BackdropNeedsExactlyOneCaseKey) {
  auto decode = [](const char* backdrop) { return CanvasStyle::Backdrop::fromJson(parseJson(backdrop)); };
  // Only known case names are counted, so an extra unknown key does no harm.
  EXPECT_TRUE(decode(R"({"none": {}, "other": 1})").isNone());
  EXPECT_EQ(decode(R"({"art": {"_0": "bento"}})"),
            (CanvasStyle::Backdrop{CanvasStyle::Backdrop::Art{BackdropArt::bento}}));
  // Two known cases and no known case fail with the same message.
  for (const char* bad : {R"({"none": {}, "image": {"path": "a"}})", R"({"other": 1})"}) {
    try {
      // Decoding a whole canvas, not just the backdrop, brings the name of the failing key into
      // the message.
      CanvasStyle::fromJson(Json{
          {"backdrop", parseJson(bad)}, {"padding", 0}, {"cornerRadius", 0}, {"shadow", true}, {"aspect", "wide"}});
      // Reached only if nothing was thrown. The try block is used because the message has to be
      // checked, not just the type.
      ADD_FAILURE() << bad;
    } catch (const DecodingError& e) {
      EXPECT_EQ(std::string(e.what()), "Key \"backdrop\": Invalid number of keys found, expected one.");
    }
  }
  EXPECT_THROW(decode(R"({"gradient": {"_0": "Dusk"}})"), DecodingError);
  // No defaults are filled in for a canvas.
  EXPECT_THROW(CanvasStyle::fromJson(parseJson(R"({"backdrop": {"none": {}}, "padding": 0, "shadow": true,
      "aspect": "wide"})")),
               DecodingError);
}

TEST(CanvasStyleTest, RenderSizes) {
  using A = CanvasStyle::Aspect;
  using F = CanvasStyle::ScreenFit;
  // Fill cuts the shape out of the source, so 1440 x 900 becomes 1440 x 810 when wide; an unset
  // fit grows around it to 1600 x 900. The vertical and portrait rows keep the source height with
  // either fit: 1080 * 9 / 16 = 607.5 gives 608, and 1080 * 4 / 5 gives 864. The source aspect
  // leaves even odd sizes alone.
  struct Case {
    double w, h;
    A aspect;
    std::optional<F> fit;
    double ow, oh;
  } cases[] = {
      {1920, 1080, A::wide, F::fill, 1920, 1080},    {1920, 1080, A::wide, F::fit, 1920, 1080},
      {1920, 1080, A::vertical, F::fill, 608, 1080}, {1920, 1080, A::vertical, std::nullopt, 608, 1080},
      {1920, 1080, A::square, F::fill, 1080, 1080},  {1920, 1080, A::square, F::fit, 1920, 1920},
      {1920, 1080, A::portrait, F::fill, 864, 1080}, {1920, 1080, A::portrait, F::fit, 864, 1080},
      {1920, 1080, A::source, F::fill, 1920, 1080},  {1440, 900, A::wide, F::fill, 1440, 810},
      {1440, 900, A::wide, std::nullopt, 1600, 900}, {1080, 1920, A::vertical, F::fill, 1080, 1920},
      {1080, 1920, A::vertical, F::fit, 1080, 1920}, {1001, 777, A::source, std::nullopt, 1001, 777},
  };
  for (const auto& c : cases) {
    CanvasStyle style;
    style.aspect = c.aspect;
    style.screenFit = c.fit;
    auto size = style.renderSize({c.w, c.h});
    EXPECT_EQ(size, (CanvasStyle::Size{c.ow, c.oh})) << c.w << "x" << c.h << " " << toText(c.aspect);
  }
}

TEST(CanvasStyleTest, ScreenFrameInsetsByPadding) {
  CanvasStyle style;
  auto r = style.screenFrame({1920, 1080}, {1920, 1080});
  // The default padding of 0.06 takes 64.8 pixels off the top and bottom of 1080. The width
  // follows from the source shape, 950.4 * 16 / 9 = 1689.6, and is centred.
  EXPECT_NEAR(r.height, 950.4, 1e-9);
  EXPECT_NEAR(r.width, 1689.6, 1e-9);
  EXPECT_NEAR(r.x, (1920 - 1689.6) / 2, 1e-9);
  EXPECT_NEAR(r.y, 64.8, 1e-9);
  // Without a backdrop the padding is ignored, although the style still holds 0.06.
  style.backdrop.value = CanvasStyle::Backdrop::None{};
  EXPECT_EQ(style.screenFrame({1920, 1080}, {1920, 1080}), (CanvasStyle::Rect{0, 0, 1920, 1080}));
}

TEST(KeyframesTest, EasingReferenceValues) {
  // The table is rounded to six places, hence the tolerance of 2e-6. Overshoot passes 1 on its
  // way, so results must not be clamped to 0 to 1.
  struct Case {
    Easing e;
    double at25, at50, at75;
  } cases[] = {
      {Easing::easeIn, 0.093465, 0.315357, 0.621861},    {Easing::easeOut, 0.378139, 0.684643, 0.906535},
      {Easing::easeInOut, 0.129162, 0.499999, 0.870838}, {Easing::smooth, 0.775381, 0.965983, 0.997362},
      {Easing::snappy, 0.052889, 0.59597, 0.956282},     {Easing::overshoot, 0.816289, 1.087401, 1.059647},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(easingValue(c.e, 0.25), c.at25, 2e-6) << toText(c.e);
    EXPECT_NEAR(easingValue(c.e, 0.5), c.at50, 2e-6) << toText(c.e);
    EXPECT_NEAR(easingValue(c.e, 0.75), c.at75, 2e-6) << toText(c.e);
    // Progress outside 0 to 1 is held to the ends, and there the result is exact.
    EXPECT_EQ(easingValue(c.e, -1), 0);
    EXPECT_EQ(easingValue(c.e, 2), 1);
  }
}

TEST(KeyframesTest, LaneValuesAndNormalising) {
  auto lane = decodeJson<std::vector<KeyPoint>>(
      parseJson(R"([{"t": 0, "v": 1, "ease": "smooth"}, {"t": 600, "v": 1.2, "ease": "linear"}])"));
  EXPECT_EQ(KeyPoint::interpolate(&lane, -100), 1);
  EXPECT_EQ(KeyPoint::interpolate(&lane, 0), 1);
  // The key on the left supplies the easing: halfway, smooth gives 0.965983, so the value is 1 +
  // 0.2 * 0.965983. Before the first key and after the last, the lane holds their values.
  EXPECT_NEAR(*KeyPoint::interpolate(&lane, 300), 1.193197, 1e-6);
  EXPECT_EQ(KeyPoint::interpolate(&lane, 600), 1.2);
  EXPECT_EQ(KeyPoint::interpolate(&lane, 5000), 1.2);
  std::vector<KeyPoint> empty;
  // An empty or absent lane gives no value, which callers can tell apart from a value of 0.
  EXPECT_EQ(KeyPoint::interpolate(&empty, 10), std::nullopt);
  EXPECT_EQ(KeyPoint::interpolate(nullptr, 10), std::nullopt);

  // Keys are sorted by time, and of two at the same time the one given later wins: 3 replaces 2 at
  // 500.
  auto normal = KeyPoint::normalized({{500, 2, Easing::linear}, {0, 1, Easing::linear}, {500, 3, Easing::smooth}});
  EXPECT_EQ(normal, (std::vector<KeyPoint>{{0, 1, Easing::linear}, {500, 3, Easing::smooth}}));
  EXPECT_THROW(KeyPoint::fromJson(parseJson(R"({"t": 0, "v": 1})")), DecodingError);
  EXPECT_THROW(KeyPoint::fromJson(parseJson(R"({"t": 0, "v": 1, "ease": "bounce"})")), DecodingError);
}

TEST(TransitionTest, KindsAndJson) {
  EXPECT_EQ(allCases<Transition::Kind>().size(), 16u);
  // The stored name is hyphenated and differs from the enumerator, so renaming one must not change
  // the other.
  EXPECT_EQ(toText(Transition::Kind::dipBlack), "dip-black");
  EXPECT_EQ(Transition::label(Transition::Kind::circle), "Circle reveal");
  EXPECT_THROW(Transition::fromJson(parseJson(R"({"kind": "spin", "durationMs": 500})")), DecodingError);
  // The duration has no default, even for a known kind.
  EXPECT_THROW(Transition::fromJson(parseJson(R"({"kind": "zoom"})")), DecodingError);
  auto t = Transition::fromJson(parseJson(R"({"kind": "push-left", "durationMs": 450.5})"));
  EXPECT_EQ(t.toJson().dump(), R"({"durationMs":450.5,"kind":"push-left"})");
}

}  // namespace
}  // namespace brevanto
