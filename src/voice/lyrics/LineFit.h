#pragma once
// Thread: any. How well one sung lyric line sits on the song's meter and pace: a
// score from 0 to 100 and the findings, in sentences a writer can act on. The
// line's bar count is chosen first (within the pace's range, the one whose density
// and strong beats fit best); then density, stresses or tones, the downbeat, the
// line end and the likeness to its partner line (the one sung to the same melody)
// earn their points.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Json.h"
#include "voice/lyrics/Meter.h"
#include "voice/lyrics/Scansion.h"
#include "voice/lyrics/SongLanguage.h"
#include "voice/lyrics/Syllable.h"

namespace brevanto {

struct Defect {
  std::string rule;  // density, stress, weak-run, downbeat, line-end, parallel, tone
  std::string message;

  static Defect fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const Defect&) const = default;
};

namespace LineFit {

struct Context {
  SongLanguage language;
  Meter meter = Meter::fourFour();
  Pace pace = Pace::defaultPace();
  EMuet eMuet = EMuet::sung;
  std::optional<StressModel> stressModel;  // overrides the language's
  std::optional<double> toneStrictness;    // 0...1

  StressModel model() const { return stressModel.value_or(language.stressModel); }
  // How much tone mismatches with the partner line cost: the given strictness, else
  // 0.9 for strict tone languages and 0.3 for the rest.
  double strictness() const;
};

struct Result {
  int score = 0;
  std::vector<Defect> defects;
};

// Never fails: a line without syllables scores 0 with one density finding. Stress
// is judged only where the line's stress is known and the language has word
// stress: tone languages are judged by their tones, mora-timed ones by length.
Result fit(const std::vector<Syllable>& syllables, bool stressKnown, const std::optional<ScannedLine>& partner,
           std::string_view label, const Context& context);

// Rise (+1), fall (-1) or level (0) between neighbouring Cantonese pitch levels;
// nothing where either tone is unknown.
std::vector<std::optional<int>> pitchSteps(const std::vector<Syllable>& syllables);
// The share of differing steps (or tones), the two lines paired from their ends.
double contourDifference(const std::vector<Syllable>& a, const std::vector<Syllable>& b);
double toneDifference(const std::vector<Syllable>& a, const std::vector<Syllable>& b);
// Runs, in line order, of at least `minimum` syllables of weight 0 (weak) or at
// most 1 (light).
std::vector<std::vector<Syllable>> weakRuns(const std::vector<Syllable>& syllables, std::size_t minimum);
std::vector<std::vector<Syllable>> lightRuns(const std::vector<Syllable>& syllables, std::size_t minimum);
// The words a run is sung over, each once.
std::string runWords(const std::vector<Syllable>& run);
std::size_t editDistance(const std::vector<int>& a, const std::vector<int>& b);

}  // namespace LineFit

}  // namespace brevanto
