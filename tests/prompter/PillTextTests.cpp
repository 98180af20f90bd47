// The pill's text layout, measured at ten points a character so that the widths are
// known: runs carry a word and what follows it, lines wrap strictly by width, the
// window starts at the cursor's line and stays in its beat, the end and the empty
// script, the cue before the cursor, and the colours of the highlighted line.
#include <gtest/gtest.h>

#include "foundation/Text.h"
#include "prompter/views/PillText.h"
#include "prompter/views/PrompterPalette.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

const PillText::Measure tenEach = [](std::string_view text, double) {
  return 10.0 * static_cast<double>(characterCount(text));
};

std::vector<std::string> texts(const PillText::Line& line) {
  std::vector<std::string> out;
  for (const auto& run : line.runs) out.push_back(run.text);
  return out;
}

class PillTextLayout : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }
};

TEST_F(PillTextLayout, RunsCarryTheirWordAndWhatFollowsAndWrapStrictly) {
  const Script script = Script::parse("## One\n\nHello world again.\n");
  const auto& block = script.beats[0].blocks[0];
  ASSERT_EQ(block.plain, "Hello world again.");
  const auto one = PillText::lines(block, script, 1000, 20, tenEach);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(texts(one[0]), (std::vector<std::string>{"Hello ", "world ", "again."}));
  EXPECT_EQ(one[0].id, std::to_string(block.id) + "-0");

  // 120 holds the first two runs exactly (a line that fits to the point stays one).
  const auto two = PillText::lines(block, script, 120, 20, tenEach);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(texts(two[0]), (std::vector<std::string>{"Hello ", "world "}));
  EXPECT_EQ(two[1].id, std::to_string(block.id) + "-2");

  // A word wider than the width is a line of its own, never split.
  const auto narrow = PillText::lines(block, script, 5, 20, tenEach);
  EXPECT_EQ(narrow.size(), 3u);
}

TEST_F(PillTextLayout, ALineFeedInsideABlockIsLaidOutAsASpace) {
  Script script = Script::parse("## One\n\nHello there.\n");
  auto& block = script.beats[0].blocks[0];
  block.plain = "Hello\nthere.";
  const auto lines = PillText::lines(block, script, 1000, 20, tenEach);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(texts(lines[0]), (std::vector<std::string>{"Hello ", "there."}));
}

TEST_F(PillTextLayout, TheWindowStartsAtTheCursorsLineAndStaysInItsBeat) {
  // Block one wraps into three lines of two words at 60 points.
  const Script script = Script::parse("## One\n\naa bb cc dd ee ff\n\n[note: a note]\n\ngg hh ii\n\n## Two\n\njj kk\n");
  const auto window = PillText::window(script, 3, 3, 60, 20, tenEach);  // "dd": the second line
  ASSERT_EQ(window.lines.size(), 3u);
  EXPECT_EQ(texts(window.lines[0]), (std::vector<std::string>{"cc ", "dd "}));
  EXPECT_EQ(texts(window.lines[1]), (std::vector<std::string>{"ee ", "ff"}));
  EXPECT_EQ(window.lines[2].runs.front().index, 6) << "then the beat's next block with words";
  EXPECT_FALSE(window.atEnd);

  const auto last = PillText::window(script, 8, 3, 60, 20, tenEach);  // "ii", the beat's last line
  ASSERT_EQ(last.lines.size(), 1u) << "never a line of the next beat";

  const auto end = PillText::window(script, static_cast<std::int64_t>(script.words.size()), 3, 130, 20, tenEach);
  EXPECT_TRUE(end.lines.empty());
  EXPECT_TRUE(end.atEnd);
  const auto nothing = PillText::window(Script::parse("## Empty\n"), 0, 3, 130, 20, tenEach);
  EXPECT_TRUE(nothing.lines.empty());
  EXPECT_FALSE(nothing.atEnd);
  EXPECT_TRUE(PillText::window(script, 0, 0, 130, 20, tenEach).lines.empty());
}

TEST_F(PillTextLayout, TheCueIsTheNearestBeforeTheCursorInItsBeat) {
  const Script script = Script::parse(
      "## One\n\n[[B-ROLL of the desk]]\n\nFirst line here.\n\nSecond line here.\n\n[[LATER]]\n\n"
      "## Two\n\nThird line.\n");
  bool hasCue = false;
  for (const auto& b : script.beats[0].blocks) hasCue |= b.kind == Script::Block::Kind::cue;
  ASSERT_TRUE(hasCue) << "the script's cue syntax";
  EXPECT_EQ(PillText::window(script, 4, 1, 1000, 20, tenEach).cueText, "B-ROLL of the desk")
      << "two blocks back, past a spoken block";
  EXPECT_EQ(PillText::window(script, 6, 1, 1000, 20, tenEach).cueText, std::nullopt) << "never from an earlier beat";
}

TEST_F(PillTextLayout, TheHighlightedLineLightsTheWordBeingRead) {
  const std::vector<PillText::Run> runs{{4, "one ", false}, {5, "two ", true}, {6, "three", false}};
  const auto lit = PillText::attributedLine(runs, 5, true);
  EXPECT_EQ(lit[0].color, PrompterPalette::withOpacity(PrompterPalette::ink(), 0.38));
  EXPECT_EQ(lit[1].color, QColor(Qt::white));
  EXPECT_TRUE(lit[1].bold);
  EXPECT_EQ(lit[2].color, PrompterPalette::withOpacity(PrompterPalette::ink(), 0.85));
  for (const auto& run : PillText::attributedLine(runs, 5, false)) EXPECT_EQ(run.color, PrompterPalette::ink());
}

}  // namespace
}  // namespace brevanto
