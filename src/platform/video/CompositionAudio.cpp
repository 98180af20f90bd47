#include "platform/video/CompositionAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "platform/video/MediaAsset.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// A jump ahead shorter than this decodes onward instead of seeking.
constexpr std::int64_t kDecodeOnward = kMixRate;
// Seeks land this much early, so that codecs that need the frames before (AAC's
// overlapping windows) have them.
constexpr std::int64_t kPreroll = kMixRate / 10;
// Speeds this close to 1 play the source as it is.
constexpr double kUnitSpeed = 1e-6;
constexpr std::size_t kTempoBlock = 1024;

std::int64_t roundedDiv(__int128 num, __int128 den) {
  const __int128 half = den / 2;
  return static_cast<std::int64_t>(num >= 0 ? (num + half) / den : -((-num + half) / den));
}

}  // namespace

std::int64_t mixSamples(MediaTime t) {
  return roundedDiv(static_cast<__int128>(t.value) * kMixRate, t.timescale);
}

double mixSamplesToMs(std::int64_t samples) { return static_cast<double>(samples) * 1000.0 / kMixRate; }

// ---- one track of a file ----------------------------------------------------------------

struct AudioDecoder::State {
  fs::path path;
  int stream = 0;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwrContext* swr = nullptr;
  AVRational base{1, 1};
  std::vector<float> pending;  // decoded stereo frames from pendingStart on
  std::int64_t pendingStart = 0;
  bool positioned = false;  // pendingStart is known
  bool drained = false;
  int seeks = 0;

  ~State() {
    swr_free(&swr);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  [[noreturn]] void fail(const char* doing, int error) const {
    throw MediaError(fmt::format("The sound of {} could not be {} ({}).", path.string(), doing, ffmpegErrorText(error)));
  }

  std::int64_t pendingEnd() const { return pendingStart + static_cast<std::int64_t>(pending.size() / kMixChannels); }

  void seek(std::int64_t to) {
    const std::int64_t target = std::max<std::int64_t>(0, to - kPreroll);
    const std::int64_t ticks = av_rescale_q(target, AVRational{1, kMixRate}, base);
    if (av_seek_frame(format, stream, ticks, AVSEEK_FLAG_BACKWARD) < 0) av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec);
    swr_free(&swr);
    pending.clear();
    positioned = drained = false;
    ++seeks;
  }

  void makeResampler(const AVFrame* f) {
    AVChannelLayout in{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels == 0)
      av_channel_layout_default(&in, std::max(1, f->ch_layout.nb_channels));
    else
      av_channel_layout_copy(&in, &f->ch_layout);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const int made = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, kMixRate, &in,
                                         static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    const bool mono = in.nb_channels == 1;
    av_channel_layout_uninit(&in);
    if (made < 0) fail("resampled", made);
    // A mono voice plays at its own level on both sides.
    if (mono) {
      const double both[] = {1.0, 1.0};
      if (const int e = swr_set_matrix(swr, both, 1); e < 0) fail("resampled", e);
    }
    if (const int e = swr_init(swr); e < 0) fail("resampled", e);
  }

  void append(const AVFrame* f) {
    if (swr == nullptr) makeResampler(f);
    const int room = swr_get_out_samples(swr, f != nullptr ? f->nb_samples : 0);
    if (room <= 0) return;
    const std::size_t old = pending.size();
    pending.resize(old + static_cast<std::size_t>(room) * kMixChannels);
    auto* out = reinterpret_cast<std::uint8_t*>(pending.data() + old);
    const int got = f != nullptr ? swr_convert(swr, &out, room, const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples)
                                 : swr_convert(swr, &out, room, nullptr, 0);
    if (got < 0) fail("resampled", got);
    pending.resize(old + static_cast<std::size_t>(got) * kMixChannels);
  }

  // Decodes the next frame into `pending`; false once the stream has ended.
  bool decodeMore() {
    while (!drained) {
      const int got = avcodec_receive_frame(codec, frame);
      if (got == 0) {
        if (!positioned) {
          const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
          pendingStart = av_rescale_q(pts, base, AVRational{1, kMixRate});
          positioned = true;
        }
        append(frame);
        av_frame_unref(frame);
        return true;
      }
      if (got == AVERROR_EOF) {
        if (swr != nullptr) append(nullptr);  // what the resampler holds back
        drained = true;
        return false;
      }
      if (got != AVERROR(EAGAIN)) fail("decoded", got);
      const int read = av_read_frame(format, packet);
      if (read == AVERROR_EOF) {
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (read < 0) fail("read", read);
      if (packet->stream_index == stream) {
        const int sent = avcodec_send_packet(codec, packet);
        // A damaged packet loses its sound; the packets around it still decode.
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
          av_packet_unref(packet);
          fail("decoded", sent);
        }
      }
      av_packet_unref(packet);
    }
    return false;
  }
};

AudioDecoder::AudioDecoder(const fs::path& file, int stream) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = file;
  s.stream = stream;
  s.format = openMediaFile(file);
  if (stream < 0 || stream >= static_cast<int>(s.format->nb_streams) ||
      s.format->streams[stream]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
    throw MediaError(fmt::format("The media file {} has no sound in track {}.", file.string(), stream));
  for (unsigned i = 0; i < s.format->nb_streams; ++i)
    if (static_cast<int>(i) != stream) s.format->streams[i]->discard = AVDISCARD_ALL;
  const AVStream* st = s.format->streams[stream];
  s.base = st->time_base;
  const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
  if (decoder == nullptr)
    throw MediaError(fmt::format("The sound of {} is in a format that cannot be decoded ({}).", file.string(),
                                 avcodec_get_name(st->codecpar->codec_id)));
  s.codec = avcodec_alloc_context3(decoder);
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();
  if (!s.codec || !s.packet || !s.frame) s.fail("decoded", AVERROR(ENOMEM));
  if (const int e = avcodec_parameters_to_context(s.codec, st->codecpar); e < 0) s.fail("decoded", e);
  s.codec->pkt_timebase = st->time_base;
  if (const int e = avcodec_open2(s.codec, decoder, nullptr); e < 0) s.fail("decoded", e);
}

AudioDecoder::~AudioDecoder() = default;

int AudioDecoder::seeks() const { return state_->seeks; }

void AudioDecoder::read(std::int64_t from, float* out, std::size_t frames) {
  State& s = *state_;
  const std::int64_t to = from + static_cast<std::int64_t>(frames);
  if (s.positioned ? from < s.pendingStart || from > s.pendingEnd() + kDecodeOnward : from > kDecodeOnward || s.drained)
    s.seek(from);
  while ((!s.positioned || s.pendingEnd() < to) && s.decodeMore()) {
    // Keep only what this read and later ones can use.
    if (s.positioned && s.pendingStart < from) {
      const std::int64_t drop = std::min(from - s.pendingStart, s.pendingEnd() - s.pendingStart);
      s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(drop * kMixChannels));
      s.pendingStart += drop;
    }
  }
  std::fill(out, out + frames * kMixChannels, 0.0f);
  if (!s.positioned) return;
  const std::int64_t a = std::max(from, s.pendingStart), b = std::min(to, s.pendingEnd());
  if (b > a)
    std::memcpy(out + (a - from) * kMixChannels, s.pending.data() + (a - s.pendingStart) * kMixChannels,
                static_cast<std::size_t>(b - a) * kMixChannels * sizeof(float));
  const std::int64_t keepFrom = std::clamp(to, s.pendingStart, s.pendingEnd());
  s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>((keepFrom - s.pendingStart) * kMixChannels));
  s.pendingStart = keepFrom;
}

// ---- tempo ---------------------------------------------------------------------------------

struct TempoFilter::Graph {
  AVFilterGraph* graph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  AVFrame* frame = nullptr;
  std::vector<float> ready;  // pulled from the sink and not yet handed out
  std::int64_t pts = 0;

  ~Graph() {
    av_frame_free(&frame);
    avfilter_graph_free(&graph);
  }
};

TempoFilter::TempoFilter(double tempo) : tempo_(std::clamp(std::isfinite(tempo) ? tempo : 1.0, 0.25, 4.0)), graph_(std::make_unique<Graph>()) {
  Graph& g = *graph_;
  auto fail = [](int e) { throw MediaError(fmt::format("The sound could not be played at another speed ({}).", ffmpegErrorText(e))); };
  g.graph = avfilter_graph_alloc();
  g.frame = av_frame_alloc();
  if (g.graph == nullptr || g.frame == nullptr) fail(AVERROR(ENOMEM));
  const std::string args = fmt::format("sample_rate={}:sample_fmt=flt:channel_layout=stereo:time_base=1/{}", kMixRate, kMixRate);
  if (const int e = avfilter_graph_create_filter(&g.source, avfilter_get_by_name("abuffer"), "in", args.c_str(), nullptr, g.graph); e < 0) fail(e);
  if (const int e = avfilter_graph_create_filter(&g.sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, g.graph); e < 0) fail(e);
  // One atempo changes the tempo by 0.5 to 2 without loss of quality: chain them.
  std::vector<double> steps;
  double rest = tempo_;
  while (rest < 0.5) steps.push_back(0.5), rest /= 0.5;
  while (rest > 2.0) steps.push_back(2.0), rest /= 2.0;
  steps.push_back(rest);
  AVFilterContext* last = g.source;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    AVFilterContext* step = nullptr;
    const std::string name = fmt::format("tempo{}", i), value = fmt::format("tempo={:.9f}", steps[i]);
    if (const int e = avfilter_graph_create_filter(&step, avfilter_get_by_name("atempo"), name.c_str(), value.c_str(), nullptr, g.graph); e < 0) fail(e);
    if (const int e = avfilter_link(last, 0, step, 0); e < 0) fail(e);
    last = step;
  }
  if (const int e = avfilter_link(last, 0, g.sink, 0); e < 0) fail(e);
  if (const int e = avfilter_graph_config(g.graph, nullptr); e < 0) fail(e);
}

TempoFilter::~TempoFilter() = default;

void TempoFilter::push(const float* frames, std::size_t count) {
  Graph& g = *graph_;
  AVFrame* f = av_frame_alloc();
  if (f == nullptr) throw MediaError("The sound could not be played at another speed (out of memory).");
  f->format = AV_SAMPLE_FMT_FLT;
  f->sample_rate = kMixRate;
  av_channel_layout_default(&f->ch_layout, kMixChannels);
  f->nb_samples = static_cast<int>(count);
  f->pts = g.pts;
  g.pts += static_cast<std::int64_t>(count);
  int e = av_frame_get_buffer(f, 0);
  if (e >= 0) {
    std::memcpy(f->data[0], frames, count * kMixChannels * sizeof(float));
    e = av_buffersrc_add_frame_flags(g.source, f, 0);
  }
  av_frame_free(&f);
  if (e < 0) throw MediaError(fmt::format("The sound could not be played at another speed ({}).", ffmpegErrorText(e)));
}

std::size_t TempoFilter::pull(float* out, std::size_t max) {
  Graph& g = *graph_;
  while (g.ready.size() < max * kMixChannels && av_buffersink_get_frame(g.sink, g.frame) >= 0) {
    const auto* data = reinterpret_cast<const float*>(g.frame->data[0]);
    g.ready.insert(g.ready.end(), data, data + static_cast<std::size_t>(g.frame->nb_samples) * kMixChannels);
    av_frame_unref(g.frame);
  }
  const std::size_t n = std::min(max, g.ready.size() / kMixChannels);
  std::copy_n(g.ready.begin(), n * kMixChannels, out);
  g.ready.erase(g.ready.begin(), g.ready.begin() + static_cast<std::ptrdiff_t>(n * kMixChannels));
  return n;
}

// ---- the composition ----------------------------------------------------------------------

// One segment of a sound track in samples.
struct CompositionAudio::Piece {
  std::int64_t start = 0, end = 0;   // on the composition's time line
  std::optional<MediaSource> media;  // none: silence
  std::int64_t sourceStart = 0;      // in the file
  double speed = 1;                  // source samples per composition sample
};

struct CompositionAudio::Track {
  std::vector<Piece> pieces;
  std::optional<AudioMix::Input> mix;
  std::map<std::pair<fs::path, int>, std::unique_ptr<AudioDecoder>> decoders;
  // The stretch being played at another speed: its piece, where it goes on, and where
  // its source is read next.
  struct Stretch {
    std::size_t piece = 0;
    std::int64_t next = 0;
    std::int64_t source = 0;
    std::unique_ptr<TempoFilter> filter;
  } stretch;
  std::vector<float> scratch;

  AudioDecoder& decoder(const MediaSource& media) {
    auto& d = decoders[{media.file, media.stream}];
    if (!d) d = std::make_unique<AudioDecoder>(media.file, media.stream);
    return *d;
  }

  void render(std::int64_t from, float* out, std::size_t frames) {
    std::fill(out, out + frames * kMixChannels, 0.0f);
    const std::int64_t to = from + static_cast<std::int64_t>(frames);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      const std::int64_t a = std::max(from, p.start), b = std::min(to, p.end);
      if (b <= a || !p.media || p.media->reversed) continue;
      float* dst = out + (a - from) * kMixChannels;
      const auto n = static_cast<std::size_t>(b - a);
      if (std::abs(p.speed - 1) < kUnitSpeed) {
        decoder(*p.media).read(p.sourceStart + (a - p.start), dst, n);
        continue;
      }
      if (!stretch.filter || stretch.piece != i || stretch.next != a) {
        stretch.piece = i;
        stretch.source = p.sourceStart + static_cast<std::int64_t>(std::llround(static_cast<double>(a - p.start) * p.speed));
        stretch.filter = std::make_unique<TempoFilter>(p.speed);
      }
      std::size_t got = stretch.filter->pull(dst, n);
      scratch.resize(kTempoBlock * kMixChannels);
      while (got < n) {
        decoder(*p.media).read(stretch.source, scratch.data(), kTempoBlock);
        stretch.source += static_cast<std::int64_t>(kTempoBlock);
        stretch.filter->push(scratch.data(), kTempoBlock);
        got += stretch.filter->pull(dst + got * kMixChannels, n - got);
      }
      stretch.next = b;
    }
    if (!mix) return;
    // Levels change only at ramps, which are linear: the gain at each sample is
    // that of the block's ends, interpolated.
    constexpr std::size_t kBlock = 64;
    for (std::size_t k = 0; k < frames; k += kBlock) {
      const std::size_t m = std::min(kBlock, frames - k);
      const auto at = [&](std::size_t j) { return MediaTime{from + static_cast<std::int64_t>(j), kMixRate}; };
      const float g0 = CompositionAudio::gain(*mix, at(k)), g1 = CompositionAudio::gain(*mix, at(k + m));
      for (std::size_t j = 0; j < m; ++j) {
        const float g = g0 + (g1 - g0) * static_cast<float>(j) / static_cast<float>(m);
        out[(k + j) * kMixChannels] *= g;
        out[(k + j) * kMixChannels + 1] *= g;
      }
    }
  }
};

CompositionAudio::CompositionAudio(const MediaComposition& composition, std::optional<AudioMix> mix) {
  for (const auto& t : composition.tracks()) {
    if (t.type != MediaType::audio) continue;
    auto track = std::make_unique<Track>();
    for (const auto& s : t.segments) {
      Piece p;
      p.start = mixSamples(s.target.start);
      p.end = mixSamples(s.target.end());
      if (p.end <= p.start) continue;
      if (s.source) {
        p.media = s.source->media;
        p.sourceStart = mixSamples(s.source->range.start);
        p.speed = s.source->range.duration.seconds() / s.target.duration.seconds();
      }
      track->pieces.push_back(std::move(p));
    }
    if (mix)
      for (const auto& input : mix->inputs)
        if (input.trackID == t.trackID) track->mix = input;
    if (!track->pieces.empty()) end_ = std::max(end_, track->pieces.back().end);
    tracks_.push_back(std::move(track));
  }
}

CompositionAudio::~CompositionAudio() = default;

bool CompositionAudio::hasSound() const {
  for (const auto& t : tracks_)
    for (const auto& p : t->pieces)
      if (p.media && !p.media->reversed) return true;
  return false;
}

void CompositionAudio::read(std::int64_t from, float* out, std::size_t frames) {
  std::fill(out, out + frames * kMixChannels, 0.0f);
  std::vector<float> track(frames * kMixChannels);
  for (auto& t : tracks_) {
    t->render(from, track.data(), frames);
    for (std::size_t i = 0; i < track.size(); ++i) out[i] += track[i];
  }
}

float CompositionAudio::gain(const AudioMix::Input& input, MediaTime at) {
  // The latest setting at or before the time holds: a level from its time on, a
  // ramp along its range and its end level after it.
  float gain = 1;
  std::optional<MediaTime> latest;
  for (const auto& [time, level] : input.levels)
    if (time <= at && (!latest || time >= *latest)) latest = time, gain = level;
  for (const auto& r : input.ramps) {
    if (r.range.start > at || (latest && r.range.start < *latest)) continue;
    latest = r.range.start;
    if (r.range.isEmpty() || at >= r.range.end()) {
      gain = r.to;
    } else {
      const double f = (at - r.range.start).seconds() / r.range.duration.seconds();
      gain = static_cast<float>(r.from + (r.to - r.from) * f);
    }
  }
  return gain;
}

}  // namespace brevanto
