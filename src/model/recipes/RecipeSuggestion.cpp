/*
 * Scores which recipes suit a recording. signalsOf boils tracks, words and speaker labels down to
 * a few plain values, and suggestions reads nothing but those, so a ranking can be worked out from
 * a hand-made Signals. The scores are fixed numbers that matter only relative to each other.
 */
#include "model/recipes/RecipeSuggestion.h"

#include <algorithm>
#include <unordered_set>

#include "model/recipes/RecipeMoments.h"

namespace brevanto {

namespace {

const std::unordered_set<std::string>& unboxingWords() {
  static const std::unordered_set<std::string> words{"unbox",       "unboxing", "box",      "packaging", "package",
                                                     "unwrap",      "reveal",   "hands-on", "handson",   "inside",
                                                     "accessories", "cable",    "charger",  "first",     "impressions"};
  return words;
}

}  // namespace

RecipeSuggestion::Signals RecipeSuggestion::signalsOf(const std::vector<ProjectBundle::Track>& tracks,
                                                      std::span<const Word> words,
                                                      const std::optional<std::vector<std::string>>& speakers,
                                                      double sourceDurationMs) {
  Signals s;
  s.hasScreen = std::find(tracks.begin(), tracks.end(), ProjectBundle::Track::screen) != tracks.end();
  s.hasCamera = std::find(tracks.begin(), tracks.end(), ProjectBundle::Track::camera) != tracks.end();
  // An absent list and an empty one both count as 0, which suggestions treats as not labelled yet.
  s.speakers = speakers ? static_cast<int>(speakers->size()) : 0;
  // Repeats count too, so "box" said twice is enough for the threshold of 2 in suggestions. The
  // table's entries must be spelled the way normalised returns words, or they never match.
  for (const Word& w : words)
    if (unboxingWords().contains(RecipeMoments::normalised(w.text))) ++s.unboxingWords;
  s.durationMs = sourceDurationMs;
  return s;
}

std::vector<RecipeSuggestion> RecipeSuggestion::suggestions(const Signals& s) {
  std::vector<RecipeSuggestion> out;
  if (s.hasScreen)
    out.push_back(
        {RecordingRecipe::deviceMockup, "A screen recording: open on it inside a laptop or phone.", 0.9, std::nullopt});
  if (s.hasCamera) {
    if (s.unboxingWords >= 2)
      out.push_back(
          {RecordingRecipe::unboxingPolish, "Sounds like an unboxing: polish the reveal.", 0.92, std::nullopt});
    else
      out.push_back({RecordingRecipe::unboxingPolish, "On camera with a product? Polish its reveal.",
                     s.hasScreen ? 0.2 : 0.4, std::nullopt});
    // Exactly one labelled speaker gives no podcast suggestion at all; with none, it is offered
    // only when there is no screen track to suggest another kind of recording.
    if (s.speakers >= 2)
      out.push_back({RecordingRecipe::podcastMulticam,
                     std::to_string(s.speakers) + " speakers on one camera: cut to whoever talks.", 0.95,
                     std::nullopt});
    else if (s.speakers == 0 && !s.hasScreen)
      out.push_back({RecordingRecipe::podcastMulticam, "A conversation? Close-ups for each speaker.", 0.3,
                     "Label speakers first (Transcript \u203A Speakers)."});
  }
  // Added without any condition, so the result is never empty. A screen and camera recording of 90
  // s with two speakers and two unboxing words ranks podcast 0.95, unboxing 0.92, mock-up 0.9,
  // hook 0.7.
  out.push_back({RecordingRecipe::hookIntro, "Open with a shot that says what the video is about.",
                 s.durationMs > 60000 ? 0.7 : 0.55, std::nullopt});
  std::stable_sort(out.begin(), out.end(),
                   [](const RecipeSuggestion& a, const RecipeSuggestion& b) { return a.score > b.score; });
  return out;
}

}  // namespace brevanto
