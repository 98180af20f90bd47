/*
 * Compares two recordings by the colour of a face at the same list of times. The list is made once
 * in colorFix; faceColors decodes a frame for each time and passes it to faceColor. Results are
 * keyed by the very double that was asked for, so the two maps can be joined by plain lookup.
 * Times missing from either map are dropped before averaging, so both means cover the same
 * moments. A failed open, frame or face shows up as a missing entry, not as an exception from
 * here.
 */
#include "recorded/FaceColorMatch.h"

#include <algorithm>
#include <cmath>

#include "foundation/Error.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto::FaceColorMatch {

namespace fs = std::filesystem;

// A take of 90 s gives 10, 20, ... 80 s.
std::vector<double> sampleTimes(double durationSeconds) {
  std::vector<double> out;
  if (!std::isfinite(durationSeconds) || !(durationSeconds > 0)) return out;
  for (int k = 1; k <= kSampleTimes; ++k) out.push_back(k * durationSeconds / (kSampleTimes + 1));
  return out;
}

std::optional<Sample> faceColor(const QImage& picture, FaceDetector& detector) {
  if (picture.isNull()) return std::nullopt;
  const auto found = detector.detect(picture);
  if (!found || found->empty()) return std::nullopt;
  // The widest face; the first of equal widths.
  const DetectedFace* widest = &found->front();
  for (const auto& f : *found)
    if (f.box.width() > widest->box.width()) widest = &f;
  const double W = picture.width(), H = picture.height();
  // The box counts from the bottom left; the picture's rows from the top.
  const double x = widest->box.x() * W, w = widest->box.width() * W;
  // With a 400 px high picture, a box at y 0.5 and height 0.25 has h = 100 and its top row at (1 -
  // 0.5 - 0.25) * 400 = 100; the centre half is then rows 125 to 175.
  const double h = widest->box.height() * H, y = (1 - widest->box.y() - widest->box.height()) * H;
  const double x0 = std::max(0.0, x + w / 4), x1 = std::min(W, x + w * 3 / 4);
  const double y0 = std::max(0.0, y + h / 4), y1 = std::min(H, y + h * 3 / 4);
  // Pixels whose centres lie inside the rectangle.
  const int c0 = static_cast<int>(std::ceil(x0 - 0.5)), c1 = static_cast<int>(std::ceil(x1 - 0.5));
  // The end index is left out: bounds of 10.5 and 12.5 become 10 and 12, so rows 10 and 11 count.
  const int r0 = static_cast<int>(std::ceil(y0 - 0.5)), r1 = static_cast<int>(std::ceil(y1 - 0.5));
  // A tiny face, or one outside the picture, can leave no pixel; going on would divide by a count
  // of zero.
  if (c1 <= c0 || r1 <= r0) return std::nullopt;
  // The sum below reads four bytes a pixel in the order red, green, blue, alpha, so other formats
  // are converted first.
  const QImage rgb =
      picture.format() == QImage::Format_RGBA8888 ? picture : picture.convertToFormat(QImage::Format_RGBA8888);
  Sample sum{0, 0, 0};
  for (int r = r0; r < r1; ++r) {
    const uchar* row = rgb.constScanLine(r);
    for (int c = c0; c < c1; ++c)
      for (int k = 0; k < 3; ++k) sum[static_cast<std::size_t>(k)] += row[4 * c + k];
  }
  // The 255 folded into the count brings the byte sums to 0...1 in one division.
  const double count = double(c1 - c0) * (r1 - r0) * 255;
  for (auto& v : sum) v /= count;
  return sum;
}

std::map<double, Sample> faceColors(const fs::path& file, const std::vector<double>& seconds, FaceDetector& detector) {
  std::map<double, Sample> out;
  std::optional<FrameGrabber> grabber;
  try {
    // Upright first: the cascade finds upright faces only.
    grabber.emplace(file, FrameGrabber::Options{.toleranceSeconds = kToleranceSeconds, .largestSide = kLargestSide});
  } catch (const Error&) {
    return out;
  }
  for (const double t : seconds) {
    const auto frame = grabber->frame(t);
    if (!frame) continue;
    // QImage wraps these pixels without copying them, so frame has to outlive picture.
    const QImage picture(frame->pixels, frame->width, frame->height, static_cast<qsizetype>(frame->bytesPerRow),
                         QImage::Format_RGBA8888);
    if (const auto sample = faceColor(picture, detector)) out[t] = *sample;
  }
  return out;
}

Sample meanColor(const std::vector<Sample>& samples) {
  Sample mean{0, 0, 0};
  // Gives black for an empty list, where the division below would have no count.
  if (samples.empty()) return mean;
  for (const auto& s : samples)
    for (std::size_t k = 0; k < 3; ++k) mean[k] += s[k];
  for (auto& v : mean) v /= static_cast<double>(samples.size());
  return mean;
}

std::optional<Multicam::ColorFix> colorFix(const fs::path& main, const fs::path& other, double durationSeconds,
                                           FaceDetector& detector) {
  const std::vector<double> times = sampleTimes(durationSeconds);
  const auto mainColors = faceColors(main, times, detector);
  if (mainColors.empty()) return std::nullopt;  // nothing the other could be matched against
  const auto otherColors = faceColors(other, times, detector);
  std::vector<Sample> a, b;
  for (const double t : times) {
    const auto m = mainColors.find(t), o = otherColors.find(t);
    if (m == mainColors.end() || o == otherColors.end()) continue;
    a.push_back(m->second);
    b.push_back(o->second);
  }
  if (a.empty()) return std::nullopt;
  return Multicam::ColorFix::matching(meanColor(a), meanColor(b));
}

}  // namespace brevanto::FaceColorMatch
