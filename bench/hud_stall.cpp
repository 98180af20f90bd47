// The main thread's longest stall while a take records the screen with the
// floating take controls up, on a private desktop (Xvfb, openbox): a 1 ms timer on
// the main thread notes every gap between its turns for BV_BENCH_SECONDS (10 unless
// set) of recording, beside the same wait with nothing recording. The target is
// no gap of 16 ms or more.
#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "PrivateDesktop.h"
#include "Timing.h"
#include "capture/camera/CameraHub.h"
#include "capture/camera/SyntheticCamera.h"
#include "capture/hud/HUDController.h"
#include "capture/recorder/RecorderModel.h"
#include "capture/session/RecordingSession.h"
#include "storage/LocationStore.h"
#include "support/ScratchFolder.h"

using namespace brevanto;

namespace {

// atoi gives 0 for text without a leading number, so "abc", "0" and "-5" all fall back to 10,
// while "15s" counts as 15.
int seconds() {
  const char* v = std::getenv("BV_BENCH_SECONDS");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 10;
}

// The gaps between the timer's turns over `ms`, sorted, in milliseconds.
std::vector<double> gapsOver(int ms) {
  // Also serves as main's way to wait: the nested event loop lets the recorder's events run, where
  // a plain sleep would hold them up.
  std::vector<double> gaps;
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  QTimer tick;
  // Qt's default coarse timers may drift by a few per cent to share wake-ups. Missed timeouts are
  // not made up one by one, so a main thread blocked for 20 ms shows as one gap of about 20 ms,
  // not twenty short ones.
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    gaps.push_back(static_cast<double>(now - last) / 1e6);
    last = now;
  });
  tick.start();
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  std::sort(gaps.begin(), gaps.end());
  return gaps;
}

void report(const char* what, const std::vector<double>& gaps) {
  // The figures below index into `gaps`, which must arrive sorted: of 10000 gaps the median is
  // entry 5000 and the p99 entry 9900. An empty list prints zeros.
  const auto over = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g >= 16; });
  std::printf("%s: %zu turns, median %.2f ms, p99 %.2f ms, longest %.2f ms, %ld of 16 ms or more\n", what, gaps.size(),
              gaps.empty() ? 0 : gaps[gaps.size() / 2], gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100],
              gaps.empty() ? 0 : gaps.back(), static_cast<long>(over));
}

}  // namespace

int main(int argc, char** argv) {
  bench::PrivateDesktop desktop;
  if (!desktop.ok()) {
    std::printf("no private desktop could be started\n");
    return 1;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Qt picks its platform and connects to the display here, so the desktop and QT_QPA_PLATFORM
  // come first.
  QApplication app(argc, argv);
  testing::ScratchFolder scratch;
  LocationStore::Environment storage;
  storage.supportFolder = scratch.path() / "support";
  storage.builtInFolder = scratch.path() / "Videos";
  // Reads find no stored setting and writes are dropped, so the run neither uses nor changes saved
  // locations.
  storage.settings = {[] { return std::optional<std::string>(); }, [](const std::string&) {}};
  storage.waitWhileRecording = [](std::stop_token) {};
  storage.followMounts = false;
  LocationStore store(storage);
  SyntheticCameraSystem cameras;
  CameraHub hub(cameras);
  RecorderModel::Environment env;
  const auto session = RecordingSession::x11(nullptr);
  env.makeSession = [session] { return std::make_shared<RecordingSession>(session); };
  env.listContent = [] { return SourceContent::listX11(std::string(RecorderModel::kOwnBundleID)); };
  env.cameraSystem = &cameras;
  RecorderModel recorder(store, hub, env);
  auto listing = recorder.refreshSources();
  // Waits up to 100 * 50 ms, about 5 s, for the listing to bring in a display.
  for (int i = 0; i < 100 && recorder.displays().empty(); ++i) gapsOver(50);
  recorder.setCaptureMicrophone(false);
  recorder.setCaptureSystemAudio(false);
  recorder.setCountdownEnabled(false);
  HUDController hud;
  // show runs again at every change to a phase that is not idle, not just at the first.
  QObject::connect(&recorder, &RecorderModel::phaseChanged, [&](const RecorderModel::Phase& phase) {
    phase.isIdle() ? hud.hide() : hud.show(HUDSources{&recorder});
  });

  std::printf("load average before: %.2f\n", bench::loadAverage());
  report("idle, nothing recording", gapsOver(seconds() * 1000));
  recorder.start(false, false);
  // The take gets about 10 s to reach recording, and only then does the measured stretch begin, so
  // stalls while starting up are not counted.
  for (int i = 0; i < 200 && recorder.phase() != RecorderModel::Phase::recording(); ++i) gapsOver(50);
  if (recorder.phase() != RecorderModel::Phase::recording()) {
    std::printf("the take did not start: %s\n", recorder.errorMessage().value_or("").c_str());
    return 1;
  }
  report("recording with the controls up", gapsOver(seconds() * 1000));
  recorder.stop();
  // Gives the stop about 30 s of event loop turns to finish while the recorder and its folders
  // still exist.
  for (int i = 0; i < 600 && !recorder.phase().isIdle(); ++i) gapsOver(50);
  std::printf("load average after: %.2f\n", bench::loadAverage());
  return 0;
}
