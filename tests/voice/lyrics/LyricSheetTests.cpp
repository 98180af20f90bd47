/*
 * Takes lyric text from raw characters up to linked sections. The early tables pin small steps on
 * their own: unifying line breaks, recognising one line as a bracketed tag, and reducing a tag's
 * name to a kind. Parsing then combines lines and tags into a sheet whose lines and sections refer
 * to each other by index. Partner lookup comes last because it relies on those indexes, on
 * positions within a section and on kinds, with section -1 standing for lines ahead of any tag.
 */
#include "voice/lyrics/LyricSheet.h"

namespace brevanto {
namespace {

std::vector<std::string> texts(const LyricSheet& sheet) {
  std::vector<std::string> out;
  for (const auto& l : sheet.lines) out.push_back(l.text);
  return out;
}

TEST(LyricSheet, NormalizeNewlinesTurnsEveryBreakIntoOneLineFeed) {
  // CR LF is consumed as one pair, so "\r\r\n" gives two feeds, and "\n\r" is no pair and also
  // gives two. U+2026 shares its first two bytes with U+2028, so the third byte has to decide. A
  // lone \xC2 at the end is copied, not read on as U+0085. The split literals keep the letter b
  // out of the hex escape before it.
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"a\nb", "a\nb"},
      {"a\r\nb", "a\nb"},
      {"a\rb", "a\nb"},
      {"a\r\r\nb", "a\n\nb"},
      {"a\vb\fc", "a\nb\nc"},
      {"a\xC2\x85"
       "b",
       "a\nb"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       "a\nb\nc"},
      {"a\n\rb", "a\n\nb"},
      {"caf\xC3\xA9\r\n\xE2\x80\xA6", "caf\xC3\xA9\n\xE2\x80\xA6"},  // other sequences are copied
      {"\xC2", "\xC2"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(LyricSheet::normalizeNewlines(c.in), c.out);
  }
}

TEST(LyricSheet, SectionTagNeedsBracketsAroundMoreThanNothing) {
  // An empty tag and no tag are different answers: "[ ]" trims to "" and still opens a section,
  // while "[]" stays a lyric line. A further bracket inside, or text after the closing one, also
  // rules a tag out.
  const struct {
    std::string_view line;
    std::optional<std::string> tag;
  } cases[] = {
      {"[Chorus]", "Chorus"},   {"[ Verse 1 ]", "Verse 1"},    {"[ ]", ""},
      {"[]", std::nullopt},     {"[a [b] c]", std::nullopt},   {"[x]]", std::nullopt},
      {"Chorus", std::nullopt}, {"[Chorus] oh", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(LyricSheet::sectionTag(c.line), c.tag);
  }
}

TEST(LyricSheet, SectionKindsGroupVersesAndChoruses) {
  // A trailing number or parenthesis is dropped for verses and choruses, but an unrecognised name
  // is kept whole in lower case. So "Hook" is a chorus while "Hook 2" becomes its own kind, and a
  // pre-chorus never merges with the chorus.
  const struct {
    std::string_view name;
    std::string_view kind;
  } cases[] = {
      {"Verse 2", "verse"},
      {"verse", "verse"},
      {"Final Chorus", "chorus"},
      {"Chorus 2", "chorus"},
      {"Hook", "chorus"},
      {"Pre-Chorus", "pre-chorus"},
      {"Post-chorus", "post-chorus"},
      {"Hook 2", "hook 2"},
      {"Bridge", "bridge"},
      {"Chorus (reprise)", "chorus"},
      {"Pre Chorus 2", "pre chorus 2"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(LyricSheet::sectionKind(c.name), c.kind);
  }
}

TEST(LyricSheet, ParseNumbersLinesAndTiesThemToSections) {
  EXPECT_EQ(LyricSheet::parse(""), LyricSheet{});
  EXPECT_EQ(LyricSheet::parse("\n  \n\t\n"), LyricSheet{});

  // Ids count kept lines from 0, while the second field counts source rows from 1. The closing CR
  // adds no third line.
  const LyricSheet crlf = LyricSheet::parse("Hello\r\nworld\r");
  ASSERT_EQ(crlf.lines.size(), 2u);
  EXPECT_EQ(crlf.lines[0], (LyricSheet::Line{0, 1, "Hello", -1, 0}));
  EXPECT_EQ(crlf.lines[1], (LyricSheet::Line{1, 2, "world", -1, 1}));

  // Blank rows and tags use up row numbers but no ids: "second" is row 5, id 2, section 0,
  // position 1. A dash splits off modifiers when it has spaces around it, so "Chorus-2" stays
  // whole.
  const LyricSheet sheet = LyricSheet::parse(
      "intro line\n"
      "\n"
      "[Verse 1 - rap - fast]\n"
      "  first\xC2\xA0\n"
      "\tsecond\n"
      "\n"
      "[Chorus-2]\n"
      "[ ]\n"
      "[]\n"
      "[a [b] c]\n");
  EXPECT_EQ(texts(sheet), (std::vector<std::string>{"intro line", "first", "second", "[]", "[a [b] c]"}));
  ASSERT_EQ(sheet.sections.size(), 3u);
  EXPECT_EQ(sheet.sections[0], (LyricSheet::Section{"Verse 1 - rap - fast", "Verse 1", {"rap", "fast"}, 3, {1, 2}}));
  EXPECT_EQ(sheet.sections[1], (LyricSheet::Section{"Chorus-2", "Chorus-2", {}, 7, {}}));
  EXPECT_EQ(sheet.sections[2], (LyricSheet::Section{"", "", {}, 8, {3, 4}}));
  EXPECT_EQ(sheet.lines[0], (LyricSheet::Line{0, 1, "intro line", -1, 0}));
  EXPECT_EQ(sheet.lines[2], (LyricSheet::Line{2, 5, "second", 0, 1}));
  EXPECT_EQ(sheet.lines[4], (LyricSheet::Line{4, 10, "[a [b] c]", 2, 1}));

  const LyricSheet modifiers = LyricSheet::parse("[Chorus - reprise]\nla\n[Chorus (reprise)]\nla");
  EXPECT_EQ(modifiers.sections[0].kind(), "chorus");
  // "reprise" holds no "pre": a chorus reprise is still a chorus.
  EXPECT_EQ(modifiers.sections[1].kind(), "chorus");
  ASSERT_EQ(modifiers.choruses().size(), 2u);
  EXPECT_EQ(modifiers.choruses()[1].name, "Chorus (reprise)");
}

TEST(LyricSheet, PartnerLineIsInTheNearestEarlierSectionOfTheSameKind) {
  const LyricSheet song = LyricSheet::parse(
      "[Verse 1]\na1\na2\na3\na4\n"
      "[Chorus]\nc1\nc2\n"
      "[Verse 2]\nb1\nb2\nb3\nb4\nb5\n"
      "[Pre-Chorus]\np1\n"
      "[Hook]\nh1\nh2\n");
  // Reduces the partner to its text, so a missing partner and a found one compare in the same way.
  const auto partner = [&song](int section, int position) -> std::optional<std::string> {
    auto line = song.partnerLine(section, position);
    return line ? std::optional(line->text) : std::nullopt;
  };
  EXPECT_EQ(partner(2, 0), "a1");
  EXPECT_EQ(partner(2, 3), "a4");
  // Verse 2 has a fifth line but Verse 1 has four, so position 4 finds nothing.
  EXPECT_EQ(partner(2, 4), std::nullopt);
  EXPECT_EQ(partner(4, 1), "c2");          // a hook answers an earlier chorus
  EXPECT_EQ(partner(3, 0), std::nullopt);  // a pre-chorus is its own kind
  EXPECT_EQ(partner(0, 0), std::nullopt);
  // Indexes outside the sheet, negative or too large, must answer with no partner.
  EXPECT_EQ(partner(-1, 0), std::nullopt);
  EXPECT_EQ(partner(9, 0), std::nullopt);
  EXPECT_EQ(partner(2, -1), std::nullopt);
  EXPECT_EQ(song.choruses().size(), 2u);

  const LyricSheet verses = LyricSheet::parse("[Verse]\n1\n2\n3\n4\n[Verse]\n5\n6\n[Verse]\n7\n8\n9\n10");
  EXPECT_EQ(verses.partnerLine(2, 1)->text, "6");
  EXPECT_EQ(verses.partnerLine(2, 2), std::nullopt);  // only the nearest verse counts

  const LyricSheet untagged = LyricSheet::parse("one\ntwo");
  // Without tags every line shares section -1, so position runs along with id and no earlier
  // section can match.
  for (const auto& line : untagged.lines) {
    EXPECT_EQ(line.position, line.id);
    EXPECT_EQ(untagged.partnerLine(line.section, line.position), std::nullopt);
  }
}

}  // namespace
}  // namespace brevanto
