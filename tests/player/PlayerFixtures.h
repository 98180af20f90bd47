#pragma once
// What the player's and the editor's tests share: one Qt application per test
// program, waiting while the event loop runs, and a take whose every frame shows its
// own number as its grey level (frame n is grey 2n, PNG pictures so that every
// pixel is exact), with a sine as its voice.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "compositor/CompositionBuilder.h"
#include "compositor/Compositor.h"
#include "compositor/ProjectFixtures.h"

namespace brevanto::testing {

inline QCoreApplication& playerApplication() {
  if (auto* app = QCoreApplication::instance()) return *app;
  static int argc = 1;
  static char name[] = "player-tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs the event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

// Runs the event loop for a while.
inline void spin(std::chrono::milliseconds time) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < time.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

inline constexpr int kCountingFrames = 90;  // 3 s at 30 frames a second

// The grey level frame n shows.
inline int greyOf(std::int64_t frame) { return static_cast<int>(2 * frame); }

// A take of kCountingFrames frames of 64 x 48 whose frame n is grey 2n, with a sine
// as its microphone track, and an edit that shows the whole screen.
struct CountingTake {
  ProjectBundle bundle;
  Manifest manifest;
  EditDocument edit;
};

inline CountingTake makeCountingTake(const std::filesystem::path& folder) {
  CountingTake take;
  take.bundle = ProjectBundle{folder / "Counting.brevn"};
  std::filesystem::create_directories(take.bundle.url);
  makeMovie(take.bundle.url / "screen.mov", "color=c=black:s=64x48:r=30,format=rgb24,geq=r='2*N':g='2*N':b='2*N'",
            kCountingFrames);
  makeSound(take.bundle.url / "mic.mov", kCountingFrames / 30.0);
  take.manifest =
      takeManifest(64, 48, {ProjectBundle::Track::screen, ProjectBundle::Track::microphone}, kCountingFrames / 30.0);
  take.edit = plainEdit(take.manifest, {seg("s1", 0, kCountingFrames * 1000.0 / 30)});
  take.manifest.write(take.bundle.url);
  return take;
}

// The grey level at the frame's centre.
inline int centreGrey(const ComposedFrame& frame) { return frame.at(frame.width / 2, frame.height / 2)[0]; }

}  // namespace brevanto::testing
