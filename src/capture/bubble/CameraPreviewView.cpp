/*
 * Paints the layer's current image over a black ground so that it fills the widget, and schedules
 * a repaint whenever the layer reports a new frame or changed mirroring.
 */
#include "capture/bubble/CameraPreviewView.h"

#include <QPainter>

namespace brevanto {

CameraPreviewView::CameraPreviewView(CaptureSession& session, bool mirrored, QWidget* parent)
    : QWidget(parent), layer_(session) {
  layer_.setMirrored(mirrored);
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(&layer_, &CameraPreviewLayer::frameArrived, this, qOverload<>(&QWidget::update));
  connect(&layer_, &CameraPreviewLayer::mirroredChanged, this, qOverload<>(&QWidget::update));
}

void CameraPreviewView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  const QImage picture = layer_.image();
  if (picture.isNull()) return;
  if (layer_.hasConnection() && layer_.mirrored()) {
    // Mirrored, a point at x lands at width - x; the scale alone would draw everything left of the
    // view.
    painter.translate(width(), 0);
    painter.scale(-1, 1);
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(rect()), picture, CameraPreviewLayer::aspectFillSource(picture.size(), size()));
}

}  // namespace brevanto
