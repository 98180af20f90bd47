// find_highlights and best_hook through the registry's dispatch, on takes of their
// own whose sentences have set lengths, with a scripted decision service (or none).
#include <gtest/gtest.h>

#include <set>

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"
#include "support/FakeDecisionService.h"
#include "support/Words.h"
#include "tools/HighlightTools.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::DecisionRequest;
using testing::FakeDecisionService;

// Spans are in milliseconds from the start of the take, while the tools take and answer seconds: a
// span from 5000 comes back as a row's fromSeconds of 5.0.
struct Spoken {
  double fromMs, toMs;
};

// One sentence of three words per span, the last ending in a full stop.
Transcript sentences(const std::vector<Spoken>& spans) {
  Transcript t;
  t.locale = "en-US";
  // The count runs on across sentences, so no word repeats and a row's text tells which sentences
  // it covers. Sentence i holds w(3i) to w(3i+2): "w12 w13 w14." is sentence 4, counting from 0.
  int n = 0;
  for (const auto& s : spans) {
    const double third = (s.toMs - s.fromMs) / 3;
    for (int i = 0; i < 3; ++i) {
      std::string text = "w" + std::to_string(n++);
      if (i == 2) text += ".";
      const double from = s.fromMs + i * third;
      // The first two words stop 50 ms before the next one starts. The last takes toMs itself, not
      // a sum of thirds, so rounding can't move the sentence's end. {1000, 4000} gives 1000 to
      // 1950, 2000 to 2950 and 3000 to 4000.
      t.words.push_back(testing::word(text, from, i == 2 ? s.toMs : from + third - 50));
    }
  }
  return t;
}

// Six sentences: 3 s, 6 s, 5.5 s, 70 s, 6 s and 5 s long.
const std::vector<Spoken> kSix{{1000, 4000},   {5000, 11000},  {12000, 17500},
                               {20000, 90000}, {91000, 97000}, {98000, 103000}};

// Thirty sentences of 6 s, a second apart.
std::vector<Spoken> thirty() {
  // The last sentence runs from 204000 to 210000, inside the 300 s take. At 6 s each is a
  // candidate by itself under both tools' default lengths, so there are enough disjoint spans to
  // fill the largest count a test expects, 20.
  std::vector<Spoken> out;
  for (int i = 0; i < 30; ++i) out.push_back({1000.0 + i * 7000, 7000.0 + i * 7000});
  return out;
}

// The endpoint is the fake service's own address, so what a tool asks lands in service.requests()
// and is answered by the script the test set.
DecisionClient clientAt(const FakeDecisionService& service) {
  DecisionClient client;
  client.apiKey = "k";
  client.model = "m";
  client.provider = DecisionProvider::ozi;
  client.endpoint = QUrl(QString::fromStdString(service.address()));
  return client;
}

// The scores the tests expect show a level read as a share of 3: level 3 becomes 1.0, and level 1
// becomes 1/3, shown as 0.33.
nlohmann::json level(int v) { return {{"type", "score"}, {"score", v}}; }

// Every question answered at the level the function gives its key.
FakeDecisionService::Script levels(std::function<int(const std::string&)> of) {
  // The answer depends on the question's key alone, so it doesn't matter how a tool spreads its
  // questions over requests or in what order they arrive. The function is moved into the script,
  // which then owns it.
  return FakeDecisionService::answering(
      [of = std::move(of)](const std::string& key, const nlohmann::json&) -> nlohmann::json { return level(of(key)); });
}

// The clarity questions (one per candidate judged) of the requests from `from` on.
std::set<std::string> judgedSince(const FakeDecisionService& service, std::size_t from) {
  // A key such as "c1-3" names the first sentence and the one after the last, so it stands for
  // sentences 1 and 2. A set is returned because neither the order of the questions nor their
  // split into requests is part of what is tested.
  std::set<std::string> out;
  // `from` is the number of requests noted just before the call under test. The service keeps the
  // requests of earlier calls, so starting at 0 would mix in the candidates of earlier cases.
  const auto all = service.requests();
  for (std::size_t i = from; i < all.size(); ++i)
    for (const auto& key : all[i].questionKeys())
      if (key.starts_with("c")) out.insert(key);
  return out;
}

// Each test scripts a service, calls useDecisions to build a registry that asks it, writes a
// project with take, and then calls a tool through ask. The levels scripted for the questions
// decide the scores, and the requests the service recorded show which spans were judged.
class HighlightTools : public testing::ToolsTest {
 protected:
  // The highlight family asking this service (none: no decision model).
  void useDecisions(const FakeDecisionService* service) {
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    // The client is copied into the family's closures, so they hold the service's address and not
    // the pointer. The service itself still has to be alive while a tool is called.
    std::optional<DecisionClient> client;
    if (service) client = clientAt(*service);
    // This replaces the entry that toolFamilies put in the map, so it has to come after that
    // assignment. The other families stay as the host makes them.
    e.families["highlightTools"] = [this, client](ToolRegistry&) {
      return highlightTools(host, [client] { return client; });
    };
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    // The whole registry is replaced, while the host and the folder stay. A test can therefore
    // switch services halfway and go on using a project it has already written.
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }

  // A 300 s take in the library with the sentences and these segments (one over
  // the whole take when none are given).
  fs::path take(const std::vector<Spoken>& spans, std::vector<Timeline::Segment> segments = {}) {
    // The counter gives each take a folder of its own, so a test that writes several, one per
    // case, doesn't overwrite or reread an earlier one.
    const fs::path folder = dir / "Videos" / "Brevanto" / ("Talk " + std::to_string(++takes) + ".brevn");
    const Manifest m =
        testing::takeManifest(160, 90, {ProjectBundle::Track::screen, ProjectBundle::Track::microphone}, 300);
    // One segment from 0 to 300000 keeps the whole take, so with it the length limits and the
    // four-sentence limit alone decide which spans are candidates.
    if (segments.empty()) segments = {testing::seg("s1", 0, 300000)};
    testing::writeProject(folder, m, testing::plainEdit(m, std::move(segments)));
    sentences(spans).save(folder);
    return folder;
  }

  ToolResult ask(const std::string& tool, const fs::path& project, Json more = Json::object()) {
    Json arguments{{"project", project.string()}};
    // A case written with {} holds a null Json, and nlohmann's update throws on anything but an
    // object, so null has to mean no further arguments. Keys in `more` win over those already set.
    if (more.is_object()) arguments.update(more);
    return call(tool, std::move(arguments), ToolCallContext::agent("tester", true));
  }

  int takes = 0;
};

// Takes the same bounds as testing::seg, so a case can freeze a stretch without changing its
// times, and the flag alone accounts for the spans that disappear.
Timeline::Segment frozen(std::string id, double fromMs, double toMs) {
  auto s = testing::seg(std::move(id), fromMs, toMs);
  s.freeze = true;
  return s;
}

TEST_F(HighlightTools, SpanLengthsFollowTheArgumentsHeldToTheirBounds) {
  FakeDecisionService service;
  // The level plays no part here, since the test looks at which questions were asked and not at
  // the scores. A valid answer is still needed, because each case asserts that the call succeeds.
  service.script(levels([](const std::string&) { return 2; }));
  useDecisions(&service);
  const fs::path project = take(kSix);
  // Sentence 0 alone (3 s) is under the shortest of 5 s and sentence 3 alone (70 s) is over the
  // longest of 60 s, so c0-1 and any span with sentence 3 are missing. c0-3 runs from 1000 to
  // 17500, 16.5 s, and c5-6 is exactly 5 s, so the lower bound is inclusive.
  const std::set<std::string> usual{"c0-2", "c0-3", "c1-2", "c1-3", "c2-3", "c4-5", "c4-6", "c5-6"};
  std::set<std::string> withShortest = usual;
  withShortest.insert("c0-1");
  // The longest span is raised to 5 + 1 = 6 s here. The 6 s sentences 1 and 4 still count, so the
  // upper bound is inclusive too, while any two sentences together are longer.
  const std::set<std::string> upToSix{"c1-2", "c2-3", "c4-5", "c5-6"};
  std::set<std::string> upToThreeMinutes = usual;
  // With 180 s allowed, sentence 3 can take part. The limit of four sentences still holds: c0-5
  // would last 96 s and c1-6 98 s, both short enough, yet neither is expected.
  for (const char* k : {"c0-4", "c1-4", "c1-5", "c2-4", "c2-5", "c2-6", "c3-4", "c3-5", "c3-6"})
    upToThreeMinutes.insert(k);
  struct Case {
    std::string name;
    Json arguments;
    std::set<std::string> judged;
  };
  const std::vector<Case> cases{
      {"defaults: 5 to 60 s, up to four sentences", {}, usual},
      {"min_seconds 0 is 1 s", {{"min_seconds", 0}}, withShortest},
      {"a negative min_seconds is 1 s", {{"min_seconds", -1e300}}, withShortest},
      {"max_seconds 2 rises to the shortest and a second", {{"max_seconds", 2}}, upToSix},
      {"a hugely negative max_seconds rises the same", {{"max_seconds", -1e300}}, upToSix},
      {"true counts as one second", {{"max_seconds", true}}, upToSix},
      {"max_seconds 500 is three minutes", {{"max_seconds", 500}}, upToThreeMinutes},
      {"a huge max_seconds is three minutes", {{"max_seconds", 1e300}}, upToThreeMinutes},
      {"numbers in strings count as absent", {{"max_seconds", "500"}, {"min_seconds", "0"}}, usual},
      {"weights of the wrong type count as absent", {{"weights", "heavy"}}, usual},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Noted afresh for each case, because one service serves them all and keeps its requests.
    const auto before = service.requests().size();
    const ToolResult result = ask("find_highlights", project, c.arguments);
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(judgedSince(service, before), c.judged);
  }

  // A shortest span beyond every sentence, however large, leaves nothing to judge.
  for (const double shortest : {1e300, 1e308}) {
    const auto before = service.requests().size();
    const ToolResult none = ask("find_highlights", project, {{"min_seconds", shortest}});
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.text, HighlightText::noCandidates);
    // An unchanged request count shows that the refusal came before any question was sent.
    EXPECT_EQ(service.requests().size(), before);
  }
}

TEST_F(HighlightTools, OnlySpansInsideOneKeptPieceThatIsNoFreezeFrameAreJudged) {
  FakeDecisionService service;
  service.script(levels([](const std::string&) { return 2; }));
  useDecisions(&service);
  using testing::seg;
  struct Case {
    std::string name;
    std::vector<Timeline::Segment> segments;
    std::set<std::string> judged;
  };
  // A span is expected where one unfrozen segment holds it from start to end, give or take a small
  // tolerance: 100 ms missing at the end or 150 ms at the start is accepted, 200 ms at the end is
  // not. In the first case the cut from 11100 to 11900 touches no word, yet it parts sentences 1
  // and 2, so c0-3 and c1-3 are lost while c1-2 and c2-3 stay.
  const std::vector<Case> cases{
      {"a cut in the pause between sentences 1 and 2",
       {seg("a", 0, 11100), seg("b", 11900, 300000)},
       {"c0-2", "c1-2", "c2-3", "c4-5", "c4-6", "c5-6"}},
      {"a cut inside sentence 2",
       {seg("a", 0, 14000), seg("b", 15000, 300000)},
       {"c0-2", "c1-2", "c4-5", "c4-6", "c5-6"}},
      {"a piece ending 100 ms short of sentence 2's end still holds it",
       {seg("a", 0, 17400), seg("b", 19000, 300000)},
       {"c0-2", "c0-3", "c1-2", "c1-3", "c2-3", "c4-5", "c4-6", "c5-6"}},
      {"200 ms short does not",
       {seg("a", 0, 17300), seg("b", 19000, 300000)},
       {"c0-2", "c1-2", "c4-5", "c4-6", "c5-6"}},
      {"a piece starting 150 ms late holds sentence 1",
       {seg("a", 0, 4500), seg("b", 5150, 300000)},
       {"c1-2", "c1-3", "c2-3", "c4-5", "c4-6", "c5-6"}},
      {"the last sentences under a freeze frame",
       {seg("a", 0, 90500), frozen("f", 90500, 300000)},
       {"c0-2", "c0-3", "c1-2", "c1-3", "c2-3"}},
      {"sentences cut out of the edit",
       {seg("a", 0, 18000), seg("b", 98000, 300000)},
       {"c0-2", "c0-3", "c1-2", "c1-3", "c2-3", "c5-6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new take per case, since the segments belong to the saved edit.
    const fs::path project = take(kSix, c.segments);
    const auto before = service.requests().size();
    const ToolResult result = ask("find_highlights", project);
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(judgedSince(service, before), c.judged);
  }

  // An open edit session's draft is what is judged.
  const fs::path project = take(kSix);
  // The saved edit keeps all 300 s and would give the eight usual spans. The draft is cut at
  // 18000, before sentences 4 and 5, so their absence from the questions shows that the draft was
  // read.
  ASSERT_TRUE(call("begin_edit_session", {{"project", project.string()}, {"title", "Trim"}}).ok);
  host.changeDraft(project.string(),
                   [](EditSession& session) { session.draft.timeline.segments = {testing::seg("a", 0, 18000)}; });
  const auto before = service.requests().size();
  ASSERT_TRUE(ask("find_highlights", project).ok);
  EXPECT_EQ(judgedSince(service, before), (std::set<std::string>{"c0-2", "c0-3", "c1-2", "c1-3", "c2-3"}));

  // Nothing of the right length: refused before the model is asked.
  const fs::path brief = take({{1000, 2500}, {3500, 5000}});
  const auto asked = service.requests().size();
  const ToolResult none = ask("find_highlights", brief);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.text, HighlightText::noCandidates);
  EXPECT_EQ(service.requests().size(), asked);
}

TEST_F(HighlightTools, CountsAreHeldToTheirRangeAsNumbers) {
  FakeDecisionService service;
  // The same level for every question, so no span stands out and the count is what decides how
  // many rows come back.
  service.script(levels([](const std::string&) { return 3; }));
  useDecisions(&service);
  const fs::path project = take(thirty());
  struct Case {
    std::string tool;
    Json count;
    std::size_t rows;
  };
  // A null count means the argument is left out, which gives 5 highlights or 3 hooks. Numbers are
  // held to 1 to 20 and 1 to 10, and a fraction is cut, not rounded: 2.9 gives 2. A number in a
  // string counts as absent, but true counts as 1.
  const std::vector<Case> cases{
      {"find_highlights", nullptr, 5}, {"find_highlights", 0, 1},
      {"find_highlights", 50, 20},     {"find_highlights", 1e300, 20},
      {"find_highlights", -1e300, 1},  {"find_highlights", 2.9, 2},
      {"find_highlights", "7", 5},     {"find_highlights", true, 1},
      {"best_hook", nullptr, 3},       {"best_hook", 0, 1},
      {"best_hook", 50, 10},           {"best_hook", 1e300, 10},
      {"best_hook", -1e300, 1},        {"best_hook", "4", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " count " + c.count.dump());
    Json more = Json::object();
    // Left out altogether for a null case, so the default is tested and not the handling of an
    // explicit null.
    if (!c.count.is_null()) more["count"] = c.count;
    const ToolResult result = ask(c.tool, project, more);
    ASSERT_TRUE(result.ok) << result.text;
    const Json& rows = result.structured->at(c.tool == "best_hook" ? "hooks" : "highlights");
    // `rows` refers into `result`, which has to stay alive for the checks below.
    EXPECT_EQ(rows.size(), c.rows);
    // However many, none overlaps another.
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (std::size_t j = i + 1; j < rows.size(); ++j)
        EXPECT_TRUE(rows[i].at("toSeconds").get<double>() <= rows[j].at("fromSeconds").get<double>() ||
                    rows[j].at("toSeconds").get<double>() <= rows[i].at("fromSeconds").get<double>())
            << rows[i].dump() << " and " << rows[j].dump();
  }
}

TEST_F(HighlightTools, TheModelsRatingsMakeTheScoresBestFirstWithoutOverlaps) {
  FakeDecisionService service;
  // Sentences 1 and 2 together are the clearest, 0 and 1 next; sentence 4 has the
  // best hook; every payoff is strong.
  service.script(levels([](const std::string& key) {
    if (key == "c1-3") return 3;
    if (key == "c0-2") return 2;
    if (key == "h4") return 3;
    if (key.starts_with("p")) return 3;
    return 1;
  }));
  useDecisions(&service);
  const fs::path project = take(kSix);

  const ToolResult found = ask("find_highlights", project, {{"count", 3}});
  ASSERT_TRUE(found.ok) << found.text;
  const Json& rows = found.structured->at("highlights");
  ASSERT_EQ(rows.size(), 3u) << rows.dump();
  // c1-3: clarity 1, hook 1/3, payoff 1 → 0.35 + 0.1 + 0.35.
  EXPECT_EQ(rows[0], (Json{{"fromSeconds", 5.0},
                           {"toSeconds", 17.5},
                           {"text", "w3 w4 w5. w6 w7 w8."},
                           {"score", 0.8},
                           {"hook", 0.33},
                           {"clarity", 1.0},
                           {"payoff", 1.0}}));
  // Sentence 4 with its hook of 1 and clarity 1/3 beats the others; 0-2 overlaps the first.
  // Then sentence 4 with its gripping hook (0.77); 0 to 1 (0.68) and every other
  // span that overlaps the best are passed over for sentence 5 (0.57).
  EXPECT_EQ(rows[1].at("fromSeconds"), 91.0);
  // Ending at 97.0 means sentence 4 was picked alone and not together with sentence 5. That leaves
  // sentence 5 free to be the third row.
  EXPECT_EQ(rows[1].at("toSeconds"), 97.0);
  EXPECT_EQ(rows[1].at("score"), 0.77);
  EXPECT_EQ(rows[2].at("fromSeconds"), 98.0);
  EXPECT_EQ(rows[2].at("score"), 0.57);
  for (const auto& row : rows) EXPECT_TRUE(row.contains("payoff"));

  // Weights replace only the keys they give; huge ones weigh as their shares.
  struct Weighting {
    std::string name;
    Json weights;
    double score;  // of c1-3
  };
  // Weights are divided by their sum. Three of 1e308 add up to more than a double can hold, so a
  // plain sum would be infinity; taken as shares they are 1/3 each, and c1-3 scores (1 + 1/3 + 1)
  // / 3 = 0.78. Without a default for the keys not given, the first case would score 1/3 and not
  // 0.61.
  const std::vector<Weighting> weightings{
      {"hook alone replaced", {{"hook", 1}}, 0.61},  // (0.35 + 1/3 + 0.35) / 1.7
      {"equal and huge", {{"clarity", 1e308}, {"hook", 1e308}, {"payoff", 1e308}}, 0.78},
      {"a sum of 0 scores nothing", {{"clarity", 0}, {"hook", 0}, {"payoff", 0}}, 0},
      {"a key that holds no number keeps its default", {{"hook", "x"}, {"payoff", nullptr}}, 0.8},
  };
  for (const auto& w : weightings) {
    SCOPED_TRACE(w.name);
    // A count of 20 is more than the disjoint spans of six sentences, so c1-3 can't be missing
    // merely because the list was cut short.
    const ToolResult weighed = ask("find_highlights", project, {{"weights", w.weights}, {"count", 20}});
    ASSERT_TRUE(weighed.ok) << weighed.text;
    const Json& rated = weighed.structured->at("highlights");
    // With all scores 0 nothing makes c1-3 the best, and a span overlapping it may be listed in
    // its place. So the rows are all checked for 0 and the search for its text is skipped.
    if (w.score == 0) {
      for (const auto& row : rated) EXPECT_EQ(row.at("score"), 0) << row.dump();
      continue;
    }
    const auto it =
        std::ranges::find_if(rated, [](const Json& row) { return row.at("text") == "w3 w4 w5. w6 w7 w8."; });
    ASSERT_NE(it, rated.end()) << rated.dump();
    EXPECT_EQ(it->at("score"), w.score);
  }

  // best_hook asks single sentences of 1.5 to 30 s for hook and clarity only.
  const auto before = service.requests().size();
  const ToolResult hooks = ask("best_hook", project, {{"count", 2}});
  ASSERT_TRUE(hooks.ok) << hooks.text;
  std::set<std::string> keys;
  const auto all = service.requests();
  for (std::size_t i = before; i < all.size(); ++i)
    for (const auto& key : all[i].questionKeys()) keys.insert(key);
  // Sentence 0 is in although its 3 s are too short for find_highlights by default. Sentence 3 is
  // out at 70 s, so neither c3-4 nor h3 is asked, and no key starts with "p".
  EXPECT_EQ(keys, (std::set<std::string>{"c0-1", "c1-2", "c2-3", "c4-5", "c5-6", "h0", "h1", "h2", "h4", "h5"}));
  const Json& best = hooks.structured->at("hooks");
  ASSERT_EQ(best.size(), 2u);
  // Sentence 4: hook 1 and clarity 1/3 → 0.7 + 0.1.
  EXPECT_EQ(best[0], (Json{{"fromSeconds", 91.0},
                           {"toSeconds", 97.0},
                           {"text", "w12 w13 w14."},
                           {"score", 0.8},
                           {"hook", 1.0},
                           {"clarity", 0.33}}));
  EXPECT_FALSE(best[1].contains("payoff"));
}

TEST_F(HighlightTools, WithoutADecisionModelOrWhenItFailsTheCallFailsWithItsSentence) {
  // The registry still has both tools without a model, so a call reaches the tool and gets a
  // sentence back that says what is lacking.
  useDecisions(nullptr);
  const fs::path project = take(kSix);
  for (const std::string tool : {"find_highlights", "best_hook"}) {
    SCOPED_TRACE(tool);
    // The second project doesn't exist. Getting the same sentence for it shows that the model is
    // checked for first.
    for (const Json& at : {Json{{"project", project.string()}}, Json{{"project", (dir / "Gone.brevn").string()}}}) {
      const ToolResult result = call(tool, at, ToolCallContext::assistant());
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.text, HighlightText::noDecisionModel) << "before the project is looked for";
    }
  }

  FakeDecisionService service;
  // The service is reachable but answers each request with a 500. This is a different path from
  // having no client, and the project used is one that has candidates.
  service.script([](const DecisionRequest&, int) { return testing::DecisionReply{500, {}, "down", {}}; });
  useDecisions(&service);
  for (const std::string tool : {"find_highlights", "best_hook"}) {
    const ToolResult result = ask(tool, project);
    EXPECT_FALSE(result.ok) << tool;
    EXPECT_FALSE(result.text.empty());
    // A failing service must not be reported as a take without suitable spans, which would send
    // the user looking for the fault in the recording.
    EXPECT_NE(result.text, HighlightText::noCandidates);
  }
}

}  // namespace
}  // namespace brevanto
