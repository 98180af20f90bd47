// Speech spans and camera presence, look rules, caption pages and frame sequences.
#include <gtest/gtest.h>

#include "model/composition/CaptionPages.h"
#include "model/composition/FrameSequence.h"
#include "model/composition/LookRules.h"
#include "model/composition/SpeechPresence.h"

namespace brevanto {
namespace {

TEST(SpeechSpans, SortDropAndMergeUnderASecond) {
  EXPECT_EQ(speechSpans({{2000, 2500}, {0, 1000}, {1999, 1999}, {5000, 4000}}),
            (std::vector<SpeechSpan>{{0, 1000}, {2000, 2500}}));
  EXPECT_EQ(speechSpans({{0, 1000}, {1999, 2500}}), (std::vector<SpeechSpan>{{0, 2500}}));
  EXPECT_EQ(speechSpans({{0, 1000}, {2000, 2500}}).size(), 2u);
}

TEST(CameraPresence, HidesTheCameraInLongSilencesOnly) {
  const std::vector<SpeechSpan> speech{{4000, 6000}, {12000, 14000}, {15000, 16000}};
  struct Case {
    double at, presence;
  } cases[] = {
      {0, 0},     {3399, 0},     {3550, 0.5},  {3700, 1},  // a silence at the start is hidden, fading in
      {5000, 1},  {6499, 1},     {6650, 0.5},  {6800, 0},  // fading out after speech
      {11400, 0}, {11550, 0.5},  {11700, 1},               // and in before the next
      {14500, 1},                                          // a short silence keeps the camera
      {16650, 0.5}, {21999, 0},                            // no fade in at the end of the edit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_NEAR(cameraPresence(speech, c.at, 22000), c.presence, 1e-9);
  }
  EXPECT_EQ(cameraPresence({{0, 1000}}, 2500, 3500), 1);  // a silence under 3 s
}

TEST(LookRules, DipsHideOverlaysAndOnlyColourChangesNeedACube) {
  EXPECT_EQ(overlayOpacity(Transition::Kind::dissolve, 0.5), 1);
  const double S = 0.375 * 0.375 * (3 - 2 * 0.375);
  EXPECT_NEAR(overlayOpacity(Transition::Kind::dipBlack, 0.5), (1 - S) * 0.5, 1e-12);
  EXPECT_NEAR(overlayOpacity(Transition::Kind::dipWhite, 0), 1, 1e-12);
  EXPECT_NEAR(overlayOpacity(Transition::Kind::dipWhite, 1), 1, 1e-12);

  struct Case {
    const char* grade;
    bool cube;
  } cases[] = {
      {R"({"vignette":0.4,"grain":0.2,"bloom":0.1})", false},
      {R"({"look":"warm","intensity":0})", false},
      {R"({"look":"warm","intensity":0.3})", true},
      {R"({"exposure":0.1})", true},
      {R"({"lut":"assets/luts/a.cube","lutAmount":0})", false},
      {R"({"lut":"assets/luts/a.cube"})", true},
      {R"({"inputCurve":"log"})", true},
      {R"({"match":{}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grade);
    EXPECT_EQ(gradeChangesColour(Grade{parseJson(c.grade)}), c.cube);
  }
}

TEST(LookRules, VariablesOfPaletteAndBrandAndTheAngleAtATime) {
  EXPECT_EQ(paletteVariables(StylePalette{parseJson(R"({"primary":"#112233","accent":"#445566"})")}),
            (CompositionVariables{{"brand-primary", "#112233"}, {"brand-accent", "#445566"}}));
  const auto brand = brandOfMemory(parseJson(R"({"preferences":{"brand":{"primary":"#abcdef","font":"Inter","name":"Ann"}}})"));
  ASSERT_TRUE(brand);
  EXPECT_EQ(brand->variables(), (CompositionVariables{{"brand-primary", "#abcdef"}, {"brand-font", "Inter"}}));
  EXPECT_FALSE(brandOfMemory(parseJson(R"({"preferences":{}})")));
  EXPECT_FALSE(brandOfMemory(parseJson(R"({"preferences":{"brand":{"primary":3}}})")));
  EXPECT_FALSE(brandOfMemory(parseJson("[]")));

  Multicam m;
  m.switches = {{1000, "camera-2.mov", std::nullopt, std::nullopt}, {3000, "camera.mov", "camera-2.mov", Multicam::Pair::inset}};
  m.offsets = std::map<std::string, double>{{"camera-2.mov", -250}, {"camera.mov", 99}};
  EXPECT_EQ(cameraAt(m, 999), "camera.mov");
  EXPECT_EQ(cameraAt(m, 1000), "camera-2.mov");
  EXPECT_EQ(activeSwitch(m, 5000)->partner, "camera-2.mov");
  EXPECT_EQ(activeSwitch(m, 10), nullptr);
  EXPECT_EQ(angleOffset(m, "camera-2.mov"), -250);
  EXPECT_EQ(angleOffset(m, "camera.mov"), 0);
  EXPECT_EQ(angleOffset(m, "camera-3.mov"), 0);
}

Word word(std::string text, double start, double end) { return Word{std::move(text), start, end, {}, {}}; }

TEST(CaptionPages, MapThroughSegmentsAndBreakIntoPages) {
  Timeline t;
  t.sourceDurationMs = 20000;
  Timeline::Segment a, b;
  a.id = "a", a.sourceStartMs = 0, a.sourceEndMs = 4000;
  b.id = "b", b.sourceStartMs = 10000, b.sourceEndMs = 14000, b.speed = 2;
  t.segments = {a, b};
  const std::vector<Word> words{word("Hello", 100, 400), word("cut", 5000, 5200), word("fast", 10500, 11000),
                                word("edge", 3800, 4100)};
  const auto mapped = mapToTimeline(words, t, false);
  ASSERT_EQ(mapped.size(), 3u);
  EXPECT_EQ(mapped[1], (CaptionWord{"fast", 4000 + 250, 4000 + 500}));
  EXPECT_EQ(mapped[2], (CaptionWord{"edge", 3800, 4000}));  // clamped to its segment
  t.segments[1].hidesCaptions = true;
  EXPECT_EQ(mapToTimeline(words, t, true).size(), 2u);
  EXPECT_EQ(mapToTimeline(words, t, false).size(), 3u);

  // Sentence ends, long silences, word limits and clause marks start pages.
  std::vector<CaptionWord> w;
  double at = 0;
  for (const char* text : {"One", "two.", "Three", "four", "five,", "six", "seven"}) {
    w.push_back({text, at, at + 200});
    at += 250;
  }
  w.push_back({"late", at + 700, at + 900});
  CaptionPaging limits;
  const auto pages = paginate(w, limits);
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[0].text(), "One two.");
  EXPECT_EQ(pages[1].text(), "Three four five,");
  EXPECT_EQ(pages[2].text(), "six seven");
  EXPECT_EQ(pages[3].text(), "late");
  EXPECT_EQ(pages[0].endMs, pages[1].startMs);  // 400 ms after, cut at the next page
  EXPECT_EQ(pages[3].endMs, w.back().endMs + 400);
  limits.maxWords = 2;
  EXPECT_EQ(paginate(w, limits)[1].text(), "Three four");
  limits.maxWords = 8;
  limits.maxCharacters = 10;
  EXPECT_EQ(paginate(w, limits)[1].text(), "Three four");

  const CaptionLook look = CaptionLook::of(CaptionStyle{parseJson(R"({"preset":"bold","size":1,"words":3,"y":0.99})")});
  EXPECT_EQ(look.maxWords, 3);
  EXPECT_EQ(look.verticalPosition, 0.92);
  EXPECT_EQ(CaptionLook::of(CaptionStyle{parseJson(R"({"preset":"x","size":1,"position":"top"})")}).verticalPosition, 0.16);
}

TEST(CaptionPages, UnpunctuatedTextBreaksAtPauses) {
  std::vector<CaptionWord> w;
  const double starts[] = {0, 200, 400, 600, 1180, 1400};
  for (double s : starts) w.push_back({"word", s, s + 150});
  const auto pages = paginate(w, {});
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].words.size(), 4u);
}

TEST(FrameSequence, FrameAtATime) {
  const FrameSequence seq{10, {"a.png", "b.png", "c.png"}};
  EXPECT_EQ(seq.frameURL(-50), "a.png");
  EXPECT_EQ(seq.frameURL(199), "b.png");
  EXPECT_EQ(seq.frameURL(5000), "c.png");
  EXPECT_FALSE(FrameSequence{}.frameURL(0));
}

}  // namespace
}  // namespace brevanto
