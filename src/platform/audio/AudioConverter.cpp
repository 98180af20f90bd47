/*
 * Runs linear PCM through one libswresample context, set up once for a fixed pair of formats. The
 * constructor checks both formats, then builds and initialises the context. convert() and drain()
 * share it, so samples held back from one buffer come out in a later call. Buffers must therefore
 * arrive in stream order, with drain() after the last.
 */
#include "platform/audio/AudioConverter.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include "platform/audio/PcmAudioFile.h"

namespace brevanto {

namespace {

AVSampleFormat sampleFormat(const AudioFormat& f) {
  // One channel fills a single plane either way, so mono takes the packed format even when not
  // marked interleaved.
  const bool planar = !f.interleaved && f.channels > 1;
  if (f.sampleType == AudioFormat::SampleType::int16) return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
  return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
}

bool usable(const AudioFormat& f) {
  // The channel limit matches the size of AudioBuffer::planes; whole rates up to a million survive
  // the casts to int below. A NaN rate fails the comparisons and is refused.
  return f.channels >= 1 && f.channels <= AudioBuffer::maxChannels && f.sampleRate >= 1 && f.sampleRate <= 1e6 &&
         f.sampleRate == std::floor(f.sampleRate);
}

}  // namespace

AudioConverter::AudioConverter(const AudioFormat& from, const AudioFormat& to) : from_(from), to_(to) {
  if (!usable(from) || !usable(to))
    throw AudioError(fmt::format("Audio of {} Hz with {} channels cannot be converted to {} Hz with {} channels.",
                                 from.sampleRate, from.channels, to.sampleRate, to.channels));
  AVChannelLayout in{};
  AVChannelLayout out{};
  av_channel_layout_default(&in, from.channels);
  av_channel_layout_default(&out, to.channels);
  int e = swr_alloc_set_opts2(&context_, &out, sampleFormat(to), static_cast<int>(to.sampleRate), &in,
                              sampleFormat(from), static_cast<int>(from.sampleRate), 0, nullptr);
  if (e >= 0 && to.channels == 1 && from.channels > 1) {
    // The average, as the file reader mixes: a voice keeps its level and never clips.
    const std::vector<double> matrix(static_cast<std::size_t>(from.channels), 1.0 / from.channels);
    // One output row with a weight per input channel: stereo gets 0.5 and 0.5, so 0.8 and 0.4 give
    // 0.6. It must be set before swr_init().
    e = swr_set_matrix(context_, matrix.data(), from.channels);
  }
  if (e >= 0) e = swr_init(context_);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (e < 0) {
    // The destructor does not run when a constructor throws, so the context is freed here.
    swr_free(&context_);
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(e, reason, sizeof reason);
    throw AudioError(fmt::format("The audio converter could not be made ({}).", reason));
  }
}

AudioConverter::~AudioConverter() { swr_free(&context_); }

std::size_t AudioConverter::capacityFor(std::size_t frames) const {
  const int bound = swr_get_out_samples(context_, static_cast<int>(frames));
  // An error code from the resampler is negative and becomes 0 here.
  return bound > 0 ? static_cast<std::size_t>(bound) : 0;
}

std::size_t AudioConverter::convert(const AudioBuffer& buffer, void* out, std::size_t capacity) {
  if (buffer.format != from_) throw AudioError("The audio buffer is not in the converter's format.");
  auto* target = static_cast<std::uint8_t*>(out);
  const int made =
      swr_convert(context_, &target, static_cast<int>(capacity),
                  const_cast<const std::uint8_t**>(reinterpret_cast<const std::uint8_t* const*>(buffer.planes.data())),
                  static_cast<int>(buffer.frames));
  if (made < 0) throw AudioError("The audio could not be converted.");
  return static_cast<std::size_t>(made);
}

std::size_t AudioConverter::drain(void* out, std::size_t capacity) {
  auto* target = static_cast<std::uint8_t*>(out);
  // Null input with a count of 0 makes swr_convert() flush what it holds.
  const int made = swr_convert(context_, &target, static_cast<int>(capacity), nullptr, 0);
  if (made < 0) throw AudioError("The audio could not be converted.");
  return static_cast<std::size_t>(made);
}

}  // namespace brevanto
