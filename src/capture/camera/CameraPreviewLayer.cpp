/*
 * Carries a session's newest frame from the thread that delivers it to the main thread. The
 * subscription overwrites one stored buffer and posts a queued call that emits the signal; the
 * picture is made from that buffer when it is next asked for. One mutex guards all that both
 * threads touch.
 */
#include "capture/camera/CameraPreviewLayer.h"

#include <mutex>

namespace brevanto {

// The subscription and posted calls hold this too, so it can outlive the layer.
struct CameraPreviewLayer::Shared {
  std::mutex mutex;
  PixelBufferRef newest;
  bool signalPending = false;
  long received = 0;
  CameraPreviewLayer* target = nullptr;  // cleared when the layer goes
};

CameraPreviewLayer::CameraPreviewLayer(CaptureSession& session, QObject* parent)
    : QObject(parent), session_(session), shared_(std::make_shared<Shared>()) {
  shared_->target = this;
  auto shared = shared_;
  frames_ = session_.frames.subscribe([shared](const CameraSample& sample) {
    std::lock_guard lock(shared->mutex);
    shared->newest = sample.pixelBuffer;
    ++shared->received;
    // The frame is already stored, so the signal still waiting will lead to this newer one.
    if (shared->signalPending || shared->target == nullptr) return;
    shared->signalPending = true;
    CameraPreviewLayer* target = shared->target;
    QMetaObject::invokeMethod(
        target,
        [shared, target] {
          {
            // Cleared before emitting, so a frame arriving while slots run posts another signal.
            std::lock_guard guard(shared->mutex);
            shared->signalPending = false;
          }
          emit target->frameArrived();
        },
        Qt::QueuedConnection);
  });
}

CameraPreviewLayer::~CameraPreviewLayer() {
  frames_.reset();
  // The handler posts under this lock, so it never posts to a layer already destroyed.
  std::lock_guard lock(shared_->mutex);
  shared_->target = nullptr;
}

void CameraPreviewLayer::setMirrored(bool mirrored) {
  if (mirrored_ == mirrored) return;
  mirrored_ = mirrored;
  emit mirroredChanged();
}

QImage CameraPreviewLayer::image() {
  PixelBufferRef newest;
  {
    std::lock_guard lock(shared_->mutex);
    newest = shared_->newest;
  }
  // Converting after the lock is released keeps arriving frames from waiting.
  if (newest && newest != shown_) {
    image_ = converter_.image(*newest);
    shown_ = std::move(newest);
  }
  return image_;
}

long CameraPreviewLayer::framesReceived() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->received;
}

QRectF CameraPreviewLayer::aspectFillSource(const QSizeF& picture, const QSizeF& view) {
  if (picture.isEmpty() || view.isEmpty()) return QRectF(QPointF(0, 0), picture);
  // The larger ratio leaves no bars: 1920x1080 in a 400x400 view scales by 0.37, showing 1080x1080
  // from x = 420.
  const double scale = std::max(view.width() / picture.width(), view.height() / picture.height());
  const QSizeF seen(view.width() / scale, view.height() / scale);
  return QRectF(QPointF((picture.width() - seen.width()) / 2, (picture.height() - seen.height()) / 2), seen);
}

}  // namespace brevanto
