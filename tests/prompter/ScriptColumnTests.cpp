// The window's script column: how much of each block counts as spoken, the cue
// symbols, the frames and height it reports to the model, and that moving the
// cursor lays out again only the blocks whose spoken part changed.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "foundation/Files.h"
#include "prompter/FrameClock.h"
#include "prompter/PrompterModel.h"
#include "prompter/views/ScriptContent.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

constexpr std::string_view kScript =
    "# Demo\n\n## Hook\n\nOne two three four five six.\n\n[note: A note between.]\n\nSeven eight nine ten.\n\n"
    "## Show\n\n[[B-ROLL of the desk]]\n\n```bash\nls -la\n```\n\nEleven twelve.\n";

class ScriptColumn : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    writeFileAtomically(dir / "Demo.md", kScript);
    model.load(dir / "Demo.md");
    model.clock().stop();
  }
  const Script& script() const { return *model.parsed(); }
  const Script::Block& block(std::size_t beat, std::size_t index) const { return script().beats[beat].blocks[index]; }
  PrompterModel model;
};

TEST_F(ScriptColumn, SpokenCountsFollowTheCursor) {
  const auto& say = block(0, 0);   // words 0-5
  const auto& note = block(0, 1);  // nothing to say
  ASSERT_EQ(say.wordStart, 0);
  ASSERT_EQ(note.wordCount(), 0);
  const struct {
    const Script::Block* block;
    std::int64_t cursor, expected;
  } cases[] = {
      {&say, 0, 0},
      {&say, 2, script().words[1].end},  // up to the end of the last word spoken
      {&say, 6, static_cast<std::int64_t>(say.plain.size())},
      {&say, 7, static_cast<std::int64_t>(say.plain.size())},
      {&note, 0, 0},
      {&note, 6, 0},   // the last word spoken lies before it
      {&note, 8, -1},  // the next block's second word: passed
      {&note, 999, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScriptContent::spokenCount(script(), *c.block, c.cursor), c.expected) << "cursor " << c.cursor;
}

TEST(CueSymbols, GoByHowTheCueBegins) {
  const struct {
    std::string_view text, symbol;
  } cases[] = {{"b-roll of the desk", "film"},
               {"BROLL", "film"},
               {"Rehook", "arrow.triangle.2.circlepath"},
               {"Hook them", "bolt.fill"},
               {"Cutaway", "scissors"},
               {"smile", "face.smiling"},
               {"DEMO the app", "chevron.left.forwardslash.chevron.right"},
               {"cta", "hand.point.right.fill"},
               {"Hello", "video.fill"},
               {"", "video.fill"}};
  for (const auto& c : cases) EXPECT_EQ(ScriptContent::cueSymbol(c.text), c.symbol) << c.text;
}

TEST_F(ScriptColumn, ReportsFramesAndHeightAndLaysOutOnlyWhatChanged) {
  ScriptContent column(model);
  column.layout(800);
  const std::size_t items = column.laidOutLastTime();
  EXPECT_GT(items, 5u);
  for (const auto& beat : script().beats) {
    EXPECT_TRUE(model.beatFrames.count(beat.id)) << beat.title;
    for (const auto& b : beat.blocks) EXPECT_TRUE(model.blockFrames.count(b.id));
  }
  EXPECT_EQ(model.contentHeight, column.height());
  // Blocks follow each other down the column.
  EXPECT_LT(model.blockFrames[block(0, 0).id].bottom(), model.blockFrames[block(0, 1).id].top());
  EXPECT_LT(model.beatFrames[script().beats[1].id].bottom(), model.blockFrames[block(1, 0).id].top() + 1);

  column.layout(800);
  EXPECT_EQ(column.laidOutLastTime(), 0u) << "nothing changed";
  model.play(true);  // voice mode, playing: the spoken part shows
  model.setCursor(2);
  column.layout(800);
  EXPECT_EQ(column.laidOutLastTime(), 1u) << "only the block being read";
  model.setCursor(3);
  column.layout(800);
  EXPECT_EQ(column.laidOutLastTime(), 1u);
  model.setMode(PrompterModel::Mode::automatic);
  column.layout(800);
  EXPECT_EQ(column.laidOutLastTime(), 1u) << "auto mode greys nothing";
  model.setFontSize(60);
  column.layout(800);
  EXPECT_EQ(column.laidOutLastTime(), items) << "a new text size lays out everything";

  // It draws without a fault at any part of itself.
  QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter p(&image);
  column.paint(p, -100, 500);
  column.paint(p, column.height() - 100, column.height() + 500);
}

TEST_F(ScriptColumn, AnEmptyScriptIsTheEndMarkAndItsRoom) {
  writeFileAtomically(dir / "Empty.md", "");
  model.load(dir / "Empty.md");
  ScriptContent column(model);
  column.layout(800);
  const double F = model.fontSize();
  EXPECT_GT(column.height(), 2 * F + ScriptContent::kRoomBelow);
  EXPECT_LT(column.height(), 2 * F + ScriptContent::kRoomBelow + 200);
  EXPECT_TRUE(model.blockFrames.empty());
}

}  // namespace
}  // namespace brevanto
