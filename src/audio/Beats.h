#pragma once
// Thread: any; analyse() blocks its caller while it reads, and shares nothing
// between calls. The beat grid of a piece of music (tempo, first beat, every beat
// up to the end, and how sure the analysis is), computed on this computer from the
// sound alone: an onset-strength envelope in 10 ms frames, an autocorrelation tempo
// estimate leaning towards 120 beats a minute, a comb search for the phase and a
// fine tempo search around the winner.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct Beats {
  static constexpr int kSampleRate = 22'050;  // what the music is read at, mono
  static constexpr int kFramesPerSecond = 100;
  // The estimate looks at no more than six minutes.
  static constexpr std::size_t kMostFrames = 36'000;
  // Frames read at most: the last frame the estimate looks at needs 25 frames after it.
  static constexpr std::size_t kMostFramesRead = kMostFrames + 26;
  static constexpr std::size_t kFewestFrames = 480;  // 4.8 s
  static constexpr std::size_t kMostBeats = 6'000;

  double bpm = 0;             // rounded to 2 decimals
  double offsetMs = 0;        // first beat, whole ms, within one beat period of the start
  double durationMs = 0;      // whole ms
  std::vector<double> beats;  // whole ms, ascending, below durationMs
  double confidence = 0;      // 0 … 1, 3 decimals

  bool operator==(const Beats&) const = default;
  // Exactly the five keys "bpm", "offsetMs", "durationMs", "beats", "confidence";
  // reading needs all five and ignores any others.
  static Beats fromJson(const Json& j);
  Json toJson() const;

  // The beats of an audio or movie file's first audio track; nothing when it has
  // no audio track, is shorter than 4.8 s, is silent, or states no finite length.
  // Throws AudioError when the file or its sound cannot be opened; a read error
  // part-way ends the reading, the frames never read counting as silence.
  static std::optional<Beats> analyse(const std::filesystem::path& file);

  // The onset strength of each 10 ms frame from its low-band and full-band energies
  // (lists of equal length).
  static std::vector<double> onsetEnvelope(std::span<const double> low, std::span<const double> full);

  struct Phase {
    double phase = 0;  // frames
    double score = -1;
  };
  // The comb phase that best fits a beat period of `period` frames.
  static Phase bestPhase(std::span<const double> onsets, double period);

  // The beat grid of an onset envelope of music `durationMs` long.
  static std::optional<Beats> estimate(std::span<const double> onsets, double durationMs);

  // Sums samples (mono, 22,050 Hz) into the two energy lists analyse() builds.
  class EnergyFrames {
   public:
    // Frames for a piece of music this long, at most kMostFramesRead; nothing when
    // the length is not a finite number.
    static std::optional<std::size_t> frameCountFor(double durationMs);
    explicit EnergyFrames(std::size_t frames);
    void add(std::span<const float> samples);
    // True once every frame is filled, so that more samples change nothing.
    bool full() const { return frameOf(n_) >= low_.size(); }
    const std::vector<double>& low() const { return low_; }
    const std::vector<double>& fullBand() const { return full_; }

   private:
    static std::size_t frameOf(std::size_t n) { return n * kFramesPerSecond / kSampleRate; }
    std::vector<double> low_;
    std::vector<double> full_;
    double lp_ = 0;
    std::size_t n_ = 0;
  };
};

}  // namespace brevanto
