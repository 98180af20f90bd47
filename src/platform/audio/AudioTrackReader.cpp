#include "platform/audio/AudioTrackReader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "platform/media/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

namespace brevanto {

namespace {

std::string reason(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

AVSampleFormat sampleFormat(const AudioFormat& f) {
  return f.sampleType == AudioFormat::SampleType::int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
}

// Frames whose stamps lie this close to where the sound before them ended follow on
// from it (stamps rounded to the stream's time base, or a little jitter).
constexpr double kJoinSeconds = 0.01;
// Silence is given in buffers of at most this many frames.
constexpr std::int64_t kSilenceFrames = 8192;

}  // namespace

struct AudioTrackReader::State {
  std::filesystem::path path;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* converter = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;  // the first audio track
  int audioTracks = 0;
  AudioFormat out;
  AVChannelLayout outLayout{};

  // What the converter was made for; a change mid-track rebuilds it.
  AVChannelLayout inLayout{};
  AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
  int inRate = 0;
  int lowestRate = 1;

  bool started = false;
  bool demuxEnded = false;
  bool finished = false;
  std::optional<double> bufferTrackStart;  // of the buffer next() returned last

  // On the track's clock: where the next decoded frame belongs (none after a seek
  // until a stamped frame says), the silence added so far, the silence still to
  // give and where it starts, the frame that waits behind it, and the samples of an
  // overlap still to leave out.
  AudioTrackReader::Placement placement = AudioTrackReader::Placement::asDecoded;
  std::optional<double> expected;
  double silenceAdded = 0;
  std::int64_t pendingSilence = 0;
  double silenceAt = 0;
  AVFrame* held = nullptr;
  bool holding = false;
  int overlap = 0;

  ~State() {
    av_frame_free(&held);
    swr_free(&converter);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  void checkRate(int rate) const {
    if (rate < lowestRate)
      throw AudioError(fmt::format("The audio of {} has a sample rate of {} Hz, below the {} Hz that speech needs.",
                                   printable(path.string()), rate, lowestRate));
  }

  // A decoded frame's time on the track's own clock.
  std::optional<double> frameTrackStart(const AVFrame* f) const {
    const std::int64_t pts = f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return std::nullopt;
    return static_cast<double>(pts) * av_q2d(format->streams[stream]->time_base);
  }

  // Converts a decoded frame onto the end of `samples`, leaving out an overlap.
  void take(AVFrame* f, std::vector<std::uint8_t>& samples, std::size_t& frames) {
    if (frames == 0) bufferTrackStart = frameTrackStart(f);
    prepareConverter(f, samples, frames);
    if (overlap > 0) {
      if (const int e = swr_drop_output(converter, std::exchange(overlap, 0)); e < 0) fail("converted", e);
    }
    convert(f->extended_data, f->nb_samples, samples, frames);
    av_frame_unref(f);
  }

  // On the track's clock, places the frame just decoded: true when silence must
  // come first, the frame then waiting in `held` (what the converter still held
  // has gone onto `samples`, before the silence).
  bool place(std::vector<std::uint8_t>& samples, std::size_t& frames) {
    if (placement != AudioTrackReader::Placement::onTrackClock) return false;
    const int rate = frame->sample_rate > 0 ? frame->sample_rate : codec->sample_rate;
    if (rate <= 0) return false;  // refused when the converter is made
    const double length = static_cast<double>(frame->nb_samples) / rate;
    const auto stamp = frameTrackStart(frame);
    if (!stamp || !std::isfinite(*stamp)) {
      if (expected) *expected += length;
      return false;
    }
    const double gap = expected ? *stamp - *expected : 0;
    const double from = expected.value_or(*stamp);
    expected = *stamp + length;
    if (gap < -kJoinSeconds && -gap <= length) {
      // Given once: the part already covered is left out.
      overlap = static_cast<int>(std::llround(-gap * out.sampleRate));
      return false;
    }
    if (!(gap > kJoinSeconds) || silenceAdded + gap > AudioTrackReader::kMostSilenceSeconds) return false;
    silenceAdded += gap;
    if (converter != nullptr) convert(nullptr, 0, samples, frames);
    swr_free(&converter);  // made afresh for the frame after the silence
    pendingSilence = std::llround(gap * out.sampleRate);
    silenceAt = from;
    av_frame_move_ref(held, frame);
    holding = true;
    return true;
  }

  // The next stretch of the silence still to give.
  void giveSilence(std::vector<std::uint8_t>& samples, std::size_t& frames) {
    const std::int64_t n = std::min(pendingSilence, kSilenceFrames);
    samples.assign(static_cast<std::size_t>(n) * out.bytesPerFrame(), 0);  // zero is silence in both sample types
    frames = static_cast<std::size_t>(n);
    bufferTrackStart = silenceAt;
    pendingSilence -= n;
    silenceAt += static_cast<double>(n) / out.sampleRate;
  }

  [[noreturn]] void fail(const char* doing, int error) const {
    throw AudioError(
        fmt::format("The audio of {} could not be {} ({}).", printable(path.string()), doing, reason(error)));
  }

  // Converts `count` input frames (none: drains the converter) and appends the
  // result to `samples`.
  void convert(const std::uint8_t* const* input, int count, std::vector<std::uint8_t>& samples, std::size_t& frames) {
    const int capacity = swr_get_out_samples(converter, count);
    if (capacity < 0) fail("converted", capacity);
    if (capacity == 0) return;
    const std::size_t offset = samples.size();
    samples.resize(offset + static_cast<std::size_t>(capacity) * out.bytesPerFrame());
    std::uint8_t* target = samples.data() + offset;
    const int made = swr_convert(converter, &target, capacity, const_cast<const std::uint8_t**>(input), count);
    if (made < 0) fail("converted", made);
    samples.resize(offset + static_cast<std::size_t>(made) * out.bytesPerFrame());
    frames += static_cast<std::size_t>(made);
  }

  // Makes the converter for this frame's layout, format and rate, draining the
  // previous one first so that no converted sample is lost.
  void prepareConverter(const AVFrame* f, std::vector<std::uint8_t>& samples, std::size_t& frames) {
    AVChannelLayout layout{};
    const AVChannelLayout& given = f->ch_layout.nb_channels > 0 ? f->ch_layout : codec->ch_layout;
    if (given.order == AV_CHANNEL_ORDER_UNSPEC || given.nb_channels <= 0)
      av_channel_layout_default(&layout, given.nb_channels > 0 ? given.nb_channels : 1);
    else if (const int e = av_channel_layout_copy(&layout, &given); e < 0)
      fail("converted", e);
    const auto inputFormat = static_cast<AVSampleFormat>(f->format);
    const int rate = f->sample_rate > 0 ? f->sample_rate : codec->sample_rate;

    if (converter != nullptr && inFormat == inputFormat && inRate == rate &&
        av_channel_layout_compare(&inLayout, &layout) == 0) {
      av_channel_layout_uninit(&layout);
      return;
    }
    if (converter != nullptr) convert(nullptr, 0, samples, frames);
    swr_free(&converter);
    av_channel_layout_uninit(&inLayout);
    inLayout = layout;
    inFormat = inputFormat;
    inRate = rate;
    if (rate <= 0) fail("converted", AVERROR(EINVAL));
    checkRate(rate);
    int e = swr_alloc_set_opts2(&converter, &outLayout, sampleFormat(out), static_cast<int>(out.sampleRate), &inLayout,
                                inFormat, inRate, 0, nullptr);
    if (e < 0) fail("converted", e);
    if (out.channels == 1 && inLayout.nb_channels > 1) {
      // Mixed down to one channel by the average: a voice recorded alike on both
      // sides keeps its level (the envelope's threshold is absolute) and never clips.
      std::vector<double> matrix(static_cast<std::size_t>(inLayout.nb_channels), 1.0 / inLayout.nb_channels);
      if ((e = swr_set_matrix(converter, matrix.data(), inLayout.nb_channels)) < 0) fail("converted", e);
    } else if (inLayout.nb_channels == 1 && out.channels > 1) {
      // A mono voice plays at its own level on every side, not 3 dB down as a
      // centre channel would be spread.
      std::vector<double> matrix(static_cast<std::size_t>(out.channels), 1.0);
      if ((e = swr_set_matrix(converter, matrix.data(), 1)) < 0) fail("converted", e);
    }
    if ((e = swr_init(converter)) < 0) fail("converted", e);
  }
};

AudioTrackReader::AudioTrackReader(const std::filesystem::path& media) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = media;
  // Checked as every reader checks a file first: a FIFO or a device would block the
  // demuxer or feed it without end. A recording has no size bound.
  try {
    openForReading(media, {std::numeric_limits<std::uintmax_t>::max()});
  } catch (const FileError& e) {
    if (e.code() == EINVAL || e.code() == EISDIR) throw AudioError(e.what());
    throw AudioError(
        fmt::format("The recording {} could not be opened ({}).", media.string(), reason(AVERROR(e.code()))));
  }
  // Then opened the one way every media file is: a local file of a container
  // format that is read, never reaching other files.
  try {
    s.format = openMediaInput(media);
  } catch (const MediaError& e) {
    throw AudioError(e.what());
  }
  for (unsigned i = 0; i < s.format->nb_streams; ++i) {
    if (s.format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (s.stream < 0) s.stream = static_cast<int>(i);
    ++s.audioTracks;
  }
}

AudioTrackReader::~AudioTrackReader() = default;

int AudioTrackReader::audioTrackCount() const { return state_->audioTracks; }

std::optional<double> AudioTrackReader::declaredSeconds() const {
  const State& s = *state_;
  if (s.stream < 0) return std::nullopt;
  const AVStream* stream = s.format->streams[s.stream];
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  if (s.format->duration != AV_NOPTS_VALUE && s.format->duration > 0)
    return static_cast<double>(s.format->duration) / AV_TIME_BASE;
  return std::nullopt;
}

double AudioTrackReader::trackStartSeconds() const {
  const State& s = *state_;
  if (s.stream < 0) return 0;
  const AVStream* stream = s.format->streams[s.stream];
  if (stream->start_time == AV_NOPTS_VALUE) return 0;
  const double seconds = static_cast<double>(stream->start_time) * av_q2d(stream->time_base);
  return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

std::optional<AudioFormat> AudioTrackReader::trackFormat() const {
  const State& s = *state_;
  if (s.stream < 0) return std::nullopt;
  const AVCodecParameters* p = s.format->streams[s.stream]->codecpar;
  if (p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0) return std::nullopt;
  AudioFormat format;
  format.sampleRate = p->sample_rate;
  format.channels = p->ch_layout.nb_channels;
  format.sampleType = AudioFormat::SampleType::float32;
  return format;
}

void AudioTrackReader::start(const AudioFormat& format, std::optional<int> stream, int lowestSourceRate,
                             Placement placement) {
  State& s = *state_;
  if (s.started) throw AudioError("The audio track is already being read.");
  if (s.stream < 0) throw AudioError(fmt::format("{} has no audio track.", s.path.string()));
  if (stream) {
    if (*stream < 0 || *stream >= static_cast<int>(s.format->nb_streams) ||
        s.format->streams[*stream]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
      throw AudioError(fmt::format("{} has no audio track {}.", s.path.string(), *stream));
    s.stream = *stream;
  }
  if (format.channels < 1 || !(format.sampleRate >= 1))
    throw AudioError(
        fmt::format("Audio cannot be converted to {} Hz with {} channels.", format.sampleRate, format.channels));
  s.lowestRate = std::max(1, lowestSourceRate);
  // A rate the file does not declare (0) is checked on the first decoded frame.
  if (const int declared = s.format->streams[s.stream]->codecpar->sample_rate; declared > 0) s.checkRate(declared);
  s.out = format;
  av_channel_layout_default(&s.outLayout, format.channels);

  // Only the audio track's packets are wanted; the demuxer drops the rest early.
  for (unsigned i = 0; i < s.format->nb_streams; ++i)
    if (static_cast<int>(i) != s.stream) s.format->streams[i]->discard = AVDISCARD_ALL;

  const AVCodecParameters* parameters = s.format->streams[s.stream]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
  if (decoder == nullptr)
    throw AudioError(fmt::format("The audio of {} is in a format that cannot be decoded ({}).", s.path.string(),
                                 avcodec_get_name(parameters->codec_id)));
  s.codec = avcodec_alloc_context3(decoder);
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();
  s.held = av_frame_alloc();
  if (s.codec == nullptr || s.packet == nullptr || s.frame == nullptr || s.held == nullptr)
    s.fail("decoded", AVERROR(ENOMEM));
  s.placement = placement;
  if (placement == Placement::onTrackClock) s.expected = 0.0;
  if (const int e = avcodec_parameters_to_context(s.codec, parameters); e < 0) s.fail("decoded", e);
  s.codec->pkt_timebase = s.format->streams[s.stream]->time_base;
  if (const int e = avcodec_open2(s.codec, decoder, nullptr); e < 0) s.fail("decoded", e);
  s.started = true;
}

bool AudioTrackReader::next(std::vector<std::uint8_t>& samples, std::size_t& frames) {
  State& s = *state_;
  if (!s.started) throw AudioError("The audio track has not been started.");
  samples.clear();
  frames = 0;
  s.bufferTrackStart.reset();
  for (;;) {
    if (s.pendingSilence > 0) {
      s.giveSilence(samples, frames);
      return true;
    }
    if (s.holding) {
      s.holding = false;
      s.take(s.held, samples, frames);
      if (frames > 0) return true;
      continue;
    }
    if (s.finished) break;
    const int received = avcodec_receive_frame(s.codec, s.frame);
    if (received == 0) {
      if (s.frame->nb_samples > 0 && s.place(samples, frames)) {
        if (frames > 0) return true;  // what came before the silence
        continue;
      }
      if (s.frame->nb_samples > 0)
        s.take(s.frame, samples, frames);
      else
        av_frame_unref(s.frame);
      if (frames > 0) return true;
      continue;
    }
    if (received == AVERROR_EOF) {
      if (s.converter != nullptr) s.convert(nullptr, 0, samples, frames);
      s.finished = true;
      return frames > 0;
    }
    if (received != AVERROR(EAGAIN)) s.fail("decoded", received);

    // The decoder wants more input.
    const int read = av_read_frame(s.format, s.packet);
    if (read == AVERROR_EOF) {
      s.demuxEnded = true;
      if (const int e = avcodec_send_packet(s.codec, nullptr); e < 0 && e != AVERROR_EOF) s.fail("decoded", e);
      continue;
    }
    if (read < 0)
      throw AudioError(
          fmt::format("The recording {} could not be read to its end ({}).", s.path.string(), reason(read)));
    if (s.packet->stream_index == s.stream) {
      const int sent = avcodec_send_packet(s.codec, s.packet);
      av_packet_unref(s.packet);
      if (sent < 0) s.fail("decoded", sent);
    } else {
      av_packet_unref(s.packet);
    }
  }
  return false;
}

std::optional<double> AudioTrackReader::durationSeconds() const {
  const std::int64_t duration = state_->format->duration;
  if (duration == AV_NOPTS_VALUE || duration < 0) return std::nullopt;
  return static_cast<double>(duration) / AV_TIME_BASE;
}

std::optional<double> AudioTrackReader::bufferStartSeconds() const {
  const State& s = *state_;
  if (!s.bufferTrackStart) return std::nullopt;
  double seconds = *s.bufferTrackStart;
  if (s.format->start_time != AV_NOPTS_VALUE) seconds -= static_cast<double>(s.format->start_time) / AV_TIME_BASE;
  return seconds;
}

std::optional<double> AudioTrackReader::bufferTrackSeconds() const { return state_->bufferTrackStart; }

void AudioTrackReader::seek(double trackSeconds) {
  State& s = *state_;
  if (!s.started) throw AudioError("The audio track has not been started.");
  const AVRational base = s.format->streams[s.stream]->time_base;
  const auto ticks = static_cast<std::int64_t>(std::floor(std::max(trackSeconds, 0.0) / av_q2d(base)));
  if (const int e = av_seek_frame(s.format, s.stream, ticks, AVSEEK_FLAG_BACKWARD); e < 0) {
    // Before the first packet there is nothing to go back to: start over.
    if (const int again = av_seek_frame(s.format, s.stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY); again < 0)
      s.fail("sought", again);
  }
  avcodec_flush_buffers(s.codec);
  // What the converter still holds belongs before the seek.
  swr_free(&s.converter);
  av_channel_layout_uninit(&s.inLayout);
  s.demuxEnded = s.finished = false;
  s.bufferTrackStart.reset();
  s.expected.reset();
  s.pendingSilence = 0;
  s.overlap = 0;
  s.holding = false;
  av_frame_unref(s.held);
}

}  // namespace brevanto
