/*
 * Hosts the recorder bar in a small window and checks its buttons, shortcuts and menus against a
 * recorder that the tests move from phase to phase. The bar gets its permissions, canvas style and
 * record action as functions, so the fixture can answer them with fixed values and count toggles
 * instead of starting takes. Tests change the recorder, then look controls up by object name and
 * compare what they show; the last one turns menu descriptions into Qt menus and triggers an
 * entry.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include "capture/recorder/RecorderTestSupport.h"
#include "design/BVButton.h"
#include "design/BVIconToggle.h"
#include "link/CompanionService.h"
#include "prompter/PrompterModel.h"
#include "recorderbar/RecorderBar.h"
#include "scripts/ScriptLibrary.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Phase = RecorderModel::Phase;

// The bar in a small window of its own, as the recorder page will host it.
class BarWindow : public testing::RecorderTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    RecorderTest::SetUp();
    // Prepares the recorder that the next lines use, so it comes before the device refresh and
    // before the bar is built on it.
    listed_();
    recorder->refreshDevices();
    RecorderBarModel m(*recorder, companion, prompter, std::make_shared<ScriptLibrary>(dir / "Scripts"));
    m.cameraPermission = [] { return PermissionState::granted; };
    m.microphonePermission = [] { return PermissionState::granted; };
    m.preferredMicrophoneID = [] { return std::nullopt; };
    m.canvasStyle = [this] { return style; };
    m.setCanvasStyle = [this](const CanvasStyle& s) { style = s; };
    // The record action is merely counted here, so the recorder's phase does not follow from it.
    m.toggleRecording = [this] { ++toggles; };
    m.fillPrivacyMenu = [](QMenu& menu) { menu.addAction("Desktop Icons"); };
    m.privacyFace = [] { return ControlFace{"eye.slash", {}, "Hide desktop icons", false, true, std::nullopt}; };
    window = std::make_unique<QWidget>();
    window->setWindowTitle("Recorder");
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(16, 16, 16, 16);
    // The window owns the bar as its child; the pointer kept in the fixture is not to be deleted.
    bar = new RecorderBar(std::move(m), window.get());
    layout->addWidget(bar, 0, Qt::AlignCenter);
    window->show();
    window->activateWindow();
    // Keyboard shortcuts reach a window only while it is active, so the tests must not start
    // earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  void TearDown() override {
    // The bar refers to the recorder, so the window and the bar in it go before the base class
    // clears up.
    window.reset();
    RecorderTest::TearDown();
  }
  template <class T>
  T* control(const char* name) {
    // A missing control throws with its name, which reads better in a failed test than a crash on
    // a null pointer.
    auto* c = bar->findChild<T*>(name);
    if (!c) throw std::runtime_error(std::string("no control ") + name);
    return c;
  }
  void shoot(const std::string& name) {
    window->adjustSize();
    QTest::qWait(500);  // the in-take buttons' fade has ended
    testing::saveScreenshot(*window, "recorder-bar-" + name);
  }

  // The bar is built on this service and the prompter, so both are declared before the window and
  // outlive it.
  CompanionService companion;
  PrompterModel prompter;
  CanvasStyle style;
  int toggles = 0;
  std::unique_ptr<QWidget> window;
  RecorderBar* bar = nullptr;
};

TEST_F(BarWindow, InTakeButtonsShowOnlyWhileATakeRuns) {
  recorder->setCameraID("cam-a");
  recorder->setExtraCameraIDs({"cam-b"});
  shoot("idle");
  EXPECT_FALSE(control<BVIconToggle>("mark")->isVisible());
  EXPECT_FALSE(control<BVIconToggle>("pause")->isVisible());
  EXPECT_EQ(control<BVButton>("record")->text(), "Record");
  EXPECT_TRUE(control<QWidget>("cameraBadge")->isVisible());

  recorder->setPhase(Phase::recording());
  shoot("recording");
  EXPECT_TRUE(control<BVIconToggle>("mark")->isVisible());
  EXPECT_TRUE(control<BVIconToggle>("mark")->isEnabled());
  EXPECT_EQ(control<BVButton>("record")->text(), "Stop");
  EXPECT_FALSE(control<BVButton>("source")->isEnabled());

  // The window's shortcuts: pause, then mark does nothing while paused.
  QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(recorder->phase(), Phase::paused());
  shoot("paused");
  EXPECT_FALSE(control<BVIconToggle>("mark")->isEnabled());
  EXPECT_TRUE(control<BVIconToggle>("pause")->isOn());
  EXPECT_EQ(control<BVIconToggle>("pause")->toolTip(), "Resume (Ctrl+Shift+P)");
  // The same keys add a marker further down once the take has resumed, so the count of 0 here
  // comes from the pause.
  QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(recorder->markerCount(), 0);
  QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(recorder->phase(), Phase::recording());
  QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(recorder->markerCount(), 1);
  QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
  // Ctrl+Shift+R arrives at the bar's toggle function exactly once.
  EXPECT_EQ(toggles, 1);

  recorder->setPhase(Phase::idle());
  // The buttons fade out, so they are still visible for a moment after the phase has changed.
  EXPECT_TRUE(testing::waitUntil([&] { return !control<BVIconToggle>("pause")->isVisible(); }));
  EXPECT_FALSE(control<BVIconToggle>("mark")->isVisible());
  // Waits for the recorder's task to end before the fixture is torn down.
  ASSERT_TRUE(testing::waitFor(recorder->recordTaskFinished()));
}

TEST_F(BarWindow, SavingDisablesEveryControl) {
  recorder->setPhase(Phase::saving());
  shoot("saving");
  for (auto* c : bar->findChildren<QAbstractButton*>()) {
    SCOPED_TRACE(c->objectName().toStdString());
    // isEnabledTo() is false when the button or anything between it and the window was disabled,
    // so a disabled bar is enough for all its buttons.
    EXPECT_FALSE(c->isEnabledTo(window.get()) && bar->isEnabled());
  }
  EXPECT_FALSE(bar->isEnabled());
  // A disabled bar must ignore its shortcut too, not just clicks.
  QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(toggles, 0);
  recorder->setPhase(Phase::idle());
  EXPECT_TRUE(bar->isEnabled());
  EXPECT_TRUE(control<BVButton>("source")->isEnabled());
}

TEST_F(BarWindow, MenusBecomeActionTrees) {
  QMenu menu;
  // The window has an empty title and belongs to the app "Notes", so the app's name is what the
  // menu and the source button show.
  recorder->setWindows({{7, "", "Notes", {}, {800, 600}}});
  fillMenu(menu, RecorderMenus::sourceMenu(*recorder, {}));
  QStringList texts;
  // Section headings are separators that carry text, so only a separator without text is written
  // as "---". That is why "Window" appears twice: the heading, then the submenu at index 3.
  for (auto* a : menu.actions()) texts << (a->isSeparator() && a->text().isEmpty() ? "---" : a->text());
  EXPECT_EQ(texts,
            (QStringList{"Display", "Studio \u00B7 1920\u00D71080", "Window", "Window", "---", "Select Area\u2026"}));
  EXPECT_TRUE(menu.actions()[1]->isChecked());
  QMenu* windows = menu.actions()[3]->menu();
  ASSERT_NE(windows, nullptr);
  ASSERT_EQ(windows->actions().size(), 2);  // the "Notes" heading and its window
  windows->actions()[1]->trigger();
  EXPECT_EQ(recorder->target(), CaptureTarget{CaptureTarget::Window{7}});
  EXPECT_EQ(control<BVButton>("source")->text(), "Notes");

  // A menu as the person sees it.
  recorder->setCameraID("cam-a");
  QMenu camera;
  fillMenu(camera, RecorderMenus::cameraMenu({*recorder, PermissionState::granted, companion, {}, {}}));
  camera.adjustSize();
  testing::saveScreenshot(camera, "recorder-bar-camera-menu");
  QMenu preset;
  fillMenu(preset, RecorderMenus::presetMenu(*recorder));
  preset.adjustSize();
  testing::saveScreenshot(preset, "recorder-bar-preset-menu");
}

}  // namespace
}  // namespace brevanto
