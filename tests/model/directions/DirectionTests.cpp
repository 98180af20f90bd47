// Directions: the built-in table and the Director's formats, lookup, fitting a beat
// template to a length, the instruction text, beat layouts and the JSON form.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/directions/Direction.h"

namespace brevanto {
namespace {

// Reduces a template to its word limits in beat order, so a fitted template can be compared with a
// plain list of numbers.
std::vector<std::int64_t> budgets(const std::vector<Direction::BeatSlot>& beats) {
  std::vector<std::int64_t> out;
  for (const auto& b : beats) out.push_back(b.maxWords);
  return out;
}

// Without seconds the beat is untimed, which matters to scaledBeats: beat lengths are scaled only
// when every beat has one.
Direction::BeatSlot slot(std::string role, std::int64_t words, std::optional<double> seconds = std::nullopt) {
  Direction::BeatSlot s;
  s.role = std::move(role);
  s.maxWords = words;
  s.seconds = seconds;
  return s;
}

// The default of 150 WPM is 2.5 words a second, which keeps the expected numbers easy to work out
// by hand: 10 s hold 25 words.
Direction withBeats(std::vector<Direction::BeatSlot> beats, std::int64_t wpm = 150) {
  Direction d;
  d.id = "test";
  d.title = "Test";
  d.wpm = wpm;
  d.beatTemplate = std::move(beats);
  return d;
}

TEST(Directions, FourteenBuiltInsInOrderThenTheDirectorsFive) {
  std::vector<std::string> ids;
  for (const auto& d : Direction::presets()) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"product-launch", "feature-tour", "tutorial", "hype-teaser", "changelog",
                                           "founder-story", "calm-explainer", "explainer-916", "promo", "found-this",
                                           "showcase", "before-after", "explainer-scenes", "freestyle"}));
  const Direction& launch = Direction::presets().front();
  EXPECT_EQ(launch.title, "Product launch");
  EXPECT_EQ(launch.aspect, (std::vector<std::string>{"16:9", "9:16"}));
  // These add up to 162 words, slightly more than the 160 that 60 s at 160 WPM hold, so fitting to
  // the direction's own length already scales by a little under 1.
  EXPECT_EQ(budgets(launch.beatTemplate), (std::vector<std::int64_t>{10, 25, 25, 35, 35, 20, 12}));
  EXPECT_EQ(launch.music, (Direction::Music{"upbeat, building", {110, 128}, true}));
  EXPECT_EQ(launch.zoom, (Direction::Zoom{"script", 250, 500}));
  EXPECT_FALSE(launch.director || launch.palette || launch.graphicsKit);
  EXPECT_FALSE(Direction::presets()[3].music.duck) << "the hype teaser's music is not ducked";
  EXPECT_TRUE(Direction::presets()[7].graphicsKit) << "the 9:16 explainer names its graphics";

  // Only the feature tour and the founder story carry Director shots among the built-ins.
  for (const auto& d : Direction::presets()) {
    SCOPED_TRACE(d.id);
    const bool filmed = d.id == "feature-tour" || d.id == "founder-story";
    EXPECT_EQ(d.director.has_value(), filmed);
    // Checked beat by beat: a filmed preset needs shots in each beat, and the others must have
    // none at all.
    for (const auto& beat : d.beatTemplate) EXPECT_EQ(!beat.shots.empty(), filmed);
  }
  ASSERT_EQ(Direction::directorFormats().size(), 5u);
  for (const auto& d : Direction::directorFormats()) {
    SCOPED_TRACE(d.id);
    ASSERT_TRUE(d.director);
    double seconds = 0;
    for (const auto& beat : d.beatTemplate) {
      // ASSERT rather than EXPECT because the optional is dereferenced on the next line.
      ASSERT_TRUE(beat.seconds);
      seconds += *beat.seconds;
      EXPECT_FALSE(beat.shots.empty());
    }
    EXPECT_DOUBLE_EQ(seconds, d.defaultDurationS) << "the beats fill the format's length";
    EXPECT_EQ(Direction::fromJson(d.toJson()), d) << "a format reads back as it was written";
  }
  // The additions replace only those two, in place.
  std::vector<Direction> plain{withBeats({slot("hook", 3)})};
  // The id alone selects which directions get the additions. This one has a single beat, so it
  // also shows that a template shorter than the additions is accepted.
  plain[0].id = "feature-tour";
  plain.push_back(withBeats({slot("hook", 3)}));
  const auto added = DirectorInfo::addDirectorData(plain);
  EXPECT_TRUE(added[0].director);
  // The second direction keeps the id "test" and must come back equal in every compared field.
  EXPECT_EQ(added[1], plain[1]);
}

TEST(Directions, LookupIsExactBuiltInFirstThenTheDirectors) {
  ASSERT_TRUE(Direction::find("freestyle"));
  EXPECT_EQ(Direction::find("freestyle")->title, "Freestyle");
  EXPECT_FALSE(Direction::find("Freestyle"));
  // An empty id is an ordinary miss, not an error.
  EXPECT_FALSE(Direction::find(""));
  const std::string format = Direction::directorFormats().front().id;
  // The Director's formats are found by the same call as the presets, though presets() does not
  // list them.
  ASSERT_TRUE(Direction::find(format));
  EXPECT_TRUE(Direction::find(format)->director);
}

TEST(Directions, WordBudgetsFitTheLength) {
  const Direction launch = *Direction::find("product-launch");
  const Direction freestyle = *Direction::find("freestyle");
  struct Case {
    const char* name;
    // A reference, so launch and freestyle have to be declared before the table and outlive it.
    const Direction& direction;
    double seconds;
    std::vector<std::int64_t> want;
  } cases[] = {
      {"its own length (34.5 rounds up)", launch, 60, {10, 25, 25, 35, 35, 20, 12}},
      {"half", launch, 30, {10, 10, 10, 15, 15, 8, 12}},
      {"double", launch, 120, {10, 53, 53, 75, 75, 43, 12}},
      {"a quarter at least, more than 10 s can hold", launch, 10, {10, 6, 6, 9, 9, 5, 12}},
      {"long", freestyle, 300, {10, 728, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Hook and cta keep 10 and 12 words; the other beats share what is left. At 30 s there are 80
    // words, so 58 remain for beats totalling 140, a factor of about 0.414: 25 becomes 10, 35
    // becomes 15 and 20 becomes 8. At 10 s only about 4.7 words remain, so the factor stops at
    // 0.25 and 25 becomes 6. At 300 s the single freestyle body gets 750 - 22 = 728.
    EXPECT_EQ(budgets(c.direction.scaledBeats(c.seconds)), c.want);
  }
  // Hook and cta alone keep their budgets; an empty template stays empty.
  const Direction fixed = withBeats({slot("hook", 10), slot("cta", 12)});
  for (const double s : {1.0, 60.0, 3600.0})
    EXPECT_EQ(budgets(fixed.scaledBeats(s)), (std::vector<std::int64_t>{10, 12}));
  // No beats means nothing to share the words among; the result is empty and no sum of zero is
  // divided by.
  EXPECT_TRUE(withBeats({}).scaledBeats(60).empty());
  // 10 words at a quarter are 2.5, rounded to 3 and raised to 4; a budget of 0 stays.
  EXPECT_EQ(budgets(withBeats({slot("hook", 10), slot("body", 10), slot("aside", 0)}, 150).scaledBeats(1)),
            (std::vector<std::int64_t>{10, 4, 0}));
}

TEST(Directions, FixedBeatLengthsAndTheirShotsScale) {
  // The lengths add up to 25 s, of which hook and cta take 5 and the two middle beats 20.
  auto timed = withBeats({slot("hook", 5, 3), slot("a", 20, 10), slot("b", 20, 10), slot("cta", 5, 2)});
  std::vector<double> seconds;
  for (const auto& b : timed.scaledBeats(30)) seconds.push_back(*b.seconds);
  // Hook and cta keep their 3 s and 2 s. The remaining 25 s are spread over 20 s of middle beats,
  // a factor of 1.25, so 10 becomes 12.5.
  EXPECT_EQ(seconds, (std::vector<double>{3, 12.5, 12.5, 2}));
  seconds.clear();
  for (const auto& b : timed.scaledBeats(6)) seconds.push_back(*b.seconds);
  ASSERT_EQ(seconds.size(), 4u);
  // At 6 s the fixed beats would leave 1 s for the two in the middle, so all four are scaled by
  // 6/25 = 0.24 instead: 3 becomes 0.72, 10 becomes 2.4 and 2 becomes 0.48.
  EXPECT_NEAR(seconds[0], 0.72, 1e-9);
  EXPECT_NEAR(seconds[1], 2.4, 1e-9);
  EXPECT_NEAR(seconds[3], 0.48, 1e-9) << "with little room every beat is scaled, the fixed ones too";

  // A missing length makes the total unknown, so no factor can be worked out and the lengths given
  // stay as they are.
  timed.beatTemplate[2].seconds.reset();
  const auto untouched = timed.scaledBeats(30);
  for (std::size_t i = 0; i < untouched.size(); ++i)
    EXPECT_EQ(untouched[i].seconds, timed.beatTemplate[i].seconds) << "one beat without seconds: none change";

  // Shots: 5 words by a half is 2.5, rounded to 3; 4 words give 2, raised to 3.
  auto shots = withBeats({slot("hook", 0, 0), slot("a", 10, 10)});
  for (const std::int64_t words : {5, 4}) {
    ShotSpec shot;
    shot.id = "s";
    shot.seconds = 10;
    shot.words = words;
    shots.beatTemplate[1].shots.push_back(shot);
  }
  // A shot without a word budget must stay without one; the minimum of 3 applies only where a
  // number was given.
  shots.beatTemplate[1].shots.push_back(ShotSpec{.id = "n", .seconds = 10, .source = "screen"});
  // The hook takes 0 s, so the second beat goes from 10 s to 5 s and its shots follow with the
  // same factor of 0.5.
  const auto half = shots.scaledBeats(5)[1];
  EXPECT_EQ(half.shots[0].words, 3);
  EXPECT_EQ(half.shots[1].words, 3);
  EXPECT_EQ(half.shots[2].words, std::nullopt);
  EXPECT_DOUBLE_EQ(half.shots[0].seconds, 5);
}

TEST(Directions, InstructionText) {
  const Direction launch = *Direction::find("product-launch");
  const std::string text = launch.promptText();
  EXPECT_EQ(text, launch.promptText(60)) << "without seconds, the direction's own length";
  // Compared whole, so any change in wording, order or punctuation shows up here. Seconds come
  // from words at 160 WPM: 10 words are 3.75 s, shown as 4; 20 are 7.5, shown as 8; 12 are 4.5,
  // shown as 4 because halves go to the even number.
  EXPECT_EQ(text,
            "Direction: Product launch (product-launch): Reveal it, show it working, say why now.\n"
            "Length 60 s at 160 WPM ≈ 160 spoken words. Shapes: 16:9, 9:16.\n"
            "Beats (role: max words ≈ seconds):\n"
            "- hook: ≤ 10 words ≈ 4 s [camera, graphic], camera full\n"
            "- problem: ≤ 25 words ≈ 9 s [camera, broll], camera split\n"
            "- reveal: ≤ 25 words ≈ 9 s [screen, graphic], camera none\n"
            "- demo: ≤ 35 words ≈ 13 s [screen], camera bubble\n"
            "- demo: ≤ 35 words ≈ 13 s [screen], camera bubble\n"
            "- proof: ≤ 20 words ≈ 8 s [graphic], camera none\n"
            "- cta: ≤ 12 words ≈ 4 s [graphic], camera full\n"
            "Pacing: a cut every 3–4 s, 18 cuts/min. Captions: bold, 1–3 words, centre. Music: upbeat, building, "
            "110–128 BPM, ducked under speech.\n"
            "Transitions: dip cuts on the beat, one whip into the reveal. Zoom: script, lead 250 ms, tail 500 ms. CTA: "
            "end card with the URL.");

  // A beat without cue types or a camera word gets neither the bracketed list nor the camera part,
  // so its line ends after the seconds.
  Direction bare = withBeats({slot("body", 25)});
  bare.music.duck = false;
  bare.promise = "P";
  const std::string plain = bare.promptText(10.9);
  // The printed length is cut to 10, but the words are counted from the full 10.9 s: 10.9 × 2.5 =
  // 27.25, shown as 27. Counting from the cut length would give 25.
  EXPECT_NE(plain.find("Length 10 s at 150 WPM ≈ 27 spoken words."), std::string::npos) << plain;
  EXPECT_NE(plain.find("Music: light, 90–110 BPM.\n"), std::string::npos) << plain;
  // 25 words at 150 WPM are 10 s; 12.5 s rounds to the even 12, as "%.0f" does.
  EXPECT_NE(bare.promptText(10).find("- body: ≤ 25 words ≈ 10 s\n"), std::string::npos) << bare.promptText(10);
  // These beats carry their own seconds, and the length asked for equals them, so the value
  // reaches the rounding unscaled. 12.5 goes down to 12 and 13.5 up to 14, both to the even
  // number.
  EXPECT_NE(withBeats({slot("x", 5, 12.5)}).promptText(12.5).find("≈ 12 s\n"), std::string::npos);
  EXPECT_NE(withBeats({slot("x", 5, 13.5)}).promptText(13.5).find("≈ 14 s\n"), std::string::npos);
  // With no beats the heading stays and the pacing line follows it directly, without an empty
  // line.
  EXPECT_NE(withBeats({}).promptText().find("Beats (role: max words ≈ seconds):\nPacing:"), std::string::npos);

  Direction filmed = withBeats({slot("hook", 5, 4)});
  filmed.beatTemplate[0].shots = {
      ShotSpec{.id = "s01", .seconds = 4, .source = "camera", .size = ShotSize::mcu, .camera = "A", .words = 5},
      ShotSpec{.id = "s02", .seconds = 4, .source = "screen", .camera = "S"}};
  filmed.beatTemplate[0].graphic = GraphicCue{.templateName = "lower-third", .region = "bottom-third"};
  // Asked for at the beat's own 4 s, so nothing is scaled. The camera shot is shown by size and
  // camera, the screen shot by its source, and the graphic follows the shots with its region in
  // brackets.
  EXPECT_NE(filmed.promptText(4).find("; shots: s01 MCU A 4 s, s02 screen 4 s; graphic lower-third (bottom-third)"),
            std::string::npos)
      << filmed.promptText(4);
}

TEST(Directions, BeatLayoutsByTheCameraWord) {
  // Only "split" is tested with both shapes, since it is the one whose layout changes here:
  // stacked in a tall frame, side by side otherwise. Words are matched exactly, so "Split" gives
  // no layout, and neither does "pip", which names a layout and not a camera word.
  struct Case {
    std::optional<std::string> camera;
    bool tall;
    std::optional<SegmentLayout> want;
  } cases[] = {
      {std::nullopt, false, std::nullopt},    {"bubble", false, SegmentLayout::pip},
      {"split", true, SegmentLayout::stack},  {"split", false, SegmentLayout::split},
      {"full", false, SegmentLayout::camera}, {"none", true, SegmentLayout::screen},
      {"Split", false, std::nullopt},         {"pip", false, std::nullopt},
  };
  for (const auto& c : cases) {
    Direction::BeatSlot s;
    s.camera = c.camera;
    EXPECT_EQ(s.layout(c.tall), c.want) << c.camera.value_or("none given");
  }
}

TEST(Directions, JsonDefaultsRequiredKeysAndRanges) {
  // The null music and palette must read like absent keys: music gets its defaults and palette
  // stays unset.
  const Direction read = Direction::fromJson(
      parseJson(R"({"id":"x","title":"X","beatTemplate":[{"role":"hook","maxWords":4}],"music":null,"palette":null})"));
  EXPECT_EQ(read.preview, "freestyle");
  EXPECT_EQ(read.defaultDurationS, 60);
  EXPECT_EQ(read.aspect, (std::vector<std::string>{"16:9"}));
  EXPECT_EQ(read.wpm, 150);
  EXPECT_EQ(read.music, (Direction::Music{"light", {90, 110}, true}));
  EXPECT_EQ(read.zoom, (Direction::Zoom{"click", 300, 600}));
  EXPECT_EQ(read.scenePacing, "a cut every 4–6 s");
  EXPECT_TRUE(read.beatTemplate[0].cueTypes.empty());

  const Json written = read.toJson();
  // Unset optional values are left out when writing, while lists such as cueTypes and shots are
  // written even when empty.
  EXPECT_FALSE(written.contains("palette") || written.contains("graphicsKit") || written.contains("director"));
  EXPECT_TRUE(written["beatTemplate"][0].contains("cueTypes") && written["beatTemplate"][0].contains("shots"));
  EXPECT_FALSE(written["beatTemplate"][0].contains("camera") || written["beatTemplate"][0].contains("seconds"));
  EXPECT_EQ(Direction::fromJson(written), read);

  // A valid template shared by the bad records below, so that each fails for its own reason and
  // not for its beats.
  const std::string beats = R"("beatTemplate":[{"role":"hook","maxWords":4}])";
  // A section may be left out, but once given it must be complete: music without duck and zoom
  // without its tail are refused rather than filled from the defaults. WPM has to be a whole
  // number from 1 to 1000, and the duration must lie above 0 and not beyond 86400.
  for (
      const std::string& bad : {
          std::string(R"({"title":"X",)") + beats + "}",
          std::string(R"({"id":"x",)") + beats + "}",
          std::string(R"({"id":"x","title":"X"})"),
          std::string(R"({"id":"x","title":"X","beatTemplate":[{"role":"hook"}]})"),
          std::string(R"({"id":"x","title":"X","beatTemplate":[{"maxWords":3}]})"),
          std::string(R"({"id":"x","title":"X",)") + beats + R"(,"music":{"mood":"m","bpmRange":[1,2]}})",
          std::string(R"({"id":"x","title":"X",)") + beats + R"(,"zoom":{"mode":"click","leadMs":1}})",
          std::string(R"({"id":"x","title":"X",)") + beats + R"(,"wpm":"fast"})",
          std::string(R"({"id":"x","title":"X",)") + beats + R"(,"wpm":0})",
          std::string(R"({"id":"x","title":"X",)") + beats + R"(,"wpm":1001})",
          std::string(R"({"id":"x","title":"X",)") + beats + R"(,"wpm":150.5})",
          std::string(R"({"id":"x","title":"X",)") + beats + R"(,"defaultDurationS":0})",
          std::string(R"({"id":"x","title":"X",)") + beats + R"(,"defaultDurationS":86400.5})",
          std::string(
              R"({"id":"x","title":"X","beatTemplate":[{"role":"a","maxWords":3,"shots":[{"id":"s","seconds":1,"source":"camera","size":"huge"}]}]})"),
      }) {
    EXPECT_THROW(Direction::fromJson(parseJson(bad)), DecodingError) << bad;
  }
  // Both upper limits belong to the allowed range; 1001 and 86400.5 above are just past them.
  EXPECT_EQ(Direction::fromJson(parseJson(std::string(R"({"id":"x","title":"X",)") + beats +
                                          R"(,"wpm":1000,"defaultDurationS":86400})"))
                .wpm,
            1000);
}

}  // namespace
}  // namespace brevanto
