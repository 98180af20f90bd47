#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/X11GlobalShortcuts.h"
#include "capture/QtTestSupport.h"
#include "support/Processes.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Phase = RecorderModel::Phase;

void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  testing::runTool(args);
}

// Lets the registrar read what the server sent.
void settle(std::chrono::milliseconds time = 200ms) {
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

  xdotool({"keydown", "ctrl+alt+r"});
  settle();
  EXPECT_EQ(model.recorder().phase(), Phase::idle()) << "nothing on the press";
  xdotool({"keyup", "r"});
  xdotool({"keyup", "ctrl+alt"});
  ASSERT_TRUE(testing::waitUntil([&] { return model.recorder().phase() == Phase::recording(); }));

  xdotool({"key", "ctrl+alt+p"});
  ASSERT_TRUE(testing::waitUntil([&] { return model.recorder().phase() == Phase::paused(); }));
  std::vector<Phase> phases;
  QObject::connect(&model.recorder(), &RecorderModel::phaseChanged, [&](const Phase& p) { phases.push_back(p); });
  xdotool({"key", "ctrl+alt+r"});
  ASSERT_TRUE(testing::waitUntil([&] { return model.recorder().phase().isIdle(); }));
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::saving(), Phase::idle()})) << "stopped";
  // With Num Lock on the combination still works.
  xdotool({"key", "Num_Lock"});
  xdotool({"key", "ctrl+alt+r"});
  EXPECT_TRUE(testing::waitUntil([&] { return model.recorder().phase() == Phase::recording(); }));
  xdotool({"key", "Num_Lock"});
}

TEST_F(GlobalShortcutsOnX11, AHeldKeyActsOnceAndACombinationInUseIsReported) {
  X11GlobalShortcuts first;
  int markers = 0;
  first.onKeyUp(ShortcutName::addMarker, [&] { ++markers; });
  // Another program already holds the combinations.
  X11GlobalShortcuts second;
  EXPECT_EQ(second.problems().size(), ShortcutName::all.size());
  EXPECT_EQ(second.shortcut(ShortcutName::addMarker), std::nullopt);
  EXPECT_NE(second.problems().front().find("Ctrl+Alt+R is used by another program"), std::string::npos)
      << second.problems().front();

  xdotool({"keydown", "ctrl+alt+m"});
  settle(800ms);  // long enough for the key to repeat
  xdotool({"keyup", "m"});
  xdotool({"keyup", "ctrl+alt"});
  settle();
  EXPECT_EQ(markers, 1);
  // A combination nobody grabbed does nothing.
  xdotool({"key", "ctrl+alt+x"});
  settle();
  EXPECT_EQ(markers, 1);
}

}  // namespace
}  // namespace brevanto
