#pragma once
// Thread: made, started and stopped from any thread (the recording session's);
// screen samples, fill ticks and the hold at the stop run on the screen queue
// ("Brevanto.track.screen"), system sound on "Brevanto.track.system", the
// microphone (and its tap) on "Brevanto.track.mic"; the filter update loop on a
// queue of its own. `clock` outlives the source.
//
// The screen part of one take, with the system's sound and the microphone: every
// sample's host time becomes take time through the take clock, and each kind goes
// into its own track file in the take's folder (screen.mov always, system.mov and
// mic.mov when asked). The screen track gets a picture in every frame interval of
// the take: the latest picture is held and written again on a constant-rate grid
// whenever no new one comes. While a display or an area is recorded, what the
// privacy settings leave out is looked at again every 1.5 s and the stream's filter
// follows it.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QFuture>

#include "capture/RecordingClock.h"
#include "capture/SerialQueue.h"
#include "capture/screen/CaptureTarget.h"
#include "capture/screen/ScreenStream.h"
#include "capture/tracks/HeldFrameTrack.h"
#include "capture/tracks/TrackWriter.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

// The take's start and stop failures, as the recording session reports them.
enum class CaptureError { alreadyRecording, notPrepared, stopTimedOut, startTimedOut };
std::string_view captureErrorText(CaptureError error);

class CaptureFailure : public Error {
 public:
  explicit CaptureFailure(CaptureError error) : Error(std::string(captureErrorText(error))), error_(error) {}
  CaptureError error() const { return error_; }

 private:
  CaptureError error_;
};

class ScreenCaptureSource : public std::enable_shared_from_this<ScreenCaptureSource> {
 public:
  struct Configuration {
    CaptureTarget target;
    RecordingPreset preset = RecordingPreset::high;
    bool captureMicrophone = false;
    std::optional<std::string> microphoneID;  // none: the default microphone
    bool captureSystemAudio = false;
  };

  using ExclusionsFor = std::function<CaptureTarget::Exclusions(const ShareableContent&)>;
  struct Environment {
    ScreenStreamFactory makeStream;
    // What can be captured now; throws when it can't be read.
    std::function<ShareableContent()> fetchContent;
    // What the privacy settings leave out of that content.
    ExclusionsFor exclusions;
    std::chrono::milliseconds filterInterval{1500};
    // The desktop's own picker chooses what is recorded (a Wayland portal): the
    // take records the one display the content holds, whatever its target named.
    bool chosenByDesktop = false;
  };

  struct Stopped {
    std::vector<ProjectBundle::Track> written;
    std::vector<std::pair<ProjectBundle::Track, std::string>> failed;  // with the writer's sentence
  };

  // Slots written again in one go at most (2 s at 60 fps); beyond, the grid moves on.
  static constexpr std::int64_t kMostRepeats = 120;
  // The fill works this many frame intervals behind the clock, so a picture up to
  // that late still finds its slot free.
  static constexpr int kFillDelayFrames = 2;

  // Makes the writers (no file is opened before its first sample); nothing runs.
  static std::shared_ptr<ScreenCaptureSource> make(Configuration configuration, CaptureTarget::Resolved resolved,
                                                   const std::filesystem::path& folder, RecordingClock& clock,
                                                   Environment environment);
  // A source never stopped stops its stream and its filter loop here.
  ~ScreenCaptureSource();
  ScreenCaptureSource(const ScreenCaptureSource&) = delete;
  ScreenCaptureSource& operator=(const ScreenCaptureSource&) = delete;

  // Makes the stream, adds its outputs and starts capture (failing with the
  // stream's error; the stream stays, and stop still stops it), then the fill
  // timer and the filter updates. No time limit: the session sets one.
  QFuture<void> start();
  // Stops everything and finishes each writer at `endingAt`: the tracks written
  // (complete files) and those that failed, in the order screen, system, mic.
  QFuture<Stopped> stop(TakeTime endingAt);

  const Configuration& configuration() const { return configuration_; }
  const CaptureTarget::Resolved& resolved() const { return resolved_; }
  PixelSize outputSize() const { return outputSize_; }
  const CaptureGeometry& geometry() const { return geometry_; }
  int framesPerSecond() const { return framesPerSecond_; }
  const TrackWriter& screenWriter() const { return *screenWriter_; }
  const TrackWriter* systemWriter() const { return systemWriter_.get(); }
  const TrackWriter* micWriter() const { return micWriter_.get(); }
  // What start gives the stream.
  StreamConfiguration streamConfiguration() const;
  // Filters given to the running stream so far (any thread).
  long filterUpdates() const { return filterUpdates_.load(); }

  // Set before start. Called, on a stream thread, when the stream stops by itself.
  std::function<void(const std::string& reason)> onStop;
  // Set before start. Each microphone buffer mic.mov took, with its take time.
  std::function<void(const AudioBufferRef& buffer, TakeTime t)> microphoneTap;

  // The applications left out ("a" and a process id) sorted as text, then the
  // windows kept ("w" and a window id), the windows left out by themselves ("x"),
  // the window types left out ("t") and the program's own windows ("o"), all sorted
  // as text; empty without content.
  static std::vector<std::string> exclusionSignature(const std::optional<ShareableContent>& content,
                                                     const ExclusionsFor& exclusions);

  // The screen queue's steps, public for the tests that drive them there.
  SerialQueue& screenQueue() { return screenQueue_; }
  void handleScreenSample(const ScreenSample& sample);
  void holdLastFrame(TakeTime through);
  void handleAudioSample(const AudioBufferRef& buffer, ScreenStream::OutputType type);

 private:
  ScreenCaptureSource(Configuration configuration, CaptureTarget::Resolved resolved,
                      const std::filesystem::path& folder, RecordingClock& clock, Environment environment);
  void startFillTimer();
  void startFilterUpdates();
  void filterPass(std::shared_ptr<std::vector<std::string>> last);
  std::optional<ShareableContent> fetchContent() const;
  Stopped stopNow(TakeTime endingAt);

  const Configuration configuration_;
  const CaptureTarget::Resolved resolved_;
  RecordingClock& clock_;
  const Environment environment_;
  const int framesPerSecond_;
  const PixelSize outputSize_;
  const CaptureGeometry geometry_;

  // The queues outlive the writers that run on them.
  SerialQueue screenQueue_{"Brevanto.track.screen"};
  SerialQueue systemQueue_{"Brevanto.track.system"};
  SerialQueue micQueue_{"Brevanto.track.mic"};
  SerialQueue control_{"Brevanto.screen-source"};
  std::unique_ptr<TrackWriter> screenWriter_;
  std::unique_ptr<TrackWriter> systemWriter_;
  std::unique_ptr<TrackWriter> micWriter_;

  // Written by start before the filter loop starts; never cleared.
  std::shared_ptr<ScreenStream> stream_;
  std::atomic<bool> started_{false};
  std::atomic<bool> filterCancelled_{false};
  std::atomic<long> filterUpdates_{0};
  std::unique_ptr<SerialQueue> filterQueue_;

  // The screen queue's.
  HeldFrameTrack track_;
  bool fillRunning_ = false;

  // Each sound track's, on its own queue: whether its source was heard before the
  // track took anything, and whether it has.
  struct SoundStart {
    bool heardBefore = false;
    bool began = false;
  };
  SoundStart systemStart_;
  SoundStart micStart_;
};

}  // namespace brevanto
