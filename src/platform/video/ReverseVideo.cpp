#include "platform/video/ReverseVideo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include "platform/media/MediaInput.h"
#include "platform/video/VideoEncoding.h"

namespace brevanto {

namespace {

constexpr AVRational kTimeBase{1, 600000};
constexpr const char* kNoVideo = "The recording has no video to reverse.";
constexpr const char* kCannotRead = "Couldn't read the recording to reverse it.";
constexpr const char* kCannotWrite = "Couldn't write the reversed copy.";

struct CloseInput {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct FreeOutput {
  void operator()(AVFormatContext* f) const {
    if (f->pb != nullptr) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};

[[noreturn]] void cannotRead() { throw MediaError(kCannotRead); }
[[noreturn]] void cannotWrite() { throw MediaError(kCannotWrite); }

struct Picture {
  ffmpeg::FramePtr frame;
  std::int64_t t;  // presentation time, 1/600000 s
};

// The most chunks one read takes: what a read holds is at most this many chunks.
constexpr int kMostChunksARead = 4;

// The pictures presented in [start, end) of one read, and how many were decoded
// before them, from the keyframe the read began at.
struct Stretch {
  std::int64_t start = 0;
  int chunks = 1;
  std::vector<Picture> pictures;
  std::size_t leadIn = 0;
};

class Pass {
 public:
  Pass(const std::filesystem::path& source, const std::filesystem::path& out, const ReverseOptions& options)
      : options_(options) {
    input_.reset(openMediaInput(source, {options.within, true}));
    for (unsigned i = 0; i < input_->nb_streams; ++i)
      if (input_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        stream_ = input_->streams[i];
        break;
      }
    if (stream_ == nullptr) throw MediaError(kNoVideo);
    openDecoder();
    openOutput(out);
  }

  void run(double fromMs, double toMs) {
    const std::int64_t from = std::llround(std::max(0.0, fromMs) * 600);
    const std::int64_t to = std::llround(std::max(0.0, toMs) * 600);
    const std::int64_t chunk = std::llround(kReverseChunkSeconds * kTimeBase.den);
    std::optional<std::int64_t> base;
    // The stretch before is read while this one is encoded, and the decoder never
    // waits for the encoder. Where the keyframe lies before a chunk, part of a read
    // is decoding up to it: the further back it lay, the more chunks the next read
    // takes at once, so the pictures from the keyframe are decoded fewer times over.
    auto readBefore = [&](std::int64_t end, int chunks) {
      return std::async(std::launch::async, [this, from, chunk, end, chunks] {
        Stretch stretch = read(std::max(from, end - chunks * chunk), end);
        stretch.chunks = chunks;
        return stretch;
      });
    };
    std::future<Stretch> next;
    if (to > from) next = readBefore(to, 1);
    for (std::int64_t end = to; end > from;) {
      checkCancelled();
      Stretch stretch = next.get();
      if (stretch.start > from) {
        const std::size_t perChunk = std::max<std::size_t>(1, stretch.pictures.size() / std::max(1, stretch.chunks));
        const int chunks = std::clamp(static_cast<int>(1 + 2 * stretch.leadIn / perChunk), 1, kMostChunksARead);
        next = readBefore(stretch.start, chunks);
      }
      std::vector<Picture>& pictures = stretch.pictures;
      std::stable_sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) { return a.t < b.t; });
      if (!pictures.empty()) {
        if (!base) base = pictures.back().t;
        for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
          checkCancelled();
          const std::int64_t pts = *base - it->t;
          if (lastPts_ && pts <= *lastPts_) continue;  // a repeated time shows once
          it->frame->pts = pts;
          it->frame->pict_type = AV_PICTURE_TYPE_NONE;
          encode(it->frame.get());
          lastPts_ = pts;
          it->frame.reset();  // handed on: memory stays within the chunks
        }
      }
      end = stretch.start;
    }
    encode(nullptr);
    if (av_write_trailer(output_.get()) < 0) cannotWrite();
    if (avio_closep(&output_->pb) < 0) cannotWrite();
  }

 private:
  void checkCancelled() const {
    if (options_.cancelled && options_.cancelled->load()) throw MediaError("Cancelled.");
  }

  void openDecoder() {
    const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
    if (codec == nullptr) cannotRead();
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream_->codecpar) < 0) cannotRead();
    // Reading runs beside the encoder, which takes most of the time: a few threads
    // keep ahead of it without taking cores from it, and hold fewer pictures.
    decoder_->thread_count = 4;
    AVDictionary* options = boundedDecoderOptions();
    const int opened = avcodec_open2(decoder_.get(), codec, &options);
    av_dict_free(&options);
    if (opened < 0) cannotRead();
  }

  void openOutput(const std::filesystem::path& out) {
    const int w = stream_->codecpar->width & ~1, h = stream_->codecpar->height & ~1;
    if (w <= 0 || h <= 0) cannotRead();
    const AVRational rate = av_guess_frame_rate(input_.get(), stream_, nullptr);
    const double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30;
    VideoEncoderSetup setup;
    setup.kind = VideoEncoderKind::hevc;
    setup.width = w;
    setup.height = h;
    setup.fps = std::max(1, static_cast<int>(std::lround(fps)));
    setup.timeBase = kTimeBase;
    try {
      encoder_ = makeVideoEncoder(setup);
    } catch (const MediaError&) {
      cannotWrite();
    }
    AVCodecContext* c = encoder_.get();
    c->bit_rate = static_cast<std::int64_t>(std::max(30.0, fps) * w * h * 0.15);
    c->gop_size = 2 * setup.fps;

    const std::string url = "file:" + out.string();
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mov", url.c_str()) < 0 || format == nullptr) cannotWrite();
    output_.reset(format);
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", options_.preset, 0);
    av_dict_set(&options, "x265-params", "log-level=error", 0);
    const int opened = avcodec_open2(c, c->codec, &options);
    av_dict_free(&options);
    if (opened < 0) cannotWrite();

    outStream_ = avformat_new_stream(format, nullptr);
    if (outStream_ == nullptr || avcodec_parameters_from_context(outStream_->codecpar, c) < 0) cannotWrite();
    outStream_->time_base = kTimeBase;
    outStream_->codecpar->codec_tag = sampleEntryTag(setup);
    std::size_t size = 0;
    if (const std::uint8_t* matrix = av_stream_get_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, &size);
        matrix != nullptr && size == 9 * sizeof(std::int32_t)) {
      std::uint8_t* copy = av_stream_new_side_data(outStream_, AV_PKT_DATA_DISPLAYMATRIX, size);
      if (copy == nullptr) cannotWrite();
      std::memcpy(copy, matrix, size);
    }
    if (avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) cannotWrite();
    if (avformat_write_header(format, nullptr) < 0) cannotWrite();
    packet_.reset(av_packet_alloc());
    if (!packet_) cannotWrite();
  }

  // The pictures presented in [start, end), in the encoder's format.
  Stretch read(std::int64_t start, std::int64_t end) {
    Stretch stretch;
    stretch.start = start;
    std::vector<Picture>& out = stretch.pictures;
    const std::int64_t seekTo = av_rescale_q(start, kTimeBase, stream_->time_base);
    if (av_seek_frame(input_.get(), stream_->index, seekTo, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(input_.get(), stream_->index, 0, AVSEEK_FLAG_BACKWARD) < 0)
      cannotRead();
    avcodec_flush_buffers(decoder_.get());
    ffmpeg::PacketPtr packet(av_packet_alloc());
    ffmpeg::FramePtr frame(av_frame_alloc());
    if (!packet || !frame) cannotRead();
    bool past = false;
    auto drain = [&] {
      for (;;) {
        const int got = avcodec_receive_frame(decoder_.get(), frame.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        if (got < 0) cannotRead();
        const std::int64_t ts =
            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (ts == AV_NOPTS_VALUE) {
          av_frame_unref(frame.get());
          continue;
        }
        const std::int64_t t = av_rescale_q(ts, stream_->time_base, kTimeBase);
        if (t >= end) past = true;
        if (start <= t && t < end) out.push_back({converted(frame.get()), t});
        if (t < start) ++stretch.leadIn;
        av_frame_unref(frame.get());
      }
    };
    while (!past) {
      // A chunk far from its keyframe decodes many pictures first.
      checkCancelled();
      const int r = av_read_frame(input_.get(), packet.get());
      if (r == AVERROR_EOF) break;
      if (r < 0) cannotRead();
      if (packet->stream_index == stream_->index) {
        if (avcodec_send_packet(decoder_.get(), packet.get()) < 0) {
          av_packet_unref(packet.get());
          cannotRead();
        }
        drain();
      }
      av_packet_unref(packet.get());
    }
    if (!past) {
      avcodec_send_packet(decoder_.get(), nullptr);
      drain();
    }
    return stretch;
  }

  ffmpeg::FramePtr converted(const AVFrame* decoded) {
    const AVCodecContext* c = encoder_.get();
    ffmpeg::FramePtr frame(av_frame_alloc());
    if (!frame) cannotRead();
    if (decoded->format == c->pix_fmt && decoded->width == c->width && decoded->height == c->height) {
      if (av_frame_ref(frame.get(), decoded) < 0) cannotRead();
      return frame;
    }
    try {
      prepareVideoFrame(frame.get(), c);
    } catch (const MediaError&) {
      cannotRead();
    }
    scaler_.reset(sws_getCachedContext(scaler_.release(), decoded->width, decoded->height,
                                       static_cast<AVPixelFormat>(decoded->format), c->width, c->height, c->pix_fmt,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler_) cannotRead();
    sws_scale(scaler_.get(), decoded->data, decoded->linesize, 0, std::min(decoded->height, c->height), frame->data,
              frame->linesize);
    return frame;
  }

  void encode(AVFrame* frame) {
    if (avcodec_send_frame(encoder_.get(), frame) < 0) cannotWrite();
    for (;;) {
      const int got = avcodec_receive_packet(encoder_.get(), packet_.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      if (got < 0) cannotWrite();
      av_packet_rescale_ts(packet_.get(), encoder_->time_base, outStream_->time_base);
      packet_->stream_index = outStream_->index;
      const int written = av_interleaved_write_frame(output_.get(), packet_.get());
      av_packet_unref(packet_.get());
      if (written < 0) cannotWrite();
    }
  }

  const ReverseOptions& options_;
  std::unique_ptr<AVFormatContext, CloseInput> input_;
  AVStream* stream_ = nullptr;
  ffmpeg::CodecPtr decoder_;
  ffmpeg::CodecPtr encoder_;
  ffmpeg::ScalerPtr scaler_;
  std::unique_ptr<AVFormatContext, FreeOutput> output_;
  AVStream* outStream_ = nullptr;
  ffmpeg::PacketPtr packet_;
  std::optional<std::int64_t> lastPts_;
};

}  // namespace

void writeReversedVideo(const std::filesystem::path& source, const std::filesystem::path& out, double fromMs,
                        double toMs, const ReverseOptions& options) {
  Pass(source, out, options).run(fromMs, toMs);
}

}  // namespace brevanto
