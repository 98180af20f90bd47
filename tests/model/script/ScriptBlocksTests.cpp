// A script's blocks as the prompter shows them: what kind each line makes, the
// words of the read and typed ones, and reading times at the pace set.
#include <gtest/gtest.h>

#include <string>

#include "model/script/Script.h"

namespace brevanto {
namespace {

using Kind = Script::Block::Kind;

std::vector<Kind> kinds(const Script::Beat& beat) {
  std::vector<Kind> out;
  for (const auto& block : beat.blocks) out.push_back(block.kind);
  return out;
}

TEST(ScriptBlocks, EachLineMakesTheBlockOfItsKind) {
  const Script script = Script::parse(
      "# Talk\n\nNotes before any beat.\n\n## Intro\n\nHello **there**,\nand welcome.\n\n- first item\n"
      "> - quoted item\n\n### Open Settings\n[[B-ROLL]]\n[cue: Wave]\n[Note: check the light]\n\n```python\n"
      "print(1)\n```\n~~~\ntyped words\n~~~\n\n## Video metadata\n\nNever read.\n\n## End\n\nBye now.\n");
  EXPECT_EQ(script.title, "Talk");
  ASSERT_EQ(script.beats.size(), 2u) << "the metadata section is no beat";
  EXPECT_EQ(kinds(script.beats[0]), (std::vector<Kind>{Kind::say, Kind::say, Kind::say, Kind::cue, Kind::cue, Kind::cue,
                                                       Kind::note, Kind::show, Kind::type}));
  const auto& blocks = script.beats[0].blocks;
  EXPECT_EQ(blocks[0].plain, "Hello there, and welcome.");
  EXPECT_EQ(blocks[1].plain, "first item");
  EXPECT_EQ(blocks[6].plain, "check the light");
  EXPECT_EQ(blocks[7].plain, "print(1)");
  EXPECT_EQ(script.words, (std::vector<std::string>{"hello", "there", "and", "welcome", "first", "item", "quoted",
                                                    "item", "typed", "words", "bye", "now"}));
  // The read and typed blocks tile the words in order; ids run on.
  std::int64_t next = 0, id = 0;
  for (const auto& beat : script.beats)
    for (const auto& block : beat.blocks) {
      EXPECT_EQ(block.id, id++);
      EXPECT_EQ(block.wordStart, next);
      next = block.wordEnd;
    }
  EXPECT_EQ(next, 12);
  EXPECT_EQ(script.beats[1].firstWordIndex(), 10);

  const Script none = Script::parse("Just a paragraph.\n\n- and a list\n");
  EXPECT_TRUE(none.words.empty()) << "nothing is read without a titled beat";
  EXPECT_EQ(none.estimatedSeconds(0), 0);
}

TEST(ScriptBlocks, TypedWordsReadAtSixTenthsOfThePace) {
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "word ";
  const Script script = Script::parse("## Say\n\n" + thirty + "\n\n## Type\n\n```\n" + thirty + "\n```\n");
  EXPECT_DOUBLE_EQ(script.beats[0].estimatedSeconds(120), 15);
  EXPECT_DOUBLE_EQ(script.beats[1].estimatedSeconds(120), 25);
  EXPECT_DOUBLE_EQ(script.estimatedSeconds(0), 12 + 20) << "150 a minute when the pace is not above 0";
}

}  // namespace
}  // namespace brevanto
