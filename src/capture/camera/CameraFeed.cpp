/*
 * Runs one camera's session and hands each frame to the consumers and then to the waiting
 * still-picture requests. Starting, stopping, restarting and reconnecting take turns on the
 * session queue, while frames are delivered on the feed's own queue. The session and system
 * handlers hold the feed weakly and the shared queues and notices strongly, so a late call finds
 * either a live feed or nothing to do. Feeds come from make(), because start() and stop() need one
 * owned by a shared pointer.
 */
#include "capture/camera/CameraFeed.h"

#include <algorithm>
#include <cmath>

#include "log/Log.h"

namespace brevanto {

namespace {

constexpr double kFrameRate = 30;
constexpr auto kRestartAfterError = std::chrono::milliseconds(1000);

std::string errorSentence(CameraFeed::CameraError error) {
  switch (error) {
    case CameraFeed::CameraError::notFound:
      return "That camera isn't available.";
    case CameraFeed::CameraError::noSuitableFormat:
      return "That camera can't record at 30 fps.";
  }
  return {};
}

// Rounds each side down to even, so 1921x1081 counts as 1920x1080; reconnect() compares sizes in
// this form.
PixelSize evenSize(const CameraFormat& f) { return {double(f.width / 2 * 2), double(f.height / 2 * 2)}; }

}  // namespace

CameraFeedError::CameraFeedError(CameraFeed::CameraError error) : Error(errorSentence(error)), error_(error) {}

// What the notice handlers need, kept apart from the feed so that handlers called
// on other threads never hold the feed itself.
struct CameraFeed::Shared {
  SerialQueue queue{"Brevanto.camera-feed"};
  SerialQueue sessionQueue{"Brevanto.camera-session"};
  NewestValueStream<std::string> interruptions;
  std::atomic<bool> dead{false};

  void publish(std::string_view notice) { interruptions.publish(std::string(notice)); }
};

// One waiting still-picture request; resumed exactly once.
struct CameraFeed::Probe {
  QPromise<std::optional<QImage>> promise;
  std::atomic<bool> resumed{false};

  void resume(const std::optional<QImage>& image) {
    // A frame, the time limit and a cancelled request can each try to answer the same probe. The
    // exchange lets the first through, so the promise gets one result and is finished once.
    if (resumed.exchange(true)) return;
    promise.addResult(image);
    promise.finish();
  }
};

// Picks the format with the most pixels among those within the height cap that offer 30 fps. On
// equal pixels a bi-planar 4:2:0 format replaces another kind; otherwise the earlier one stays.
// Nothing is returned when no format passes.
std::optional<CameraFeed::ChosenFormat> CameraFeed::bestFormat(const std::vector<CameraFormat>& formats,
                                                               std::int32_t maxHeight) {
  // If every format is taller than maxHeight, the lowest height on offer becomes the cap: with
  // 1080 and 2160 rows and a limit of 720, the 1080 ones are still considered.
  std::int32_t cap = 0;
  if (std::any_of(formats.begin(), formats.end(), [&](const auto& f) { return f.height <= maxHeight; }))
    cap = maxHeight;
  else if (!formats.empty())
    cap = std::min_element(formats.begin(), formats.end(), [](const auto& a, const auto& b) {
            return a.height < b.height;
          })->height;

  std::optional<ChosenFormat> best;
  long long bestPixels = 0;
  for (const auto& f : formats) {
    if (f.height > cap) continue;
    const auto range = std::find_if(f.frameRateRanges.begin(), f.frameRateRanges.end(), [](const FrameRateRange& r) {
      // The half frame of slack admits a fixed 29.97 (30.47 reaches 30) but not a fixed 25 (25.5
      // does not).
      return r.minFrameRate - 0.5 <= kFrameRate && r.maxFrameRate + 0.5 >= kFrameRate;
    });
    if (range == f.frameRateRanges.end()) continue;
    // A fixed rate such as 29.97 keeps its own exact duration.
    const FrameDuration duration =
        std::abs(range->maxFrameRate - range->minFrameRate) < 0.01 ? range->minFrameDuration : FrameDuration{1, 30};
    const long long pixels = static_cast<long long>(f.width) * f.height;
    if (!best || pixels > bestPixels || (pixels == bestPixels && f.isBiPlanar420() && !best->format.isBiPlanar420())) {
      best = ChosenFormat{f, duration};
      bestPixels = pixels;
    }
  }
  return best;
}

std::shared_ptr<CameraFeed> CameraFeed::make(CameraSystem& system, const std::string& deviceID,
                                             std::int32_t maxHeight) {
  const auto device = system.camera(deviceID);
  if (!device) throw CameraFeedError(CameraError::notFound);
  auto chosen = bestFormat(device->formats, maxHeight);
  if (!chosen) throw CameraFeedError(CameraError::noSuitableFormat);
  // The device is touched only once both checks have passed, so a refused camera keeps its format.
  system.setActiveFormat(deviceID, chosen->format, chosen->frameDuration);
  return std::shared_ptr<CameraFeed>(new CameraFeed(system, *device, maxHeight, std::move(*chosen)));
}

CameraFeed::CameraFeed(CameraSystem& system, const CameraDeviceInfo& device, std::int32_t maxHeight,
                       ChosenFormat chosen)
    : system_(system),
      deviceID_(device.uniqueID),
      isContinuity_(device.isContinuityCamera || device.type == CameraDeviceType::deskView),
      isDeskView_(device.type == CameraDeviceType::deskView),
      deviceName_(device.localizedName),
      size_(evenSize(chosen.format)),
      maxHeight_(maxHeight),
      chosen_(std::move(chosen)),
      shared_(std::make_shared<Shared>()) {}

CameraFeed::~CameraFeed() {
  observers_.clear();
  output_.reset();
  // Callers still waiting get an empty result here; a promise merely destroyed would leave their
  // futures cancelled, with no result to read.
  cancelFrameRequests();
  shared_->interruptions.finish();
}

SerialQueue& CameraFeed::queue() { return shared_->queue; }

NewestValueStream<std::string>& CameraFeed::interruptions() { return shared_->interruptions; }

bool CameraFeed::isDead() const { return shared_->dead.load(); }

QFuture<void> CameraFeed::start() {
  // The queued work owns the feed, so it cannot be destroyed before that work has run.
  auto self = shared_from_this();
  return shared_->sessionQueue.run([self] {
    self->stopped_ = false;
    // Input and subscriptions are set up on the first start only; a start after stop() just runs
    // the session again.
    if (!self->session_.hasInput()) self->configureSession();
    if (!self->session_.isRunning()) self->session_.startRunning();
  });
}

QFuture<void> CameraFeed::stop() {
  auto self = shared_from_this();
  return shared_->sessionQueue.run([self] {
    // Restarts and reconnects that come up later on this queue see the flag and leave the camera
    // off.
    self->stopped_ = true;
    if (self->session_.isRunning()) self->session_.stopRunning();
  });
}

void CameraFeed::configureSession() {
  auto input = system_.makeInput(deviceID_);
  if (!session_.canAddInput()) throw CameraFeedError(CameraError::notFound);
  session_.addInput(std::move(input));

  // The feed owns these subscriptions, so a strong pointer in a handler would form a cycle and
  // keep the feed alive for ever.
  const std::weak_ptr<CameraFeed> weak = weak_from_this();
  const std::shared_ptr<Shared> shared = shared_;
  // Frames hop from the reading thread to the feed's queue; the picture is shared.
  output_ = session_.frames.subscribe([weak, shared](const CameraSample& sample) {
    shared->queue.async([weak, sample] {
      if (auto feed = weak.lock()) feed->deliver(sample);
    });
  });

  const std::string id = deviceID_;
  observers_.push_back(system_.disconnected.subscribe([shared, id](const std::string& device) {
    if (device != id) return;
    // While this is set restartIfIdle() does nothing; it is cleared by reconnect().
    shared->dead = true;
    shared->publish(kCameraDisconnectedNotice);
  }));
  observers_.push_back(system_.connected.subscribe([weak, shared, id](const std::string& device) {
    if (device != id) return;
    shared->sessionQueue.async([weak] {
      if (auto feed = weak.lock()) feed->reconnect();
    });
  }));
  observers_.push_back(session_.runtimeError.subscribe([weak, shared](const std::string&) {
    shared->publish(kCameraNotRespondingNotice);
    // An error is followed by a second's wait, the end of an interruption by none. If the session
    // is already running when the restart comes up, nothing happens.
    scheduleRestart(weak, shared, kRestartAfterError);
  }));
  observers_.push_back(session_.wasInterrupted.subscribe([shared] { shared->publish(kCameraInUseNotice); }));
  observers_.push_back(session_.interruptionEnded.subscribe(
      [weak, shared] { scheduleRestart(weak, shared, std::chrono::milliseconds(0)); }));
  observerCount_ = observers_.size();
}

void CameraFeed::scheduleRestart(const std::weak_ptr<CameraFeed>& feed, const std::shared_ptr<Shared>& shared,
                                 std::chrono::milliseconds delay) {
  shared->sessionQueue.asyncAfter(delay, [feed] {
    if (auto self = feed.lock()) self->restartIfIdle();
  });
}

void CameraFeed::restartIfIdle() {
  if (stopped_ || session_.isRunning() || shared_->dead) return;
  session_.startRunning();
  // Announced only if the session really runs after the attempt; a failed restart stays silent.
  if (session_.isRunning()) shared_->publish(kCameraBackNotice);
}

// Takes a returned camera back only if its best format still has the size this feed was made with.
// A 1920x1080 feed that now finds at most 1280x720 publishes the notice and leaves the session as
// it is.
void CameraFeed::reconnect() {
  if (stopped_) return;
  const auto device = system_.camera(deviceID_);
  if (!device) return;
  const auto chosen = bestFormat(device->formats, maxHeight_);
  if (!chosen || evenSize(chosen->format) != size_) {
    shared_->publish(kCameraDifferentSizeNotice);
    return;
  }
  std::unique_ptr<CameraInput> input;
  // The new input is made before the old one is removed, so a failure here leaves the session's
  // inputs and the dead flag unchanged.
  try {
    system_.setActiveFormat(deviceID_, chosen->format, chosen->frameDuration);
    input = system_.makeInput(deviceID_);
  } catch (const std::exception& e) {
    qCCritical(Log::capture, "Camera reconnect failed: %s", e.what());
    return;
  }
  session_.removeAllInputs();
  if (session_.canAddInput()) session_.addInput(std::move(input));
  if (!session_.isRunning()) session_.startRunning();
  shared_->dead = false;
  shared_->publish(kCameraReconnectedNotice);
}

void CameraFeed::deliver(const CameraSample& sample) {
  // Copied under the lock and called outside it, so a consumer may call setConsumer() without
  // deadlock. One replaced meanwhile can still get this frame, and the copy keeps it alive until
  // then.
  std::array<std::shared_ptr<CameraFrameConsumer>, 3> consumers;
  {
    std::lock_guard lock(consumersMutex_);
    consumers = consumers_;
  }
  // Host time already: every source stamps with CLOCK_MONOTONIC.
  for (const auto& c : consumers)
    if (c) c->consume(sample, sample.presentationTimeNs);

  std::vector<std::shared_ptr<Probe>> probes;
  {
    std::lock_guard lock(probesMutex_);
    // Taking the whole list means each request is answered by a single frame; one added from here
    // on waits for the next.
    probes.swap(probes_);
  }
  if (probes.empty()) return;
  // One picture for every waiting request.
  std::optional<QImage> image;
  // A sample without a picture, or one that cannot be converted, still answers the requests, with
  // nothing, rather than leaving them for a later frame.
  if (sample.pixelBuffer) {
    QImage converted = converter_.image(*sample.pixelBuffer);
    if (!converted.isNull()) image = std::move(converted);
  }
  for (const auto& p : probes) p->resume(image);
}

// Answered by whichever comes first: the next delivered frame, the limit or cancelFrameRequests().
// The last two give an empty result.
QFuture<std::optional<QImage>> CameraFeed::nextFrame(std::chrono::milliseconds limit) {
  auto probe = std::make_shared<Probe>();
  probe->promise.start();
  auto future = probe->promise.future();
  {
    std::lock_guard lock(probesMutex_);
    probes_.push_back(probe);
  }
  // Without a limit a camera that sends nothing would keep the caller waiting for ever.
  const std::weak_ptr<Probe> weakProbe = probe;
  const std::weak_ptr<CameraFeed> weak = weak_from_this();
  shared_->queue.asyncAfter(limit, [weak, weakProbe] {
    const auto waiting = weakProbe.lock();
    if (!waiting) return;
    if (const auto feed = weak.lock()) {
      std::lock_guard lock(feed->probesMutex_);
      // The list may already have been emptied by cancelFrameRequests(); then nothing is erased,
      // and resume() ignores the second answer.
      std::erase(feed->probes_, waiting);
    }
    waiting->resume(std::nullopt);
  });
  return future;
}

void CameraFeed::cancelFrameRequests() {
  std::vector<std::shared_ptr<Probe>> probes;
  {
    std::lock_guard lock(probesMutex_);
    probes.swap(probes_);
  }
  for (const auto& p : probes) p->resume(std::nullopt);
}

// A null consumer empties the position, which deliver() then skips.
void CameraFeed::setConsumer(Position position, std::shared_ptr<CameraFrameConsumer> consumer) {
  {
    std::lock_guard lock(consumersMutex_);
    consumers_[static_cast<std::size_t>(position)].swap(consumer);
  }
  // `consumer` now holds the replaced one, released here outside the lock.
}

std::shared_ptr<CameraFrameConsumer> CameraFeed::consumer(Position position) const {
  std::lock_guard lock(consumersMutex_);
  return consumers_[static_cast<std::size_t>(position)];
}

}  // namespace brevanto
