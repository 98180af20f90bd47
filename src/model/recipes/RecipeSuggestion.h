#pragma once
// Thread: any; pure functions. The recording recipes that suit a recording, each
// with a reason, a score for ordering and what must be done first, from a few plain
// signals of the recording.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/project/ProjectBundle.h"
#include "model/recipes/RecipePlan.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

struct RecipeSuggestion {
  struct Signals {
    bool hasScreen = false;
    bool hasCamera = false;
    int speakers = 0;       // labelled speakers
    int unboxingWords = 0;  // words such as "unbox", "charger", "hands-on"
    double durationMs = 0;
    bool operator==(const Signals&) const = default;
  };

  RecordingRecipe recipe = RecordingRecipe::hookIntro;
  std::string reason;
  double score = 0;
  std::optional<std::string> needs;

  bool operator==(const RecipeSuggestion&) const = default;

  // Named so that it does not clash with the toolkit's "signals" macro.
  static Signals signalsOf(const std::vector<ProjectBundle::Track>& tracks, std::span<const Word> words,
                           const std::optional<std::vector<std::string>>& speakers, double sourceDurationMs);
  // Best first; equal scores keep the order they were made in.
  static std::vector<RecipeSuggestion> suggestions(const Signals& offered);
};

}  // namespace brevanto
