/*
 * Checks the program's menu bar item where there is no tray: a small window that shows the label,
 * any shortcut problems and the same menu. The tests change the recorder's phase and the fake
 * shortcuts, then read the result back as text from the menu, the labels and the tooltip, or as
 * pixels from a rendered window. The last test is plain geometry, the corner chosen for that
 * window among those already open.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QTest>

#include "app/FakeShortcuts.h"
#include "app/MenuBarModel.h"
#include "scenes/MenuBarItem.h"
#include "support/qt/AppFixture.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Phase = RecorderModel::Phase;

// The actions of a menu, "—" for separators and "[Title]" for disabled ones, with
// the keys they show. The keys are only shown: a shortcut of the menu's own would
// take Ctrl+, and Ctrl+Q from the program's commands (Qt answers neither of two
// actions holding one combination).
std::vector<std::string> shown(const QMenu& menu) {
  std::vector<std::string> out;
  for (const QAction* a : menu.actions()) {
    if (a->isSeparator()) {
      out.push_back("—");
      continue;
    }
    EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
    // The text holds the key after a tab, which Qt draws in the menu's shortcut column; here it
    // becomes a space, as in "Start Recording Ctrl+Alt+R".
    std::string text = QString(a->text()).replace(QLatin1Char('\t'), QLatin1Char(' ')).toStdString();
    out.push_back(a->isEnabled() ? text : "[" + text + "]");
  }
  return out;
}

class MenuBarView : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    auto env = environment();
    // Set before the model is made, so that the model and the item under test work with the same
    // fake.
    env.shortcuts = &shortcuts;
    model = std::make_unique<AppModel>(env);
    menu = std::make_unique<MenuBarModel>(*model, MenuBarModel::Actions{});
  }
  // Declared first and so destroyed last: the model is given a pointer to it, and the menu, built
  // on the model, goes before both.
  testing::FakeShortcuts shortcuts;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<MenuBarModel> menu;
};

TEST_F(MenuBarView, WithoutATrayASmallWindowShowsTheLabelAndTheSameMenu) {
  MenuBarItem item(*menu, &shortcuts, false);
  ASSERT_FALSE(item.usesTray());
  ASSERT_NE(item.window(), nullptr);
  EXPECT_TRUE(item.window()->isVisible());
  EXPECT_EQ(shown(*item.menu()), (std::vector<std::string>{"Start Recording Ctrl+Alt+R", "Select Area… Ctrl+Alt+A", "—",
                                                           "Hide From Recording", "—", "Open Library", "Show Brevanto",
                                                           "Settings… Ctrl+,", "—", "Quit Brevanto Ctrl+Q"}));
  testing::saveScreenshot(*item.window(), "menubar-idle");
  EXPECT_EQ(item.toolTip(), "Brevanto");

  model->recorder().setPhase(Phase::recording());
  RecordingStats stats;
  // Shown in whole seconds: 1100 ms reads 0:01.
  stats.elapsed = std::chrono::milliseconds(1100);
  model->recorder().setStats(stats);  // as the take's session tells it
  EXPECT_EQ(shown(*item.menu()).front(), "Stop Recording Ctrl+Alt+R");
  EXPECT_EQ(item.toolTip(), "Brevanto — 0:01");
  const auto labels = item.window()->findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "0:01"; }));
  const QImage recording = testing::render(*item.window());
  testing::saveScreenshot(recording, "menubar-recording");
  // The symbol is drawn in the live colour.
  bool red = false;
  // Looks at the leftmost 40 columns, where the symbol is, and stops at the first pixel that is
  // clearly red: (220, 60, 50) would count, while a grey such as (200, 200, 200) would not.
  for (int y = 0; y < recording.height() && !red; ++y)
    for (int x = 0; x < 40 && !red; ++x) {
      const QColor c = recording.pixelColor(x, y);
      red = c.red() > 180 && c.green() < 120 && c.blue() < 120;
    }
  EXPECT_TRUE(red);

  model->recorder().setPhase(Phase::paused());
  // The third entry is in brackets because it is disabled while paused; its key is still shown.
  EXPECT_EQ(shown(*item.menu())[2], "[Add Marker Ctrl+Alt+M]");
  testing::saveScreenshot(*item.window(), "menubar-paused");
}

TEST_F(MenuBarView, ACombinationAnotherProgramHoldsIsTold) {
  // One combination is refused before the item exists and the other after, so the item must both
  // read the problems already there and follow new ones.
  shortcuts.refuse(ShortcutName::toggleRecording);
  MenuBarItem item(*menu, &shortcuts, false);
  shortcuts.refuse(ShortcutName::selectArea);
  const auto* problems = item.window()->findChildren<QLabel*>().back();
  ASSERT_TRUE(problems->isVisible());
  EXPECT_EQ(problems->text().count(QLatin1Char('\n')), 1) << "both sentences";
  EXPECT_TRUE(problems->text().startsWith(QStringLiteral("Ctrl+Alt+R is used by another program")));
  EXPECT_EQ(shown(*item.menu()).front(), "Start Recording") << "no key equivalent for a combination it lacks";
  testing::saveScreenshot(*item.window(), "menubar-shortcut-taken");
}

TEST_F(MenuBarView, TheStandInIsAnOrdinaryWindowInACornerNoOtherWindowCovers) {
  MenuBarItem item(*menu, &shortcuts, false);
  const Qt::WindowFlags flags = item.window()->windowFlags();
  EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint)) << "never above an editor";
  // The type bits are compared as a whole, because Qt::Tool includes the Qt::Window bit and a
  // plain flag test would pass for a tool window too.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window) << "a tool window stays above the program's others";

  // With a margin of 16, the bottom-right place is x = 1920 - 200 - 16 = 1704 and y = 1040 - 60 -
  // 16 = 964. The cases pin the order in which corners are tried: bottom right, top right, bottom
  // left, top left, and bottom right again when all are covered. The main window ends at x = 1460,
  // short of 1704, so it leaves the first corner free.
  const QRect available(0, 0, 1920, 1040);
  const QSize size(200, 60);
  const QRect main(460, 200, 1000, 680);
  const struct {
    const char* name;
    std::vector<QRect> taken;
    QPoint place;
  } cases[] = {
      {"nothing open: where a tray would be", {}, {1704, 964}},
      {"beside the main window", {main}, {1704, 964}},
      {"a window in the bottom-right corner", {QRect(1200, 700, 720, 340)}, {1704, 16}},
      {"both right corners covered", {QRect(1000, 0, 920, 1040)}, {16, 964}},
      {"only the top-left free", {QRect(1000, 0, 920, 1040), QRect(0, 600, 1000, 440)}, {16, 16}},
      {"every corner covered: where a tray would be", {available}, {1704, 964}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MenuBarItem::standInPlace(available, size, c.taken, 16), c.place);
  }
}

}  // namespace
}  // namespace brevanto
