#include "platform/saliency/SalientObjects.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/saliency.hpp>

namespace brevanto {

namespace {

// The detector works on a 64 × 64 spectrum whatever it is given: a picture as wide
// keeps the map's other steps cheap without losing anything it sees.
constexpr int kMapWidth = 64;
// The saliency of an object against the map's mean (the method's usual rule).
constexpr double kAboveMean = 3;
// Specks smaller than this share of the picture are no object.
constexpr double kSmallestArea = 0.002;
// The gaps closed within an object: this share of the map's width.
constexpr int kCloseShare = 8;
// The smoothing of the map, in its pixels.
constexpr double kSpread = 2.5;

}  // namespace

std::vector<QRectF> SpectralResidualSaliency::regions(const QImage& image) {
  if (image.isNull() || image.width() < 2 || image.height() < 2) return {};
  try {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                       static_cast<std::size_t>(grey.bytesPerLine()));
    const int h = std::max(2, static_cast<int>(std::lround(kMapWidth * double(grey.height()) / grey.width())));
    cv::Mat small;
    cv::resize(view, small, cv::Size(kMapWidth, h), 0, 0, cv::INTER_AREA);
    cv::Ptr<cv::saliency::StaticSaliencySpectralResidual> detector =
        cv::makePtr<cv::saliency::StaticSaliencySpectralResidual>();
    cv::Mat map;
    if (!detector->computeSaliency(small, map) || map.empty()) return {};
    map.convertTo(map, CV_32F);
    // Spread over the object, as the method's final smoothing does.
    cv::GaussianBlur(map, map, cv::Size(0, 0), kSpread);
    const double mean = cv::mean(map)[0];
    if (!(mean > 0)) return {};
    cv::Mat mask = map > kAboveMean * mean;
    // The map lights up an object's edges and corners; closing the gaps between
    // them makes one object of them.
    const int reach = std::max(3, kMapWidth / kCloseShare) | 1;
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(reach, reach)));
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    struct Area {
      QRectF rect;
      double mass = 0;
    };
    std::vector<Area> areas(static_cast<std::size_t>(std::max(0, n)));
    for (int y = 0; y < labels.rows; ++y) {
      const int* row = labels.ptr<int>(y);
      const float* value = map.ptr<float>(y);
      for (int x = 0; x < labels.cols; ++x)
        if (row[x] > 0) areas[static_cast<std::size_t>(row[x])].mass += value[x];
    }
    const double W = labels.cols, H = labels.rows;
    std::vector<Area> found;
    for (int i = 1; i < n; ++i) {
      const int* s = stats.ptr<int>(i);
      if (s[cv::CC_STAT_AREA] < kSmallestArea * W * H) continue;
      areas[static_cast<std::size_t>(i)].rect =
          QRectF(s[cv::CC_STAT_LEFT] / W, s[cv::CC_STAT_TOP] / H, s[cv::CC_STAT_WIDTH] / W, s[cv::CC_STAT_HEIGHT] / H);
      found.push_back(areas[static_cast<std::size_t>(i)]);
    }
    std::stable_sort(found.begin(), found.end(), [](const Area& a, const Area& b) { return a.mass > b.mass; });
    std::vector<QRectF> out;
    out.reserve(found.size());
    for (const Area& a : found) out.push_back(a.rect);
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace brevanto
