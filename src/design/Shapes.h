#pragma once
// Thread: main. The superellipse shapes as painter paths: the squircle every view
// uses, and one whose exponent can be animated so that it morphs smoothly; and the
// small rounded picture thumbnails show.

#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <QSize>

#include "picture/Superellipse.h"

namespace brevanto {

// The sampled points of the curve in `rect`, joined by straight lines and closed;
// an empty path for a count of 0.
QPainterPath superellipsePath(const QRectF& rect, double exponent, int count);

// `picture` scaled to cover `size` (logical pixels) keeping its shape, centred, what
// overflows cut off, and clipped to a rectangle with corners of `radius`; outside the
// corners transparent. The pixmap holds size times devicePixelRatio pixels and carries
// that ratio, so the picture is scaled once, to the pixels the screen shows.
QPixmap roundedCover(const QImage& picture, QSize size, qreal radius, qreal devicePixelRatio);

struct Squircle {
  Superellipse superellipse = Superellipse::squircle();
  QPainterPath path(const QRectF& rect) const {
    return superellipsePath(rect, superellipse.exponent, superellipse.segments);
  }
};

class MorphingSuperellipse : public QObject {
  Q_OBJECT
  Q_PROPERTY(double exponent READ exponent WRITE setExponent NOTIFY exponentChanged)
 public:
  static constexpr int kSegments = 256;

  explicit MorphingSuperellipse(double exponent = 2, QObject* parent = nullptr)
      : QObject(parent), exponent_(exponent) {}

  double exponent() const { return exponent_; }
  void setExponent(double exponent);
  QPainterPath path(const QRectF& rect) const { return superellipsePath(rect, exponent_, kSegments); }

 signals:
  void exponentChanged(double exponent);

 private:
  double exponent_;
};

}  // namespace brevanto
