#pragma once
// Thread: the caller's, which the export occupies until it returns (the frames are
// drawn on the compositor's threads). A short looping GIF of a stretch of the edit,
// drawn by the compositor at the GIF's size exactly as the video export draws it,
// without sound.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevanto {

struct GIFOptions {
  double width = 640;          // largest width of the frames, in pixels
  double fps = 12;             // frames per second asked for
  double fromMs = 0;           // start of the stretch, edit time
  std::optional<double> toMs;  // end of the stretch; the end of the edit when absent

  // What the command and the tools accept: widths are kept within these.
  static constexpr double kNarrowest = 160, kWidest = 1920;
  static constexpr double kDefaultWidth = 640, kDefaultFps = 12;
};

struct GIFResult {
  std::int64_t frames = 0;
  std::int64_t bytes = 0;  // 0 when the written file's size cannot be read
  // A sentence for each item of the edit the GIF had to leave out (LeftOutItems).
  std::vector<std::string> leftOut;
  bool operator==(const GIFResult&) const = default;
};

namespace GIF {

// The longest stretch after the start, and the frame-rate bounds.
inline constexpr double kLongestMs = 30000;
inline constexpr double kFastestFps = 30;

// Milliseconds between frames: 1000 / 30 above 30 fps, 1000 / fps from 1 fps,
// 1000 below (or for a rate that is not a number).
double intervalMs(double fps);

// The frames' edit times: the start and every interval after it while below the end
// of the edit, toMs and 30 s after the start. Empty when the start is
// not before that limit.
std::vector<double> frameTimes(double editDurationMs, const GIFOptions& options);

// Each frame's delay in whole centiseconds, the rounding carried from frame to frame
// so that the GIF's running time stays within 5 ms of the frame times; the last
// frame lasts one interval.
std::vector<int> delaysCentiseconds(const std::vector<double>& timesMs, double intervalMs);

// The frames' pixel size: the canvas width, at most `width` (at least 1), and the
// height in the canvas's proportion.
std::pair<int, int> frameSize(double canvasWidth, double canvasHeight, double width);

}  // namespace GIF
}  // namespace brevanto
