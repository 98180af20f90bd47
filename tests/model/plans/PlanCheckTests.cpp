// Checking a storyboard against its recording: each range snapped, padded or refused
// with its message, the hook's quote, overlaps, zooms, templates and the kept length
// against the target.
#include <algorithm>

#include <gtest/gtest.h>

#include "model/plans/PlanCheck.h"
#include "model/transcript/Transcript.h"
#include "support/Words.h"

namespace brevanto {
namespace {

using testing::word;

constexpr double kRecordingMs = 60000;

// "Stop editing by hand." at 1–2.9 s, "alpha" at 10–11 s, nothing from 11 to 45 s,
// "Brevanto cuts" at 45–46 s.
const std::vector<Word> kWords{
    word("Stop", 1000, 1400),    word("editing", 1500, 2000),    word("by", 2100, 2300),     word("hand.", 2400, 2900),
    word("alpha", 10000, 11000), word("Brevanto", 45000, 45600), word("cuts", 45700, 46000),
};

// Without the third argument silent stays unset, which is not equal to false when ranges are
// compared.
PlanRange range(double from, double to, std::optional<bool> silent = std::nullopt) { return {from, to, silent}; }
PlanRange quiet(double from, double to) { return range(from, to, true); }

PlanBeat beat(std::string purpose, std::vector<PlanRange> ranges) {
  return PlanBeat{std::move(purpose), std::move(ranges), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

// Only the length matters to these checks; it is the target when the storyboard does not name its
// own.
VideoBrief brief(double lengthSeconds) {
  return VideoBrief{"Launch", "Developers", lengthSeconds, std::nullopt, {}, {}, std::nullopt};
}

// A storyboard that passes: the said hook (1.9 s) and 28 s of screen-only moments.
Storyboard passing() {
  Storyboard s;
  s.title = "Tour";
  s.hook = PlanHook{"Stop editing by hand.", range(1, 2.9), std::nullopt};
  // Both ranges lie in the wordless stretch from 11 to 45 s. With the hook they keep 1.9 + 18 +
  // 10.1 = 30.0 s, exactly the default target, so a row can change one part without also tripping
  // the length check.
  s.beats = {beat("Problem", {quiet(12, 30)}), beat("Demo", {quiet(31, 41.1)})};
  return s;
}

PlanCheck::Result check(const Storyboard& s, double lengthSeconds = 30,
                        const std::optional<std::set<std::string>>& templates = std::nullopt) {
  // The words and the recording's length are fixed here, so a test varies just the storyboard, the
  // brief's length and the set of known templates.
  return s.validate(brief(lengthSeconds), kWords, templates, kRecordingMs);
}

// A spoken range is fitted to its words: an edge 300 ms inside a word moves to the word's edge,
// one 500 ms inside is refused, and silence beyond 150 ms is trimmed. A silent range is not padded
// or trimmed; it is refused when an edge cuts a word. Edges up to about a millisecond outside the
// recording are clamped before the words are looked at.
TEST(PlanCheckRange, SnapsPadsOrRefusesEachRange) {
  struct Case {
    const char* what;
    PlanRange given;
    // For a refused range this is the given one, except that a clamp made before the refusal
    // stays, as in the silent row that starts at -0.0005 s and comes back from 0.
    PlanRange want;
    std::string problem;  // empty: none
  } cases[] = {
      {"starts 300 ms into its first word: back to its start", range(10.3, 11), range(10, 11), ""},
      {"starts 500 ms into it", range(10.5, 11), range(10.5, 11),
       "Beat 1: starts inside \u201Calpha\u201D (10.0 s\u201311.0 s)."},
      {"2 s of silence before the first word: 150 ms kept", range(8, 11), range(9.85, 11), ""},
      {"1 s of silence after the last word: 150 ms kept", range(10, 12), range(10, 11.15), ""},
      {"ends 300 ms before its last word ends: on to its end", range(10, 10.7), range(10, 11), ""},
      {"ends 500 ms before it", range(10, 10.5), range(10, 10.5),
       "Beat 1: ends inside \u201Calpha\u201D (10.0 s\u201311.0 s)."},
      {"0.29 s", range(20, 20.29), range(20, 20.29), "Beat 1: 20.0 s\u201320.3 s is too short (at least 0.3 s)."},
      {"exactly 0.3 s passes the length step", range(2.0, 2.3), range(2.0, 2.3), ""},
      {"0.5 ms past the end: clamped to it", quiet(58, 60.0005), quiet(58, 60), ""},
      {"2 ms past the end", quiet(58, 60.002), quiet(58, 60.002),
       "Beat 1: 58.0 s\u201360.0 s is outside the recording (0\u201360.0 s)."},
      {"2 ms before the start", quiet(-0.002, 1), quiet(-0.002, 1),
       "Beat 1: -0.0 s\u20131.0 s is outside the recording (0\u201360.0 s)."},
      {"a silent edge inside a word", quiet(10.5, 12), quiet(10.5, 12),
       "Beat 1: 10.5 s\u201312.0 s cuts through \u201Calpha\u201D."},
      {"a silent range through a word comes back clamped", quiet(-0.0005, 1.2), quiet(0, 1.2),
       "Beat 1: 0.0 s\u20131.2 s cuts through \u201CStop\u201D."},
      {"silent edges within 80 ms of the word's", quiet(9.95, 11.05), quiet(9.95, 11.05), ""},
      {"spoken over pure silence", range(30, 32), range(30, 32),
       "Beat 1: nothing is said in 30.0 s\u201332.0 s; use times from get_transcript, or mark a screen-only moment "
       "silent: true."},
      {"spoken with silent false comes back without it", range(10, 11, false), range(10, 11), ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    // The comparison includes the silent flag, so a spoken range given with false has to come back
    // with it unset. The row of exactly 0.3 s also guards the limit against rounding: as doubles,
    // 2.3 - 2.0 is a little less than 0.3.
    EXPECT_EQ(Storyboard::checkRange("Beat 1", c.given, kWords, kRecordingMs, problems), c.want) << c.what;
    EXPECT_EQ(problems, c.problem.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.problem}) << c.what;
  }
}

TEST(PlanCheck, APassingStoryboardComesBackNormalisedWithItsLengths) {
  Storyboard s = passing();
  // Silence is trimmed on both sides: 1.0 - 0.15 = 0.85 and 2.9 + 0.15 = 3.05, which leaves 2.2 s
  // for the hook.
  s.hook.range = range(0.5, 3.2);  // padded to 150 ms around "Stop" … "hand."
  s.targetSeconds = 30;
  auto words = kWords;
  // The check may not rely on its caller having sorted the words by time.
  std::reverse(words.begin(), words.end());  // any order
  const auto result = s.validate(brief(99), words, std::nullopt, kRecordingMs);
  EXPECT_EQ(result.problems, std::vector<std::string>{});
  EXPECT_EQ(result.storyboard.hook.range, range(0.85, 3.05));
  EXPECT_EQ(result.storyboard.title, s.title);
  // The beats are silent ranges, which pass through unchanged.
  EXPECT_EQ(result.storyboard.beats, s.beats);
  // EXPECT_EQ compares doubles exactly, so the sum must not carry a rounding remainder.
  EXPECT_EQ(result.keptSeconds, 30.3);  // 2.2 + 18 + 10.1
  // With the brief's 99 s as the target, 30.3 s would be far too short and the list of problems
  // above would not be empty.
  EXPECT_EQ(result.targetSeconds, 30) << "the storyboard's target over the brief's length";
}

// The whole list is compared, so the order of the messages and repeated messages count. A problem
// found early does not stop the later checks.
TEST(PlanCheck, EveryProblemOfTheStoryboardInItsOrder) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; each one edits a
    // fresh copy of the passing storyboard.
    void (*change)(Storyboard&);
    std::vector<std::string> problems;
    // Left unset, no template name is looked up at all, which is not the same as an empty set.
    std::optional<std::set<std::string>> templates = std::nullopt;
  } cases[] = {
      {"no beats: reported first, the hook and the length still checked",
       [](Storyboard& s) {
         s.beats.clear();
         // The end lies 200 ms before "Stop" ends, near enough to be snapped in a longer range,
         // but the length is refused first and the times stay. One of the four quoted words is
         // said, hence 25%, and the 0.2 s still count as kept.
         s.hook.range = range(1, 1.2);
       },
       {std::string(PlanCheck::noBeats), "Hook: 1.0 s\u20131.2 s is too short (at least 0.3 s).",
        "Hook: only 25% of \u201CStop editing by hand.\u201D is said in 1.0 s\u20131.2 s; quote the transcript.",
        "Keeps 0.2 s; the target is 30 s (27.0\u201333.0 s allowed)."}},
      {"a beat without ranges, and labels of a beat with several",
       [](Storyboard& s) {
         // Inserted in second place, the empty beat pushes the old Demo beat to third, so Proof
         // becomes beat 4. Its ranges are numbered in the messages because it has more than one; a
         // beat with a single range is labelled by its beat number alone.
         s.beats.insert(s.beats.begin() + 1, beat("Demo", {}));
         s.beats.push_back(beat("Proof", {quiet(42, 42.1), quiet(43, 43.2)}));
       },
       {"Beat 2 (Demo) keeps no time.", "Beat 4 range 1: 42.0 s\u201342.1 s is too short (at least 0.3 s).",
        "Beat 4 range 2: 43.0 s\u201343.2 s is too short (at least 0.3 s)."}},
      {"a hook of which only 40 % is said",
       [](Storyboard& s) {
         // From 1 to 2 s "Stop" and "editing" are said, two of the five quoted words, which is
         // 40%.
         s.hook = PlanHook{"Stop editing your videos manually", range(1, 2), std::nullopt};
         // The hook is now 0.9 s shorter; starting this range 0.9 s earlier, just after "alpha",
         // keeps the total at 30.0 s.
         s.beats[0].ranges[0].fromSeconds = 11.1;
       },
       {"Hook: only 40% of \u201CStop editing your videos manually\u201D is said in 1.0 s\u20132.0 s; quote the "
        "transcript."}},
      {"a hook whose words are all said, with more between them", [](Storyboard& s) { s.hook.text = "stop HAND"; }, {}},
      {"a hook text without letters or digits is not quoted",
       [](Storyboard& s) {
         // A dash and an exclamation mark leave no word to look for, so the quote check has
         // nothing to compare even though the range is silent. The range keeps the usual 1.9 s and
         // begins after the last beat ends at 41.1 s.
         s.hook = PlanHook{"\u2014!", quiet(41.2, 43.1), std::nullopt};
       },
       {}},
      {"ranges overlapping by 2 ms",
       [](Storyboard& s) { s.beats[1].ranges[0].fromSeconds = 29.998; },
       {"12.0 s\u201330.0 s and 30.0 s\u201341.1 s overlap; a moment can only be used once."}},
      {"ranges touching exactly", [](Storyboard& s) { s.beats[1].ranges = {quiet(30, 40.1)}; }, {}},
      {"only neighbours in recording order are compared",
       [](Storyboard& s) {
         // Sorted by start, 12–20 is compared with 15–16 and 15–16 with 18–27.7. The overlap of
         // 12–20 with 18–27.7 is not reported, since 15–16 stands between them.
         s.beats[0].ranges = {quiet(12, 20), quiet(15, 16), quiet(18, 27.7)};
       },
       {"12.0 s\u201320.0 s and 15.0 s\u201316.0 s overlap; a moment can only be used once."}},
      {"a zoom that starts where it ends",
       [](Storyboard& s) {
         // The time lies well inside 12–30 s; the zoom is refused because it has no length, with
         // the same message as one outside the ranges.
         s.beats[0].zoom = PlanZoom{20, 20, 1.5, std::nullopt, std::nullopt};
       },
       {"Beat 1: the zoom must sit inside one of the beat's ranges."}},
      {"a zoom outside the ranges with too small a scale",
       [](Storyboard& s) {
         // The zoom starts a second before the beat's range at 31 s, and 1.04 is just under the
         // smallest scale. Both messages are expected, place before scale.
         s.beats[1].zoom = PlanZoom{30, 35, 1.04, std::nullopt, std::nullopt};
       },
       {"Beat 2: the zoom must sit inside one of the beat's ranges.", "Beat 2: zoom scale is 1.05\u20133."}},
      {"a zoom at the ranges' slack with the end scales",
       [](Storyboard& s) {
         // Each end may reach slightly outside the range, here 40 ms beyond 12 and 30 s. Both end
         // scales, 1.05 and 3, are themselves allowed.
         s.beats[0].zoom = PlanZoom{11.96, 30.04, 1.05, std::nullopt, std::nullopt};
         s.beats[1].zoom = PlanZoom{31, 32, 3, std::nullopt, std::nullopt};
       },
       {}},
      {"too large a scale",
       [](Storyboard& s) {
         s.beats[1].zoom = PlanZoom{31, 32, 3.5, 0.5, 0.5};
       },
       {"Beat 2: zoom scale is 1.05\u20133."}},
      {"unknown templates, each time they are used",
       [](Storyboard& s) {
         // This name is in the set and gives no message, which shows that the hook's template is
         // looked up in the same set as the beats'.
         s.hook.onScreen = PlanOnScreen{"Hi", "title-card", std::nullopt, std::nullopt};
         s.beats[0].onScreen = PlanOnScreen{"A", "ghost", std::nullopt, std::nullopt};
         // The same unknown name a second time gives a second message; they are not merged.
         s.beats[1].onScreen = PlanOnScreen{"B", "ghost", std::nullopt, std::nullopt};
       },
       {"No graphics template \u201Cghost\u201D; see list_composition_templates, or leave template out for a custom "
        "graphic.",
        "No graphics template \u201Cghost\u201D; see list_composition_templates, or leave template out for a custom "
        "graphic."},
       std::set<std::string>{"title-card"}},
      {"templates are not checked without a set",
       [](Storyboard& s) {
         s.beats[0].onScreen = PlanOnScreen{"A", "ghost", std::nullopt, std::nullopt};
       },
       {}},
      {"kept 27.0 s of 30 s passes", [](Storyboard& s) { s.beats[1].ranges = {quiet(31, 38.1)}; }, {}},
      {"kept 26.9 s of 30 s",
       [](Storyboard& s) { s.beats[1].ranges = {quiet(31, 38)}; },
       {"Keeps 26.9 s; the target is 30 s (27.0\u201333.0 s allowed)."}},
      {"kept 33.0 s of 30 s passes", [](Storyboard& s) { s.beats[1].ranges = {quiet(31, 44.1)}; }, {}},
      {"a target of 0 s", [](Storyboard& s) { s.targetSeconds = 0; }, {std::string(PlanCheck::noTarget)}},
      {"a negative target", [](Storyboard& s) { s.targetSeconds = -5; }, {std::string(PlanCheck::noTarget)}},
  };
  for (const auto& c : cases) {
    Storyboard s = passing();
    c.change(s);
    // The length rows test the edges of the 10% allowance around 30 s: 1.9 + 18 + 7.1 = 27.0 and
    // 1.9 + 18 + 13.1 = 33.0 both pass, while 26.9 does not. A target of zero or less gives its
    // own message and no length message beside it.
    EXPECT_EQ(check(s, 30, c.templates).problems, c.problems) << c.what;
  }
}

TEST(PlanCheck, ARefusedRangeKeepsItsTimesAndStillCountsTowardsTheLength) {
  Storyboard s = passing();
  // Had it been accepted as spoken, the silence after "alpha" would have been trimmed to 11.15 s.
  // The refusal has to leave both edges alone.
  s.beats[0].ranges = {range(10.5, 30)};  // starts inside "alpha"
  const auto result = check(s);
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_EQ(result.storyboard.beats[0].ranges[0], range(10.5, 30));
  // The refused 19.5 s are counted in full. As 31.5 s is within the 27 to 33 s allowed, the single
  // problem expected above is the refusal itself.
  EXPECT_EQ(result.keptSeconds, 31.5);  // 1.9 + 19.5 + 10.1
  EXPECT_EQ(PlanCheck::timeText(12345), "12.3 s");
  EXPECT_EQ(PlanCheck::spanText(12000, 14500), "12.0 s\u201314.5 s");
}

TEST(PlanCheck, SpokenTextTakesTheWordsThatReach80MsIntoTheSpan) {
  EXPECT_EQ(spokenText(kWords, 1, 2.9), "Stop editing by hand.");
  // Exactly 80 ms inside the span is not enough: "Stop" runs to 1.4 s, 80 ms past the start, and
  // "by" begins 80 ms before the end. Moving both edges outwards by 20 ms, as in the next check,
  // brings both words in.
  EXPECT_EQ(spokenText(kWords, 1.32, 2.18), "editing") << "Stop ends and by starts within 80 ms of the edges";
  EXPECT_EQ(spokenText(kWords, 1.3, 2.2), "Stop editing by");
  EXPECT_EQ(spokenText(kWords, 20, 30), "");
}

}  // namespace
}  // namespace brevanto
