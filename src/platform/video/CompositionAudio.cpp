#include "platform/video/CompositionAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "platform/audio/AudioTrackReader.h"
#include "platform/audio/PcmAudioFile.h"
#include "platform/audio/TempoChanger.h"

namespace brevanto {

namespace {

constexpr int kRate = CompositionAudioReader::kSampleRate;
constexpr int kChannels = CompositionAudioReader::kChannels;
constexpr std::size_t kPullFrames = 4096;
// A decoded buffer whose stamp lies within this of where the last one ended joins
// it seamlessly: resampling delays the stamps a little, and only a real gap or
// jump in the file should move the sound.
constexpr std::int64_t kJoinFrames = kRate / 100;
// Sound wanted this little ahead of where decoding stands is reached by decoding
// on; further, or behind, it is sought.
constexpr std::int64_t kDecodeOnFrames = kRate / 2;
// Seeks land this far early: a decoder needs a few packets before its sound is right.
constexpr double kPrerollSeconds = 0.1;

std::int64_t frameAt(MediaTime t) { return t.converted(kRate).value; }

// One range of a track that plays a source: frames [start, end) of the composition.
struct Piece {
  std::int64_t start = 0, end = 0;
  MediaSource media;
  MediaTimeRange range;  // in the source's time
  // Frames of the fade at the piece's start and end where it meets a piece that
  // does not go on from the same place of the same source.
  std::int64_t fadeIn = 0, fadeOut = 0;
};

// Whether `next` goes on playing the source where `p` stops, so the two sound as one.
bool continues(const Piece& p, const Piece& next) {
  return p.end == next.start && p.media == next.media &&
         std::llabs(frameAt(p.media.fileTime(p.range.end())) - frameAt(next.media.fileTime(next.range.start))) <= 1;
}

// The gain of a piece's edges at composition frame `f` of it: rising from silence
// over its fade-in and falling to silence over its fade-out, so that a cut inside
// running sound meets without a step.
float edgeGain(const Piece& p, std::int64_t f) {
  float g = 1.0f;
  if (const std::int64_t k = f - p.start; k < p.fadeIn) g *= float(double(k) + 0.5) / float(p.fadeIn);
  if (const std::int64_t k = p.end - 1 - f; k < p.fadeOut) g *= float(double(k) + 0.5) / float(p.fadeOut);
  return g;
}

// The sound of one track of one file, as 48 kHz stereo frames on the track's own
// clock: decoded on and sought only when the wanted sound lies elsewhere.
class SourceStream {
 public:
  explicit SourceStream(const MediaSource& media) : media_(media), reader_(media.file) {
    try {
      reader_.start(AudioFormat{double(kRate), kChannels, AudioFormat::SampleType::float32, true}, media.stream);
    } catch (const AudioError& e) {
      throw MediaError(e.what());
    }
  }

  const MediaSource& media() const { return media_; }

  // Gives the frames from `frame` on at the next pulls.
  void moveTo(std::int64_t frame) {
    const bool decodeOn = started_ ? !carry_.empty() && frame >= carryStart_ && frame - carryEnd() < kDecodeOnFrames
                                   : frame < kDecodeOnFrames;
    if (!decodeOn) {
      try {
        reader_.seek(std::max(0.0, double(frame) / kRate - kPrerollSeconds));
      } catch (const AudioError& e) {
        throw MediaError(e.what());
      }
      carry_.clear();
      carryStart_ = 0;
      restarted_ = true;
    }
    started_ = true;
    position_ = frame;
  }

  // Appends `frames` frames from the position on to `out`: silence where the file
  // has none.
  void pull(std::size_t frames, std::vector<float>& out) {
    while (frames > 0) {
      if (position_ >= carryEnd() && !decode()) {
        out.resize(out.size() + frames * kChannels, 0.0f);
        position_ += static_cast<std::int64_t>(frames);
        return;
      }
      if (position_ >= carryEnd()) continue;
      std::size_t n = 0;
      if (position_ < carryStart_) {
        n = static_cast<std::size_t>(std::min<std::int64_t>(carryStart_ - position_, std::int64_t(frames)));
        out.resize(out.size() + n * kChannels, 0.0f);
      } else {
        n = static_cast<std::size_t>(std::min<std::int64_t>(carryEnd() - position_, std::int64_t(frames)));
        const float* from = carry_.data() + (position_ - carryStart_) * kChannels;
        out.insert(out.end(), from, from + n * kChannels);
      }
      position_ += static_cast<std::int64_t>(n);
      frames -= n;
    }
  }

 private:
  std::int64_t carryEnd() const { return carryStart_ + static_cast<std::int64_t>(carry_.size() / kChannels); }

  // The next decoded buffer into the carry; false at the end of the track.
  bool decode() {
    std::size_t frames = 0;
    bool more = false;
    try {
      more = reader_.next(bytes_, frames);
    } catch (const AudioError& e) {
      throw MediaError(e.what());
    }
    if (!more) return false;
    const std::int64_t continuing = carryEnd();
    std::int64_t start = continuing;
    if (const auto at = reader_.bufferTrackSeconds()) {
      const auto stamped = static_cast<std::int64_t>(std::llround(*at * kRate));
      if (restarted_ || std::llabs(stamped - continuing) > kJoinFrames) start = stamped;
    }
    restarted_ = false;
    carry_.resize(frames * kChannels);
    std::memcpy(carry_.data(), bytes_.data(), carry_.size() * sizeof(float));
    carryStart_ = start;
    return true;
  }

  MediaSource media_;
  AudioTrackReader reader_;
  std::vector<std::uint8_t> bytes_;
  std::vector<float> carry_;  // the last decoded buffer
  std::int64_t carryStart_ = 0;
  std::int64_t position_ = 0;
  bool started_ = false;
  bool restarted_ = true;  // the next buffer's stamp places it
};

// A volume curve evaluated at rising frames.
class VolumeCurve {
 public:
  explicit VolumeCurve(const AudioMix::Input* input) {
    if (input == nullptr) return;
    for (const auto& [t, level] : input->levels) events_.push_back({frameAt(t), frameAt(t), level, level});
    for (const auto& r : input->ramps)
      events_.push_back({frameAt(r.range.start), frameAt(r.range.end()), r.from, r.to});
    std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return a.start < b.start; });
  }

  bool unity() const { return events_.empty(); }
  // Evaluates from the start again (the frames asked for go back).
  void restart() { next_ = 0; }

  double at(std::int64_t frame) {
    while (next_ < events_.size() && events_[next_].start <= frame) ++next_;
    if (next_ == 0) return 1.0;
    const Event& e = events_[next_ - 1];
    if (frame >= e.end || e.end <= e.start) return e.to;
    return e.from + (e.to - e.from) * double(frame - e.start) / double(e.end - e.start);
  }

 private:
  struct Event {
    std::int64_t start, end;
    double from, to;
  };
  std::vector<Event> events_;
  std::size_t next_ = 0;
};

}  // namespace

struct CompositionAudioReader::Track {
  std::vector<Piece> pieces;
  std::size_t current = 0;
  VolumeCurve volume;
  std::unique_ptr<SourceStream> stream;
  // The piece being played.
  bool playing = false;
  std::int64_t sourceLeft = 0;  // source frames not yet pulled
  std::unique_ptr<TempoChanger> tempo;
  std::vector<float> ready;  // output frames not yet given
  std::size_t readyFrom = 0;
  std::vector<float> scratch;

  explicit Track(const AudioMix::Input* input) : volume(input) {}

  // Starts playing the piece at composition frame `at` (its start, or later after a seek).
  void start(const Piece& p, std::int64_t at) {
    if (!stream || !(stream->media() == p.media)) stream = std::make_unique<SourceStream>(p.media);
    const std::int64_t from = frameAt(p.media.fileTime(p.range.start));
    const std::int64_t sourceFrames = frameAt(p.media.fileTime(p.range.start) + p.range.duration) - from;
    const std::int64_t length = p.end - p.start;
    const std::int64_t skip =
        at > p.start && length > 0
            ? std::min(sourceFrames, static_cast<std::int64_t>(
                                         std::llround(double(at - p.start) * double(sourceFrames) / double(length))))
            : 0;
    stream->moveTo(from + skip);
    sourceLeft = sourceFrames - skip;
    tempo.reset();
    if (sourceFrames > 0 && length > 0 && sourceFrames != length)
      tempo = std::make_unique<TempoChanger>(double(sourceFrames) / double(length), kRate, kChannels);
    ready.clear();
    readyFrom = 0;
    playing = true;
  }

  // Appends the piece's next `frames` output frames to `out`.
  void take(std::size_t frames, std::vector<float>& out) {
    const std::size_t want = frames * kChannels;
    while (ready.size() - readyFrom < want) {
      if (sourceLeft > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(sourceLeft, kPullFrames));
        sourceLeft -= static_cast<std::int64_t>(n);
        if (tempo) {
          scratch.clear();
          stream->pull(n, scratch);
          try {
            tempo->push(scratch.data(), n, ready);
            if (sourceLeft == 0) tempo->finish(ready);
          } catch (const AudioError& e) {
            throw MediaError(e.what());
          }
        } else {
          stream->pull(n, ready);
        }
      } else {
        break;  // a stretched piece that came out short ends in silence
      }
    }
    const std::size_t have = std::min(want, ready.size() - readyFrom);
    out.insert(out.end(), ready.begin() + static_cast<std::ptrdiff_t>(readyFrom),
               ready.begin() + static_cast<std::ptrdiff_t>(readyFrom + have));
    out.resize(out.size() + (want - have), 0.0f);
    readyFrom += have;
    if (readyFrom > (1u << 16)) {
      ready.erase(ready.begin(), ready.begin() + static_cast<std::ptrdiff_t>(readyFrom));
      readyFrom = 0;
    }
  }
};

CompositionAudioReader::CompositionAudioReader(const MediaComposition& composition, std::optional<AudioMix> mix,
                                               std::size_t framesPerBuffer, std::int64_t joinFadeFrames)
    : framesPerBuffer_(std::max<std::size_t>(framesPerBuffer, 1)) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (const auto& t : composition.tracks()) {
    if (t.type != MediaType::audio) continue;
    const AudioMix::Input* input = nullptr;
    if (mix)
      for (const auto& i : mix->inputs)
        if (i.trackID == t.trackID) input = &i;
    auto track = std::make_unique<Track>(input);
    for (const auto& s : t.segments) {
      if (!s.source || s.source->media.reversed) continue;  // sound is never played backwards
      Piece p{frameAt(s.target.start), frameAt(s.target.end()), s.source->media, s.source->range};
      if (p.end <= p.start) continue;
      ranges.emplace_back(p.start, p.end);
      track->pieces.push_back(std::move(p));
    }
    auto& pieces = track->pieces;
    for (std::size_t i = 1; i < pieces.size() && joinFadeFrames > 0; ++i) {
      Piece& before = pieces[i - 1];
      Piece& after = pieces[i];
      if (before.end != after.start || continues(before, after)) continue;
      // Each side fades over at most half its own length.
      before.fadeOut = std::min(joinFadeFrames, (before.end - before.start) / 2);
      after.fadeIn = std::min(joinFadeFrames, (after.end - after.start) / 2);
    }
    tracks_.push_back(std::move(track));
  }
  std::sort(ranges.begin(), ranges.end());
  for (const auto& r : ranges) {
    if (!covered_.empty() && r.first <= covered_.back().second)
      covered_.back().second = std::max(covered_.back().second, r.second);
    else
      covered_.push_back(r);
  }
}

CompositionAudioReader::~CompositionAudioReader() = default;

bool CompositionAudioReader::hasAudio() const { return !tracks_.empty(); }

bool CompositionAudioReader::next(std::vector<float>& samples, std::int64_t& startFrame) {
  while (run_ < covered_.size() && position_ >= covered_[run_].second) ++run_;
  if (run_ >= covered_.size()) return false;
  position_ = std::max(position_, covered_[run_].first);
  const std::int64_t from = position_;
  const std::int64_t to = std::min(covered_[run_].second, from + static_cast<std::int64_t>(framesPerBuffer_));
  samples.assign(static_cast<std::size_t>(to - from) * kChannels, 0.0f);

  for (auto& track : tracks_) {
    auto& t = *track;
    while (t.current < t.pieces.size()) {
      const Piece& p = t.pieces[t.current];
      if (p.start >= to) break;
      if (p.end <= from) {  // never reached: nothing of it lies in a covered run still ahead
        ++t.current;
        t.playing = false;
        continue;
      }
      const std::int64_t a = std::max(p.start, from), b = std::min(p.end, to);
      if (!t.playing) t.start(p, a);
      piece_.clear();
      t.take(static_cast<std::size_t>(b - a), piece_);
      float* mix = samples.data() + (a - from) * kChannels;
      const bool edges = p.fadeIn > 0 || p.fadeOut > 0;
      for (std::int64_t f = 0; f < b - a; ++f) {
        float gain = t.volume.unity() ? 1.0f : static_cast<float>(t.volume.at(a + f));
        if (edges) gain *= edgeGain(p, a + f);
        mix[f * kChannels] += gain * piece_[f * kChannels];
        mix[f * kChannels + 1] += gain * piece_[f * kChannels + 1];
      }
      if (b < p.end) break;
      ++t.current;
      t.playing = false;
    }
  }
  startFrame = from;
  position_ = to;
  return true;
}

void CompositionAudioReader::seek(std::int64_t frame) {
  position_ = std::max<std::int64_t>(0, frame);
  run_ = 0;
  for (auto& track : tracks_) {
    track->current = 0;
    track->playing = false;
    track->volume.restart();
  }
}

double CompositionAudioReader::volumeAt(const AudioMix::Input& input, MediaTime t) {
  VolumeCurve curve(&input);
  return curve.at(frameAt(t));
}

}  // namespace brevanto
