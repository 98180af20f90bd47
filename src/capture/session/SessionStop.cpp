// Stopping a take: every source ended within its limit, the manifest, the marker and
// the live transcript; or the take thrown away.
#include <algorithm>

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "capture/Deadline.h"
#include "capture/session/FolderLock.h"
#include "capture/session/RecordingSession.h"
#include "capture/session/SessionWaits.h"
#include "foundation/EnumTable.h"
#include "log/Log.h"

namespace brevanto {

namespace fs = std::filesystem;
using session::awaited;

namespace {

bool contains(const std::vector<ProjectBundle::Track>& tracks, ProjectBundle::Track track) {
  return std::find(tracks.begin(), tracks.end(), track) != tracks.end();
}

// Whether any movie in the folder holds data (a file that outlived a failed take).
bool holdsMedia(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".mov") continue;
    std::error_code sizeError;
    if (entry.is_regular_file(sizeError) && entry.file_size(sizeError) > 0 && !sizeError) return true;
  }
  return false;
}

std::optional<std::uint32_t> displayOf(const CaptureTarget& target) {
  if (const auto* d = std::get_if<CaptureTarget::Display>(&target.value)) return d->id;
  if (const auto* a = std::get_if<CaptureTarget::Area>(&target.value)) return a->display;
  return std::nullopt;
}

RecordingSession::Failure failure(ProjectBundle::Track track, std::exception_ptr error) {
  std::string sentence;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    sentence = e.what();
  } catch (...) {
  }
  return {track, std::move(error), std::move(sentence)};
}

RecordingSession::Failure timedOut(ProjectBundle::Track track) {
  return failure(track, std::make_exception_ptr(CaptureFailure(CaptureError::stopTimedOut)));
}

}  // namespace

QCoro::Task<RecordingSession::Finished> RecordingSession::finishSources(TakeTime endingAt) {
  Finished finished;
  const Limits& limits = environment_.limits;
  // A stop that overruns its limit goes on in the background, holding the bundle's
  // lock (recovery leaves the take alone meanwhile); the folder is free for the next take.
  const auto locks = bundleLock_;
  if (cursor_) cursor_->stop();

  if (screen_) {
    QFuture<ScreenCaptureSource::Stopped> stopping = screen_->stop(endingAt);
    std::optional<ScreenCaptureSource::Stopped> stopped;
    std::exception_ptr error;
    try {
      stopped = co_await Deadline::run(limits.screenStop, awaited(stopping));
    } catch (...) {
      error = std::current_exception();
    }
    if (error) {
      finished.failures.push_back(failure(Track::screen, error));
    } else if (stopped) {
      finished.written.insert(finished.written.end(), stopped->written.begin(), stopped->written.end());
      for (const auto& [track, sentence] : stopped->failed)
        finished.failures.push_back(failure(track, std::make_exception_ptr(Error(sentence))));
    } else {
      finished.failures.push_back(timedOut(Track::screen));
      finished.timedOut = true;
      session::keepUntilFinished(stopping, locks);
    }
  }

  // One camera within the limit: true when its file was completed; none when it
  // overran (its stop then keeps the bundle's lock).
  const auto stopCamera = [&](const std::shared_ptr<CameraSource>& camera) -> QCoro::Task<std::optional<bool>> {
    QFuture<bool> stopping = camera->stop(endingAt);
    const auto done = co_await Deadline::run(limits.cameraStop, awaited(stopping));
    if (!done) {
      lateCameras_.push_back(camera.get());
      session::keepUntilFinished(stopping, locks);
    }
    co_return done;
  };

  if (camera_) {
    std::optional<bool> done;
    std::exception_ptr error;
    try {
      done = co_await stopCamera(camera_);
    } catch (...) {
      error = std::current_exception();
    }
    if (error) {
      finished.failures.push_back(failure(Track::camera, error));
    } else if (!done) {
      finished.failures.push_back(timedOut(Track::camera));
      finished.timedOut = true;
    } else if (*done) {
      finished.written.push_back(Track::camera);
      finished.completedCameras.push_back(camera_);
    }
  }

  // Extra cameras reach the manifest only through its list of cameras.
  for (const auto& camera : extraCameras_) {
    std::string problem;
    try {
      const std::optional<bool> done = co_await stopCamera(camera);
      if (!done) {
        problem = "didn't stop in time";
        finished.timedOut = true;
      } else if (*done) {
        finished.completedCameras.push_back(camera);
      }
    } catch (const std::exception& e) {
      problem = e.what();
    }
    if (!problem.empty()) qCCritical(Log::capture, "Extra camera %s: %s", camera->file().c_str(), problem.c_str());
  }

  if (events_) co_await events_->close();
  co_return finished;
}

QCoro::Task<std::vector<Manifest::CameraInfo>> RecordingSession::cameraInfos(
    std::vector<std::shared_ptr<CameraSource>> sources) {
  std::vector<Manifest::CameraInfo> infos;
  for (const auto& source : sources) {
    auto info = cameraInfo(*source, source == camera_);
    // A camera whose stop overran may still hold its queue: its stalls are not waited for.
    if (std::find(lateCameras_.begin(), lateCameras_.end(), source.get()) == lateCameras_.end()) {
      std::vector<CameraSource::StallSpan> spans;
      try {
        spans = co_await source->stalls();
      } catch (const std::exception&) {
      }
      std::vector<Manifest::Stall> stalls;
      for (const auto& span : spans) stalls.push_back({span.from, span.to});  // the manifest rounds them
      if (!stalls.empty()) info.stalls = std::move(stalls);
    }
    infos.push_back(std::move(info));
  }
  co_return infos;
}

QCoro::Task<ProjectBundle> RecordingSession::stop() {
  if (!screen_ || !bundle_ || !request_ || busy_) throw CaptureFailure(CaptureError::notPrepared);
  const session::BusyWhile busy(busy_);
  const Limits& limits = environment_.limits;

  // From here on no take time passes.
  const TakeTime end = clock_.time();
  clock_.pause();
  if (statsTask_) statsTask_->stop();
  co_await QCoro::sleepFor(limits.settle);

  const ProjectBundle bundle = *bundle_;
  Manifest manifest = startManifest();  // notes the main camera before the sources end
  manifest.droppedFrames = droppedFrames();
  const Finished finished = co_await finishSources(end);

  if (finished.written.empty()) {
    tearDownLive();
    const bool failed = !finished.failures.empty();
    // Nothing written and nothing failed is no take either; only a bundle without
    // any media goes, and one with media keeps its marker for recovery.
    const bool keep = failed || holdsMedia(bundle.url);
    reset();
    if (failed) std::rethrow_exception(finished.failures.front().error);
    if (!keep) {
      std::error_code ec;
      fs::remove_all(bundle.url, ec);
    }
    throw Error(std::string(kNothingRecordedText));
  }

  std::vector<Track> failedTracks;
  for (const auto& f : finished.failures) {
    qCCritical(Log::capture, "%s track failed, take kept without it: %s", std::string(toText(f.track)).c_str(),
               f.sentence.c_str());
    failedTracks.push_back(f.track);
  }
  // System sound the take never asked for is never reported as left out.
  std::vector<Track> asked;
  for (const Track t : expectedTracks_)
    if (t != Track::systemAudio || request_->capture.captureSystemAudio) asked.push_back(t);
  const auto missing = missingTracks(asked, finished.written, failedTracks);
  if (!missing.empty() && warn_) warn_(Warning{leftOutMessage(missing, finished.timedOut)});

  if (const auto display = displayOf(request_->capture.target); display && environment_.displayName)
    manifest.displayName = environment_.displayName(*display);
  manifest.tracks = finished.written;
  manifest.duration = static_cast<double>(end.count()) / 1e9;
  manifest.pauseCount = static_cast<std::int64_t>(clock_.timebase().pauses.size());
  if (listsCameras() && !finished.completedCameras.empty())
    manifest.cameras = co_await cameraInfos(finished.completedCameras);

  std::exception_ptr writeError;
  try {
    manifest.write(bundle.url);
  } catch (...) {
    writeError = std::current_exception();
  }
  if (writeError) {
    tearDownLive();
    reset();
    std::rethrow_exception(writeError);
  }

  // A source still finishing leaves the marker: recovery adds its file later.
  if (!finished.timedOut) {
    std::error_code ec;
    fs::remove(bundle.url / ProjectBundle::recordingMarkerFile, ec);
  }

  if (live_ && contains(finished.written, Track::microphone)) {
    auto finishing =
        QtConcurrent::run([live = live_, file = bundle.fileURL(Track::microphone)] { return live->finish(file); });
    std::optional<std::optional<Transcript>> transcript;
    try {
      transcript = co_await Deadline::run(limits.transcript, awaited(finishing));
    } catch (const std::exception&) {
    }
    if (transcript && *transcript) {
      try {
        (*transcript)->save(bundle.url);
      } catch (const std::exception&) {
        // The transcription queue transcribes the take's file instead.
      }
    } else {
      tearDownLive();
    }
  }

  qCInfo(Log::capture, "Saved %s: %.*f s, tracks %s, %lld dropped", bundle.name().c_str(), 1, manifest.duration,
         trackNames(finished.written).c_str(), static_cast<long long>(manifest.droppedFrames));
  reset();
  co_return bundle;
}

QCoro::Task<void> RecordingSession::discard() {
  // A prepare under way finishes first; after a stop there is nothing left to do.
  while (busy_) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
  const session::BusyWhile busy(busy_);
  if (statsTask_) statsTask_->stop();
  co_await finishSources(clock_.time());
  tearDownLive();
  if (bundle_) {
    std::error_code ec;
    fs::remove_all(bundle_->url, ec);
  }
  reset();
}

}  // namespace brevanto
