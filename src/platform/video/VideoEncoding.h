#pragma once
// Thread: any. What every writer of video through FFmpeg shares: owning pointers for
// its objects, and encoders set up the one way the program writes pictures:
// BT.709 colour (primaries, transfer and matrix, video range) on the encoder and on
// every frame, as many threads as the encoder finds useful, and the sample-entry tag
// each codec is stored under.

#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace brevanto {

namespace ffmpeg {

struct FreeCodec {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FreeFrame {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FreePacket {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FreeScaler {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using CodecPtr = std::unique_ptr<AVCodecContext, FreeCodec>;
using FramePtr = std::unique_ptr<AVFrame, FreeFrame>;
using PacketPtr = std::unique_ptr<AVPacket, FreePacket>;
using ScalerPtr = std::unique_ptr<SwsContext, FreeScaler>;

}  // namespace ffmpeg

enum class VideoEncoderKind { h264, hevc, proRes };
enum class ProResProfile { proxy, standard };

struct VideoEncoderSetup {
  VideoEncoderKind kind = VideoEncoderKind::h264;
  int width = 0;
  int height = 0;
  int fps = 0;
  AVRational timeBase{0, 1};
  ProResProfile proRes = ProResProfile::standard;  // ProRes only
};

// FFmpeg's name of the encoder: libx264, libx265 or prores_ks.
const char* encoderName(VideoEncoderKind kind);

// An encoder context for the setup, not yet opened: size, square pixels, time base
// and frame rate, BT.709, threads, and the pixel format of the kind (8-bit 4:2:0;
// ProRes 10-bit 4:2:2 with its profile). Throws MediaError when this FFmpeg lacks
// the encoder or the size or rate is not valid.
ffmpeg::CodecPtr makeVideoEncoder(const VideoEncoderSetup& setup);

// The four-character code the movie stores the codec under ("avc1", "hvc1" so that
// every player takes HEVC, the ProRes profile's own code).
std::uint32_t sampleEntryTag(const VideoEncoderSetup& setup);

// Gives an empty frame the encoder's pixel format, size and colour tags (ProRes
// takes its colour from the frames) and its pixel memory. Throws MediaError.
void prepareVideoFrame(AVFrame* frame, const AVCodecContext* encoder);

}  // namespace brevanto
