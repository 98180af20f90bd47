#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/cameras/AutoSwitch.h"
#include "support/Words.h"

namespace brevanto {
namespace {

using testing::word;
using Switches = std::vector<Multicam::Switch>;
using Angles = std::vector<Multicam::Angle>;

const std::string kMain = "camera.mov";
const Multicam::Angle kMainAngle{kMain, true, false, {}};
const Multicam::Angle kA{"a.mov", false, false, {}};
const Multicam::Angle kB{"b.mov", false, false, {}};
const Multicam::Angle kDesk{"desk.mov", false, true, {}};
// Every point cuts: away, back, away ...
const Multicam::AutoCutPreset kEveryPoint{"every", 0, 0, 0};

Multicam::Switch cut(double ms, std::string camera) { return {ms, std::move(camera), std::nullopt, std::nullopt}; }

Multicam::Angle stalled(Multicam::Angle a, double fromSeconds, double toSeconds) {
  a.stalls.push_back({fromSeconds, toSeconds});
  return a;
}

// Words of 300 ms every 500 ms for `seconds`, every fourth ending a sentence: a cut
// point every 2 s, at 1.9 s, 3.9 s ...
std::vector<Word> narration(int seconds, std::map<std::size_t, std::string> texts = {}) {
  std::vector<Word> words;
  for (std::size_t i = 0; i < static_cast<std::size_t>(seconds) * 2; ++i) {
    std::string text = i % 4 == 3 ? "word." : "word";
    if (texts.contains(i)) text = texts[i];
    words.push_back(word(text, i * 500.0, i * 500.0 + 300));
  }
  return words;
}

Switches run(const std::vector<Word>& words, const Angles& angles, const std::vector<MsRange>& kept,
             const Multicam::AutoCutPreset& preset) {
  return autoSwitch(words, angles, kept, preset);
}

TEST(AutoSwitch, NothingWithoutWordsOrAnotherAngle) {
  const auto calm = *Multicam::AutoCutPreset::named("calm");
  EXPECT_TRUE(run({}, {kMainAngle, kA}, {}, calm).empty());
  EXPECT_TRUE(run(narration(60), {kMainAngle}, {}, calm).empty());
  EXPECT_TRUE(run(narration(60), {}, {}, calm).empty());
}

TEST(AutoSwitch, SentenceEndsAndPausesAreCutPoints) {
  const std::vector<Word> words{word("One.", 0, 300), word("two", 300, 600), word("three", 1000, 1300),
                                word("four", 1699, 2000), word("five", 2000, 2300)};
  EXPECT_EQ(run(words, {kMainAngle, kA}, {}, kEveryPoint), (Switches{cut(300, "a.mov"), cut(800, kMain)}));
  // A point in a stretch the edit removed is not used.
  EXPECT_EQ(run(words, {kMainAngle, kA}, {{0, 500}, {900, 2300}}, kEveryPoint), (Switches{cut(300, "a.mov")}));
}

TEST(AutoSwitch, JumpsOfTheEditAreCutPointsThatClearTheirNeighbourhood) {
  const std::vector<Word> words{word("a", 0, 300), word("b", 900, 1200), word("c.", 2200, 2400), word("d", 2400, 2600)};
  const Angles angles{kMainAngle, kA};
  EXPECT_EQ(run(words, angles, {{0, 1000}, {2300, 5000}}, kEveryPoint),
            (Switches{cut(600, "a.mov"), cut(2300, kMain)}));
  EXPECT_EQ(run(words, angles, {{0, 1000}, {1799, 5000}}, kEveryPoint),
            (Switches{cut(600, "a.mov"), cut(2400, kMain)}));
  // A jump needs 1.5 s since the last cut; the sentence end after it is used instead.
  EXPECT_EQ(run(words, angles, {{0, 1000}, {1800, 5000}}, kEveryPoint),
            (Switches{cut(600, "a.mov"), cut(2400, kMain)}));
  // One word has no neighbour: only jumps cut.
  const std::vector<Word> one{word("a", 0, 300)};
  EXPECT_EQ(run(one, angles, {{0, 1000}, {3000, 5000}}, *Multicam::AutoCutPreset::named("calm")),
            (Switches{cut(3000, "a.mov")}));
}

TEST(AutoSwitch, CalmHoldsAndOtherAnglesTakeTurns) {
  const auto calm = *Multicam::AutoCutPreset::named("calm");
  EXPECT_EQ(run(narration(100), {kMainAngle, kA, kB}, {}, calm),
            (Switches{cut(17900, "a.mov"), cut(23900, kMain), cut(39900, "b.mov"), cut(45900, kMain),
                      cut(61900, "a.mov"), cut(67900, kMain), cut(83900, "b.mov"), cut(89900, kMain)}));
  // A stalls at the first cut-away: B, and the search goes on after B.
  EXPECT_EQ(run(narration(100), {kMainAngle, stalled(kA, 17, 18), kB}, {}, calm),
            (Switches{cut(17900, "b.mov"), cut(23900, kMain), cut(39900, "a.mov"), cut(45900, kMain),
                      cut(61900, "b.mov"), cut(67900, kMain), cut(83900, "a.mov"), cut(89900, kMain)}));
  // Every angle stalls there: no cut, and the next point is tried as if none had been.
  EXPECT_EQ(run(narration(30), {kMainAngle, stalled(kA, 17, 18), stalled(kB, 22, 23)}, {}, calm),
            (Switches{cut(19900, "a.mov"), cut(25900, kMain)}));
}

TEST(AutoSwitch, PointingWordsGoToTheDeskViewWhenItIsFree) {
  const auto calm = *Multicam::AutoCutPreset::named("calm");
  // The point at 17.9 s is followed by "Look," within fourteen words.
  const auto words = narration(30, {{45, "\u201CLook,"}});
  EXPECT_EQ(run(words, {kMainAngle, kDesk, kA}, {}, calm), (Switches{cut(17900, "desk.mov"), cut(23900, kMain)}));
  EXPECT_EQ(run(words, {kMainAngle, stalled(kDesk, 20, 21), kA}, {}, calm),
            (Switches{cut(17900, "a.mov"), cut(23900, kMain)}));
  // Too far ahead to count.
  EXPECT_EQ(run(narration(30, {{50, "look"}}), {kMainAngle, kDesk, kA}, {}, calm),
            (Switches{cut(17900, "a.mov"), cut(23900, kMain)}));
  // Only a desk: no cue, no cut.
  EXPECT_TRUE(run(narration(30), {kMainAngle, kDesk}, {}, calm).empty());
}

TEST(AutoSwitch, WithoutAMarkedMainTheMainFileIsAssumed) {
  const std::vector<Word> words{word("One.", 0, 300), word("two.", 300, 600), word("three", 900, 1200)};
  // The only angle given is another one; "camera.mov" shows before the first cut.
  EXPECT_EQ(run(words, {kA}, {}, kEveryPoint), (Switches{cut(300, "a.mov"), cut(750, kMain)}));
}

}  // namespace
}  // namespace brevanto
