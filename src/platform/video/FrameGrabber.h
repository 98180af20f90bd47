#pragma once
// Thread: one thread at a time per grabber. Single pictures of a recording's first
// video track at chosen times, for measuring and looking at takes: the frame shown
// at the time (within a tolerance), turned upright by the track's display matrix
// (unless asked not to) and scaled down to fit a largest side.

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/video/VideoDecoder.h"

namespace brevanto {

class FrameGrabber {
 public:
  struct Options {
    double toleranceSeconds = 0.1;  // how far from the asked time a frame may be
    int largestSide = 960;          // frames are scaled down to fit a square of it
    bool upright = true;            // false: frames as stored, before the display matrix
    // Decodes only the pictures others refer to; the one shown before a skipped
    // picture stands in for it when it lies within the tolerance.
    bool referencesOnly = false;
    // The key picture at or before the time stands in for it when it lies within the
    // tolerance: that one picture is decoded alone, its rows shared among the
    // decoder's threads. For a single still where a picture near the time will do.
    bool keyPicture = false;
    // For a few frames a minute: see VideoDecoder::Options::farApart.
    bool farApart = false;
    // Decoding threads; 0: as many as FFmpeg thinks fit (four for key pictures
    // alone). Callers that run a grabber per core ask for one.
    int decodeThreads = 0;
  };

  // Opens the file's first video track. Throws MediaError naming the file when it
  // cannot be read or has no pictures.
  explicit FrameGrabber(const std::filesystem::path& file, Options options);
  explicit FrameGrabber(const std::filesystem::path& file) : FrameGrabber(file, Options{}) {}
  ~FrameGrabber();
  FrameGrabber(const FrameGrabber&) = delete;
  FrameGrabber& operator=(const FrameGrabber&) = delete;

  // The track's length in seconds.
  double durationSeconds() const;

  // The upright frame at a time in seconds; nothing when no frame lies within the
  // tolerance or decoding fails.
  std::optional<VideoFrame> frame(double seconds);

  // Frames decoded so far, also those passed over on the way to a time.
  long decodedFrames() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brevanto
