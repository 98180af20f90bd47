#pragma once
// Thread: any (pure). The rule half of the review of an edit: deterministic checks
// over the edit document, its manifest and its transcript words, each giving zero or
// more findings with a fixed code, message and, where possible, a repairing
// operation. Also the lists the judged checks reuse: the spoken words placed in edit
// time, the pauses between them, and item spans.

#include <optional>
#include <string>
#include <vector>

#include "assistant/review/TimelineFinding.h"
#include "model/directions/Direction.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

struct TimelineCheck {
  struct SpokenWord {
    std::string text;
    double startMs = 0;  // edit time
    double endMs = 0;
    bool operator==(const SpokenWord&) const = default;
  };
  struct Pause {
    double fromMs = 0;
    double toMs = 0;
    int after = 0;  // index of the spoken word before the silence
    bool operator==(const Pause&) const = default;
  };
  static constexpr double kPauseThresholdMs = 3000;

  // Every rule check in order, then pacing without a direction, then aerials.
  static std::vector<TimelineFinding> findings(const EditDocument& document, const Manifest& manifest,
                                               const std::vector<Word>& words);

  static std::vector<SpokenWord> spokenWords(const std::vector<Word>& words, const Timeline& timeline);
  static std::vector<Pause> pauses(const std::vector<SpokenWord>& words, double thresholdMs);
  static TimelineFinding pauseFinding(const Pause& pause, std::optional<double> probability);

  // unsourced_claim findings: numbers on graphics that none of the facts states
  // (SourceReader::unsourcedNumbers over each graphic's texts joined by spaces).
  static std::vector<TimelineFinding> unsourcedClaims(const EditDocument& document,
                                                      const std::vector<std::string>& facts);
  static std::optional<TimelineFinding> coverFrame(const EditDocument& document);

  // ---- pacing and aerials -------------------------------------------------------------
  static std::vector<double> visualChanges(const EditDocument& document);
  static std::vector<TimelineFinding> pacing(const EditDocument& document, const std::optional<Direction>& direction);
  static std::vector<TimelineFinding> aerials(const EditDocument& document, const std::vector<SpokenWord>& words);
};

// Source moments to edit time, as Timeline::outputMs answers, for many lookups: the
// first segment in play order that holds the moment wins.
class SourceToEdit {
 public:
  explicit SourceToEdit(const Timeline& timeline);
  std::optional<double> operator()(double sourceMs) const;

 private:
  struct Piece {
    double from, to, outStart, speed;
    std::size_t order;
    bool reversed;
  };
  std::vector<Piece> pieces_;  // by source start
  std::vector<double> reach_;  // the furthest end among pieces_[0...i]
};

}  // namespace brevanto
