/*
 * Checks how timed words are grouped into passages, each with the start of its first word and the
 * joined text, and which words count as the end of a sentence.
 */
#include "model/transcript/TranscriptSections.h"

namespace brevanto {
namespace {

using TranscriptSections::passages;
using W = TranscriptSections::Word;

TEST(TranscriptSections, ClosesOnlyAfterTheMinimumAtASentenceEndOrAPause) {
  const std::vector<W> words{{"One.", 1000, 1500},   {"two", 2000, 2500},    {"three.", 12000, 12500},
                             {"four", 13000, 13500}, {"five", 16000, 16500}, {"six", 17000, 17500}};
  const auto got = passages(words, 10000);
  ASSERT_EQ(got.size(), 2u);
  // At "three." the passage has run from 1000 to 12500, past the minimum of 10000, so its full
  // stop closes it.
  EXPECT_EQ(got[0], (TranscriptSections::Passage{0, "One. two three."}));  // the first full stop is too early
  // The pause after four would close the passage, but it has not lasted long enough.
  EXPECT_EQ(got[1], (TranscriptSections::Passage{13000, "four five six"}));
}

TEST(TranscriptSections, ClosesAtAPauseOnceLongEnoughAndKeepsTheRestAtTheEnd) {
  const std::vector<W> words{{"a", 0, 500}, {"b", 20000, 20500}, {"c", 22000, 22500}, {"d", 23000, 23500}};
  // The long gap after a comes too early to close anything. By the end of b 20500 ms have passed,
  // so the 1500 ms gap before c closes the passage; c and d never reach the minimum but are kept.
  const auto got = passages(words, 20000);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, "a b");
  EXPECT_EQ(got[1], (TranscriptSections::Passage{22000, "c d"}));
  EXPECT_TRUE(passages({}, 20000).empty());
}

TEST(TranscriptSections, SentenceEndsPastClosingQuotes) {
  EXPECT_TRUE(TranscriptSections::endsSentence("done.\""));
  EXPECT_TRUE(TranscriptSections::endsSentence("終わり。"));
  EXPECT_FALSE(TranscriptSections::endsSentence("and,"));
}

}  // namespace
}  // namespace brevanto
