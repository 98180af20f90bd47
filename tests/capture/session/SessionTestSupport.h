#pragma once
// Stand-ins for the recording session's tests: a screen stream the test feeds and
// can make fail or hang, a pointer that never moves, a live transcriber that notes
// what it is given, and a feeder that hands the stream pictures and sound while a
// take records.

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <QFuture>
#include <QPromise>

#include "capture/screen/ScreenSourceTestSupport.h"
#include "capture/screen/ScreenStream.h"
#include "capture/session/LiveTranscription.h"
#include "capture/tracks/TrackTestSupport.h"

namespace brevanto::testing {

// What the test controls of every stream the session makes.
struct StreamControl {
  std::mutex mutex;
  SerialQueue* screenQueue = nullptr;
  ScreenStream::ScreenHandler screen;
  std::map<ScreenStream::OutputType, std::pair<SerialQueue*, ScreenStream::AudioHandler>> audio;
  std::function<void(const std::string&)> didStop;
  std::atomic<int> made{0}, starts{0}, stops{0};
  std::atomic<bool> failStart{false}, hangStart{false}, hangStop{false};
  // Hung calls wait for the gate; releasing lets them go and sets a new gate.
  std::shared_ptr<QPromise<void>> gate = closedGate();

  static std::shared_ptr<QPromise<void>> closedGate() {
    auto g = std::make_shared<QPromise<void>>();
    g->start();
    return g;
  }
  void release() {
    std::lock_guard lock(mutex);
    gate->finish();
    gate = closedGate();
  }
  QFuture<void> hung() {
    std::lock_guard lock(mutex);
    return gate->future();
  }

  void pushPicture(HostTime t, std::uint8_t grey = 100) {
    std::lock_guard lock(mutex);
    if (!screen) return;
    screenQueue->async([handler = screen, picture = screenPicture(64, 36, grey), t] {
      handler({ScreenSample::Status::complete, picture, t});
    });
  }
  void pushSound(ScreenStream::OutputType type, HostTime t, int channels = 1) {
    std::lock_guard lock(mutex);
    const auto it = audio.find(type);
    if (it == audio.end()) return;
    auto buffer = std::make_shared<AudioSampleBuffer>(*tone({48'000, channels, CaptureSampleType::float32}, 480));
    buffer->presentationTime = t;
    it->second.first->async([handler = it->second.second, buffer] { handler(buffer); });
  }
};

class ControlledStream : public ScreenStream {
 public:
  explicit ControlledStream(std::shared_ptr<StreamControl> control) : control_(std::move(control)) { ++control_->made; }
  ~ControlledStream() override {
    // Its source's queues go with it: nothing is pushed there any more.
    std::lock_guard lock(control_->mutex);
    control_->screen = nullptr;
    control_->screenQueue = nullptr;
    control_->audio.clear();
  }
  void addScreenOutput(SerialQueue& queue, ScreenHandler handler) override {
    std::lock_guard lock(control_->mutex);
    control_->screenQueue = &queue;
    control_->screen = std::move(handler);
  }
  void addAudioOutput(OutputType type, SerialQueue& queue, AudioHandler handler) override {
    std::lock_guard lock(control_->mutex);
    control_->audio[type] = {&queue, std::move(handler)};
  }
  QFuture<void> startCapture() override {
    ++control_->starts;
    if (control_->failStart) return QtFuture::makeExceptionalFuture(std::make_exception_ptr(ScreenUnavailable()));
    if (control_->hangStart) return control_->hung();
    return QtFuture::makeReadyFuture();
  }
  QFuture<void> stopCapture() override {
    ++control_->stops;
    if (control_->hangStop) return control_->hung();
    return QtFuture::makeReadyFuture();
  }
  QFuture<void> updateContentFilter(const CaptureTarget::Filter&) override { return QtFuture::makeReadyFuture(); }

 private:
  std::shared_ptr<StreamControl> control_;
};

// A pointer that is watched but never moves.
class StillPointer : public PointerSource {
 public:
  bool start(std::function<void(const PointerEvent&)>) override { return true; }
  void stop() override {}
  std::optional<CursorShape> currentCursor() override { return std::nullopt; }
};

struct LiveNotes {
  std::atomic<long> frames{0};
  std::atomic<int> appends{0};
  std::atomic<bool> finished{false}, cancelled{false};
  std::optional<Transcript> transcript;  // what finish() gives
};

class NotingLiveTranscription : public LiveTranscription {
 public:
  explicit NotingLiveTranscription(std::shared_ptr<LiveNotes> notes) : notes_(std::move(notes)) {}
  void append(const MicrophoneSamples& samples) noexcept override {
    ++notes_->appends;
    notes_->frames += static_cast<long>(samples.frames);
  }
  std::optional<Transcript> finish(const std::filesystem::path&) override {
    notes_->finished = true;
    return notes_->cancelled ? std::nullopt : notes_->transcript;
  }
  void cancel() override { notes_->cancelled = true; }

 private:
  std::shared_ptr<LiveNotes> notes_;
};

// Hands the stream a picture every 20 ms and a 10 ms buffer of the microphone and
// of the system's sound every 10 ms, stamped now, while it lives.
class Feeder {
 public:
  explicit Feeder(std::shared_ptr<StreamControl> control)
      : thread_([control = std::move(control)](std::stop_token stop) {
          int k = 0;
          while (!stop.stop_requested()) {
            const HostTime now = hostTimeNow();
            if (k % 2 == 0) control->pushPicture(now, static_cast<std::uint8_t>(40 + k % 150));
            control->pushSound(ScreenStream::OutputType::microphone, now);
            control->pushSound(ScreenStream::OutputType::audio, now, 2);
            ++k;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}

 private:
  std::jthread thread_;
};

}  // namespace brevanto::testing
