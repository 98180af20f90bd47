// The word anchors of the tools that place items: `at_word` found at the n-th time a
// phrase is said, and the words said while a graphic shows handed to its page.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "foundation/StoredJson.h"
#include "tools/WordAnchors.h"

namespace brevanto {
namespace {

Transcript said(const std::vector<std::pair<std::string, double>>& words) {
  Transcript t;
  t.locale = "en-US";
  for (const auto& [text, startMs] : words) t.words.push_back(Word{text, startMs, startMs + 200, std::nullopt, {}});
  return t;
}

std::string refusal(const Json& arguments, const ProjectContext& context) {
  try {
    WordAnchors::sourceMsAtWord(arguments, context);
  } catch (const ToolError& e) {
    return e.what();
  }
  return "no refusal";
}

TEST(WordAnchors, AtWordFindsTheNthTimeAPhraseIsSaid) {
  ProjectContext context;
  context.transcript =
      said({{"Save", 1000}, {"it,", 1400}, {"then", 2000}, {"save", 3000}, {"it", 3300}, {"now.", 3600}});
  struct Case {
    Json atWord;
    std::optional<double> sourceMs;
  };
  const std::vector<Case> cases = {
      {"save", 1000},
      {"SAVE!", 1000},
      {"save#2", 3000},
      {"save it#2", 3000},
      {"it now", 3300},
      {"  then  ", 2000},
      {Json(nullptr), std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {7, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto anchor = WordAnchors::sourceMsAtWord(Json{{"at_word", c.atWord}}, context);
    EXPECT_EQ(anchor, c.sourceMs ? std::optional(Anchor::source(*c.sourceMs)) : std::nullopt) << c.atWord;
  }
  EXPECT_EQ(WordAnchors::sourceMsAtWord(Json::object(), context), std::nullopt);

  // Not said that often, or "#" followed by no whole number of at least 1: the whole
  // text is the phrase, which isn't said.
  for (const char* wanted : {"save#3", "save#0", "save#x", "save#-1", "nothing"})
    EXPECT_EQ(refusal(Json{{"at_word", wanted}}, context),
              std::string("\u201C") + wanted + "\u201D isn't said that often in this take (see get_transcript).");

  for (const std::optional<Transcript>& none : {std::optional<Transcript>(), std::optional(Transcript{})}) {
    ProjectContext untranscribed;
    untranscribed.transcript = none;
    EXPECT_EQ(refusal(Json{{"at_word", "save"}}, untranscribed),
              "No transcript yet, so `at_word` can't be found; use source_ms.");
    EXPECT_EQ(WordAnchors::sourceMsAtWord(Json{{"at_word", ""}}, untranscribed), std::nullopt)
        << "an empty at_word asks for nothing";
  }
}

TEST(WordAnchors, AGraphicGetsTheWordsSaidWhileItShowsFromItsStart) {
  const Transcript transcript = said({{"before", 9990}, {"at", 10000}, {"inside", 12345.6}, {"end", 14000}});
  TrackItem item;
  item.anchor = Anchor::source(10000);
  item.durationMs = 4000;
  item.variables =
      std::map<std::string, StoredJson>{{"title", StoredJson(Json("Hi"))}, {"__bvWords", StoredJson(Json("stale"))}};
  WordAnchors::attachWords(item, transcript);
  ASSERT_TRUE(item.variables);
  EXPECT_EQ(item.variables->at("__bvWords").get(),
            Json::parse(R"([{"text":"at","t":0.0},{"text":"inside","t":2.346}])"));
  EXPECT_EQ(item.variables->at("title").get(), "Hi");

  // Nothing said in the span keeps what was there; no variables are made for nothing.
  TrackItem quiet;
  quiet.anchor = Anchor::source(20000);
  quiet.durationMs = 1000;
  WordAnchors::attachWords(quiet, transcript);
  EXPECT_FALSE(quiet.variables);
  item.anchor = Anchor::source(20000);
  WordAnchors::attachWords(item, transcript);
  EXPECT_EQ(item.variables->at("__bvWords").get().size(), 2u);

  // An item placed in edit time, or a project without a transcript, is left alone.
  TrackItem placed;
  placed.anchor = Anchor::output(10000);
  placed.durationMs = 4000;
  WordAnchors::attachWords(placed, transcript);
  EXPECT_FALSE(placed.variables);
  TrackItem untranscribed = placed;
  untranscribed.anchor = Anchor::source(10000);
  WordAnchors::attachWords(untranscribed, std::nullopt);
  EXPECT_FALSE(untranscribed.variables);
}

}  // namespace
}  // namespace brevanto
