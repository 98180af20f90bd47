#pragma once
// What the checks' tests share: a drawn face that OpenCV's frontal-face cascade
// finds (skin, hair, brows, shaded eye sockets, nose and mouth) on a plain
// background, and a face detector that finds the faces the test places.

#include <QImage>
#include <QPainter>
#include <QRectF>

#include "platform/faces/FaceDetector.h"

namespace brevanto::testing {

inline QImage drawnFace(int width, int height, QRectF face) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(90, 100, 110));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Hair, face, eyes, brows, nose and mouth, shaded as a lit face is.
  p.setBrush(QColor(40, 30, 25));
  p.drawEllipse(face.adjusted(-face.width() * 0.05, -face.height() * 0.12, face.width() * 0.05, -face.height() * 0.5));
  QRadialGradient skin(face.center(), face.width() * 0.6);
  skin.setColorAt(0, QColor(235, 200, 175));
  skin.setColorAt(1, QColor(180, 140, 115));
  p.setBrush(skin);
  p.drawEllipse(face);
  const double w = face.width(), h = face.height(), x = face.x(), y = face.y();
  p.setBrush(QColor(60, 40, 30));
  p.drawRect(QRectF(x + 0.18 * w, y + 0.30 * h, 0.24 * w, 0.04 * h));
  p.drawRect(QRectF(x + 0.58 * w, y + 0.30 * h, 0.24 * w, 0.04 * h));
  for (const double ex : {0.30, 0.70}) {
    p.setBrush(QColor(150, 110, 95));
    p.drawEllipse(QPointF(x + ex * w, y + 0.41 * h), 0.15 * w, 0.08 * h);
    p.setBrush(QColor(245, 245, 240));
    p.drawEllipse(QPointF(x + ex * w, y + 0.42 * h), 0.10 * w, 0.05 * h);
    p.setBrush(QColor(35, 25, 20));
    p.drawEllipse(QPointF(x + ex * w, y + 0.42 * h), 0.05 * w, 0.05 * h);
    p.setBrush(QColor(10, 10, 10));
    p.drawEllipse(QPointF(x + ex * w, y + 0.42 * h), 0.02 * w, 0.02 * w);
  }
  p.setBrush(QColor(150, 110, 90));
  p.drawRect(QRectF(x + 0.46 * w, y + 0.45 * h, 0.08 * w, 0.2 * h));
  p.setBrush(QColor(120, 50, 50));
  p.drawEllipse(QPointF(x + 0.5 * w, y + 0.78 * h), 0.16 * w, 0.05 * h);
  return image;
}

class PlacedFaces : public FaceDetector {
 public:
  explicit PlacedFaces(std::vector<DetectedFace> faces) : faces_(std::move(faces)) {}
  std::vector<DetectedFace> faces(const QImage&) override { return faces_; }

 private:
  std::vector<DetectedFace> faces_;
};

}  // namespace brevanto::testing
