#pragma once
// Thread: main for every call; the frames are drawn on a worker thread of its own
// (decoding with the reader's per-track workers, at most three frames in the
// compositor at once) into a short queue that the player takes them from. Every
// start begins a new generation: frames of earlier ones are never handed out, so a
// burst of seeks ends on the last one.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compositor/CompositionReader.h"

namespace brevanto {

// The frames of a composition: frame n starts at n × frameDuration.
struct PlaybackGrid {
  MediaTime frameDuration{1, 30};
  MediaTime duration;

  PlaybackGrid() = default;
  explicit PlaybackGrid(const BuiltComposition& built);
  // The frames that start before the end.
  std::int64_t count() const;
  // The frame on screen at an edit time: the last one that starts at or before it,
  // held to the frames there are (0 when there are none).
  std::int64_t indexAt(double ms) const;
  MediaTime timeOf(std::int64_t index) const;
  double msOf(std::int64_t index) const { return timeOf(index).ms(); }
  double durationMs() const { return duration.ms(); }
};

class FramePipeline {
 public:
  struct Frame {
    std::uint64_t generation = 0;
    std::int64_t index = 0;
    std::shared_ptr<const ComposedFrame> picture;  // null when the compositor failed
  };
  static constexpr std::size_t kQueued = 6;
  static constexpr std::int64_t kChunk = 8;  // frames read at a time while playing
  // Decoded pictures kept behind the latest while paused, so that holding the key
  // for one frame back does not decode from the key frame at every step.
  static constexpr std::size_t kKeptBehind = 32;

  // `ready` is called on the worker whenever a frame is queued (or drawing failed).
  FramePipeline(std::shared_ptr<const BuiltComposition> item, RenderContext size, VideoDecoder::Options decoding,
                std::function<void()> ready);
  // Stops the worker after the frames being drawn.
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  const PlaybackGrid& grid() const { return grid_; }

  // Draws frame `index` for a new generation, and when `onward` the frames after
  // it to the end. Queued frames of earlier generations are dropped.
  void start(std::uint64_t generation, std::int64_t index, bool onward);
  // Draws no further frames: a new generation without frames.
  void hold(std::uint64_t generation);
  // Where the clock is, so that drawing that fell behind jumps ahead of it.
  void clockAt(std::int64_t index);
  // The size of the frames drawn from now on.
  void setSize(RenderContext size);

  // Takes the queued frames of the current generation up to `index`, oldest first.
  std::vector<Frame> take(std::int64_t upTo);
  bool hasFrame() const;
  // Why drawing stopped: a source that could not be read.
  std::optional<std::string> failure() const;

 private:
  struct Job {
    std::uint64_t generation = 0;
    std::int64_t next = 0;
    bool onward = false;
    bool active = false;
  };
  void run();

  std::shared_ptr<const BuiltComposition> item_;
  PlaybackGrid grid_;
  VideoDecoder::Options decoding_;
  std::function<void()> ready_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  Job job_;
  std::deque<Frame> queue_;
  std::int64_t clock_ = -1;
  RenderContext size_;
  bool sizeChanged_ = false;
  bool quit_ = false;
  std::optional<std::string> failure_;
  std::thread worker_;
};

}  // namespace brevanto
