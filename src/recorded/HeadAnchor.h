#pragma once
// Thread: any; headAnchor() reads a frame and runs the detector on the calling
// thread.
//
// Where the speaker's head is in the output frame at one moment, for graphics
// placed around it: the largest face in the camera frame, mapped onto an output
// frame that the camera picture fills (scaled to cover, cut equally on both sides).

#include <filesystem>
#include <optional>

#include <QRectF>

namespace brevanto {

class FaceDetector;

struct HeadAnchor {
  double x = 0, y = 0;  // shares of the output frame, origin top left
  double size = 0;      // share of the output frame's height
  bool operator==(const HeadAnchor&) const = default;
};

// Nothing when the frame cannot be read (no video, a time past the end) or shows
// no face.
std::optional<HeadAnchor> headAnchor(const std::filesystem::path& camera, double atMs, double width, double height,
                                     FaceDetector& faces);

// A face box (normalised, origin bottom left) of a camera image of imageWidth ×
// imageHeight pixels, on an output frame of width × height pixels: its x, a point
// 0.12 face heights above the face's centre, and 0.72 face heights as the size.
HeadAnchor headAnchor(const QRectF& face, double imageWidth, double imageHeight, double width, double height);

}  // namespace brevanto
