#include "capture/camera/CameraSource.h"

#include <algorithm>

#include "model/project/ProjectBundle.h"

namespace brevanto {

namespace {

double secondsOf(TakeTime t) { return static_cast<double>(t.count()) / 1e9; }

}  // namespace

std::shared_ptr<CameraSource> CameraSource::make(std::shared_ptr<CameraFeed> feed, RecordingPreset preset,
                                                 const std::filesystem::path& folder, RecordingClock& clock,
                                                 const std::string& file, CameraFiles cameraFiles) {
  const bool isMainCamera = file == ProjectBundle::cameraFileName(1);
  TrackWriter::Video kind{codec(preset), feed->size(), kCameraFramesPerSecond, cameraBitRate(preset),
                          cameraQuality(preset, isMainCamera, cameraFiles)};
  return std::shared_ptr<CameraSource>(new CameraSource(std::move(feed), kind, folder, clock, file));
}

CameraSource::CameraSource(std::shared_ptr<CameraFeed> feed, TrackWriter::Video kind,
                           const std::filesystem::path& folder, RecordingClock& clock, std::string file)
    : feed_(std::move(feed)), clock_(clock), file_(std::move(file)), writer_(folder / file_, kind, feed_->queue()) {}

CameraSource::~CameraSource() = default;

QFuture<void> CameraSource::start() {
  std::weak_ptr<CameraSource> weak = weak_from_this();
  return feed_->start().then([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->feed_->setConsumer(CameraFeed::Position::recording, self);
    self->feed_->queue().async([weak] {
      if (auto source = weak.lock()) source->startTimer();
    });
  });
}

void CameraSource::startTimer() {
  if (timerRunning_) return;
  timerRunning_ = true;
  if (!lastRealFrame_) lastRealFrame_ = clock_.now();
  repeatOn(feed_->queue(), kFillInterval, [weak = weak_from_this(), generation = timerGeneration_] {
    auto source = weak.lock();
    if (!source || !source->timerRunning_ || source->timerGeneration_ != generation) return false;
    source->tick();
    return true;
  });
}

void CameraSource::consume(const CameraSample& sample, std::int64_t hostTimeNs) {
  if (!sample.pixelBuffer) return;
  const HostTime host(hostTimeNs);
  lastRealFrame_ = host;
  if (stallStart_) {
    // A stall that ends inside a pause closes without a span.
    if (const auto t = clock_.sampleTime(host)) closeStall(*t);
    stallStart_.reset();
    stalled_ = false;
  }
  // Before the take or in a pause: kept as the picture to repeat, not written.
  track_.frame(sample.pixelBuffer, clock_.sampleTime(host));
}

void CameraSource::tick() {
  if (const auto t = clock_.sampleTime(clock_.now() - kFillDelay)) track_.fill(*t);
  const HostTime now = clock_.now();
  if (stallStart_) return;
  const HostTime reference = lastRealFrame_.value_or(now);
  if (now - reference > kStallThreshold && clock_.timebase().start) {
    // Dated to the last real frame, not to when it was noticed.
    stallStart_ = clock_.sampleTime(reference).value_or(clock_.time(reference));
    stalled_ = true;
  }
}

void CameraSource::closeStall(TakeTime at) {
  // The tick sees the queue's time, the span the frames' own: a queue held up on a
  // busy machine opens a stall that the frames waiting in it close at once, and a
  // stop that comes late one that ends with the take. Only a span of take time
  // longer than the threshold without a frame is a stall.
  if (at - *stallStart_ <= kStallThreshold) return;
  const double from = secondsOf(*stallStart_);
  stallSpans_.push_back({from, secondsOf(at)});
}

QFuture<bool> CameraSource::stop(TakeTime endingAt) {
  // Leaving the feed first: no frame arrives after the last fill.
  feed_->setConsumer(CameraFeed::Position::recording, nullptr);
  auto self = shared_from_this();
  return feed_->queue()
      .run([self, endingAt] {
        self->timerRunning_ = false;
        ++self->timerGeneration_;
        self->track_.fill(endingAt - std::chrono::milliseconds(1));
        self->track_.drop();
        if (self->stallStart_) {
          self->closeStall(endingAt);
          self->stallStart_.reset();
          self->stalled_ = false;
        }
        return self->writer_.finish(endingAt);
      })
      .unwrap();
}

QFuture<std::vector<CameraSource::StallSpan>> CameraSource::stalls() {
  auto self = shared_from_this();
  return feed_->queue().run([self] { return self->stallSpans_; });
}

}  // namespace brevanto
