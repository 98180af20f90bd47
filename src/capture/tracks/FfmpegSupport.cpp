/*
 * Translates capture sample types into FFmpeg's and builds resamplers that are already
 * initialised, giving null when any step fails.
 */
#include "capture/tracks/FfmpegSupport.h"

extern "C" {
#include <libavutil/error.h>
}

namespace brevanto::ffmpeg {

AVSampleFormat sampleFormat(CaptureSampleType type) {
  switch (type) {
    // The packed formats, not the planar ones: samples are interleaved, so one data plane holds
    // all channels.
    case CaptureSampleType::float32:
      return AV_SAMPLE_FMT_FLT;
    case CaptureSampleType::int16:
      return AV_SAMPLE_FMT_S16;
    case CaptureSampleType::int32:
      return AV_SAMPLE_FMT_S32;
  }
  return AV_SAMPLE_FMT_NONE;
}

ResamplerPtr makeResampler(int fromRate, int fromChannels, AVSampleFormat fromFormat, int toRate, int toChannels,
                           AVSampleFormat toFormat) {
  if (fromRate <= 0 || toRate <= 0 || fromChannels <= 0 || toChannels <= 0) return nullptr;
  AVChannelLayout from{}, to{};
  av_channel_layout_default(&from, fromChannels);
  av_channel_layout_default(&to, toChannels);
  SwrContext* raw = nullptr;
  const int made = swr_alloc_set_opts2(&raw, &to, toFormat, toRate, &from, fromFormat, fromRate, 0, nullptr);
  // The resampler has its own copies of the layouts, so these can go whether or not it was made.
  av_channel_layout_uninit(&from);
  av_channel_layout_uninit(&to);
  // Taken over before the checks, so the early return needs no clean-up of its own.
  ResamplerPtr resampler(raw);
  if (made < 0 || !resampler || swr_init(resampler.get()) < 0) return nullptr;
  return resampler;
}

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace brevanto::ffmpeg
