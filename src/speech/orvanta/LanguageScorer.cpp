/*
 * Decodes the same window once per candidate, limited to that candidate's columns, and averages
 * the log-probabilities of the frames that did not pick the blank, so languages compete on
 * confidence per emitting frame, not on how much they emit.
 */
#include "speech/orvanta/LanguageScorer.h"

#include <algorithm>
#include <limits>

#include "speech/orvanta/CTCGreedyDecoder.h"

namespace brevanto {

std::vector<LanguageScore> LanguageScorer::score(std::span<const float> logits, int frames, int classCount,
                                                 std::span<const Candidate> languages, int blank) {
  std::vector<LanguageScore> scores;
  scores.reserve(languages.size());
  for (const auto& [language, columns] : languages) {
    const auto path = CTCGreedyDecoder::bestPath(logits, 0, frames, classCount, columns);
    double sum = 0;
    int emitting = 0;
    for (const auto& [position, logProbability] : path) {
      if (position == blank) continue;
      sum += static_cast<double>(logProbability);
      ++emitting;
    }
    // Emitting frames at -0.2 and -0.4 out of 4 give score -0.3 and share 0.5; max avoids dividing
    // by zero frames.
    scores.push_back(LanguageScore{language, emitting > 0 ? sum / emitting : -std::numeric_limits<double>::infinity(),
                                   static_cast<double>(emitting) / std::max(frames, 1)});
  }
  std::stable_sort(scores.begin(), scores.end(),
                   [](const LanguageScore& a, const LanguageScore& b) { return a.score > b.score; });
  return scores;
}

}  // namespace brevanto
