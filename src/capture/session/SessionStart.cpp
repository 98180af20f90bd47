// Starting a take: its clock, the in-progress marker and the live statistics.
#include <algorithm>

#include <QTimer>

#include "capture/session/RecordingSession.h"
#include "foundation/Files.h"
#include "foundation/Version.h"
#include "log/Log.h"

namespace brevanto {

namespace {

Manifest::Size truncated(const PixelSize& size) { return Manifest::Size::truncating(size.width, size.height); }

}  // namespace

// Serves both the recovery marker and the final manifest, so the two describe a camera alike. The
// source must have a feed: it is dereferenced unchecked.
Manifest::CameraInfo RecordingSession::cameraInfo(const CameraSource& source, bool isMain) {
  const CameraFeed& feed = *source.feed();
  Manifest::CameraInfo info;
  info.file = source.file();
  info.name = feed.deviceName();
  info.deviceID = feed.deviceID();
  info.size = truncated(feed.size());
  info.isMain = isMain;
  info.isContinuity = feed.isContinuity();
  info.isDeskView = feed.isDeskView();
  return info;
}

// Needs a finished prepare. The date is set first because the marker stores it as its creation
// time, and the keep-awake hold is taken before the clock starts so that the time it needs isn't
// counted into the take.
void RecordingSession::markStarted() {
  if (!screen_ || busy_) throw CaptureFailure(CaptureError::notPrepared);
  startedAt_ = std::chrono::system_clock::now();
  if (environment_.keepAwake) awake_ = environment_.keepAwake();
  clock_.start();
  startStats();
  writeRecoveryMarker();
}

// Fills in what is known before any media exists; tracks, duration and the camera list are left to
// the callers. request_ and screen_ are dereferenced unchecked, so callers test them first.
Manifest RecordingSession::startManifest() const {
  Manifest m;
  m.version = 1;
  m.createdAt = startedAt_;
  m.appVersion = std::string(programVersion());
  m.preset = request_->capture.preset;
  m.framesPerSecond = framesPerSecond(request_->capture.preset);
  m.screenSize = truncated(screen_->outputSize());
  m.geometry = screen_->geometry();
  if (request_->camera) {
    m.cameraSize = truncated(request_->camera->size());
    m.cameraName = request_->camera->deviceName();
    m.bubble = request_->bubble;
  }
  m.canvas = request_->canvas;
  return m;
}

// The manifest's single camera fields are enough for one ordinary main camera. A list is needed
// for two or more cameras, for an extra one even when it stands alone, and for a Continuity
// camera.
bool RecordingSession::listsCameras() const {
  const auto cameras = allCameras();
  return cameras.size() >= 2 || !extraCameras_.empty() ||
         std::any_of(cameras.begin(), cameras.end(), [](const auto& c) { return c->feed()->isContinuity(); });
}

void RecordingSession::writeRecoveryMarker() {
  if (!screen_ || !bundle_ || !request_) return;
  expectedTracks_ = {Track::screen};
  if (request_->capture.captureMicrophone) expectedTracks_.push_back(Track::microphone);
  if (request_->camera) expectedTracks_.push_back(Track::camera);
  // Listed even when system sound wasn't asked for, so that recovery looks for its file; stop
  // drops it again before telling the user what is missing.
  expectedTracks_.push_back(Track::systemAudio);

  Manifest marker = startManifest();
  marker.tracks = expectedTracks_;
  if (listsCameras()) {
    std::vector<Manifest::CameraInfo> infos;
    for (const auto& source : allCameras()) infos.push_back(cameraInfo(*source, source == camera_));
    marker.cameras = infos;
  }
  // A marker that can't be written doesn't end the recording, but recovery finds takes by their
  // marker and would pass this one by.
  try {
    writeFileAtomically(bundle_->url / ProjectBundle::recordingMarkerFile, marker.encoded());
  } catch (const std::exception& e) {
    qCCritical(Log::capture, "Recovery marker not written: %s", e.what());
  }
}

// The timer is made once and reused by later takes. It is also the connection's context object, so
// the callback, which holds a bare this, ends with the timer. Publishing once by hand spares
// listeners a wait of one interval for the first figures.
void RecordingSession::startStats() {
  if (!statsTask_) {
    statsTask_ = std::make_unique<QTimer>();
    statsTask_->setTimerType(Qt::PreciseTimer);
    QObject::connect(statsTask_.get(), &QTimer::timeout, statsTask_.get(), [this] { publishStats(); });
  }
  statsTask_->stop();
  publishStats();
  statsTask_->start(environment_.limits.statsInterval);
}

std::int64_t RecordingSession::droppedFrames() const {
  std::int64_t dropped = screen_ ? screen_->screenWriter().droppedSamples() : 0;
  for (const auto& camera : allCameras()) dropped += camera->writer().droppedSamples();
  return dropped;
}

void RecordingSession::publishStats() {
  if (!bundle_ || !screen_) return;
  RecordingStats stats;
  // Nanoseconds to seconds: 2,500,000,000 gives 2.5. A negative clock reading is shown as zero.
  const double seconds = static_cast<double>(clock_.time().count()) / 1e9;
  stats.elapsed = std::chrono::duration<double>(seconds > 0 ? seconds : 0);
  // Free space is asked for only on some ticks: with freeSpaceEvery at 5, on ticks 0, 5 and 10,
  // while the ticks between repeat the last answer. The lower bound of 1 prevents a remainder by
  // zero.
  if (statsTick_ % std::max(1, environment_.limits.freeSpaceEvery) == 0)
    lastFreeBytes_ = environment_.freeBytes ? environment_.freeBytes(bundle_->url) : std::nullopt;
  ++statsTick_;
  stats.bytesWritten = ProjectBundle::byteSize(bundle_->url);
  stats.droppedFrames = droppedFrames();
  stats.freeBytes = lastFreeBytes_;
  for (const auto& camera : allCameras())
    if (camera->stalled()) stats.stalledCameras.push_back(camera->feed()->deviceName());
  stats_.publish(std::move(stats));
}

}  // namespace brevanto
