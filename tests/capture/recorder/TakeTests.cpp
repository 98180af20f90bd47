/*
 * Runs whole takes through the recorder and a real session fed by test streams, from start()
 * through countdown, recording and saving back to idle. Most of the work happens after a call
 * returns, so the tests wait for a phase with waitUntil and a limit instead of checking at once. A
 * take ends in one of three ways: a saved bundle, an error message with nothing kept, or a silent
 * return to idle when stopped in the countdown. Pictures arrive only while a Feeder exists. The
 * last tests use cameras that are slow to start or stop.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <thread>

#include "capture/TakeInProgress.h"
#include "capture/recorder/RecorderTestSupport.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Phase = RecorderModel::Phase;
using testing::RecorderTest;
namespace fs = std::filesystem;

// Adds the phases seen, a look at the bundles on disk and a place for the picture feeder to the
// recorder fixture.
class TakeTest : public RecorderTest {
 protected:
  // Records the phases the recorder goes through.
  void follow(RecorderModel& r) {
    // The lambda writes to this fixture; TearDown ends the recorder while `phases` still exists.
    QObject::connect(&r, &RecorderModel::phaseChanged, [this](const Phase& p) { phases.push_back(p); });
  }
  std::vector<fs::path> bundles() {
    std::vector<fs::path> out;
    // With an error code a missing folder gives an empty list instead of an exception, as when no
    // take has made the folder yet.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "Videos" / "Brevanto", ec))
      if (e.path().extension() == ".brevn") out.push_back(e.path());
    return out;
  }
  std::vector<Phase> phases;
  std::unique_ptr<testing::Feeder> feeder;
};

// Follows a take that is saved directly to its location, and checks that the URL announced at the
// start is the one finally saved.
TEST_F(TakeTest, ATakeRunsFromTheCountdownToASavedBundle) {
  auto& r = listed_();
  follow(r);
  std::vector<fs::path> saved;
  r.onSaved = [&](const ProjectBundle& b) { saved.push_back(b.url); };
  std::optional<fs::path> started;
  r.onTakeStarted = [&](auto, std::optional<fs::path> url) { started = url; };
  r.setErrorMessage("old");
  r.start(true, true);
  EXPECT_EQ(r.phase(), Phase::countdown(3));
  EXPECT_TRUE(takeInProgress());
  EXPECT_EQ(r.errorMessage(), std::nullopt) << "a start clears the last message";
  r.start(true, true);  // counting down: nothing
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase() == Phase::recording(); }, 6s));
  // The single countdown(3) also shows that the second start() did not begin the countdown again.
  EXPECT_EQ(phases,
            (std::vector<Phase>{Phase::countdown(3), Phase::countdown(2), Phase::countdown(1), Phase::recording()}));
  ASSERT_TRUE(started.has_value());
  feeder = std::make_unique<testing::Feeder>(stream);
  r.addMarker("one");
  // The phase and the session's pause are set by separate calls, so the test does both. The marker
  // added between them is refused, which leaves the count at 1.
  r.setPhase(Phase::paused());
  r.setPaused(true);
  r.addMarker("ignored while paused");
  r.setPhase(Phase::recording());
  r.setPaused(false);
  EXPECT_EQ(r.markerCount(), 1);
  // Lets the session gather some material first; a take without any picture ends in an error
  // instead of a bundle.
  ASSERT_TRUE(testing::waitUntil([&] { return r.stats().elapsed > 500ms; }));
  r.stop();
  EXPECT_EQ(r.phase(), Phase::saving());
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase().isIdle(); }, 30s));
  // The feeder runs until the take is idle, so pictures may still arrive while the session is
  // stopping.
  feeder.reset();
  EXPECT_FALSE(takeInProgress());
  ASSERT_TRUE(r.lastRecording().has_value()) << r.errorMessage().value_or("");
  EXPECT_EQ(r.lastRecording()->url, *started);
  EXPECT_EQ(saved, std::vector<fs::path>{*started}) << "saved straight into the location: told at once";
  EXPECT_TRUE(fs::exists(*started / "manifest.json"));
  EXPECT_EQ(r.movingTo(), std::nullopt);
}

// Three takes on one recorder, so each also shows that the one before left nothing behind that
// blocks a new start.
TEST_F(TakeTest, TheCountdownCanBeOffSkippedOrStopped) {
  auto& r = listed_();
  follow(r);
  // Off: countdown(3) until the take has started.
  r.setCountdownEnabled(false);
  r.start(true, true);
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase() == Phase::recording(); }, 3s));
  // The take shows countdown(3) while it gets ready, but the seconds 2 and 1 never appear.
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::countdown(3), Phase::recording()}));
  // No picture came: the stop fails with the session's sentence and ends idle.
  r.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase().isIdle(); }, 10s));
  EXPECT_EQ(r.errorMessage(), std::string(RecordingSession::kNothingRecordedText));
  EXPECT_EQ(r.lastRecording(), std::nullopt);

  // Skipped: cancelling only the countdown starts the take as soon as it is ready.
  r.setCountdownEnabled(true);
  phases.clear();
  r.start(true, true);
  ASSERT_TRUE(r.hasCountdownTask());
  r.cancelCountdownTask();
  // The limit of 2 s is shorter than the countdown of 3 s, so passing it proves that the rest was
  // skipped.
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase() == Phase::recording(); }, 2s));
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::countdown(3), Phase::recording()}));
  // The start has cleared the message left by the first take.
  EXPECT_EQ(r.errorMessage(), std::nullopt);
  r.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase().isIdle(); }, 10s));

  // Stopped during the countdown: no message, no bundle, the camera let go.
  phases.clear();
  r.setCameraID("cam-a");
  r.start(true, true);
  // Waits for the second step, so that the stop falls inside a running countdown and not at its
  // very beginning.
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase() == Phase::countdown(2); }, 3s));
  r.stop();
  EXPECT_EQ(r.phase(), Phase::saving());
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase().isIdle(); }, 10s));
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::countdown(3), Phase::countdown(2), Phase::saving(), Phase::idle()}));
  EXPECT_EQ(r.errorMessage(), std::nullopt);
  EXPECT_EQ(r.lastRecording(), std::nullopt);
  EXPECT_TRUE(bundles().empty());
  // The stopped take must give up its claim on the camera, or the camera would go on running with
  // nobody recording.
  EXPECT_TRUE(r.camera().users().empty());
  // Longer than one countdown second, so a countdown that was still running would have changed the
  // phase by now.
  testing::waitUntil([] { return false; }, 1200ms);
  EXPECT_TRUE(r.phase().isIdle()) << "the abandoned take never starts";
}

// Without a listing there is no display to fall back to, so start() returns with the phase still
// idle and shows no message.
TEST_F(TakeTest, NothingToRecordStartsNothing) {
  auto& r = make();  // nothing listed
  r.start(true, true);
  EXPECT_EQ(r.phase(), Phase::idle());
  EXPECT_EQ(r.errorMessage(), std::nullopt);
}

TEST_F(TakeTest, CamerasAreChosenFromTheSettingsAndTheConnectedOnes) {
  auto& r = make();
  using Choice = RecorderModel::CameraChoice;
  // An extra that becomes the main camera leaves the list of extras, so no camera is used twice.
  // Being connected matters for extras only: \"gone\" is dropped as an extra but kept as the main
  // camera. When cameras are not allowed the choice is empty, whatever the settings say.
  const struct {
    const char* name;
    std::optional<std::string> main;
    std::vector<std::string> extras;
    bool allowed;
    Choice expected;
  } cases[] = {
      {"no main camera: the first extra", std::nullopt, {"cam-a", "cam-b"}, true, {"cam-a", {"cam-b"}}},
      {"the main camera is not an extra", "cam-a", {"cam-a", "cam-b"}, true, {"cam-a", {"cam-b"}}},
      {"an unplugged extra is left out", "cam-a", {"gone", "cam-b"}, true, {"cam-a", {"cam-b"}}},
      {"a main camera not connected stays", "gone", {"cam-b"}, true, {"gone", {"cam-b"}}},
      {"cameras not allowed", "cam-a", {"cam-b"}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    r.setCameraID(c.main);
    r.setExtraCameraIDs(c.extras);
    EXPECT_EQ(r.chooseCameras(c.allowed), c.expected);
  }
}

// A failing screen ends a paused take as well, without anybody calling stop(), and the part
// recorded before the pause becomes the last recording.
TEST_F(TakeTest, TheScreenFailingWhilePausedSavesWhatWasRecorded) {
  auto& r = listed_();
  r.setCountdownEnabled(false);
  r.start(true, true);
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase() == Phase::recording(); }, 3s));
  feeder = std::make_unique<testing::Feeder>(stream);
  // Something must have been written before the failure, or there would be nothing to save.
  ASSERT_TRUE(testing::waitUntil([&] { return r.stats().bytesWritten > 0; }, 5s));
  r.setPhase(Phase::paused());
  r.setPaused(true);
  // Plays the system's report that the stream has ended; its sentence is put into the message
  // checked below.
  stream->didStop("The display was disconnected.");
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase().isIdle(); }, 30s));
  feeder.reset();
  EXPECT_EQ(r.errorMessage(), "Recording stopped: The display was disconnected. What was recorded is saved.");
  EXPECT_TRUE(r.lastRecording().has_value());
}

// In this mode the take is finished in the staging folder first and moved afterwards. Idle
// therefore does not mean that the project is in its final place: lastRecording points to staging
// until the move is reported.
TEST_F(TakeTest, AStagedTakeIsToldAfterItsMove) {
  auto& r = listed_();
  storage().setMode(StorageLocation::Mode::recordThenMove, storage().defaultLocation());
  EXPECT_NE(r.stagingReason(), RecordingRoute::direct);
  std::vector<fs::path> saved;
  r.onSaved = [&](const ProjectBundle& b) { saved.push_back(b.url); };
  // The recorder hears of the move only through this link. Without it onSaved would not be called
  // and movingTo would stay set.
  storage().onProjectMoved = [&](const ProjectBundle& b) { r.projectMoved(b.url); };
  r.setCountdownEnabled(false);
  r.start(true, true);
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase() == Phase::recording(); }, 3s));
  feeder = std::make_unique<testing::Feeder>(stream);
  ASSERT_TRUE(testing::waitUntil([&] { return r.stats().bytesWritten > 0; }, 5s));
  r.stop();
  // Idle also ends the wait, so a take that failed is reported by the next check at once and not
  // after 30 s.
  ASSERT_TRUE(testing::waitUntil([&] { return r.lastRecording().has_value() || r.phase().isIdle(); }, 30s));
  feeder.reset();
  ASSERT_TRUE(r.lastRecording().has_value()) << r.errorMessage().value_or("");
  EXPECT_EQ(r.lastRecording()->url.parent_path(), storage().stagingFolder());
  EXPECT_TRUE(saved.empty()) << "not before the move";
  EXPECT_EQ(r.movingTo(), storage().defaultLocation().name);
  ASSERT_TRUE(testing::waitUntil([&] { return !saved.empty(); }, 30s));
  EXPECT_EQ(saved.front().parent_path(), dir / "Videos" / "Brevanto");
  // The last recording has followed the move to the same URL that the hook was told.
  EXPECT_EQ(r.lastRecording()->url, saved.front());
  EXPECT_EQ(r.movingTo(), std::nullopt);
}

// The requests are sent without waiting in between. Pause, resume, pause must leave the clock
// paused; if the resume were carried out last, pausedAt would be empty.
TEST_F(TakeTest, PauseRequestsReachTheSessionInOrder) {
  auto& r = listed_();
  r.setCountdownEnabled(false);
  r.start(true, true);
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase() == Phase::recording(); }, 3s));
  r.setPaused(true);
  r.setPaused(false);
  r.setPaused(true);
  ASSERT_TRUE(testing::waitUntil([&] { return r.session().clock().timebase().pausedAt.has_value(); }, 2s));
  // The take is stopped while paused, which must still lead back to idle.
  r.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase().isIdle(); }, 10s));
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// Cameras whose start takes `startTime` and whose stop takes `stopTime`, as devices
// that hang on their way in or out.
class SlowCameras : public CameraSystem {
 public:
  // Forwards to another camera system and delays only the inputs made from it. The other system is
  // held by reference and must outlive this one.
  SlowCameras(CameraSystem& inner, std::chrono::milliseconds startTime, std::chrono::milliseconds stopTime)
      : inner_(inner), startTime_(startTime), stopTime_(stopTime) {}
  std::vector<CameraDeviceInfo> cameras() override { return inner_.cameras(); }
  void setActiveFormat(const std::string& id, const CameraFormat& format, FrameDuration duration) override {
    inner_.setActiveFormat(id, format, duration);
  }
  std::unique_ptr<CameraInput> makeInput(const std::string& id) override {
    return std::make_unique<Input>(inner_.makeInput(id), startTime_, stopTime_, stopped);
  }
  // Counts the stops that have finished. Inputs share it, so one that is still stopping can count
  // even after this object is gone.
  std::shared_ptr<std::atomic<int>> stopped = std::make_shared<std::atomic<int>>(0);
  AuthorizationStatus authorization() override { return inner_.authorization(); }

 private:
  class Input : public CameraInput {
   public:
    // Takes its own copies of the times, so an input does not refer back to the system that made
    // it.
    Input(std::unique_ptr<CameraInput> inner, std::chrono::milliseconds startTime, std::chrono::milliseconds stopTime,
          std::shared_ptr<std::atomic<int>> stopped)
        : inner_(std::move(inner)), startTime_(startTime), stopTime_(stopTime), stopped_(std::move(stopped)) {}
    const std::string& deviceID() const override { return inner_->deviceID(); }
    void startReading(FrameHandler onFrame, EndHandler onEnd) override {
      // Sleeps on the calling thread before any frame can come, so the caller is held up just as
      // by a device that hangs.
      std::this_thread::sleep_for(startTime_);
      inner_->startReading(std::move(onFrame), std::move(onEnd));
    }
    void stopReading() override {
      std::this_thread::sleep_for(stopTime_);
      inner_->stopReading();
      // Counted after the inner stop, so a count above zero means that a camera has really been
      // let go.
      ++*stopped_;
    }
    bool isAvailable() override { return inner_->isAvailable(); }

   private:
    std::unique_ptr<CameraInput> inner_;
    std::chrono::milliseconds startTime_, stopTime_;
    std::shared_ptr<std::atomic<int>> stopped_;
  };
  CameraSystem& inner_;
  std::chrono::milliseconds startTime_, stopTime_;
};

// The camera needs 9 s to stop, longer than the recorder is willing to wait. The take goes idle
// without it, and the stop then completes in the background.
TEST_F(TakeTest, ACameraThatDoesNotLetGoKeepsTheTakeInSavingAtMostFiveSeconds) {
  SlowCameras slow(cameras, 0s, 9s);
  listed_();
  // The recorder made above uses the quick cameras, so hub and recorder are made again over the
  // slow ones, and the sources are listed again for the new recorder.
  hub = std::make_unique<CameraHub>(slow);
  recorder = std::make_unique<RecorderModel>(storage(), *hub, environment());
  auto& r = *recorder;
  testing::finish(r.refreshSources());
  r.setCountdownEnabled(false);
  r.setCameraID("cam-a");
  r.start(false, true);
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase() == Phase::recording(); }, 10s))
      << r.errorMessage().value_or("");
  r.stop();
  const auto stoppedAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase().isIdle(); }, 30s));
  const auto waited = std::chrono::steady_clock::now() - stoppedAt;
  // Below 8 s shows that the 9 s stop was not waited out; at least 4 s shows that the camera was
  // still given time and not abandoned at once.
  EXPECT_LT(waited, 8s) << "the camera's stop is not waited for beyond its limit";
  EXPECT_GE(waited, 4s);
  // The camera finishes stopping on its own.
  ASSERT_TRUE(testing::waitUntil([&] { return *slow.stopped > 0; }, 15s));
}

// The session gets ready while the seconds count down, so a failure can strike when a bundle is
// already on disk. That bundle must be removed, and the message says that the recording couldn't
// start, not that it stopped.
TEST_F(TakeTest, TheScreenFailingDuringTheCountdownThrowsTheTakeAway) {
  auto& r = listed_();
  r.start(true, true);
  // The stream must have started before a failure can be reported, since didStop is set when the
  // stream is made.
  ASSERT_TRUE(testing::waitUntil([&] { return stream->starts > 0; }, 3s));
  ASSERT_TRUE(testing::waitUntil([&] { return !bundles().empty(); }, 3s)) << "prepared during the countdown";
  // Makes sure the failure below really falls into the countdown; a take already recording would
  // be saved instead.
  ASSERT_EQ(r.phase().kind, Phase::Kind::countdown);
  stream->didStop("The display was disconnected.");
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase().isIdle(); }, 10s));
  EXPECT_EQ(r.errorMessage(), "Recording couldn't start: The display was disconnected.");
  EXPECT_EQ(r.lastRecording(), std::nullopt);
  EXPECT_TRUE(bundles().empty());
}

// The camera takes 2 s to start and the limit is set to 0.5 s, so the take fails while the camera
// is still on its way. When it does start, nobody needs it any more.
TEST_F(TakeTest, AMainCameraThatNeverStartsFailsTheTakeAndIsLetGoWhenItDoes) {
  SlowCameras slow(cameras, 2s, 0s);
  listed_();
  hub = std::make_unique<CameraHub>(slow);
  auto env = environment();
  // Set before the recorder is made, which takes its limits from this environment.
  env.cameraStartLimit = 500ms;
  recorder = std::make_unique<RecorderModel>(storage(), *hub, env);
  auto& r = *recorder;
  testing::finish(r.refreshSources());
  r.setCameraID("cam-a");
  r.start(false, true);
  ASSERT_TRUE(testing::waitUntil([&] { return r.phase().isIdle(); }, 5s));
  // The countdown had no effect on the outcome: the error belongs to the camera's start, and no
  // bundle is left behind.
  EXPECT_EQ(r.errorMessage(), std::string(captureErrorText(CaptureError::startTimedOut)));
  EXPECT_TRUE(bundles().empty());
  // The camera that came late is not kept running for a take that is gone.
  ASSERT_TRUE(testing::waitUntil([&] { return r.camera().users().empty() && !r.camera().feed(); }, 10s));
}

}  // namespace
}  // namespace brevanto
