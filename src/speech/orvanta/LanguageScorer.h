#pragma once
// Thread: any. Ranking the model's languages on one window of logits by how
// confidently each language's own word pieces explain the audio. Pure functions.

#include <span>
#include <utility>
#include <vector>

#include "speech/orvanta/IndicVocabulary.h"

namespace brevanto {

struct LanguageScore {
  IndicLanguage language;
  double score = 0;          // mean log-probability per emitting frame; -infinity when none emits
  double emittingShare = 0;  // share of frames whose best position is not the blank, 0 ... 1

  bool operator==(const LanguageScore&) const = default;
};

namespace LanguageScorer {

// One language and its column list.
using Candidate = std::pair<IndicLanguage, std::span<const int>>;

// Scores each candidate over encoder frames 0 ... frames − 1 of one window's logits
// (frame after frame, classCount values each) and sorts them best first; equal
// scores keep the candidates' order.
std::vector<LanguageScore> score(std::span<const float> logits, int frames, int classCount,
                                 std::span<const Candidate> languages, int blank);

}  // namespace LanguageScorer

}  // namespace brevanto
