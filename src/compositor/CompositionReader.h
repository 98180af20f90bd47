#pragma once
// Thread: one caller at a time. Draws frames of a built composition in order, as a
// player or an export reads them: each source track decodes on a worker of its own
// (its decoder kept between frames, a few frames ahead of the compositor), and the
// compositor draws up to three frames at once; frames reach the caller in order.
// The built composition must outlive the reader.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "compositor/Compositor.h"
#include "platform/video/VideoDecoder.h"

namespace brevanto {

class CompositionReader {
 public:
  struct Options {
    std::optional<RenderContext> size;  // the composition's render size when absent
    int lookahead = 4;                  // frames decoded ahead of the compositor
    // Frames handed to the compositor and not yet to the sink: each holds its decoded
    // pictures or its drawn frame. Fewer than the frames the compositor can draw at
    // once also draws fewer at once (at least one).
    int framesStarted = 2 * Compositor::kFramesInFlight;
    int renderThreads = 0;  // as the compositor's: 0 for the shared pool
    VideoDecoder::Options decoding = defaultDecoding();
    // The screen recording is decoded at the size the frame shows it (a zoom's
    // magnification included) instead of its stored size: for a preview smaller
    // than the recording.
    bool screenAtShownSize = false;
    // The camera is decoded at the size its bubble shows it, straight from its
    // stored pictures, where every segment shows it only as the bubble (nothing
    // draws it larger, nor reads its pictures at their stored size); elsewhere at
    // its stored size.
    bool cameraAtShownSize = false;
  };
  static VideoDecoder::Options defaultDecoding();

  explicit CompositionReader(const BuiltComposition& built);
  CompositionReader(const BuiltComposition& built, Options options, std::shared_ptr<FrameStages> stages = nullptr);
  ~CompositionReader();
  CompositionReader(const CompositionReader&) = delete;
  CompositionReader& operator=(const CompositionReader&) = delete;

  using Sink = std::function<void(std::size_t index, const RenderResult& result)>;
  // Draws the frames at the times and hands each to the sink, in order, on this
  // thread. A frame the compositor cannot draw arrives with its error; a source
  // that cannot be read throws MediaError naming its file (after the frames being
  // drawn have finished). A sink may stop the reading by throwing: the exception
  // comes out of read() once the frames under way are done.
  void read(const std::vector<MediaTime>& times, const Sink& sink);

  Compositor& compositor() { return *compositor_; }
  // The size of the frames drawn from now on.
  void setSize(RenderContext size);

  // The square the screen recording's pictures are converted to fit for a frame at a
  // time, drawn at a size: its side as the screen shows at most in the frame (as
  // large as it is when it covers the canvas, times the magnification at the time),
  // 0 for the stored size.
  static int screenSideAt(const CompositionPlan& plan, RenderContext size, MediaTime t);
  // The same for the camera, stored `cameraWidth` by `cameraHeight`: the side that
  // gives the square the bubble shows at least the bubble's pixels, 0 (the stored
  // size) where the edit may show the camera otherwise.
  static int cameraSide(const CompositionPlan& plan, RenderContext size, int cameraWidth, int cameraHeight);

  // Keeps up to `frames` decoded pictures behind each source's latest (0 lets them
  // go), so that stepping back among them decodes nothing. For exact single frames
  // while paused; playing needs none of them.
  void keepFramesBehind(std::size_t frames);

  // `count` frame times at the composition's frame rate from a start (never past
  // its end).
  static std::vector<MediaTime> frameTimes(const BuiltComposition& built, MediaTime from, std::size_t count);

 private:
  struct Track;
  // The camera track's stored picture size, from its file.
  void findCameraSize();
  const BuiltComposition& built_;
  Options options_;
  RenderContext size_;
  // The camera's stored picture size, with cameraAtShownSize (0 while unknown).
  int cameraWidth_ = 0, cameraHeight_ = 0;
  std::vector<std::unique_ptr<Track>> tracks_;
  std::unique_ptr<Compositor> compositor_;
};

}  // namespace brevanto
