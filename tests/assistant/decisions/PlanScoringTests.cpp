// Candidate storyboards scored by the decision model: the summary it reads, the
// questions with their exact texts and levels, and answers turned into scores, also
// asked of a scripted service.
#include <gtest/gtest.h>

#include "assistant/decisions/DecisionTesting.h"
#include "assistant/decisions/PlanScoring.h"
#include "model/transcript/Transcript.h"
#include "support/FakeDecisionService.h"
#include "support/Words.h"

namespace brevanto {
namespace {

using testing::word;

// Word times are in milliseconds while the ranges below are in seconds, so "Exports" at 1000 to
// 1500 lies inside range(0.85, 2.65). The words form three groups with long gaps between them,
// which lets a range fall where nothing is said.
const std::vector<Word> kWords{word("Exports", 1000, 1500), word("took", 1600, 1900),       word("hours.", 2000, 2500),
                               word("Now", 10000, 10400),   word("seconds.", 10500, 11200), word("Try", 20000, 20300),
                               word("it.", 20400, 20700)};

PlanRange range(double from, double to) { return {from, to, std::nullopt}; }

// Only the purpose and the ranges are filled. The four optional fields stay empty, so a test that
// needs one sets it afterwards, as candidate() does with the on-screen text of its first beat.
PlanBeat beat(std::string purpose, std::vector<PlanRange> ranges) {
  return PlanBeat{std::move(purpose), std::move(ranges), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

// The ranges are picked for their edges: the Demo beat has a silent range, 14 to 15.04, between
// two spoken ones, and the Ask beat covers 20.9 to 21, after the last word has ended at 20.7. Ask
// also has no on-screen text, which must come out as an empty string and not as a missing key.
Storyboard candidate() {
  Storyboard s;
  s.title = "Faster exports";
  s.hook = PlanHook{"Exports took hours.", range(0.85, 2.65), PlanOnScreen{"1 hour", std::nullopt, std::nullopt, 2}};
  s.beats = {beat("Demo", {range(9.85, 11.35), range(14, 15.04), range(19.85, 20.85)}), beat("Ask", {range(20.9, 21)})};
  s.beats[0].onScreen = PlanOnScreen{"Seconds", "title-card", std::nullopt, std::nullopt};
  return s;
}

TEST(PlanScoring, TheSummaryHoldsWhatIsSaidShownAndKept) {
  // The 4.5 is handed in and must come back unchanged as keptSeconds. It is not the sum of the
  // ranges, which would be 1.8 + 3.54 + 0.1 = 5.44.
  const Json got = PlanScoring::summary(candidate(), kWords, 4.5);
  // Seconds are rounded to one decimal: Demo keeps 1.5 + 1.04 + 1 = 3.54, shown as 3.5. The spoken
  // text of the ranges is joined by an ellipsis with a space on each side, and the silent middle
  // range still takes its place, hence two ellipses with two spaces between them.
  const Json want = Json::parse(R"({
    "title": "Faster exports",
    "hook": {"spoken": "Exports took hours.", "onScreen": "1 hour", "seconds": 1.8},
    "beats": [
      {"purpose": "Demo", "spoken": "Now seconds. \u2026  \u2026 Try it.", "onScreen": "Seconds", "seconds": 3.5},
      {"purpose": "Ask", "spoken": "", "onScreen": "", "seconds": 0.1}
    ],
    "keptSeconds": 4.5})");
  EXPECT_EQ(got, want) << got.dump(2);

  // Music and card are varied on a fresh candidate. The name "x.m4a" and the card's number 3 must
  // not reach the summary, and a missing part of the card must leave no stray separator behind.
  struct Case {
    const char* what;
    std::optional<PlanMusic> music;
    std::optional<PlanEndCard> card;
    Json music_, card_;  // null: the key is left out
  } cases[] = {
      {"neither", std::nullopt, std::nullopt, nullptr, nullptr},
      {"calm without a tempo, a card with its handle only", PlanMusic{"calm", std::nullopt, "x.m4a"},
       PlanEndCard{"Try it", std::nullopt, "@brevanto", 3}, "calm", "Try it \u00B7 @brevanto"},
      {"a tempo, every part of the card", PlanMusic{"upbeat", 120, std::nullopt},
       PlanEndCard{"Try it", "Download", "@brevanto", std::nullopt}, "upbeat, 120 BPM",
       "Try it \u00B7 Download \u00B7 @brevanto"},
      {"a card with its title only", std::nullopt, PlanEndCard{"Bye", std::nullopt, std::nullopt, std::nullopt},
       nullptr, "Bye"},
  };
  for (const auto& c : cases) {
    Storyboard s = candidate();
    s.music = c.music;
    s.endCard = c.card;
    const Json j = PlanScoring::summary(s, kWords, 4.5);
    EXPECT_EQ(j.contains("music"), !c.music_.is_null()) << c.what;
    EXPECT_EQ(j.contains("endCard"), !c.card_.is_null()) << c.what;
    // EXPECT_EQ lets the test go on after a failure, so the lookup needs its own guard: operator[]
    // on a const object is undefined for an absent key.
    if (j.contains("music")) {
      EXPECT_EQ(j["music"], c.music_) << c.what;
    }
    if (j.contains("endCard")) {
      EXPECT_EQ(j["endCard"], c.card_) << c.what;
    }
  }
}

TEST(PlanScoring, TheQuestionsNameTheCandidateAndCarryTheirLevels) {
  // The first argument ends up in every key and text; the second adds the must question, which
  // makes five instead of four.
  const auto q = PlanScoring::questions(0, true);
  ASSERT_EQ(q.size(), 5u);
  using Q = DecisionQuestion;
  EXPECT_EQ(q.at("hook0"),
            Q::score("For a product video aimed at `brief.audience`, how strongly does `candidates[0]`.hook.spoken "
                     "(said first, with `candidates[0]`.hook.onScreen on screen) make them want to keep watching?",
                     PlanScoring::hookLevels()));
  EXPECT_EQ(q.at("fit0"), Q::score("How well does the storyboard `candidates[0]` fit `brief.goal`, `brief.audience`, "
                                   "the tone words in `brief.tone` and `brief.direction`?",
                                   PlanScoring::fitLevels()));
  EXPECT_EQ(q.at("story0"), Q::score("Reading the spoken lines and on-screen text of `candidates[0]`'s hook and beats "
                                     "in order, how clearly does it tell the product's story?",
                                     PlanScoring::storyLevels()));
  EXPECT_EQ(q.at("pacing0"),
            Q::score("Given `candidates[0]`.keptSeconds against `brief.lengthSeconds` and each beat's `seconds` and "
                     "`purpose`, how well paced is `candidates[0]`?",
                     PlanScoring::pacingLevels()));
  EXPECT_EQ(q.at("must0"), Q::noul("Does `candidates[0]` include every item in `brief.mustInclude`, in its spoken "
                                   "lines, on-screen text, end card or music?"));

  // An index of two digits has to come through whole. The keys are expected in the map's
  // alphabetical order, and without the must question there is no "must12".
  const auto twelve = PlanScoring::questions(12, false);
  std::vector<std::string> keys;
  for (const auto& [key, question] : twelve) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"fit12", "hook12", "pacing12", "story12"}));
  EXPECT_NE(twelve.at("pacing12").instructions.find("how well paced is `candidates[12]`?"), std::string::npos);

  // The levels, level 0 first, as the model reads them.
  for (const auto* levels : {&PlanScoring::hookLevels(), &PlanScoring::fitLevels(), &PlanScoring::storyLevels(),
                             &PlanScoring::pacingLevels()})
    EXPECT_EQ(levels->size(), 4u);
  // Index 0 is the weakest level and index 3 the strongest. The scores depend on that direction,
  // because a level of 3 becomes 1 and a level of 0 stays 0.
  EXPECT_EQ(PlanScoring::hookLevels()[0],
            "Flat: a greeting, housekeeping or a plain start (\"hi, today I'll show you\"); nobody would keep watching "
            "for it");
  EXPECT_EQ(PlanScoring::fitLevels()[3],
            "Exactly on brief: every beat serves the goal, speaks to this audience and matches each tone word and the "
            "person's direction");
  EXPECT_EQ(PlanScoring::storyLevels()[2],
            "Clear: problem, what the product does and why it helps come across in order");
  EXPECT_EQ(PlanScoring::pacingLevels()[3],
            "Tight: every second earns its place; the hook is fast and the call to action lands before the end");
}

DecisionAnswer answer(double value) {
  DecisionAnswer a;
  a.value = value;
  return a;
}

TEST(PlanScoring, AnswersBecomeScoresHeldToZeroToOne) {
  using Answers = std::map<std::string, DecisionAnswer>;
  // A level is divided by 3, the highest index of the four levels, so 2 becomes 2/3. The 3 in the
  // keys is the candidate's index and has nothing to do with the scale.
  const Answers levels{{"hook3", answer(3)}, {"fit3", answer(2)}, {"story3", answer(1)}, {"pacing3", answer(0)}};
  const auto s = PlanScoring::scores(levels, 3, false);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->hook, 1);
  EXPECT_DOUBLE_EQ(s->fit, 2.0 / 3);
  EXPECT_DOUBLE_EQ(s->story, 1.0 / 3);
  EXPECT_EQ(s->pacing, 0);
  EXPECT_FALSE(s->mustInclude);

  // Values off the scale are held to its ends instead of being refused: 4 and 1e300 give 1, and -1
  // gives 0.
  const Answers outside{{"hook1", answer(4)}, {"fit1", answer(-1)}, {"story1", answer(1e300)}, {"pacing1", answer(3)}};
  EXPECT_EQ(PlanScoring::scores(outside, 1, false), (PlanScoring::Scores{1, 0, 1, 1, std::nullopt}));

  // One missing level answer voids the whole result; it does not count as zero.
  Answers missing = levels;
  missing.erase("pacing3");
  EXPECT_EQ(PlanScoring::scores(missing, 3, true), std::nullopt);
  EXPECT_EQ(PlanScoring::scores(levels, 2, false), std::nullopt) << "another candidate's answers";

  // The must answer is treated more mildly than the levels: wanted but missing, it counts as 0.5.
  // When present it is used as it is, so 0.8 stays 0.8, and when not wanted it is ignored even if
  // it is there.
  EXPECT_EQ(PlanScoring::scores(levels, 3, true)->mustInclude, 0.5) << "no must answer";
  Answers withMust = levels;
  withMust["must3"] = answer(0.8);
  EXPECT_EQ(PlanScoring::scores(withMust, 3, true)->mustInclude, 0.8);
  EXPECT_FALSE(PlanScoring::scores(withMust, 3, false)->mustInclude);
}

TEST(PlanScoring, OneBatchForTwoCandidatesThroughTheDecisionClient) {
  testing::ensureDecisionApp();
  testing::FakeDecisionService service;
  // The order of the checks matters: "pacing1" has to be caught before the general case. The rest
  // are scored by the last character of the key, 2 for candidate 0 and 3 for candidate 1, which
  // works only while the indices have one digit.
  service.script(testing::FakeDecisionService::answering([](const std::string& key, const nlohmann::json&) {
    if (key == "pacing1") return nlohmann::json();  // left out: candidate 1 has no scores
    if (key.rfind("must", 0) == 0) return nlohmann::json{{"type", "noul"}, {"noul", 0.9}};
    return nlohmann::json{{"type", "score"}, {"score", key.back() == '0' ? 2 : 3}};
  }));
  DecisionClient client;
  client.provider = DecisionProvider::teyo;
  client.apiKey = "local";
  client.model = "tiny";
  client.endpoint = QUrl(QString::fromStdString(service.address()));

  const Json state = {
      {"brief", VideoBrief{"Launch", "Developers", 30, std::nullopt, {"calm"}, {"logo"}, std::nullopt}.toJson()},
      {"candidates",
       Json::array({PlanScoring::summary(candidate(), kWords, 4.5), PlanScoring::summary(candidate(), kWords, 4.5)})}};
  auto questions = PlanScoring::questions(0, true);
  // merge() skips keys that are already present. The index at the end of each key keeps the two
  // sets of five apart, so all ten questions travel in one ask.
  questions.merge(PlanScoring::questions(1, true));
  const auto answers = testing::runTask(client.ask(state, questions));

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body["state"]["candidates"][1]["title"], "Faster exports");
  EXPECT_EQ(requests[0].body["questions"]["story1"]["criteria"], Json(PlanScoring::storyLevels()));
  EXPECT_EQ(requests[0].body["questions"]["must0"]["type"], "noul");

  EXPECT_EQ(PlanScoring::scores(answers, 0, true), (PlanScoring::Scores{2.0 / 3, 2.0 / 3, 2.0 / 3, 2.0 / 3, 0.9}));
  // Four of this candidate's five answers arrived; the missing pacing answer alone leaves it
  // without scores, and candidate 0 is not affected.
  EXPECT_EQ(PlanScoring::scores(answers, 1, true), std::nullopt);
}

}  // namespace
}  // namespace brevanto
