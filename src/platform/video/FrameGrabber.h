#pragma once
// Thread: one thread at a time per grabber. Single pictures of a recording's first
// video track at chosen times, for measuring and looking at takes: the frame shown
// at the time (within a tolerance), turned upright by the track's display matrix
// (unless asked not to) and scaled down to fit a largest side.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

// Thread: next() and stop() from any threads. Frames read in order on a thread of
// its own, ahead of those who take them, never more than `ahead` frames waiting, so
// that a scan's decoding and its looking at frames overlap while memory stays
// bounded whatever the length of the recording.
class FramesAhead {
 public:
  // read(i) gives the i-th frame of `count`, or nothing to pass over it.
  using Read = std::function<std::optional<VideoFrame>(std::size_t)>;
  FramesAhead(Read read, std::size_t count, std::size_t ahead);
  // Stops the reading and waits for it.
  ~FramesAhead();
  FramesAhead(const FramesAhead&) = delete;
  FramesAhead& operator=(const FramesAhead&) = delete;

  struct Taken {
    std::size_t index = 0;
    VideoFrame frame;
  };
  // The next frame read, in order, waiting for it; nothing once all are taken or
  // after stop(). What read threw comes out here in its turn, after the frames read
  // before it.
  std::optional<Taken> next();
  // No frame is read or handed out after this.
  void stop();

 private:
  void readAll();

  Read read_;
  std::size_t count_ = 0, ahead_ = 1;
  std::mutex mutex_;
  std::condition_variable readOne_, tookOne_;
  std::deque<Taken> waiting_;
  bool done_ = false, stopping_ = false;
  std::exception_ptr failure_;
  std::thread reader_;
};

}  // namespace brevanto
