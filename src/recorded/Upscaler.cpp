/*
 * Makes an enlarged copy of a movie in one pass on the calling thread. Packets read from the
 * source go to the decoder; each decoded frame is scaled, sharpened and encoded, while sound
 * packets skip all that and go straight to the muxer. At the end of the input the decoder is
 * emptied first and the encoder second, because the decoder's last frames still have to be
 * encoded. Then the trailer is written, the file closed and the destination's name given, in that
 * order. Failures travel as exceptions, and the owning objects release the FFmpeg contexts on the
 * way out.
 */
#include "recorded/Upscaler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/PartialFiles.h"
#include "platform/media/MediaInput.h"
#include "platform/video/VideoEncoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace brevanto {

namespace {

namespace fs = std::filesystem;

// Both limits apply to the source, so with a factor of 2 the result is at most 2560 × 1440.
constexpr int kLongestSide = 1280;
constexpr int kShortestSide = 720;
// Lanczos with three lobes.
constexpr double kLanczosTaps = 3;
// How much of the difference to a 3 × 3 blur goes back into the brightness.
constexpr int kSharpenPercent = 35;

// avformat_close_input frees the context as well as closing the file, and clears the pointer it is
// given, which here is the deleter's own copy.
struct FreeInput {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

[[noreturn]] void failWith(const std::string& doing, int error) {
  throw UpscaleError::failed(fmt::format("{} ({})", doing, ffmpegErrorText(error)));
}

// FFmpeg calls report failure as a negative code; zero and positive results pass.
void check(int result, const char* doing) {
  if (result < 0) failWith(doing, result);
}

// Attached pictures, such as cover art, are stored as video streams too, so they are skipped;
// otherwise a sound file with a cover would count as a movie. Returns -1 when no stream matches.
int firstStream(const AVFormatContext* in, AVMediaType type) {
  for (unsigned i = 0; i < in->nb_streams; ++i)
    if (in->streams[i]->codecpar->codec_type == type &&
        (in->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
      return static_cast<int>(i);
  return -1;
}

// The matrix that turns the source's YUV into RGB. A stream that doesn't name one is judged by its
// height: an untagged 640 × 480 clip is read as BT.601, a 1280 × 720 one as BT.709. A wrong choice
// would shift the colours.
int swsMatrix(AVColorSpace space, int height) {
  switch (space) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
}

// The movie's partial file, or the sentence when the folder takes none.
PartialFile partialFileFor(const fs::path& destination) {
  try {
    return PartialFile(destination);
  } catch (const std::system_error& e) {
    // A bare file name has no parent path, so the message names the current folder instead of an
    // empty one.
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    throw MediaError(fmt::format("Could not write into {}: {}.", folder.string(), std::strerror(e.code().value())));
  }
}

// The muxer's file, closed (and its context freed) on every way out.
class Output {
 public:
  explicit Output(const fs::path& file) {
    check(avformat_alloc_output_context2(&mux_, nullptr, "mov", file.c_str()), "output");
    check(avio_open(&mux_->pb, file.c_str(), AVIO_FLAG_WRITE), "output");
  }
  // After close() the file pointer is null and avio_closep does nothing, so the destructor can
  // follow a normal finish as well as a failure.
  ~Output() {
    if (mux_ == nullptr) return;
    avio_closep(&mux_->pb);
    avformat_free_context(mux_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  AVFormatContext* get() const { return mux_; }
  // Closing writes out what is still buffered, and that can fail on a full disk. The destructor
  // ignores the result, so a finished movie has to be closed here for the error to be seen.
  void close() { check(avio_closep(&mux_->pb), "finish"); }

 private:
  AVFormatContext* mux_ = nullptr;
};

// Brightness plus a share of its difference to a 3 × 3 box blur; the border rows
// and columns stay as they are.
void sharpen(AVFrame* f, std::vector<std::uint8_t>& scratch) {
  const int w = f->width, h = f->height;
  const std::ptrdiff_t stride = f->linesize[0];
  if (w < 3 || h < 3) return;
  // The rows are written in place, so the blur reads from an untouched copy; otherwise each pixel
  // would mix in neighbours that are already sharpened. The copy is packed to w bytes a row,
  // without the padding the frame's stride may hold. The buffer belongs to the caller and is
  // reused from frame to frame.
  scratch.resize(static_cast<std::size_t>(w) * h);
  std::uint8_t* y = f->data[0];
  for (int r = 0; r < h; ++r) std::memcpy(scratch.data() + static_cast<std::size_t>(r) * w, y + r * stride, w);
  for (int r = 1; r < h - 1; ++r) {
    const std::uint8_t* above = scratch.data() + static_cast<std::size_t>(r - 1) * w;
    const std::uint8_t* here = above + w;
    const std::uint8_t* below = here + w;
    std::uint8_t* out = y + r * stride;
    for (int x = 1; x < w - 1; ++x) {
      const int sum = above[x - 1] + above[x] + above[x + 1] + here[x - 1] + here[x] + here[x + 1] + below[x - 1] +
                      below[x] + below[x + 1];
      // Nine times the pixel less the sum of its block is nine times its difference to the mean,
      // hence the division by 900 for a percentage. A pixel of 100 among eight of 91 gives 900 -
      // 828 = 72, and 72 × 35 / 900 is 2 in whole numbers, so it becomes 102. The clamp keeps
      // strong edges from wrapping around.
      const int v = here[x] * 9;
      const int sharpened = here[x] + (v - sum) * kSharpenPercent / 900;
      out[x] = static_cast<std::uint8_t>(std::clamp(sharpened, 0, 255));
    }
  }
}

void copySideData(const AVStream* from, AVStream* to) {
  for (int i = 0; i < from->nb_side_data; ++i) {
    const AVPacketSideData& sd = from->side_data[i];
    // The new block belongs to the output stream and is freed with it, so the bytes are copied
    // rather than shared with the source's stream.
    std::uint8_t* data = av_stream_new_side_data(to, sd.type, sd.size);
    if (data == nullptr) failWith("side data", AVERROR(ENOMEM));
    std::memcpy(data, sd.data, sd.size);
  }
}

}  // namespace

UpscaleError UpscaleError::tooLarge(int width, int height) {
  return {Kind::tooLarge,
          fmt::format("{}\u00d7{} is already too large to upscale; it's for small clips like 480p archive shots.",
                      width, height)};
}
UpscaleError UpscaleError::failed(const std::string& message) { return {Kind::failed, "Upscaling failed: " + message}; }
UpscaleError UpscaleError::noVideo() { return {Kind::noVideo, "That file has no video."}; }
UpscaleError UpscaleError::cancelled() { return {Kind::cancelled, "Upscaling cancelled."}; }

namespace Upscaler {

std::vector<int> supportedScaleFactors() { return {2}; }

int scaleFactor(const std::vector<int>& supported) {
  if (supported.empty()) return 2;
  // The maximum int stands for "nothing above 1 found". {1, 4, 2} gives 2, while {1} falls through
  // to the largest and gives 1.
  int above = std::numeric_limits<int>::max();
  for (int f : supported)
    if (f > 1) above = std::min(above, f);
  if (above != std::numeric_limits<int>::max()) return above;
  return *std::max_element(supported.begin(), supported.end());
}

bool takesSize(int width, int height) {
  // Comparing the longer and the shorter side treats upright clips like wide ones: 720 × 1280
  // passes, but 1000 × 1000 does not, as its shorter side is over 720.
  return width > 0 && height > 0 && std::max(width, height) <= kLongestSide && std::min(width, height) <= kShortestSide;
}

fs::path defaultDestination(const fs::path& source) {
  fs::path out = source;
  out.replace_extension("2x.mov");
  return out;
}

namespace {

// The decoder of the video stream, on as many threads as it likes, within the
// bounds every decoder of outside files keeps.
ffmpeg::CodecPtr openDecoder(const AVStream* video) {
  const AVCodec* decoderCodec = avcodec_find_decoder(video->codecpar->codec_id);
  if (decoderCodec == nullptr) throw UpscaleError::failed("start");
  ffmpeg::CodecPtr decoder(avcodec_alloc_context3(decoderCodec));
  if (!decoder) failWith("start", AVERROR(ENOMEM));
  check(avcodec_parameters_to_context(decoder.get(), video->codecpar), "start");
  // The decoder needs the unit of the packets' timestamps to work out times for its frames.
  decoder->pkt_timebase = video->time_base;
  decoder->thread_count = 0;
  AVDictionary* bounded = boundedDecoderOptions();
  const int opened = avcodec_open2(decoder.get(), decoderCodec, &bounded);
  // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed before the
  // result is checked and a failure can't leak it.
  av_dict_free(&bounded);
  check(opened, "start");
  return decoder;
}

// The enlarged video's stream, as the encoder makes it, turned as the source is.
AVStream* addVideoStream(AVFormatContext* mux, const AVCodecContext* encoder, const AVStream* video) {
  AVStream* videoOut = avformat_new_stream(mux, nullptr);
  if (videoOut == nullptr) failWith("start", AVERROR(ENOMEM));
  check(avcodec_parameters_from_context(videoOut->codecpar, encoder), "start");
  // Set after the parameters are copied, since the copy overwrites the tag.
  videoOut->codecpar->codec_tag = sampleEntryTag({.kind = VideoEncoderKind::hevc});
  // This is a request: the muxer may pick another time base when the header is written, which is
  // why writeEncoded converts every packet's times.
  videoOut->time_base = encoder->time_base;
  copySideData(video, videoOut);  // the display matrix: the picture's rotation
  return videoOut;
}

// A stream the source's sound is copied into as it is.
AVStream* addAudioCopy(AVFormatContext* mux, const AVStream* audio) {
  AVStream* audioOut = avformat_new_stream(mux, nullptr);
  if (audioOut == nullptr) failWith("start", AVERROR(ENOMEM));
  check(avcodec_parameters_copy(audioOut->codecpar, audio->codecpar), "start");
  // A tag from the source's container may mean nothing in a QuickTime movie; zero lets the muxer
  // choose its own.
  audioOut->codecpar->codec_tag = 0;
  audioOut->time_base = audio->time_base;
  audioOut->disposition = audio->disposition;
  av_dict_copy(&audioOut->metadata, audio->metadata, 0);
  return audioOut;
}

// A Lanczos scaler from the decoded frame's size and colours to the enlarged size
// in BT.709; none when one cannot be made.
ffmpeg::ScalerPtr lanczosScaler(const AVFrame* f, int outW, int outH) {
  double params[2] = {kLanczosTaps, 0};
  ffmpeg::ScalerPtr scaler(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), outW, outH,
                                          AV_PIX_FMT_YUV420P, SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr,
                                          params));
  if (!scaler) return scaler;
  // Full-range input is squeezed to limited range, the 0 given for the output below. The last
  // three values leave brightness, contrast and saturation alone; 1 << 16 is 1.0 in 16.16 fixed
  // point.
  const int full = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
  sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(swsMatrix(f->colorspace, f->height)), full,
                           sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
  return scaler;
}

// Every stream of the source but its video and its sound is passed over unread.
void readOnly(AVFormatContext* in, int videoIndex, int audioIndex) {
  // Without sound audioIndex is -1, which equals no stream's index.
  for (unsigned i = 0; i < in->nb_streams; ++i)
    if (static_cast<int>(i) != videoIndex && static_cast<int>(i) != audioIndex) in->streams[i]->discard = AVDISCARD_ALL;
}

// A packet of the source's sound written to its copy.
void writeCopied(AVFormatContext* mux, AVPacket* packet, const AVStream* from, const AVStream* to) {
  av_packet_rescale_ts(packet, from->time_base, to->time_base);
  packet->stream_index = to->index;
  // The byte position in the source file says nothing about the new one. The write below takes
  // over the packet's data and leaves the packet blank, so the caller has nothing to release.
  packet->pos = -1;
  check(av_interleaved_write_frame(mux, packet), "writing");
}

// The failure of the frame at `pts` of the video stream.
UpscaleError frameFailed(const AVStream* video, std::int64_t pts) {
  return UpscaleError::failed(fmt::format("frame at {} s", av_q2d(video->time_base) * static_cast<double>(pts)));
}

// The packets the encoder has ready, written to the video's stream.
void writeEncoded(AVCodecContext* encoder, AVPacket* encoded, const AVStream* videoOut, AVFormatContext* mux) {
  for (;;) {
    const int r = avcodec_receive_packet(encoder, encoded);
    // EAGAIN means the encoder wants more frames first, EOF that it has been flushed and is empty;
    // both end the round without an error.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    check(r, "encoding");
    av_packet_rescale_ts(encoded, encoder->time_base, videoOut->time_base);
    encoded->stream_index = videoOut->index;
    check(av_interleaved_write_frame(mux, encoded), "writing");
  }
}

// The HEVC encoder of the enlarged video, at the source's rate and pixel shape.
ffmpeg::CodecPtr enlargingEncoder(const AVStream* video, int outW, int outH) {
  const AVRational rate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
  // Rounded to whole frames, so 30000/1001 gives 30; a stream without a usable rate counts as 30.
  // Frames keep the source's timestamps, in the time base passed below.
  const int fps = rate.num > 0 && rate.den > 0 ? std::max(1, static_cast<int>(std::lround(av_q2d(rate)))) : 30;
  ffmpeg::CodecPtr encoder = makeVideoEncoder(
      {.kind = VideoEncoderKind::hevc, .width = outW, .height = outH, .fps = fps, .timeBase = video->time_base});
  // Both sides grow by the same factor, so the pixels' shape stays the same.
  if (video->codecpar->sample_aspect_ratio.num > 0) encoder->sample_aspect_ratio = video->codecpar->sample_aspect_ratio;
  av_opt_set(encoder->priv_data, "x265-params", "log-level=error", 0);
  return encoder;
}

// The finished file given its name, as the rule for names of existing files says.
void keepAs(OutputName& name, PartialFile& partial, const fs::path& destination) {
  try {
    name.fill(partial);
  } catch (const std::system_error& e) {
    if (e.code().value() == EEXIST) throw nameTaken(destination);
    throw MediaError(fmt::format("Could not write {}: {}.", destination.string(), std::strerror(e.code().value())));
  }
}

}  // namespace

Size upscale(const fs::path& source, const fs::path& destination, std::stop_token stop,
             const std::function<void(double)>& progress, WhenTaken rule) {
  // Built before the source is opened, so a refused name ends the call before any work is done.
  OutputName name(destination, rule);
  std::unique_ptr<AVFormatContext, FreeInput> in(openMediaInput(source));
  const int videoIndex = firstStream(in.get(), AVMEDIA_TYPE_VIDEO);
  if (videoIndex < 0) throw UpscaleError::noVideo();
  AVStream* video = in->streams[videoIndex];
  const int width = video->codecpar->width, height = video->codecpar->height;
  const int factor = scaleFactor(supportedScaleFactors());
  if (!takesSize(width, height)) throw UpscaleError::tooLarge(width, height);
  const int audioIndex = firstStream(in.get(), AVMEDIA_TYPE_AUDIO);
  readOnly(in.get(), videoIndex, audioIndex);

  ffmpeg::CodecPtr decoder = openDecoder(video);

  // Doubling makes both sides even, as 4:2:0 colour needs, even for an odd source: 853 × 480
  // becomes 1706 × 960.
  const int outW = width * factor, outH = height * factor;
  ffmpeg::CodecPtr encoder = enlargingEncoder(video, outW, outH);

  // Declared before the muxer's output, so on a failure the output is destroyed first and the file
  // is closed by the time the partial file is dropped.
  PartialFile partial = partialFileFor(destination);
  Output out(partial.path());
  AVFormatContext* mux = out.get();
  // The flag has to be set before the encoder opens: it moves the parameter sets out of the
  // packets into the encoder's extra data, which addVideoStream then copies for the movie's
  // header.
  if ((mux->oformat->flags & AVFMT_GLOBALHEADER) != 0) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(encoder.get(), encoder->codec, nullptr), "start");

  AVStream* videoOut = addVideoStream(mux, encoder.get(), video);
  AVStream* audioOut = audioIndex >= 0 ? addAudioCopy(mux, in->streams[audioIndex]) : nullptr;
  // All streams have to exist by now; none can be added once the header is written.
  check(avformat_write_header(mux, nullptr), "start");

  ffmpeg::ScalerPtr scaler;
  ffmpeg::FramePtr frame(av_frame_alloc()), scaled(av_frame_alloc());
  ffmpeg::PacketPtr packet(av_packet_alloc()), encoded(av_packet_alloc());
  if (!frame || !scaled || !packet || !encoded) failWith("start", AVERROR(ENOMEM));
  prepareVideoFrame(scaled.get(), encoder.get());
  std::vector<std::uint8_t> scratch;
  // In seconds; 0 when the container doesn't tell, and then progress is heard only at the end.
  const double duration = in->duration > 0 ? static_cast<double>(in->duration) / AV_TIME_BASE : 0;

  const auto drainEncoder = [&] { writeEncoded(encoder.get(), encoded.get(), videoOut, mux); };
  auto takeFrame = [&](AVFrame* f) {
    if (stop.stop_requested()) throw UpscaleError::cancelled();
    const std::int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    // Made from the first decoded frame, whose pixel format and colours are known by then, and
    // kept for the rest.
    if (!scaler) scaler = lanczosScaler(f, outW, outH);
    if (!scaler) throw frameFailed(video, pts);
    // The encoder may still hold the previous picture's buffer. This gives the frame a fresh one
    // in that case; without it the scaler would draw over a picture waiting to be encoded.
    check(av_frame_make_writable(scaled.get()), "frame");
    // The output was laid out for the stream's stated size, so a frame of another size ends the
    // run instead of being scaled wrongly.
    if (f->width != width || f->height != height ||
        sws_scale(scaler.get(), f->data, f->linesize, 0, f->height, scaled->data, scaled->linesize) <= 0)
      throw frameFailed(video, pts);
    sharpen(scaled.get(), scratch);
    scaled->pts = pts;
    // Leaves the choice of key and predicted frames to the encoder.
    scaled->pict_type = AV_PICTURE_TYPE_NONE;
    check(avcodec_send_frame(encoder.get(), scaled.get()), "encoding");
    // Emptied after every frame: an encoder whose output is full refuses the next frame with
    // EAGAIN, which check would take for a failure.
    drainEncoder();
    if (progress && duration > 0)
      progress(std::clamp(av_q2d(video->time_base) * static_cast<double>(pts) / duration, 0.0, 1.0));
  };
  // One packet may yield no frame or several, so frames are taken until the decoder asks for more
  // input or, after the flush, reports its end.
  auto drainDecoder = [&] {
    for (;;) {
      const int r = avcodec_receive_frame(decoder.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      check(r, "decoding");
      takeFrame(frame.get());
      av_frame_unref(frame.get());
    }
  };

  for (;;) {
    // Checked for each packet as well as each frame, so a stop is also noticed while packets
    // arrive that yield no picture.
    if (stop.stop_requested()) throw UpscaleError::cancelled();
    const int r = av_read_frame(in.get(), packet.get());
    if (r == AVERROR_EOF) break;
    check(r, "reading");
    if (packet->stream_index == videoIndex) {
      const int sent = avcodec_send_packet(decoder.get(), packet.get());
      // The decoder keeps its own reference to the data, so the packet can be emptied for the next
      // read at once.
      av_packet_unref(packet.get());
      // A damaged packet loses its picture; the frames around it still decode.
      if (sent < 0 && sent != AVERROR_INVALIDDATA) failWith("decoding", sent);
      drainDecoder();
    } else if (audioOut != nullptr && packet->stream_index == audioIndex) {
      writeCopied(mux, packet.get(), in->streams[audioIndex], audioOut);
    } else {
      av_packet_unref(packet.get());
    }
  }
  // A null packet tells the decoder that the input is over, and it hands out the frames it held
  // back for reordering or threading. The null frame below does the same for the encoder.
  check(avcodec_send_packet(decoder.get(), nullptr), "decoding");
  drainDecoder();
  check(avcodec_send_frame(encoder.get(), nullptr), "encoding");
  drainEncoder();
  // The last chance to stop; from here on the movie is completed and named.
  if (stop.stop_requested()) throw UpscaleError::cancelled();
  // The trailer holds the movie's index and needs the file still open. Closing before the renaming
  // means that a failed last write leaves an existing destination alone.
  check(av_write_trailer(mux), "finish");
  out.close();
  keepAs(name, partial, destination);
  if (progress) progress(1);
  return {static_cast<double>(outW), static_cast<double>(outH)};
}

}  // namespace Upscaler

}  // namespace brevanto
