/*
 * Estimates depth with an ONNX network and builds a mask of what is nearer than a threshold taken
 * from the person's own depth. A picture is squeezed to the network's input size, normalised and
 * run; the resulting plane is stretched back over the picture's extent. The network is loaded by
 * the first prediction that finds its file, and a file that fails its trial run is not tried again
 * until reset(). The mutex is held for predictions and for access to the threshold, but not while
 * averages are rendered or the mask is put together.
 */
#include "looks/DepthModel.h"

#include <cmath>
#include <system_error>

#include <fmt/format.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "log/Log.h"
#include "looks/PersonMatte.h"
#include "picture/Filters.h"

namespace brevanto {

namespace {

// Per-channel mean and deviation, in red, green, blue order, that inputBlob() normalises with.
constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kDeviation[3] = {0.229f, 0.224f, 0.225f};
// The near mask's soft edge.
constexpr double kNearSigma = 1.5;

// Rearranges interleaved RGBA bytes into three consecutive float planes and drops alpha. A red
// byte of 128 becomes (128 / 255 - 0.485) / 0.229, about 0.074.
cv::Mat inputBlob(const std::uint8_t* rgba, std::ptrdiff_t bytesPerRow) {
  const int dims[] = {1, 3, DepthModel::kInputHeight, DepthModel::kInputWidth};
  cv::Mat blob(4, dims, CV_32F);
  const std::size_t plane = static_cast<std::size_t>(DepthModel::kInputWidth) * DepthModel::kInputHeight;
  float* out = blob.ptr<float>();
  for (int y = 0; y < DepthModel::kInputHeight; ++y) {
    const std::uint8_t* p = rgba + y * bytesPerRow;
    for (int x = 0; x < DepthModel::kInputWidth; ++x, p += 4) {
      const std::size_t i = static_cast<std::size_t>(y) * DepthModel::kInputWidth + x;
      for (int c = 0; c < 3; ++c) out[c * plane + i] = (p[c] / 255.0f - kMean[c]) / kDeviation[c];
    }
  }
  return blob;
}

// The network's one output plane as a mask of its size, or nothing when its shape
// is not one plane of the input's size.
std::optional<GreyMask> plane(const cv::Mat& out) {
  const std::size_t n = static_cast<std::size_t>(DepthModel::kInputWidth) * DepthModel::kInputHeight;
  if (out.total() != n || out.type() != CV_32F) return std::nullopt;
  // The element count alone would let a plane with width and height swapped through, so the last
  // two dimensions are checked too. Leading dimensions of 1 are accepted.
  if (out.size[out.dims - 1] != DepthModel::kInputWidth || out.size[out.dims - 2] != DepthModel::kInputHeight)
    return std::nullopt;
  GreyMask m{DepthModel::kInputWidth, DepthModel::kInputHeight, std::vector<float>(n)};
  const float* p = out.ptr<float>();
  std::copy(p, p + n, m.values.begin());
  return m;
}

std::mutex sharedMutex;
std::shared_ptr<DepthModel>& sharedModel() {
  static std::shared_ptr<DepthModel> model;
  return model;
}

}  // namespace

struct DepthModel::Net {
  cv::dnn::Net net;
};

DepthModel::DepthModel(std::filesystem::path modelsFolder) : folder_(std::move(modelsFolder)) {}

bool DepthModel::isInstalled() const {
  std::error_code ec;
  // With an empty folder modelPath() would be a bare file name, looked up in the working
  // directory. The error code overload makes a failed lookup count as not installed instead of
  // throwing.
  return !folder_.empty() && std::filesystem::exists(modelPath(), ec);
}

std::optional<std::string> DepthModel::refusal(const std::filesystem::path& file) {
  try {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(file.string());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    // A trial run on uniform grey, since the output's shape is checked on a real result.
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(kInputWidth) * kInputHeight * 4, 128);
    net.setInput(inputBlob(grey.data(), kInputWidth * 4));
    if (!plane(net.forward())) return "its output is not one depth plane of the input's size";
    return std::nullopt;
  } catch (const cv::Exception& e) {
    return e.what();
  }
}

void DepthModel::reset() {
  std::lock_guard lock(mutex_);
  // The threshold goes too, as it was measured on the old network's depth values, and clearing
  // loadFailed_ lets a replaced file be tried.
  net_.reset();
  loadFailed_ = false;
  threshold_.reset();
}

// The caller must hold mutex_, which is not recursive, so this must not lock it itself.
std::optional<GreyMask> DepthModel::predictLocked(const picture::Picture& image) {
  if (!net_) {
    // A refused file is remembered, which spares reading it again for each picture. A missing file
    // is not, so one that is installed later is found by the next call.
    if (loadFailed_ || !isInstalled()) return std::nullopt;
    if (const auto why = refusal(modelPath())) {
      loadFailed_ = true;
      qCCritical(Log::editor, "Depth model failed to load: %s", why->c_str());
      return std::nullopt;
    }
    auto net = std::make_shared<Net>();
    net->net = cv::dnn::readNetFromONNX(modelPath().string());
    net->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net_ = std::move(net);
  }
  const picture::Rect E = image.extent();
  // The negated comparisons also turn away NaN; the sizes are divisors just below.
  if (!(E.width > 0) || !(E.height > 0) || !std::isfinite(E.width) || !std::isfinite(E.height)) return std::nullopt;
  // Moves the extent's corner to the origin, then scales each axis on its own. A 1920 x 1080
  // picture shrinks by about 0.27 across and 0.36 down; overExtent() reverses this.
  const picture::Picture input = picture::resampled(
      image, picture::Affine::translation(-E.x, -E.y)
                 .followedBy(picture::Affine::scale(kInputWidth / E.width, kInputHeight / E.height)));
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kInputWidth) * kInputHeight * 4);
  picture::renderRgba8(input, {0, 0, kInputWidth, kInputHeight}, rgba.data(), kInputWidth * 4);
  try {
    net_->net.setInput(inputBlob(rgba.data(), kInputWidth * 4));
    return plane(net_->net.forward());
  } catch (const cv::Exception&) {
    // Only this prediction is lost: the network stays loaded and the next call tries again.
    return std::nullopt;
  }
}

namespace {

picture::Picture overExtent(const GreyMask& m, const picture::Rect& E) {
  const picture::Picture p = maskPicture(m);
  // Edge values are extended outwards before scaling, so that resampling at the border does not
  // mix in transparency; the crop then cuts the endless result back.
  return p.clampedToExtent()
      .transformed(picture::Affine::scale(E.width / m.width, E.height / m.height)
                       .followedBy(picture::Affine::translation(E.x, E.y)))
      .cropped(E);
}

}  // namespace

std::optional<picture::Picture> DepthModel::depth(const picture::Picture& image) {
  std::optional<GreyMask> d;
  {
    std::lock_guard lock(mutex_);
    d = predictLocked(image);
  }
  if (!d) return std::nullopt;
  return overExtent(*d, image.extent());
}

std::optional<double> DepthModel::areaAverage(const picture::Picture& image, const picture::Rect& rect) {
  const picture::IRect r{static_cast<int>(std::floor(rect.x)), static_cast<int>(std::floor(rect.y)),
                         static_cast<int>(std::ceil(rect.width)), static_cast<int>(std::ceil(rect.height))};
  if (r.width <= 0 || r.height <= 0) return std::nullopt;
  const picture::Raster pixels = picture::render(image, r);
  double sum = 0;
  // Rows are addressed by picture coordinate, but pixels within a row count from the rectangle's
  // left edge.
  for (int y = r.y; y < r.y + r.height; ++y) {
    const float* p = pixels.row(y);
    for (int x = 0; x < r.width; ++x) sum += p[4 * x];
  }
  const double mean = sum / (static_cast<double>(r.width) * r.height);
  if (!std::isfinite(mean)) return std::nullopt;
  return mean;
}

std::optional<picture::Picture> DepthModel::nearMask(const picture::Picture& image, const picture::Picture& matte,
                                                     double atMs, bool refresh, double factor) {
  std::optional<GreyMask> d;
  {
    std::lock_guard lock(mutex_);
    d = predictLocked(image);
  }
  if (!d) return std::nullopt;
  const picture::Rect E = image.extent();
  const picture::Picture D = overExtent(*d, E);
  std::optional<double> value;
  {
    std::lock_guard lock(mutex_);
    // Reuse works in both directions of time: a threshold made at 1000 ms serves 501 to 1499 ms,
    // but not 1500. With refresh the stored value is neither read nor replaced.
    if (!refresh && threshold_ && std::abs(threshold_->first - atMs) < kThresholdReuseMs) value = threshold_->second;
  }
  if (!value) {
    // The mean of depth times matte over the mean of the matte is the person's mean depth. A matte
    // covering a quarter of the picture at depth 0.8 gives 0.2 / 0.25 = 0.8, and a factor of 0.9
    // makes the threshold 0.72.
    const auto a = areaAverage(picture::blend(picture::BlendMode::multiply, D, matte).cropped(E), E);
    const auto b = areaAverage(matte, E);
    if (!a || !b || !(*b > kLeastPersonShare)) return std::nullopt;
    value = *a / *b * factor;
    if (!refresh) {
      std::lock_guard lock(mutex_);
      threshold_.emplace(atMs, *value);
    }
  }
  GreyMask nearer{d->width, d->height, std::vector<float>(d->values.size())};
  for (std::size_t i = 0; i < d->values.size(); ++i) nearer.values[i] = d->values[i] > *value ? 1.f : 0.f;
  // The blur comes after stretching, so its sigma is measured in the picture's units, not the
  // network's. The crop removes what it spreads past the edge.
  const picture::Picture near = picture::gaussianBlur(overExtent(nearer, E), kNearSigma).cropped(E);
  // Lighten keeps the larger value, so the near mask can add to the person's matte but not cut
  // into it.
  return picture::blend(picture::BlendMode::lighten, near, matte).cropped(E);
}

std::shared_ptr<DepthModel> DepthModel::shared() {
  std::lock_guard lock(sharedMutex);
  // Returns a copy of the pointer, so a caller keeps its model alive even if setSharedFolder()
  // puts another in its place.
  return sharedModel();
}

void DepthModel::setSharedFolder(const std::filesystem::path& modelsFolder) {
  std::lock_guard lock(sharedMutex);
  sharedModel() = std::make_shared<DepthModel>(modelsFolder);
}

}  // namespace brevanto
