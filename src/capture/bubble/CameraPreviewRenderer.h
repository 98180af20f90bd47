#pragma once
// Thread: consume() runs on the camera feed's queue; the effect work on one worker
// thread of the renderer's own; setBackground() and newest() from any thread. The
// picture inside the camera bubble. Without a background effect every camera frame
// is handed on untouched (no copy, no image work); with one, a frame is scaled to at
// most 540 rows (fewer when the bubble shows fewer), the person is found on at most
// 360 rows, the area behind them is
// replaced, and the result is shown. While one frame is in work the next ones are
// dropped, so the picture is never more than one frame of work behind.
//
// Without a segmenter, or once 30 frames in a row could not be made, the effects
// are unavailable: frames pass through as they came, never a frozen or black bubble.
// Once the first frame of a size is made, the renderer's own work allocates nothing
// a frame: its pictures, masks and scratch are kept from frame to frame.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "capture/camera/CameraFeed.h"
#include "model/looks/CameraBackground.h"
#include "platform/segmentation/PersonSegmenter.h"

namespace brevanto {

namespace picture {
class Picture;
class ThreadPool;
}  // namespace picture

// Where each of `width` columns samples a mask `from` columns wide, drawn up
// bilinearly: the two columns and the second's weight; and the last two of the
// mask's rows drawn across to that width, kept while one mask is drawn up.
struct MaskColumns {
  int width = 0, from = 0;
  std::vector<int> first, second;
  std::vector<float> weight;
  std::vector<float> across[2];
  int acrossRow[2] = {-1, -1};
  // Before drawing up a mask other than the last one.
  void forgetRows() { acrossRow[0] = acrossRow[1] = -1; }
};

// 8-bit RGBA pictures of one size, at least three of them, made again only when the
// size asked for changes. A buffer is free again once nobody holds it.
class BubbleBufferPool {
 public:
  struct Buffer {
    int width = 0;
    int height = 0;
    std::ptrdiff_t bytesPerRow = 0;
    std::vector<std::uint8_t> bytes;
  };
  static constexpr int kLeastBuffers = 3;

  // A free buffer of that size; nothing when all are held.
  std::shared_ptr<Buffer> buffer(int width, int height);
  // How many times a set of buffers has been made.
  int poolsMade() const { return made_; }

 private:
  std::vector<std::shared_ptr<Buffer>> buffers_;
  int width_ = 0;
  int height_ = 0;
  int made_ = 0;
};

class CameraPreviewRenderer : public CameraFrameConsumer {
 public:
  static constexpr int kMostRows = 540;
  static constexpr int kMostSegmentationRows = 360;
  static constexpr int kFailuresBeforeGivingUp = 30;

  // What the bubble shows: the camera's own frame, or a finished picture.
  struct Shown {
    PixelBufferRef camera;                                    // passed through
    std::shared_ptr<const BubbleBufferPool::Buffer> picture;  // with an effect: RGBA
    std::int64_t presentationTimeNs = 0;
  };

  // No segmenter: the effects are unavailable from the start.
  explicit CameraPreviewRenderer(std::shared_ptr<PersonSegmenter> segmenter = nullptr);
  // The segmenter asked for on the first frame with an effect (loading the network
  // waits until then); none makes the effects unavailable.
  using SegmenterSource = std::function<std::shared_ptr<PersonSegmenter>()>;
  static std::shared_ptr<CameraPreviewRenderer> withSegmenterFrom(SegmenterSource source);
  ~CameraPreviewRenderer() override;
  CameraPreviewRenderer(const CameraPreviewRenderer&) = delete;
  CameraPreviewRenderer& operator=(const CameraPreviewRenderer&) = delete;

  void consume(const CameraSample& sample, std::int64_t hostTimeNs) override;

  // Written by the bubble; each frame works on the copy it read when it came.
  void setBackground(const CameraBackground& background);
  CameraBackground background() const;
  // The size in pixels the picture is painted at, filled with the frame's aspect
  // kept: effects are made at no more rows than that takes. Empty: the most rows.
  void setDisplaySize(int width, int height);

  Shown newest() const;
  // Told (on the feed's queue or the worker) whenever newest() changed.
  void setOnShown(std::function<void()> onShown);

  bool effectsAvailable() const { return effectsAvailable_.load(); }
  long framesReceived() const { return received_.load(); }
  long framesDropped() const { return dropped_.load(); }
  long framesProcessed() const { return processed_.load(); }
  bool isProcessing() const { return isProcessing_.load(); }
  // The size of the last segmentation input and the pools' remakes (worker-side
  // figures, read once the work is idle).
  int lastSegmentationRows() const { return lastSegmentationRows_.load(); }
  int poolsMade() const { return poolsMade_.load(); }

 private:
  struct Job {
    PixelBufferRef frame;
    std::shared_ptr<const CameraBackground> background;
    std::int64_t timeNs = 0;
  };
  void show(Shown shown);
  void work();
  // One frame with its effect; nothing when any step fails.
  std::shared_ptr<const BubbleBufferPool::Buffer> process(const PixelBuffer& frame, const CameraBackground& background);
  // The working picture over a backdrop that is the same for every frame, through
  // the refined mask, into the finished buffer.
  void blendOverBackdrop(const CameraBackground& background, const BubbleBufferPool::Buffer& working,
                         const GreyMask& mask, BubbleBufferPool::Buffer& output);

  // The working picture over a blur of its own background (the camera's pixels
  // weighted by how little of the person each holds), made at half size each frame
  // and drawn back up within the blend, into the finished buffer.
  void blendOverBlur(const BubbleBufferPool::Buffer& working, const GreyMask& mask, BubbleBufferPool::Buffer& output);

  std::shared_ptr<PersonSegmenter> segmenter_;
  SegmenterSource source_;  // the worker's, until it is asked
  // Replaced whole, never changed in place: a frame holds the one it read, and
  // reading it takes no copy (a picture's path would be copied on every frame).
  mutable std::mutex backgroundMutex_;
  std::shared_ptr<const CameraBackground> background_;
  mutable std::mutex shownMutex_;
  Shown shown_;
  std::shared_ptr<const std::function<void()>> onShown_;

  std::atomic<bool> isProcessing_{false};
  std::atomic<bool> effectsAvailable_;
  std::atomic<long> received_{0}, dropped_{0}, processed_{0};
  std::atomic<int> lastSegmentationRows_{0}, poolsMade_{0};
  std::atomic<int> displayWidth_{0}, displayHeight_{0};

  // The worker's own.
  std::unique_ptr<SegmentationSequence> sequence_;
  BubbleBufferPool workingPool_, visionPool_, outputPool_;
  std::unique_ptr<picture::ThreadPool> onThisThread_;  // the picture engine on this thread alone
  // A backdrop the same for every frame (a colour, a gradient, a picture), made
  // once for its background and size: 16-bit linear light, four words a pixel, top
  // row first, and the same as finished 8-bit pixels.
  struct Backdrop {
    CameraBackground background;
    int width = 0, height = 0;
    std::vector<std::uint16_t> words;
    std::vector<std::uint8_t> bytes;
  };
  Backdrop backdrop_;
  GreyMask mask_;     // the segmenter's mask, kept from frame to frame
  GreyMask refined_;  // the person's refined mask, kept from frame to frame
  std::vector<std::uint16_t> cameraWords_, mixedWords_;
  std::vector<float> maskRow_;
  MaskColumns maskColumns_;  // where the mask drawn up to the working width samples
  // The blur's half-size pictures (premultiplied floats, the two sides of each box
  // pass) and its result in 16-bit linear light, with the rows drawn up between;
  // the working picture in 16-bit linear light, made once for both passes.
  std::vector<float> halfA_, halfB_, columnSums_, maskRowBelow_;
  std::vector<std::uint16_t> halfWords_, frameWords_, blurRow_;
  std::vector<std::uint32_t> halfRowUp_;
  int failuresInARow_ = 0;

  std::mutex jobMutex_;
  std::condition_variable jobReady_;
  std::optional<Job> job_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace brevanto
