/*
 * Pins how moments are picked out of a recording from its transcript and its picture: keywords,
 * speaker turns, topics for B-roll and the point of a reveal. Words, motion samples and cues are
 * built by hand with their times in milliseconds. Topics take their label from the keywords of a
 * passage, and reveal weighs changes in the picture against spoken cues, so a change to the word
 * lists can move those results as well.
 */
#include "model/recipes/RecipeMoments.h"
#include "model/timeline/Timeline.h"

namespace brevanto {
namespace {

using namespace RecipeMoments;

Word word(std::string text, double from, double to, std::optional<int> speaker = std::nullopt) {
  Word w;
  w.text = std::move(text);
  w.startMs = from;
  w.endMs = to;
  w.speaker = speaker;
  return w;
}

// Normalising lowers the case and strips spaces and punctuation from the ends only, so the
// apostrophe inside here's stays. Punctuation alone leaves an empty string.
TEST(RecipeMoments, WordSetsAndNormalising) {
  EXPECT_EQ(stopWords().size(), 79u);
  EXPECT_EQ(revealWords().size(), 9u);
  EXPECT_EQ(softRevealWords().size(), 6u);
  EXPECT_EQ(normalised(" Here's, "), "here's");
  EXPECT_EQ(normalised("\"Finally!\""), "finally");
  EXPECT_EQ(normalised("..."), "");
}

// Words that differ only in case or punctuation are one keyword. kettle and grinder both occur
// twice and come out in order of first appearance. mp4s, was and really do not qualify.
TEST(RecipeMoments, Keywords) {
  EXPECT_EQ(keywords({"Coffee", "coffee!", "COFFEE", "grinder"}, 3), (std::vector<std::string>{"coffee", "grinder"}));
  EXPECT_EQ(keywords({"mp4s", "was", "really", "beans"}, 3), (std::vector<std::string>{"beans"}));
  EXPECT_EQ(keywords({"kettle", "grinder", "beans", "grinder", "kettle"}, 3),
            (std::vector<std::string>{"kettle", "grinder", "beans"}));
  EXPECT_EQ(keywords({"kettle", "grinder"}, 1), (std::vector<std::string>{"kettle"}));
  EXPECT_TRUE(keywords({"kettle"}, 0).empty());
}

// A turn ends when the speaker changes, not when there is a pause: two unlabelled words 8.9 s
// apart form one turn. A missing label counts as a speaker of its own, so e does not join d.
TEST(RecipeMoments, Turns) {
  const std::vector<Word> words{word("a", 0, 100, 0), word("b", 200, 300, 0), word("c", 5000, 5100, 1),
                                word("d", 6000, 6100, 0), word("e", 7000, 7100)};
  const auto got = turns(words);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], (Turn{0, 0, 300}));
  EXPECT_EQ(got[1], (Turn{1, 5000, 5100}));
  EXPECT_EQ(got[2], (Turn{0, 6000, 6100}));
  EXPECT_EQ(got[3], (Turn{std::nullopt, 7000, 7100}));
  const std::vector<Word> unlabelled{word("a", 0, 100), word("b", 9000, 9100)};
  EXPECT_EQ(turns(unlabelled), (std::vector<Turn>{{std::nullopt, 0, 9100}}));
  EXPECT_TRUE(turns({}).empty());
}

// Words over [from, to) one per second, all saying `text`, the last ending a sentence.
void passage(std::vector<Word>& words, double from, double to, const std::string& text) {
  // The condition picks out the last word: from 0 to 40000 that is the one at 39000, as 39000 +
  // 1000 reaches the end.
  for (double t = from; t < to; t += 1000) words.push_back(word(t + 1000 >= to ? text + "." : text, t, t + 400));
}

// The passages last 40, 25 and 40 s, so with room for two the grinder is left out. Each moment
// lies 3 s after its passage starts: 0 + 3000 and 65000 + 3000.
TEST(RecipeMoments, TopicsTakeTheLongestPassagesFirst) {
  std::vector<Word> words;
  passage(words, 0, 40000, "kettle");
  passage(words, 40000, 65000, "grinder");
  passage(words, 65000, 105000, "beans");
  const auto got = topics(words, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].label, "kettle");
  EXPECT_EQ(got[0].atMs, 3000);
  EXPECT_EQ(got[1].label, "beans");
  EXPECT_EQ(got[1].atMs, 68000);
  EXPECT_EQ(got[0].prompt,
            "Cinematic B-roll about kettle: a calm, detailed shot that shows it, gentle camera movement, natural "
            "light, shallow depth of field, no text, no logos, nobody talking to camera.");
  EXPECT_TRUE(topics(words, 0).empty());
  EXPECT_TRUE(topics({}, 2).empty());
}

TEST(RecipeMoments, APassageWithoutKeywordsIsSkipped) {
  std::vector<Word> words;
  passage(words, 0, 40000, "the");
  passage(words, 40000, 65000, "grinder");
  const auto got = topics(words, 1);
  EXPECT_TRUE(got.empty());  // the longest has no keyword and no other takes its place
  const std::vector<Word> short_{word("cats", 500, 900), word("dogs", 1000, 1400), word("birds.", 1500, 1900)};
  const auto one = topics(short_, 1);
  ASSERT_EQ(one.size(), 1u);
  // The moment is 3000 although the last word ends at 1900, so it need not lie within the passage.
  EXPECT_EQ(one[0].atMs, 3000);
  EXPECT_EQ(one[0].label, "cats, dogs, birds");
  EXPECT_THAT(one[0].prompt, ::testing::StartsWith("Cinematic B-roll about cats, dogs and birds: "));
  // The double space yields no empty keyword, and tea is not taken up as one.
  EXPECT_THAT(topic(0, "tea  coffee")->prompt, ::testing::StartsWith("Cinematic B-roll about coffee: "));
}

// The mean is scaled so that 0 against 255 gives 1. Buffers of unequal length, like empty ones,
// give 0, so nothing is read past the shorter one or divided by zero.
TEST(RecipeMoments, FrameChange) {
  const std::vector<std::uint8_t> zeros(1024, 0), full(1024, 255), other(512, 0);
  EXPECT_EQ(meanByteDifference(zeros, zeros), 0);
  EXPECT_EQ(meanByteDifference(zeros, full), 1);
  EXPECT_EQ(meanByteDifference(zeros, other), 0);
  EXPECT_EQ(meanByteDifference({}, {}), 0);
}

// A cue counts from 2500 ms before the moment to 1000 ms after it, both ends included. For 10000
// that is 7500 to 11000, which puts 7499 and 11001 outside.
TEST(RecipeMoments, CueWindow) {
  struct Case {
    double cueAt, weight, expected;
  };
  const Case cases[] = {{7500, 0.5, 0.5}, {7499, 0.5, 0}, {11000, 0.5, 0.5}, {11001, 0.5, 0}, {10000, 0.2, 0.2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cueAt);
    const std::vector<Cue> cues{{c.cueAt, c.weight}};
    EXPECT_EQ(cueStrength(cues, 10000), c.expected);
  }
  const std::vector<Cue> several{{9000, 0.2}, {9500, 0.5}, {9800, 0.2}};
  // The strongest cue counts alone; a sum would give 0.9.
  EXPECT_EQ(cueStrength(several, 10000), 0.5);
  EXPECT_EQ(cueStrength({}, 10000), 0);
}

TEST(RecipeMoments, RevealFromMotionAndCues) {
  const std::vector<Word> none;
  std::vector<Motion> motion;
  // Two samples share the highest change, and the earlier one must win.
  for (double t = 0; t <= 10000; t += 250) motion.push_back({t, t == 6000 || t == 6250 ? 0.9 : 0.01});
  EXPECT_EQ(reveal(motion, none, 10000), 6000);
  // A change outside 3 s from the start and 2 s before the end does not count.
  motion.back().change = 1;
  motion.front().change = 1;
  EXPECT_EQ(reveal(motion, none, 10000), 6000);

  // A flat picture: the cue decides; without cues the first selected sample wins.
  std::vector<Motion> flat;
  for (double t = 0; t <= 10000; t += 500) flat.push_back({t, 0});
  EXPECT_EQ(reveal(flat, none, 10000), 3000);
  // A cue at 7000 lies in the window of samples from 6000 to 9500. The picture is equally still in
  // all of them, so the earliest wins.
  const std::vector<Word> cue{word("finally", 7000, 7400)};
  EXPECT_EQ(reveal(flat, cue, 10000), 6000);  // the first sample the cue counts for, 1 s before it
}

// Without motion samples the reveal comes 800 ms after the cue word ends: 4500 + 800 = 5300. It is
// held to the recording's length, so 9600 + 800 becomes 10000. A word that starts in the first 3 s
// does not count, and neither does look on its own.
TEST(RecipeMoments, RevealFromWordsAlone) {
  EXPECT_EQ(reveal({}, std::vector<Word>{word("Finally!", 4000, 4500)}, 10000), 5300);
  EXPECT_EQ(reveal({}, std::vector<Word>{word("Finally!", 2900, 4500)}, 10000), std::nullopt);
  EXPECT_EQ(reveal({}, std::vector<Word>{word("look", 4000, 4500)}, 10000), std::nullopt);
  EXPECT_EQ(reveal({}, std::vector<Word>{word("wow", 9000, 9600)}, 10000), 10000);
  EXPECT_EQ(reveal({}, {}, 10000), std::nullopt);
}

}  // namespace
}  // namespace brevanto
