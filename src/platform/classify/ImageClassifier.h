#pragma once
// Thread: any; one classification at a time per classifier (they serialise
// themselves).
//
// What a picture shows, as labels with their confidence, best first. The network
// is the person's own: an ONNX image classifier with its labels, one a line, put
// in the folder "classifier" of the application's data ("model.onnx" and
// "labels.txt"). The network takes a 224 × 224 RGB picture scaled to 0...1 and
// normalised with the usual ImageNet means; its outputs are scores per label.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QImage>

namespace brevanto {

struct ImageLabel {
  std::string identifier;  // words joined by "_"
  double confidence = 0;   // 0...1
};

class ImageClassifier {
 public:
  virtual ~ImageClassifier() = default;
  // Labels, best first; none on failure.
  virtual std::vector<ImageLabel> labels(const QImage& image) = 0;

  // The person's network, loaded once; none when it is not installed or does not
  // load (logged once).
  static std::shared_ptr<ImageClassifier> installed();
  // Where installed() looks.
  static std::filesystem::path folder();
};

class OnnxImageClassifier : public ImageClassifier {
 public:
  // Throws brevanto::Error when the network or its labels can't be read.
  OnnxImageClassifier(const std::filesystem::path& model, const std::filesystem::path& labels);
  ~OnnxImageClassifier() override;
  std::vector<ImageLabel> labels(const QImage& image) override;

 private:
  struct Net;
  std::unique_ptr<Net> net_;
  std::mutex mutex_;
};

}  // namespace brevanto
