// The video pass of the shoot join: each span's pictures decoded with FFmpeg from
// the key frame before where it reads, matched to the 30-a-second grid by time,
// turned upright by the track's display matrix, scaled with swscale into a BT.709
// canvas prefilled with the filler and encoded with libx264 into a QuickTime movie.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "director/ShootJoin.h"
#include "platform/media/MediaInput.h"
#include "platform/video/VideoEncoding.h"

namespace fs = std::filesystem;

namespace brevanto::ShootJoin {

std::int64_t totalFrames(double totalMs) {
  if (!(totalMs > 0) || !std::isfinite(totalMs)) return 0;
  // Counted as totalMs * 30 / 1000 so that whole frames stay whole in doubles.
  return static_cast<std::int64_t>(std::ceil(totalMs * kFramesPerSecond / 1000 - 1e-9));
}

std::int64_t endFrame(const Span& span, std::int64_t total) {
  const double frames = (span.startMs + span.durationMs) * kFramesPerSecond / 1000;
  if (!std::isfinite(frames)) return 0;
  return std::min(static_cast<std::int64_t>(std::llround(frames)), total);
}

namespace {

constexpr double kTieMs = 1e-6;

// Places one picture at joined time `t` on the grid from `next` up to `end`:
// write(true) writes frame `next` with this picture, write(false) with the one
// held; `next` moves past every frame written.
template <class Write>
void place(double t, std::int64_t& next, std::int64_t end, bool holding, Write&& write) {
  while (next < end) {
    const double frameMs = static_cast<double>(next) * kFrameMs;
    // Exactly half a frame away counts as near on either side, whatever the
    // rounding of the times (60 a second lies on such ties throughout).
    if (t - kHalfFrameMs > frameMs + kTieMs) {
      // The picture belongs to a later frame: this one shows what came before it.
      write(!holding);
      ++next;
    } else if (t + kHalfFrameMs >= frameMs - kTieMs) {
      write(true);
      ++next;
      return;
    } else {
      return;  // more than half a frame early: dropped, but held
    }
  }
}

// The display matrix turned into a whole quarter turn or mirror (entries -1, 0 or
// 1); the identity for any other (a skew or a scale no camera writes).
std::array<int, 4> orientation(const std::array<double, 4>& transform) {
  std::array<int, 4> out{};
  for (int i = 0; i < 4; ++i) {
    const double v = transform[i];
    const long r = std::lround(v);
    if (std::abs(v - static_cast<double>(r)) > 1e-3 || r < -1 || r > 1) return {1, 0, 0, 1};
    out[i] = static_cast<int>(r);
  }
  const bool axisAligned = (out[0] != 0 && out[3] != 0 && out[1] == 0 && out[2] == 0) ||
                           (out[0] == 0 && out[3] == 0 && out[1] != 0 && out[2] != 0);
  return axisAligned ? out : std::array<int, 4>{1, 0, 0, 1};
}

[[noreturn]] void fail(const std::string& doing, int error) {
  throw MediaError(doing + " (" + ffmpegErrorText(error) + ")");
}
void check(int result, const std::string& doing) {
  if (result < 0) fail(doing, result);
}

ffmpeg::FramePtr newFrame() {
  ffmpeg::FramePtr frame(av_frame_alloc());
  if (!frame) throw MediaError("out of memory for a frame");
  return frame;
}

// The movie being written: one H.264 track, frame n at n/30 s.
class Output {
 public:
  Output(const fs::path& file, std::int64_t bitRate, int width, int height) : packet_(av_packet_alloc()) {
    if (!packet_) throw MediaError("out of memory for a packet");
    // "file:" keeps a colon in a folder's name from being read as a protocol.
    const std::string url = "file:" + file.string();
    check(avformat_alloc_output_context2(&format_, nullptr, "mov", url.c_str()), "the movie muxer");
    if (format_ == nullptr) throw MediaError("the movie muxer is missing");
    VideoEncoderSetup setup;
    setup.kind = VideoEncoderKind::h264;
    setup.width = width;
    setup.height = height;
    setup.fps = kFramesPerSecond;
    setup.timeBase = {1, kFramesPerSecond};
    codec_ = makeVideoEncoder(setup);
    AVCodecContext* c = codec_.get();
    c->bit_rate = bitRate;
    if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", kH264Preset, 0);
    av_dict_set(&options, "profile", "high", 0);
    const int opened = avcodec_open2(c, c->codec, &options);
    av_dict_free(&options);
    check(opened, "the H.264 encoder");
    stream_ = avformat_new_stream(format_, nullptr);
    if (stream_ == nullptr) throw MediaError("out of memory for the video track");
    stream_->time_base = c->time_base;
    stream_->avg_frame_rate = {kFramesPerSecond, 1};
    check(avcodec_parameters_from_context(stream_->codecpar, c), "the video track");
    stream_->codecpar->codec_tag = sampleEntryTag(setup);
    check(avio_open(&format_->pb, url.c_str(), AVIO_FLAG_WRITE), "opening " + file.filename().string());
    check(avformat_write_header(format_, nullptr), "starting the movie");
  }
  ~Output() {
    if (format_ == nullptr) return;
    if (format_->pb != nullptr) avio_closep(&format_->pb);
    avformat_free_context(format_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  AVCodecContext* codec() const { return codec_.get(); }

  // Hands the encoder a reference to the picture as frame `number`.
  void send(const AVFrame* picture, std::int64_t number) {
    if (!sending_) sending_ = newFrame();
    check(av_frame_ref(sending_.get(), picture), "referencing frame " + std::to_string(number));
    sending_->pts = number;
    sending_->pict_type = AV_PICTURE_TYPE_NONE;
    const int sent = avcodec_send_frame(codec_.get(), sending_.get());
    av_frame_unref(sending_.get());
    check(sent, "the encoder refused frame " + std::to_string(number));
    drain();
  }

  void finish() {
    check(avcodec_send_frame(codec_.get(), nullptr), "flushing the encoder");
    drain();
    check(av_write_trailer(format_), "finishing the movie");
    check(avio_closep(&format_->pb), "closing the movie");
  }

 private:
  void drain() {
    for (;;) {
      const int got = avcodec_receive_packet(codec_.get(), packet_.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      check(got, "encoding");
      av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      check(av_interleaved_write_frame(format_, packet_.get()), "writing the movie");
    }
  }

  AVFormatContext* format_ = nullptr;
  AVStream* stream_ = nullptr;
  ffmpeg::CodecPtr codec_;
  ffmpeg::PacketPtr packet_;
  ffmpeg::FramePtr sending_;
};

// Decoded pictures of a file's first video track from the key frame before a time.
class SpanReader {
 public:
  explicit SpanReader(const fs::path& file) : file_(file) {
    format_ = openMediaInput(file, {.within = file.parent_path(), .readStreamInfo = true});
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_ < 0 || (format_->streams[stream_]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
      stream_ = -1;
      return;
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i)
      if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* st = format_->streams[stream_];
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (decoder == nullptr) {
      stream_ = -1;  // no picture this program can show: filler
      return;
    }
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_) throw MediaError("out of memory for a decoder");
    check(avcodec_parameters_to_context(codec_.get(), st->codecpar), "reading " + file.filename().string());
    codec_->pkt_timebase = st->time_base;
    codec_->thread_count = 0;
    AVDictionary* options = boundedDecoderOptions();
    const int opened = avcodec_open2(codec_.get(), decoder, &options);
    av_dict_free(&options);
    check(opened, "decoding " + file.filename().string());
    packet_.reset(av_packet_alloc());
    frame_ = newFrame();
    if (!packet_) throw MediaError("out of memory for a packet");
  }
  ~SpanReader() {
    if (format_ != nullptr) avformat_close_input(&format_);
  }
  SpanReader(const SpanReader&) = delete;
  SpanReader& operator=(const SpanReader&) = delete;

  bool hasVideo() const { return stream_ >= 0; }
  const AVStream* stream() const { return format_->streams[stream_]; }

  std::array<double, 4> transform() const {
    std::size_t size = 0;
    const auto* matrix =
        reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(stream(), AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return {1, 0, 0, 1};
    return {matrix[0] / 65536.0, matrix[1] / 65536.0, matrix[3] / 65536.0, matrix[4] / 65536.0};
  }

  // Goes back to the key frame at or before a time of the track.
  void seek(double ms) {
    if (ms <= 0) return;
    const std::int64_t ticks = av_rescale_q(static_cast<std::int64_t>(ms * 1000), {1, 1'000'000}, stream()->time_base);
    if (av_seek_frame(format_, stream_, ticks, AVSEEK_FLAG_BACKWARD) < 0)
      av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    avcodec_flush_buffers(codec_.get());
  }

  // The next picture and its presentation time in ms; null at the end.
  AVFrame* next(double& ms) {
    for (;;) {
      const int received = avcodec_receive_frame(codec_.get(), frame_.get());
      if (received == 0) {
        const std::int64_t pts = frame_->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) {
          av_frame_unref(frame_.get());  // a picture of no time cannot be placed
          continue;
        }
        ms = static_cast<double>(pts) * av_q2d(stream()->time_base) * 1000;
        return frame_.get();
      }
      if (received == AVERROR_EOF) return nullptr;
      if (received != AVERROR(EAGAIN)) fail("decoding " + file_.filename().string(), received);
      if (ended_) return nullptr;
      const int read = av_read_frame(format_, packet_.get());
      if (read == AVERROR_EOF) {
        ended_ = true;
        check(avcodec_send_packet(codec_.get(), nullptr), "decoding " + file_.filename().string());
        continue;
      }
      check(read, "reading " + file_.filename().string());
      if (packet_->stream_index == stream_) {
        const int sent = avcodec_send_packet(codec_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) fail("decoding " + file_.filename().string(), sent);
      } else {
        av_packet_unref(packet_.get());
      }
    }
  }

 private:
  fs::path file_;
  AVFormatContext* format_ = nullptr;
  int stream_ = -1;
  ffmpeg::CodecPtr codec_;
  ffmpeg::PacketPtr packet_;
  ffmpeg::FramePtr frame_;
  bool ended_ = false;
};

int even(double value) { return static_cast<int>(std::lround(value / 2)) * 2; }

// Copies one plane of a picture into the canvas, turned by `m` (x' = a x + c y,
// y' = b x + d y) and with its turned top-left corner at (ox, oy); what falls
// outside the canvas is cut.
void copyPlane(const std::uint8_t* source, int sourceStride, int sw, int sh, std::uint8_t* canvas, int canvasStride,
               int cw, int ch, const std::array<int, 4>& m, int ox, int oy) {
  const auto [a, b, c, d] = m;
  const bool quarter = a == 0;
  const int dw = quarter ? sh : sw, dh = quarter ? sw : sh;
  // The shift that brings the turned picture's corner to the origin.
  const int tx = -(std::min(0, a * (sw - 1)) + std::min(0, c * (sh - 1)));
  const int ty = -(std::min(0, b * (sw - 1)) + std::min(0, d * (sh - 1)));
  const int x0 = std::max(0, ox), x1 = std::min(cw, ox + dw);
  const int y0 = std::max(0, oy), y1 = std::min(ch, oy + dh);
  if (x0 >= x1 || y0 >= y1) return;
  for (int cy = y0; cy < y1; ++cy) {
    std::uint8_t* row = canvas + static_cast<std::ptrdiff_t>(cy) * canvasStride;
    const int Y = cy - oy - ty;
    if (a == 1 && d == 1) {
      std::memcpy(row + x0, source + static_cast<std::ptrdiff_t>(Y) * sourceStride + (x0 - ox), x1 - x0);
      continue;
    }
    for (int cx = x0; cx < x1; ++cx) {
      const int X = cx - ox - tx;
      // The inverse of a turn or mirror is its transpose.
      const int x = a * X + b * Y, y = c * X + d * Y;
      row[cx] = source[static_cast<std::ptrdiff_t>(y) * sourceStride + x];
    }
  }
}

// Pictures on the output frame: the filler, and each decoded picture scaled,
// turned and placed on a canvas prefilled with it.
class Canvas {
 public:
  Canvas(const AVCodecContext* encoder, const Colour& filler) : encoder_(encoder), fill_(yuv(filler)) {
    filler_ = blank();
  }
  ~Canvas() { sws_freeContext(scaler_); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  const AVFrame* filler() const { return filler_.get(); }

  void setPlacement(double naturalWidth, double naturalHeight, const std::array<double, 4>& transform, bool isCamera) {
    const Placement p = placement(naturalWidth, naturalHeight, transform, isCamera, encoder_->width, encoder_->height);
    turn_ = orientation(transform);
    // The picture is scaled before it is turned: to the natural size times the scale.
    scaledWidth_ = std::max(2, even(naturalWidth * p.scale));
    scaledHeight_ = std::max(2, even(naturalHeight * p.scale));
    offsetX_ = even(p.offsetX);
    offsetY_ = even(p.offsetY);
    const bool upright = turn_ == std::array<int, 4>{1, 0, 0, 1};
    // An upright picture that fits wholly on the frame is scaled straight onto it.
    direct_ = upright && offsetX_ >= 0 && offsetY_ >= 0 && offsetX_ + scaledWidth_ <= encoder_->width &&
              offsetY_ + scaledHeight_ <= encoder_->height;
  }

  ffmpeg::FramePtr compose(const AVFrame* decoded) {
    ffmpeg::FramePtr out = blank();
    const auto format = static_cast<AVPixelFormat>(decoded->format);
    scaler_ = sws_getCachedContext(scaler_, decoded->width, decoded->height, format, scaledWidth_, scaledHeight_,
                                   AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) throw MediaError("no conversion from this picture format");
    // Source colours as the file tags them (BT.601 for untagged small pictures),
    // into BT.709 video range.
    int sourceSpace = SWS_CS_ITU709;
    if (decoded->colorspace == AVCOL_SPC_BT470BG || decoded->colorspace == AVCOL_SPC_SMPTE170M ||
        (decoded->colorspace == AVCOL_SPC_UNSPECIFIED && decoded->height < 720))
      sourceSpace = SWS_CS_ITU601;
    const int sourceFull = decoded->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                                   format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P
                               ? 1
                               : 0;
    sws_setColorspaceDetails(scaler_, sws_getCoefficients(sourceSpace), sourceFull, sws_getCoefficients(SWS_CS_ITU709),
                             0, 0, 1 << 16, 1 << 16);
    if (direct_) {
      std::uint8_t* planes[4] = {
          out->data[0] + static_cast<std::ptrdiff_t>(offsetY_) * out->linesize[0] + offsetX_,
          out->data[1] + static_cast<std::ptrdiff_t>(offsetY_ / 2) * out->linesize[1] + offsetX_ / 2,
          out->data[2] + static_cast<std::ptrdiff_t>(offsetY_ / 2) * out->linesize[2] + offsetX_ / 2, nullptr};
      const int rows = sws_scale(scaler_, decoded->data, decoded->linesize, 0, decoded->height, planes, out->linesize);
      if (rows <= 0) throw MediaError("the picture could not be scaled");
      return out;
    }
    if (!scaled_ || scaled_->width != scaledWidth_ || scaled_->height != scaledHeight_) {
      scaled_ = newFrame();
      scaled_->format = AV_PIX_FMT_YUV420P;
      scaled_->width = scaledWidth_;
      scaled_->height = scaledHeight_;
      check(av_frame_get_buffer(scaled_.get(), 0), "a scaled picture");
    }
    const int rows =
        sws_scale(scaler_, decoded->data, decoded->linesize, 0, decoded->height, scaled_->data, scaled_->linesize);
    if (rows <= 0) throw MediaError("the picture could not be scaled");
    for (int p = 0; p < 3; ++p) {
      const int f = p == 0 ? 1 : 2;
      copyPlane(scaled_->data[p], scaled_->linesize[p], scaledWidth_ / f, scaledHeight_ / f, out->data[p],
                out->linesize[p], encoder_->width / f, encoder_->height / f, turn_, offsetX_ / f, offsetY_ / f);
    }
    return out;
  }

 private:
  ffmpeg::FramePtr blank() const {
    ffmpeg::FramePtr frame = newFrame();
    prepareVideoFrame(frame.get(), encoder_);
    for (int p = 0; p < 3; ++p) {
      const int rows = p == 0 ? frame->height : frame->height / 2;
      const int width = p == 0 ? frame->width : frame->width / 2;
      for (int y = 0; y < rows; ++y)
        std::memset(frame->data[p] + static_cast<std::ptrdiff_t>(y) * frame->linesize[p], fill_[p], width);
    }
    return frame;
  }

  const AVCodecContext* encoder_;
  std::array<std::uint8_t, 3> fill_;
  ffmpeg::FramePtr filler_;
  ffmpeg::FramePtr scaled_;
  SwsContext* scaler_ = nullptr;
  std::array<int, 4> turn_{1, 0, 0, 1};
  int scaledWidth_ = 2, scaledHeight_ = 2, offsetX_ = 0, offsetY_ = 0;
  bool direct_ = false;
};

// A decoded picture, placed on the canvas only once it is shown.
struct Picture {
  ffmpeg::FramePtr decoded;
  ffmpeg::FramePtr placed;
  explicit operator bool() const { return static_cast<bool>(decoded); }
  const AVFrame* on(Canvas& canvas) {
    if (!placed) placed = canvas.compose(decoded.get());
    return placed.get();
  }
};

}  // namespace

std::vector<int> frameSources(const std::vector<double>& pictureMs, std::int64_t next, std::int64_t end) {
  std::vector<int> out;
  int held = -1;
  for (std::size_t i = 0; i < pictureMs.size() && next < end; ++i) {
    place(pictureMs[i], next, end, held >= 0,
          [&](bool thisOne) { out.push_back(thisOne ? static_cast<int>(i) : held); });
    held = static_cast<int>(i);
  }
  for (; next < end; ++next) out.push_back(held);
  return out;
}

Placement placement(double naturalWidth, double naturalHeight, const std::array<double, 4>& transform, bool isCamera,
                    double width, double height) {
  const auto [a, b, c, d] = transform;
  const double xs[4] = {0, a * naturalWidth, c * naturalHeight, a * naturalWidth + c * naturalHeight};
  const double ys[4] = {0, b * naturalWidth, d * naturalHeight, b * naturalWidth + d * naturalHeight};
  Placement p;
  p.displayWidth = *std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4);
  p.displayHeight = *std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4);
  if (p.displayWidth > 0 && p.displayHeight > 0 && std::isfinite(p.displayWidth) && std::isfinite(p.displayHeight)) {
    const double sx = width / p.displayWidth, sy = height / p.displayHeight;
    p.scale = isCamera ? std::max(sx, sy) : std::min(sx, sy);
    p.offsetX = (width - p.displayWidth * p.scale) / 2;
    p.offsetY = (height - p.displayHeight * p.scale) / 2;
  }
  return p;
}

std::array<std::uint8_t, 3> yuv(const Colour& colour) {
  const double r = std::clamp(colour.red, 0.0, 1.0), g = std::clamp(colour.green, 0.0, 1.0),
               b = std::clamp(colour.blue, 0.0, 1.0);
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return {byte(16 + 219 * y), byte(128 + 224 * (b - y) / 1.8556), byte(128 + 224 * (r - y) / 1.5748)};
}

void writeVideo(const std::vector<Span>& spans, bool isCamera, const Colour& filler, const fs::path& to, int width,
                int height, double totalMs, std::stop_token stop) {
  if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
    throw MediaError("the frame size " + std::to_string(width) + " by " + std::to_string(height) + " is not valid");
  std::error_code ignored;
  fs::remove(to, ignored);
  Output out(to, isCamera ? kCameraBitRate : kScreenBitRate, width, height);
  Canvas canvas(out.codec(), filler);
  const std::int64_t total = totalFrames(totalMs);
  std::int64_t next = 0;
  const auto write = [&](const AVFrame* picture) {
    if (stop.stop_requested()) throw JoinError::cancelled();
    out.send(picture, next);
  };

  for (const Span& span : spans) {
    const std::int64_t end = endFrame(span, total);
    if (end <= next) continue;
    std::error_code error;
    // No file, or none there: the stretch shows the filler.
    if (!span.file || !fs::is_regular_file(*span.file, error)) {
      for (; next < end; ++next) write(canvas.filler());
      continue;
    }
    SpanReader reader(*span.file);
    if (!reader.hasVideo()) {
      for (; next < end; ++next) write(canvas.filler());
      continue;
    }
    const AVCodecParameters* parameters = reader.stream()->codecpar;
    canvas.setPlacement(parameters->width, parameters->height, reader.transform(), isCamera);
    reader.seek(span.fromMs);
    const double lastMs = span.fromMs + span.durationMs + kReadMarginMs;
    Picture held;
    double ms = 0;
    while (next < end) {
      const AVFrame* decoded = reader.next(ms);
      if (decoded == nullptr || ms >= lastMs) break;
      Picture current{newFrame(), nullptr};
      check(av_frame_ref(current.decoded.get(), decoded), "holding a picture");
      av_frame_unref(const_cast<AVFrame*>(decoded));
      const double t = ms - span.fromMs + span.startMs;
      place(t, next, end, static_cast<bool>(held),
            [&](bool thisOne) { write(thisOne ? current.on(canvas) : held.on(canvas)); });
      held = std::move(current);
    }
    // The source ran out before the span did: its last picture stays.
    for (; next < end; ++next) write(held ? held.on(canvas) : canvas.filler());
  }
  for (; next < total; ++next) write(canvas.filler());
  out.finish();
}

}  // namespace brevanto::ShootJoin
