#pragma once
// Thread: any (it blocks while it decodes). The picture a mask is painted on: the
// image itself, or the first frame of a video, at most 1280 pixels on its longest
// side, with the size of the source the mask must match.

#include <filesystem>

#include <QImage>

namespace brevanto {

struct MaskPicture {
  QImage image;
  double width = 0, height = 0;  // the source's upright size
};

inline constexpr int kMaskFrameSide = 1280;
inline constexpr int kMaskLargestSide = 16384;

// The first frame of a video, upright and at most 1280 pixels a side, with the
// video's upright display size. Throws Error when it has no readable frame.
MaskPicture uprightFirstFrame(const std::filesystem::path& video);
// Throws Error when the file is neither a picture nor a video with a readable frame.
MaskPicture maskFrame(const std::filesystem::path& file);

}  // namespace brevanto
