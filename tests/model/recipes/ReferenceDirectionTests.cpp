// A direction written from a reference video's measurements.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/recipes/ReferenceDirection.h"

namespace brevanto {
namespace {

using ReferenceAnalyzer::Stats;

// Baseline for both tests. The table changes a few fields of it per row and leaves the rest, so a
// new value here can move rows that never mention it: the "top" captions row still expects the 3
// words set below.
Stats measured() {
  Stats s;
  s.name = "Clip";
  s.seconds = 45;
  s.width = 1920;
  s.height = 1080;
  s.cuts = {1.5, 4, 8};
  s.faceShare = 0.7;
  s.faceHeight = 0.3;
  s.faceCenterY = 0.5;
  s.captionShare = 0.5;
  s.captionWords = 3;
  s.captionCenterY = 0.8;
  s.words = 120;
  s.speechSeconds = 40;
  s.hookWords = 7;
  return s;
}

TEST(ReferenceDirection, FromFixedMeasurements) {
  const Direction d = ReferenceAnalyzer::direction(measured());
  EXPECT_EQ(d.id, "ref-clip");
  EXPECT_EQ(d.title, "Like Clip");
  // Three cuts make four shots, and 45 / 4 = 11.25 s is printed with one decimal as 11.2.
  EXPECT_EQ(d.promise, "45 s, talking to camera, face large, a cut every 11.2 s.");
  EXPECT_EQ(d.aspect, (std::vector<std::string>{"16:9"}));
  EXPECT_EQ(d.platformTargets, (std::vector<std::string>{"YouTube"}));
  // 120 words in 40 s of speech, not in the 45 s of the clip: 120 × 60 / 40 = 180.
  EXPECT_EQ(d.wpm, 180);
  // ASSERT rather than EXPECT, because the lines below index beats 0 to 2 and would read past a
  // shorter list.
  ASSERT_EQ(d.beatTemplate.size(), 3u);
  // T = 180 × 45 / 60 = 135; the body gets 135 − 7 − 12.
  EXPECT_EQ(d.beatTemplate[0].maxWords, 7);
  EXPECT_EQ(d.beatTemplate[1].maxWords, 116);
  EXPECT_EQ(d.beatTemplate[2].maxWords, 12);
  EXPECT_EQ(d.beatTemplate[1].cueTypes, (std::vector<std::string>{"camera"}));
  EXPECT_EQ(d.scenePacing, "a cut every 11.2 s; first cut at 1.5 s");
  // Counts the cuts and not the shots: 3 × 60 / 45 = 4 a minute.
  EXPECT_EQ(d.cutDensity, 4);
  EXPECT_EQ(d.captionStyle, "3 words at a time, near the bottom");
  EXPECT_EQ(d.transitions, "mostly cuts");
  EXPECT_EQ(d.graphicsKit, "talking to camera, face large");
  EXPECT_EQ(d.reviewChecklist,
            (std::vector<std::string>{"Keep about 4 visual changes a minute", "Hook within 7 words"}));
  EXPECT_EQ(Direction::fromJson(d.toJson()), d) << "it reads back from the directions file";
}

TEST(ReferenceDirection, EdgeCasesOfEachMeasure) {
  // Rows sit on or beside the value where a result switches. Speech of 5 s gives the fixed 150 wpm
  // despite its 500 words, while 80 words in 20 s are measured as 240. With 30 s of speech and no
  // words the pace is 1, not 0. An id keeps 40 characters of the name after "ref-", 44 in all, and
  // isn't trimmed again after the cut, so it may end in a dash.
  struct Case {
    const char* name;
    // Plain function pointers, so the lambdas of a row can't capture anything; whatever a row
    // needs has to come from its argument.
    void (*change)(Stats&);
    bool (*holds)(const Direction&);
  } cases[] = {
      {"tall", [](Stats& s) { s.width = 1080, s.height = 1920; },
       [](const Direction& d) {
         return d.aspect[0] == "9:16" && d.platformTargets == std::vector<std::string>{"Reels", "Shorts", "TikTok"};
       }},
      {"4:5", [](Stats& s) { s.width = 1080, s.height = 1350; },
       [](const Direction& d) { return d.aspect[0] == "4:5"; }},
      {"square", [](Stats& s) { s.width = 1080, s.height = 1080; },
       [](const Direction& d) { return d.aspect[0] == "1:1"; }},
      {"height 1 uses the width", [](Stats& s) { s.width = 0.5, s.height = 1; },
       [](const Direction& d) { return d.aspect[0] == "9:16"; }},
      {"5 s of speech is too little", [](Stats& s) { s.speechSeconds = 5, s.words = 500; },
       [](const Direction& d) { return d.wpm == 150; }},
      {"80 words in 20 s", [](Stats& s) { s.speechSeconds = 20, s.words = 80; },
       [](const Direction& d) { return d.wpm == 240; }},
      {"no words at all keeps a pace", [](Stats& s) { s.speechSeconds = 30, s.words = 0; },
       [](const Direction& d) { return d.wpm == 1; }},
      {"stage row", [](Stats& s) { s.faceHeight = 0.2, s.faceCenterY = 0.6; },
       [](const Direction& d) {
         // The face share stays at the baseline 0.7. A smaller face centred below the middle is
         // what brings the stage layout and puts the graphic cue ahead of the camera.
         return d.graphicsKit == "you low in the frame with a stage above (Stage + card)" &&
                d.beatTemplate[0].cueTypes == std::vector<std::string>{"graphic", "camera"};
       }},
      {"mixed", [](Stats& s) { s.faceShare = 0.3, s.faceCenterY = 0.7; },
       [](const Direction& d) { return d.graphicsKit == "camera and screen mixed"; }},
      {"little face", [](Stats& s) { s.faceShare = 0.1; },
       [](const Direction& d) {
         // At a share of 0.1 the body asks for no camera cue at all.
         return d.beatTemplate[1].cueTypes == std::vector<std::string>{"screen", "broll"};
       }},
      {"captions at 0.35", [](Stats& s) { s.captionShare = 0.35; },
       [](const Direction& d) { return d.captionStyle == "few or no burned-in captions"; }},
      {"1.4 words", [](Stats& s) { s.captionWords = 1.4, s.captionCenterY = 0.66; },
       [](const Direction& d) { return d.captionStyle == "1 word at a time, mid-frame"; }},
      {"top", [](Stats& s) { s.captionCenterY = 0.4; },
       [](const Direction& d) { return d.captionStyle == "3 words at a time, near the top"; }},
      {"short hook", [](Stats& s) { s.hookWords = 4; },
       [](const Direction& d) { return d.beatTemplate[0].maxWords == 4; }},
      {"long hook", [](Stats& s) { s.hookWords = 25; },
       [](const Direction& d) { return d.beatTemplate[0].maxWords == 10; }},
      {"a 10 s clip at 120 wpm keeps 8 body words",
       [](Stats& s) { s.seconds = 10, s.speechSeconds = 60, s.words = 120, s.hookWords = 0; },
       [](const Direction& d) { return d.beatTemplate[1].maxWords == 8; }},
      {"no cuts", [](Stats& s) { s.seconds = 30, s.cuts.clear(); },
       [](const Direction& d) {
         // Without cuts the clip is one shot, so both the interval and the first cut fall back to
         // its full 30 s; the empty cut list must be neither read nor divided by.
         return d.scenePacing == "a cut every 30.0 s; first cut at 30.0 s" && d.cutDensity == 0 &&
                d.reviewChecklist[0] == "Keep about 0 visual changes a minute" && d.transitions == "mostly cuts";
       }},
      {"sampled 600 of 900 s",
       [](Stats& s) {
         // Rates are taken over the 600 s analyzed: 119 cuts make 120 shots of 5.0 s, and 11.9
         // cuts a minute round to 12. Over the full 900 s they would be 7.5 s and 8.
         s.seconds = 900, s.analyzedSeconds = 600;
         // All at the same time on purpose, as this row checks only results that depend on how
         // many cuts there are.
         s.cuts.assign(119, 1.0);
       },
       [](const Direction& d) {
         return d.cutDensity == 12 && d.promise.starts_with("900 s, ") && d.promise.ends_with("5.0 s.");
       }},
      {"a name with accents", [](Stats& s) { s.name = "Café Tour 2024!"; },
       [](const Direction& d) { return d.id == "ref-café-tour-2024" && d.title == "Like Café Tour 2024!"; }},
      {"a long name", [](Stats& s) { s.name = std::string(60, 'a'); },
       [](const Direction& d) { return d.id.size() == 44; }},
      {"a long name cut at its 40th character, a dash",
       [](Stats& s) { s.name = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa tour"; },
       [](const Direction& d) { return d.id == "ref-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-"; }},
      {"nothing but signs", [](Stats& s) { s.name = "!!"; }, [](const Direction& d) { return d.id == "ref-"; }},
      {"a clip under half a second", [](Stats& s) { s.seconds = 0.3; },
       [](const Direction& d) { return d.defaultDurationS == 1; }},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row, so that no change carries over into the next.
    Stats s = measured();
    c.change(s);
    const Direction d = ReferenceAnalyzer::direction(s);
    // A row answers only true or false, so the whole direction is printed to show which part of it
    // was off.
    EXPECT_TRUE(c.holds(d)) << c.name << ": " << dumpPretty(d.toJson());
    // The edge values have to be readable too, such as a pace of 1 or the 1 s duration given to a
    // 0.3 s clip.
    EXPECT_NO_THROW(Direction::fromJson(d.toJson())) << c.name;
  }
}

}  // namespace
}  // namespace brevanto
