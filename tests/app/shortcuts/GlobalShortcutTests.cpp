/*
 * Presses real key combinations on the X server and checks what the registrar makes of them. One
 * test passes the registrar to an AppModel and follows the recorder's phases through start, pause
 * and stop. The other uses registrars alone, with a counter as handler, and has two of them
 * compete for the same combinations. Both need the desktop session and are skipped without it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/X11GlobalShortcuts.h"
#include "capture/QtTestSupport.h"
#include "support/DesktopHands.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Phase = RecorderModel::Phase;

// Lets the registrar read what the server sent.
void settle(std::chrono::milliseconds time = 200ms) {
  // The condition never holds, so the wait lasts its full time.
  testing::waitUntil([] { return false; }, time);
}

class GlobalShortcutsOnX11 : public testing::AppFixture {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    AppFixture::SetUp();
  }
};

TEST_F(GlobalShortcutsOnX11, CtrlAltRTogglesRecordingWhenTheKeyIsReleased) {
  // Declared before the model, which is given its address, and so destroyed after it.
  X11GlobalShortcuts shortcuts;
  ASSERT_TRUE(shortcuts.isConnected());
  EXPECT_TRUE(shortcuts.problems().empty());
  EXPECT_EQ(shortcuts.shortcut(ShortcutName::toggleRecording),
            QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_R));
  auto env = environment();
  env.shortcuts = &shortcuts;
  AppModel model(env);
  waitForSources(model);
  model.setHasCompletedOnboarding(true);
  model.recorder().setCountdownEnabled(false);

  // Press and release are sent apart, so the phase can be checked while the keys are still down.
  testing::hands::keyDown("ctrl+alt+r");
  settle();
  EXPECT_EQ(model.recorder().phase(), Phase::idle()) << "nothing on the press";
  testing::hands::keyUp("r");
  testing::hands::keyUp("ctrl+alt");
  ASSERT_TRUE(testing::waitUntil([&] { return model.recorder().phase() == Phase::recording(); }));

  testing::hands::key("ctrl+alt+p", {.clearModifiers = false});
  ASSERT_TRUE(testing::waitUntil([&] { return model.recorder().phase() == Phase::paused(); }));
  // Collected from the paused state on: saving and then idle, with no recording between them,
  // shows that the combination stops a paused take and does not resume it.
  std::vector<Phase> phases;
  QObject::connect(&model.recorder(), &RecorderModel::phaseChanged, [&](const Phase& p) { phases.push_back(p); });
  testing::hands::key("ctrl+alt+r", {.clearModifiers = false});
  ASSERT_TRUE(testing::waitUntil([&] { return model.recorder().phase().isIdle(); }));
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::saving(), Phase::idle()})) << "stopped";
  // With Num Lock on the combination still works.
  testing::hands::key("Num_Lock", {.clearModifiers = false});
  // X11 counts Num Lock as a modifier, so a grab for Ctrl+Alt+R alone would not match while it is
  // on.
  testing::hands::key("ctrl+alt+r", {.clearModifiers = false});
  EXPECT_TRUE(testing::waitUntil([&] { return model.recorder().phase() == Phase::recording(); }));
  // Switched back, because the lock belongs to the session and would outlast this test.
  testing::hands::key("Num_Lock", {.clearModifiers = false});
}

TEST_F(GlobalShortcutsOnX11, AHeldKeyActsOnceAndACombinationInUseIsReported) {
  X11GlobalShortcuts first;
  int markers = 0;
  first.onKeyUp(ShortcutName::addMarker, [&] { ++markers; });
  // Another program already holds the combinations.
  X11GlobalShortcuts second;
  // `first` is still alive and holds its grabs, so all the names are refused, one problem for
  // each.
  EXPECT_EQ(second.problems().size(), ShortcutName::all.size());
  EXPECT_EQ(second.shortcut(ShortcutName::addMarker), std::nullopt);
  EXPECT_NE(second.problems().front().find("Ctrl+Alt+R is used by another program"), std::string::npos)
      << second.problems().front();

  testing::hands::keyDown("ctrl+alt+m");
  settle(800ms);  // long enough for the key to repeat
  testing::hands::keyUp("m");
  testing::hands::keyUp("ctrl+alt");
  settle();
  // A held key repeats, yet the handler ran once.
  EXPECT_EQ(markers, 1);
  // A combination nobody grabbed does nothing.
  testing::hands::key("ctrl+alt+x", {.clearModifiers = false});
  settle();
  EXPECT_EQ(markers, 1);
}

}  // namespace
}  // namespace brevanto
