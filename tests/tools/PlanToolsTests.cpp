// plan_video, get_plan, approve_plan and apply_plan through the registry's dispatch,
// on copies of the example project ("Hi, this is a short demo of editing a
// recording by editing its words.", 6.4 s).
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "model/plans/PlanTable.h"
#include "model/plans/VideoPlan.h"
#include "support/FakeDecisionService.h"
#include "tools/PlanTools.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::DecisionRequest;
using testing::FakeDecisionService;

// Drives the plan tools from candidate storyboards to a built draft, with small JSON builders for
// the brief and the boards. Checked candidates lead to a proposed plan, and apply_plan builds a
// draft only from an approved one. Tests of the later steps begin with savePlan(), which stores a
// plan in the status they need. useDecisions() rebuilds the registry, so it has to come before the
// first call that depends on a decision model or on its absence. The saved plan and the host's
// drafts outlast a call, so the order of calls matters and loops clear them between rows.
Json range(double from, double to) { return {{"fromSeconds", from}, {"toSeconds", to}}; }

// A storyboard of the demo: the hook "Hi, this is a short demo" and two beats.
Json storyboard(const std::string& title) {
  // The three ranges follow each other with gaps of 0.06 s and share no moment, so this board
  // passes the checks.
  return {{"title", title},
          {"hook", {{"text", "Hi, this is a short demo"}, {"range", range(0.4, 2.275)}}},
          {"beats",
           {{{"purpose", "show"}, {"ranges", {range(2.335, 3.85)}}},
            {{"purpose", "close"}, {"ranges", {range(3.91, 5.38)}}}}}};
}

// One that uses the hook's moment twice.
Json overlapping(const std::string& title) {
  Json s = storyboard(title);
  // The first beat now has the hook's own range, 0.4 to 2.275, which makes the board fail the
  // checks while its shape stays valid.
  s["beats"][0]["ranges"] = {range(0.4, 2.275)};
  return s;
}

Json brief(Json more = Json::object()) {
  Json b{{"goal", "Show the editor"},
         {"audience", "makers"},
         {"lengthSeconds", 5.3},
         {"tone", {"calm"}},
         {"mustInclude", Json::array()}};
  // Keys in more replace those of the same name and new ones are added, so a test states only what
  // differs.
  b.update(more);
  return b;
}

// The client takes the address of a running service, so the service has to outlive the calls made
// through it.
DecisionClient clientAt(const FakeDecisionService& service) {
  DecisionClient client;
  client.apiKey = "k";
  client.model = "m";
  client.provider = DecisionProvider::ozi;
  client.endpoint = QUrl(QString::fromStdString(service.address()));
  return client;
}

class PlanTools : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // The host gets a pointer to the member. A test can therefore assign a fresh table to plans
    // and the tools see it without being built again.
    host.plans = &plans;
  }

  // The plan family scoring through this service (none: no decision model).
  void useDecisions(const FakeDecisionService* service) {
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    std::optional<DecisionClient> client;
    if (service) client = clientAt(*service);
    // The client is captured by value because the registry calls this after useDecisions() has
    // returned. An empty client stands for having no decision model.
    e.families["planTools"] = [this, client](ToolRegistry& r) {
      return planTools(host, r, [client] { return client; });
    };
    // An environment built by hand needs its own way to find the project, so this goes through the
    // same host the tools use.
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }

  ToolResult plan(const fs::path& project, Json candidates, Json more = Json::object()) {
    Json arguments{{"project", project.string()}, {"brief", brief()}, {"candidates", std::move(candidates)}};
    // A table row written with {} passes a null JSON value here, and update() throws on anything
    // but an object.
    if (more.is_object()) arguments.update(more);
    return call("plan_video", std::move(arguments), ToolCallContext::assistant());
  }

  // A plan of the demo saved with this status.
  void savePlan(const fs::path& project, VideoPlan::Status status, Json board = storyboard("Demo"),
                Json briefJson = brief()) {
    // Id, kept length and creation time are fixed, so only the status, board and brief vary. The
    // status is set directly, without passing through the tools that would lead to it.
    VideoPlan p;
    p.id = "abcd1234";
    p.status = status;
    p.brief = VideoBrief::fromJson(briefJson);
    p.storyboard = Storyboard::fromJson(board);
    p.keptSeconds = 5.3;
    p.created = 800'000'000;
    plans.save(p, project);
  }

  PlanTable plans;
};

TEST_F(PlanTools, ChecksRanksAndProposesWithoutADecisionModel) {
  useDecisions(nullptr);
  const fs::path project = demo();
  struct Case {
    std::string name;
    Json candidates;
    Json more;
    // The number of the candidate expected to be proposed, counted from 1. Empty means no plan may
    // be saved.
    std::optional<int> proposed;
    std::string note;
    std::optional<std::string> next;
  };
  // Without scores a single valid candidate is proposed at once, while two wait for a pick. When
  // none passes, the answer carries a note but no next step.
  const std::vector<Case> cases{
      {"one valid is proposed",
       {storyboard("A")},
       {},
       1,
       std::string(PlanText::notScored),
       std::string(PlanText::proposedNext)},
      {"two valid wait for a pick",
       {storyboard("A"), storyboard("B")},
       {},
       std::nullopt,
       std::string(PlanText::notScored),
       std::string(PlanText::pickNext)},
      {"a pick is honoured",
       {storyboard("A"), storyboard("B")},
       {{"pick", 2}},
       2,
       std::string(PlanText::notScored),
       std::string(PlanText::proposedNext)},
      {"none passes",
       {overlapping("A"), overlapping("B"), overlapping("C")},
       {},
       std::nullopt,
       std::string(PlanText::nonePassed),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one project, so the file and the table are both cleared. A plan left from the
    // row before could otherwise be taken for this one's.
    fs::remove(project / "plan.json");
    plans = PlanTable{};
    const ToolResult result = plan(project, c.candidates, c.more);
    ASSERT_TRUE(result.ok) << result.text;
    const Json& value = *result.structured;
    EXPECT_EQ(value.at("note"), c.note);
    EXPECT_EQ(value.contains("next"), c.next.has_value());
    if (c.next) {
      EXPECT_EQ(value.at("next"), *c.next);
    }
    // Each candidate gets a row, including those that failed the checks. Without a model none of
    // the rows has a score.
    EXPECT_EQ(value.at("ranked").size(), c.candidates.size());
    for (const auto& row : value.at("ranked")) EXPECT_FALSE(row.contains("score"));
    const auto saved = VideoPlan::load(project);
    ASSERT_EQ(saved.has_value(), c.proposed.has_value());
    // Nothing was saved for this row, so the checks below would dereference an empty optional.
    if (!c.proposed) continue;
    EXPECT_EQ(value.at("proposed"), *c.proposed);
    EXPECT_EQ(value.at("status"), "proposed");
    EXPECT_EQ(saved->status, VideoPlan::Status::proposed);
    EXPECT_EQ(saved->storyboard.title, *c.proposed == 1 ? "A" : "B");
    EXPECT_EQ(saved->id.size(), 8u);
  }
}

TEST_F(PlanTools, RefusesBadShapesCountsAndPicks) {
  useDecisions(nullptr);
  const fs::path project = demo();
  // The middle board is the bad one, so a pick of 2 is within range and still can't be used.
  const Json three{storyboard("A"), overlapping("B"), storyboard("C")};
  struct Case {
    std::string name;
    Json arguments;
    std::string message;
  };
  // The last two picks don't fit an integer. They have to be turned down by their value, before
  // any conversion could go wrong.
  const std::vector<Case> cases{
      {"a brief without a goal",
       {{"brief",
         Json{{"audience", "a"}, {"lengthSeconds", 5}, {"tone", Json::array()}, {"mustInclude", Json::array()}}},
        {"candidates", three}},
       "Couldn't read the brief or candidates: missing `goal` at . See plan_video's description for the shape."},
      {"four candidates",
       {{"candidates", Json{storyboard("A"), storyboard("B"), storyboard("C"), storyboard("D")}}},
       std::string(PlanText::candidateCount)},
      {"no candidates", {{"candidates", Json::array()}}, std::string(PlanText::candidateCount)},
      {"pick 0", {{"candidates", three}, {"pick", 0}}, "`pick` is 1–3."},
      {"pick 4", {{"candidates", three}, {"pick", 4}}, "`pick` is 1–3."},
      {"a huge pick", {{"candidates", three}, {"pick", 1e300}}, "`pick` is 1–3."},
      {"a hugely negative pick", {{"candidates", three}, {"pick", -1e300}}, "`pick` is 1–3."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json arguments{{"project", project.string()}, {"brief", brief()}};
    // The row's keys replace the good defaults, so each row is wrong in one respect only.
    arguments.update(c.arguments);
    const ToolResult result = call("plan_video", arguments, ToolCallContext::assistant());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, c.message);
  }
  // The pick is within 1 to 3 but points at the overlapping board. The refusal names the candidate
  // by the number the caller used.
  const ToolResult invalid = plan(project, three, {{"pick", 2}});
  EXPECT_FALSE(invalid.ok);
  EXPECT_TRUE(invalid.text.starts_with("Candidate 2 has problems: ")) << invalid.text;
  // None of the refused calls above may have left a plan behind.
  EXPECT_FALSE(fs::exists(project / "plan.json"));
}

TEST_F(PlanTools, TheDecisionModelsScoresRankTheCandidates) {
  FakeDecisionService service;
  // Candidate 1 (j 0) is rated low and misses the must-include items; candidate 2
  // is rated high; candidate 3 lacks its pacing answer and stays unscored.
  service.script(FakeDecisionService::answering([](const std::string& key, const nlohmann::json&) -> nlohmann::json {
    // Keys end in the candidate's index counted from 0, so pacing2 belongs to candidate 3 and
    // must0 to candidate 1. A null is an answer that is missing, and candidate 1 is the only one
    // with a must-include answer.
    if (key == "pacing2") return nullptr;
    if (key.starts_with("must")) return key == "must0" ? nlohmann::json{{"type", "noul"}, {"noul", 0.0}} : nullptr;
    // Index 1, the second candidate, gets 3 and the others get 1. As a share of 3 that is 1.0
    // against 0.33.
    return {{"type", "score"}, {"score", key.ends_with("1") ? 3 : 1}};
  }));
  useDecisions(&service);
  const fs::path project = demo();
  Json arguments{{"project", project.string()},
                 {"brief", brief({{"mustInclude", {"logo"}}})},
                 {"candidates", {storyboard("A"), storyboard("B"), storyboard("C")}}};
  const ToolResult result = call("plan_video", arguments, ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  const Json& value = *result.structured;
  ASSERT_FALSE(value.contains("note")) << value.dump();
  const Json& ranked = value.at("ranked");
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].at("candidate"), 2);
  EXPECT_EQ(ranked[0].at("score"), 1.0 * 0.75);  // full ratings, must-include answer missing (0.5)
  EXPECT_EQ(ranked[0].at("scores").at("coversMustInclude"), 0.5);
  EXPECT_EQ(ranked[1].at("candidate"), 1);
  // A rating of 1 out of 3 is 0.333, reported with two decimals.
  EXPECT_EQ(ranked[1].at("scores").at("hook"), 0.33);
  EXPECT_EQ(ranked[1].at("scores").at("coversMustInclude"), 0);
  // A candidate without a full set of answers stays in the list, but comes last and has no score.
  EXPECT_EQ(ranked[2].at("candidate"), 3);
  EXPECT_FALSE(ranked[2].contains("score"));
  // With scores the best candidate is proposed without a pick, unlike the unscored case where
  // several valid ones wait.
  EXPECT_EQ(value.at("proposed"), 2);
  const auto requests = service.requests();
  // The three candidates are scored in one request and not in one each.
  ASSERT_EQ(requests.size(), 1u);
  const Json state = requests[0].body.at("state");
  // The brief gave no direction, so the model is sent the default.
  EXPECT_EQ(state.at("brief").at("direction"), "freestyle");
  EXPECT_EQ(state.at("candidates").size(), 3u);
  EXPECT_EQ(VideoPlan::load(project)->storyboard.title, "B");
}

TEST_F(PlanTools, AFailingDecisionModelLeavesTheChecksRanking) {
  FakeDecisionService service;
  // The service answers each request with an error. The tool call must still succeed, with the
  // candidates checked but unscored.
  service.script([](const DecisionRequest&, int) { return testing::DecisionReply{500, {}, "down", {}}; });
  useDecisions(&service);
  const fs::path project = demo();
  const ToolResult result = plan(project, {storyboard("A"), storyboard("B")});
  ASSERT_TRUE(result.ok) << result.text;
  // Only the start is compared, as the rest carries the reason for the failure.
  EXPECT_TRUE(result.structured->at("note").get<std::string>().starts_with("Scoring failed (")) << result.text;
  EXPECT_EQ(result.structured->at("next"), std::string(PlanText::pickNext));
  // Two valid candidates and no scores leave the choice open, so nothing is saved yet.
  EXPECT_FALSE(fs::exists(project / "plan.json"));
}

TEST_F(PlanTools, GetAndApproveReportTheStatusAndOpenOnlyForLocalCallers) {
  const fs::path project = demo();
  const Json at{{"project", project.string()}};
  // Runs before a plan is saved, so both tools have to report that there is none.
  for (const std::string tool : {"get_plan", "approve_plan"}) {
    const ToolResult none = call(tool, at, ToolCallContext::assistant());
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.text, PlanText::noPlan);
  }
  savePlan(project, VideoPlan::Status::proposed);
  const ToolResult got = call("get_plan", at, ToolCallContext::assistant());
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.structured->at("status"), "proposed");
  EXPECT_EQ(got.structured->at("created"), 800'000'000);
  EXPECT_EQ(got.structured->at("brief").at("goal"), "Show the editor");
  EXPECT_EQ(got.structured->at("storyboard").at("beats").size(), 2u);

  // The same tool called by a remote agent returns a note and opens nothing. The assistant's call
  // below opens the project once.
  const ToolResult remote = call("approve_plan", at, ToolCallContext::agent("claude", true));
  ASSERT_TRUE(remote.ok) << remote.text;
  EXPECT_EQ(remote.structured->at("note"), PlanText::proposedNote);
  EXPECT_TRUE(host.opened.empty());

  const ToolResult local = call("approve_plan", at, ToolCallContext::assistant());
  ASSERT_TRUE(local.ok) << local.text;
  EXPECT_EQ(host.opened, std::vector<fs::path>{project});

  // With an editor already open on the project, the tool doesn't open it again and the count stays
  // at 1.
  QUndoStack undo;
  const auto editor = openedEditor(project, undo);
  call("approve_plan", at, ToolCallContext::assistant());
  EXPECT_EQ(host.opened.size(), 1u);
  // The editor is removed so that it can't be the reason why the approved plan below opens
  // nothing.
  host.editors.clear();

  savePlan(project, VideoPlan::Status::approved);
  const ToolResult approved = call("approve_plan", at, ToolCallContext::assistant());
  EXPECT_EQ(*approved.structured, (Json{{"status", "approved"}, {"note", PlanText::approvedNote}}));
  EXPECT_EQ(host.opened.size(), 1u);
}

TEST_F(PlanTools, ApplyRefusesPlansThatAreNotApproved) {
  const fs::path project = demo();
  const Json at{{"project", project.string()}};
  struct Case {
    std::optional<VideoPlan::Status> status;
    Json board;
    std::string message;
  };
  // The first row saves no plan, so it has to stay first: later rows leave one in the project. The
  // last is approved but uses the same moment twice, which shows that the board is checked again
  // when it is applied.
  const std::vector<Case> cases{
      {std::nullopt, storyboard("Demo"), std::string(PlanText::noPlan)},
      {VideoPlan::Status::proposed, storyboard("Demo"), std::string(PlanText::notApproved)},
      {VideoPlan::Status::applied, storyboard("Demo"), std::string(PlanText::alreadyBuilt)},
      {VideoPlan::Status::approved, overlapping("Demo"), std::string(PlanText::noLongerFits)},
  };
  for (const auto& c : cases) {
    if (c.status) savePlan(project, *c.status, c.board);
    const ToolResult result = call("apply_plan", at, ToolCallContext::assistant());
    EXPECT_FALSE(result.ok);
    // Answers name tools in the form the registry gives them, so the expected text goes through
    // the same rewrite. The comparison covers the start only.
    EXPECT_TRUE(result.text.starts_with(ToolRegistry::rewriteToolNames(c.message))) << result.text;
    // A refusal must come before a draft is opened, not just before it is filled.
    EXPECT_TRUE(host.editDrafts.all().empty());
  }
}

TEST_F(PlanTools, ApplyBuildsTheCutShapeGraphicsEndCardAndNotes) {
  const fs::path project = demo();
  Json board = storyboard("Demo");
  board["hook"]["onScreen"] = {{"text", "Edit by words"}, {"template", "lower-third"}};
  board["beats"][0]["onScreen"] = {{"text", "Custom one"}};
  // Far longer than the cut of about five seconds, to reach the case where the card can't be
  // fitted in before the end.
  board["endCard"] = {{"title", "Brevanto"}, {"durationSeconds", 100}};
  board["music"] = {{"mood", "calm"}};
  savePlan(project, VideoPlan::Status::approved, board, brief({{"aspect", "vertical"}}));
  // A blank agent name counts as none, and the session is then signed "Agent".
  const Json at{{"project", project.string()}, {"agent", "  "}};
  const ToolResult result = call("apply_plan", at, ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  const Json& value = *result.structured;
  EXPECT_EQ(value.at("graphics"), (Json{"Hook: lower-third", "End card"}));
  // ASSERT guards the two indexed reads that follow.
  ASSERT_EQ(value.at("todo").size(), 2u);
  const std::string custom = value.at("todo")[0];
  // The time in the middle isn't compared; the two ends of the sentence are enough to tell what is
  // asked for.
  EXPECT_TRUE(custom.starts_with("Beat 1: custom graphic “Custom one” at ")) << custom;
  EXPECT_TRUE(custom.ends_with(" s (output) with add_composition html.")) << custom;
  EXPECT_EQ(value.at("todo")[1], "Music: calm; find it with library_search or generate_music, then add_music.");
  EXPECT_EQ(value.at("next"), std::string(PlanText::builtNext));
  EXPECT_TRUE(value.contains("cut"));

  const EditSession& session = host.draftAt(project.string());
  EXPECT_EQ(session.title, "Storyboard: Demo");
  EXPECT_EQ(session.agent, "Agent");
  EXPECT_EQ(session.draft.canvas.aspect, CanvasStyle::Aspect::vertical);
  // These point into the session's draft and stay valid only while the draft isn't changed.
  std::vector<const TrackItem*> graphics;
  for (const auto& track : session.draft.timeline.tracks)
    for (const auto& item : track.items)
      if (item.kind == TrackItem::Kind::composition) graphics.push_back(&item);
  ASSERT_EQ(graphics.size(), 2u);
  // On the timeline the item is titled by its text, while the answer's list names the template.
  EXPECT_EQ(graphics[0]->title, "Hook: Edit by words");
  // An end card longer than the edit starts at 0 with its own length.
  EXPECT_EQ(graphics[1]->title, "End card");
  EXPECT_EQ(graphics[1]->durationMs, 100'000);
  EXPECT_EQ(graphics[1]->anchor.ms, 0);
  EXPECT_EQ(VideoPlan::load(project)->status, VideoPlan::Status::applied);

  // The first run marked the plan as applied, so a second one is turned down instead of building
  // twice.
  const ToolResult again = call("apply_plan", at, ToolCallContext::assistant());
  EXPECT_EQ(again.text, PlanText::alreadyBuilt);
}

TEST_F(PlanTools, ABuildRunAgainAfterAFailureDoesNotDoubleItsGraphics) {
  const fs::path project = demo();
  Json board = storyboard("Demo");
  board["hook"]["onScreen"] = {{"text", "Edit by words"}, {"template", "lower-third"}};
  board["endCard"] = {{"title", "Brevanto"}};
  savePlan(project, VideoPlan::Status::approved, board);
  const Json at{{"project", project.string()}};
  ASSERT_TRUE(call("apply_plan", at, ToolCallContext::assistant()).ok);
  // As if marking the plan built had failed: it is still approved, the session open.
  savePlan(project, VideoPlan::Status::approved, board);
  // The second run finds the session of the first with its graphics in place. It has to replace
  // them or leave them, but not add to them.
  const ToolResult again = call("apply_plan", at, ToolCallContext::assistant());
  ASSERT_TRUE(again.ok) << again.text;
  std::vector<std::string> titles;
  for (const auto& track : host.draftAt(project.string()).draft.timeline.tracks)
    for (const auto& item : track.items)
      if (item.kind == TrackItem::Kind::composition) titles.push_back(item.title);
  // The full list is compared, so a doubled hook or end card would fail here.
  EXPECT_EQ(titles, (std::vector<std::string>{"Hook: Edit by words", "End card"}));
}

TEST_F(PlanTools, ApplyUsesAnOpenSessionCutsLongTitlesAndIgnoresOnlyTheKeptLength) {
  const fs::path project = demo();
  const Json at{{"project", project.string()}};
  const std::string longTitle(70, 'x');
  struct Case {
    std::string name;
    bool sessionOpen;
    std::string title;
    double lengthSeconds;
    std::string sessionTitle;
  };
  // "Storyboard: " takes 12 characters, so the cut at 60 leaves 48 of the 70 in the long title.
  // The row with 20 seconds is far off the kept length, and that alone must not stop the build.
  const std::vector<Case> cases{
      {"a long title is cut", false, longTitle, 5.3, ("Storyboard: " + longTitle).substr(0, 60)},
      {"an open session is used", true, "Demo", 5.3, "Mine"},
      {"only the kept length is off", false, "Demo", 20, "Storyboard: Demo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second and third rows would find the session of the row before and keep its
    // title.
    host.editDrafts.clear();
    if (c.sessionOpen) {
      // The session is opened under its own title first. Applying the plan fills that session and
      // leaves the title as it was.
      ASSERT_TRUE(call("begin_edit_session", {{"project", project.string()}, {"title", "Mine"}}).ok);
    }
    Json board = storyboard(c.title);
    savePlan(project, VideoPlan::Status::approved, board, brief({{"lengthSeconds", c.lengthSeconds}}));
    const ToolResult result = call("apply_plan", at, ToolCallContext::assistant());
    ASSERT_TRUE(result.ok) << result.text;
    // Worked out from the board and not taken from the saved 5.3: 1.875 + 1.515 + 1.47 = 4.86
    // seconds, given as 4.9.
    EXPECT_EQ(result.structured->at("keptSeconds"), 4.9);
    const EditSession& session = host.draftAt(project.string());
    EXPECT_EQ(session.title, c.sessionTitle);
    // The draft keeps only the planned words: the whole take is 6.4 s.
    EXPECT_LT(session.draft.timeline.durationMs(), 6000);
    EXPECT_EQ(VideoPlan::load(project)->status, VideoPlan::Status::applied);
  }
}

}  // namespace
}  // namespace brevanto
