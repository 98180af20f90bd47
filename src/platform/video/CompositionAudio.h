#pragma once
// Thread: one thread at a time per object. The sound of a composition as a player
// hears it: every sound track's sources decoded with FFmpeg and resampled to 48 kHz
// float stereo, each segment's stretch of its source stretched to the segment's
// length with its pitch kept (libavfilter's atempo), the mix's levels and ramps
// applied per track, and the tracks summed. Times are counted in samples at 48 kHz
// (composition sample n plays at n / 48000 s).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/video/AudioMix.h"
#include "platform/video/MediaComposition.h"

namespace brevanto {

inline constexpr int kMixRate = 48000;
inline constexpr int kMixChannels = 2;

// The samples at 48 kHz nearest to a time, and back.
std::int64_t mixSamples(MediaTime t);
double mixSamplesToMs(std::int64_t samples);

// The sound of one audio track of a file at 48 kHz float stereo (mono on both
// sides at full level). Reading on from where the last read ended decodes onward;
// a step back or far ahead seeks.
class AudioDecoder {
 public:
  // Opens the file's stream. Throws MediaError naming the file.
  AudioDecoder(const std::filesystem::path& file, int stream);
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // `frames` interleaved stereo frames from file sample `from` on; silence where
  // the file has no sound. Throws MediaError when decoding fails.
  void read(std::int64_t from, float* out, std::size_t frames);

  int seeks() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Changes the tempo of 48 kHz float stereo without changing its pitch: `tempo` 2
// plays twice as fast. Tempos from 0.25 to 4 (others are held there).
class TempoFilter {
 public:
  explicit TempoFilter(double tempo);  // throws MediaError when the filter cannot be made
  ~TempoFilter();
  TempoFilter(const TempoFilter&) = delete;
  TempoFilter& operator=(const TempoFilter&) = delete;

  double tempo() const { return tempo_; }
  void push(const float* frames, std::size_t count);
  // Up to `max` frames of what is ready; returns how many.
  std::size_t pull(float* out, std::size_t max);

 private:
  struct Graph;
  double tempo_;
  std::unique_ptr<Graph> graph_;
};

class CompositionAudio {
 public:
  // Opens nothing yet: files are opened as their sound is first read.
  CompositionAudio(const MediaComposition& composition, std::optional<AudioMix> mix);
  ~CompositionAudio();
  CompositionAudio(const CompositionAudio&) = delete;
  CompositionAudio& operator=(const CompositionAudio&) = delete;

  // Whether any sound track has a source.
  bool hasSound() const;
  // The end of the longest sound track, in samples.
  std::int64_t endSample() const { return end_; }

  // Mixes `frames` interleaved stereo frames from composition sample `from` on into
  // `out` (overwritten). Throws MediaError naming a file that cannot be read.
  void read(std::int64_t from, float* out, std::size_t frames);

  // The volume of a track at a composition time under the mix.
  static float gain(const AudioMix::Input& input, MediaTime at);

 private:
  struct Piece;
  struct Track;
  std::vector<std::unique_ptr<Track>> tracks_;
  std::int64_t end_ = 0;
};

}  // namespace brevanto
