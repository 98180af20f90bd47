/*
 * Lets a test play the part of the screen: the factory returns streams that record what they are
 * given in a Shared block, which the test holds too. Outputs registered there are later looked up
 * by push(), which delivers sound on the queue the output named. Shared belongs to both sides, so
 * the test can still read it after the stream is gone.
 */
#pragma once
// Stand-ins for the screen source's tests: a stream that hands the test its
// outputs, screen pictures in the grabber's BGRA form, and the times of a track
// file's frames.

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <QFuture>

#include "capture/screen/ScreenStream.h"
#include "support/MediaFiles.h"

namespace brevanto::testing {

// A BGRA picture of one colour.
inline PixelBufferRef screenPicture(int width, int height, std::uint8_t grey) {
  auto memory = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width) * height * 4, grey);
  auto* picture = new PixelBuffer(width, height, width * 4, memory->data());
  // The deleter's copy of `memory` keeps the pixels alive as long as the last reference to the
  // picture, which only points into them.
  return PixelBufferRef(picture, [memory](const PixelBuffer* p) { delete p; });
}

class FakeStream : public ScreenStream {
 public:
  struct Shared {
    std::mutex mutex;
    std::vector<OutputType> outputs;
    std::map<OutputType, std::pair<SerialQueue*, ScreenHandler>> screen;
    std::map<OutputType, std::pair<SerialQueue*, AudioHandler>> audio;
    std::vector<CaptureTarget::Filter> filters;
    StreamConfiguration configuration;
    std::function<void(const std::string&)> didStop;
    std::atomic<int> stops{0};
    std::atomic<int> failUpdates{0};  // this many filter updates fail first
    bool failStart = false;
  };

  explicit FakeStream(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void addScreenOutput(SerialQueue& queue, ScreenHandler handler) override {
    std::lock_guard lock(shared_->mutex);
    shared_->outputs.push_back(OutputType::screen);
    // Registering the same type again replaces its handler here but adds a second entry to
    // `outputs`, which keeps the order of registration.
    shared_->screen[OutputType::screen] = {&queue, std::move(handler)};
  }
  void addAudioOutput(OutputType type, SerialQueue& queue, AudioHandler handler) override {
    std::lock_guard lock(shared_->mutex);
    shared_->outputs.push_back(type);
    shared_->audio[type] = {&queue, std::move(handler)};
  }
  QFuture<void> startCapture() override {
    // The failure travels in the future, not as a throw from the call.
    if (shared_->failStart) return QtFuture::makeExceptionalFuture(std::make_exception_ptr(Error("no screen")));
    return QtFuture::makeReadyFuture();
  }
  QFuture<void> stopCapture() override {
    ++shared_->stops;
    return QtFuture::makeReadyFuture();
  }
  QFuture<void> updateContentFilter(const CaptureTarget::Filter& filter) override {
    // With failUpdates at 2, two calls are refused and leave no trace in `filters`; the third is
    // recorded.
    if (shared_->failUpdates.load() > 0) {
      --shared_->failUpdates;
      return QtFuture::makeExceptionalFuture(std::make_exception_ptr(Error("refused")));
    }
    std::lock_guard lock(shared_->mutex);
    shared_->filters.push_back(filter);
    return QtFuture::makeReadyFuture();
  }

  static ScreenStreamFactory factory(std::shared_ptr<Shared> shared) {
    return [shared](const CaptureTarget::Filter&, const StreamConfiguration& configuration,
                    std::function<void(const std::string&)> didStop) -> std::unique_ptr<ScreenStream> {
      shared->configuration = configuration;
      shared->didStop = std::move(didStop);
      return std::make_unique<FakeStream>(shared);
    };
  }

  // Hands a sample to the output as a stream would: on the output's queue.
  static void push(Shared& shared, OutputType type, AudioBufferRef buffer) {
    std::lock_guard lock(shared.mutex);
    // Copies are taken under the lock, so the queued task needs nothing from Shared later. A type
    // with no registered output makes at() throw.
    auto [queue, handler] = shared.audio.at(type);
    queue->async([handler, buffer] { handler(buffer); });
  }

 private:
  std::shared_ptr<Shared> shared_;
};

// The presentation times of a file's video frames, in seconds.
inline std::vector<double> frameTimes(const std::filesystem::path& file) {
  const auto probe = ffprobe(file, {"-select_streams", "v", "-show_entries", "frame=pts_time"});
  std::vector<double> times;
  // ffprobe gives pts_time as text, hence the conversion.
  for (const auto& frame : probe["frames"]) times.push_back(std::stod(frame["pts_time"].get<std::string>()));
  return times;
}

}  // namespace brevanto::testing
