#pragma once
// Thread: any; a diarizer serves one call at a time. Telling voices apart: given 16 kHz
// mono samples, the stretches of speech and which voice speaks each. Ours is made of
// energy voice detection, log-mel statistics over windows of 1.5 s (0.75 s apart) on
// the recogniser's front end, and agglomerative clustering with cosine distance that
// stops at a threshold or at a given number of speakers. It needs no model files and
// fetches nothing.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brevanto {

struct DiarizerConfiguration {
  // Cosine distance (average linkage) above which two groups of windows stay apart:
  // the spectral shapes of one voice's windows lie about 0.1 apart, those of two
  // clearly different voices about 0.2 and more.
  static constexpr double defaultThreshold = 0.19;

  // The number of voices the clustering must find; unset: stop at the threshold.
  std::optional<int> numSpeakers;
  double threshold = defaultThreshold;
};

// One stretch of one voice, in seconds from sample 0.
struct DiarizedSegment {
  std::string speaker;
  float start = 0;
  float end = 0;
  bool operator==(const DiarizedSegment&) const = default;
};

class SpeakerDiarizer {
 public:
  virtual ~SpeakerDiarizer() = default;
  // Makes the diarizer ready; may throw.
  virtual void prepareModels() = 0;
  // The segments in time order; none for audio without speech. May throw.
  virtual std::vector<DiarizedSegment> process(std::span<const float> samples) = 0;
};

// Our own diarizer with this configuration.
std::unique_ptr<SpeakerDiarizer> makeSpeakerDiarizer(const DiarizerConfiguration& configuration);

}  // namespace brevanto
