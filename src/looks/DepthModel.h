#pragma once
// Thread: any; the model, each prediction and the near-depth threshold are behind
// one mutex, since the player's and the export's compositors share the model.
//
// Relative depth from one picture (a monocular depth network in ONNX form, run by
// OpenCV's dnn module at 518 x 392) and the mask of what stands as near to the
// camera as the person, or nearer. The network is not part of the program: it is
// downloaded on request (DepthModelDownload) into the "Models" folder of the
// program's data; until then every depth request gives nothing.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "picture/Picture.h"
#include "platform/segmentation/PersonSegmenter.h"

namespace brevanto {

class DepthModel {
 public:
  static constexpr int kInputWidth = 518, kInputHeight = 392;
  static constexpr const char* kFileName = "depth-anything-v2-small.onnx";
  // A threshold is reused for frames less than this far from the one it was made for.
  static constexpr double kThresholdReuseMs = 500;
  // A matte whose mean is at most this holds no person.
  static constexpr double kLeastPersonShare = 0.01;

  explicit DepthModel(std::filesystem::path modelsFolder);

  const std::filesystem::path& modelsFolder() const { return folder_; }
  std::filesystem::path modelPath() const { return folder_ / kFileName; }
  bool isInstalled() const;

  // The relative depth of a picture (larger is nearer), over the picture's extent.
  std::optional<picture::Picture> depth(const picture::Picture& image);
  // The person matte widened by everything whose depth reaches factor times the
  // person's mean depth; nothing without a model or without a person under the matte.
  std::optional<picture::Picture> nearMask(const picture::Picture& image, const picture::Picture& matte, double atMs,
                                           bool refresh, double factor);

  // Whether a network file loads and has the model's shapes (1 x 3 x 392 x 518 in,
  // one 392 x 518 plane out); the reason when it does not.
  static std::optional<std::string> refusal(const std::filesystem::path& file);

  // The mean of a picture's red channel over a rectangle; nothing when not finite.
  static std::optional<double> areaAverage(const picture::Picture& image, const picture::Rect& rect);

  // Forgets the loaded network (after an install or removal replaced its file).
  void reset();

  // The process's model, in the folder set by the program at its start; none before.
  static std::shared_ptr<DepthModel> shared();
  static void setSharedFolder(const std::filesystem::path& modelsFolder);

 private:
  struct Net;
  std::optional<GreyMask> predictLocked(const picture::Picture& image);
  std::filesystem::path folder_;
  std::mutex mutex_;
  std::shared_ptr<Net> net_;
  bool loadFailed_ = false;
  std::optional<std::pair<double, double>> threshold_;  // (ms, value)
};

}  // namespace brevanto
