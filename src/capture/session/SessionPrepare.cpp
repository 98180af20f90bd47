// Preparing a take: the bundle and every source, started during the countdown.
#include <QtConcurrent/QtConcurrentRun>

#include "capture/Deadline.h"
#include "capture/session/FolderLock.h"
#include "capture/session/RecordingSession.h"
#include "capture/session/SessionWaits.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "log/Log.h"

namespace brevanto {

namespace fs = std::filesystem;
using session::awaited;
using session::completed;

namespace {

// Hands one microphone buffer to the transcriber. The samples are pointed to rather than copied,
// so the buffer reference has to stay held until append returns. A null buffer, or one without a
// format, is passed over.
void appendTo(LiveTranscription& live, const AudioBufferRef& buffer, TakeTime t) {
  if (!buffer || !buffer->format) return;
  MicrophoneSamples samples;
  switch (buffer->format->sampleType) {
    case CaptureSampleType::float32:
      samples.type = MicrophoneSamples::Type::float32;
      break;
    case CaptureSampleType::int16:
      samples.type = MicrophoneSamples::Type::int16;
      break;
    case CaptureSampleType::int32:
      return;  // the sound sources deliver floats; nothing else is passed on
  }
  samples.data = buffer->data.data();
  samples.frames = static_cast<std::size_t>(buffer->frameCount());
  samples.channels = buffer->format->channels;
  samples.sampleRate = buffer->format->sampleRate;
  // Take time counts nanoseconds: a count of 1,500,000,000 becomes 1500.0 ms.
  samples.atMs = static_cast<double>(t.count()) / 1e6;
  live.append(samples);
}

// Starts a camera source within the limit. One that answers only later leaves its
// feed again at once.
QCoro::Task<void> startCamera(std::shared_ptr<CameraSource> source, std::chrono::milliseconds limit) {
  // A void future has no value to tell success from a timeout, so completed() turns it into true;
  // an empty result from the race then means the limit passed.
  QFuture<void> starting = source->start();
  if (co_await Deadline::run(limit, completed(starting))) co_return;
  // The continuation holds the source, which keeps it alive until its late start answers. If that
  // start fails instead, Qt skips the continuation and there is nothing to stop.
  starting.then([source] { (void)source->stop(TakeTime{0}); });
  throw CaptureFailure(CaptureError::startTimedOut);
}

}  // namespace

// Builds the take in dependent steps: locked bundle, screen source, microphone taps, screen start,
// cameras, then the event log and cursor. The request, bundle and warning callback become members
// only once every step has succeeded, so until then cleanup works from the local bundle.
QCoro::Task<void> RecordingSession::prepare(Request request, OnStop onStop, Warn warn) {
  if (screen_ || busy_) throw CaptureFailure(CaptureError::alreadyRecording);
  // Set only after the check above, and cleared when the coroutine ends, by a throw as well.
  // Meanwhile markStarted and stop refuse to run, and discard waits.
  const session::BusyWhile busy(busy_);
  const Limits& limits = environment_.limits;
  // Stays outside the try: when the bundle can't be created, lockedBundle gives the folder lock
  // back itself and no source is running yet.
  const ProjectBundle bundle = lockedBundle(request.folder);

  // C++ allows no co_await inside a catch handler, so the error is stored here, the cleanup is
  // awaited after the handler, and the error is then rethrown.
  std::exception_ptr failure;
  try {
    std::shared_ptr<ScreenCaptureSource> screen = co_await screenSource(request, bundle, warn);
    screen->onStop = onStop;
    // Comes before tapMicrophone, which copies live_ into the tap, and both come before the screen
    // starts, so the first buffers already find their listeners.
    if (request.liveTranscription && request.capture.captureMicrophone) co_await startLiveTranscription();
    tapMicrophone(*screen, request);

    if (request.scriptMarkdown) {
      try {
        writeFileAtomically(bundle.url / ProjectBundle::scriptFile, *request.scriptMarkdown);
      } catch (const std::exception&) {
        // The take does without its script.
      }
    }

    if (!co_await Deadline::run(limits.sourceStart, completed(screen->start())))
      throw CaptureFailure(CaptureError::startTimedOut);
    // Kept only after a successful start. From here on a failure in a later step makes
    // finishSources stop it.
    screen_ = screen;
    co_await startCameras(request, bundle, warn);

    // The cursor recorder is given a reference to this log, so the log has to exist first and
    // outlast the recorder.
    events_ = std::make_shared<EventLog>(bundle.url);
    events_->open();
    cursor_ = std::make_unique<CursorRecorder>(
        screen_->geometry(), clock_, *events_,
        environment_.makePointerSource ? environment_.makePointerSource() : makeX11PointerSource());
    cursor_->start();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await cleanUpFailedPrepare(bundle);
    std::rethrow_exception(failure);
  }

  // Moved last because the steps above still read it. The stored copy carries the target that
  // screenSource may have put in, which stop later uses to find the display's name.
  request_ = std::move(request);
  bundle_ = bundle;
  warn_ = std::move(warn);
  const auto size = screen_->outputSize();
  const std::string camera = request_->camera ? printable(request_->camera->deviceName()) : "off";
  qCInfo(Log::capture, "Prepared %s: screen %ld×%ld, camera %s", bundle.name().c_str(), static_cast<long>(size.width),
         static_cast<long>(size.height), camera.c_str());
}

// Takes two locks with different jobs: the folder's keeps a second recorder out, the bundle's
// tells recovery that this take is still being written.
ProjectBundle RecordingSession::lockedBundle(const fs::path& folder) {
  // One process records into a folder at a time.
  std::error_code ec;
  fs::create_directories(folder, ec);  // a failure is told by the bundle's creation
  // Only heldElsewhere ends the attempt; any other outcome goes on with whatever lock came back.
  auto [outcome, folderLock] = FolderLock::tryLock(folder);
  if (outcome == FolderLock::Outcome::heldElsewhere) throw Error(std::string(kFolderBusyText));
  folderLock_ = std::move(folderLock);

  ProjectBundle bundle;
  // Without the reset the session would keep the folder locked although no take exists.
  try {
    bundle = ProjectBundle::create(folder, std::chrono::system_clock::now(), environment_.nameStyle);
  } catch (...) {
    folderLock_.reset();
    throw;
  }
  // finishSources shares this lock with stops that overrun, so it can outlast the session's own
  // hold on the bundle.
  bundleLock_ = FolderLock::tryLock(bundle.url).second;
  return bundle;
}

// Takes the request by mutable reference because it may replace the capture target, and prepare
// stores the changed request afterwards.
QCoro::Task<std::shared_ptr<ScreenCaptureSource>> RecordingSession::screenSource(Request& request,
                                                                                 const ProjectBundle& bundle,
                                                                                 const Warn& warn) {
  // What can be captured now, and the target within it.
  const auto screenEnvironment = environment_.screen([warn](const std::string& notice) {
    if (warn) warn(Warning{notice});
  });
  // Listing the content runs on a pool thread so that the session's thread stays responsive;
  // awaited() unwraps an error thrown there.
  const ShareableContent content = co_await awaited(QtConcurrent::run(screenEnvironment.fetchContent));
  const auto exclusions =
      screenEnvironment.exclusions ? screenEnvironment.exclusions(content) : CaptureTarget::Exclusions{};
  // When the desktop does the choosing, the requested target gives way to the first display
  // listed: with displays 7 and 9, display 7. With no display listed, the requested target goes to
  // resolve unchanged.
  if (screenEnvironment.chosenByDesktop && !content.displays.empty())
    request.capture.target = CaptureTarget{CaptureTarget::Display{content.displays.front().displayID}};
  const auto resolved = request.capture.target.resolve(content, exclusions);
  co_return ScreenCaptureSource::make(request.capture, resolved, bundle.url, clock_, screenEnvironment);
}

// Transcription is optional to a take: a standard exception or a timeout here ends in a log line,
// live_ stays empty and prepare carries on.
QCoro::Task<void> RecordingSession::startLiveTranscription() {
  // The factory is copied into the closure, so the worker doesn't reach into the session, which
  // may have moved on after a timeout.
  auto making = QtConcurrent::run([make = environment_.makeLiveTranscription]() -> std::shared_ptr<LiveTranscription> {
    if (!make) throw Error("Live transcription isn't available on this computer.");
    return std::shared_ptr<LiveTranscription>(make());
  });
  std::string problem;
  try {
    // Two levels of emptiness: no outer value means the limit passed, while a null pointer inside
    // means the factory made nothing, which is accepted without a log line.
    const auto made = co_await Deadline::run(environment_.limits.transcriberStart, awaited(making));
    if (made && *made) {
      live_ = *made;
    } else if (!made) {
      problem = captureErrorText(CaptureError::startTimedOut);
      // One that still arrives is not used.
      making.then([](std::shared_ptr<LiveTranscription> late) {
        if (late) late->cancel();
      });
    }
  } catch (const std::exception& e) {
    problem = e.what();
  }
  if (!problem.empty()) qCWarning(Log::capture, "Live transcription unavailable: %s", problem.c_str());
}

// Has to run before the screen source starts. The tap owns copies of its listeners, the
// transcriber's shared pointer among them, so they live as long as the tap does. With no listener
// the hook stays unset.
void RecordingSession::tapMicrophone(ScreenCaptureSource& screen, const Request& request) {
  std::vector<MicListener> taps;
  if (live_) taps.push_back([live = live_](const AudioBufferRef& buffer, TakeTime t) { appendTo(*live, buffer, t); });
  if (request.micListener && request.capture.captureMicrophone) taps.push_back(request.micListener);
  if (!taps.empty())
    screen.microphoneTap = [taps](const AudioBufferRef& buffer, TakeTime t) {
      for (const auto& tap : taps) tap(buffer, t);
    };
}

// A main camera that fails to start throws out of here and fails the whole take; an extra one only
// costs a warning.
QCoro::Task<void> RecordingSession::startCameras(const Request& request, const ProjectBundle& bundle,
                                                 const Warn& warn) {
  const Limits& limits = environment_.limits;
  const CameraFiles cameraFiles = environment_.cameraFiles ? environment_.cameraFiles() : CameraFiles::bestQuality;
  if (request.camera) {
    auto camera = CameraSource::make(request.camera, request.capture.preset, bundle.url, clock_,
                                     ProjectBundle::cameraFileName(1), cameraFiles);
    // The member is set after the wait, so cleanup meets only cameras that started; one that timed
    // out is stopped by startCamera's continuation.
    co_await startCamera(camera, limits.sourceStart);
    camera_ = camera;
    forwardInterruptions(request.camera, warn);
  }

  // Extra cameras never fail the take; a number once given is not reused.
  for (std::size_t i = 0; i < request.extraCameras.size(); ++i) {
    const auto& feed = request.extraCameras[i];
    // The main camera has number 1 and extra i gets i + 2. If extra 0 (number 2) fails, extra 1 is
    // still number 3.
    auto camera = CameraSource::make(feed, request.capture.preset, bundle.url, clock_,
                                     ProjectBundle::cameraFileName(static_cast<int>(i) + 2), cameraFiles);
    std::string problem;
    try {
      co_await startCamera(camera, limits.sourceStart);
      extraCameras_.push_back(camera);
    } catch (const std::exception& e) {
      problem = e.what();
    }
    if (!problem.empty() && warn) warn(Warning{printable(feed->deviceName()) + " couldn't record: " + problem});
  }
}

// Order matters: the sources are stopped while the session still holds them, reset then drops
// them, and the folder goes last. The bundle is passed in because bundle_ isn't set yet when
// prepare fails.
QCoro::Task<void> RecordingSession::cleanUpFailedPrepare(ProjectBundle bundle) {
  // Ends what was already running (a screen that failed to start was never kept).
  co_await finishSources(TakeTime{0});
  tearDownLive();
  reset();
  std::error_code ec;
  fs::remove_all(bundle.url, ec);
}

}  // namespace brevanto
