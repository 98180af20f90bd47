#pragma once
// Thread: any. Turning the recogniser's ranking of languages into one language or
// none, with the person's languages deciding a close call between Hindi and Urdu.
// A pure function over values.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/transcript/SpeechLanguage.h"

namespace brevanto {

struct LanguageDetection {
  // A top score below this identifies no language.
  static constexpr double lowestAcceptedScore = -0.15;
  // Hindi and Urdu share most of their sounds: a lead smaller than this between
  // them is decided by the person's languages.
  static constexpr double hindiUrduMargin = 0.05;
  static constexpr std::string_view hindi = "hi";
  static constexpr std::string_view urdu = "ur";

  std::optional<SpeechLanguage> language;
  std::vector<std::string> scores;  // the top three, "hi -0.08"

  // `ranked`: (language code, score) best first; `preferredLanguages`: the person's
  // language tags, most preferred first.
  static LanguageDetection decide(const std::vector<std::pair<std::string, double>>& ranked,
                                  const std::vector<std::string>& preferredLanguages);

  bool operator==(const LanguageDetection&) const = default;
};

}  // namespace brevanto
