#pragma once
// Thread: made, started and stopped from any thread; frames, the fill timer, the
// fill at the stop and the stall list run on the feed's queue. `clock` outlives
// the source.
//
// One camera of a take in its own track file ("camera.mov", "camera-2.mov" ...):
// every frame of the feed placed on a 30 fps grid of take time, every gap filled
// with the last picture seen, so the file keeps its rate through stalls,
// disconnects and interruptions; the spans during which the camera stalled are
// kept for the take's manifest.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFuture>

#include "capture/RecordingClock.h"
#include "capture/camera/CameraFeed.h"
#include "capture/tracks/HeldFrameTrack.h"
#include "capture/tracks/TrackWriter.h"

namespace brevanto {

class CameraSource : public CameraFrameConsumer, public std::enable_shared_from_this<CameraSource> {
 public:
  // A stretch of take time, in seconds, during which the camera delivered nothing.
  struct StallSpan {
    double from = 0, to = 0;
    bool operator==(const StallSpan&) const = default;
  };

  // Longer than this of take time without a frame is a stall.
  static constexpr HostTime kStallThreshold = std::chrono::seconds(1);
  // Gaps are filled from this far behind real time, so late frames still find their slots.
  static constexpr HostTime kFillDelay = std::chrono::milliseconds(100);
  static constexpr std::chrono::milliseconds kFillInterval{33};
  // Slots written again in one go at most; beyond, the grid moves on.
  static constexpr std::int64_t kMostRepeats = 60;

  // The writer takes the preset's codec and camera bit rate, the feed's size and
  // 30 fps, and the quality of a main camera when `file` is "camera.mov". Nothing
  // starts.
  static std::shared_ptr<CameraSource> make(std::shared_ptr<CameraFeed> feed, RecordingPreset preset,
                                            const std::filesystem::path& folder, RecordingClock& clock,
                                            const std::string& file, CameraFiles cameraFiles);
  ~CameraSource() override;

  // Starts the feed (failing with its error), takes the feed's recording position
  // and starts the fill timer.
  QFuture<void> start();
  // Leaves the feed, fills the grid up to just before `endingAt`, closes an open
  // stall there and finishes the file: the writer's outcome.
  QFuture<bool> stop(TakeTime endingAt);
  // The closed stalls, in the order they ended.
  QFuture<std::vector<StallSpan>> stalls();
  // Whether a stall is open now; any thread.
  bool stalled() const { return stalled_.load(); }

  const std::string& file() const { return file_; }
  const TrackWriter& writer() const { return writer_; }
  const std::shared_ptr<CameraFeed>& feed() const { return feed_; }

  // The feed's queue.
  void consume(const CameraSample& sample, std::int64_t hostTimeNs) override;

 private:
  CameraSource(std::shared_ptr<CameraFeed> feed, TrackWriter::Video kind, const std::filesystem::path& folder,
               RecordingClock& clock, std::string file);
  void startTimer();
  void tick();
  void closeStall(TakeTime at);

  const std::shared_ptr<CameraFeed> feed_;
  RecordingClock& clock_;
  const std::string file_;
  TrackWriter writer_;
  std::atomic<bool> stalled_{false};

  // The feed's queue.
  HeldFrameTrack track_{writer_, kCameraFramesPerSecond, kMostRepeats};
  std::optional<HostTime> lastRealFrame_;
  std::optional<TakeTime> stallStart_;
  std::vector<StallSpan> stallSpans_;
  std::uint64_t timerGeneration_ = 0;  // a tick of an older generation does nothing
  bool timerRunning_ = false;
};

}  // namespace brevanto
