/*
 * Feeds one video or audio track into a movie file that the first acceptable sample opens. An
 * append passes its gates in order (right thread, right kind, later than the last sample taken,
 * writer still usable) and then offers the sample to the MovieTrack. The answer to that offer
 * moves the last time forward, counts a drop or marks the writer failed. finish() shuts the gates
 * from the same queue. Everything works on one shared State, which needs no lock because its
 * changing parts, apart from the atomic drop count, belong to the queue.
 */
#include "capture/tracks/TrackWriter.h"

#include <algorithm>
#include <cassert>

#include "capture/tracks/AudioFormatGuard.h"
#include "capture/tracks/MovieTrack.h"
#include "log/Log.h"

namespace brevanto {

struct TrackWriter::State {
  const std::filesystem::path url;
  const Kind kind;
  SerialQueue& queue;
  // Atomic because droppedSamples() reads it from any thread, and onQueue() raises it on the very
  // thread that should not have called.
  std::atomic<std::int64_t> droppedSamples{0};

  // The queue's.
  std::unique_ptr<MovieTrack> movie;
  // Time of the last sample taken, not the last one offered: after one taken at 10 and one dropped
  // at 20, a sample at 15 still passes.
  std::optional<TakeTime> lastPresentationTime;
  // Never cleared: once setup or an offer has failed, later samples neither reopen the file nor
  // reach the movie.
  bool hasFailed = false;
  bool finished = false;
  std::optional<AudioFormatGuard> audioFormat;
  std::optional<CaptureAudioFormat> trackFormat;  // what the movie's encoder takes

  State(std::filesystem::path u, Kind k, SerialQueue& q) : url(std::move(u)), kind(std::move(k)), queue(q) {}

  // A call from another thread is a programming error: caught in debug builds,
  // and in release refused and counted, so capture goes on.
  bool onQueue() {
    const bool current = queue.isCurrent();
    assert(current && "TrackWriter used off its queue");
    if (!current) ++droppedSamples;
    return current;
  }

  // Exceptions end here: the caller learns of a failure by finding no movie and hasFailed set.
  void setUp(const std::optional<CaptureAudioFormat>& sourceFormat) {
    try {
      if (const auto* video = std::get_if<Video>(&kind)) {
        movie = MovieTrack::openVideo(
            url, videoSettings(video->codec, video->size, video->fps, video->bitrate, video->quality), video->fps);
      } else {
        const auto& audio = std::get<Audio>(kind);
        const AudioSettings settings = audioSettings(sourceFormat, audio.compressed, audio.bitratePerChannel);
        // The input side keeps the source's own channel count while the settings cap theirs: a
        // 6-channel source gives settings.channels 2 but a trackFormat of 6 channels.
        trackFormat = sourceFormat.value_or(
            CaptureAudioFormat{settings.sampleRate, settings.channels, CaptureSampleType::float32});
        movie = MovieTrack::openAudio(url, settings, *trackFormat);
      }
    } catch (const std::exception& e) {
      movie.reset();
      hasFailed = true;
      qCCritical(Log::capture, "Track writer setup failed for %s: %s", url.filename().c_str(), e.what());
    }
  }

  bool offered(MovieTrack::Offer offer, TakeTime t) {
    switch (offer) {
      case MovieTrack::Offer::taken:
        lastPresentationTime = t;
        return true;
      case MovieTrack::Offer::full:
        ++droppedSamples;
        return false;
      case MovieTrack::Offer::failed:
        hasFailed = true;
        return false;
    }
    // Reached only by a value that is none of the three above.
    return false;
  }
};

TrackWriter::TrackWriter(std::filesystem::path url, Kind kind, SerialQueue& queue)
    : state_(std::make_shared<State>(std::move(url), std::move(kind), queue)) {}

TrackWriter::~TrackWriter() = default;

const std::filesystem::path& TrackWriter::url() const { return state_->url; }
const TrackWriter::Kind& TrackWriter::kind() const { return state_->kind; }
std::int64_t TrackWriter::droppedSamples() const { return state_->droppedSamples.load(); }

bool TrackWriter::append(PixelBufferRef frame, TakeTime t) {
  State& s = *state_;
  if (!s.onQueue()) return false;
  if (!std::holds_alternative<Video>(s.kind) || !frame) return false;
  if (s.lastPresentationTime && t <= *s.lastPresentationTime) return false;
  // Opened only after the checks above, so a refused frame never creates a file.
  if (!s.movie && !s.hasFailed && !s.finished) s.setUp(std::nullopt);
  if (!s.movie || s.hasFailed || s.finished) return false;
  return s.offered(s.movie->offer(std::move(frame), t), t);
}

bool TrackWriter::appendAudio(AudioBufferRef buffer, TakeTime t) {
  State& s = *state_;
  if (!s.onQueue()) return false;
  if (!std::holds_alternative<Audio>(s.kind) || !buffer) return false;
  if (s.lastPresentationTime && t <= *s.lastPresentationTime) return false;
  if (!s.movie && !s.hasFailed && !s.finished) {
    s.setUp(buffer->format);
    // Made once, from the buffer that opened the movie, so that later buffers are conformed to
    // that same format.
    if (buffer->format) s.audioFormat = AudioFormatGuard::make(*buffer->format);
  }
  if (!s.movie || s.hasFailed || s.finished) return false;
  AudioBufferRef conformed = s.audioFormat ? s.audioFormat->conform(buffer) : buffer;
  // Without a guard nothing says what a buffer holds unless it is in the track's format.
  if (!conformed || conformed->format != s.trackFormat) {
    ++s.droppedSamples;
    return false;
  }
  return s.offered(s.movie->offer(std::move(conformed), t), t);
}

QFuture<bool> TrackWriter::finish(TakeTime end) {
  // The task holds its own reference to the State, so the writer may be destroyed before the queue
  // gets to it.
  auto state = state_;
  return state->queue
      .run([state, end]() -> QFuture<bool> {
        // Set even when there is no movie, so that a late sample cannot open a file after the end.
        state->finished = true;
        if (!state->movie) return QtFuture::makeReadyFuture(false);
        return state->movie->finish(end);
      })
      .unwrap();
}

TrackWriter::VideoSettings TrackWriter::videoSettings(VideoCodec codec, PixelSize size, int fps, double bitrate,
                                                      std::optional<double> quality) {
  VideoSettings settings;
  settings.codec = codec;
  settings.width = static_cast<int>(size.width);
  settings.height = static_cast<int>(size.height);
  if (codec == VideoCodec::hevc || codec == VideoCodec::h264) {
    VideoSettings::Compression compression;
    compression.expectedFrameRate = fps;
    compression.maxKeyFrameInterval = 2 * fps;  // a key frame at least every 2 seconds
    compression.allowFrameReordering = false;
    // Only HEVC takes the quality; H.264 uses the bit rate even when a quality is given.
    if (codec == VideoCodec::hevc && quality)
      compression.quality = quality;
    else
      compression.averageBitRate = static_cast<std::int64_t>(bitrate);
    settings.compression = compression;
  }
  return settings;
}

TrackWriter::AudioSettings TrackWriter::audioSettings(const std::optional<CaptureAudioFormat>& sourceFormat,
                                                      bool compressed, double bitratePerChannel) {
  AudioSettings settings;
  settings.compressed = compressed;
  settings.sampleRate = sourceFormat ? sourceFormat->sampleRate : 48'000;
  // The total bit rate below follows from this capped count: 6 source channels at 128,000 per
  // channel give 2 x 128,000 = 256,000.
  settings.channels = sourceFormat ? std::min(sourceFormat->channels, 2) : 1;
  if (compressed)
    settings.bitRate = static_cast<std::int64_t>(settings.channels * bitratePerChannel);
  else
    settings.bitDepth = kLosslessAudioBitDepth;
  return settings;
}

}  // namespace brevanto
