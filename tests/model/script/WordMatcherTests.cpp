/*
 * Checks how a cursor follows a script as its words are heard. The cursor is the index of the next
 * word to say, and advance returns the position after the last matched word, or nothing when the
 * evidence is too weak. lineStart moves to the next line when a pause falls close to a line's end.
 * Both work on the same token list and line ends, while phonetic keys, edit distance and merging
 * of split words help misheard words match.
 */
#include <gtest/gtest.h>

#include "model/script/WordMatcher.h"

namespace brevanto {
namespace {

// Sixteen tokens, indexed 0 to 15, in three lines: 0 to 3, 4 to 11 and 12 to 15. lineEnds holds
// the index of each line's last word, and the final line's end is not listed.
WordMatcher fixture() {
  WordMatcher m;
  m.tokens = {"today", "we",  "look", "at",  "the", "quick", "brown", "fox",
              "and",   "the", "lazy", "dog", "um",  "near",  "the",   "river"};
  m.lineEnds = {3, 11};
  return m;
}

TEST(WordMatcher, AdvancesOnTheWordsHeardNearTheCursor) {
  const WordMatcher m = fixture();
  struct Case {
    std::int64_t cursor;
    std::vector<std::string> heard;
    std::optional<std::int64_t> reached;
  };
  const Case cases[] = {
      {0, {"today"}, 1},
      {2, {"look"}, 3},
      {0, {"quick"}, std::nullopt},  // five ahead needs 1.6; one word scores 0.875
      {0, {"quick", "brown", "fox"}, 8},
      {0, {"the"}, std::nullopt},  // a common word alone weighs 0.3
      {1, {"we"}, std::nullopt},
      {7, {"fox", "and", "the", "lazy", "dog"}, 13},  // past the filler after dog
      {0, {"to", "day"}, 1},                          // two heard words make one script word
      {6, {"brown", "focks"}, 8},                     // focks sounds like fox
      {3, {"look"}, 3},                               // the word before again: no move
      {5, {"today"}, std::nullopt},                   // behind the window: never back
      {0, {}, std::nullopt},
      {17, {"river"}, std::nullopt},  // the window is empty past the end
  };
  // The heard words are joined only for the failure message, as the table rows have no names.
  for (const auto& c : cases) {
    std::string heard;
    for (const auto& w : c.heard) heard += w + " ";
    EXPECT_EQ(m.advance(c.cursor, c.heard), c.reached) << "cursor " << c.cursor << " heard " << heard;
  }
  EXPECT_EQ(WordMatcher{}.advance(0, {"today"}), std::nullopt);
}

// With a limit of two, cursor 2 has "look" and "at" left before the end at 3, so it jumps to 4.
// From 7 five words are left, so it stays.
TEST(WordMatcher, NextLineStartAfterAPause) {
  const WordMatcher m = fixture();
  EXPECT_EQ(m.lineStart(2, 2), 4);
  EXPECT_EQ(m.lineStart(4, 2), std::nullopt) << "4 starts a line";
  EXPECT_EQ(m.lineStart(0, 2), std::nullopt);
  EXPECT_EQ(m.lineStart(7, 2), std::nullopt) << "more than two words from the line's end";
  // The result is the line's first word even though "um" is filler; advance skips filler, but this
  // does not.
  EXPECT_EQ(m.lineStart(10, 2), 12);
  EXPECT_EQ(m.lineStart(16, 2), std::nullopt);
}

TEST(WordMatcher, PhoneticKeysAndEditDistance) {
  const std::pair<std::string_view, std::string_view> keys[] = {
      {"phone", "FN"}, {"fone", "FN"},        {"knight", "NT"}, {"nite", "NT"}, {"thumb", "0M"},  {"catch", "KX"},
      {"edge", "AJ"},  {"xylophone", "SLFN"}, {"box", "BKS"},   {"42", "42"},   {"focks", "FKS"}, {"fox", "FKS"},
  };
  for (const auto& [word, key] : keys) EXPECT_EQ(WordMatcher::phoneticKey(word), key) << word;
  // The third argument is a limit. Beyond it the result only has to exceed the limit, so the true
  // distance of 2 is not demanded.
  EXPECT_GT(editDistance("book", "back", 1), 1);
  EXPECT_EQ(editDistance("colour", "color", 1), 1);
  EXPECT_EQ(editDistance("same", "same", 1), 0);
  EXPECT_EQ(editDistance("", "abc", 5), 3);
  EXPECT_EQ(editDistance("caf\u00E9", "cafe", 1), 1) << "characters, not bytes";
  WordMatcher named;
  named.tokens = {"open", "evernote", "now"};
  // "ever" and "note" join only because the script has "evernote" within the range searched.
  EXPECT_EQ(named.mergeSplitWords({"ever", "note", "now"}, 0, 3), (std::vector<std::string>{"evernote", "now"}));
}

}  // namespace
}  // namespace brevanto
