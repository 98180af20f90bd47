#include <gtest/gtest.h>

#include <string>

#include "foundation/Text.h"

namespace brevanto {
namespace {

// What a crafted file could use on a terminal or in a log line: escape sequences (7-
// and 8-bit), forged line breaks, direction overrides, bytes that are not UTF-8.
TEST(Printable, ControlAndFormatCharactersCannotReachTheTerminal) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  for (const auto& c : {
           Case{"plain text and marks", "Café ünd 日本語 👋🏽", "Café ünd 日本語 👋🏽"},
           Case{"escape sequence", "\x1b[2Jred", "\uFFFD[2Jred"},
           Case{"8-bit CSI", "\u009b31mred", "\uFFFD31mred"},
           Case{"forged line", "ok\nError: forged\r\tend", "ok Error: forged  end"},
           Case{"line and paragraph separators", "a\u2028b\u2029c", "a b c"},
           Case{"direction override", "abc\u202Etxt.exe", "abc\uFFFDtxt.exe"},
           Case{"bell, delete, NUL", std::string("a\x07" "b\x7f" "c\0d", 7), "a\uFFFDb\uFFFDc\uFFFDd"},
           Case{"not UTF-8", "a\xff\xc3(b\xed\xa0\x80", "a\uFFFD\uFFFD(b\uFFFD\uFFFD\uFFFD"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printable(c.text), c.expected);
  }
}

TEST(Printable, LongValuesAreCutAtACharacter) {
  EXPECT_EQ(printable(std::string(kLongestPrintable, 'x')), std::string(kLongestPrintable, 'x'));
  EXPECT_EQ(printable(std::string(100'000, 'x')), std::string(kLongestPrintable, 'x') + "\u2026");
  EXPECT_EQ(printable("ééé", 2), "éé\u2026");
  EXPECT_EQ(printable("\x1b\x1b\x1b", 2), "\uFFFD\uFFFD\u2026");
  EXPECT_EQ(printable("", 0), "");
}

}  // namespace
}  // namespace brevanto
