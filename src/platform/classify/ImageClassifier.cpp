/*
 * Labels pictures with an ONNX network run by OpenCV. The constructor reads the labels and the
 * network; labels() scales the picture, normalises it, runs the network, turns the scores into
 * probabilities where needed and sorts them. installed() builds one shared classifier from
 * folder() on first use and hands the same one to every caller, so a mutex guards the network.
 */
#include "platform/classify/ImageClassifier.h"

#include <QStandardPaths>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "foundation/Error.h"
#include "log/Log.h"

namespace brevanto {

// Keeps OpenCV out of the header. labels[i] names the network's output i.
struct OnnxImageClassifier::Net {
  cv::dnn::Net net;
  std::vector<std::string> labels;
};

OnnxImageClassifier::OnnxImageClassifier(const std::filesystem::path& model, const std::filesystem::path& labels)
    : net_(std::make_unique<Net>()) {
  std::ifstream in(labels);
  if (!in) throw Error("The labels of the image classifier can't be read from " + labels.string() + ".");
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    std::ranges::replace(line, ' ', '_');
    // Blank lines are stored too, as dropping one would shift every later label onto the wrong
    // score; labels() leaves them out of its result.
    net_->labels.push_back(line);
  }
  try {
    net_->net = cv::dnn::readNetFromONNX(model.string());
  } catch (const cv::Exception& e) {
    throw Error("The image classifier " + model.string() + " can't be loaded: " + e.what());
  }
  if (net_->net.empty()) throw Error("The image classifier " + model.string() + " can't be loaded.");
}

// Defined here because unique_ptr can only delete Net where the type is complete.
OnnxImageClassifier::~OnnxImageClassifier() = default;

std::vector<ImageLabel> OnnxImageClassifier::labels(const QImage& image) {
  if (image.isNull()) return {};
  const QImage rgb =
      image.convertToFormat(QImage::Format_RGB888).scaled(224, 224, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // Borrows the pixels of rgb without copying, so rgb must live until the blob is made. The row
  // stride is passed because QImage may pad its rows.
  cv::Mat mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
              static_cast<std::size_t>(rgb.bytesPerLine()));
  cv::Mat blob = cv::dnn::blobFromImage(mat, 1.0 / 255, cv::Size(224, 224), cv::Scalar(), false, false, CV_32F);
  // ImageNet's channel means and spreads.
  const float mean[3] = {0.485f, 0.456f, 0.406f}, spread[3] = {0.229f, 0.224f, 0.225f};
  for (int c = 0; c < 3; ++c) {
    // A view of one colour plane inside the blob, so the assignment below changes the blob itself.
    // Full red becomes (1 - 0.485) / 0.229, about 2.25.
    cv::Mat channel(224, 224, CV_32F, blob.ptr<float>(0, c));
    channel = (channel - mean[c]) / spread[c];
  }
  std::vector<float> scores;
  try {
    // Held until the scores are copied, as the output may share memory that the next run
    // overwrites.
    std::lock_guard lock(mutex_);
    net_->net.setInput(blob);
    const cv::Mat out = net_->net.forward();
    scores.assign(out.ptr<float>(), out.ptr<float>() + out.total());
  } catch (const cv::Exception& e) {
    qCWarning(Log::editor, "The image classifier failed: %s", e.what());
    return {};
  }
  // Scores that are not probabilities yet go through a softmax.
  const bool probabilities = std::ranges::all_of(scores, [](float s) { return s >= 0 && s <= 1; });
  if (!probabilities && !scores.empty()) {
    // Subtracting the top score makes the largest exponent 0, so exp cannot overflow: scores 2 and
    // 0 become 1 and 0.135, then 0.88 and 0.12.
    const float top = *std::ranges::max_element(scores);
    double sum = 0;
    for (float& s : scores) sum += (s = std::exp(s - top));
    for (float& s : scores) s = static_cast<float>(s / sum);
  }
  std::vector<ImageLabel> labels;
  // Stops at the shorter list when labels and outputs differ in number.
  for (std::size_t i = 0; i < scores.size() && i < net_->labels.size(); ++i)
    if (!net_->labels[i].empty()) labels.push_back(ImageLabel{net_->labels[i], scores[i]});
  std::ranges::stable_sort(labels, std::greater<>{}, &ImageLabel::confidence);
  return labels;
}

std::filesystem::path ImageClassifier::folder() {
  return std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) /
         "Brevanto" / "classifier";
}

std::shared_ptr<ImageClassifier> ImageClassifier::installed() {
  // Set up once, even with several threads calling. A null result is kept as well, so a network
  // installed later is found only after a restart.
  static const std::shared_ptr<ImageClassifier> classifier = []() -> std::shared_ptr<ImageClassifier> {
    const auto dir = folder();
    std::error_code error;
    if (!std::filesystem::is_regular_file(dir / "model.onnx", error)) return nullptr;
    try {
      return std::make_shared<OnnxImageClassifier>(dir / "model.onnx", dir / "labels.txt");
    } catch (const std::exception& e) {
      qCWarning(Log::editor, "%s", e.what());
      return nullptr;
    }
  }();
  return classifier;
}

}  // namespace brevanto
