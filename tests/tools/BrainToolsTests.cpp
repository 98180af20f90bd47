// The creator brain's tools and pass through the registry's dispatch, on a brain.json
// and a library of the test's own: the context's limits, saving insights, indexing
// limits, one pass at a time, the run log's trim, the built-in step against the
// stand-in model server, pi as a runner of the test's own, and YouTube through an
// injected channel.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>

#include "ToolsFixture.h"
#include "assistant/ToolTesting.h"
#include "assistant/brain/BrainModel.h"
#include "assistant/chat/ChatModel.h"
#include "foundation/Dates.h"
#include "foundation/Files.h"
#include "support/SseStandIn.h"
#include "tools/BrainTools.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::SseFixture;

// The name is the file name without its extension, so "/v/Old.brevn" is called "Old". It is read
// from t.id because the parameter has already been moved from.
CreatorBrain::Take take(std::string id, std::string recordedAt, double seconds, std::optional<std::string> kind) {
  CreatorBrain::Take t;
  t.id = std::move(id);
  t.name = fs::path(t.id).stem().string();
  t.recordedAt = std::move(recordedAt);
  t.seconds = seconds;
  t.summary = "About " + t.name + ".";
  t.topics = {"bread"};
  t.indexedAt = "2026-01-01T00:00:00Z";
  t.kind = std::move(kind);
  return t;
}

// The registry and its pass are built on the first ask, from the services as they stand then. A
// test therefore sets its services first, or resets registry_ after changing them so that the next
// ask builds both again.
class BrainTools : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // The folder is made but no brain.json, so each test starts with no brain at all until it
    // stores one or a tool saves one.
    host.brain = dir / "support" / "brain.json";
    fs::create_directories(dir / "support");
    // The function reads the member when it is called, so a test can change runtimeSetting between
    // two asks without building the registry again.
    services.runtimeSetting = [this] { return runtimeSetting; };
  }

  // The registry with the pass on the services as the test set them.
  ToolRegistry& tools() {
    if (!registry_) {
      // The pass is shared between this fixture and the tools, and a rebuilt registry gets a new
      // one.
      pass = std::make_shared<CreatorBrainPass>(host, services);
      ToolRegistry::Environment e;
      e.families = toolFamilies(host);
      e.families["brainTools"] = [this](ToolRegistry&) { return brainTools(host, pass); };
      e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
        return resolveProject(host, arguments, call).url;
      };
      registry_ = std::make_unique<ToolRegistry>(std::move(e));
      // The brain is the person's: an agent's changes to it wait for their yes, given here.
      testing::allowEveryCard(*registry_, &cards);
    }
    return *registry_;
  }
  std::vector<AgentApprovals::Request> cards;
  // Calls come from a local agent by default. The context's second argument marks a remote caller,
  // which one test uses.
  ToolResult ask(const std::string& name, Json arguments = Json::object(),
                 ToolCallContext context = ToolCallContext::agent("tester", false)) {
    return testing::callTool(tools(), name, std::move(arguments), std::move(context));
  }

  // A copy of the example project listed in the library.
  fs::path listed(const std::string& name) {
    const fs::path project = demo(name + ".brevn");
    ProjectSummary summary;
    summary.url = project;
    summary.name = name;
    // Copying the project is not enough: the host's list is what makes it part of the library the
    // tools index.
    host.listed.push_back(summary);
    return project;
  }
  // The file is loaded again on each call, so the checks see what was really saved and not a copy
  // in memory.
  CreatorBrain brain() const { return CreatorBrain::load(*host.brain); }
  void store(const CreatorBrain& b) { CreatorBrain::save(*host.brain, b); }

  BrainServices services;
  std::string runtimeSetting;
  std::shared_ptr<CreatorBrainPass> pass;
};

TEST_F(BrainTools, TheContextKeepsToItsLimits) {
  // With no brain.json the context still succeeds, with empty lists and "never" in place of
  // missing values.
  const ToolResult none = ask("creator_context");
  ASSERT_TRUE(none.ok) << none.text;
  EXPECT_EQ(none.structured->at("takes"), Json::array());
  EXPECT_EQ(none.structured->at("takesIndexed"), 0);
  EXPECT_EQ(none.structured->at("lastRun"), "never");
  EXPECT_EQ(none.structured->at("runLog"), Json::array());
  EXPECT_TRUE(none.structured->at("memory").is_string());

  CreatorBrain b;
  // The takes are stored out of order, oldest first and the newest in the middle, so the order in
  // the answer must come from their dates.
  b.takes = {take("/v/Old.brevn", "2025-01-01T10:00:00Z", 95, std::nullopt),
             take("/v/New.brevn", "2026-01-01T10:00:00Z", 600, "tutorial"),
             take("/v/Mid.brevn", "2025-06-01T10:00:00Z", 60, "demo")};
  for (int i = 1; i <= 40; ++i)
    b.choiceSignals.push_back(
        {CreatorBrain::Signal::Kind::modelKept, "signal " + std::to_string(i), std::nullopt, "2026-01-02T10:00:00Z"});
  store(b);
  // Numbers are held between 1 and 200, so 0 and -7 still give a take, and 500 gives the three
  // there are. Text is not read as a number.
  const struct {
    const char* name;
    Json arguments;
    std::size_t takes;
  } cases[] = {
      {"0 is one take", {{"takes", 0}}, 1},
      {"a negative number is one take", {{"takes", -7}}, 1},
      {"500 is at most 200", {{"takes", 500}}, 3},
      {"digits in a string are the default", {{"takes", "2"}}, 3},
      {"two", {{"takes", 2}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = ask("creator_context", c.arguments);
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.structured->at("takes").size(), c.takes);
    // This holds when a single take is returned too, so the sorting comes before the cut to the
    // limit.
    EXPECT_EQ(result.structured->at("takes")[0].at("name"), "New") << "newest first";
  }
  const ToolResult all = ask("creator_context");
  const Json& old = all.structured->at("takes")[2];
  // 95 seconds is 1.58 minutes, rounded to one decimal. The take has no kind and no kept value,
  // and both come out as empty text instead of null.
  EXPECT_EQ(old.at("minutes"), 1.6);
  EXPECT_EQ(old.at("kind"), "");
  EXPECT_EQ(old.at("kept"), "");
  EXPECT_EQ(old.at("project"), "/v/Old.brevn");
  const Json& choices = all.structured->at("recentChoices");
  ASSERT_EQ(choices.size(), 30u);
  // Of 40 signals the last 30 are kept, 11 to 40, and they stay in stored order with the latest at
  // the end.
  EXPECT_TRUE(choices[0].get<std::string>().ends_with(" modelKept: signal 11")) << choices[0];
  EXPECT_TRUE(choices[29].get<std::string>().ends_with("signal 40"));
}

TEST_F(BrainTools, SavedInsightsAreOneToThreeSentencesCutToTheirLength) {
  CreatorBrain b;
  b.insights = {"old"};
  store(b);
  const std::string long300(300, 'x');
  // The order of the cases matters: the three refusals run first and must leave "old" in place,
  // since a call that succeeds replaces the whole list. Blanks are dropped before counting, so a
  // blank and a sentence save as one, and a sentence of 300 characters is cut to 240.
  const struct {
    const char* name;
    Json insights;
    std::string answer;
    std::vector<std::string> stored;
  } cases[] = {
      {"four are too many", {"a", "b", "c", "d"}, "Pass 1\u20133 insights.", {"old"}},
      {"a number among them", {"a", 3}, "Pass 1\u20133 insights.", {"old"}},
      {"only blanks", {" ", "\n"}, "Pass 1\u20133 insights.", {"old"}},
      {"a blank and a sentence", {" ", " Tutorials run long. "}, "Saved 1 insight.", {"Tutorials run long."}},
      {"a long one is cut", {long300, "b"}, "Saved 2 insights.", {std::string(240, 'x'), "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = ask("save_insights", {{"insights", c.insights}});
    EXPECT_EQ(result.text, c.answer);
    EXPECT_EQ(brain().insights, c.stored);
  }
  EXPECT_FALSE(ask("save_insights", Json::object()).ok) << "insights are required";
}

TEST_F(BrainTools, AnUnreadableBrainIsKeptAsideBeforeItIsReplaced) {
  writeFileAtomically(*host.brain, "{ not a brain");
  const ToolResult saved = ask("save_insights", {{"insights", {"One."}}});
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(brain().insights, (std::vector<std::string>{"One."}));
  // The end of the kept file's name is not fixed here, so the folder is searched by prefix. The
  // count must be exactly one, and the old bytes must be unchanged.
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(host.brain->parent_path()))
    if (entry.path().filename().string().starts_with("brain-unreadable-")) {
      ++kept;
      EXPECT_EQ(readFile(entry.path()), "{ not a brain");
    }
  EXPECT_EQ(kept, 1);
}

TEST_F(BrainTools, IndexingTakesOnlyNewProjectsWithinItsLimits) {
  for (int i = 1; i <= 4; ++i) listed("Take " + std::to_string(i));
  const fs::path silent = listed("Silent");
  // Without its transcript this project has no words to digest, but it stays in the library's
  // list.
  fs::remove(silent / "transcript.json");

  // The limit is raised to at least one, and the first project listed is the one taken.
  const ToolResult one = ask("index_library", {{"limit", 0}});
  ASSERT_TRUE(one.ok) << one.text;
  EXPECT_EQ(one.structured->at("added").size(), 1u) << "0 digests one";
  EXPECT_EQ(one.structured->at("indexed"), 1);
  EXPECT_EQ(one.structured->at("added")[0].at("name"), "Take 1");

  const ToolResult rest = ask("index_library");
  ASSERT_TRUE(rest.ok) << rest.text;
  EXPECT_EQ(rest.structured->at("added").size(), 3u) << "the silent take gives nothing";
  // One from the first call and three from the second make four; the silent take is not counted as
  // indexed, which is what lets a later call pick it up.
  EXPECT_EQ(rest.structured->at("indexed"), 4);

  // The silent one is tried again once it has words; the indexed ones never again.
  fs::copy_file(testing::kDemoProject / "transcript.json", silent / "transcript.json");
  const ToolResult last = ask("index_library", {{"limit", 500}});
  ASSERT_EQ(last.structured->at("added").size(), 1u);
  EXPECT_EQ(last.structured->at("added")[0].at("name"), "Silent");
  // A set counts each id once, so five here means five different projects.
  std::set<std::string> ids;
  for (const auto& t : brain().takes) ids.insert(t.id);
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_TRUE(ids.contains(silent.string())) << "a take's id is its bundle's path";
}

TEST_F(BrainTools, ThePassRunsOneAtATimeAndAlwaysClearsItsFlag) {
  // The folder exists but the skill file does not yet, so the first pass fails on the missing file
  // and not on a missing folder.
  fs::create_directories(dir / "resources");
  services.resources = dir / "resources";
  int piRuns = 0;
  // The prompt and path are taken by value because the coroutine suspends, and references could
  // outlive what they point to. The count is held by reference, so the test waits for the started
  // call before it ends.
  services.runPi = [&piRuns](std::string prompt, fs::path skill) -> QCoro::Task<std::string> {
    ++piRuns;
    EXPECT_EQ(prompt, BrainText::piPrompt);
    EXPECT_EQ(skill.filename(), "creator-brain.skill.md");
    QTimer timer;
    timer.setSingleShot(true);
    // The 300 ms wait keeps the first pass unfinished while the second call comes in; an immediate
    // answer would leave nothing to collide with.
    timer.start(300);
    co_await timer;
    co_return std::string("Pi saved 2 insights.");
  };

  // Pi without its skill: a failure line, and the flag cleared for the next pass.
  const ToolResult missing = ask("run_brain", {{"runtime", " pi "}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "The creator-brain skill is missing.");
  EXPECT_TRUE(brain().runLog.back().ends_with(" pi: failed, The creator-brain skill is missing."));
  EXPECT_FALSE(CreatorBrainPass::running());
  EXPECT_EQ(piRuns, 0);

  writeFileAtomically(dir / "resources" / "creator-brain.skill.md", "# skill");
  std::optional<ToolResult> first;
  testing::startCall(tools(), "run_brain", {{"runtime", "pi"}}, ToolCallContext::agent("a", false), first);
  // The second call asks for the other runtime and is still turned away: one flag covers both.
  const ToolResult second = ask("run_brain", {{"runtime", "builtin"}});
  EXPECT_EQ(second.text, "The brain's pass is already running.");
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 10000));
  EXPECT_EQ(first->text, "Indexed 0 new takes. Pi saved 2 insights.");
  EXPECT_EQ(piRuns, 1);

  // From afar, pi is never started.
  const ToolResult far = ask("run_brain", {{"runtime", "pi"}}, ToolCallContext::agent("far", true));
  // The skill is in place and no pass is running by now, so the remote caller is the one reason
  // left for this answer.
  EXPECT_EQ(far.text, BrainText::piFromAfar);
  EXPECT_EQ(piRuns, 1);

  // The setting decides for a runtime it does not know, compared exactly.
  runtimeSetting = "pi";
  // The argument "PI" is not known, so the setting "pi" is used and pi runs a second time. A
  // setting of "pi " with its space is not trimmed as the argument is; it matches nothing, and the
  // built-in step runs instead.
  EXPECT_EQ(ask("run_brain", {{"runtime", "PI"}}).text, "Indexed 0 new takes. Pi saved 2 insights.");
  runtimeSetting = "pi ";
  EXPECT_EQ(ask("run_brain").text, "Indexed 0 new takes. Nothing indexed yet.");
  EXPECT_EQ(piRuns, 2);
}

TEST_F(BrainTools, TheRunLogKeepsTwentyLinesAfterEachSuccess) {
  listed("One");
  const ToolResult first = ask("run_brain", {{"runtime", "builtin"}});
  // No model is set on the services, and the pass still succeeds: it indexes the take and says why
  // it saved no insights.
  EXPECT_EQ(first.text, "Indexed 1 new take. " + std::string(BrainText::noModel));
  // With the run above these make 25 successes, five more than the log keeps.
  for (int i = 0; i < 24; ++i) ASSERT_TRUE(ask("run_brain").ok);
  EXPECT_EQ(brain().runLog.size(), 20u);
  EXPECT_TRUE(brain().lastRun.has_value());
  // The first run already took the one project, so the later ones report 0 indexed.
  EXPECT_TRUE(brain().runLog.back().find(" builtin: indexed 0; The on-device model") != std::string::npos)
      << brain().runLog.back();

  services.runPi = [](std::string, fs::path) -> QCoro::Task<std::string> { co_return std::string("x"); };
  registry_.reset();  // the services as now set
  const auto lastRun = brain().lastRun;
  // No resources folder is set in this test, so the skill is missing and pi's function is not
  // reached.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(ask("run_brain", {{"runtime", "pi"}}).ok) << "no skill here";
  // Failures add their line without trimming, so 20 and 3 make 23. The next success makes it 24
  // and then cuts the log back to 20.
  EXPECT_EQ(brain().runLog.size(), 23u);
  EXPECT_EQ(brain().lastRun, lastRun) << "a failure moves no date";
  ASSERT_TRUE(ask("run_brain").ok);
  EXPECT_EQ(brain().runLog.size(), 20u);
}

TEST_F(BrainTools, APassWhoseRunLogIsNotSavedFails) {
  // The brain's folder is a file: nothing can be written there.
  writeFileAtomically(dir / "blocked", "x");
  // The path is changed before the first ask, so the pass works with the blocked one from the
  // start.
  host.brain = dir / "blocked" / "brain.json";
  const ToolResult run = ask("run_brain", {{"runtime", "builtin"}});
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.text, BrainText::notSaved);
  // The flag must be cleared on this way out too; left set, it would refuse later passes in the
  // same process.
  EXPECT_FALSE(CreatorBrainPass::running());
}

// The brain's model: a chat-completions server on 127.0.0.1 that answers as scripted,
// asked through an assistant of the test's registry.
struct StandInModel {
  // Members are destroyed in reverse order, so the server outlives the chat that reads its
  // address, and the chat outlives the model that asks it for settings.
  testing::SseStandIn server;
  std::unique_ptr<ChatModel> chat;
  std::unique_ptr<BrainModel> model;

  // The functions below hold this object's address, so it must stay where it was built; the test
  // keeps it behind a pointer.
  explicit StandInModel(ToolRegistry& registry) {
    ChatModel::Environment e;
    e.loadSettings = [this] {
      LLMProviderSettings s;
      s.preset = LLMProviderPreset::custom;
      s.modelId = "house-model";
      s.baseURL = server.address("/v1");
      return s;
    };
    e.readKey = [](std::string_view) { return std::optional<std::string>("brain-key"); };
    chat = std::make_unique<ChatModel>(registry, std::nullopt, e);
    BrainModel::Environment b;
    b.storedChoice = [] { return std::string(); };
    b.available = [] { return std::vector<ChatModel::ModelChoice>{}; };
    // The brain's model has no connection settings of its own: it asks the chat, whose settings
    // name the server above. That is how its requests end up there.
    b.clientSettings = [this](const std::optional<ChatModel::ModelChoice>& choice) {
      return chat->clientSettings(choice);
    };
    model = std::make_unique<BrainModel>(std::move(b));
  }
  // Requests are counted from zero in the order they reached the server, so the call must have
  // finished before its body is read.
  Json requestBody(std::size_t index) const { return parseJson(server.requests().at(index).body); }
};

TEST_F(BrainTools, TheBuiltInStepKeepsThreeInsightsAndRefusesAMalformedReply) {
  std::unique_ptr<StandInModel> standIn;
  services.model = [&standIn]() -> const BrainModel* { return standIn ? standIn->model.get() : nullptr; };
  standIn = std::make_unique<StandInModel>(tools());
  auto& world = *standIn;
  CreatorBrain b;
  b.takes = {take("/v/A.brevn", "2026-01-01T10:00:00Z", 300, "tutorial")};
  b.insights = {"Earlier."};
  store(b);

  // The blank is dropped before counting, so "Two." is kept as the second of three and "Four." and
  // "Five." are left out. The earlier insight is replaced, not added to.
  world.server.script({SseFixture::chatAnswer(R"({"insights":["One.","","Two.","Three.","Four.","Five."]})")});
  const ToolResult saved = ask("run_brain", {{"runtime", "builtin"}});
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.text, "Indexed 0 new takes. Saved 3 insights.");
  EXPECT_EQ(brain().insights, (std::vector<std::string>{"One.", "Two.", "Three."}));
  const Json request = world.requestBody(0);
  EXPECT_EQ(request.at("response_format").at("json_schema").at("name"), "brain_insights");

  // The reply arrives as a normal answer but is prose where JSON was asked for. The pass must
  // fail, log it and leave the three saved insights alone.
  world.server.script({SseFixture::chatAnswer("Here are some thoughts: tutorials work.")});
  const ToolResult malformed = ask("run_brain", {{"runtime", "builtin"}});
  EXPECT_FALSE(malformed.ok);
  EXPECT_EQ(malformed.text, "The brain's model sent insights Brevanto couldn't read.");
  EXPECT_EQ(brain().insights, (std::vector<std::string>{"One.", "Two.", "Three."}));
  EXPECT_TRUE(brain().runLog.back().find("builtin: failed, ") != std::string::npos);
  EXPECT_FALSE(CreatorBrainPass::running());
}

TEST_F(BrainTools, YouTubeResultsComeFromTheChannelLinkedToTheirProjects) {
  // With refresh off nothing is fetched, so a missing channel is no error: the answer is an empty
  // list and a note. The default is to fetch, and then the missing channel fails the call.
  const ToolResult before = ask("youtube_results", {{"refresh", false}});
  ASSERT_TRUE(before.ok) << before.text;
  EXPECT_EQ(before.structured->at("videos"), Json::array());
  EXPECT_EQ(before.structured->at("note"), "Not fetched yet: connect YouTube in Settings \u203A Accounts.");
  const ToolResult noChannel = ask("youtube_results");
  EXPECT_FALSE(noChannel.ok);
  EXPECT_EQ(noChannel.text, BrainText::noYouTube);

  int fetches = 0;
  bool failFetch = false;
  const auto at = [](const char* text) { return parseIsoDateTime(text).value(); };
  // The function captures by reference, so setting failFetch later changes the next fetch without
  // another reset. An error thrown inside the coroutine comes out where the task is awaited.
  services.youtube.fetch = [&]() -> QCoro::Task<std::vector<youtube_results::Video>> {
    ++fetches;
    if (failFetch) throw ToolError("YouTube needs you to sign in again.");
    youtube_results::Video linked{"vid1", "Bread",     at("2026-01-02T10:00:00Z"), 300, 1200, 40, 3, 95.5,
                                  43.25,  std::nullopt};
    youtube_results::Video plain{"vid2",       "Cake",      youtube_results::distantPast(), 60, 300, 2, 0, std::nullopt,
                                 std::nullopt, std::nullopt};
    co_return std::vector{linked, plain};
  };
  services.youtube.posted = [] {
    return std::vector<std::pair<std::string, std::string>>{{"vid1", "/v/A.brevn"}, {"vid1", "/v/B.brevn"}};
  };
  // The asks above already built a pass without a channel; this makes the next one build a pass
  // that has it.
  registry_.reset();

  const ToolResult fetched = ask("youtube_results");
  ASSERT_TRUE(fetched.ok) << fetched.text;
  EXPECT_EQ(fetches, 1);
  const Json& videos = fetched.structured->at("videos");
  ASSERT_EQ(videos.size(), 2u);
  EXPECT_EQ(videos[0].at("project"), "/v/A.brevn") << "the first post wins";
  // 43.25 is rounded to one decimal, with the half going up.
  EXPECT_EQ(videos[0].at("watchedPercent"), 43.3);
  EXPECT_EQ(videos[0].at("averageViewSeconds"), 95.5);
  // A video without a post or without these figures has no such keys at all, so a reader must test
  // for the key and not for null.
  EXPECT_FALSE(videos[1].contains("project"));
  EXPECT_FALSE(videos[1].contains("watchedPercent"));
  EXPECT_FALSE(videos[1].contains("averageViewSeconds"));
  EXPECT_TRUE(fetched.structured->at("fetched").get<std::string>().ends_with("Z"));
  EXPECT_EQ(videos[0].at("published"), "2026-01-02T10:00:00Z");
  EXPECT_EQ(videos[1].at("published"), "") << "a time YouTube gave unreadable";
  // With two uploads of 300 and 1200 views the digest gives 300, the lower of the two, and not
  // their average of 750.
  EXPECT_EQ(fetched.structured->at("summary"), "YouTube: 2 recent uploads, median 300 views; best: \"Bread\" (1200).")
      << "the publishing digest, read back from brain.json";

  // A failed fetch keeps the results before it; inside the pass it is only logged.
  failFetch = true;
  const ToolResult failed = ask("youtube_results");
  EXPECT_EQ(failed.text, "YouTube needs you to sign in again.");
  // The two videos are read back after the failure, so a fetch that throws must not clear or
  // overwrite what was stored.
  EXPECT_EQ(ask("youtube_results", {{"refresh", false}}).structured->at("videos").size(), 2u);
  const ToolResult passed = ask("run_brain", {{"runtime", "builtin"}});
  EXPECT_TRUE(passed.ok) << passed.text;
}

}  // namespace
}  // namespace brevanto
