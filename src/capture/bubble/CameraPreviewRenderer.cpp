#include "capture/bubble/CameraPreviewRenderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "looks/PersonMatte.h"
#include "picture/Convert.h"
#include "picture/Rgba8.h"
#include "picture/ThreadPool.h"
#include "platform/segmentation/OpenCVThreads.h"
#include "platform/segmentation/PersonSegmenter.h"

namespace brevanto {

namespace {

// A side scaled down to at most `most` rows, never up; whole pixels from the origin.
std::pair<int, int> scaledTo(int width, int height, int most) {
  const double s = std::min(double(most) / height, 1.0);
  return {std::max(1, int(std::floor(width * s))), std::max(1, int(std::floor(height * s)))};
}

RgbaView viewOf(const BubbleBufferPool::Buffer& b) { return {b.width, b.height, b.bytesPerRow, b.bytes.data()}; }

}  // namespace

std::shared_ptr<BubbleBufferPool::Buffer> BubbleBufferPool::buffer(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  if (buffers_.empty() || width != width_ || height != height_) {
    buffers_.clear();
    width_ = width;
    height_ = height;
    ++made_;
    for (int i = 0; i < kLeastBuffers; ++i) {
      auto b = std::make_shared<Buffer>();
      b->width = width;
      b->height = height;
      b->bytesPerRow = std::ptrdiff_t(width) * 4;
      b->bytes.resize(std::size_t(b->bytesPerRow) * std::size_t(height));
      buffers_.push_back(std::move(b));
    }
  }
  for (const auto& b : buffers_)
    if (b.use_count() == 1) return b;
  return nullptr;
}

CameraPreviewRenderer::CameraPreviewRenderer(std::shared_ptr<PersonSegmenter> segmenter)
    : segmenter_(std::move(segmenter)),
      effectsAvailable_(segmenter_ != nullptr),
      onThisThread_(std::make_unique<picture::ThreadPool>(1)) {
  worker_ = std::thread([this] { work(); });
}

std::shared_ptr<CameraPreviewRenderer> CameraPreviewRenderer::withSegmenterFrom(SegmenterSource source) {
  auto renderer = std::make_shared<CameraPreviewRenderer>(nullptr);
  {
    std::lock_guard lock(renderer->jobMutex_);
    renderer->source_ = std::move(source);
  }
  renderer->effectsAvailable_ = renderer->source_ != nullptr;
  return renderer;
}

CameraPreviewRenderer::~CameraPreviewRenderer() {
  {
    std::lock_guard lock(jobMutex_);
    stopping_ = true;
  }
  jobReady_.notify_all();
  worker_.join();
}

void CameraPreviewRenderer::setBackground(const CameraBackground& background) {
  std::lock_guard lock(backgroundMutex_);
  background_ = background;
}

void CameraPreviewRenderer::setDisplaySize(int width, int height) {
  displayWidth_ = std::max(0, width);
  displayHeight_ = std::max(0, height);
}

CameraBackground CameraPreviewRenderer::background() const {
  std::lock_guard lock(backgroundMutex_);
  return background_;
}

CameraPreviewRenderer::Shown CameraPreviewRenderer::newest() const {
  std::lock_guard lock(shownMutex_);
  return shown_;
}

void CameraPreviewRenderer::setOnShown(std::function<void()> onShown) {
  std::lock_guard lock(shownMutex_);
  onShown_ = std::move(onShown);
}

void CameraPreviewRenderer::show(Shown shown) {
  std::function<void()> tell;
  {
    std::lock_guard lock(shownMutex_);
    shown_ = std::move(shown);
    tell = onShown_;
  }
  if (tell) tell();
}

void CameraPreviewRenderer::consume(const CameraSample& sample, std::int64_t) {
  ++received_;
  const CameraBackground background = this->background();
  if (!sample.pixelBuffer) return;
  if (background.isNone() || !effectsAvailable_.load()) {
    show({sample.pixelBuffer, nullptr, sample.presentationTimeNs});
    return;
  }
  bool idle = false;
  if (!isProcessing_.compare_exchange_strong(idle, true)) {
    ++dropped_;
    return;
  }
  {
    std::lock_guard lock(jobMutex_);
    job_ = Job{sample.pixelBuffer, background, sample.presentationTimeNs};
  }
  jobReady_.notify_one();
}

void CameraPreviewRenderer::work() {
  // A frame's effect is a few milliseconds of work cut into many small jobs: on
  // this thread alone it costs far less processor time than spread over every core
  // (each job waking the pools' threads, which then idle), and keeps the cores for
  // the recording beside it.
  const OpenCVOnThisThread openCVHere;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(jobMutex_);
      jobReady_.wait(lock, [this] { return stopping_ || job_.has_value(); });
      if (stopping_) return;
      job = std::move(*job_);
      job_.reset();
    }
    if (!segmenter_ && source_) {
      segmenter_ = std::exchange(source_, nullptr)();
      if (!segmenter_) {
        effectsAvailable_ = false;
        show({job.frame, nullptr, job.timeNs});
        isProcessing_.store(false);
        continue;
      }
    }
    auto picture = process(*job.frame, job.background);
    if (picture) {
      failuresInARow_ = 0;
      ++processed_;
      show({nullptr, std::move(picture), job.timeNs});
    } else if (++failuresInARow_ >= kFailuresBeforeGivingUp) {
      // From here on frames pass through: the bubble keeps moving without the effect.
      effectsAvailable_ = false;
      show({job.frame, nullptr, job.timeNs});
    }
    isProcessing_.store(false);
  }
}

std::shared_ptr<const BubbleBufferPool::Buffer> CameraPreviewRenderer::process(const PixelBuffer& frame,
                                                                               const CameraBackground& background) {
  if (!segmenter_) return nullptr;
  int mostRows = kMostRows;
  if (const int dw = displayWidth_.load(), dh = displayHeight_.load(); dw > 0 && dh > 0 && frame.width() > 0) {
    // Filling the display with the aspect kept takes its height, or more rows when
    // the display is wider than the frame.
    const double rows = std::max(double(dh), double(dw) * frame.height() / frame.width());
    mostRows = std::clamp(int(std::ceil(rows)), 1, kMostRows);
  }
  const auto [w1, h1] = scaledTo(frame.width(), frame.height(), mostRows);
  const auto [w2, h2] = scaledTo(w1, h1, kMostSegmentationRows);
  const int made = workingPool_.poolsMade() + visionPool_.poolsMade() + outputPool_.poolsMade();
  const auto working = workingPool_.buffer(w1, h1);
  // At the working size already: the person is found on the working picture itself.
  const bool sameVision = w2 == w1 && h2 == h1;
  const auto vision = sameVision ? working : visionPool_.buffer(w2, h2);
  const auto output = outputPool_.buffer(w1, h1);
  poolsMade_.fetch_add(workingPool_.poolsMade() + visionPool_.poolsMade() + outputPool_.poolsMade() - made);
  if (!working || !vision || !output) return nullptr;

  // Shrinking the planes before converting them costs a fraction of the scaler's
  // conversion at full size (about 1.5 against 5.6 ms for a 720p camera frame).
  if (frame.format() == PixelBuffer::Format::nv12)
    shrinkNv12Picture(
        {frame.width(), frame.height(), frame.luma(), frame.lumaStride(), frame.chroma(), frame.chromaStride()}, w1, h1,
        working->bytes.data(), working->bytesPerRow);
  else
    shrinkPicture({frame.width(), frame.height(), frame.lumaStride(), frame.luma()}, true, w1, h1,
                  working->bytes.data(), working->bytesPerRow);
  if (!sameVision) shrinkPicture(viewOf(*working), false, w2, h2, vision->bytes.data(), vision->bytesPerRow);
  lastSegmentationRows_ = h2;

  if (!sequence_) sequence_ = segmenter_->startSequence(SegmentationQuality::balanced);
  if (!sequence_) return nullptr;
  const auto mask = sequence_->segment(viewOf(*vision));
  if (!mask) return nullptr;

  CameraBackground behind = background;
  // A picture that cannot be read puts nothing behind the person.
  if (const auto* image = std::get_if<CameraBackground::Image>(&behind.value))
    if (!loadBackgroundPicture(image->path)) behind = {};
  const picture::Rect extent{0, 0, double(w1), double(h1)};
  const picture::Picture matte = refinePersonMask(*mask, viewOf(*vision), double(h2) / h1, extent);
  if (matte.isEmpty()) return nullptr;
  const picture::Picture camera = picture::rgba8Picture({w1, h1, working->bytesPerRow, working->bytes.data(), working});
  // Straight into the finished buffer: no picture of floats in between.
  picture::renderRgba8(applyCameraBackground(behind, camera, matte), {0, 0, w1, h1}, output->bytes.data(),
                       output->bytesPerRow, *onThisThread_);
  return output;
}

}  // namespace brevanto
