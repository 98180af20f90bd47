/*
 * Adapts the speech services' LiveTranscriber to the interface the recording session calls. The
 * maker builds a new transcriber for each call, and the adapter owns it, rewraps microphone
 * samples for it and forwards finish and cancel.
 */
#include "app/LiveTranscriptionMaker.h"

#include "app/SpeechSetup.h"

namespace brevanto {

namespace {

class SpeechLiveTranscription : public LiveTranscription {
 public:
  explicit SpeechLiveTranscription(std::unique_ptr<LiveTranscriber> live) : live_(std::move(live)) {}

  void append(const MicrophoneSamples& samples) noexcept override {
    // Samples without data or with an unsupported channel count are dropped silently, since this
    // call can't throw or return an error.
    if (samples.data == nullptr || samples.channels < 1 || samples.channels > AudioBuffer::maxChannels) return;
    AudioBuffer buffer;
    buffer.format.sampleRate = samples.sampleRate;
    buffer.format.channels = samples.channels;
    buffer.format.sampleType = samples.type == MicrophoneSamples::Type::int16 ? AudioFormat::SampleType::int16
                                                                              : AudioFormat::SampleType::float32;
    // Interleaved channels share one block, so plane 0 is enough: 480 stereo frames are 960 values
    // behind one pointer, which is borrowed, not copied.
    buffer.format.interleaved = true;
    buffer.frames = samples.frames;
    buffer.planes[0] = samples.data;
    live_->append(buffer, samples.atMs);
  }
  std::optional<Transcript> finish(const std::filesystem::path& microphoneFile) override {
    return live_->finish(microphoneFile);
  }
  void cancel() override { live_->cancel(); }

 private:
  std::unique_ptr<LiveTranscriber> live_;
};

}  // namespace

MakeLiveTranscription liveTranscriptionMaker(const Settings& settings, std::filesystem::path supportFolder) {
  // The settings are captured by reference and the folder by value, so only the settings have to
  // outlive the maker.
  return [&settings, supportFolder = std::move(supportFolder)]() -> std::unique_ptr<LiveTranscription> {
    return std::make_unique<SpeechLiveTranscription>(
        LiveTranscriber::start(liveTranscriberEnvironment(settings, supportFolder)));
  };
}

}  // namespace brevanto
