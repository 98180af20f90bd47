#include "capture/screen/StreamSound.h"

#include <chrono>

#include "log/Log.h"

namespace brevanto {

namespace {

// How long a start waits for the first sound of each input. A sound server may
// take a second or two to hand out an input's first samples (these null sinks do);
// one that never does is not waited for beyond this, and its track starts late.
constexpr auto kSoundStartLimit = std::chrono::seconds(5);

}  // namespace

void StreamSound::addOutput(ScreenStream::OutputType type, SerialQueue& queue, ScreenStream::AudioHandler handler) {
  if (type == ScreenStream::OutputType::screen) throw Error("A sound output can't take the screen's pictures.");
  if (audio_ == nullptr) throw Error("This computer's sound can't be recorded.");
  outputs_.push_back({type, &queue, std::move(handler)});
}

void StreamSound::open(const StreamConfiguration& configuration) {
  for (const auto& output : outputs_) {
    TakeAudioInput input;
    input.kind = output.type == ScreenStream::OutputType::audio ? TakeAudioInput::Kind::systemOutput
                                                                : TakeAudioInput::Kind::microphone;
    if (output.type == ScreenStream::OutputType::microphone) input.id = configuration.microphoneID.value_or("");
    input.sampleRate = configuration.sampleRate;
    input.channels = configuration.channelCount;
    captures_.push_back(audio_->captureForTake(
        input, [this, first = std::make_shared<std::once_flag>(), queue = output.queue, handler = output.handler,
                rate = input.sampleRate](std::span<const std::byte> data, int channels, HostTime firstSample) {
          std::call_once(*first, [this] {
            {
              std::lock_guard lock(mutex_);
              ++started_;
            }
            came_.notify_all();
          });
          auto buffer = std::make_shared<AudioSampleBuffer>();
          buffer->format = CaptureAudioFormat{double(rate), channels, CaptureSampleType::float32};
          const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
          buffer->data.assign(bytes, bytes + data.size());
          buffer->presentationTime = firstSample;
          queue->async([handler, buffer = AudioBufferRef(std::move(buffer))] { handler(buffer); });
        }));
  }
}

void StreamSound::waitForFirstSound() {
  std::unique_lock lock(mutex_);
  if (came_.wait_for(lock, kSoundStartLimit, [this] { return started_ >= captures_.size(); })) return;
  qCWarning(Log::capture, "The sound had not started %lld s after it was opened: the take starts without it",
            static_cast<long long>(kSoundStartLimit.count()));
}

void StreamSound::close() { captures_.clear(); }

}  // namespace brevanto
