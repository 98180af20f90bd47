// The generate screens' small views: clock and dollar texts, the stage progress's
// detail line, bar and stage marks, the back button under Reduce Motion and the
// press style's capsule, offscreen.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QLabel>
#include <QMediaPlayer>
#include <QTest>

#include "design/BVButton.h"
#include "design/Motion.h"
#include "generatewindows/views/ClockText.h"
#include "generatewindows/views/FlowsBackButton.h"
#include "generatewindows/views/GeneratePress.h"
#include "generatewindows/views/PlayerLayerView.h"
#include "generatewindows/views/StageProgress.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Values = StageProgress::Values;

// Checks the texts and numbers of the generate screens' small views, mostly with tables, then
// shows the views offscreen to see that they draw the same values. The helper that builds stage
// values takes the percentage before the detail and puts them into the struct's own order, so the
// arguments a test leaves out are the ones it does not care about. Tests that press buttons switch
// the shared Reduce Motion setting before the press and switch it off again afterwards.
Values at(int current, std::optional<double> percent = std::nullopt, std::optional<std::string> detail = std::nullopt,
          int queued = 0, double elapsed = 0, std::optional<double> spent = std::nullopt) {
  return {current, std::move(detail), percent, elapsed, spent, queued};
}

// Whole seconds are cut, not rounded, and minutes run on past 59: 3725 is 62 * 60 + 5, so "62:05".
// Negative, NaN and infinite negative values give "0:00". Huge values are capped before they
// become an integer: 1e300 ends as 9.2e15 seconds, which is 153333333333333 minutes and 20
// seconds.
TEST(ClockText, CutsTowardZeroWithoutAnHourField) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00"},
               {0.4, "0:00"},
               {-5, "0:00"},
               {59.9, "0:59"},
               {59.99, "0:59"},
               {61, "1:01"},
               {600, "10:00"},
               {3725, "62:05"},
               {-0.9, "0:00"},
               {NAN, "0:00"},
               {-std::numeric_limits<double>::infinity(), "0:00"},
               {1e300, "153333333333333:20"}};
  for (const auto& c : cases) EXPECT_EQ(clockText(c.seconds), c.text) << c.seconds;
}

TEST(ClockText, DollarsHaveTwoDecimalsWhateverTheLocale) {
  // Where the locale is missing, setlocale changes nothing, and the test then runs with a decimal
  // point anyway.
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // a comma locale, where it is installed
  EXPECT_EQ(dollarText(0.42), "$0.42");
  EXPECT_EQ(dollarText(0), "$0.00");
  // Dollars are rounded to the cent, unlike the clock's seconds, which are cut.
  EXPECT_EQ(dollarText(12.345), "$12.35");
  EXPECT_EQ(dollarText(NAN), "$0.00");
  // The locale belongs to the whole process, so it goes back to the "C" locale a program starts
  // with.
  std::setlocale(LC_ALL, "C");
}

// The line joins up to three parts with a middle dot: stage and percentage, detail, and queue
// length. A part without a value is dropped along with its dot, and the stage is named only when
// there is a percentage, so stage 0 alone gives an empty line. Percentages are rounded, 12.5 to
// 13. Indexes 5 and 9 lie past the last stage and use its name.
TEST(StageProgress, DetailLineTable) {
  const struct {
    Values values;
    const char* line;
  } cases[] = {
      {at(3, 0.42, {}, 2), "Rendering 42% \u00B7 2 queued"},
      {at(0, {}, "Waiting for RunPod"), "Waiting for RunPod"},
      {at(0), ""},
      {at(2, 0.5), "Uploading 50%"},
      {at(1, 0.125), "Installing 13%"},
      {at(5, 1.0), "Downloading 100%"},
      {at(9, 0.0, "x", 1), "Downloading 0% \u00B7 x \u00B7 1 queued"},
      {at(0, {}, {}, 1), "1 queued"},
      {at(0, NAN), ""},  // a non-finite percentage counts as none
  };
  for (const auto& c : cases) EXPECT_EQ(StageProgress::detailLine(c.values), c.line) << c.line;
}

// The expected values follow (current + percentage) / 5, with 0.15 standing for a missing or
// non-finite percentage: at(2, 0.5) is 2.5 / 5 = 0.5, at(0) is 0.15 / 5 = 0.03 and at(1, NAN) is
// 1.15 / 5 = 0.23.
TEST(StageProgress, BarFractionAndFillTable) {
  const struct {
    Values values;
    double fraction;
  } cases[] = {
      {at(0), 0.03},      {at(2, 0.5), 0.5},
      {at(4, 1.0), 1.0},  {at(5, 0.5), 1.1},  // past the end of the track, not capped
      {at(1, NAN), 0.23},
  };
  for (const auto& c : cases) EXPECT_NEAR(StageProgress::barFraction(c.values), c.fraction, 1e-12);
  EXPECT_DOUBLE_EQ(StageProgress::fillWidth(400, at(2, 0.5)), 200);
  // The fill is at least 6 wide, even on a track of no width. At 100 wide, stage 0 would come to 3
  // and is raised to 6, while 1.1 gives 110, wider than the track.
  EXPECT_DOUBLE_EQ(StageProgress::fillWidth(0, at(2, 0.5)), 6);
  EXPECT_DOUBLE_EQ(StageProgress::fillWidth(100, at(0)), 6);
  EXPECT_DOUBLE_EQ(StageProgress::fillWidth(100, at(5, 0.5)), 110);
}

TEST(StageProgress, TimeTextAndItsSpokenFormHaveTheCostOnlyWhenGiven) {
  EXPECT_EQ(StageProgress::timeText(at(0, {}, {}, 0, 65)), "1:05");
  EXPECT_EQ(StageProgress::timeAccessibleText(at(0, {}, {}, 0, 65)), "Elapsed 1:05");
  EXPECT_EQ(StageProgress::timeText(at(0, {}, {}, 0, 65, 0.42)), "1:05 \u00B7 $0.42");
  EXPECT_EQ(StageProgress::timeAccessibleText(at(0, {}, {}, 0, 65, 0.42)), "Elapsed 1:05, spent $0.42");
}

// Finds labels by their whole text, hidden ones included. An empty result must be ruled out before
// the first element is used.
std::vector<QLabel*> stageLabels(StageProgress& view, const QString& text) {
  std::vector<QLabel*> out;
  for (QLabel* l : view.findChildren<QLabel*>())
    if (l->text() == text) out.push_back(l);
  return out;
}

TEST(StageProgress, MarksDoneStagesAndWritesTheRunningOneSemibold) {
  testing::ensureOffscreenApplication();
  int cancelled = 0;
  StageProgress view(at(2, 0.5, {}, 1, 125, 0.37), [&] { ++cancelled; });
  view.resize(720, 60);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // Checks are the pixmap labels shown before the names; count the visible ones.
  const auto visibleChecks = [&view] {
    int n = 0;
    for (QLabel* l : view.findChildren<QLabel*>())
      if (!l->pixmap().isNull() && l->isVisible() && l->text().isEmpty()) ++n;
    return n - 4;  // the four separators
  };
  EXPECT_EQ(visibleChecks(), 2);
  ASSERT_EQ(stageLabels(view, "Uploading").size(), 1u);
  EXPECT_EQ(stageLabels(view, "Uploading")[0]->font().weight(), QFont::DemiBold);
  EXPECT_NE(stageLabels(view, "Installing")[0]->font().weight(), QFont::DemiBold);
  EXPECT_EQ(stageLabels(view, "Uploading 50% \u00B7 1 queued").size(), 1u);
  EXPECT_EQ(stageLabels(view, "2:05 \u00B7 $0.37").size(), 1u);
  testing::saveScreenshot(view, "stage-progress-uploading");

  // The same view gets new values. Index 5 is one past the last of the five stages, so all of them
  // are done and none is running, which is why no name may be semibold.
  view.setValues(at(5, 0.2, {}, 0, 3725));
  EXPECT_EQ(visibleChecks(), 5);
  // The names are passed with their length, so the conversion does not depend on a terminating
  // zero.
  for (const auto name : StageProgress::stages)
    EXPECT_NE(stageLabels(view, QString::fromUtf8(name.data(), int(name.size())))[0]->font().weight(), QFont::DemiBold);
  EXPECT_EQ(stageLabels(view, "Downloading 20%").size(), 1u);
  EXPECT_EQ(stageLabels(view, "62:05").size(), 1u);
  // The drawn bar may trail behind the values, so the test waits for it: (5 + 0.2) / 5 = 1.04,
  // past the end of the track here too.
  ASSERT_TRUE(QTest::qWaitFor([&view] { return std::abs(view.drawnFraction() - 1.04) < 1e-9; }));
  testing::saveScreenshot(view, "stage-progress-done");

  view.findChild<BVButton*>()->click();
  EXPECT_EQ(cancelled, 1);
}

TEST(FlowsBackButton, ShrinksWhilePressedUnlessReduceMotionButAlwaysTurnsPrimaryOnHover) {
  testing::ensureOffscreenApplication();
  const QPalette palette;
  // The first flag changes the label's colour and the second, Reduce Motion, holds the scale at 1;
  // the argument says whether the button is pressed. The extra parentheses are needed because the
  // macro would split its arguments at the comma inside the braces.
  EXPECT_EQ((FlowsBackStyle{true, false}.scale(true)), 0.97);
  EXPECT_EQ((FlowsBackStyle{true, true}.scale(true)), 1);
  EXPECT_EQ((FlowsBackStyle{false, false}.scale(false)), 1);
  EXPECT_NE((FlowsBackStyle{true, true}.labelColor(palette)), (FlowsBackStyle{false, true}.labelColor(palette)));

  int clicks = 0;
  FlowsBackButton button([&] { ++clicks; });
  EXPECT_EQ(button.text(), "Flows");
  EXPECT_EQ(button.accessibleName(), "Back to all flows");
  EXPECT_EQ(button.toolTip(), "Remix, reframe, clean up, product shots and more");
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  ReduceMotion::shared().set(true);
  QTest::mousePress(&button, Qt::LeftButton);
  EXPECT_EQ(button.drawnScale(), 1);
  QTest::mouseRelease(&button, Qt::LeftButton);
  ReduceMotion::shared().set(false);
  QTest::mousePress(&button, Qt::LeftButton);
  // The exact comparison works because the scale comes to rest on 0.97 itself and not just near
  // it.
  ASSERT_TRUE(QTest::qWaitFor([&button] { return button.drawnScale() == 0.97; }));
  EXPECT_EQ(button.drawnScale(), 0.97);
  QTest::mouseRelease(&button, Qt::LeftButton);
  // Each press and release counts as one click, with or without the shrinking.
  EXPECT_EQ(clicks, 2);
}

TEST(GeneratePress, TakesClicksInTheCapsuleAndShrinksEvenUnderReduceMotion) {
  // The ends are half circles of radius 10 around (10, 10) and (90, 10). The point (3, 10) is 7
  // from the left centre and hits; (1, 1) is about 12.7 away and misses although it lies inside
  // the rectangle, and (99, 19) misses in the same way on the right.
  const QRectF pill(0, 0, 100, 20);
  EXPECT_TRUE(GeneratePress::hits(pill, {50, 10}));
  EXPECT_TRUE(GeneratePress::hits(pill, {3, 10}));
  EXPECT_FALSE(GeneratePress::hits(pill, {1, 1}));  // outside the round end
  EXPECT_FALSE(GeneratePress::hits(pill, {99, 19}));
  EXPECT_FALSE(GeneratePress::hits(pill, {120, 10}));

  testing::ensureOffscreenApplication();
  // Set before the press to show that this button, unlike the back button, shrinks all the same.
  ReduceMotion::shared().set(true);
  GeneratePressButton button("Make");
  button.resize(100, 28);
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  // Pressed at the centre of the 100 by 28 button, well inside the capsule, since a press near a
  // corner could miss it.
  QTest::mousePress(&button, Qt::LeftButton, {}, {50, 14});
  ASSERT_TRUE(QTest::qWaitFor([&button] { return button.pressScale() == GeneratePress::kPressedScale; }));
  EXPECT_EQ(button.pressScale(), 0.97);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, {50, 14});
  ReduceMotion::shared().set(false);
}

TEST(PlayerLayerView, ShowsTheGivenPlayerAndKeepsItsGravity) {
  testing::ensureOffscreenApplication();
  QMediaPlayer player;
  PlayerLayerView view(&player, Qt::KeepAspectRatioByExpanding);
  EXPECT_EQ(view.gravity(), Qt::KeepAspectRatioByExpanding);
  EXPECT_NE(player.videoOutput(), nullptr);
  QMediaPlayer other;
  view.setPlayer(&other);
  // Changing the player also has to release the old one's video output, or both players would go
  // on pointing at the same view.
  EXPECT_EQ(player.videoOutput(), nullptr);
  EXPECT_NE(other.videoOutput(), nullptr);
}

}  // namespace
}  // namespace brevanto
