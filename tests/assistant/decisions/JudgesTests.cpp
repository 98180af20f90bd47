// The retake and highlight judges against a scripted decision service: the window
// walk and its context, the questions asked, and the cuts and highlights the
// answers make, including answers a faulty service should not have given.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assistant/decisions/DecisionTesting.h"
#include "assistant/decisions/Judges.h"
#include "model/analysis/Sentences.h"
#include "support/FakeDecisionService.h"
#include "support/Words.h"

namespace brevanto {
namespace {

using testing::FakeDecisionService;
using testing::runTask;
using Sentence = RetakeJudge::Sentence;

DecisionClient clientAt(const FakeDecisionService& service) { return testing::decisionClientAt(service); }

// A word of letters only, different for every n.
std::string uniqueWord(int n) {
  // Writes n in base 26, lowest digit first, after a q: 0 gives qa, 1 gives qb and 26 gives qab.
  // The loop runs at least once, so 0 gets a letter too.
  std::string out = "q";
  do {
    out += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  return out;
}

// Sentences of the given texts, each word 200 ms, a second between sentences.
std::vector<Word> spoken(const std::vector<std::string>& sentences) { return testing::spokenSentences(sentences); }

// A sentence of `count` words no other sentence uses.
std::string fresh(int& next, int count) {
  // Moves the shared counter on by count, so sentences built from one counter share no word and
  // cannot become retake candidates by accident.
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? " " : "") + uniqueWord(next++);
  return out;
}

Sentence tokens(std::vector<std::string> t) {
  Sentence s;
  // The text is joined here because the tokens are moved away on the next line.
  for (const auto& token : t) s.text += (s.text.empty() ? "" : " ") + token;
  s.tokens = std::move(t);
  return s;
}

nlohmann::json noul(double p) { return {{"type", "noul"}, {"noul", p}}; }
nlohmann::json level(double v) { return {{"type", "score"}, {"score", v}}; }

// ---- retakes ----------------------------------------------------------------------------

TEST(RetakeJudge, CandidatesOpenAlikeOrShareHalfTheirWords) {
  // Two sentences pair up by the same first two tokens, or by sharing at least half of the shorter
  // one's words: 3 of 4 is 0.75, while 3 of 7 is 0.43 and too little. Two shared words are not
  // enough even when they are the whole shorter sentence, and tokens are compared with their case.
  struct Case {
    const char* what;
    std::vector<std::string> a, b;
    bool candidate;
  } cases[] = {
      {"same two opening tokens", {"so", "today", "x1"}, {"so", "today", "y1", "y2"}, true},
      {"openings differ in case", {"So", "today", "x1"}, {"so", "today", "y1"}, false},
      {"3 shared of 5 and 4 (0.75)", {"a", "b", "c", "d", "e"}, {"z", "c", "b", "a"}, true},
      {"3 shared of 7 and 9 (0.43)",
       {"a", "b", "c", "d", "e", "f", "g"},
       {"z", "c", "b", "a", "h", "i", "j", "k", "l"},
       false},
      {"2 shared of 2 and 3", {"a", "b"}, {"z", "b", "a"}, false},
      {"a one-token sentence", {"so"}, {"so", "today"}, false},
  };
  for (const auto& c : cases) {
    const std::vector<Sentence> s{tokens(c.a), tokens(c.b)};
    EXPECT_EQ(RetakeJudge::candidates(s, 3).size(), c.candidate ? 1u : 0u) << c.what;
  }
  // Only three sentences ahead.
  std::vector<Sentence> far{tokens({"so", "today"}), tokens({"x"}), tokens({"y"}), tokens({"z"}),
                            tokens({"so", "today"})};
  EXPECT_TRUE(RetakeJudge::candidates(far, 3).empty());
  // Removing one sentence brings the pair from four apart to three, the last distance still looked
  // at.
  far.erase(far.begin() + 1);
  EXPECT_EQ(RetakeJudge::candidates(far, 3), (std::vector<RetakeJudge::Candidate>{{0, 3}}));
}

// 100 sentences judged 40 at a time: three requests, one after another, the later
// two with three sentences of lead-in; an attempt at 38 redone at 40 is asked in
// the second, as context sentences 1 and 2 before context sentence 3.
TEST(RetakeJudge, WindowsWalkTheTakeWithALeadInAndAnswersOnlyCutWhatWasAsked) {
  int next = 0;
  std::vector<std::string> texts;
  for (int i = 0; i < 100; ++i) texts.push_back(fresh(next, 15));  // too long to be false starts
  // Opens like sentence 40, and 4 + 11 words keep both as long as the rest, so they raise a retake
  // question but no false-start one.
  texts[38] = "we ship on friday " + fresh(next, 11);
  texts[40] = "we ship on monday " + fresh(next, 11);
  texts[5] = "and then " + fresh(next, 2);  // a short one in each window
  texts[60] = "so the " + fresh(next, 2);
  texts[85] = "well " + fresh(next, 3);
  texts[99] = "bye " + fresh(next, 1);  // short, but the last: never a false start
  const auto words = spoken(texts);
  const auto sentences = splitSentences(words, RetakeJudge::sentencePauseMs);
  ASSERT_EQ(sentences.size(), 100u);

  // A faulty service also answers keys nobody asked.
  FakeDecisionService service;
  service.script([](const testing::DecisionRequest& request, int) {
    testing::DecisionReply reply;
    nlohmann::json answers = nlohmann::json::object();
    // Three asked keys get an answer, two of them outside 0 to 1. f85 is asked in the last window
    // but left unanswered, so it must give no cut.
    for (const auto& key : request.questionKeys()) {
      if (key == "r38-40") answers[key] = noul(0.9);
      if (key == "f5") answers[key] = noul(1.7);
      if (key == "f60") answers[key] = noul(-0.2);
    }
    answers["r0-90"] = noul(1);
    answers["f3"] = noul(1);
    reply.body = nlohmann::json{{"answers", answers}}.dump();
    return reply;
  });

  const auto cuts = runTask(RetakeJudge::find(words, clientAt(service), 40));
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(service.mostAtOnce(), 1) << "windows go one after another";
  EXPECT_EQ(requests[0].questionKeys(), (std::vector<std::string>{"f5"}));
  EXPECT_EQ(requests[1].questionKeys(), (std::vector<std::string>{"f60", "r38-40"}));
  EXPECT_EQ(requests[2].questionKeys(), (std::vector<std::string>{"f85"}));
  const auto& second = requests[1].body;
  // The windows start at 0, 40 and 80, and the later two reach back three sentences. The second
  // therefore holds 37 to 79, which is 43 sentences, and the third 77 to 99, which is 23.
  ASSERT_EQ(second["state"]["sentences"].size(), 43u);
  EXPECT_EQ(second["state"]["sentences"][0], sentences[37].text);
  EXPECT_EQ(requests[2].body["state"]["sentences"].size(), 23u);
  EXPECT_EQ(second["state"]["about"], std::string(RetakeJudge::about));
  // Questions number sentences by their place in the request, while keys keep the place in the
  // take. With 37 first, 38 is sentences[1], 40 is sentences[3] and 60 is sentences[23].
  EXPECT_EQ(second["questions"]["r38-40"]["instructions"],
            "Is `sentences[1]` through `sentences[2]` an attempt the speaker abandoned and then said again, better, "
            "in `sentences[3]`, so that cutting `sentences[1]` through `sentences[2]` loses nothing the viewer needs?");
  EXPECT_EQ(second["questions"]["f60"]["instructions"],
            "Does the speaker start `sentences[23]` and drop it partway (a false start, cut off or trailing away, not "
            "a complete thought), so that cutting it loses nothing?");

  ASSERT_EQ(cuts.size(), 3u) << "r0-90 and f3 were never asked";
  // A cut ends where the next sentence starts, so the pause goes with it. The answer of 1.7 is
  // held to 1.
  EXPECT_EQ(cuts[0], (JudgedCut{JudgedCut::Kind::falseStart, sentences[5].startMs, sentences[6].startMs,
                                sentences[5].text, 1.0}));
  // The retake cut runs up to the better attempt and takes sentence 39, between the two, along
  // with it.
  EXPECT_EQ(cuts[1], (JudgedCut{JudgedCut::Kind::retake, sentences[38].startMs, sentences[40].startMs,
                                sentences[38].text + " " + sentences[39].text, 0.9}));
  // The -0.2 for f60 is held to 0 and still comes back as a cut; leaving out unlikely ones is the
  // work of merged.
  EXPECT_EQ(cuts[2].kind, JudgedCut::Kind::falseStart);
  EXPECT_EQ(cuts[2].probability, 0.0);
}

TEST(RetakeJudge, ShortTakesAndTinyWindowsEndWithoutEndlessRequests) {
  FakeDecisionService service;
  service.script(FakeDecisionService::answering([](const std::string&, const nlohmann::json&) { return noul(0.5); }));
  EXPECT_TRUE(
      runTask(RetakeJudge::find(spoken({"one long sentence with many words in it"}), clientAt(service), 40)).empty());
  EXPECT_TRUE(service.requests().empty()) << "one sentence asks nothing";

  const auto words = spoken({"so today we", "so today we begin", "fine", "the end of it"});
  // A step of 0 or less would not move the walk forward, so these sizes all work as 1. Four
  // sentences then make four windows, and the last has nothing to ask because the final sentence
  // is never a false start.
  for (const int window : {0, -5, 1}) {
    // The service keeps its requests across the passes, so each pass counts from where it began.
    const auto before = service.requests().size();
    const auto cuts = runTask(RetakeJudge::find(words, clientAt(service), window));
    EXPECT_EQ(service.requests().size() - before, 3u) << "windows of one sentence, the last asking nothing; " << window;
    EXPECT_FALSE(cuts.empty());
  }
}

// Answers that are not numbers make nothing, whichever judge reads them.
TEST(Judges, AnswersThatAreNotNumbersAreDropped) {
  const double nan = std::nan("");
  const std::vector<Sentence> sentences{tokens({"so", "today", "we"}), tokens({"so", "today", "we", "begin"}),
                                        tokens({"fine"})};
  const auto requests = RetakeJudge::requests(sentences, 40);
  ASSERT_EQ(requests.size(), 1u);
  // Infinity is dropped rather than held to 1, unlike a finite answer such as 1.7.
  EXPECT_TRUE(RetakeJudge::cuts(sentences, requests[0], {{"r0-1", nan}, {"f0", INFINITY}}).empty());
  EXPECT_EQ(RetakeJudge::cuts(sentences, requests[0], {{"r0-1", nan}, {"f1", 0.4}}).size(), 1u);

  const std::vector<HighlightJudge::Candidate> moment{{0, 2}};
  const auto rated = HighlightJudge::requests(sentences, moment, false, 24);
  ASSERT_EQ(rated.size(), 1u);
  // Without a usable clarity answer the candidate is gone, even with a top hook. An unusable hook
  // just rates 0, and with the default weights full clarity and payoff then score 0.7.
  EXPECT_TRUE(HighlightJudge::highlights(sentences, rated[0], {{"c0-2", nan}, {"h0", 3}}, false, {}).empty());
  const auto kept = HighlightJudge::highlights(sentences, rated[0], {{"c0-2", 3}, {"h0", nan}, {"p0-2", 3}}, false, {});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].hook, 0);
  EXPECT_DOUBLE_EQ(kept[0].score, 0.7);
}

TEST(RetakeJudge, MergingKeepsLikelyCutsAndJoinsOverlaps) {
  using K = JudgedCut::Kind;
  // Cuts below 0.75 must go before the joining, or the weak one would swallow everything from 500
  // to 9000. One and two overlap, so they become 1000 to 6000 with the earlier kind, both texts
  // and the higher probability. The inside one adds no text, and touching starts exactly where the
  // joined cut ends, which is no overlap.
  const std::vector<JudgedCut> cuts{{K::retake, 1000, 4000, "one", 0.8},
                                    {K::falseStart, 3000, 6000, "two", 0.9},
                                    {K::retake, 2000, 3000, "inside", 0.85},
                                    {K::retake, 6000, 7000, "touching", 0.8},
                                    {K::retake, 500, 9000, "weak", 0.7}};
  EXPECT_EQ(RetakeJudge::merged(cuts, 0.75), (std::vector<JudgedCut>{{K::retake, 1000, 6000, "one two", 0.9},
                                                                     {K::retake, 6000, 7000, "touching", 0.8}}));
  // A cut lying wholly inside another still counts for the probability: 0.85 replaces 0.8 while
  // range and text stay.
  const std::vector<JudgedCut> lower{{K::retake, 1000, 4000, "one", 0.8}, {K::retake, 2000, 3000, "inside", 0.85}};
  EXPECT_EQ(RetakeJudge::merged(lower, 0.75), (std::vector<JudgedCut>{{K::retake, 1000, 4000, "one", 0.85}}));
}

// ---- highlights ---------------------------------------------------------------------------

std::vector<Sentence> numbered(int count) {
  std::vector<Sentence> out;
  // Sentence i runs from i * 1000 to i * 1000 + 800 ms, so a time in a result tells which sentence
  // it came from.
  for (int i = 0; i < count; ++i) out.push_back({"s" + std::to_string(i), i * 1000.0, i * 1000.0 + 800, {}});
  return out;
}

TEST(HighlightJudge, WindowsTakeCandidatesEndingNearThemWithTheirContext) {
  const auto sentences = numbered(30);
  // A candidate's second number is the sentence after its last: 22 to 26 is s22 through s25,
  // ending at 25800 ms. 40 to 41 lies past the 30 sentences and is never asked.
  const std::vector<HighlightJudge::Candidate> candidates{{22, 26}, {24, 27}, {3, 4}, {3, 5}, {3, 6}, {40, 41}};
  FakeDecisionService service;
  service.script(FakeDecisionService::answering([](const std::string&, const nlohmann::json&) { return level(3); }));
  const auto found =
      runTask(HighlightJudge::find(sentences, candidates, clientAt(service), false, {}, HighlightJudge::toolWindow));
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(service.mostAtOnce(), 1);
  EXPECT_EQ(requests[0].questionKeys(),
            (std::vector<std::string>{"c22-26", "c3-4", "c3-5", "c3-6", "h22", "h3", "p22-26", "p3-4", "p3-5", "p3-6"}))
      << "three candidates from sentence 3 share one hook question";
  // The first window takes candidates starting in 0 to 23 and carries four sentences more, so the
  // one running to s25 can be read whole.
  EXPECT_EQ(requests[0].body["state"]["sentences"].size(), 28u);
  const auto& second = requests[1].body;
  // The second window's context begins two sentences early, at 22, and ends with the take at 29,
  // so sentence 24 is sentences[2].
  EXPECT_EQ(second["state"]["sentences"].size(), 8u);
  EXPECT_EQ(second["state"]["sentences"][0], "s22");
  EXPECT_EQ(second["questions"]["c24-27"]["instructions"],
            "If a viewer saw only `sentences[2]` through `sentences[4]`, with nothing before or after, how well would "
            "they understand it?");
  EXPECT_EQ(second["questions"]["h24"]["instructions"],
            "As the first line of a short clip, how strongly does `sentences[2]` make a viewer want to keep watching?");
  EXPECT_EQ(second["questions"]["p24-27"]["criteria"].size(), 4u);
  EXPECT_EQ(second["questions"]["p24-27"]["criteria"][3], HighlightJudge::payoffLevels()[3]);
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[0].sourceFromMs, 22000);
  EXPECT_EQ(found[0].sourceToMs, 25800);
  EXPECT_EQ(found[0].text, "s22 s23 s24 s25");
  EXPECT_EQ(found[4].text, "s24 s25 s26");

  // A candidate ending more than four sentences past its window is never judged.
  const auto before = service.requests().size();
  // The window of 0 to 10 carries sentences up to 14, and this candidate's last is 15. The next
  // window does not take it either, since it starts before that window.
  EXPECT_TRUE(runTask(HighlightJudge::find(sentences, {{10, 16}}, clientAt(service), false, {}, 11)).empty());
  EXPECT_EQ(service.requests().size(), before);
  EXPECT_TRUE(runTask(HighlightJudge::find({}, {{0, 1}}, clientAt(service), false, {}, 24)).empty());
  EXPECT_TRUE(runTask(HighlightJudge::find(sentences, {}, clientAt(service), false, {}, 24)).empty());
  EXPECT_EQ(service.requests().size(), before);
}

TEST(HighlightJudge, RatingsAreHeldToTheScaleAndWeighted) {
  const auto sentences = numbered(6);
  struct Case {
    double clarity, hook;
    // A rating is the answer divided by the top level, 3, and held to 0 to 1: 1.5 gives 0.5, -1
    // gives 0 and 4 gives 1. The scores are then 0.3 + 0.35 = 0.65 and 0 + 0.7 = 0.7. A clarity of
    // 0 is still a rating, so the candidate stays.
    double clarityRating, hookRating;
  } cases[] = {{3, 1.5, 1, 0.5}, {-1, 4, 0, 1}};
  for (const auto& c : cases) {
    FakeDecisionService service;
    service.script(FakeDecisionService::answering([&](const std::string& key, const nlohmann::json&) {
      return key[0] == 'c' ? level(c.clarity) : key[0] == 'h' ? level(c.hook) : level(2);
    }));
    const HighlightJudge::Weights weights{0.3, 0.7, 0};
    const auto found = runTask(HighlightJudge::find(sentences, {{1, 3}}, clientAt(service), true, weights, 24));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(service.requests()[0].questionKeys(), (std::vector<std::string>{"c1-3", "h1"})) << "no payoff asked";
    EXPECT_DOUBLE_EQ(found[0].clarity, c.clarityRating);
    EXPECT_DOUBLE_EQ(found[0].hook, c.hookRating);
    EXPECT_EQ(found[0].payoff, 0);
    EXPECT_DOUBLE_EQ(found[0].score, 0.3 * c.clarityRating + 0.7 * c.hookRating);
  }

  // Unrated clarity drops the candidate; zero weights score 0; unasked keys count for nothing.
  FakeDecisionService service;
  service.script([](const testing::DecisionRequest&, int) {
    testing::DecisionReply reply;
    reply.body =
        nlohmann::json{
            {"answers",
             {{"c2-3", level(3)}, {"h2", level(3)}, {"p2-3", level(3)}, {"c1-2", level(3)}, {"h9", level(3)}}}}
            .dump();
    return reply;
  });
  const auto found =
      runTask(HighlightJudge::find(sentences, {{1, 2}, {2, 3}}, clientAt(service), false, {0, 0, 0}, 24));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].hook, 0) << "h1 was not answered";
  EXPECT_EQ(found[1].score, 0);
}

TEST(HighlightJudge, TopKeepsTheBestThatDoNotOverlap) {
  // b overlaps a and is passed over, and the search goes on to c, which starts exactly where a
  // ends and so does not overlap it.
  const std::vector<Highlight> h{
      {10000, 20000, "a", 0, 0, 0, 0.9}, {15000, 25000, "b", 0, 0, 0, 0.8}, {20000, 30000, "c", 0, 0, 0, 0.7}};
  const auto best = HighlightJudge::top(h, 2);
  ASSERT_EQ(best.size(), 2u);
  EXPECT_EQ(best[0].text, "a");
  EXPECT_EQ(best[1].text, "c");
  EXPECT_TRUE(HighlightJudge::top(h, 0).empty());
  EXPECT_TRUE(HighlightJudge::top(h, -3).empty());
}

}  // namespace
}  // namespace brevanto
