/*
 * Checks how the signals of a recording turn into ranked recipe suggestions, and how those signals
 * are gathered from its tracks, transcript words and speaker names. The table reduces each
 * suggestion to its recipe and score through a small helper, so ranking is compared apart from
 * wording. The reason and needs texts are then checked by position, which relies on the ranking
 * being right.
 */
#include "model/recipes/RecipeSuggestion.h"

namespace brevanto {
namespace {

using Track = ProjectBundle::Track;
using S = RecipeSuggestion;

Word said(std::string text) {
  Word w;
  w.text = std::move(text);
  return w;
}

// Recipes and scores, best first.
std::vector<std::pair<RecordingRecipe, double>> order(const S::Signals& s) {
  std::vector<std::pair<RecordingRecipe, double>> out;
  // Kept in the order returned, without sorting, so that a wrong ranking fails the comparison.
  for (const auto& g : S::suggestions(s)) out.emplace_back(g.recipe, g.score);
  return out;
}

TEST(RecipeSuggestion, SuggestionsInOrder) {
  using R = RecordingRecipe;
  struct Case {
    const char* name;
    S::Signals signals;
    std::vector<std::pair<R, double>> expected;
  };
  // Signals read: screen, camera, number of speakers, unboxing words, length in ms. The whole list
  // is compared, so an extra recipe fails too. The hook scores 0.55 up to 60000 ms and 0.7 from
  // 60001.
  const Case cases[] = {
      {"screen only, 30 s", {true, false, 0, 0, 30000}, {{R::deviceMockup, 0.9}, {R::hookIntro, 0.55}}},
      {"camera, 2 min, three speakers",
       {false, true, 3, 0, 120000},
       {{R::podcastMulticam, 0.95}, {R::hookIntro, 0.7}, {R::unboxingPolish, 0.4}}},
      {"camera and screen, unboxing words",
       {true, true, 0, 3, 30000},
       {{R::unboxingPolish, 0.92}, {R::deviceMockup, 0.9}, {R::hookIntro, 0.55}}},
      {"camera only, one unboxing word",
       {false, true, 0, 1, 30000},
       {{R::hookIntro, 0.55}, {R::unboxingPolish, 0.4}, {R::podcastMulticam, 0.3}}},
      {"camera and screen, few words",
       {true, true, 1, 0, 60000},
       {{R::deviceMockup, 0.9}, {R::hookIntro, 0.55}, {R::unboxingPolish, 0.2}}},
      {"just over a minute", {false, false, 0, 0, 60001}, {{R::hookIntro, 0.7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(order(c.signals), c.expected);
  }
  const auto three = S::suggestions({false, true, 3, 0, 120000});
  EXPECT_EQ(three[0].reason, "3 speakers on one camera: cut to whoever talks.");
  const auto unlabelled = S::suggestions({false, true, 0, 0, 30000});
  EXPECT_EQ(unlabelled.back().needs, "Label speakers first (Transcript \u203A Speakers).");
  EXPECT_EQ(unlabelled.back().reason, "A conversation? Close-ups for each speaker.");
  EXPECT_EQ(unlabelled.front().reason, "Open with a shot that says what the video is about.");
  EXPECT_EQ(S::suggestions({true, false, 0, 0, 1})[0].reason,
            "A screen recording: open on it inside a laptop or phone.");
  // Two matching words are enough to lead here; the table's camera-only row with one stays at 0.4.
  EXPECT_EQ(S::suggestions({false, true, 0, 2, 1})[0].reason, "Sounds like an unboxing: polish the reveal.");
}

TEST(RecipeSuggestion, Signals) {
  // Case and punctuation don't matter and both spellings of hands-on count; "first" doesn't, which
  // leaves 5 of 6.
  const std::vector<Word> words{said("Box,"),    said("boxes"),  said("hands-on"),
                                said("handson"), said("UNBOX!"), said("first")};
  const auto s = S::signalsOf({Track::camera, Track::microphone}, words, std::vector<std::string>{"Ann", "Ben"}, 42000);
  EXPECT_EQ(s, (S::Signals{false, true, 2, 5, 42000}));
  EXPECT_EQ(S::signalsOf({Track::screen, Track::systemAudio}, {}, std::nullopt, 0), (S::Signals{true, false, 0, 0, 0}));
}

}  // namespace
}  // namespace brevanto
