#pragma once
// Thread: any; each call works on its own.
//
// Where a picture draws the eye: OpenCV's spectral-residual saliency map, held
// above three times its mean and split into connected areas. Rectangles are
// fractions of the picture with the origin at the top-left corner, the most
// salient area first.

#include <vector>

#include <QImage>
#include <QRectF>

namespace brevanto {

class SalientObjects {
 public:
  virtual ~SalientObjects() = default;
  // The areas found, most salient first; none on failure.
  virtual std::vector<QRectF> regions(const QImage& image) = 0;
};

class SpectralResidualSaliency : public SalientObjects {
 public:
  std::vector<QRectF> regions(const QImage& image) override;
};

}  // namespace brevanto
