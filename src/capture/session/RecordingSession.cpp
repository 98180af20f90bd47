#include "capture/session/RecordingSession.h"

#include <algorithm>
#include <mutex>

#include <unicode/listformatter.h>

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "capture/session/FolderLock.h"
#include "log/Log.h"

namespace brevanto {

// Hands each interruption notice of the main camera's feed to the warning sink
// until it is cancelled. The notices are read as futures of the feed's stream, so
// nothing waits on a thread meanwhile.
struct RecordingSession::InterruptionForwarder : std::enable_shared_from_this<InterruptionForwarder> {
  std::shared_ptr<CameraFeed> feed;
  Warn warn;
  std::mutex mutex;
  bool cancelled = false;
  QFuture<std::optional<std::string>> pending;

  void next() {
    QFuture<std::optional<std::string>> future;
    {
      std::lock_guard lock(mutex);
      if (cancelled) return;
      pending = future = feed->interruptions().next();
    }
    // Outside the lock: a notice already waiting runs the continuation at once.
    future.then(QtFuture::Launch::Sync, [weak = weak_from_this()](std::optional<std::string> message) {
      auto self = weak.lock();
      if (!self || !message) return;  // gone, or the stream has ended
      {
        std::lock_guard lock(self->mutex);
        if (self->cancelled) return;
      }
      if (self->warn) self->warn(Warning{*message});
      self->next();
    });
  }

  void cancel() {
    std::lock_guard lock(mutex);
    cancelled = true;
    pending.cancel();  // the next notice goes to the stream's other readers
  }
};

RecordingSession::RecordingSession(Environment environment)
    : environment_(std::move(environment)), clock_(environment_.hostClock ? environment_.hostClock : hostTimeNow) {}

RecordingSession::~RecordingSession() {
  if (interruptionTask_) interruptionTask_->cancel();
  stats_.finish();
}

void RecordingSession::forwardInterruptions(std::shared_ptr<CameraFeed> feed, Warn warn) {
  interruptionTask_ = std::make_shared<InterruptionForwarder>();
  interruptionTask_->feed = std::move(feed);
  interruptionTask_->warn = std::move(warn);
  interruptionTask_->next();
}

void RecordingSession::pause() { clock_.pause(); }

void RecordingSession::resume() { clock_.resume(); }

QCoro::Task<void> RecordingSession::addMarker(std::string label) {
  if (cursor_) cursor_->mark(label);
  co_return;
}

QCoro::Task<void> RecordingSession::addSlate(std::string text) {
  if (cursor_) cursor_->slate(text);
  co_return;
}

std::vector<std::shared_ptr<CameraSource>> RecordingSession::allCameras() const {
  std::vector<std::shared_ptr<CameraSource>> cameras;
  if (camera_) cameras.push_back(camera_);
  cameras.insert(cameras.end(), extraCameras_.begin(), extraCameras_.end());
  return cameras;
}

void RecordingSession::tearDownLive() {
  if (!live_) return;
  // Cancelling joins the recogniser's worker: not on the session's thread.
  (void)QtConcurrent::run([live = live_] { live->cancel(); });
}

void RecordingSession::reset() {
  awake_.reset();
  live_.reset();
  expectedTracks_.clear();
  if (interruptionTask_) interruptionTask_->cancel();
  interruptionTask_.reset();
  // The cursor recorder writes into the event log: it goes first.
  cursor_.reset();
  screen_.reset();
  camera_.reset();
  extraCameras_.clear();
  events_.reset();
  bundle_.reset();
  request_.reset();
  if (statsTask_) statsTask_->stop();
  lateCameras_.clear();
  bundleLock_.reset();
  folderLock_.reset();
}

std::vector<ProjectBundle::Track> RecordingSession::missingTracks(const std::vector<Track>& expected,
                                                                  const std::vector<Track>& written,
                                                                  const std::vector<Track>& failed) {
  const auto has = [](const std::vector<Track>& list, Track t) {
    return std::find(list.begin(), list.end(), t) != list.end();
  };
  std::vector<Track> candidates = expected;
  for (const Track t : failed)
    if (!has(expected, t) && !has(candidates, t)) candidates.push_back(t);
  std::vector<Track> missing;
  for (const Track t : candidates) {
    if (has(written, t)) continue;
    const bool audio = t == Track::microphone || t == Track::systemAudio;
    // An audio track that is simply absent was never there unless the screen, which
    // records it, failed.
    if (has(failed, t) || !audio || has(failed, Track::screen)) missing.push_back(t);
  }
  return missing;
}

namespace {

std::string_view spokenName(ProjectBundle::Track track) {
  switch (track) {
    case ProjectBundle::Track::screen:
      return "screen";
    case ProjectBundle::Track::camera:
      return "camera";
    case ProjectBundle::Track::microphone:
      return "microphone";
    case ProjectBundle::Track::systemAudio:
      return "system audio";
  }
  return {};
}

// "screen", "screen and camera", "screen, camera and microphone": the sentences are
// English, and so is the list.
std::string spokenList(const std::vector<ProjectBundle::Track>& tracks) {
  std::vector<icu::UnicodeString> items;
  for (const auto t : tracks) items.push_back(icu::UnicodeString::fromUTF8(spokenName(t)));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(icu::Locale::getEnglish(), status));
  icu::UnicodeString joined;
  if (U_SUCCESS(status)) formatter->format(items.data(), static_cast<int32_t>(items.size()), joined, status);
  std::string out;
  if (U_SUCCESS(status)) return joined.toUTF8String(out);
  for (std::size_t i = 0; i < tracks.size(); ++i) out += (i ? ", " : "") + std::string(spokenName(tracks[i]));
  return out;
}

}  // namespace

std::string RecordingSession::leftOutMessage(const std::vector<Track>& tracks, bool timedOut) {
  const bool one = tracks.size() == 1;
  const std::string list = spokenList(tracks);
  const std::string noun = one ? "recording" : "recordings";
  const std::string verb = one ? "was" : "were";
  if (timedOut) {
    const std::string pronoun = one ? "it" : "them";
    const std::string ending = one ? "file plays" : "files play";
    return "The " + list + " " + noun + " didn't finish in time and " + verb +
           " left out; everything else was saved. " + "Brevanto adds " + pronoun + " back next time it starts if the " +
           ending + ".";
  }
  return "The " + list + " " + noun + " failed and " + verb + " left out; everything else was saved.";
}

}  // namespace brevanto
