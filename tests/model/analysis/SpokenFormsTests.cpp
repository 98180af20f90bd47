/*
 * Pins down how written text becomes spoken words at three levels: the segments a text is cut
 * into, the helpers that word single numbers, and the folded tokens. A segment holds its spoken
 * text, a half-open range of characters in the written text and whether it was rewritten; a token
 * carries the same kind of range. The speech locale outlives a call and a test, so the tests that
 * set it clear it again at their end.
 */
#include <gtest/gtest.h>

#include "model/analysis/SpeechWords.h"
#include "model/analysis/SpokenForms.h"

namespace brevanto {
namespace {

using SpokenForms::Segment;

// The spoken words of the text, trimmed pieces joined by "|": passed-through text
// as written, rewritten segments by their words.
std::string said(std::string_view text) {
  std::string out;
  for (const Segment& s : SpokenForms::segments(text)) {
    // A copy, because the trimming below changes it while the segment is const. Spaces go at the
    // two ends only; doubled ones inside stay, which is why the table expects two spaces in
    // "square root of  two".
    std::string piece = s.spoken;
    while (!piece.empty() && piece.front() == ' ') piece.erase(0, 1);
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    // Without this skip, a segment of nothing but spaces would put two bars side by side.
    if (piece.empty()) continue;
    // The parentheses matter: without them the + would join "|" and the piece first, and the first
    // piece would be lost to the empty string.
    out += (out.empty() ? "" : "|") + piece;
  }
  return out;
}

TEST(SpokenForms, SegmentsKeepTheCharactersOfTheirWrittenForm) {
  EXPECT_TRUE(SpokenForms::segments("").empty());
  EXPECT_EQ(SpokenForms::segments("hello world"), (std::vector<Segment>{{"hello world", 0, 11, false}}));
  EXPECT_EQ(SpokenForms::segments("O(n^2)"), (std::vector<Segment>{{" O of n squared  ", 0, 6, true}}));
  EXPECT_EQ(SpokenForms::segments("x\u00B2"), (std::vector<Segment>{{"x", 0, 1, false}, {" squared ", 1, 2, true}}));
  // Rewritten forms bring their own spaces, so that "two" does not run into the letters around it.
  EXPECT_EQ(SpokenForms::segments("H\u2082O"),
            (std::vector<Segment>{{"H", 0, 1, false}, {" two ", 1, 2, true}, {"O", 2, 3, false}}));
  // The rewritten segment takes the space after the amount with it: "$5 " covers characters 9 to
  // 12, and "today" starts at 12.
  EXPECT_EQ(
      SpokenForms::segments("it costs $5 today"),
      (std::vector<Segment>{{"it costs ", 0, 9, false}, {" five dollars ", 9, 12, true}, {"today", 12, 17, false}}));
  EXPECT_EQ(SpokenForms::segments("5 ms"), (std::vector<Segment>{{" five milliseconds ", 0, 4, true}}));
  // Characters are grapheme clusters: an accented letter before is one.
  EXPECT_EQ(SpokenForms::segments("e\u0301 $5"),
            (std::vector<Segment>{{"e\u0301 ", 0, 2, false}, {" five dollars ", 2, 4, true}}));
}

TEST(SpokenForms, WrittenFormsReadAsSpoken) {
  // Neighbouring rows mark where a rule stops. 24:00 is still a time, but 25:00 falls apart into
  // two numbers with the colon left between them. 1/2 is a fraction, but in 1/2/2024 each slash is
  // read by itself. 1999 is a year, but 1,999 is a plain number. A delta before a letter is
  // spoken, but a pi after one stays as written.
  const std::pair<std::string_view, std::string_view> cases[] = {
      // Money; "$1.5k" keeps its decimals before the magnitude.
      {"$1,200", "one thousand two hundred dollars"},
      {"\u20AC3.99", "three euros ninety nine"},
      {"\u00A32m", "two million pounds"},
      {"\u00A5300 million", "three hundred million yen"},
      {"$1.5k", "one point five thousand dollars"},
      {"$3.50", "three dollars fifty"},
      {"$5.05", "five dollars zero five"},
      // Times.
      {"7:05", "seven oh five"},
      {"10:00", "ten"},
      {"10:30", "ten thirty"},
      {"24:00", "twenty four"},
      {"25:00", "twenty five|:|zero zero"},
      // Fractions and ordinals.
      {"1/2", "one half"},
      {"3/4", "three quarters"},
      {"1/0", "one over zero"},
      {"2/3", "two thirds"},
      {"5/16", "five over sixteen"},
      {"1/2/2024", "one|over|two|over|twenty twenty four"},
      {"21st", "twenty first"},
      {"12th", "twelfth"},
      {"3rd", "third"},
      {"3th", "third"},
      // Years and numbers.
      {"1999", "nineteen ninety nine"},
      {"1,999", "one thousand nine hundred ninety nine"},
      {"2005", "two thousand five"},
      {"1905", "nineteen oh five"},
      {"1900", "nineteen hundred"},
      {"the 1990s", "the|nineteen ninety|s"},
      {"3.14", "three point one four"},
      {"0.5", "zero point five"},
      {"50%", "fifty percent"},
      {"16GB", "sixteen gigabytes"},
      {"about 5k users", "about|five thousand|users"},
      {"007", "zero zero seven"},
      {"1,000,000", "one million"},
      {"1234567890123", "one two three four five six seven eight nine zero one two three"},
      // Notation.
      {"sqrt(2)", "square root of  two"},
      {"log(x)", "log of x"},
      {"\u0398(n)", "theta of n"},
      {"max(a, b)", "max of a, b"},
      {"2^10", "two|to the  ten"},
      {"x\u2074", "x|to the  four"},
      // Abbreviations and endings.
      {"e.g.", "for example"},
      {"E.g.", "for example"},
      {"w/o sugar", "without|sugar"},
      {"vs them", "versus|them"},
      {"example.com", "example|dot com"},
      // Slashes, hyphens and symbols.
      {"a/b", "a|over|b"},
      {"and/or", "and/or"},
      {"10 - 3", "ten|minus|three"},
      {"x-1", "x|minus|one"},
      {"3-5", "three|-|five"},
      {"a->b", "a|to|b"},
      {"20\u00B0C", "twenty|degrees celsius"},
      {"\u0394x", "delta|x"},
      {"a\u03C0", "a\u03C0"},
      {"\u00BD", "\u00BD"},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(said(text), words) << text;
}

TEST(SpokenForms, NumberWordsOrdinalsFractionsAndYears) {
  EXPECT_EQ(SpokenForms::numberWords("21"), "twenty one");
  EXPECT_EQ(SpokenForms::numberWords(""), "");
  // Twenty nines exceed what 64 bits can hold (about 1.8e19), so the digits come back unchanged
  // instead of overflowing.
  EXPECT_EQ(SpokenForms::numberWords("99999999999999999999"), "99999999999999999999");
  EXPECT_EQ(SpokenForms::ordinalWords(21), "twenty first");
  EXPECT_EQ(SpokenForms::ordinalWords(40), "fortieth");
  EXPECT_EQ(SpokenForms::ordinalWords(100), "one hundredth");
  EXPECT_EQ(SpokenForms::ordinalWords(111), "one hundred eleventh");
  EXPECT_EQ(SpokenForms::ordinalWords(0), "zeroth");
  EXPECT_EQ(SpokenForms::fractionWords(7, 10), "seven tenths");
  // Fractions are not reduced: 2/4 stays "two quarters" and does not become "one half".
  EXPECT_EQ(SpokenForms::fractionWords(2, 4), "two quarters");
  EXPECT_EQ(SpokenForms::fractionWords(1, 3), "one third");
  // The plural depends on a numerator above one, so zero takes the singular as one does.
  EXPECT_EQ(SpokenForms::fractionWords(0, 5), "zero fifth");
  EXPECT_EQ(SpokenForms::fractionWords(4, 3), "four over three");
  // Below one, yet still read with "over": tenths have a spoken form above, twelfths do not.
  EXPECT_EQ(SpokenForms::fractionWords(11, 12), "eleven over twelve");
  EXPECT_EQ(SpokenForms::yearWords("2024"), "twenty twenty four");
  EXPECT_EQ(SpokenForms::yearWords("1000"), "one thousand");
  // Not every year is read in pairs: 2024 gives "twenty twenty four", while 2100 is read as a
  // plain number.
  EXPECT_EQ(SpokenForms::yearWords("2100"), "two thousand one hundred");
}

TEST(SpokenForms, TheSpeechLanguageDecidesWhetherFormsAreSpoken) {
  SpokenForms::setSpeechLocale("fr_FR");
  EXPECT_FALSE(SpokenForms::isEnglish());
  // In French the dollar sign at character 9 yields no word, so "five" covers just the digit, 10
  // to 11.
  EXPECT_EQ(speechTokens("It costs $5"), (std::vector<SpeechToken>{{"it", 0, 2}, {"costs", 3, 8}, {"five", 10, 11}}));
  SpokenForms::setSpeechLocale("en_GB");
  EXPECT_TRUE(SpokenForms::isEnglish());
  // In English both words come from one written form, so both carry its whole range, 9 to 11, sign
  // included.
  EXPECT_EQ(speechTokens("It costs $5"),
            (std::vector<SpeechToken>{{"it", 0, 2}, {"costs", 3, 8}, {"five", 9, 11}, {"dollars", 9, 11}}));
  // Clears the locale, which would otherwise still be en_GB for whatever test runs next in this
  // process.
  SpokenForms::setSpeechLocale(std::nullopt);
}

TEST(SpeechTokens, WordsAreFoldedAndCutAsSpoken) {
  SpokenForms::setSpeechLocale("en_US");
  // Ranges count characters of the written text, not bytes or folded letters: "Don't" covers 0 to
  // 5 though its token has four letters, and the accented "Café" ends at 4 though it takes five
  // bytes in UTF-8. Text with no letter or digit gives no token at all.
  const std::pair<std::string_view, std::vector<SpeechToken>> cases[] = {
      {"Don't stop", {{"dont", 0, 5}, {"stop", 6, 10}}},
      {"well-known", {{"well", 0, 4}, {"known", 5, 10}}},
      {"camelCase", {{"camel", 0, 5}, {"case", 5, 9}}},
      {"iOS", {{"i", 0, 1}, {"os", 1, 3}}},
      {"'", {}},
      {"\u2026", {}},
      {"\u2014", {}},
      {"", {}},
      {"Caf\u00E9", {{"cafe", 0, 4}}},
      {"\u00C9T\u00C9", {{"ete", 0, 3}}},
      {"\uFF21", {{"a", 0, 1}}},
      {"16GB", {{"sixteen", 0, 4}, {"gigabytes", 0, 4}}},
      {"Hello \u2016 world", {{"hello", 0, 5}, {"world", 8, 13}}},
      {"21 apples", {{"twenty", 0, 2}, {"one", 0, 2}, {"apples", 3, 9}}},
  };
  for (const auto& [text, tokens] : cases) EXPECT_EQ(speechTokens(text), tokens) << text;
  SpokenForms::setSpeechLocale("de_DE");
  // Without spoken forms, numbers up to twenty still read as words.
  EXPECT_EQ(speechWords("3.5 007 21"), (std::vector<std::string>{"three", "five", "seven", "21"}));
  SpokenForms::setSpeechLocale(std::nullopt);
}

}  // namespace
}  // namespace brevanto
