// The lyrics assistant's bar, the example chips and their wrapping row, offscreen:
// the bar's faces and status lines for each state, the note as sent, the chosen chip,
// and where the row puts its children.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "generatewindows/panel/LyricsAssistBar.h"
#include "generatewindows/panel/TryChips.h"
#include "generatewindows/panel/WrapLayout.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using A = FlowFormModel::LyricsAssist;
using Face = LyricsAssistBar::Face;

// A child of a fixed preferred size.
class Block : public QWidget {
 public:
  // The size is fixed at construction and handed back by sizeHint, so the expected positions
  // follow from the layout's arithmetic and not from fonts or style.
  explicit Block(QSize size) : size_(size) {}
  QSize sizeHint() const override { return size_; }

 private:
  QSize size_;
};

// Works on plain sizes through static functions, so unlike the tests below it needs no application
// object.
TEST(WrapLayout, RowsBreakWhereTheNextChildWouldNotFit) {
  using Row = FlowLayout::Row;
  // Fixes the gap at 6 for every case; the vector parameter lets the cases pass plain braced lists
  // of sizes.
  const auto rows = [](std::vector<QSize> sizes, int width) { return FlowLayout::rows(sizes, width, 6); };
  EXPECT_EQ(FlowLayout::extent(rows({}, 200)), QSize(0, 0)) << "no children: 0 by 0";
  // Three 100-point chips in 206 points: two on the first row, the third below.
  const std::vector<Row> three = rows({{100, 20}, {100, 24}, {100, 20}}, 206);
  // An assertion, not an expectation, because the next lines index both rows.
  ASSERT_EQ(three.size(), 2u);
  // Each pair is a child's index and its x within the row. The second chip starts at 100 + 6 = 106
  // and ends at 206, so a row filled exactly still counts as fitting.
  EXPECT_EQ(three[0].items, (std::vector<std::pair<int, int>>{{0, 0}, {1, 106}}));
  EXPECT_EQ(three[1].items, (std::vector<std::pair<int, int>>{{2, 0}}));
  EXPECT_EQ(three[1].y, 24 + 6) << "the second row starts under the first's tallest child";
  // The width is that of the widest row, with no gap after its last child; the height is 24 + 6 +
  // 20 = 50.
  EXPECT_EQ(FlowLayout::extent(three), QSize(206, 50));
  // One point less and the second chip goes down too.
  EXPECT_EQ(rows({{100, 20}, {100, 20}, {100, 20}}, 205).size(), 3u);
  // A child wider than the row keeps its width, alone on its row.
  const std::vector<Row> wide = rows({{300, 20}}, 200);
  EXPECT_EQ(FlowLayout::extent(wide).width(), 300);
  // The wide child takes no neighbour on either side: it cannot follow the first 50, and the last
  // 50 cannot follow it, which makes three rows.
  const std::vector<Row> between = rows({{50, 20}, {300, 20}, {50, 20}}, 200);
  ASSERT_EQ(between.size(), 3u);
  EXPECT_EQ(between[1].items, (std::vector<std::pair<int, int>>{{1, 0}}));
  // An open width gives one row as wide as the children and their gaps.
  EXPECT_EQ(FlowLayout::extent(rows({{40, 10}, {60, 12}, {20, 8}}, QWIDGETSIZE_MAX)), QSize(132, 12));
}

TEST(WrapLayout, PlacesChildrenAtTheTopOfTheirRowAndPrefersOneRow) {
  testing::ensureOffscreenApplication();
  // Declared before the blocks, so it is destroyed after them. Each block then detaches from its
  // parent as it dies; in the other order the box would delete children that live on the stack.
  QWidget box;
  auto* wrap = new WrapLayout(&box, 6);
  Block a({100, 20}), b({100, 30}), c({300, 20});
  for (QWidget* w : {static_cast<QWidget*>(&a), static_cast<QWidget*>(&b), static_cast<QWidget*>(&c)}) {
    w->setParent(&box);
    wrap->addWidget(w);
  }
  // All three on one row: 100 + 6 + 100 + 6 + 300 = 512 wide, 30 tall.
  EXPECT_EQ(wrap->sizeHint(), QSize(512, 30));
  wrap->setGeometry(QRect(0, 0, 206, 200));
  EXPECT_EQ(a.geometry(), QRect(0, 0, 100, 20));
  EXPECT_EQ(b.geometry(), QRect(106, 0, 100, 30)) << "items share the row's top";
  EXPECT_EQ(c.geometry(), QRect(0, 36, 300, 20)) << "the wide child is not shrunk";
  // The first row's 30, the gap of 6 and the wide child's 20. It must agree with where setGeometry
  // put the last child, which ends at y 56.
  EXPECT_EQ(wrap->heightForWidth(206), 56);
}

TEST(TryChips, MarksOnlyTheChipOfThePresentTextAndHandsThePick) {
  testing::ensureOffscreenApplication();
  std::vector<std::string> picked;
  const std::vector<std::string> examples{"Waves", "Rain on the window", "A kettle"};
  // The text must equal an example exactly: \" Waves \" with its outer spaces marks nothing, and
  // neither does an empty text.
  const struct {
    const char* current;
    std::vector<bool> chosen;
  } cases[] = {{"Rain on the window", {false, true, false}},
               {"nothing like it", {false, false, false}},
               {" Waves ", {false, false, false}},
               {"", {false, false, false}}};
  for (const auto& c : cases) {
    TryChips chips(examples, c.current, [&picked](std::string text) { picked.push_back(std::move(text)); });
    std::vector<bool> chosen;
    for (const TryChip* chip : chips.chips()) chosen.push_back(chip->chosen());
    EXPECT_EQ(chosen, c.chosen) << c.current;
  }
  TryChips chips(examples, "Waves", [&picked](std::string text) { picked.push_back(std::move(text)); });
  chips.resize(300, 80);
  chips.show();
  QTest::mouseClick(chips.chips()[2], Qt::LeftButton);
  // The vector is shared with the bars of chips in the loop above, so this also shows that
  // building them reported no pick.
  EXPECT_EQ(picked, std::vector<std::string>{"A kettle"});
  EXPECT_EQ(chips.accessibleName(), QStringLiteral("Examples"));
  EXPECT_EQ(chips.chips()[0]->toolTip(), QStringLiteral("Use this example"));
  chips.setCurrent("A kettle");
  EXPECT_TRUE(chips.chips()[2]->chosen());
  EXPECT_FALSE(chips.chips()[0]->chosen());
  testing::saveScreenshot(chips, "try-chips-wrapped");
}

TEST(LyricsAssistBar, FaceAndStatusFollowTheStateTable) {
  // Writing wins over everything else, and an open note wins over missing lyrics, as in the failed
  // row. Otherwise the lyrics alone decide between write and rewrite, whether the state is idle,
  // needsKey or question.
  const struct {
    A state;
    bool rewriting, hasLyrics;
    Face face;
  } faces[] = {{A::idle, false, false, Face::write},      {A::idle, false, true, Face::rewrite},
               {A::writing, true, true, Face::writing},   {A::writing, false, false, Face::writing},
               {A::needsKey, false, true, Face::rewrite}, {A::failed, true, false, Face::note},
               {A::question, false, false, Face::write}};
  for (const auto& c : faces)
    EXPECT_EQ(LyricsAssistBar::face(c.state, c.rewriting, c.hasLyrics), c.face) << int(c.state);

  testing::ensureOffscreenApplication();
  const struct {
    FlowFormModel::LyricsState state;
    bool statusShown;
    QString status;
    bool settings, follow;
  } lines[] = {
      {{A::idle, ""}, false, {}, false, false},
      {{A::writing, ""}, false, {}, false, false},
      {{A::needsKey, ""}, true, QString::fromUtf8(LyricsAssistBar::kNeedsKey), true, false},
      {{A::question, "Who sings it?"}, true, QStringLiteral("One question first: Who sings it?"), false, true},
      {{A::failed, "The writer timed out."}, true, QStringLiteral("The writer timed out."), false, false},
  };
  for (const auto& c : lines) {
    LyricsAssistBar bar(c.state, true, {}, {});
    // isVisible is true only once the parent is shown too, so without this the expected true
    // values would fail and the false ones would prove nothing.
    bar.show();
    EXPECT_EQ(bar.statusLabel()->isVisible(), c.statusShown) << int(c.state.state);
    if (c.statusShown) {
      EXPECT_EQ(bar.statusLabel()->text(), c.status);
    }
    EXPECT_EQ(bar.settingsLink()->isVisible(), c.settings) << int(c.state.state);
    EXPECT_EQ(bar.followLabel()->isVisible(), c.follow) << int(c.state.state);
    testing::saveScreenshot(bar, "lyrics-bar-" + std::to_string(int(c.state.state)));
  }
}

TEST(LyricsAssistBar, NotesAreTrimmedOfSpacesButNotLineBreaks) {
  // A note of only spaces, tabs or no-break spaces gives no note at all, while a lone line break
  // counts as content and is sent as it stands.
  const struct {
    const char* note;
    std::optional<std::string> sent;
  } cases[] = {{"   ", std::nullopt},
               {"\t \u00A0", std::nullopt},
               {"  catchier chorus \t", "catchier chorus"},
               {"\n", "\n"},
               {" shorter\n", "shorter\n"}};
  for (const auto& c : cases) EXPECT_EQ(LyricsAssistBar::noteToSend(c.note), c.sent) << c.note;

  testing::ensureOffscreenApplication();
  // An empty optional records a write without a note, which differs from no write at all. Both
  // this and the counter are declared before the bar, whose callbacks refer to them.
  std::vector<std::optional<std::string>> writes;
  int settings = 0;
  LyricsAssistBar bar(
      {A::idle, ""}, false, [&](std::optional<std::string> note) { writes.push_back(note); }, [&] { ++settings; });
  bar.show();
  EXPECT_TRUE(bar.writeButton()->isVisible());
  EXPECT_FALSE(bar.rewriteOpenButton()->isVisible());
  bar.writeButton()->click();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_FALSE(writes[0]) << "new lyrics are asked for without a note";

  bar.setHasLyrics(true);
  bar.rewriteOpenButton()->click();
  ASSERT_TRUE(bar.noteField()->isVisible());
  QTest::keyClicks(bar.noteField(), "   ");
  // Spaces alone leave nothing to send, so the button stays off; Return is tried separately
  // because it does not go through the button.
  EXPECT_FALSE(bar.rewriteButton()->isEnabled());
  QTest::keyClick(bar.noteField(), Qt::Key_Return);
  EXPECT_EQ(writes.size(), 1u) << "Return with only spaces sends nothing";
  EXPECT_TRUE(bar.noteField()->isVisible()) << "and the field stays open";

  // The writer starts elsewhere: only the progress shows; the note comes back after.
  bar.setState({A::writing, ""});
  EXPECT_FALSE(bar.noteField()->isVisible());
  // Being in the rewriting mode outlasts the writing state, which only covers the field, so going
  // back to idle brings the note into view again.
  bar.setState({A::idle, ""});
  EXPECT_TRUE(bar.noteField()->isVisible());

  bar.noteField()->setText(QStringLiteral("  make the chorus catchier  "));
  // Checked before the click because click() does nothing on a disabled button.
  EXPECT_TRUE(bar.rewriteButton()->isEnabled());
  bar.rewriteButton()->click();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "make the chorus catchier");
  EXPECT_FALSE(bar.rewriting());
  EXPECT_TRUE(bar.noteField()->text().isEmpty()) << "the field closed and was cleared";

  bar.rewriteOpenButton()->click();
  bar.noteField()->setText(QStringLiteral("kept?"));
  bar.cancelButton()->click();
  EXPECT_FALSE(bar.rewriting());
  EXPECT_TRUE(bar.noteField()->text().isEmpty());
  EXPECT_EQ(writes.size(), 2u);

  // The note was cancelled and the lyrics are still set, so the face falls back to rewrite.
  bar.setState({A::needsKey, ""});
  EXPECT_TRUE(bar.rewriteOpenButton()->isVisible()) << "the key message comes under the Rewrite pill";
  bar.settingsLink()->click();
  EXPECT_EQ(settings, 1);
}

}  // namespace
}  // namespace brevanto
