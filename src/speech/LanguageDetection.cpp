/*
 * Turns a ranked list into at most one language. The top scores are written out first, so they are
 * there even when no language is accepted; then the best score must pass the limit, and a narrow
 * Hindi–Urdu lead goes to the person's preference.
 */
#include "speech/LanguageDetection.h"

#include <cmath>

#include <fmt/format.h>

namespace brevanto {

namespace {

constexpr std::size_t kShownScores = 3;

// The Hindi or Urdu the person's languages name first; Hindi when they name neither.
std::string preferredOfPair(const std::vector<std::string>& preferredLanguages) {
  for (const auto& tag : preferredLanguages) {
    const std::string code = languageCode(tag);
    if (code == LanguageDetection::hindi || code == LanguageDetection::urdu) return code;
  }
  return std::string(LanguageDetection::hindi);
}

}  // namespace

LanguageDetection LanguageDetection::decide(const std::vector<std::pair<std::string, double>>& ranked,
                                            const std::vector<std::string>& preferredLanguages) {
  LanguageDetection out;
  for (std::size_t i = 0; i < ranked.size() && i < kShownScores; ++i)
    out.scores.push_back(fmt::format("{} {:.2f}", ranked[i].first, ranked[i].second));
  if (ranked.empty() || !std::isfinite(ranked[0].second) || ranked[0].second < lowestAcceptedScore) return out;

  const auto& [first, score] = ranked[0];
  std::string code = first;
  if (code == hindi || code == urdu) {
    const std::string_view other = code == hindi ? urdu : hindi;
    for (const auto& [rival, rivalScore] : ranked) {
      if (rival != other) continue;
      // With hi at -0.08, ur at -0.10 trails by 0.02 and the person's languages decide; at -0.14
      // it trails by 0.06 and hi stands. A rival missing from the ranking also leaves the first
      // code.
      if (score - rivalScore < hindiUrduMargin) code = preferredOfPair(preferredLanguages);
      break;
    }
  }
  out.language = SpeechLanguage::find(code);
  return out;
}

}  // namespace brevanto
