/*
 * Checks the proposals a person reviews before a recording is tidied: filler words, repeated
 * words, long pauses and earlier takes. Findings are made from the transcript's words, dropped
 * when the edit no longer plays them, then sorted by start and numbered from 1. A proposal can
 * carry a reason that protects it, which leaves it out of the set chosen by default. Chosen cuts
 * finally become merged cut_range operations. Word ranges here are half-open, from the first index
 * up to but not including the last, except for kept ranges, which include their last word.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "model/edit/CleanupReview.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::seg;
using testing::timelineOf;
using testing::word;
using Reason = CleanupCut::Reason;

// Switches on just the kinds of finding a test is about, so the others cannot add proposals. Every
// other option keeps its default.
CleanupReview::Options only(bool fillers, bool pauses) {
  CleanupReview::Options o;
  o.fillers = fillers;
  o.pauses = pauses;
  return o;
}

// The whole recording in one segment.
Timeline whole(double ms = 60000) { return timelineOf({seg("s1", 0, ms)}, ms); }

// The first word ends at 500 and the second starts gapMs later, so the silence between them is
// exactly gapMs long.
std::vector<Word> twoWords(const std::string& first, double gapMs) {
  return {word(first, 0, 500), word("next", 500 + gapMs, 900 + gapMs)};
}

// ---- word cuts -------------------------------------------------------------------------

TEST(CleanupReviewWordsTest, HitsBecomePaddedProposalsWithContext) {
  // Holds one hesitation and one repeated word, "we" at 650 and again at 850. The other words are
  // there to fill the context on both sides.
  const std::vector<Word> words{word("Um,", 0, 300),     word("so", 400, 600),      word("we", 650, 800),
                                word("we", 850, 1000),   word("start", 1100, 1500), word("with", 1600, 1800),
                                word("the", 1850, 2000), word("end.", 2050, 2400)};
  // The fillers switch covers repeated words as well, so two proposals come back although only one
  // word is a hesitation.
  const auto cuts = CleanupReview::findCuts(words, whole(2400), "en-US", only(true, false));
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[0], (CleanupCut{1, Reason::filler, 0, 400, "Um,", "\u00ABUm,\u00BB so we we start", std::nullopt}));
  // Each cut runs from the start of its word to the start of the next, so the silence after the
  // word goes too: "Um," ends at 300 but the cut ends at 400. Of a repeated word the first one is
  // cut and the second stays.
  EXPECT_EQ(cuts[1],
            (CleanupCut{2, Reason::stutter, 650, 850, "we", "Um, so \u00ABwe\u00BB we start with the", std::nullopt}));
  EXPECT_EQ(CleanupCut::unprotected(cuts), (std::set<int>{1, 2}));

  // The hits come fillers first, then repeats, sorted by their first word.
  EXPECT_THAT(CleanupReview::hits(words, "en-US"), ElementsAre(CleanupHit{0, 1, CleanupHit::Kind::filler, "Um,"},
                                                               CleanupHit{2, 3, CleanupHit::Kind::stutter, "we"}));
}

TEST(CleanupReviewWordsTest, WordsAlreadyCutAreNotProposedAgain) {
  const std::vector<Word> words{word("we", 0, 300), word("um", 400, 600), word("go", 700, 900), word("um", 1000, 1200),
                                word("now", 1300, 1500)};
  // The first "um" (midpoint 500) is cut; the second (midpoint 1100) plays.
  const Timeline t = timelineOf({seg("a", 0, 450), seg("b", 650, 1500)}, 1500);
  // The first "um" counts as cut although the edit still plays it from 400 to 450. What decides is
  // whether the middle of the word is in a segment.
  const auto cuts = CleanupReview::findCuts(words, t, "en", only(true, false));
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].fromMs, 1000);
  EXPECT_EQ(cuts[0].toMs, 1300);  // padded up to the next word's start
}

TEST(CleanupReviewWordsTest, KeepRulesProtectProposals) {
  const std::vector<Word> words{word("Um,", 0, 300),          word("the", 400, 600),     word("gradient,", 700, 1000),
                                word("gradient", 1100, 1400), word("looks", 1500, 1800), word("um", 1900, 2000),
                                word("great.", 2100, 2400)};
  CleanupReview::Options o = only(true, false);
  // The kept word is matched without regard to case. The other two entries have no letters and
  // must not protect anything.
  o.keepWords = {"Gradient", "", "..."};
  TakeMoments moments;
  moments.hook = TakeMoments::Phrase{{0, 2}, "Um, the gradient,"};
  moments.keyPhrases = {TakeMoments::Phrase{{4, 6}, "looks um great."}, TakeMoments::Phrase{{0, 0}, "Um,"}};
  o.keepRanges = moments.labels();
  // labels() puts the hook before the key phrases and keeps their order. Both indexes are
  // included, so {0, 2} covers three words.
  ASSERT_THAT(o.keepRanges, ElementsAre(KeepRange{{0, 2}, "in the hook"}, KeepRange{{4, 6}, "a key phrase"},
                                        KeepRange{{0, 0}, "a key phrase"}));

  // The three hits are "Um," at word 0, the repeated "gradient" at word 2 and "um" at word 5.
  const auto cuts = CleanupReview::findCuts(words, whole(2400), "en", o);
  ASSERT_EQ(cuts.size(), 3u);
  // A lone hesitation is never protected, even in the hook.
  EXPECT_EQ(cuts[0].text, "Um,");
  EXPECT_EQ(cuts[0].protectedBy, std::nullopt);
  // A stutter of a word the person keeps is proposed, unticked.
  EXPECT_EQ(cuts[1].reason, Reason::stutter);
  // The quoted word is the transcript's spelling with its comma removed, not the "Gradient" from
  // the list.
  EXPECT_EQ(cuts[1].protectedBy, "\u201Cgradient\u201D is a word you keep");
  EXPECT_EQ(cuts[2].protectedBy, std::nullopt);  // "um" alone again
  // The protected cut keeps its number 2, so the default choice has a gap in it.
  EXPECT_EQ(CleanupCut::unprotected(cuts), (std::set<int>{1, 3}));

  struct Case {
    int from;
    int to;
    std::optional<std::string> reason;
  };
  // Kept words are tried before kept ranges: word 2 is in the hook too, yet its reason names the
  // kept word. Words 0 and 5 lie in kept ranges but are lone hesitations, so they get no reason,
  // and neither does the empty range at the end.
  for (const auto& c : std::vector<Case>{{1, 2, "in the hook"},  // the hook comes first
                                         {2, 3, "\u201Cgradient\u201D is a word you keep"},
                                         {4, 5, "a key phrase"},
                                         {3, 4, "\u201Cgradient\u201D is a word you keep"},
                                         {0, 1, std::nullopt},
                                         {5, 6, std::nullopt},
                                         {6, 7, "a key phrase"},
                                         {7, 7, std::nullopt}}) {
    SCOPED_TRACE(std::to_string(c.from) + "..<" + std::to_string(c.to));
    EXPECT_EQ(CleanupCut::protection(c.from, c.to, words, "en-US", o.keepWords, o.keepRanges), c.reason);
  }
  // Hesitations follow the transcript's language: "ähm" alone is never protected in German.
  const std::vector<Word> german{word("\u00C4hm,", 0, 300), word("also", 400, 600)};
  // The range covers both words, so the two results differ only because the first is a hesitation
  // in German.
  const std::vector<KeepRange> hook{{{0, 1}, "in the hook"}};
  EXPECT_EQ(CleanupCut::protection(0, 1, german, "de-DE", {}, hook), std::nullopt);
  EXPECT_EQ(CleanupCut::protection(1, 2, german, "de-DE", {}, hook), "in the hook");
  // Punctuation is trimmed from both ends of the kept word, letters inside stay.
  const std::vector<Word> quoted{word("\u00AB\u00E9t\u00E9-l\u00E0\u00BB!", 0, 300)};
  // The word is matched although the list spells it without the hyphen, and the message shows it
  // as the transcript has it.
  EXPECT_EQ(CleanupCut::protection(0, 1, quoted, "fr", std::vector<std::string>{"\u00E9t\u00E9l\u00E0"}, {}),
            "\u201C\u00E9t\u00E9-l\u00E0\u201D is a word you keep");
}

// ---- pauses ------------------------------------------------------------------------------

TEST(CleanupReviewPausesTest, PausesAreShortenedToTheRhythm) {
  struct Case {
    std::string name;
    std::string first;
    double gapMs;
    double minPauseMs;
    std::optional<std::string> rhythm;
    std::optional<std::pair<double, double>> cut;  // relative to the first word's end
  };
  // A rhythm says how much silence stays, split 55 to 45 around the cut. Keeping 400 of a 700 ms
  // gap leaves 220 after the first word and 180 before the next, so the cut runs from 220 to 520.
  // Without a rhythm 120 ms stays on each side, so a 260 ms gap gives up only 20 ms and a 240 ms
  // gap nothing.
  const std::vector<Case> cases{
      {"story after a sentence end keeps 400", "end.", 700, 600, "story", std::pair{220.0, 520.0}},
      {"a long gap after a sentence end keeps the section's 650", "end.", 1300, 600, "story", std::pair{357.5, 1007.5}},
      {"1200 ms is already a section", "end.", 1200, 600, "story", std::pair{357.5, 907.5}},
      {"after an ordinary word the word's 180", "word", 700, 600, "story", std::pair{99.0, 619.0}},
      {"even keeps 240 everywhere", "end.", 1300, 600, "even", std::pair{132.0, 1192.0}},
      {"no rhythm keeps 120 each side", "word", 260, 200, std::nullopt, std::pair{120.0, 140.0}},
      {"no rhythm and 240: nothing left", "word", 240, 200, std::nullopt, std::nullopt},
      {"only gaps longer than the minimum", "word", 600, 600, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CleanupReview::Options o = only(false, true);
    o.minPauseMs = c.minPauseMs;
    // With no name there is no rhythm, which is not the same as a rhythm that keeps nothing.
    o.rhythm = Cleanup::Rhythm::named(c.rhythm);
    const auto words = twoWords(c.first, c.gapMs);
    // The recording starts with the first word and ends with the last, so no cut before or after
    // the speech can join the one being measured.
    const auto cuts =
        CleanupReview::findCuts(words, timelineOf({seg("s1", 0, words.back().endMs)}, words.back().endMs), "en", o);
    if (!c.cut) {
      EXPECT_THAT(cuts, IsEmpty());
      continue;
    }
    ASSERT_EQ(cuts.size(), 1u);
    // Expected times count from the end of the first word, which twoWords() puts at 500.
    EXPECT_DOUBLE_EQ(cuts[0].fromMs, 500 + c.cut->first);
    EXPECT_DOUBLE_EQ(cuts[0].toMs, 500 + c.cut->second);
    EXPECT_EQ(cuts[0].reason, Reason::pause);
    EXPECT_EQ(cuts[0].context, c.first + " \u00AB\u00B7\u00BB next");
  }
}

TEST(CleanupReviewPausesTest, TextsContextsAndWhatTheEditStillHolds) {
  // Five words 100 ms apart run up to 1900, then a long gap reaches to 4480, and five more follow
  // 100 ms apart. The short gaps stay below the minimum, so one pause is expected.
  std::vector<Word> words;
  for (const char* text : {"one", "two", "three", "four", "five"})
    words.push_back(word(text, words.size() * 400.0, words.size() * 400.0 + 300));
  words.push_back(word("six", 1600 + 300 + 2580, 1600 + 300 + 2580 + 300));  // a 2580 ms gap before "six"
  for (const char* text : {"seven", "eight", "nine", "ten"})
    words.push_back(word(text, words.back().endMs + 100, words.back().endMs + 400));
  const double end = words.back().endMs;

  const auto cuts = CleanupReview::findCuts(words, whole(end), "en", only(false, true));
  ASSERT_EQ(cuts.size(), 1u);
  // 2580 - 240 = 2340 ms is left to cut, which reads as 2.3 s.
  EXPECT_EQ(cuts[0].text, "2.3 s pause");  // 2580 less 120 at each side
  EXPECT_EQ(cuts[0].context, "two three four five \u00AB\u00B7\u00BB six seven eight nine");

  // A pause the edit already cut, or holds only 50 ms of at an end, is not proposed.
  const double from = 1900 + 120;
  const double to = 4480 - 120;
  for (const auto& segments :
       std::vector<std::vector<Timeline::Segment>>{{seg("a", 0, 1900), seg("b", 4480, end)},
                                                   {seg("a", 0, from + 50), seg("b", 4480, end)},
                                                   {seg("a", 0, 1900), seg("b", to - 50, end)}}) {
    EXPECT_THAT(CleanupReview::findCuts(words, timelineOf(segments, end), "en", only(false, true)), IsEmpty());
  }
  // With 51 ms of the cut still playing, one more than above, the pause is proposed. The leading
  // :: is needed to reach the matcher, because plain testing here means the project's own
  // namespace.
  EXPECT_THAT(CleanupReview::findCuts(words, timelineOf({seg("a", 0, from + 51), seg("b", 4480, end)}, end), "en",
                                      only(false, true)),
              ::testing::SizeIs(1));
}

TEST(CleanupReviewPausesTest, PausesThatMeetAreProposedAsOne) {
  // A word of no length between two pauses, and no silence kept: the two cuts touch.
  const std::vector<Word> words{word("a", 0, 100), word("b", 1000, 1000), word("c", 2000, 2100)};
  CleanupReview::Options o = only(false, true);
  // A rhythm of zeros keeps no silence at all, so the cuts are 100 to 1000 and 1000 to 2000 and
  // meet at the empty word. Without a rhythm the silence kept around that word would part them.
  o.rhythm = Cleanup::Rhythm{0, 0, 0};
  const auto cuts = CleanupReview::findCuts(words, whole(2100), "en", o);
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].fromMs, 100);
  EXPECT_EQ(cuts[0].toMs, 2000);
  EXPECT_EQ(cuts[0].text, "1.9 s pause");
}

TEST(CleanupReviewPausesTest, LeadInAndTail) {
  struct Case {
    double firstWordMs;
    double recordingMs;
    std::vector<std::tuple<double, double, std::string, std::string>> cuts;
  };
  // A lead-in cut stops 100 ms before the first word and a tail cut starts 500 ms after the last,
  // and each needs at least 300 ms. Speech from 500 gives a cut from 0 to 400. Where the lead-in
  // is tested, the recording ends 500 ms after the speech, so the tail adds nothing.
  const std::vector<Case> cases{
      {350, 1150, {}},  // lead 250 ms: too short
      {500, 1300, {{0, 400, "0.4 s before you start", "\u00AB\u00B7\u00BB hi there"}}},
      {400, 1200, {{0, 300, "0.3 s before you start", "\u00AB\u00B7\u00BB hi there"}}},
      {0, 1300, {{800, 1300, "0.5 s after you finish", "hi there \u00AB\u00B7\u00BB"}}},
      {0, 1099, {}},  // tail 299 ms: too short
      {0, 1100, {{800, 1100, "0.3 s after you finish", "hi there \u00AB\u00B7\u00BB"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.firstWordMs) + " " + std::to_string(c.recordingMs));
    const double f = c.firstWordMs;
    const std::vector<Word> words{word("hi", f, f + 100), word("there", f + 200, f + 300)};
    const auto cuts = CleanupReview::findCuts(words, whole(c.recordingMs), "en", only(false, true));
    ASSERT_EQ(cuts.size(), c.cuts.size());
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      const auto& [from, to, text, context] = c.cuts[i];
      EXPECT_EQ(cuts[i], (CleanupCut{static_cast<int>(i) + 1, Reason::pause, from, to, text, context, std::nullopt}));
    }
  }
  // An edit that already starts at the first word proposes no lead-in.
  const std::vector<Word> late{word("hi", 2000, 2300), word("there", 2400, 2700)};
  // The lead-in cut would run from 0 to 1900. The edit starts at 1880 and so plays only 20 ms of
  // it, too little to propose.
  EXPECT_THAT(CleanupReview::findCuts(late, timelineOf({seg("a", 1880, 2700)}, 2700), "en", only(false, true)),
              IsEmpty());
}

// ---- earlier takes, order and the cut list -----------------------------------------------------

TEST(CleanupReviewTakesTest, EarlierTakesStillInTheEdit) {
  // The same sentence is said twice, and the words of the first attempt lie just inside the take
  // from 999 to 2001.
  const std::vector<Word> words{word("We", 1000, 1200), word("start", 1300, 1600), word("here.", 1700, 2000),
                                word("We", 3000, 3200), word("start", 3300, 3600), word("here.", 3700, 4000)};
  // Both switches are off, yet earlier takes are still proposed: they depend only on the list
  // handed in.
  CleanupReview::Options o = only(false, false);
  o.earlierTakes = {Retake{999, 2001}, Retake{2100, 2900}, Retake{500, 700}};
  const Timeline t = timelineOf({seg("a", 0, 540), seg("b", 900, 5000)}, 5000);
  // The take from 500 to 700 is dropped because the edit plays only 40 ms of it, up to 540.
  EXPECT_THAT(Retake::inTimeline(o.earlierTakes, t.segments), ElementsAre(Retake{999, 2001}, Retake{2100, 2900}));

  const auto cuts = CleanupReview::findCuts(words, t, "en", o);
  ASSERT_EQ(cuts.size(), 2u);
  // A take with words in it is described by those words. The next one has none, so its text gives
  // its length instead, 800 ms as 0.8 s.
  EXPECT_EQ(cuts[0], (CleanupCut{1, Reason::earlierTake, 999, 2001, "We start here.",
                                 "\u00ABWe start here.\u00BB We start here.", std::nullopt}));
  EXPECT_EQ(cuts[1], (CleanupCut{2, Reason::earlierTake, 2100, 2900, "0.8 s earlier take",
                                 "\u00AB\u00B7\u00BB We start here. We", std::nullopt}));
  EXPECT_EQ(toText(Reason::earlierTake), "earlier_take");
}

TEST(CleanupReviewOrderTest, SortedByStartTiesInTheOrderMade) {
  const std::vector<Word> words{word("um", 1000, 1200), word("so", 1300, 1500), word("yes.", 1600, 1800)};
  CleanupReview::Options o;  // the editor's: fillers and pauses
  o.earlierTakes = {Retake{0, 800}};
  // The lead-in runs from 0 to 900 and overlaps the earlier take from 0 to 800. Proposals of
  // different kinds are not merged, so both are listed.
  const auto cuts = CleanupReview::findCuts(words, whole(5000), "en", o);
  std::vector<std::pair<int, Reason>> order;
  // Numbers are given after sorting, so they rise with the start time whatever kind was found
  // first.
  for (const auto& cut : cuts) order.emplace_back(cut.id, cut.reason);
  // The lead-in and the earlier take both start at 0: the pause was made first.
  EXPECT_THAT(order, ElementsAre(std::pair{1, Reason::pause}, std::pair{2, Reason::earlierTake},
                                 std::pair{3, Reason::filler}, std::pair{4, Reason::pause}));
  // Speech ends at 1800 and the tail cut starts 500 ms later, so 2300 to 5000 makes 2.7 s.
  EXPECT_EQ(cuts[3].text, "2.7 s after you finish");

  EXPECT_THAT(CleanupReview::findCuts(words, whole(5000), "en", only(false, false)), IsEmpty());
  // Without words nothing is proposed, even with pauses switched on and a recording that is all
  // silence.
  EXPECT_THAT(CleanupReview::findCuts({}, whole(5000), "en", CleanupReview::Options{}), IsEmpty());
}

TEST(CleanupReviewOrderTest, ChosenCutsBecomeMergedCutRanges) {
  // Only the two times matter for merging, so number, text and context are left blank.
  auto cut = [](double from, double to) { return CleanupCut{0, Reason::filler, from, to, "", "", std::nullopt}; };
  EXPECT_THAT(CleanupCut::mergedRanges(std::vector{cut(1000, 1500), cut(1400, 2000)}),
              ElementsAre(EditOp(EditOp::CutRange{1000, 2000})));
  // The cuts arrive out of order and are sorted first. Those meeting at 400 become one, while the
  // 50 ms between 900 and 950 is enough to keep the next apart.
  EXPECT_THAT(CleanupCut::mergedRanges(std::vector{cut(3000, 3500), cut(0, 400), cut(400, 900), cut(950, 1000)}),
              ElementsAre(EditOp(EditOp::CutRange{0, 900}), EditOp(EditOp::CutRange{950, 1000}),
                          EditOp(EditOp::CutRange{3000, 3500})));
  EXPECT_THAT(CleanupCut::mergedRanges({}), IsEmpty());
  // The operation's JSON names its times as source times, so the ranges refer to the recording and
  // not to positions in the edit.
  EXPECT_EQ(EditOp(EditOp::CutRange{0, 900}).toJson(),
            parseJson(R"({"op":"cut_range","sourceFromMs":0,"sourceToMs":900})"));
}

TEST(CleanupReviewContextTest, FourWordsEachSide) {
  std::vector<Word> words;
  for (int i = 0; i < 10; ++i) words.push_back(word("w" + std::to_string(i), i * 100.0, i * 100.0 + 50));
  // An empty range marks a place between words: {3, 3} sits just before w3 and shows a dot where
  // the cut words would be. Near either end of the transcript fewer than four words are shown on
  // that side.
  const std::vector<std::tuple<int, int, std::string>> cases{
      {5, 6, "w1 w2 w3 w4 \u00ABw5\u00BB w6 w7 w8 w9"},
      {0, 2, "\u00ABw0 w1\u00BB w2 w3 w4 w5"},
      {9, 10, "w5 w6 w7 w8 \u00ABw9\u00BB"},
      {3, 3, "w0 w1 w2 \u00AB\u00B7\u00BB w3 w4 w5 w6"},
      {10, 10, "w6 w7 w8 w9 \u00AB\u00B7\u00BB"},
      {8, 11, "w4 w5 w6 w7 \u00AB\u00B7\u00BB"},  // past the last word
  };
  for (const auto& [from, to, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CleanupCut::contextFrom(words, from, to), text);
  }
  // With no words at all, only the marker itself remains.
  EXPECT_EQ(CleanupCut::contextFrom({}, 0, 0), "\u00AB\u00B7\u00BB");
}

}  // namespace
}  // namespace brevanto
