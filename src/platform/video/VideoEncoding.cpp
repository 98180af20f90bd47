/*
 * Sets up FFmpeg video encoding for H.264, HEVC and ProRes. One setup yields both an encoder
 * context and the four-character tag for its stream, so the two agree on codec and profile. The
 * context is returned unopened, and frames take their format, size and colour from it.
 */
#include "platform/video/VideoEncoding.h"

#include <string>

#include "platform/video/MediaComposition.h"

namespace brevanto {

namespace {

// The first character lands in the lowest byte: "avc1" becomes 0x31637661. The array of five
// counts the closing zero.
constexpr std::uint32_t fourCC(const char (&code)[5]) {
  return static_cast<std::uint32_t>(code[0]) | static_cast<std::uint32_t>(code[1]) << 8 |
         static_cast<std::uint32_t>(code[2]) << 16 | static_cast<std::uint32_t>(code[3]) << 24;
}

}  // namespace

const char* encoderName(VideoEncoderKind kind) {
  switch (kind) {
    case VideoEncoderKind::h264:
      return "libx264";
    case VideoEncoderKind::hevc:
      return "libx265";
    case VideoEncoderKind::proRes:
      return "prores_ks";
  }
  return "";
}

ffmpeg::CodecPtr makeVideoEncoder(const VideoEncoderSetup& setup) {
  const char* name = encoderName(setup.kind);
  const AVCodec* encoder = avcodec_find_encoder_by_name(name);
  if (encoder == nullptr) throw MediaError(std::string("No ") + name + " encoder in this FFmpeg");
  if (setup.width <= 0 || setup.height <= 0 || setup.fps <= 0 || setup.timeBase.num <= 0 || setup.timeBase.den <= 0)
    throw MediaError("The video size or rate is not valid");
  // Owned from here on, so a later throw frees the context.
  ffmpeg::CodecPtr codec(avcodec_alloc_context3(encoder));
  if (!codec) throw MediaError("Out of memory for the video encoder");
  AVCodecContext* c = codec.get();
  c->width = setup.width;
  c->height = setup.height;
  c->sample_aspect_ratio = {1, 1};
  // The unit timestamps count in, set apart from the frame rate, so a frame may last several
  // ticks.
  c->time_base = setup.timeBase;
  c->framerate = {setup.fps, 1};
  // These only label the stream; the pixels must already be BT.709 in limited range, as nothing
  // here converts them.
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_range = AVCOL_RANGE_MPEG;
  // As many threads as the encoder finds useful: a context's default is one, which
  // leaves x265 a single frame in flight.
  c->thread_count = 0;
  if (setup.kind == VideoEncoderKind::proRes) {
    c->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    c->profile = setup.proRes == ProResProfile::proxy ? FF_PROFILE_PRORES_PROXY : FF_PROFILE_PRORES_STANDARD;
  } else {
    c->pix_fmt = AV_PIX_FMT_YUV420P;
  }
  return codec;
}

std::uint32_t sampleEntryTag(const VideoEncoderSetup& setup) {
  switch (setup.kind) {
    case VideoEncoderKind::h264:
      return fourCC("avc1");
    case VideoEncoderKind::hevc:
      return fourCC("hvc1");
    case VideoEncoderKind::proRes:
      // Must follow the same proxy or standard choice as the profile in makeVideoEncoder.
      return setup.proRes == ProResProfile::proxy ? fourCC("apco") : fourCC("apcn");
  }
  return 0;
}

// Expects a frame that holds no buffers yet, since the allocation would leak earlier ones.
void prepareVideoFrame(AVFrame* frame, const AVCodecContext* encoder) {
  frame->format = encoder->pix_fmt;
  frame->width = encoder->width;
  frame->height = encoder->height;
  frame->color_primaries = encoder->color_primaries;
  frame->color_trc = encoder->color_trc;
  frame->colorspace = encoder->colorspace;
  frame->color_range = encoder->color_range;
  // Comes last because the buffer sizes follow from the format and size. With alignment 0 FFmpeg
  // picks the padding, so step through rows by linesize, not width.
  if (av_frame_get_buffer(frame, 0) < 0) throw MediaError("Out of memory for a frame");
}

}  // namespace brevanto
