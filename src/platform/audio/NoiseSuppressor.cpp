#include "platform/audio/NoiseSuppressor.h"

#include <fmt/format.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

namespace brevanto {

NoiseSuppressor::NoiseSuppressor(int channels) : channels_(channels) {
  if (channels <= 0 || channels > kMostChannels)
    throw NoiseSuppressorUnavailable(
        fmt::format("Noise suppression takes 1 to {} channels, not {}.", kMostChannels, channels));
  webrtc::Config config;
  config.Set<webrtc::ExperimentalNs>(new webrtc::ExperimentalNs(true));  // transient suppression
  apm_.reset(webrtc::AudioProcessing::Create(config));
  if (!apm_) throw NoiseSuppressorUnavailable("The noise suppressor could not be made.");
  const bool ready =
      apm_->high_pass_filter()->Enable(true) == webrtc::AudioProcessing::kNoError &&
      apm_->noise_suppression()->set_level(webrtc::NoiseSuppression::kVeryHigh) == webrtc::AudioProcessing::kNoError &&
      apm_->noise_suppression()->Enable(true) == webrtc::AudioProcessing::kNoError;
  if (!ready) throw NoiseSuppressorUnavailable("The noise suppressor could not be set up.");
}

NoiseSuppressor::~NoiseSuppressor() = default;

void NoiseSuppressor::process(const float* const* in, float* const* out) {
  // An offline file has no keyboard to listen to: every frame counts as typed, so
  // the transient suppressor stays on and takes clicks wherever they come.
  apm_->set_stream_key_pressed(true);
  const webrtc::StreamConfig config(kSampleRate, static_cast<std::size_t>(channels_));
  const int e = apm_->ProcessStream(in, config, config, out);
  if (e != webrtc::AudioProcessing::kNoError) throw AudioError(fmt::format("noise suppression failed ({})", e));
}

}  // namespace brevanto
