// A script's blocks as the prompter shows them: what kind each line makes, the
// words of the read and typed ones, and reading times at the pace set.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/Text.h"

#include "model/script/Script.h"

namespace brevanto {
namespace {

using Kind = Script::Block::Kind;

// Ranges here are half open and held as 64-bit integers, so span(6, 8) covers 6 and 7. The fixed
// type lets one EXPECT_EQ compare both ends with a std::pair deduced from two std::int64_t
// members.
std::pair<std::int64_t, std::int64_t> span(std::int64_t start, std::int64_t end) { return {start, end}; }

// Flattens the whole script, across beats and blocks, so an expected list also proves that words
// from notes, cues and shown code are absent.
std::vector<std::string> tokens(const Script& script) {
  std::vector<std::string> out;
  for (const auto& word : script.words) out.push_back(word.token);
  return out;
}

// Keeps block order, so comparing with a list checks the count, the kinds and their sequence in
// one step.
std::vector<Kind> kinds(const Script::Beat& beat) {
  std::vector<Kind> out;
  for (const auto& block : beat.blocks) out.push_back(block.kind);
  return out;
}

// One script holds every line form at once, because block ids and word indices run across beats
// and a separate script per form would not show that.
TEST(ScriptBlocks, EachLineMakesTheBlockOfItsKind) {
  const Script script = Script::parse(
      "# Talk\n\nNotes before any beat.\n\n## Intro\n\nHello **there**,\nand welcome.\n\n- first item\n"
      "> - quoted item\n\n### Open Settings\n[[B-ROLL]]\n[cue: Wave]\n[Note: check the light]\n\n```python\n"
      "print(1)\n```\n~~~\ntyped words\n~~~\n\n## Video metadata\n\nNever read.\n\n## End\n\nBye now.\n");
  EXPECT_EQ(script.title, "Talk");
  ASSERT_EQ(script.beats.size(), 3u) << "an untitled first beat, and the metadata section is no beat";
  EXPECT_EQ(script.beats[0].title, "");
  EXPECT_EQ(kinds(script.beats[0]), (std::vector<Kind>{Kind::note})) << "text before the first beat is a note";
  EXPECT_EQ(script.beats[0].blocks[0].plain, "Notes before any beat.");
  // In order: the paragraph, the list item and the quoted item are said; the level-three heading,
  // the double brackets and the cue tag are cues; the note tag is a note; the fence with a
  // language is shown and the fence without one is typed.
  EXPECT_EQ(kinds(script.beats[1]), (std::vector<Kind>{Kind::say, Kind::say, Kind::say, Kind::cue, Kind::cue, Kind::cue,
                                                       Kind::note, Kind::show, Kind::type}));
  const auto& blocks = script.beats[1].blocks;
  // Two source lines become one block joined by a space. The plain text loses the bold markers,
  // while the markdown field keeps them.
  EXPECT_EQ(blocks[0].plain, "Hello there, and welcome.");
  EXPECT_EQ(blocks[0].markdown, "Hello **there**, and welcome.");
  EXPECT_EQ(std::pair(blocks[0].firstLine, blocks[0].endLine), span(6, 8));
  EXPECT_EQ(blocks[1].plain, "\u2022 first item");
  EXPECT_EQ(blocks[2].plain, "\u2022 quoted item");
  EXPECT_EQ(blocks[6].plain, "check the light");
  EXPECT_EQ(blocks[7].plain, "print(1)");
  EXPECT_EQ(blocks[7].language, "python");
  // Words come from say and type blocks only. "print(1)" and the metadata section's "Never read."
  // add nothing, which leaves ten words in Intro and two in End.
  EXPECT_EQ(tokens(script), (std::vector<std::string>{"hello", "there", "and", "welcome", "first", "item", "quoted",
                                                      "item", "typed", "words", "bye", "now"}));
  // The read and typed blocks tile the words in order; ids run on; each word
  // names its block.
  std::int64_t next = 0, id = 0;
  for (const auto& beat : script.beats)
    for (const auto& block : beat.blocks) {
      // The counter is not reset between beats, so an id is unique in the script and not just in
      // its beat.
      EXPECT_EQ(block.id, id++);
      // A block without words must still sit at the running position with an empty range, or the
      // next block's start would no longer match.
      EXPECT_EQ(block.wordStart, next);
      next = block.wordEnd;
      for (auto w = block.wordStart; w < block.wordEnd; ++w) EXPECT_EQ(script.words[std::size_t(w)].blockId, block.id);
    }
  EXPECT_EQ(next, 12);
  // Intro holds words 0 to 9, so 10 is the first word of End. The two lookups below test both
  // sides of that boundary.
  EXPECT_EQ(script.beats[2].firstWordIndex(), 10);
  EXPECT_EQ(script.beatIndex(9), 1);
  EXPECT_EQ(script.beatIndex(10), 2);

  // With no "##" heading the paragraph and the plain list item turn into notes. They still share
  // one untitled beat with the quoted item, which is read.
  const Script none = Script::parse("Just a paragraph.\n\n- and a list\n> - but this is read\n");
  ASSERT_EQ(none.beats.size(), 1u);
  EXPECT_EQ(kinds(none.beats[0]), (std::vector<Kind>{Kind::note, Kind::note, Kind::say}));
  EXPECT_EQ(tokens(none), (std::vector<std::string>{"but", "this", "is", "read"}))
      << "nothing is read without a titled beat but a quoted list item";
  // The untitled beat counts as a beat in lookups, so its first word resolves to index 0.
  EXPECT_EQ(none.beatIndex(0), 0);
  // Blank lines alone must not create the untitled beat.
  EXPECT_TRUE(Script::parse("\n\n").beats.empty());
}

TEST(ScriptBlocks, TablesRulesAndNumberedItems) {
  const Script script = Script::parse(
      "## One\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\nfirst line\n---\nsecond line\n12. twelfth\n12.5 percent\n");
  const auto& blocks = script.beats[0].blocks;
  // The five are the table, the two paragraphs parted by the rule, the numbered item and the
  // "12.5" line. The table's separator row and the rule make no block of their own.
  ASSERT_EQ(blocks.size(), 5u);
  // Every Unicode line break ends a line; CR LF is two of them, an empty line between.
  for (const char* br : {"\r\n", "\u0085\u0085", "\u2028\u2029", "\f\v"}) {
    const std::string twoLines = std::string("## One") + br + "first" + br + "second";
    const Script split = Script::parse(twoLines);
    ASSERT_EQ(split.beats.size(), 1u) << twoLines;
    ASSERT_EQ(split.beats[0].blocks.size(), 2u) << twoLines;
    EXPECT_EQ(split.beats[0].blocks[1].plain, "second");
    EXPECT_EQ(split.beats[0].blocks[1].firstLine, 4) << "line numbers count the empty lines";
  }
  EXPECT_EQ(blocks[0].kind, Kind::note);
  // The whole table is one note: cells are joined by a spaced middle dot, rows by a newline, and
  // the alignment row is dropped.
  EXPECT_EQ(blocks[0].plain, "a   \u00B7   b\n1   \u00B7   2");
  EXPECT_EQ(blocks[1].plain, "first line") << "a rule ends the paragraph";
  EXPECT_EQ(blocks[2].plain, "second line");
  EXPECT_EQ(blocks[3].plain, "12. twelfth");
  EXPECT_EQ(blocks[4].plain, "12.5 percent") << "a number without a space after its dot is text";
}

// Pauses: "//" and "...500ms" become the pause mark and give the word before it a
// pause; web addresses and "///" do not, and notes keep their slashes.
TEST(ScriptBlocks, PauseMarksGiveTheWordBeforeThemAPause) {
  // pauses has one entry for each word of the script. nullopt means no pause after the word, and
  // 0.0 means a pause mark that gave no length of its own, so the two must not be merged.
  struct Case {
    const char* line;
    const char* plain;
    std::vector<std::optional<double>> pauses;
  };
  // Lengths are stored in seconds, so "...500ms" gives 0.5. A space may stand between number and
  // unit, as in "//1.5 s", but not between the slashes and the number. In "// first" the mark is
  // still shown, but no word stands before it to take the pause.
  const std::vector<Case> cases = {
      {"Hello // world", "Hello \u2016 world", {0.0, std::nullopt}},
      {"Wait //2s now", "Wait \u2016 now", {2.0, std::nullopt}},
      {"Wait //1.5 s now", "Wait \u2016 now", {1.5, std::nullopt}},
      // The "2" of " 2s" is said "two" and the "s" is a word of its own.
      {"Wait // 2s now", "Wait \u2016 2s now", {0.0, std::nullopt, std::nullopt, std::nullopt}},
      {"Go...500ms now", "Go\u2016 now", {0.5, std::nullopt}},
      // see, https, example, dot com (two words), now.
      {"See https://example.com now", "See https://example.com now", std::vector<std::optional<double>>(6)},
      {"a///b", "a///b", {std::nullopt, std::nullopt}},
      {"// first", "\u2016 first", {std::nullopt}},
  };
  for (const auto& c : cases) {
    const Script script = Script::parse(std::string("## Beat\n\n") + c.line + "\n");
    ASSERT_EQ(script.beats[0].blocks.size(), 1u) << c.line;
    EXPECT_EQ(script.beats[0].blocks[0].plain, c.plain) << c.line;
    std::vector<std::optional<double>> pauses;
    // Comparing the full list also checks how many words were made: "Wait // 2s now" needs four
    // entries, for wait, two, s and now.
    for (const auto& word : script.words) pauses.push_back(word.pauseAfter);
    EXPECT_EQ(pauses, c.pauses) << c.line;
  }
  // Notes are not read, so the slashes carry no timing and must survive as plain text.
  const Script note = Script::parse("## Beat\n\n[note: cut here // later]\n");
  EXPECT_EQ(note.beats[0].blocks[0].plain, "cut here // later");
  // The pause mark is inked as one.
  const Script marked = Script::parse("## Beat\n\nHello // world\n");
  // In the shown text "Hello" fills 0 to 5, a space follows, and the mark is the single character
  // at 6. No other style exists, as nothing else in the line is marked up.
  const auto& styles = marked.beats[0].blocks[0].styles;
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_EQ(styles[0].ink, Script::Block::Ink::pauseMark);
  EXPECT_EQ(std::pair(styles[0].start, styles[0].end), span(6, 7));
}

// Inline Markdown: the markers leave the text, bold words are stressed and inked,
// and ranges count characters as people see them.
TEST(ScriptBlocks, InlineMarkdownStylesTheTextAndStressesBoldWords) {
  // The escaped asterisks at the end stay as characters and make no style, which is why only five
  // styles are expected from the line.
  const Script script = Script::parse(
      "## Beat\n\nI **really** mean *it*, `npm ci` and ~~not~~ [this](https://x.y) \\*plain\\*\n\n"
      "Caf\u00e9 **d\u00e9j\u00e0** vu\n");
  const auto& block = script.beats[0].blocks[0];
  EXPECT_EQ(block.plain, "I really mean it, npm ci and not this *plain*");
  using Style = Script::Block::Style;
  // Finds a style by its start and gives a default Style when there is none, so a missing range
  // fails an expectation instead of reading past the end.
  const auto style = [&](std::int64_t start) {
    const auto it = std::ranges::find(block.styles, start, &Style::start);
    return it == block.styles.end() ? Style{} : *it;
  };
  EXPECT_TRUE(style(2).strong);
  // Offsets refer to the text without markers: "I " takes 0 and 1, so "really" runs from 2 to 8
  // although its asterisks stand there in the source.
  EXPECT_EQ(style(2).end, 8);
  EXPECT_EQ(style(2).ink, Script::Block::Ink::stress);
  EXPECT_TRUE(style(14).emphasis);
  EXPECT_EQ(style(14).ink, Script::Block::Ink::text) << "italics are no stress";
  EXPECT_TRUE(style(18).code);
  EXPECT_TRUE(style(29).strikethrough);
  EXPECT_EQ(style(33).link, "https://x.y");
  EXPECT_EQ(block.styles.size(), 5u);
  std::vector<std::string> stressed;
  for (const auto& word : script.words)
    if (word.stressed) stressed.push_back(word.token);
  // Collected over both paragraphs. The token is folded to "deja", while the block's plain text
  // keeps its accents.
  EXPECT_EQ(stressed, (std::vector<std::string>{"really", "deja"}));
  // "Café déjà vu": ranges in characters, not bytes.
  const auto& second = script.beats[0].blocks[1];
  // "Café" is four characters and a space follows, so the bold word starts at 5. Counted in UTF-8
  // bytes it would start at 6.
  EXPECT_EQ(second.styles.at(0).start, 5);
  EXPECT_EQ(second.styles.at(0).end, 9);
  // Word ranges are relative to the word's own block, so "vu" starts at 10 even though a whole
  // paragraph comes before it.
  const ScriptWord& vu = script.words.back();
  EXPECT_EQ(std::pair(vu.start, vu.end), span(10, 12));
  // Styles inside styles, and a pause mark inside bold, split the outer style.
  const Script nested = Script::parse("## Beat\n\n**bold *both* bold**\n\n**wait // now**\n");
  // A cut-down style that holds just what nesting affects. The defaulted equality lets whole run
  // lists be compared, so a gap, overlap or extra piece shows up.
  struct Run {
    std::int64_t start, end;
    bool strong, emphasis;
    Script::Block::Ink ink;
    bool operator==(const Run&) const = default;
  };
  // Keeps the order of the styles, so the expected lists also require the pieces to be sorted by
  // start.
  const auto runs = [](const Script::Block& b) {
    std::vector<Run> out;
    for (const auto& st : b.styles) out.push_back({st.start, st.end, st.strong, st.emphasis, st.ink});
    return out;
  };
  using Ink = Script::Block::Ink;
  // "bold both bold" is cut at 5 and 9. The inner piece is strong as well as italic, so flags add
  // up and stress ink stays.
  EXPECT_EQ(runs(nested.beats[0].blocks[0]),
            (std::vector<Run>{
                {0, 5, true, false, Ink::stress}, {5, 9, true, true, Ink::stress}, {9, 14, true, false, Ink::stress}}));
  // The mark inside bold keeps the strong flag but takes the pause ink in place of stress. The
  // spaces around it belong to the outer pieces: "wait " is 0 to 5 and " now" is 6 to 10.
  EXPECT_EQ(runs(nested.beats[0].blocks[1]), (std::vector<Run>{{0, 5, true, false, Ink::stress},
                                                               {5, 6, true, false, Ink::pauseMark},
                                                               {6, 10, true, false, Ink::stress}}));
  // Index 3 because the first paragraph supplies words 0 to 2. The word must keep its stress and
  // also gain the pause, though its style was split.
  EXPECT_EQ(nested.words[3].token, "wait");
  EXPECT_TRUE(nested.words[3].stressed);
  EXPECT_EQ(nested.words[3].pauseAfter, 0.0);

  // Fences keep their Markdown as written.
  const Script fenced = Script::parse("## Beat\n\n```\ntype **this**\n```\n");
  // Fenced text is meant to be typed character by character, so the asterisks must not be taken as
  // markers.
  EXPECT_EQ(fenced.beats[0].blocks[0].plain, "type **this**");
}

// Typing pace is 0.6 of the reading pace: at 120 a minute that is 72, so 30 typed words take 30 /
// 72 * 60 = 25 seconds against 15 when read.
TEST(ScriptBlocks, TypedWordsReadAtSixTenthsOfThePace) {
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "word ";
  const Script script = Script::parse("## Say\n\n" + thirty + "\n\n## Type\n\n```\n" + thirty + "\n```\n");
  EXPECT_DOUBLE_EQ(script.beats[0].estimatedSeconds(120), 15);
  EXPECT_DOUBLE_EQ(script.beats[1].estimatedSeconds(120), 25);
  // At the fallback pace the read words take 30 / 150 * 60 = 12 seconds, and the typed ones, at 90
  // a minute, take 20.
  EXPECT_DOUBLE_EQ(script.estimatedSeconds(0), 12 + 20) << "150 a minute when the pace is not above 0";
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The script mixes a note before the first heading, full stops, a comma, a semicolon, a list item
// and a beat that opens with a cue, so each rule about line ends and beats meets its
// counterexample.
TEST(ScriptQueries, LineEndsContextualStringsAndBeatsOfWords) {
  const Script script = Script::parse(
      "Before the beats.\n\n## Hook\nFirst line. Second line, still going; done\n- The API of H264 is iOS only\n\n"
      "## Demo\n[[SCREEN]]\nOpen the camelCase api again in 2024 with M3\n");
  // first line | second line still going | done | the api of ... | open ...
  std::vector<std::string> tokens;
  // This local list hides the helper function of the same name above.
  for (const auto& word : script.words) tokens.push_back(word.token);
  ASSERT_GE(tokens.size(), 10u);
  const auto ends = script.lineEnds();
  // Gives the first index of a token. "line" occurs twice, and the one found is the word before
  // the full stop, not the one before the comma. A token that is absent gives the word count,
  // which is no word's index.
  const auto at = [&](std::string_view token) {
    return static_cast<std::int64_t>(std::ranges::find(tokens, token) - tokens.begin());
  };
  EXPECT_TRUE(ends.contains(at("line"))) << "a full stop ends a line";
  EXPECT_FALSE(ends.contains(at("second"))) << "inside a line";
  EXPECT_TRUE(ends.contains(at("going"))) << "a semicolon ends a line, a comma does not";
  EXPECT_TRUE(ends.contains(at("done"))) << "the last word of a block";
  // The script stops without punctuation, so its last word must count as a line end by position
  // alone.
  EXPECT_TRUE(ends.contains(static_cast<std::int64_t>(tokens.size()) - 1));
  // Listed as spelled, in order of appearance. Ordinary capitalised words such as "First" and
  // "Open" are left out, as are the cue's "SCREEN", the lower-case "api" and the short "M3".
  EXPECT_EQ(script.contextualStrings(), (std::vector<std::string>{"API", "H264", "iOS", "camelCase", "2024"}));
  // A no-break space parts two pieces as any space does.
  EXPECT_EQ(Script::parse("## Beat\nOpen the\u00A0SDK\u2009panel and\u00A0call").contextualStrings(),
            (std::vector<std::string>{"SDK"}));
  // Words before every beat's first word have no beat; the cue-only start of a beat
  // does not change which beat holds its words.
  EXPECT_EQ(script.beatIndex(0), 1);
  // Demo starts with a cue that has no words, so the lookup must go by word ranges and not by the
  // beat's first block.
  EXPECT_EQ(script.beatIndex(at("open")), 2);
  // An index below 0 has no beat, which is told apart from beat 0 by an empty optional.
  EXPECT_EQ(script.beatIndex(-1), std::nullopt);
  EXPECT_EQ(Script::parse("").lineEnds(), std::set<std::int64_t>{});
}

// Here both kinds of block share one beat, so its time must be a sum over blocks, each at its own
// pace, and not one pace applied to the beat's word total.
TEST(ScriptQueries, ReadingTimeFollowsThePace) {
  std::string thirty;
  for (int k = 0; k < 30; ++k) thirty += "word ";
  const Script script = Script::parse("## Beat\n" + thirty + "\n\n```\n" + thirty + "\n```\n");
  EXPECT_DOUBLE_EQ(script.beats[0].blocks[0].wordCount(), 30);
  EXPECT_DOUBLE_EQ(script.beats[0].estimatedSeconds(120), 15 + 25);
  EXPECT_DOUBLE_EQ(script.estimatedSeconds(0), 12 + 20);
  // A negative pace falls back just as 0 does, giving the same 12 + 20 seconds and no negative
  // time.
  EXPECT_DOUBLE_EQ(script.estimatedSeconds(-5), 32);
  EXPECT_EQ(Script::parse("").estimatedSeconds(150), 0);
  // Without a heading to name the script, the title comes from the file name with its extension
  // removed.
  EXPECT_EQ(Script::parse("", std::filesystem::path("/x/Launch day.md")).title, "Launch day");
}

}  // namespace
}  // namespace brevanto
