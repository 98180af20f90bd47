#pragma once
// Thread: the compositor's serial queue. What one compositor keeps of its person
// mattes: one cached matte per kind (the canvas at a frame time, what is near at a
// frame time, a held frame under its key, the camera picture per decoded buffer),
// the kept segmentation sequences, and the pixel buffers the segmenter reads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "picture/Picture.h"
#include "platform/segmentation/PersonSegmenter.h"
#include "platform/video/VideoDecoder.h"

namespace brevanto {

class DepthModel;

// A kept segmentation sequence and the frame time it last saw.
struct KeptSequence {
  std::unique_ptr<SegmentationSequence> sequence;
  double lastMs = 0;
};

// 8-bit RGBA pixels of one size, made again when the size changes.
struct MatteBuffer {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
  RgbaView view() const { return {width, height, static_cast<std::ptrdiff_t>(width) * 4, bytes.data()}; }
};

struct MatteState {
  // Frames apart by more than this start a new segmentation sequence.
  static constexpr double kLongestStepMs = 250;
  // The tallest picture segmented per frame, and for held frames.
  static constexpr double kFrameLimit = 720;
  static constexpr double kStillLimit = 1080;

  // Unset until first needed: then the program's segmenter (none when its networks
  // are not installed). Tests set their own.
  std::optional<std::shared_ptr<PersonSegmenter>> segmenter;
  // Likewise the program's depth model (none before the program names its folder).
  std::optional<std::shared_ptr<DepthModel>> depth;

  std::optional<std::pair<double, picture::Picture>> canvasMatteCache;
  std::optional<std::pair<double, picture::Picture>> nearMatteCache;
  std::optional<std::pair<std::string, picture::Picture>> stillMatteCache;
  std::optional<std::pair<std::shared_ptr<const VideoFrame>, picture::Picture>> matteCache;

  KeptSequence canvasSegmentation, segmentation;
  MatteBuffer mattePool, stillPool, segmentPool;

  PersonSegmenter* segmenterOrNull();
};

}  // namespace brevanto
