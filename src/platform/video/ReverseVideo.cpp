#include "platform/video/ReverseVideo.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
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
// Times beyond this (about 31 years) are no recording's.
constexpr double kLatestMs = 1e12;

struct CloseInput {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct FreeOutput {
  void operator()(AVFormatContext* f) const {
    if (f->pb != nullptr) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};

[[noreturn]] void cannotRead() { throw MediaError(kReverseCannotRead); }
[[noreturn]] void cannotWrite() { throw MediaError(kReverseCannotWrite); }
[[noreturn]] void cancelledPass() { throw MediaError("Cancelled."); }

struct Picture {
  ffmpeg::FramePtr frame;
  std::int64_t t;  // presentation time, 1/600000 s
};

// The pictures of one chunk, and what its read learnt of the source's end.
struct Chunk {
  std::int64_t start = 0;
  std::vector<Picture> pictures;
  bool reachedEnd = false;                 // the read ran into the end of the file
  std::optional<std::int64_t> latestSeen;  // the latest picture time the read met
};

// The source's first video track, decoded from the keyframe before each chunk.
class Reader {
 public:
  Reader(const std::filesystem::path& source, const ReverseOptions& options) {
    input_.reset(openMediaInput(source, {options.within, true}));
    for (unsigned i = 0; i < input_->nb_streams; ++i)
      if (input_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        stream_ = input_->streams[i];
        break;
      }
    if (stream_ == nullptr) throw MediaError(kReverseNoVideo);
    const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
    if (codec == nullptr) cannotRead();
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream_->codecpar) < 0) cannotRead();
    // Decoding runs beside the encoder, which takes most of the cores.
    decoder_->thread_count = 6;
    AVDictionary* dict = boundedDecoderOptions();
    const int opened = avcodec_open2(decoder_.get(), codec, &dict);
    av_dict_free(&dict);
    if (opened < 0) cannotRead();
    const AVRational rate = av_guess_frame_rate(input_.get(), stream_, nullptr);
    fps_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30;
  }

  AVStream* stream() const { return stream_; }
  AVFormatContext* input() const { return input_.get(); }
  double fps() const { return fps_; }

  // Sets what every picture is converted to, before the first read.
  void convertTo(int width, int height, AVPixelFormat format) {
    width_ = width;
    height_ = height;
    format_ = format;
  }

  // The pictures presented in [start, end), each handed to `keep` as it is decoded.
  Chunk read(std::int64_t start, std::int64_t end, const std::function<void(Picture)>& keep,
             const std::function<void()>& check) {
    Chunk chunk;
    chunk.start = start;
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
        if (ts != AV_NOPTS_VALUE) {
          const std::int64_t t = av_rescale_q(ts, stream_->time_base, kTimeBase);
          chunk.latestSeen = std::max(chunk.latestSeen.value_or(t), t);
          if (t >= end) past = true;
          if (start <= t && t < end) keep({converted(frame.get()), t});
        }
        av_frame_unref(frame.get());
      }
    };
    while (!past) {
      check();
      const int r = av_read_frame(input_.get(), packet.get());
      if (r == AVERROR_EOF) break;
      if (r < 0) cannotRead();
      if (packet->stream_index == stream_->index) {
        // Pictures no other refers to are passed over on the way to the chunk: they
        // would be dropped anyway.
        const bool before =
            packet->pts != AV_NOPTS_VALUE && av_rescale_q(packet->pts, stream_->time_base, kTimeBase) < start;
        decoder_->skip_frame = before ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        const int sent = avcodec_send_packet(decoder_.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR_INVALIDDATA) cannotRead();
        drain();
      } else {
        av_packet_unref(packet.get());
      }
    }
    if (!past) {
      chunk.reachedEnd = true;
      avcodec_send_packet(decoder_.get(), nullptr);
      drain();
    }
    return chunk;
  }

 private:
  ffmpeg::FramePtr converted(const AVFrame* decoded) {
    ffmpeg::FramePtr frame(av_frame_alloc());
    if (!frame) cannotRead();
    if (decoded->format == format_ && decoded->width == width_ && decoded->height == height_) {
      if (av_frame_ref(frame.get(), decoded) < 0) cannotRead();
      return frame;
    }
    frame->format = format_;
    frame->width = width_;
    frame->height = height_;
    if (av_frame_get_buffer(frame.get(), 0) < 0) cannotRead();
    scaler_.reset(sws_getCachedContext(scaler_.release(), decoded->width, decoded->height,
                                       static_cast<AVPixelFormat>(decoded->format), width_, height_, format_,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler_) cannotRead();
    sws_scale(scaler_.get(), decoded->data, decoded->linesize, 0, decoded->height, frame->data, frame->linesize);
    return frame;
  }

  std::unique_ptr<AVFormatContext, CloseInput> input_;
  AVStream* stream_ = nullptr;
  ffmpeg::CodecPtr decoder_;
  ffmpeg::ScalerPtr scaler_;
  double fps_ = 30;
  int width_ = 0, height_ = 0;
  AVPixelFormat format_ = AV_PIX_FMT_YUV420P;
};

// The HEVC encoder and the movie it writes into.
class Writer {
 public:
  Writer(const std::filesystem::path& out, const Reader& reader, const ReverseOptions& options) {
    const AVStream* source = reader.stream();
    const int w = source->codecpar->width & ~1, h = source->codecpar->height & ~1;
    if (w <= 0 || h <= 0) cannotRead();
    VideoEncoderSetup setup;
    setup.kind = VideoEncoderKind::hevc;
    setup.width = w;
    setup.height = h;
    setup.fps = std::max(1, static_cast<int>(std::lround(reader.fps())));
    setup.timeBase = kTimeBase;
    pictureLength_ = std::max<std::int64_t>(1, std::llround(kTimeBase.den / std::max(1.0, reader.fps())));
    try {
      encoder_ = makeVideoEncoder(setup);
    } catch (const MediaError&) {
      cannotWrite();
    }
    AVCodecContext* c = encoder_.get();
    c->bit_rate = static_cast<std::int64_t>(std::max(30.0, reader.fps()) * w * h * 0.15);
    c->gop_size = 2 * setup.fps;
    // QuickTime keeps the parameter sets in the sample description.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* dict = nullptr;
    av_dict_set(&dict, "preset", options.preset, 0);
    av_dict_set(&dict, "x265-params", "log-level=error", 0);
    const int opened = avcodec_open2(c, c->codec, &dict);
    av_dict_free(&dict);
    if (opened < 0) cannotWrite();
    packet_.reset(av_packet_alloc());
    if (!packet_) cannotWrite();

    const std::string url = "file:" + out.string();
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mov", url.c_str()) < 0 || format == nullptr) cannotWrite();
    output_.reset(format);
    stream_ = avformat_new_stream(format, nullptr);
    if (stream_ == nullptr || avcodec_parameters_from_context(stream_->codecpar, c) < 0) cannotWrite();
    stream_->time_base = kTimeBase;
    stream_->codecpar->codec_tag = sampleEntryTag(setup);
    std::size_t size = 0;
    if (const std::uint8_t* matrix = av_stream_get_side_data(source, AV_PKT_DATA_DISPLAYMATRIX, &size);
        matrix != nullptr && size == 9 * sizeof(std::int32_t)) {
      std::uint8_t* copy = av_stream_new_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, size);
      if (copy == nullptr) cannotWrite();
      std::memcpy(copy, matrix, size);
    }
    if (avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) cannotWrite();
    if (avformat_write_header(format, nullptr) < 0) cannotWrite();
  }

  int width() const { return encoder_->width; }
  int height() const { return encoder_->height; }
  AVPixelFormat pixelFormat() const { return encoder_->pix_fmt; }

  // One picture at its time in the copy; nothing ends the stream.
  void encode(AVFrame* frame) {
    if (avcodec_send_frame(encoder_.get(), frame) < 0) cannotWrite();
    for (;;) {
      const int got = avcodec_receive_packet(encoder_.get(), packet_.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      if (got < 0) cannotWrite();
      // The encoder leaves pictures without a length; QuickTime then gives the last
      // one none and the copy comes out a picture short of its stretch.
      if (packet_->duration <= 0) packet_->duration = pictureLength_;
      av_packet_rescale_ts(packet_.get(), kTimeBase, stream_->time_base);
      packet_->stream_index = stream_->index;
      if (av_interleaved_write_frame(output_.get(), packet_.get()) < 0) cannotWrite();
    }
  }

  void finish() {
    encode(nullptr);
    if (av_write_trailer(output_.get()) < 0) cannotWrite();
    if (avio_closep(&output_->pb) < 0) cannotWrite();
  }

 private:
  ffmpeg::CodecPtr encoder_;
  ffmpeg::PacketPtr packet_;
  std::unique_ptr<AVFormatContext, FreeOutput> output_;
  AVStream* stream_ = nullptr;
  std::int64_t pictureLength_ = 1;  // one picture at the source's rate, in kTimeBase
};

// What the reading thread hands the encoding one, and the bound on what both hold.
class Handover {
 public:
  explicit Handover(long budget) : budget_(std::max(1L, budget)) {}

  // Waits for room for one more picture: within the budget, or this chunk is the
  // only one held (a burst of pictures above the source's rate).
  void reserve() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || held_ < budget_ || handedOn_ == 0; });
    if (stopped_) cancelledPass();
    ++held_;
    mostHeld_ = std::max(mostHeld_, held_);
  }
  void give(Chunk chunk) {
    const std::lock_guard lock(mutex_);
    handedOn_ += static_cast<long>(chunk.pictures.size());
    chunks_.push_back(std::move(chunk));
    changed_.notify_all();
  }
  // The next chunk, or nothing once the reader is done.
  std::optional<Chunk> take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || !chunks_.empty() || done_; });
    if (stopped_) cancelledPass();
    if (chunks_.empty()) return std::nullopt;
    Chunk c = std::move(chunks_.front());
    chunks_.pop_front();
    return c;
  }
  // One picture of a taken chunk was encoded and freed.
  void released() {
    const std::lock_guard lock(mutex_);
    --held_;
    --handedOn_;
    changed_.notify_all();
  }
  void finish() {
    const std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }
  // Stops both sides; true for the side that stopped first.
  bool stop() {
    const std::lock_guard lock(mutex_);
    const bool first = !stopped_;
    stopped_ = true;
    changed_.notify_all();
    return first;
  }
  long mostHeld() const {
    const std::lock_guard lock(mutex_);
    return mostHeld_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> chunks_;
  const long budget_;
  long held_ = 0;      // decoded pictures alive: being read or waiting to be encoded
  long handedOn_ = 0;  // of those, in chunks already handed on
  long mostHeld_ = 0;
  bool done_ = false, stopped_ = false;
};

}  // namespace

ReverseReport writeReversedVideo(const std::filesystem::path& source, const std::filesystem::path& out, double fromMs,
                                 double toMs, const ReverseOptions& options) {
  if (!std::isfinite(fromMs) || !std::isfinite(toMs) || !(toMs > fromMs)) throw MediaError(kReverseEmptyRange);
  const std::int64_t from = std::llround(std::clamp(fromMs, 0.0, kLatestMs) * 600);
  const std::int64_t to = std::llround(std::clamp(toMs, 0.0, kLatestMs) * 600);
  if (to <= from) throw MediaError(kReverseEmptyRange);
  const std::int64_t chunkLength = std::llround(kReverseChunkSeconds * kTimeBase.den);

  Reader reader(source, options);
  Writer writer(out, reader, options);
  reader.convertTo(writer.width(), writer.height(), writer.pixelFormat());
  ReverseReport report;
  report.perChunk = std::max(1L, static_cast<long>(std::ceil(reader.fps() * kReverseChunkSeconds)));
  Handover handover(report.perChunk);
  auto check = [&] {
    if (options.cancelled && options.cancelled->load()) cancelledPass();
  };

  // The side that fails first says why; the other then only stops.
  std::exception_ptr readFailure;
  std::thread reading([&] {
    try {
      for (std::int64_t end = to; end > from;) {
        check();
        const std::int64_t start = std::max(from, end - chunkLength);
        std::vector<Picture> pictures;
        Chunk chunk = reader.read(
            start, end,
            [&](Picture p) {
              handover.reserve();
              pictures.push_back(std::move(p));
            },
            check);
        chunk.pictures = std::move(pictures);
        // Past the recording's end (a stretch or a duration beyond it): go straight
        // to its last picture instead of reading the end again chunk by chunk.
        const bool pastEnd =
            chunk.pictures.empty() && chunk.reachedEnd && chunk.latestSeen && *chunk.latestSeen < start;
        const std::optional<std::int64_t> latest = chunk.latestSeen;
        handover.give(std::move(chunk));
        end = pastEnd ? std::min(start, *latest + 1) : start;
      }
    } catch (...) {
      if (handover.stop()) readFailure = std::current_exception();
      return;
    }
    handover.finish();
  });
  struct Join {
    std::thread& thread;
    Handover& handover;
    ~Join() {
      handover.stop();
      if (thread.joinable()) thread.join();
    }
  } join{reading, handover};

  std::optional<std::int64_t> base, lastPts;
  try {
    while (std::optional<Chunk> chunk = handover.take()) {
      std::vector<Picture>& pictures = chunk->pictures;
      std::stable_sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) { return a.t < b.t; });
      if (!pictures.empty() && !base) base = pictures.back().t;
      for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        check();
        const std::int64_t pts = *base - it->t;
        if (!lastPts || pts > *lastPts) {  // a repeated time shows once
          it->frame->pts = pts;
          it->frame->pict_type = AV_PICTURE_TYPE_NONE;
          writer.encode(it->frame.get());
          lastPts = pts;
          ++report.pictures;
        }
        it->frame.reset();  // handed on: what is held stays within one chunk
        handover.released();
      }
    }
  } catch (...) {
    const bool first = handover.stop();
    reading.join();
    if (!first && readFailure) std::rethrow_exception(readFailure);
    throw;
  }
  reading.join();
  if (readFailure) std::rethrow_exception(readFailure);
  if (report.pictures == 0) throw MediaError(kReverseEmptyRange);
  writer.finish();
  report.mostHeld = handover.mostHeld();
  return report;
}

}  // namespace brevanto
