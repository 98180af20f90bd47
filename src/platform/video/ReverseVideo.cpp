#include "platform/video/ReverseVideo.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// One encoder's packets, as it hands them on (in its time base, kTimeBase).
using PacketSink = std::function<void(AVPacket*)>;

// A reversing pass over one stretch of the source: its own reader, decoder and
// encoder, handing each packet to a sink.
class Part {
 public:
  Part(const std::filesystem::path& source, const ReverseOptions& options, const std::atomic<bool>* abandoned)
      : options_(options), abandoned_(abandoned) {
    input_.reset(openMediaInput(source, {options.within, true}));
    for (unsigned i = 0; i < input_->nb_streams; ++i)
      if (input_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        stream_ = input_->streams[i];
        break;
      }
    if (stream_ == nullptr) throw MediaError(kNoVideo);
    openDecoder();
    openEncoder();
  }

  AVStream* stream() const { return stream_; }
  const AVCodecContext* encoder() const { return encoder_.get(); }
  std::uint32_t sampleTag() const { return tag_; }
  // The latest picture of the stretch: the output's time 0 for this part.
  const std::optional<std::int64_t>& base() const { return base_; }

  // [from, to) in 1/600000 s, backwards, each packet to the sink; the encoder is
  // flushed at the end.
  void run(std::int64_t from, std::int64_t to, const PacketSink& sink) {
    sink_ = &sink;
    const std::int64_t chunk = std::llround(kReverseChunkSeconds * kTimeBase.den);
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
        if (!base_) base_ = pictures.back().t;
        for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
          checkCancelled();
          const std::int64_t pts = *base_ - it->t;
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
  }

 private:
  void checkCancelled() const {
    if ((options_.cancelled && options_.cancelled->load()) || (abandoned_ && abandoned_->load()))
      throw MediaError("Cancelled.");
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

  void openEncoder() {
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
    // QuickTime keeps the parameter sets in the sample description.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", options_.preset, 0);
    av_dict_set(&options, "x265-params", "log-level=error", 0);
    const int opened = avcodec_open2(c, c->codec, &options);
    av_dict_free(&options);
    if (opened < 0) cannotWrite();
    tag_ = sampleEntryTag(setup);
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
      (*sink_)(packet_.get());
      av_packet_unref(packet_.get());
    }
  }

  const ReverseOptions& options_;
  const std::atomic<bool>* abandoned_;
  std::unique_ptr<AVFormatContext, CloseInput> input_;
  AVStream* stream_ = nullptr;
  ffmpeg::CodecPtr decoder_;
  ffmpeg::CodecPtr encoder_;
  ffmpeg::ScalerPtr scaler_;
  ffmpeg::PacketPtr packet_;
  std::uint32_t tag_ = 0;
  const PacketSink* sink_ = nullptr;
  std::optional<std::int64_t> base_;
  std::optional<std::int64_t> lastPts_;
};

// The movie written: one HEVC stream whose sample description is the first
// part's encoder's.
class Movie {
 public:
  Movie(const std::filesystem::path& out, const Part& part) {
    const std::string url = "file:" + out.string();
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mov", url.c_str()) < 0 || format == nullptr) cannotWrite();
    output_.reset(format);
    stream_ = avformat_new_stream(format, nullptr);
    if (stream_ == nullptr || avcodec_parameters_from_context(stream_->codecpar, part.encoder()) < 0) cannotWrite();
    stream_->time_base = kTimeBase;
    stream_->codecpar->codec_tag = part.sampleTag();
    std::size_t size = 0;
    if (const std::uint8_t* matrix = av_stream_get_side_data(part.stream(), AV_PKT_DATA_DISPLAYMATRIX, &size);
        matrix != nullptr && size == 9 * sizeof(std::int32_t)) {
      std::uint8_t* copy = av_stream_new_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, size);
      if (copy == nullptr) cannotWrite();
      std::memcpy(copy, matrix, size);
    }
    if (avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) cannotWrite();
    if (avformat_write_header(format, nullptr) < 0) cannotWrite();
  }

  // Whether a packet shifted by `shift` (in kTimeBase) would follow the last one.
  bool follows(const AVPacket* packet, std::int64_t shift) const {
    return !lastDts_ || packet->dts == AV_NOPTS_VALUE || packet->dts + shift > *lastDts_;
  }
  void write(AVPacket* packet, std::int64_t shift = 0) {
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
    if (packet->dts != AV_NOPTS_VALUE) lastDts_ = packet->dts;
    av_packet_rescale_ts(packet, kTimeBase, stream_->time_base);
    packet->stream_index = stream_->index;
    if (av_interleaved_write_frame(output_.get(), packet) < 0) cannotWrite();
  }
  void finish() {
    if (av_write_trailer(output_.get()) < 0) cannotWrite();
    if (avio_closep(&output_->pb) < 0) cannotWrite();
  }

 private:
  std::unique_ptr<AVFormatContext, FreeOutput> output_;
  AVStream* stream_ = nullptr;
  std::optional<std::int64_t> lastDts_;
};

// The later part's packets, held until the earlier part (the start of the
// movie) is written, then passed on as they come. Holding stops at a bound: the
// part that fills it waits.
class HeldPackets {
 public:
  static constexpr std::size_t kMostBytes = 64u << 20;

  void push(const AVPacket* packet) {
    ffmpeg::PacketPtr copy(av_packet_clone(packet));
    if (!copy) cannotWrite();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return passing_ || abandoned_ || bytes_ < kMostBytes; });
    if (abandoned_) throw MediaError("Cancelled.");
    bytes_ += static_cast<std::size_t>(copy->size);
    packets_.push_back(std::move(copy));
    changed_.notify_all();
  }
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  void abandon() {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }
  // The next packet once passing on has begun; none after the last.
  ffmpeg::PacketPtr next() {
    std::unique_lock lock(mutex_);
    passing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !packets_.empty() || closed_; });
    if (packets_.empty()) return nullptr;
    ffmpeg::PacketPtr packet = std::move(packets_.front());
    packets_.pop_front();
    bytes_ -= static_cast<std::size_t>(packet->size);
    changed_.notify_all();
    return packet;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ffmpeg::PacketPtr> packets_;
  std::size_t bytes_ = 0;
  bool passing_ = false, closed_ = false, abandoned_ = false;
};

// A stretch at least this long is reversed in two parts at once: x265 leaves
// cores idle on one 1080p stream, and each part has a keyframe of its own.
constexpr double kLeastSplitSeconds = 2.0;

bool sameParameterSets(const AVCodecContext* a, const AVCodecContext* b) {
  return a->extradata_size == b->extradata_size && a->extradata_size > 0 &&
         std::memcmp(a->extradata, b->extradata, static_cast<std::size_t>(a->extradata_size)) == 0;
}

void reverseWhole(const std::filesystem::path& source, const std::filesystem::path& out, std::int64_t from,
                  std::int64_t to, const ReverseOptions& options) {
  Part part(source, options, nullptr);
  Movie movie(out, part);
  const PacketSink sink = [&movie](AVPacket* packet) { movie.write(packet); };
  part.run(from, to, sink);
  movie.finish();
}

// False when the parts' streams cannot be joined into one; nothing is kept then.
bool reverseInTwo(const std::filesystem::path& source, const std::filesystem::path& out, std::int64_t from,
                  std::int64_t to, const ReverseOptions& options) {
  std::atomic<bool> abandoned{false};
  // The end of the stretch comes first in the movie.
  Part first(source, options, &abandoned);
  Part second(source, options, &abandoned);
  if (!sameParameterSets(first.encoder(), second.encoder())) return false;
  const std::int64_t middle = from + (to - from) / 2;
  Movie movie(out, first);
  HeldPackets held;
  std::future<void> later = std::async(std::launch::async, [&] {
    const PacketSink hold = [&held](AVPacket* packet) { held.push(packet); };
    try {
      second.run(from, middle, hold);
    } catch (...) {
      held.close();
      throw;
    }
    held.close();
  });
  struct Settle {
    std::atomic<bool>& abandoned;
    HeldPackets& held;
    std::future<void>& later;
    ~Settle() {
      if (!later.valid()) return;
      abandoned.store(true);
      held.abandon();
      later.wait();
    }
  } settle{abandoned, held, later};
  const PacketSink write = [&movie](AVPacket* packet) { movie.write(packet); };
  first.run(middle, to, write);
  bool joined = true;
  while (ffmpeg::PacketPtr packet = held.next()) {
    // The second part's times count from its own latest picture.
    const std::int64_t shift = first.base() && second.base() ? *first.base() - *second.base() : 0;
    if (!movie.follows(packet.get(), shift)) {
      joined = false;
      break;
    }
    movie.write(packet.get(), shift);
  }
  if (!joined) return false;
  later.get();
  movie.finish();
  return true;
}

}  // namespace

void writeReversedVideo(const std::filesystem::path& source, const std::filesystem::path& out, double fromMs,
                        double toMs, const ReverseOptions& options) {
  const std::int64_t from = std::llround(std::max(0.0, fromMs) * 600);
  const std::int64_t to = std::llround(std::max(0.0, toMs) * 600);
  if (to - from >= std::llround(kLeastSplitSeconds * kTimeBase.den) && std::thread::hardware_concurrency() >= 4 &&
      reverseInTwo(source, out, from, to, options))
    return;
  reverseWhole(source, out, from, to, options);
}

}  // namespace brevanto
