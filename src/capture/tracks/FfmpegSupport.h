#pragma once
// Thread: any. What the track files share of FFmpeg: owning pointers for its
// resamplers, the sample formats of our audio buffers, and its error texts.

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "capture/tracks/AudioSampleBuffer.h"
#include "platform/video/VideoEncoding.h"  // the owning pointers of codecs, frames, packets and scalers

namespace brevanto::ffmpeg {

struct FreeResampler {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

using ResamplerPtr = std::unique_ptr<SwrContext, FreeResampler>;

AVSampleFormat sampleFormat(CaptureSampleType type);

// A converter between two interleaved or planar layouts with the default channel
// order for each count; none when FFmpeg refuses the pair.
ResamplerPtr makeResampler(int fromRate, int fromChannels, AVSampleFormat fromFormat, int toRate, int toChannels,
                           AVSampleFormat toFormat);

// FFmpeg's text for an error code.
std::string errorText(int code);

}  // namespace brevanto::ffmpeg
