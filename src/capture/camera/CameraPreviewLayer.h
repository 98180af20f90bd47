#pragma once
// Thread: main; frames arrive on the session's reading thread and only the newest
// is kept. What the camera preview shows: the session's newest picture, mirrored
// or not, filling the view without bars.

#include <atomic>
#include <memory>

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSizeF>

#include "capture/Notice.h"
#include "capture/camera/CaptureSession.h"
#include "capture/camera/FrameImage.h"

namespace brevanto {

class CameraPreviewLayer : public QObject {
  Q_OBJECT
 public:
  explicit CameraPreviewLayer(CaptureSession& session, QObject* parent = nullptr);
  ~CameraPreviewLayer() override;

  // Whether the session has a camera to show.
  bool hasConnection() const { return session_.hasInput(); }
  bool mirrored() const { return mirrored_; }
  void setMirrored(bool mirrored);
  // The newest picture; converted once per new frame, when asked.
  QImage image();
  long framesReceived() const;

  // The part of a picture that fills a view of another shape without bars: the
  // whole of one side, centred along the other.
  static QRectF aspectFillSource(const QSizeF& picture, const QSizeF& view);

 signals:
  // A new frame came; while one is waiting to be seen, no other is signalled.
  void frameArrived();
  void mirroredChanged();

 private:
  struct Shared;
  CaptureSession& session_;
  std::shared_ptr<Shared> shared_;
  Subscription frames_;
  bool mirrored_ = false;
  FrameImageConverter converter_;
  PixelBufferRef shown_;
  QImage image_;
};

}  // namespace brevanto
