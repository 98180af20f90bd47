#pragma once
// The whole program on the desktop session CTest starts for these tests: skipped
// without it, with one application on the X11 platform for the test program's life.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QScreen>
#include <QTest>

#include "../ProgramFixture.h"
#include "app/X11GlobalShortcuts.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/SyntheticCamera.h"
#include "support/Processes.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {

// Runs the event loop until `done` holds or the limit has passed; whether it holds.
inline bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  return QTest::qWaitFor(done, int(std::chrono::milliseconds(limit).count()));
}

// What a command printed, trimmed; a failure is reported and gives what it printed.
inline std::string run(const std::vector<std::string>& command) {
  const testing::ProgramRun ran = testing::runCommand(command);
  EXPECT_EQ(ran.status, 0) << command[0] << " failed: " << ran.err;
  return QString::fromStdString(ran.out).trimmed().toStdString();
}

// What the screen shows of the window once it has come to rest, written to
// <build>/screenshots/<name>.png.
inline void shoot(QWidget& window, const std::string& name) {
  testing::shownAtRest(window);
  const QRect frame = window.frameGeometry();
  testing::saveScreenshot(
      QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
      name);
}

class DesktopProgramFixture : public testing::ProgramFixture {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_scenes_desktop";
      static char* argv[] = {name, nullptr};
      qputenv("QT_QPA_PLATFORM", "xcb");
      new QApplication(argc, argv);
    }
    ProgramFixture::SetUp();
  }

  // The program recording through the session: these cameras, its sound server and
  // its key grabs, without a tray item; its main window shown.
  void startRecording(std::unique_ptr<SyntheticCameraSystem> cameraSystem) {
    auto o = options();
    o.cameraSystem = std::move(cameraSystem);
    o.audioSystem = std::make_unique<PulseAudioSystem>();
    o.shortcuts = std::make_unique<X11GlobalShortcuts>();
    o.showMenuBarItem = false;
    program = std::make_unique<BrevantoApp>(std::move(o));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow(), 10000));
  }
};

}  // namespace brevanto
