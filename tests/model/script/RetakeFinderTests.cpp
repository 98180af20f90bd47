#include <gtest/gtest.h>

#include "model/script/Script.h"
#include "model/script/ScriptAlign.h"
#include "support/Words.h"

namespace brevanto {
namespace {

// Words a quarter second each, 100 ms apart, from the text.
std::vector<Word> spoken(const std::string& text) {
  std::vector<Word> words;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const double at = 350.0 * static_cast<double>(words.size());
    words.push_back(testing::word(text.substr(start, end - start), at, at + 250));
    start = end + 1;
  }
  return words;
}

std::vector<std::string> tokens(std::initializer_list<const char*> words) { return {words.begin(), words.end()}; }

TEST(AlignWords, PairsFollowTheReadingThroughItsJumps) {
  using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_TRUE(alignWords({}, tokens({"a"})).empty());
  EXPECT_TRUE(alignWords(tokens({"hello"}), tokens({"hello"})).empty()) << "a one-token list never aligns";
  // read/reading match by prefix, colour/color by one edit; cat/cats and there/three do not.
  EXPECT_TRUE(sameSpokenWord("read", "reading"));
  EXPECT_TRUE(sameSpokenWord("colour", "color"));
  EXPECT_FALSE(sameSpokenWord("cat", "cats"));
  EXPECT_FALSE(sameSpokenWord("there", "three"));
  // A word matching only where no neighbour pair matches gets no pair.
  EXPECT_EQ(alignWords(tokens({"one", "two", "zebra", "four"}), tokens({"one", "two", "three", "zebra", "five"})),
            (Pairs{{0, 0}, {1, 1}}));
  // A repeat: the reading goes back to the start.
  EXPECT_EQ(alignWords(tokens({"a1", "b2", "c3", "a1", "b2", "c3", "d4"}), tokens({"a1", "b2", "c3", "d4"})),
            (Pairs{{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 1}, {5, 2}, {6, 3}}));
  // Of two occurrences the first within 4 after the last pick wins; past them,
  // the nearest.
  EXPECT_EQ(alignWords(tokens({"go", "x", "go", "y", "z"}), tokens({"go", "y", "w", "v", "go", "y", "z"})),
            (Pairs{{2, 0}, {3, 1}, {4, 6}}));
}

constexpr std::string_view kScript = R"(# Launch

## Intro
Alpha bravo charlie delta echo foxtrot.

## Close
Golf hotel india juliet.
)";

TEST(RetakeFinder, AnAbandonedAttemptBeforeAJumpBackIsARetake) {
  const Script script = Script::parse(kScript);
  struct Case {
    std::string said;
    std::vector<double> markers;
    std::vector<Retake> retakes;
  };
  // Word k starts at 350 k ms.
  const Case cases[] = {
      {"alpha bravo charlie delta echo foxtrot golf hotel india juliet", {}, {}},
      {"alpha bravo charlie delta echo alpha bravo charlie delta echo foxtrot",
       {},
       {Retake{0, 1750, 0, "alpha bravo charlie delta echo"}}},
      // A marker up to 1.5 s after the restart's start marks it.
      {"alpha bravo charlie delta echo alpha bravo charlie delta echo foxtrot",
       {3250},
       {Retake{0, 1750, 0, "alpha bravo charlie delta echo", true}}},
      {"alpha bravo charlie delta echo alpha bravo charlie delta echo foxtrot",
       {3251},
       {Retake{0, 1750, 0, "alpha bravo charlie delta echo"}}},
      // A retake in the second beat names it.
      {"alpha bravo charlie delta echo foxtrot golf hotel india golf hotel india juliet",
       {},
       {Retake{2100, 3150, 1, "golf hotel india"}}},
      // Back by one word is no jump.
      {"alpha bravo charlie delta charlie delta echo foxtrot", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(findRetakes(script, spoken(c.said), c.markers), c.retakes);
  }
  EXPECT_TRUE(findRetakes(Script::parse(""), spoken("alpha bravo"), {}).empty());
  EXPECT_TRUE(findRetakes(script, {}, {}).empty());
}

TEST(RetakeFinder, OnlyRetakesTheCutStillPlaysAreKept) {
  const std::vector<Retake> retakes = {Retake{1000, 2000}};
  const auto kept = [&](double start, double end) {
    Timeline::Segment segment;
    segment.sourceStartMs = start;
    segment.sourceEndMs = end;
    return !Retake::inTimeline(retakes, std::vector{segment}).empty();
  };
  EXPECT_FALSE(kept(0, 1050));
  EXPECT_TRUE(kept(0, 1051));
  EXPECT_FALSE(kept(1950, 3000));
  EXPECT_TRUE(kept(1949, 3000));
}

}  // namespace
}  // namespace brevanto
