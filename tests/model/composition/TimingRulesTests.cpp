// Speech spans and camera presence, look rules and frame sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/Json.h"
#include "model/composition/FrameSequence.h"
#include "model/composition/LookRules.h"
#include "model/composition/SpeechPresence.h"

namespace brevanto {
namespace {

TEST(SpeechSpans, SortDropAndMergeUnderASecond) {
  // Empty and reversed spans must go before the merging. Were {1999, 1999} kept, it would lie 999
  // ms after the first span and 1 ms before the next, and join the two into one.
  EXPECT_EQ(speechSpans({{2000, 2500}, {0, 1000}, {1999, 1999}, {5000, 4000}}),
            (std::vector<SpeechSpan>{{0, 1000}, {2000, 2500}}));
  // A gap of 999 ms is closed, one of exactly 1000 ms stays open.
  EXPECT_EQ(speechSpans({{0, 1000}, {1999, 2500}}), (std::vector<SpeechSpan>{{0, 2500}}));
  EXPECT_EQ(speechSpans({{0, 1000}, {2000, 2500}}).size(), 2u);
}

TEST(CameraPresence, HidesTheCameraInLongSilencesOnly) {
  const std::vector<SpeechSpan> speech{{4000, 6000}, {12000, 14000}, {15000, 16000}};
  struct Case {
    double at, presence;
  } cases[] = {
      {0, 0},       {3399, 0},    {3550, 0.5}, {3700, 1},  // a silence at the start is hidden, fading in
      {5000, 1},    {6499, 1},    {6650, 0.5}, {6800, 0},  // fading out after speech
      {11400, 0},   {11550, 0.5}, {11700, 1},              // and in before the next
      {14500, 1},                                          // a short silence keeps the camera
      {16650, 0.5}, {21999, 0},                            // no fade in at the end of the edit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    // After speech the camera stays 500 ms and then fades for 300: speech ending at 6000 gives
    // 6500, 0.5 at 6650 and 0 at 6800. Before speech it is back 300 ms early: for 12000 the fade
    // runs from 11400 to 11700.
    EXPECT_NEAR(cameraPresence(speech, c.at, 22000), c.presence, 1e-9);
  }
  // The silence runs from 1000 to the end of the edit at 3500, so the end closes a silence just as
  // speech would.
  EXPECT_EQ(cameraPresence({{0, 1000}}, 2500, 3500), 1);  // a silence under 3 s
}

TEST(LookRules, DipsHideOverlaysAndOnlyColourChangesNeedACube) {
  EXPECT_EQ(overlayOpacity(Transition::Kind::dissolve, 0.5), 1);
  // The smoothstep of 0.375: 0.140625 * 2.25 = 0.3164. Halfway through a dip the overlay is
  // therefore at (1 - 0.3164) * 0.5, about 0.34, and at both ends of the transition it is fully
  // visible again.
  const double S = 0.375 * 0.375 * (3 - 2 * 0.375);
  EXPECT_NEAR(overlayOpacity(Transition::Kind::dipBlack, 0.5), (1 - S) * 0.5, 1e-12);
  EXPECT_NEAR(overlayOpacity(Transition::Kind::dipWhite, 0), 1, 1e-12);
  EXPECT_NEAR(overlayOpacity(Transition::Kind::dipWhite, 1), 1, 1e-12);

  Grade grade;
  grade.vignette = 0.4;
  // A vignette depends on the place in the picture, which a cube from colour to colour cannot
  // express, so alone it does not count as a change of colour.
  EXPECT_FALSE(gradeChangesColour(grade));
  grade.exposure = 0.1;
  EXPECT_TRUE(gradeChangesColour(grade));
}

TEST(LookRules, VariablesOfPaletteAndBrand) {
  // The variables keep a fixed order, and a palette field that is not set adds none.
  EXPECT_EQ(paletteVariables(StylePalette{"#112233", "#445566", std::nullopt}),
            (CompositionVariables{{"brand-primary", "#112233"}, {"brand-accent", "#445566"}}));
  const auto brand =
      brandOfMemory(parseJson(R"({"preferences":{"brand":{"primary":"#abcdef","font":"Inter","name":"Ann"}}})"));
  ASSERT_TRUE(brand);
  // The name is kept in the brand but is no variable, as it is not a value for a style sheet.
  EXPECT_EQ(brand->variables(), (CompositionVariables{{"brand-primary", "#abcdef"}, {"brand-font", "Inter"}}));
  EXPECT_FALSE(brandOfMemory(parseJson(R"({"preferences":{}})")));
  // A brand whose only field has the wrong type counts as no brand, and a memory that is not an
  // object gives none instead of throwing.
  EXPECT_FALSE(brandOfMemory(parseJson(R"({"preferences":{"brand":{"primary":3}}})")));
  EXPECT_FALSE(brandOfMemory(parseJson("[]")));
}

// Brand values are written into the graphics' style sheets: only a colour in one
// of CSS's forms and a plain font name may get there.
TEST(LookRules, BrandVariablesTakeOnlyCssColoursAndFontNames) {
  struct Case {
    std::string text;
    bool colour;
  };
  for (const auto& c : {
           Case{"#abc", true},
           Case{"#ABCD", true},
           Case{"#a1b2c3", true},
           Case{"#a1b2c3d4", true},
           Case{"#abcde", false},
           Case{"#ggg", false},
           Case{"rgb(10, 20, 30)", true},
           Case{"RGBA(10 20 30 / 50%)", true},
           Case{"oklch(70% 0.1 200)", true},
           Case{"hsl(120deg 50% 50%)", true},
           Case{"RebeccaPurple", true},
           Case{"transparent", true},
           Case{"red;}body{display:none", false},
           Case{"rgb(1,2,3);x:url(a)", false},
           Case{"url(evil)", false},
           Case{"rgb()", false},
           Case{"expression(alert(1))", false},
           Case{"notacolour", false},
           Case{"", false},
           Case{" #abc", false},
       }) {
    // The whole text has to match, so even a leading space fails. Hex colours have 3, 4, 6 or 8
    // digits, names and functions may be in any letter case, and a function needs arguments. A
    // semicolon or brace would end the declaration the value is written into.
    EXPECT_EQ(isCssColour(c.text), c.colour) << c.text;
  }
  // Letters are not limited to ASCII, as the combining accent shows, but the bytes must be valid
  // UTF-8, which a lone 0xff is not. A comma fails because the value is one family, not a list.
  for (const char* font : {"Inter", "Noto Sans CJK JP", "Source_Code-Pro 2.0", "Fira\u0301"})
    EXPECT_TRUE(isFontName(font)) << font;
  for (const char* font : {"", " Inter", "Inter;}", "Inter\"", "a\nb", "Comic Sans, serif", "\xff"})
    EXPECT_FALSE(isFontName(font)) << font;
  EXPECT_FALSE(isFontName(std::string(101, 'a')));

  const CreatorBrand mixed{"red;}body{x", "#00ff00", "Inter'); @import url(x", "Name", "@me"};
  // Each field is judged by itself: the primary colour and the font are dropped, and the accent
  // between them is still used.
  EXPECT_EQ(mixed.variables(), (CompositionVariables{{"brand-accent", "#00ff00"}}));
  EXPECT_TRUE(CreatorBrand{}.variables().empty());
  EXPECT_EQ((CreatorBrand{{}, {}, "Inter", "n", "h"}.variables()), (CompositionVariables{{"brand-font", "Inter"}}));
}

TEST(FrameSequence, FrameAtATime) {
  const FrameSequence seq{10, {"a.png", "b.png", "c.png"}};
  // At 10 frames a second each file covers 100 ms, so 199 still belongs to the second. Times
  // before the start take the first file, times past the end the last, and an empty sequence has
  // none.
  EXPECT_EQ(seq.frameURL(-50), "a.png");
  EXPECT_EQ(seq.frameURL(199), "b.png");
  EXPECT_EQ(seq.frameURL(5000), "c.png");
  EXPECT_FALSE(FrameSequence{}.frameURL(0));
}

TEST(FrameSequence, EveryFrameOfAnExportAtAnyRateShowsThePageAtItsOwnTime) {
  // Frames at 30 per second; an export frame at i / rate seconds shows the last page
  // frame at or before it, never the one before that.
  FrameSequence seq{30, {}};
  // Each file is named after its index, so the name returned tells which frame was chosen. 1800
  // frames are 60 s and the exports stop at 59, so the last file never hides an error by being
  // repeated.
  for (int k = 0; k < 1800; ++k) seq.files.push_back(std::to_string(k));
  for (const double rate : {30.0, 60.0, 24.0, 25.0, 50.0, 30000.0 / 1001}) {
    SCOPED_TRACE(rate);
    int wrong = 0;
    for (int i = 0; i < rate * 59; ++i) {
      const double ms = (i / rate) * 1000;
      // The division can land a hair under a whole number, and a plain floor would then name the
      // frame before. The small addition prevents that and is far too small to reach the next
      // frame: at 24 a second, export frame 5 is 6.25 and shows 6.
      const auto expected = static_cast<long>(std::floor(i * 30 / rate + 1e-9));
      // Wrong frames are counted and reported once per rate, since a rounding error could
      // otherwise print thousands of failures.
      wrong += seq.frameURL(ms) != std::to_string(expected);
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

TEST(CameraPresence, TwoSpansInAHalfMinuteEdit) {
  const std::vector<SpeechSpan> speech{{1000, 10000}, {20000, 25000}};
  const std::pair<double, double> cases[] = {
      {10500, 1}, {10650, 0.5}, {10800, 0}, {19400, 0}, {19550, 0.5}, {19700, 1},
      {25000, 1}, {25500, 1},   {25800, 0}, {29999, 0}, {10000, 1},
  };
  for (const auto& [at, presence] : cases) {
    SCOPED_TRACE(at);
    // The first second is silent but too short to hide the camera. The ten seconds between the
    // spans hide it from 10800 to 19400, and the last five from 25800 on, with no return before
    // the end.
    EXPECT_NEAR(cameraPresence(speech, at, 30000), presence, 1e-9);
  }
  EXPECT_EQ(cameraPresence({{10000, 12000}, {14500, 20000}}, 13000, 30000), 1);
  // The silence before the first speech follows the same 3 s rule: 2500 ms keeps the camera from
  // the start, 5000 ms hides it. In the second case the fade runs from 4400 to 4700, so 4550 is
  // its middle.
  EXPECT_EQ(cameraPresence({{2500, 9000}}, 0, 30000), 1);
  EXPECT_EQ(cameraPresence({{5000, 9000}}, 0, 30000), 0);
  EXPECT_NEAR(cameraPresence({{5000, 9000}}, 4550, 30000), 0.5, 1e-9);
}

}  // namespace
}  // namespace brevanto
