#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/analysis/Reactions.h"
#include "support/Timelines.h"
#include "support/Words.h"

namespace brevanto {
namespace {

using Reactions::Kind;
using Reactions::Moment;
using testing::seg;
using testing::timelineOf;
using testing::word;

// The words of a text, 300 ms apart from fromMs.
std::vector<Word> said(const std::string& text, double fromMs = 0) {
  std::vector<Word> out;
  double at = fromMs;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(word(text.substr(start, end - start), at, at + 250));
    at += 300;
    start = end + 1;
  }
  return out;
}

std::optional<Moment> ruleOf(const std::string& text) {
  const auto words = said(text);
  return Reactions::ruleMoment({0, static_cast<int>(words.size()) - 1}, words);
}

TEST(Reactions, RuleTable) {
  struct Case {
    const char* text;
    std::optional<Kind> kind;
    int confidence;
  };
  const std::vector<Case> cases{
      {"Oops, I broke it!", Kind::facepalm, 85}, {"That is insane.", Kind::shocked, 75},
      {"Finally, no way!", Kind::mindBlown, 85},  // the earlier row wins
      {"We got repaid", std::nullopt, 0},         // a keyword starts a word
      {"It was paidback", Kind::money, 75},       // but may end inside one
      {"So many mistakes", Kind::facepalm, 75},  {"Can you believe it finally works?!", Kind::celebrate, 85},
      {"Nothing to see here", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto m = ruleOf(c.text);
    ASSERT_EQ(m.has_value(), c.kind.has_value());
    if (!m) continue;
    EXPECT_EQ(m->kind, *c.kind);
    EXPECT_EQ(m->confidence, c.confidence);
  }
}

TEST(Reactions, KindsByExactRawValue) {
  EXPECT_EQ(Reactions::kindNamed("mindBlown"), Kind::mindBlown);
  EXPECT_EQ(Reactions::kindNamed("mindblown"), std::nullopt);
  EXPECT_EQ(Reactions::info(Kind::dead).emojiName, "skull");
  EXPECT_EQ(Reactions::kinds().size(), 14u);
}

TEST(Reactions, PromptStaysWithinItsBudget) {
  struct Case {
    std::size_t sentences;
    std::size_t budget;
  };
  const std::string longText(300, 'a');
  for (const Case& c : std::vector<Case>{{1, 8000}, {100, 80}, {133, 60}, {200, 60}}) {
    SCOPED_TRACE(c.sentences);
    EXPECT_EQ(Reactions::sentenceBudget(c.sentences), c.budget);
    std::vector<Word> words;
    std::vector<WordRange> ranges;
    for (std::size_t i = 0; i < c.sentences; ++i) {
      words.push_back(word(longText, 0, 1));
      ranges.push_back({static_cast<int>(i), static_cast<int>(i)});
    }
    const std::string prompt = Reactions::prompt(words, ranges);
    const std::string firstLine =
        prompt.substr(prompt.find('\n') + 1, prompt.find('\n', prompt.find('\n') + 1) - prompt.find('\n') - 1);
    EXPECT_EQ(firstLine, "[0] " + longText.substr(0, std::min(c.budget, longText.size())));
    // The sentences' text never passes the shared budget, except at the least per sentence.
    if (c.sentences <= 133) {
      EXPECT_LE(c.sentences * std::min(c.budget, longText.size()), 8000u);
    }
  }
  // Cut by characters as the person sees them, never inside one.
  const std::vector<Word> accented{word("e\xCC\x81t\xC3\xA9 done", 0, 1)};
  EXPECT_EQ(Reactions::sentenceLine(3, {0, 0}, accented, 2), "[3] e\xCC\x81t");
}

TEST(Reactions, ModelPicksAreChecked) {
  const std::vector<WordRange> sentences(7, WordRange{0, 0});
  const Json draft = parseJson(R"({"picks": [
      {"sentence": 7, "reaction": "facepalm", "confidence": 90},
      {"sentence": -1, "reaction": "facepalm", "confidence": 90},
      {"sentence": 2, "reaction": "Facepalm", "confidence": 90},
      {"sentence": 2, "reaction": "dead", "confidence": 140},
      {"sentence": 2, "reaction": "cringe", "confidence": -5},
      {"sentence": 2, "reaction": "dead", "confidence": 70}]})");
  EXPECT_EQ(Reactions::moments(draft, sentences),
            (std::vector<Moment>{{Kind::dead, {0, 0}, 100}, {Kind::cringe, {0, 0}, 0}, {Kind::dead, {0, 0}, 70}}));
  EXPECT_TRUE(Reactions::moments(parseJson(R"({"picks": []})"), sentences).empty());
  // Not the draft's shape: a failure, so the caller falls back.
  for (const char* wrong : {R"([])", R"({"pick": []})", R"({"picks": [{"sentence": "1", "reaction": "dead",
      "confidence": 1}]})",
                            R"({"picks": [1]})", R"({"picks": [{},{},{},{},{},{},{}]})"}) {
    SCOPED_TRACE(wrong);
    EXPECT_THROW(Reactions::moments(parseJson(wrong), sentences), DecodingError);
  }
}

// Words whose last words end at the given source times, one sentence each.
struct Planned {
  std::vector<Word> words;
  std::vector<Moment> moments;
};
Planned momentsEnding(const std::vector<std::pair<Kind, double>>& ends, const std::vector<int>& confidences) {
  Planned out;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    out.words.push_back(word("x", ends[i].second - 400, ends[i].second));
    out.moments.push_back({ends[i].first, {static_cast<int>(i), static_cast<int>(i)}, confidences[i]});
  }
  return out;
}

TEST(Reactions, Planning) {
  const Timeline whole = timelineOf({seg("a", 0, 600000)}, 600000);
  using K = Kind;
  struct Case {
    const char* name;
    std::vector<std::pair<K, double>> ends;
    std::vector<int> confidences;
    std::string style;
    std::vector<int> chosen;  // indexes into the moments
  };
  const std::vector<Case> cases{
      {"kinetic: three at most, in sentence order",
       {{K::facepalm, 40000}, {K::shocked, 80000}, {K::celebrate, 120000}, {K::money, 160000}},
       {71, 90, 80, 85},
       "kinetic",
       {1, 2, 3}},
      {"story: two at most",
       {{K::facepalm, 40000}, {K::shocked, 100000}, {K::celebrate, 160000}},
       {80, 80, 80},
       "story",
       {0, 1}},
      {"clean plans nothing", {{K::facepalm, 40000}}, {90}, "clean", {}},
      {"no style plans nothing", {{K::facepalm, 40000}}, {90}, "", {}},
      {"69 never, 70 can", {{K::facepalm, 40000}, {K::shocked, 100000}}, {69, 70}, "kinetic", {1}},
      {"the more confident of one kind", {{K::facepalm, 40000}, {K::facepalm, 100000}}, {75, 85}, "kinetic", {1}},
      {"the earlier on equal confidence", {{K::facepalm, 40000}, {K::facepalm, 100000}}, {80, 80}, "kinetic", {0}},
      {"the other when the surer fails", {{K::facepalm, 2999}, {K::facepalm, 100000}}, {90, 80}, "kinetic", {1}},
      {"25 s apart", {{K::facepalm, 40000}, {K::shocked, 65000}}, {90, 80}, "kinetic", {0}},
      {"30 s apart", {{K::facepalm, 40000}, {K::shocked, 70000}}, {90, 80}, "kinetic", {0, 1}},
      {"too near the end of the edit", {{K::facepalm, 596801}, {K::shocked, 596800}}, {90, 80}, "kinetic", {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Planned p = momentsEnding(c.ends, c.confidences);
    std::vector<Moment> expected;
    for (int i : c.chosen) expected.push_back(p.moments[static_cast<std::size_t>(i)]);
    EXPECT_EQ(Reactions::plan(p.moments, p.words, c.style, whole, whole.tracks), expected);
  }
}

TEST(Reactions, PlanningInEditTime) {
  // The edit cuts source 10...20 s, so source 21 s plays at 11 s and source 12.5 s not at all;
  // source 5 s plays at 2.999 s when the first segment starts 2001 ms in.
  const Timeline cut = timelineOf({seg("a", 2001, 10000), seg("b", 20000, 600000)}, 600000);
  const Planned p = momentsEnding({{Kind::facepalm, 12500}, {Kind::shocked, 5000}, {Kind::money, 60000}}, {90, 90, 90});
  EXPECT_EQ(Reactions::plan(p.moments, p.words, "kinetic", cut, cut.tracks), (std::vector<Moment>{p.moments[2]}));

  // A full-frame graphic over the sticker's span keeps it off; a caption item does not.
  Timeline whole = timelineOf({seg("a", 0, 600000)}, 600000);
  const Planned one = momentsEnding({{Kind::facepalm, 40000}}, {90});
  TrackItem graphic;
  graphic.kind = TrackItem::Kind::composition;
  graphic.title = "Big title";
  graphic.anchor = Anchor::output(42000);
  graphic.durationMs = 2000;
  whole.tracks.push_back(testing::track("t1", Track::Kind::overlay, {graphic}));
  EXPECT_TRUE(Reactions::plan(one.moments, one.words, "kinetic", whole, whole.tracks).empty());
  whole.tracks.back().items.back().title = "Lower third";
  EXPECT_EQ(Reactions::plan(one.moments, one.words, "kinetic", whole, whole.tracks), one.moments);
  // A graphic anchored to a source time that was cut counts as none.
  whole.tracks.back().items.back().title = "Big title";
  whole.tracks.back().items.back().anchor = Anchor::source(700000);
  EXPECT_EQ(Reactions::plan(one.moments, one.words, "kinetic", whole, whole.tracks), one.moments);
}

TEST(Reactions, SentencesOfATake) {
  const auto words = said("Oops, I broke it! That is insane.");
  const auto ranges = Reactions::sentences(words);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(Reactions::ruleMoments(words, ranges),
            (std::vector<Moment>{{Kind::facepalm, {0, 3}, 85}, {Kind::shocked, {4, 6}, 75}}));
}

}  // namespace
}  // namespace brevanto
