// The source reader's text analysis: sentences, hooks, facts and the numbers no
// source states, with lengths counted in characters as a person sees them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/sources/SourceText.h"

namespace brevanto {
namespace {

using Strings = std::vector<std::string>;

// A sentence of exactly `length` characters: `start`, a space, a run of "a" and `end`.
std::string sentenceOf(std::size_t length, const std::string& start = "Some", const std::string& end = ".") {
  // The filler makes up the rest: sentenceOf(29) is "Some", a space, 23 letters and a full stop.
  // The subtraction is unsigned, so length must be at least the sizes of start and end plus 1.
  // Both must be ASCII for size() to equal characters.
  return start + " " + std::string(length - start.size() - 1 - end.size(), 'a') + end;
}

// A cut needs three things in a row: a closing mark, white space, and then an unaccented capital,
// a digit or an opening quote. A line break cuts without any mark. The "e.g." case stays whole
// because lower case follows it.
TEST(SourceSentences, CutAtMarksBeforeCapitalsDigitsAndQuotes) {
  struct Case {
    const char* name;
    std::string text;
    Strings expected;
  };
  const std::vector<Case> cases = {
      {"blank lines with stray spaces",
       "First line\n  \n\n \t Second line  \n\n\n   Third",
       {"First line", "Second line", "Third"}},
      {"capital after a full stop", "It costs 5 dollars. Then it rose.", {"It costs 5 dollars.", "Then it rose."}},
      {"lower case after a full stop", "It costs 5 dollars. then it rose.", {"It costs 5 dollars. then it rose."}},
      {"abbreviation", "Bring snacks, e.g. apples or pears.", {"Bring snacks, e.g. apples or pears."}},
      {"digit after an exclamation", "Wow! 3 more came.", {"Wow!", "3 more came."}},
      {"question before a curly quote",
       "Who knew? \u201CNobody,\u201D she said.",
       {"Who knew?", "\u201CNobody,\u201D she said."}},
      {"straight quote", "Stop. \"Now,\" he said.", {"Stop.", "\"Now,\" he said."}},
      {"no white space after the mark", "Version 2.Then more", {"Version 2.Then more"}},
      {"accented capital does not cut",
       "Il est parti. \u00C9tait-il l\u00E0?",
       {"Il est parti. \u00C9tait-il l\u00E0?"}},
      {"tabs trimmed, empty text", " \t ", {}},
  };
  // The trace adds the case name to a failure, since the texts alone are hard to tell apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SourceReader::sentences(c.text), c.expected);
  }
}

// A description is used when it has at least 20 characters after trimming. Otherwise the first
// sentence of the text with 30 to 200 characters and a closing mark is taken, and the search goes
// on past sentences that do not fit.
TEST(SourceHook, DescriptionThenFirstSentenceOfThirtyToTwoHundredCharacters) {
  // One length on each side of both limits, so an off-by-one in either comparison is caught.
  const std::string s29 = sentenceOf(29), s30 = sentenceOf(30), s200 = sentenceOf(200), s201 = sentenceOf(201);
  // Guards the helper: if its arithmetic were off, the limit cases would pass or fail for the
  // wrong reason.
  ASSERT_EQ(s29.size(), 29u);
  ASSERT_EQ(s201.size(), 201u);
  const std::string noMark = "This sentence is long enough but has no closing mark";
  struct Case {
    const char* name;
    std::optional<std::string> description;
    std::string text;
    std::optional<std::string> expected;
  };
  // "Twenty characters" is 17 long, so three dots make 20 and two make 19. In the cases with two
  // sentences the unfit one comes first, which proves that the search does not stop there.
  const std::vector<Case> cases = {
      {"description of 20 after trimming", "  \n Twenty characters...\n ", s30, "Twenty characters..."},
      {"description of 19 falls to the text", " Twenty characters.. \t", s30, s30},
      {"29 is too short, 30 is taken", std::nullopt, s29 + " " + s30, s30},
      {"201 is too long, 200 is taken", std::nullopt, s201 + "\n" + s200, s200},
      {"a question ends a hook", std::nullopt, sentenceOf(40, "Why", "?"), sentenceOf(40, "Why", "?")},
      {"no closing mark, no hook", std::nullopt, noMark, std::nullopt},
      {"empty text", std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SourceReader::hook(c.description, c.text), c.expected);
  }
}

TEST(SourceHook, CountsCharactersNotBytes) {
  // Twelve characters of 3 bytes each: "e" and a combining acute accent.
  std::string word;
  // A letter and its combining accent are two code points but one visible character, so the word
  // counts as 12.
  for (int i = 0; i < 12; ++i) word += "e\u0301";
  // The choice catches two mistakes at once: 76 bytes and 52 code points both lie within 30 to
  // 200, so only a count of visible characters rejects the sentence.
  const std::string sentence = "A " + word + " " + word + ".";  // 28 characters, 76 bytes
  EXPECT_EQ(SourceReader::hook(std::nullopt, sentence), std::nullopt);
  const std::string longer = "Abc " + word + " " + word + ".";  // 30 characters
  EXPECT_EQ(SourceReader::hook(std::nullopt, longer), longer);
}

// A fact needs a digit, or at least two capitalised words of more than one letter after the first
// word. The first word is left out because a capital there only marks the start of a sentence.
TEST(SourceFacts, NumbersOrTwoNamesWithinTwentyToThreeHundredCharacters) {
  // Each holds a year and so qualifies by its digits, which leaves length as the only reason for
  // the 19 and 301 character sentences to be dropped.
  const std::string d19 = sentenceOf(19, "In 2020"), d20 = sentenceOf(20, "In 2021"), d300 = sentenceOf(300, "In 2022"),
                    d301 = sentenceOf(301, "In 2023");
  ASSERT_EQ(d300.size(), 300u);
  struct Case {
    const char* name;
    std::string text;
    Strings expected;
  };
  // "Paris and London" has just one name after its first word and fails, while "The Big Apple lies
  // in New York State" has five. Repeats are found without regard to case, and the first spelling
  // is the one kept.
  const std::vector<Case> cases = {
      {"lengths 19, 20, 300, 301", d19 + "\n" + d20 + "\n" + d300 + "\n" + d301, {d20, d300}},
      {"names without a digit",
       "The Big Apple lies in New York State today.",
       {"The Big Apple lies in New York State today."}},
      {"only the first word capitalised", "Paris is lovely in the spring, they say.", {}},
      {"one name after the first word", "Paris and London are both far away.", {}},
      {"a one-letter capital is no name", "We met A and B at the old station.", {}},
      {"another script's digits",
       "They sold \u0663\u0664 boxes in the market.",
       {"They sold \u0663\u0664 boxes in the market."}},
      {"repeats differing in case",
       "Sales rose 40 percent this year.\nSALES ROSE 40 PERCENT THIS YEAR.",
       {"Sales rose 40 percent this year."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SourceReader::facts(c.text, SourceReader::kFactLimit), c.expected);
  }
}

// Every sentence is within the length limits, has a digit and differs from the others by its
// number, so nothing but the limit can shorten the result.
TEST(SourceFacts, StopAtTheLimit) {
  std::string text;
  Strings all;
  for (int i = 0; i < 35; ++i) {
    // Starting at 10 keeps each number at two digits, so all sentences have the same length of 30
    // characters.
    all.push_back("Line number " + std::to_string(i + 10) + " holds a figure.");
    text += all.back() + "\n";
  }
  const auto found = SourceReader::facts(text, 30);
  ASSERT_EQ(found.size(), 30u);
  // The first thirty in text order are kept, with numbers 10 to 39; 40 to 44 are cut.
  EXPECT_EQ(found, Strings(all.begin(), all.begin() + 30));
}

// Numbers are compared without their thousands commas but returned as the text writes them, once
// each and in order. A percent sign is part of the number, so "3.5 percent" does not support
// "3.5%". A full stop that ends the sentence is not part of it, so "2024." matches "2024".
TEST(SourceNumbers, NumbersNoSourceStates) {
  struct Case {
    const char* name;
    std::string text;
    Strings sources;
    Strings expected;
  };
  // Sources are searched as one text joined by spaces. Without that space "1" and "2" would run
  // together and seem to state 12. A single digit is skipped even with a percent sign, as in "5%".
  const std::vector<Case> cases = {
      {"1,200 against 1200", "We opened 1,200 stores.", {"They run 1200 shops."}, {}},
      {"1,200 against 1,200", "We opened 1,200 stores.", {"They run 1,200 shops."}, {}},
      {"1200 against 1,200", "We opened 1200 stores.", {"They run 1,200 shops."}, {}},
      {"year at the end of a sentence", "It began in 2024.", {"Founded 2024 in Oslo."}, {}},
      {"year unsourced", "It began in 2024. Then 2025.", {}, {"2024", "2025"}},
      {"one digit never counts", "Up 5% and 7 times.", {}, {}},
      {"3.5% against 3.5 percent", "Margins grew 3.5% this year.", {"Margins grew 3.5 percent."}, {"3.5%"}},
      {"3.5% against 3.5%", "Margins grew 3.5% this year.", {"Margins grew 3.5%."}, {}},
      {"reported once", "42 and again 42.", {}, {"42"}},
      {"joined sources", "From 12 to 34.", {"From 12", "to 34"}, {}},
      {"sources joined with a space", "Now 12.", {"1", "2"}, {"12"}},
      {"no sources", "Room 7, floor 12, 3.14 and 100%.", {}, {"12", "3.14", "100%"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SourceReader::unsourcedNumbers(c.text, c.sources), c.expected);
  }
}

}  // namespace
}  // namespace brevanto
