#pragma once
// Camera files for the tests of recorded files: the astronaut photograph of
// python3-skimage moving across a plain frame, made with the ffmpeg command line.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/faces/FaceDetector.h"

#include "support/MediaFiles.h"
#include "support/Processes.h"

namespace brevanto::testing {

// 1280 × 720 at 30 fps, three seconds: the photograph (720 × 720) moves right by
// 280 pixels a second and is gone from 2 s on.
inline std::filesystem::path movingAstronaut(const std::filesystem::path& file) {
  const std::filesystem::path raw = file.parent_path() / "astronaut.rgb";
  if (!std::filesystem::exists(raw))
    runTool({"/usr/bin/python3", "-c",
             "import sys\nfrom skimage import data\nopen(sys.argv[1], 'wb').write(data.astronaut().tobytes())",
             raw.string()});
  ffmpeg({"-f",
          "lavfi",
          "-i",
          "color=c=0x304050:s=1280x720:r=30:d=3",
          "-f",
          "rawvideo",
          "-pix_fmt",
          "rgb24",
          "-s",
          "512x512",
          "-i",
          raw.string(),
          "-filter_complex",
          "[1]scale=720:720[a];[0][a]overlay=x='t*280':y=0:enable='lt(t,2)'",
          "-c:v",
          "libx264",
          "-preset",
          "ultrafast",
          "-pix_fmt",
          "yuv420p",
          file.string()});
  return file;
}

// The same faces in every picture, after a pause; counts the pictures.
class FixedFaces final : public FaceDetector {
 public:
  explicit FixedFaces(std::vector<DetectedFace> faces, std::chrono::milliseconds pause = {})
      : faces_(std::move(faces)), pause_(pause) {}
  std::vector<DetectedFace> faces(const QImage&) override {
    std::this_thread::sleep_for(pause_);
    ++calls;
    return faces_;
  }
  std::atomic<int> calls = 0;

 private:
  std::vector<DetectedFace> faces_;
  std::chrono::milliseconds pause_;
};

// A face box, normalised with its origin at the bottom left.
inline DetectedFace faceAt(double x, double y, double w, double h) { return {QRectF(x, y, w, h), {}, {}, {}}; }

}  // namespace brevanto::testing
