#include "platform/video/VideoDecoder.h"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/video/MediaAsset.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace brevanto {

namespace {

// Frames presented within this much after the asked time still count as shown at
// it, so times rounded on their way through speed changes find their frame.
const MediaTime kTolerance{1, 2000};

// The colour matrix of a frame for swscale; pictures that do not say are taken as
// BT.709 from 720 lines up (HD), BT.601 below.
int colourMatrix(const AVFrame* f) {
  switch (f->colorspace) {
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
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    default:
      return f->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
}

}  // namespace

struct VideoDecoder::State {
  std::filesystem::path path;
  int stream = 0;
  Options options;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* current = nullptr;
  AVFrame* next = nullptr;
  AVFrame* converted = nullptr;  // the destination frame handed to swscale
  bool hasCurrent = false, hasNext = false;
  bool drained = false;   // every frame is out
  bool mustSeek = false;  // the decoder was drained for a picture alone
  std::int64_t lastPts = 0;
  AVRational base{1, 1};
  SwsContext* sws = nullptr;
  int swsWidth = 0, swsHeight = 0, swsFormat = -1, swsMatrix = -1, swsRange = -1;
  int swsOutWidth = 0, swsOutHeight = 0;
  AVBufferPool* pool = nullptr;
  std::size_t poolBytes = 0;
  std::shared_ptr<const VideoFrame> shown;  // the converted current frame
  // The side was set for pictures shown at that size (setLargestSide, sharp): they
  // shrink with Lanczos, as the compositor's own shrinking does, instead of averaging.
  bool shownSide = false;
  int seeks = 0;
  long decoded = 0;
  // Far apart: the time asked for, in stream ticks, and how far before it pictures
  // no other refers to are still decoded (none are skipped while it is unset).
  std::int64_t wantedTicks = 0, nearTicks = 0;
  bool skipping = false;
  // The pictures decoded just before `current`, oldest first, one after another with
  // none missing, and the converted one of them shown last.
  std::deque<AVFrame*> behind;
  std::size_t behindBytes = 0, keepBehind = 0;
  std::shared_ptr<const VideoFrame> behindShown;

  ~State() {
    clearBehind();
    sws_freeContext(sws);
    av_buffer_pool_uninit(&pool);
    av_frame_free(&converted);
    av_frame_free(&next);
    av_frame_free(&current);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  [[noreturn]] void fail(const char* doing, int error) const {
    throw MediaError(
        fmt::format("The pictures of {} could not be {} ({}).", path.string(), doing, ffmpegErrorText(error)));
  }

  MediaTime timeOf(const AVFrame* f) {
    std::int64_t pts = f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = f->pts;
    if (pts == AV_NOPTS_VALUE) pts = lastPts + 1;
    return MediaTime{pts * base.num, base.den};
  }

  // The next decoded frame into `into`; false once the stream has ended.
  bool receive(AVFrame* into) {
    while (!drained) {
      const int got = avcodec_receive_frame(codec, into);
      if (got == 0) {
        ++decoded;
        const std::int64_t pts = into->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) lastPts = pts;
        return true;
      }
      if (got == AVERROR_EOF) {
        drained = true;
        return false;
      }
      if (got != AVERROR(EAGAIN)) fail("decoded", got);
      const int read = av_read_frame(format, packet);
      if (read == AVERROR_EOF) {
        avcodec_send_packet(codec, nullptr);  // drain what the decoder holds
        continue;
      }
      if (read < 0) fail("read", read);
      if (packet->stream_index == stream) {
        if (skipping) {
          // Read with each packet as it is sent, also by the decoder's threads.
          const bool near = packet->pts == AV_NOPTS_VALUE || packet->pts >= wantedTicks - nearTicks;
          codec->skip_frame = near ? AVDISCARD_DEFAULT : AVDISCARD_NONREF;
        }
        const int sent = avcodec_send_packet(codec, packet);
        // A damaged packet loses its picture; the frames around it still decode.
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
          av_packet_unref(packet);
          fail("decoded", sent);
        }
      }
      av_packet_unref(packet);
    }
    return false;
  }

  std::int64_t ticksOf(MediaTime t) const {
    return av_rescale(t.value, base.den, static_cast<std::int64_t>(t.timescale) * base.num);
  }

  // Far apart: whether a key frame lies after the held picture and at or before the
  // time, so starting from it decodes less than going on.
  bool keyFrameBetween(MediaTime held, MediaTime t) const {
    const AVStream* st = format->streams[stream];
    const AVIndexEntry* key =
        avformat_index_get_entry_from_timestamp(const_cast<AVStream*>(st), ticksOf(t), AVSEEK_FLAG_BACKWARD);
    if (key == nullptr) return t - held > MediaTime{2, 1};
    return key->timestamp > ticksOf(held);
  }

  static std::size_t bytesOf(const AVFrame* f) {
    std::size_t bytes = 0;
    for (const AVBufferRef* b : f->buf)
      if (b != nullptr) bytes += b->size;
    return bytes;
  }

  void clearBehind() {
    for (AVFrame* f : behind) av_frame_free(&f);
    behind.clear();
    behindBytes = 0;
    behindShown.reset();
  }

  void trimBehind() {
    while (!behind.empty() && (behind.size() > keepBehind || behindBytes > kKeptBytes)) {
      AVFrame* f = behind.front();
      behind.pop_front();
      behindBytes -= bytesOf(f);
      av_frame_free(&f);
    }
  }

  // `current` is being passed on the way to a later picture.
  void passing() {
    if (keepBehind == 0 || skipping || options.referencesOnly) return;
    // A picture without a time of its own cannot be found again by time.
    if (current->best_effort_timestamp == AV_NOPTS_VALUE && current->pts == AV_NOPTS_VALUE) {
      clearBehind();
      return;
    }
    // Found again by time: pictures whose times do not rise start the stretch anew.
    if (!behind.empty() && !(timeOf(behind.back()) < timeOf(current))) clearBehind();
    AVFrame* kept = av_frame_clone(current);
    if (kept == nullptr) {
      clearBehind();  // short of memory: steps back seek as they did
      return;
    }
    behind.push_back(kept);
    behindBytes += bytesOf(kept);
    trimBehind();
  }

  // The kept picture shown at a time before `current`, if there is one.
  std::shared_ptr<const VideoFrame> keptAt(MediaTime t) {
    if (behind.empty() || timeOf(behind.front()) > t + kTolerance) return nullptr;
    auto it = std::upper_bound(behind.begin(), behind.end(), t + kTolerance,
                               [&](MediaTime limit, AVFrame* f) { return limit < timeOf(f); });
    const AVFrame* f = *std::prev(it);
    if (!behindShown || behindShown->time != timeOf(f)) behindShown = convertFrame(f);
    return behindShown;
  }

  void seek(MediaTime t) {
    clearBehind();
    const std::int64_t ticks = ticksOf(t);
    if (av_seek_frame(format, stream, ticks, AVSEEK_FLAG_BACKWARD) < 0)
      av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec);
    hasCurrent = hasNext = drained = mustSeek = false;
    shown.reset();
    ++seeks;
  }

  std::shared_ptr<const VideoFrame> convert() {
    if (!shown) shown = convertFrame(current);
    return shown;
  }

  std::shared_ptr<const VideoFrame> convertFrame(const AVFrame* f) {
    checkVideoSize(path, f->width, f->height);
    const int matrix = colourMatrix(f);
    const int range = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    int outWidth = f->width, outHeight = f->height;
    if (const int side = options.largestSide; side > 0 && std::max(f->width, f->height) > side) {
      const double k = static_cast<double>(side) / std::max(f->width, f->height);
      outWidth = std::max(1, static_cast<int>(std::lround(f->width * k)));
      outHeight = std::max(1, static_cast<int>(std::lround(f->height * k)));
    }
    if (sws == nullptr || swsWidth != f->width || swsHeight != f->height || swsFormat != f->format ||
        swsMatrix != matrix || swsRange != range || swsOutWidth != outWidth || swsOutHeight != outHeight) {
      sws_freeContext(sws);
      sws = sws_alloc_context();
      if (sws == nullptr) fail("converted", AVERROR(ENOMEM));
      av_opt_set_int(sws, "srcw", f->width, 0);
      av_opt_set_int(sws, "srch", f->height, 0);
      av_opt_set_int(sws, "src_format", f->format, 0);
      av_opt_set_int(sws, "dstw", outWidth, 0);
      av_opt_set_int(sws, "dsth", outHeight, 0);
      av_opt_set_int(sws, "dst_format", AV_PIX_FMT_RGBA, 0);
      // Shrinking averages the pixels each one covers, as the frame grabber's own
      // shrinking does (a picture shown at the side set for it takes Lanczos); at
      // the stored size the chroma is simply interpolated.
      av_opt_set_int(sws, "sws_flags", outWidth == f->width ? SWS_BILINEAR : shownSide ? SWS_LANCZOS : SWS_AREA, 0);
      av_opt_set_int(sws, "threads", std::max(1, options.convertThreads), 0);
      if (const int e = sws_init_context(sws, nullptr, nullptr); e < 0) {
        sws_freeContext(sws);
        sws = nullptr;
        fail("converted", e);
      }
      sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), range, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                               1 << 16, 1 << 16);
      swsWidth = f->width, swsHeight = f->height, swsFormat = f->format, swsMatrix = matrix, swsRange = range;
      swsOutWidth = outWidth, swsOutHeight = outHeight;
    }
    const int bytesPerRow = (4 * outWidth + 63) / 64 * 64;
    const std::size_t bytes = static_cast<std::size_t>(bytesPerRow) * outHeight;
    if (pool == nullptr || poolBytes != bytes) {
      av_buffer_pool_uninit(&pool);
      pool = av_buffer_pool_init(bytes, nullptr);
      poolBytes = bytes;
    }
    AVBufferRef* buffer = av_buffer_pool_get(pool);
    if (buffer == nullptr) fail("converted", AVERROR(ENOMEM));
    av_frame_unref(converted);
    converted->format = AV_PIX_FMT_RGBA;
    converted->width = outWidth;
    converted->height = outHeight;
    converted->buf[0] = av_buffer_ref(buffer);
    converted->data[0] = buffer->data;
    converted->linesize[0] = bytesPerRow;
    const int e = sws_scale_frame(sws, converted, f);
    av_frame_unref(converted);
    if (e < 0) {
      av_buffer_unref(&buffer);
      fail("converted", e);
    }
    auto frame = std::make_shared<VideoFrame>();
    frame->width = outWidth;
    frame->height = outHeight;
    frame->bytesPerRow = bytesPerRow;
    frame->pixels = buffer->data;
    frame->owner = std::shared_ptr<const void>(buffer, [](const void* b) {
      auto* ref = static_cast<AVBufferRef*>(const_cast<void*>(b));
      av_buffer_unref(&ref);
    });
    frame->time = timeOf(f);
    if (outWidth != f->width || outHeight != f->height) {
      frame->storedWidth = f->width;
      frame->storedHeight = f->height;
    }
    return frame;
  }
};

VideoDecoder::VideoDecoder(const std::filesystem::path& file, int stream, Options options)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = file;
  s.stream = stream;
  s.options = options;
  s.format = openMediaInput(file);
  if (stream < 0 || stream >= static_cast<int>(s.format->nb_streams) ||
      s.format->streams[stream]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
    throw MediaError(fmt::format("The media file {} has no pictures in track {}.", file.string(), stream));
  for (unsigned i = 0; i < s.format->nb_streams; ++i)
    if (static_cast<int>(i) != stream) s.format->streams[i]->discard = AVDISCARD_ALL;
  const AVStream* st = s.format->streams[stream];
  s.base = st->time_base;
  const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
  if (decoder == nullptr)
    throw MediaError(fmt::format("The pictures of {} are in a format that cannot be decoded ({}).", file.string(),
                                 avcodec_get_name(st->codecpar->codec_id)));
  s.codec = avcodec_alloc_context3(decoder);
  s.packet = av_packet_alloc();
  s.current = av_frame_alloc();
  s.next = av_frame_alloc();
  s.converted = av_frame_alloc();
  if (!s.codec || !s.packet || !s.current || !s.next || !s.converted) s.fail("decoded", AVERROR(ENOMEM));
  if (const int e = avcodec_parameters_to_context(s.codec, st->codecpar); e < 0) s.fail("decoded", e);
  s.codec->pkt_timebase = st->time_base;
  s.codec->thread_count = std::max(0, options.decodeThreads);
  s.codec->thread_type = options.frameThreads ? FF_THREAD_FRAME | FF_THREAD_SLICE : FF_THREAD_SLICE;
  if (options.referencesOnly) s.codec->skip_frame = AVDISCARD_NONREF;
  // The decoder refuses pictures beyond the bounds, whatever the headers said.
  AVDictionary* bounded = boundedDecoderOptions();
  const int opened = avcodec_open2(s.codec, decoder, &bounded);
  av_dict_free(&bounded);
  if (opened < 0) s.fail("decoded", opened);
}

VideoDecoder::~VideoDecoder() = default;

int VideoDecoder::seeks() const { return state_->seeks; }
std::size_t VideoDecoder::framesKept() const { return state_->behind.size(); }
std::size_t VideoDecoder::bytesKept() const { return state_->behindBytes; }

void VideoDecoder::keepFramesBehind(std::size_t frames) {
  State& s = *state_;
  s.keepBehind = s.options.referencesOnly || s.options.farApart ? 0 : frames;
  if (s.keepBehind == 0)
    s.clearBehind();
  else
    s.trimBehind();
}
long VideoDecoder::decodedFrames() const { return state_->decoded; }

void VideoDecoder::setLargestSide(int side, bool sharp) {
  State& s = *state_;
  side = std::max(0, side);
  // The side it has, asked for sharp (as every TrackFrameSource::frameAt() without a
  // side asks for it), keeps the filter it has: a decoder opened with a side averages.
  if (side == s.options.largestSide && (sharp || !s.shownSide)) return;
  s.options.largestSide = side;
  s.shownSide = sharp;
  s.swsOutWidth = 0;  // the filter may change too
  // The pictures converted at the old size are converted again when asked for.
  s.shown.reset();
  s.behindShown.reset();
}

std::shared_ptr<const VideoFrame> VideoDecoder::frameAt(MediaTime t) {
  State& s = *state_;
  // Seek when the time lies before the picture held, or so far ahead that decoding
  // onward would take longer than starting again from the nearest key frame.
  const MediaTime far{2, 1};
  if (s.mustSeek) {
    s.seek(t);
  } else if (s.hasCurrent) {
    const MediaTime held = s.timeOf(s.current);
    if (t + kTolerance < held) {
      if (auto kept = s.keptAt(t)) return kept;
      s.seek(t);
    } else if (s.options.farApart ? s.keyFrameBetween(held, t) : t - held > far) {
      s.seek(t);
    }
  } else if (t > far) {
    s.seek(t);
  }
  if (s.options.farApart) return farApartFrameAt(t);
  return onwardTo(t);
}

std::optional<MediaTime> VideoDecoder::keyPictureTimeAt(MediaTime t) const {
  const State& s = *state_;
  AVStream* st = s.format->streams[s.stream];
  const AVIndexEntry* key =
      avformat_index_get_entry_from_timestamp(st, s.ticksOf(t + kTolerance), AVSEEK_FLAG_BACKWARD);
  if (key == nullptr || (key->flags & AVINDEX_KEYFRAME) == 0) return std::nullopt;
  return MediaTime{key->timestamp * s.base.num, s.base.den};
}

std::shared_ptr<const VideoFrame> VideoDecoder::keyPictureAt(MediaTime t) {
  State& s = *state_;
  s.seek(t + kTolerance);
  // The stream's first packet after the seek is its key picture; it alone goes in,
  // and draining brings it out without waiting for the pictures after it.
  for (;;) {
    const int read = av_read_frame(s.format, s.packet);
    if (read == AVERROR_EOF) return nullptr;
    if (read < 0) s.fail("read", read);
    if (s.packet->stream_index == s.stream) break;
    av_packet_unref(s.packet);
  }
  const bool key = (s.packet->flags & AV_PKT_FLAG_KEY) != 0;
  const int sent = key ? avcodec_send_packet(s.codec, s.packet) : 0;
  av_packet_unref(s.packet);
  if (!key) {
    // An index that points at no key picture: decode the way there instead.
    s.seek(t);
    return onwardTo(t);
  }
  if (sent < 0 && sent != AVERROR_INVALIDDATA) s.fail("decoded", sent);
  avcodec_send_packet(s.codec, nullptr);
  const int got = avcodec_receive_frame(s.codec, s.current);
  avcodec_flush_buffers(s.codec);
  s.mustSeek = true;
  if (got < 0) {
    if (got == AVERROR_EOF || got == AVERROR_INVALIDDATA) return nullptr;
    s.fail("decoded", got);
  }
  ++s.decoded;
  s.hasCurrent = true;
  s.shown.reset();
  return s.convert();
}

std::shared_ptr<const VideoFrame> VideoDecoder::farApartFrameAt(MediaTime t) {
  State& s = *state_;
  const AVStream* st = s.format->streams[s.stream];
  // Two pictures' lengths before the time (at least a tenth of a second) hold the
  // picture shown at it, unless the pictures come further apart than that.
  const double rate = av_q2d(st->avg_frame_rate) > 0 ? av_q2d(st->avg_frame_rate) : av_q2d(st->r_frame_rate);
  const double nearSeconds = std::max(0.1, rate > 0 ? 2 / rate : 0.1);
  s.wantedTicks = s.ticksOf(t + kTolerance);
  s.nearTicks = static_cast<std::int64_t>(nearSeconds / av_q2d(s.base));
  if (s.options.referencesOnly) return onwardTo(t);
  s.skipping = true;
  std::shared_ptr<const VideoFrame> f;
  try {
    f = onwardTo(t);
  } catch (...) {
    s.skipping = false;
    s.codec->skip_frame = AVDISCARD_DEFAULT;
    throw;
  }
  s.skipping = false;
  s.codec->skip_frame = AVDISCARD_DEFAULT;
  // Only pictures from before the near stretch were passed over: one held from there
  // may stand for one of them (a long pause between pictures), so then the time is
  // decoded again with nothing skipped.
  if (!f || s.ticksOf(f->time) >= s.wantedTicks - s.nearTicks) return f;
  s.seek(t);
  return onwardTo(t);
}

std::shared_ptr<const VideoFrame> VideoDecoder::onwardTo(MediaTime t) {
  State& s = *state_;
  if (!s.hasCurrent) {
    if (!s.receive(s.current)) return nullptr;
    s.hasCurrent = true;
    s.shown.reset();
  }
  for (;;) {
    if (!s.hasNext) {
      if (!s.receive(s.next)) break;
      s.hasNext = true;
    }
    if (s.timeOf(s.next) > t + kTolerance) break;
    s.passing();
    std::swap(s.current, s.next);
    av_frame_unref(s.next);
    s.hasNext = false;
    s.shown.reset();
  }
  return s.convert();
}

// ---- one track of a composition ---------------------------------------------------

struct TrackFrameSource::Open {
  MediaSource source;  // file and stream; the direction does not matter to the decoder
  std::unique_ptr<VideoDecoder> decoder;
};

TrackFrameSource::TrackFrameSource(CompositionTrack track, VideoDecoder::Options options)
    : track_(std::move(track)), options_(options) {}
TrackFrameSource::~TrackFrameSource() = default;
TrackFrameSource::TrackFrameSource(TrackFrameSource&&) noexcept = default;

std::shared_ptr<const VideoFrame> TrackFrameSource::frameAt(MediaTime t) { return frameAt(t, options_.largestSide); }

std::shared_ptr<const VideoFrame> TrackFrameSource::frameAt(MediaTime t, int largestSide, bool sharp) {
  const auto sample = track_.sampleAt(t);
  if (!sample) {
    // Nothing shows from this track here: its decoders' frames and pools go, as
    // a track shown now and then (the other side of a transition) would otherwise
    // hold them through all the time it shows nothing.
    decoders_.clear();
    return nullptr;
  }
  auto it = std::find_if(decoders_.begin(), decoders_.end(), [&](const Open& o) {
    return o.source.file == sample->media.file && o.source.stream == sample->media.stream;
  });
  if (it == decoders_.end()) {
    decoders_.push_back(
        Open{sample->media, std::make_unique<VideoDecoder>(sample->media.file, sample->media.stream, options_)});
    it = std::prev(decoders_.end());
    if (keepBehind_ > 0) it->decoder->keepFramesBehind(keepBehind_);
  }
  it->decoder->setLargestSide(largestSide, sharp);
  return it->decoder->frameAt(sample->media.fileTime(sample->time));
}

void TrackFrameSource::keepFramesBehind(std::size_t frames) {
  keepBehind_ = frames;
  for (auto& open : decoders_) open.decoder->keepFramesBehind(frames);
}

}  // namespace brevanto
