#pragma once
// Thread: any caller; requests and render-context changes run on the compositor's
// own serial queue ("Brevanto.compositor"), final renders on its render queue
// ("Brevanto.compositor.render"), at most three frames at once. The custom
// compositor of every built composition: one instance per player or export, whose
// caches live as long as it does. Each request draws one output frame from the
// instruction's plan and its source frames through the stages of
// CompositorStages.h, in their fixed order, as a lazy picture that only the final
// render evaluates.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "compositor/CompositionPlan.h"
#include "compositor/CompositorStages.h"
#include "compositor/FrameStages.h"
#include "compositor/WorkQueue.h"
#include "picture/Raster.h"
#include "picture/ThreadPool.h"

namespace brevanto {

// How a drawn frame's pixels are laid out: 8-bit sRGB RGBA (straight alpha), or
// the planes of YUV 4:2:0 for an encoder (BT.709, video range, opacity dropped;
// picture::renderYuv420), which skips a conversion of every pixel on the way out.
enum class FrameLayout { rgba8, yuv420 };

// The size of the frames a player or export wants, and their layout; frames of an
// odd width or height come as RGBA whatever the layout asked.
struct RenderContext {
  int width = 0;
  int height = 0;
  FrameLayout layout = FrameLayout::rgba8;
};

// A drawn frame, top row first.
struct ComposedFrame {
  FrameLayout layout = FrameLayout::rgba8;
  int width = 0;
  int height = 0;
  // RGBA: the bytes from one row to the next; YUV: those of the luma plane, the
  // chroma planes (width / 2 x height / 2 each) following it at half of that.
  std::ptrdiff_t bytesPerRow = 0;
  // From a pool: frames come one after another at one size.
  picture::PooledBytes data;
  const std::uint8_t* pixels() const { return data.get(); }
  // The pixel at (x, y) from the top left: red, green, blue, opacity (RGBA only).
  const std::uint8_t* at(int x, int y) const { return data.get() + y * bytesPerRow + 4 * x; }
  // YUV only.
  std::ptrdiff_t chromaBytesPerRow() const { return bytesPerRow / 2; }
  const std::uint8_t* chromaU() const { return data.get() + bytesPerRow * height; }
  const std::uint8_t* chromaV() const { return chromaU() + chromaBytesPerRow() * (height / 2); }
  std::size_t byteCount() const {
    const auto rows = static_cast<std::size_t>(bytesPerRow) * static_cast<std::size_t>(height);
    return layout == FrameLayout::yuv420 ? rows + rows / 2 : rows;
  }
};

// A frame that could not be drawn at all (domain "Brevanto.compositor", code 1).
class CompositorError : public Error {
 public:
  static constexpr const char* kDomain = "Brevanto.compositor";
  static constexpr int kCode = 1;
  using Error::Error;
};

struct RenderRequest {
  MediaTime compositionTime;
  // Null stands for an instruction of another kind than a render instruction.
  std::shared_ptr<const RenderInstruction> instruction;
  // The source frames the tracks have at the time, by composition track number.
  std::map<std::int32_t, std::shared_ptr<const VideoFrame>> frames;
};

struct RenderResult {
  MediaTime time;
  std::shared_ptr<const ComposedFrame> frame;  // null when the request failed
  std::optional<CompositorError> error;
};

class Compositor {
 public:
  using Finish = std::function<void(RenderResult)>;
  static constexpr int kFramesInFlight = 3;

  // `renderThreads`: 0 splits each frame's rows over the process's shared pool (a
  // thread per core); n over a pool of the compositor's own, of n threads counting
  // each render's caller.
  explicit Compositor(std::shared_ptr<FrameStages> stages = nullptr, int renderThreads = 0);
  // Finishes every request already started, then stops.
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // Stores the context on the serial queue and returns when it is stored.
  void renderContextChanged(std::optional<RenderContext> context);
  // Queues a request and returns at once; `finish` is called once, on the render
  // queue (or the serial queue for a failure). Whatever fails while a frame is drawn
  // (running out of memory included) is that frame's error.
  void startRequest(RenderRequest request, Finish finish);
  // Requests already queued are still drawn and finished.
  void cancelAllPendingRequests() {}

  // The most frames that were ever being rendered at once.
  int largestFramesInFlight() const { return largest_.load(); }
  // The stages every frame passes through, in order.
  const std::vector<std::unique_ptr<CompositorStage>>& stages() const { return pipeline_; }

  // The speaker's face on the canvas (picture coordinates) when the camera fills it:
  // detected at most once per 500 ms of source time and camera file.
  std::optional<picture::Rect> faceRect(const CameraFrame* camera, const SegmentShown& shown,
                                        const CompositionPlan& plan, double sourceMs);

 private:
  struct Pending {
    RenderRequest request;
    Finish finish;  // emptied when called
  };
  void renderFrame(const std::shared_ptr<Pending>& pending);
  // What the stages draw the request's frame from.
  FrameInputs inputsFor(const RenderRequest& request, const ComposedFrame& output);
  // Draws the stages' picture into `output` on the render queue and finishes the frame.
  void queueRender(picture::Picture drawn, std::shared_ptr<ComposedFrame> output, MediaTime time,
                   std::shared_ptr<Pending> pending);
  // Calls the request's callback unless it was called already.
  static void finishOnce(Pending& pending, RenderResult result);

  struct FaceCache {
    double bucket = 0;
    std::string file;
    std::optional<picture::Rect> rect;
  };

  std::shared_ptr<FrameStages> stages_;
  CompositorCaches caches_;
  StageTools tools_;
  std::vector<std::unique_ptr<CompositorStage>> pipeline_;
  std::shared_ptr<const VideoFrame> lastScreen_;
  std::optional<FaceCache> faceCache_;
  std::optional<RenderContext> renderContext_;
  std::counting_semaphore<kFramesInFlight> inFlight_{kFramesInFlight};
  std::atomic<int> rendering_{0};
  std::atomic<int> largest_{0};
  std::unique_ptr<picture::ThreadPool> ownPool_;  // with renderThreads, for the renders
  // Declared last, so it stops first: its jobs use everything above.
  WorkQueue renderQueue_{"Brevanto.compositor.render", kFramesInFlight};
  WorkQueue queue_{"Brevanto.compositor", 1};
};

}  // namespace brevanto
