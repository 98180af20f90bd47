#include <gtest/gtest.h>

#include <string>

#include "foundation/Text.h"

namespace brevanto {
namespace {

TEST(TextCharacterCountTest, CountsWhatThePersonSees) {
  const std::vector<std::pair<std::string, std::size_t>> cases{
      {"", 0},
      {"hello", 5},
      {"a\r\nb", 3},              // CR LF is one character
      {"cafe\u0301", 4},          // e + combining acute
      {"\U0001F44D\U0001F3FD", 1},  // thumbs up with a skin tone
      {"\u0939\u093F", 1},     // हि: a vowel sign joins its consonant
      {"\xFF\xFE", 2},            // not UTF-8: each byte a replacement character
  };
  for (const auto& [text, count] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(characterCount(text), count);
  }
}

TEST(TextTrimTest, PunctuationAtTheEndsOnly) {
  EXPECT_EQ(trimPunctuation("\u00AB\u00E9t\u00E9-l\u00E0\u00BB!"), "\u00E9t\u00E9-l\u00E0");
  EXPECT_EQ(trimPunctuation("\"(well)...\""), "well");
  EXPECT_EQ(trimPunctuation(" word, "), " word, ");  // white space is no punctuation
  EXPECT_EQ(trimPunctuation("?!"), "");
}

TEST(TextPrintableTest, ControlsBecomeVisibleAndLongTextIsCut) {
  EXPECT_EQ(printable("plain words"), "plain words");
  EXPECT_EQ(printable("a\tb\nc\r"), "a b c ");
  EXPECT_EQ(printable("\x1b[31mred"), "\uFFFD[31mred");        // no terminal escapes
  EXPECT_EQ(printable("x\u202Ey"), "x\uFFFDy");               // no reordering marks
  EXPECT_EQ(printable("bad\xC3"), "bad\uFFFD");
  EXPECT_EQ(printable("\u00E9t\u00E9"), "\u00E9t\u00E9");

  EXPECT_EQ(printable("abcdef", 6), "abcdef");
  EXPECT_EQ(printable("abcdefg", 6), "abcdef\u2026");
  EXPECT_EQ(printable("cafe\u0301s", 4), "cafe\u0301\u2026");  // never inside a character
  EXPECT_EQ(printable(std::string(1000, 'x')).size(), printableLimit + std::string("\u2026").size());
}

}  // namespace
}  // namespace brevanto
