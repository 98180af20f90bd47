#pragma once
// Thread: any. What the track files share of FFmpeg: owning pointers for its
// objects, the sample formats of our audio buffers, and its error texts.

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

namespace brevanto::ffmpeg {

struct FreeCodec {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FreeFrame {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FreePacket {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FreeResampler {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FreeScaler {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using CodecPtr = std::unique_ptr<AVCodecContext, FreeCodec>;
using FramePtr = std::unique_ptr<AVFrame, FreeFrame>;
using PacketPtr = std::unique_ptr<AVPacket, FreePacket>;
using ResamplerPtr = std::unique_ptr<SwrContext, FreeResampler>;
using ScalerPtr = std::unique_ptr<SwsContext, FreeScaler>;

AVSampleFormat sampleFormat(SampleType type);

// A converter between two interleaved or planar layouts with the default channel
// order for each count; none when FFmpeg refuses the pair.
ResamplerPtr makeResampler(int fromRate, int fromChannels, AVSampleFormat fromFormat, int toRate, int toChannels,
                           AVSampleFormat toFormat);

// FFmpeg's text for an error code.
std::string errorText(int code);

}  // namespace brevanto::ffmpeg
