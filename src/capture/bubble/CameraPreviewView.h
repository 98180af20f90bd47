#pragma once
// Thread: main. Shows a capture session's live picture, filling the view without
// bars, mirrored when asked; mirroring flips the picture in place.

#include <QWidget>

#include "capture/camera/CameraPreviewLayer.h"

namespace brevanto {

class CameraPreviewView : public QWidget {
  Q_OBJECT
 public:
  CameraPreviewView(CaptureSession& session, bool mirrored, QWidget* parent = nullptr);

  void setMirrored(bool mirrored) { layer_.setMirrored(mirrored); }
  bool mirrored() const { return layer_.mirrored(); }
  CameraPreviewLayer& previewLayer() { return layer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CameraPreviewLayer layer_;
};

}  // namespace brevanto
