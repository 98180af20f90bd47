/*
 * Runs the program as a separate process on an X11 desktop and judges it from outside, by its log,
 * its window and its exit code. The first two tests start it through the fixture and wait for the
 * main window to be drawn before they look for it. One then checks start-up order, the pixels on
 * screen and quitting on a signal; the other checks resizing and the quit shortcut. The last test
 * starts the process itself, because it needs an environment with no display.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include <QImage>

#include "DesktopProgram.h"

namespace brevanto {
namespace {

TEST_F(DesktopProgram, StartsInOrderAndQuitsAtOnceOnSigterm) {
  start();
  ASSERT_GE(waitForLine("Main window drawn"), 0) << log;
  // Reads the steps out of the log gathered so far, so it has to follow the wait above. The
  // comparison covers the whole list: a step added, dropped, renamed or moved in the program's
  // start-up fails it until the list here is changed too.
  const auto seen = steps();
  const std::vector<std::string> expected{"updater",
                                          "delegate",
                                          "settingsImport",
                                          "fonts",
                                          "desktopCover",
                                          "permissions",
                                          "transcription",
                                          "prompter",
                                          "memory",
                                          "recipes",
                                          "layouts",
                                          "publisher",
                                          "coach",
                                          "generate",
                                          "kitchen",
                                          "skills",
                                          "scriptDrafts",
                                          "shooting",
                                          "hud",
                                          "storage",
                                          "camera",
                                          "recorder",
                                          "library",
                                          "looks",
                                          "onProjectMoved",
                                          "launchRecovery",
                                          "settings",
                                          "takeCallbacks",
                                          "brainScheduler",
                                          "prompterWiring",
                                          "tools",
                                          "agentServer",
                                          "relay",
                                          "companion",
                                          "publisherStarted",
                                          "shortcuts",
                                          "phaseObservation",
                                          "bubbleObservation",
                                          "lookHooks",
                                          "windowWatchers",
                                          "appModel",
                                          "shared",
                                          "modelCatalog",
                                          "flowCatalog",
                                          "scenes",
                                          "menuBarItem",
                                          "mainWindow"};
  EXPECT_EQ(seen, expected);

  const std::string window = mainWindowID();
  ASSERT_FALSE(window.empty()) << log;
  const QRect frame = geometry(window);
  EXPECT_EQ(frame.size(), QSize(1000, 680));

  // A real screenshot of the desktop: the window is drawn where the window manager put it.
  const auto shot = (std::filesystem::path(BV_BINARY_DIR) / "screenshots" / "desktop-main-window.png");
  std::filesystem::create_directories(shot.parent_path());
  // Grabs one frame starting at the screen's origin, so window coordinates serve directly as pixel
  // coordinates in the picture. The -y option replaces a picture left by an earlier run.
  testing::runTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-i",
                    std::getenv("DISPLAY"), "-frames:v", "1", shot.string()});
  const QImage desktop(QString::fromStdString(shot.string()));
  ASSERT_FALSE(desktop.isNull());
  // Lightness runs from 0 to 255. The centre of the window is sampled to stay clear of its
  // borders.
  const QColor inside = desktop.pixelColor(frame.center());
  EXPECT_GT(inside.lightness(), 200) << "the main window's light background, not the bare desktop";

  // The clock has been running since start(), so only the difference measures the quit. With up to
  // 5000 ms to exit, a quit taking 3000 ms still returns its real status and fails on the 2000 ms
  // limit, while one that never ends returns -100.
  const auto before = clock.elapsed();
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  EXPECT_EQ(exitStatus(5000), 0) << log;
  EXPECT_LT(clock.elapsed() - before, 2000) << "an idle quit is immediate";
  // SIGTERM is number 15 on Linux. exitStatus() has by now added the process's last output to the
  // log, which is why this search comes after it.
  EXPECT_NE(log.find("Quitting on signal 15"), std::string::npos) << log;
}

TEST_F(DesktopProgram, KeepsItsMinimumSizeAndQuitsOnCtrlQ) {
  start();
  ASSERT_GE(waitForLine("Main window drawn"), 0) << log;
  const std::string window = mainWindowID();
  ASSERT_FALSE(window.empty());
  // The window manager follows a resize the window allows, and stops one it does not.
  const auto resize = [&](int width, int height) {
    // Resizing is asynchronous, so the size is polled until it differs from the one before the
    // request, for at most two seconds. A request that changes nothing waits out that time and
    // returns the old size.
    const QSize before = geometry(window).size();
    testing::hands::resizeWindow(window, width, height);
    QElapsedTimer settle;
    settle.start();
    QSize now = geometry(window).size();
    while (settle.elapsed() < 2000 && now == before) now = geometry(window).size();
    return now;
  };
  const QSize allowed = resize(900, 620);
  EXPECT_EQ(allowed, QSize(900, 620));
  // Far below the minimum in both directions. Coming from 900 by 620, the window still shrinks, so
  // the poll sees a change and returns the size at which it was stopped.
  const QSize smallest = resize(300, 200);
  EXPECT_EQ(smallest.width(), 760);
  // A range rather than an exact height, since the menu bar's share depends on font and style: 500
  // to 559 passes.
  EXPECT_GE(smallest.height(), 500) << "500 and the menu bar";
  EXPECT_LT(smallest.height(), 560);

  testing::hands::activateWindow(window);
  testing::hands::key("ctrl+q", {.window = window});
  EXPECT_EQ(exitStatus(5000), 0) << log;
}

// Both variables are removed so that neither X11 nor Wayland can be reached. Output channels are
// merged, so the usage text is found whichever stream it is written to, and the exit code is read
// only once the process has finished.
TEST_F(DesktopProgram, WithoutADisplayItListsItsCommands) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(BV_PROGRAM, {});
  ASSERT_TRUE(process.waitForFinished(10000));
  const std::string out = process.readAll().toStdString();
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_NE(out.find("Usage:"), std::string::npos) << out;
  EXPECT_NE(out.find("brevanto info PROJECT.brevn"), std::string::npos) << out;
}

}  // namespace
}  // namespace brevanto
