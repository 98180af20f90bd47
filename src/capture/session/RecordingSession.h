#pragma once
// Thread: the thread that made it, which runs a Qt event loop (the main thread).
// Every operation runs there; the asynchronous ones are coroutines that wait for the
// sources without blocking, so a call that arrives meanwhile is served in between,
// as with an actor. The callbacks given to prepare() may be called from any thread;
// the statistics stream may be read from any thread.
//
// Records one take at a time into a new project bundle: prepare() builds the
// bundle and starts every source during the countdown, markStarted() starts the
// take's clock, leaves the in-progress marker recording.json and streams the live
// statistics, stop() ends every source within its time limit and saves the take
// (keeping it when a single track fails), discard() throws it away. One session
// records every take of its recorder and clears itself after each.
//
// While a take is prepared or recording, the session holds a lock on the folder it
// records into (one process records into a folder at a time) and on the take's
// bundle; a source that overran its stop keeps the bundle's until it has finished.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "capture/NewestValueStream.h"
#include "capture/RecordingClock.h"
#include "capture/camera/CameraFeed.h"
#include "capture/camera/CameraSource.h"
#include "capture/screen/CursorRecorder.h"
#include "capture/screen/PortalScreenCast.h"
#include "capture/screen/ScreenCaptureSource.h"
#include "capture/session/LiveTranscription.h"
#include "capture/session/RecordingStats.h"
#include "capture/tracks/EventLog.h"
#include "model/looks/BubbleLook.h"
#include "model/looks/CanvasStyle.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"

class QTimer;

namespace brevanto {

class AudioSystem;
class FolderLock;

class RecordingSession {
 public:
  using Track = ProjectBundle::Track;
  // Gets every microphone buffer of the take with its take time (the microphone's queue).
  using MicListener = std::function<void(const AudioBufferRef& buffer, TakeTime t)>;

  // What one take records.
  struct Request {
    ScreenCaptureSource::Configuration capture;
    std::shared_ptr<CameraFeed> camera = {};                     // the running main camera, or none
    std::vector<std::shared_ptr<CameraFeed>> extraCameras = {};  // running feeds of further cameras
    std::optional<BubbleLook> bubble = {};                       // kept only with a main camera
    std::optional<CanvasStyle> canvas = {};
    bool liveTranscription = false;
    MicListener micListener = {};  // attached only when the microphone is recorded
    std::optional<std::string> scriptMarkdown = {};
    std::filesystem::path folder = {};  // where the take's bundle is created
  };

  // One sentence for the person about the take.
  struct Warning {
    std::string message;
    bool operator==(const Warning&) const = default;
  };
  using Warn = std::function<void(const Warning&)>;
  // Told when the screen capture stops by itself, with the reason.
  using OnStop = std::function<void(const std::string& reason)>;

  // The bounds of every wait.
  struct Limits {
    std::chrono::milliseconds transcriberStart{3'000};
    // A screen or camera that never answers its start fails the take (or, for an
    // extra camera, is left out) instead of holding it in its countdown.
    std::chrono::milliseconds sourceStart{15'000};
    std::chrono::milliseconds settle{150};  // between freezing the clock and ending the sources
    std::chrono::milliseconds screenStop{30'000};
    std::chrono::milliseconds cameraStop{20'000};
    std::chrono::milliseconds transcript{8'000};
    std::chrono::milliseconds statsInterval{250};
    int freeSpaceEvery = 8;  // statistics ticks between two measurements of the free space
  };

  // What the session works with; x11() gives this desktop's.
  struct Environment {
    // The screen source's streams and content for one take; `notice` takes what the
    // stream has to tell the person (any thread).
    std::function<ScreenCaptureSource::Environment(std::function<void(const std::string&)> notice)> screen;
    MakeLiveTranscription makeLiveTranscription;  // none: live transcription is unavailable
    std::function<std::unique_ptr<PointerSource>()> makePointerSource;
    // The name the system gives a display; none when it has none.
    std::function<std::optional<std::string>(std::uint32_t display)> displayName;
    std::function<CameraFiles()> cameraFiles;  // none: best quality
    // The free bytes of the volume holding a folder; none when it can't be read.
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> freeBytes;
    ProjectBundle::NameStyle nameStyle;
    std::function<HostTime()> hostClock = hostTimeNow;
    Limits limits;
    // Keeps the screen awake and the computer from sleeping for as long as the
    // result is held (from the take's start to its end); none: nothing is asked.
    std::function<std::shared_ptr<void>()> keepAwake = {};
  };

  // The X server of $DISPLAY, its pointer and monitors, with sound from `audio`
  // (which outlives the session; none: no sound can be recorded).
  static Environment x11(AudioSystem* audio);
  // A Wayland desktop: the screen the person shares through the desktop portal
  // (its restore token kept through `tokens`), the pointer as XWayland shows it.
  // Where no portal can share the screen, every take is refused with a sentence
  // saying so: an X11 grab under Wayland records only black.
  static Environment wayland(AudioSystem* audio, PortalScreenCast::Tokens tokens);
  // This desktop's: wayland() in a Wayland session, else x11().
  static Environment desktop(AudioSystem* audio, PortalScreenCast::Tokens tokens);

  // What ending the sources gave.
  struct Failure {
    Track track = Track::screen;
    std::exception_ptr error;
    std::string sentence;  // the error's
  };
  struct Finished {
    std::vector<Track> written;     // complete files, in the order reported
    std::vector<Failure> failures;  // in the order they arose
    bool timedOut = false;          // some source did not end in time
    // The cameras whose files were completed, main camera first: the only ones the
    // saved manifest names (a late one is added by recovery, a failed one never).
    std::vector<std::shared_ptr<CameraSource>> completedCameras;
  };

  // The sentences of a take that could not be saved or recorded at all.
  static constexpr std::string_view kFolderBusyText = "Another Brevanto is already recording into this folder.";
  static constexpr std::string_view kNothingRecordedText = "Nothing was recorded, so there is no take to save.";

  explicit RecordingSession(Environment environment);
  ~RecordingSession();
  RecordingSession(const RecordingSession&) = delete;
  RecordingSession& operator=(const RecordingSession&) = delete;

  // Builds the take's bundle and starts every source; the clock does not run yet.
  // Throws CaptureFailure(alreadyRecording) while a take is prepared, or the error of
  // the step that failed, having removed the bundle.
  QCoro::Task<void> prepare(Request request, OnStop onStop, Warn warn);
  // The take's time starts now; the marker is written and the statistics flow.
  // Throws CaptureFailure(notPrepared) unless prepared.
  void markStarted();
  void pause();
  void resume();
  // A marker or slate in the take's event log at the take time now (nothing while idle).
  QCoro::Task<void> addMarker(std::string label);
  QCoro::Task<void> addSlate(std::string text);
  // Ends every source and saves the take; the saved bundle. Throws
  // CaptureFailure(notPrepared), the first failure when nothing was written, or
  // the manifest's write error (the bundle and its marker then stay for recovery).
  QCoro::Task<ProjectBundle> stop();
  // Ends every source and deletes the take's bundle; never throws.
  QCoro::Task<void> discard();

  // The live statistics, newest only; lives as long as the session.
  NewestValueStream<RecordingStats>& stats() { return stats_; }

  bool isPrepared() const { return screen_ != nullptr; }
  std::chrono::system_clock::time_point startedAt() const { return startedAt_; }
  const std::optional<ProjectBundle>& bundle() const { return bundle_; }
  const RecordingClock& clock() const { return clock_; }
  const Environment& environment() const { return environment_; }

  // The tracks a saved take tells the person it left out: the expected ones in
  // order, then the failed ones not expected; a written track never, a failed one
  // always, a missing audio track only when the screen failed too.
  static std::vector<Track> missingTracks(const std::vector<Track>& expected, const std::vector<Track>& written,
                                          const std::vector<Track>& failed);
  // "The screen and camera recordings failed and were left out; everything else was saved."
  static std::string leftOutMessage(const std::vector<Track>& tracks, bool timedOut);

  // Recovery of takes whose marker outlived them (TakeRecovery.cpp). The bundles of
  // `folders` whose marker was written before `cutoff` are repaired one after
  // another on a worker thread; the result lists those repaired, in the order found.
  static QCoro::Task<std::vector<ProjectBundle>> recoverInterruptedTakes(std::vector<std::filesystem::path> folders,
                                                                         std::filesystem::file_time_type cutoff);
  // A take that never saved: its manifest rebuilt from the media really there.
  // True when manifest.json was written and the marker deleted.
  static bool finishInterruptedTake(const ProjectBundle& bundle, const std::filesystem::path& marker);
  // A saved take whose tracks finished late: true when a track or camera was added.
  static bool addLateTracks(const ProjectBundle& bundle, const std::filesystem::path& marker);
  // Seconds of a track file that plays for more than 0.1 s (an unfinished one is
  // first cut back to its last complete fragment); nothing otherwise.
  static std::optional<double> usableDuration(const std::filesystem::path& file);
  // The cameras whose file in the bundle is usable, in order; nothing when none is.
  static std::optional<std::vector<Manifest::CameraInfo>> usableCameras(
      const std::optional<std::vector<Manifest::CameraInfo>>& cameras, const ProjectBundle& bundle);
  // "screen,microphone".
  static std::string trackNames(const std::vector<Track>& tracks);

 private:
  void writeRecoveryMarker();
  QCoro::Task<Finished> finishSources(TakeTime endingAt);
  void reset();
  void startStats();
  void publishStats();
  QCoro::Task<std::vector<Manifest::CameraInfo>> cameraInfos(std::vector<std::shared_ptr<CameraSource>> sources);

  // The fields every manifest of the take shares, at the take's start.
  Manifest startManifest() const;
  // Whether the cameras of the take get their own list in the manifest: two or
  // more, a Continuity camera, or any extra camera (whose file nothing else names).
  bool listsCameras() const;
  std::vector<std::shared_ptr<CameraSource>> allCameras() const;
  static Manifest::CameraInfo cameraInfo(const CameraSource& source, bool isMain);
  // The samples the screen's and every camera's writer dropped so far.
  std::int64_t droppedFrames() const;
  // The steps of prepare: the folder locked and the bundle made in it; the screen
  // source for the target as it can be captured now; the live transcriber, within
  // its limit (the take goes on without it); the microphone's listeners; the cameras.
  ProjectBundle lockedBundle(const std::filesystem::path& folder);
  QCoro::Task<std::shared_ptr<ScreenCaptureSource>> screenSource(Request& request, const ProjectBundle& bundle,
                                                                 const Warn& warn);
  QCoro::Task<void> startLiveTranscription();
  void tapMicrophone(ScreenCaptureSource& screen, const Request& request);
  QCoro::Task<void> startCameras(const Request& request, const ProjectBundle& bundle, const Warn& warn);
  QCoro::Task<void> cleanUpFailedPrepare(ProjectBundle bundle);
  void tearDownLive();
  void forwardInterruptions(std::shared_ptr<CameraFeed> feed, Warn warn);

  Environment environment_;
  RecordingClock clock_;
  NewestValueStream<RecordingStats> stats_;

  std::optional<Request> request_;
  Warn warn_;
  std::optional<ProjectBundle> bundle_;
  std::shared_ptr<ScreenCaptureSource> screen_;
  std::shared_ptr<CameraSource> camera_;
  std::vector<std::shared_ptr<CameraSource>> extraCameras_;
  std::shared_ptr<EventLog> events_;
  std::unique_ptr<CursorRecorder> cursor_;
  std::shared_ptr<LiveTranscription> live_;
  std::unique_ptr<QTimer> statsTask_;
  struct InterruptionForwarder;
  std::shared_ptr<InterruptionForwarder> interruptionTask_;
  std::chrono::system_clock::time_point startedAt_ = std::chrono::system_clock::now();
  std::vector<Track> expectedTracks_;
  std::int64_t statsTick_ = 0;
  std::optional<std::int64_t> lastFreeBytes_;

  // Held from the start of prepare until the take's end; the bundle's is shared
  // with the stops that overran their limit.
  std::shared_ptr<FolderLock> folderLock_;
  std::shared_ptr<FolderLock> bundleLock_;
  std::shared_ptr<void> awake_;                   // while the take records
  std::vector<const CameraSource*> lateCameras_;  // whose stop overran: their stalls are not asked for
  bool busy_ = false;                             // a prepare, stop or discard is under way
};

}  // namespace brevanto
