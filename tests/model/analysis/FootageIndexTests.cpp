#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/analysis/FootageIndex.h"

namespace brevanto {
namespace {

using Frame = FootageIndex::Frame;

Frame screen(double ms, std::vector<std::string> text, std::vector<std::string> labels = {}) {
  return Frame{ms, "screen", std::move(labels), std::move(text), std::vector<std::string>{}};
}

Frame camera(double ms, std::vector<std::string> labels) { return Frame{ms, "camera", std::move(labels), {}, {}}; }

TEST(FootageIndex, ReadableLines) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"Total: 1234", false},   // 5 letters of 11 characters
      {"a+b=c", false},         // the equals sign
      {"Sync settings", true},  // y counts as a vowel
      {"qrst bcdf", false},     // no word with a vowel
      {"ab", false},            // fewer than 3 letters
      {"Open the pricing page", true},
      {"user@example", false},
      {"Réglages généraux", true},
  };
  for (const auto& [line, readable] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(FootageIndex::isReadable(line), readable);
  }
}

TEST(FootageIndex, WordsMatchByPrefixWithinThreeCharacters) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  };
  const std::vector<Case> cases{{"render", "rendering", true}, {"render", "renderings", false},
                                {"zoo", "zoom", false},        {"zoom", "zoom", true},
                                {"set", "settings", false},    {"rendering", "render", true},
                                {"page", "pager", true},       {"pricing", "price", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(FootageIndex::wordsMatch(c.a, c.b), c.match);
  }
}

TEST(FootageIndex, FrameScores) {
  const FootageIndex::WordSimilarity none;
  const FootageIndex::WordSimilarity near = [](std::string_view term, std::string_view part) -> std::optional<double> {
    if (term == "dog" && part == "puppy") return 0.25;
    if (term == "cat" && part == "puppy") return 0.7;  // (1 − 0.7) × 0.8 = 0.24: below the floor
    return std::nullopt;
  };
  struct Case {
    const char* name;
    std::string query;
    std::vector<std::string> labels, text;
    const FootageIndex::WordSimilarity* similarity;
    std::optional<FootageIndex::Match> match;
  };
  const std::vector<Case> cases{
      {"text, any case",
       "where is the terminal",
       {},
       {"Open Terminal now"},
       &none,
       FootageIndex::Match{1, "Open Terminal now"}},
      {"a label part", "keyboard", {"computer_keyboard"}, {}, &none, FootageIndex::Match{0.9, "computer keyboard"}},
      {"one of two terms", "pricing dashboard", {}, {"Pricing"}, &none, FootageIndex::Match{0.5, "Pricing"}},
      {"one of three terms", "pricing dashboard export", {}, {"Pricing"}, &none, std::nullopt},
      {"by similarity", "dog", {"puppy"}, {}, &near, FootageIndex::Match{0.6, "puppy"}},
      {"similarity below the floor", "cat", {"puppy"}, {}, &near, std::nullopt},
      {"no similarity answers", "dog", {"puppy"}, {}, &none, std::nullopt},
      {"only stop words", "show the", {"the"}, {"the"}, &none, std::nullopt},
      // The evidence is the first line holding the first term found, not the first
      // line holding any term.
      {"evidence by term order",
       "billing dashboard",
       {},
       {"Dashboard overview", "Billing history", "dashboard again"},
       &none,
       FootageIndex::Match{1, "Billing history"}},
      {"text first, then a label part",
       "keyboard pricing",
       {"computer_keyboard"},
       {"Pricing"},
       &none,
       FootageIndex::Match{0.95, "computer keyboard"}},
      {"a line with letters beyond ASCII",
       "café menu",
       {},
       {"Das Café-Menü öffnet"},
       &none,
       FootageIndex::Match{0.5, "Das Café-Menü öffnet"}},
      {"words before letters beyond ASCII",
       "terminal",
       {},
       {"Terminal: grüße"},
       &none,
       FootageIndex::Match{1, "Terminal: grüße"}},
      {"an upper-case word beyond ASCII",
       "ÜBERSICHT",
       {},
       {"Die Übersicht"},
       &none,
       FootageIndex::Match{1, "Die Übersicht"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto terms = FootageIndex::queryTerms(c.query);
    const auto match = FootageIndex::score(c.labels, c.text, terms, *c.similarity);
    ASSERT_EQ(match.has_value(), c.match.has_value());
    if (!match) continue;
    EXPECT_NEAR(match->score, c.match->score, 1e-9);
    EXPECT_EQ(match->evidence, c.match->evidence);
  }
  EXPECT_EQ(FootageIndex::queryTerms("Where is the terminal"), std::vector<std::string>{"terminal"});
}

TEST(FootageIndex, MomentsMergeWithinTheGapPerTrack) {
  FootageIndex index;
  index.frames = {screen(0, {"Pricing page"}), screen(5000, {"pricing"}),  screen(10000, {"Pricing plans"}),
                  screen(30000, {"Pricing"}),  screen(36001, {"pricing"}), camera(0, {"pricing_board"}),
                  camera(50000, {"dog"})};
  const auto moments = index.moments("pricing", {}, 10, 6000);
  ASSERT_EQ(moments.size(), 4u);
  // Text scores 1, the camera label 0.9; equal scores list the earlier first.
  EXPECT_EQ(moments[0], (FootageIndex::Moment{0, 10000, "screen", 1, "Pricing page"}));
  EXPECT_EQ(moments[1], (FootageIndex::Moment{30000, 30000, "screen", 1, "Pricing"}));
  EXPECT_EQ(moments[2], (FootageIndex::Moment{36001, 36001, "screen", 1, "pricing"}));
  EXPECT_EQ(moments[3], (FootageIndex::Moment{0, 0, "camera", 0.9, "pricing board"}));

  EXPECT_EQ(index.moments("pricing", {}, 1, 6000).size(), 1u);
  EXPECT_TRUE(index.moments("pricing", {}, 0, 6000).empty());
  EXPECT_TRUE(index.moments("pricing", {}, -1, 6000).empty());
  EXPECT_TRUE(index.moments("the of", {}, 5, 6000).empty());
  EXPECT_TRUE(FootageIndex{}.moments("pricing", {}, 5, 6000).empty());
}

TEST(FootageIndex, FileFormat) {
  FootageIndex index;
  index.frames = {Frame{1000, "screen", {"document"}, {"Sync settings"}, std::vector<std::string>{"Sync settings"}},
                  Frame{1000, "camera", {"person"}, {}, std::nullopt}};
  const Json j = index.toJson();
  EXPECT_EQ(dumpCompact(j.at("frames").at(1)), R"({"labels":["person"],"ms":1000,"text":[],"track":"camera"})");
  EXPECT_EQ(FootageIndex::fromJson(j), index);
  EXPECT_TRUE(index.isCurrent());
  Json old = j;
  old["version"] = 1;
  EXPECT_FALSE(FootageIndex::fromJson(old).isCurrent());
  Json noText = j;
  noText["frames"][0].erase("text");
  EXPECT_THROW(FootageIndex::fromJson(noText), DecodingError);
}

}  // namespace
}  // namespace brevanto
