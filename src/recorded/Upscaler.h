#pragma once
// Thread: any; an upscale works on the calling thread (a worker) and keeps no
// state between calls.
//
// A larger copy of a small video file (an archive shot of 480p, say): every frame
// scaled up twice by Lanczos-3 with a light sharpening, written as HEVC into a
// QuickTime movie; the first sound track's packets are copied unchanged and the
// picture's rotation is kept. The movie is written into a hidden file beside the
// destination and takes the destination's name only when it is complete, so a
// failure or a stop leaves an existing destination as it was.

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/PartialFiles.h"

namespace brevanto {

class UpscaleError : public Error {
 public:
  enum class Kind { tooLarge, failed, noVideo, cancelled };

  static UpscaleError tooLarge(int width, int height);
  static UpscaleError failed(const std::string& message);
  static UpscaleError noVideo();
  static UpscaleError cancelled();

  Kind kind() const { return kind_; }

 private:
  UpscaleError(Kind kind, const std::string& sentence) : Error(sentence), kind_(kind) {}
  Kind kind_;
};

namespace Upscaler {

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// The factors the scaler takes.
std::vector<int> supportedScaleFactors();
// The smallest factor above 1; else the largest; 2 when there is none.
int scaleFactor(const std::vector<int>& supported);

// Frames (as stored, before any rotation) whose sides the scaler takes: the
// longer side at most 1280 and the shorter at most 720.
bool takesSize(int width, int height);

// Writes the larger copy of `source` to `destination`, a file there taken as the
// rule says (replaced by default: the program's own copy beside a clip of a
// project), and returns the written video's size (the stored size times the
// factor). `progress` hears the share done, 0...1. Throws UpscaleError (cancelled
// when `stop` is requested), FileError for a refused name, or MediaError for a
// file that cannot be read or written.
Size upscale(const std::filesystem::path& source, const std::filesystem::path& destination, std::stop_token stop = {},
             const std::function<void(double)>& progress = {}, WhenTaken rule = WhenTaken::replaced);

// Where the copy goes by default: beside the source, its extension replaced by
// "2x.mov" ("talk.mp4" → "talk.2x.mov").
std::filesystem::path defaultDestination(const std::filesystem::path& source);

}  // namespace Upscaler

}  // namespace brevanto
