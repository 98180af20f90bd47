/*
 * Checks how spoken words become a volume envelope for a music bed. Words are first gathered into
 * padded speech spans, close spans are merged, and the keyframes then combine the bed's fades with
 * a lower level during speech. Each stage is tested on its own with literal times in milliseconds,
 * so a failure points to the stage that changed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/edit/AudioPlan.h"
#include "support/Words.h"

namespace brevanto {
namespace {

using Keys = std::vector<AudioPlan::Keyframe>;
using Spans = std::vector<MsRange>;

// The two levels are fixed, so in the expected keyframes 0.5 always means full level and 0.1 means
// lowered under speech.
MusicBed bed(bool ducks, double fadeInMs, double fadeOutMs) {
  MusicBed b;
  b.volume = 0.5;
  b.duckedVolume = 0.1;
  b.ducks = ducks;
  b.fadeInMs = fadeInMs;
  b.fadeOutMs = fadeOutMs;
  return b;
}

TEST(AudioPlan, SpeechSpansFromWordsInTheirOrder) {
  using testing::word;
  const std::vector<Word> close{word("a", 0, 400), word("b", 900, 1300)};
  // The words are 500 ms apart, within the 700 ms limit, so they share one span. The 150 ms
  // padding gives 1300 + 150 = 1450 at the end, while the start stops at 0 instead of going
  // negative.
  EXPECT_EQ(AudioPlan::speechSpans(close, 700, 150), (Spans{{0, 1450}}));
  const std::vector<Word> apart{word("a", 0, 400), word("b", 1500, 1800)};
  EXPECT_EQ(AudioPlan::speechSpans(apart, 700, 150), (Spans{{0, 550}, {1350, 1950}}));
  // Not sorted first: a word before the last stretch joins it without moving its start.
  const std::vector<Word> backwards{word("a", 5000, 5400), word("b", 1000, 1200)};
  EXPECT_EQ(AudioPlan::speechSpans(backwards, 700, 150), (Spans{{4850, 5550}}));
  EXPECT_TRUE(AudioPlan::speechSpans({}, 700, 150).empty());
}

TEST(AudioPlan, MergingSortsAndJoinsCloseStretches) {
  EXPECT_EQ(AudioPlan::merged({{12000, 13000}, {10000, 11000}}, 1500), (Spans{{10000, 13000}}));
  // A gap of exactly 1500 ms is not joined: only gaps below the limit are.
  EXPECT_EQ(AudioPlan::merged({{10000, 11000}, {12500, 13000}}, 1500), (Spans{{10000, 11000}, {12500, 13000}}));
  // The second stretch lies inside the first, so the merged end must stay at the later 5000 and
  // not fall back to 2000.
  EXPECT_EQ(AudioPlan::merged({{0, 5000}, {1000, 2000}}, 0), (Spans{{0, 5000}}));
}

TEST(AudioPlan, Envelopes) {
  struct Case {
    const char* name;
    MusicBed bed;
    Spans speech;
    double durationMs;
    Keys expected;
  };
  // The level moves over 250 ms outside the speech: for speech from 10000 to 20000 it starts down
  // at 9750 and is back up at 20250. Fades win over ducks, so a duck reaching into a fade is cut
  // at its edge, and the fade then runs to or from the lowered level.
  const std::vector<Case> cases = {
      {"no length", bed(true, 1000, 1000), {}, 0, {}},
      {"a negative length", bed(false, 1000, 1000), {}, -5, {}},
      {"a bed that does not duck",
       bed(false, 2000, 3000),
       {{10000, 20000}},
       60000,
       {{0, 0}, {2000, 0.5}, {57000, 0.5}, {60000, 0}}},
      {"fades held to a third", bed(false, 5000, 5000), {}, 3000, {{0, 0}, {1000, 0.5}, {2000, 0.5}, {3000, 0}}},
      {"no fade-in replaces the silent start", bed(false, 0, 1000), {}, 9000, {{0, 0.5}, {8000, 0.5}, {9000, 0}}},
      {"one duck",
       bed(true, 1000, 2000),
       {{10000, 20000}},
       60000,
       {{0, 0}, {1000, 0.5}, {9750, 0.5}, {10000, 0.1}, {20000, 0.1}, {20250, 0.5}, {58000, 0.5}, {60000, 0}}},
      {"stretches under 1.5 s apart are one duck",
       bed(true, 0, 0),
       {{10000, 11000}, {12000, 13000}},
       60000,
       {{0, 0.5}, {9750, 0.5}, {10000, 0.1}, {13000, 0.1}, {13250, 0.5}, {60000, 0.5}}},
      {"speech from the start is lowered from the end of the fade-in",
       bed(true, 1000, 0),
       {{500, 5000}},
       30000,
       {{0, 0}, {1000, 0.1}, {5000, 0.1}, {5250, 0.5}, {30000, 0.5}}},
      {"without a fade-out the level holds to the end",
       bed(true, 0, 0),
       {{58000, 70000}},
       60000,
       {{0, 0.5}, {57750, 0.5}, {58000, 0.1}, {60000, 0.1}}},
      {"speech into the fade-out",
       bed(true, 0, 2000),
       {{27000, 31000}},
       30000,
       {{0, 0.5}, {26750, 0.5}, {27000, 0.1}, {28000, 0.1}, {30000, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AudioPlan::keyframes(c.bed, c.speech, c.durationMs, 250), c.expected);
  }
}

}  // namespace
}  // namespace brevanto
