// The four Remix tools through the registry, on a generate center whose pod is played
// by the RunPod and ComfyUI stand-ins: remix_setup's model sets and cloud, remix_run's
// values, files and refusals (checked before anything is sent) and its job answer,
// face_refine and keep_others with their refusals, their passes started as steps of
// the center and followed under generate_status; generate_run on a ready pod answers
// the job itself.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <limits>
#include <thread>

#include <QSettings>
#include <QTest>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowRunner.h"
#include "generate/PodManager.h"
#include "generate/ReadyPod.h"
#include "generate/RemixFakes.h"
#include "support/GenerationStandIns.h"
#include "support/MediaFiles.h"
#include "support/TaskTesting.h"
#include "tools/AgentBudget.h"
#include "tools/ComfyTools.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// The graph has two nodes: 1 loads the file given for the flow's first input, and 2 saves output 0
// of node 1. So `inputs` must hold at least one entry, and that first one should be the video.
Json flowJson(const std::string& id, const Json& sets, double seconds, const Json& inputs, const Json& extra = {}) {
  Json f = {{"id", id},
            {"title", id},
            {"summary", "s"},
            {"category", "remix"},
            {"symbol", "s"},
            {"licence", {{"name", "MIT"}}},
            {"modelSets", sets},
            {"output", "video"},
            {"estimatedSeconds", seconds},
            {"inputs", inputs},
            {"graph",
             {{"1", {{"class_type", "LoadVideo"}, {"inputs", {{"file", {{"$in", inputs[0]["key"]}}}}}}},
              {"2", {{"class_type", "SaveVideo"}, {"inputs", {{"video", {"1", 0}}}}}}}}};
  // The default `extra` is null and is skipped. An object replaces whole top-level keys, as with
  // postStep for the face refiner; nested objects aren't merged.
  if (extra.is_object()) f.update(extra);
  return f;
}

Json input(const std::string& key, const std::string& kind) { return {{"key", key}, {"label", key}, {"kind", kind}}; }

// One model file for each of these sets.
Json modelSetsOf(const std::vector<std::string>& names) {
  // Starts as an object, so that no names give {} and not null.
  Json sets = Json::object();
  for (const std::string& name : names)
    sets[name] =
        Json::array({{{"folder", "checkpoints"}, {"url", "https://huggingface.co/m/" + name + ".safetensors"}}});
  return sets;
}

// The Remix flows (Wan with passes, SCAIL without), the face refiner and a plain flow.
Json remixCatalog(bool withScail = true, bool withRefiner = true) {
  const Json remixInputs = Json::array({input("video", "video"), input("image", "image"), input("prompt", "text"),
                                        input("passes", "number"), input("points", "points")});
  // The seconds show up in remix_run's note as whole minutes: 150 is 2.5 minutes and is told as 3,
  // and SCAIL's 59.9 is told as 1. Changing them changes the texts expected below.
  Json flows = Json::array({flowJson("remix-wan", {"wan"}, 150, remixInputs)});
  if (withScail)
    flows.push_back(
        flowJson("remix-scail", {"scail"}, 59.9,
                 Json::array({input("video", "video"), input("image", "image"), input("points", "points")})));
  if (withRefiner)
    flows.push_back(flowJson("faceRefine", {"face"}, 1, Json::array({input("clip", "video")}), {{"postStep", true}}));
  // "interp" has files but no flow that names it; remix_setup adds it for smoothing.
  return {{"version", 4}, {"modelSets", modelSetsOf({"wan", "scail", "face", "interp"})}, {"flows", flows}};
}

// A second of 160 × 120 video at 25 a second: a bright green "face" on brown.
fs::path clip(const fs::path& file) {
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0x604020:s=160x120:r=25", "-vf",
                   "format=yuv420p,drawbox=x=40:y=30:w=40:h=50:color=0x00ff00:t=fill", "-frames:v", "25", "-c:v",
                   "libx264", file.string()});
  return file;
}

class RemixToolsTest : public testing::ToolsTest {
 protected:
  // The agents' spending is kept in static state, so it is cleared before and after each test, or
  // one test's cost would count against the next one's cap.
  void SetUp() override {
    ToolsTest::SetUp();
    AgentBudget::resetForTesting();
    tools(remixCatalog());
  }
  void TearDown() override {
    AgentBudget::resetForTesting();
    // A keep-others pass may still be waiting in a mask function for this flag. It has to be set
    // before the steps are cancelled, or that thread would keep sleeping.
    release->store(true);
    // The runner's and the steps' work ends before the stand-ins go.
    pod.center->cancelSteps();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !pod.center->runner().job() || pod.center->runner().job()->finishedAt.has_value(); }, 20000));
  }

  // Puts a catalogue on the current center and builds a new registry. Tests call it again in
  // mid-test to change the catalogue; the pod, its account and its record stay as they are. The
  // services are mostly getters that read the fixture when called, so they follow a center or pod
  // manager that was replaced.
  void tools(const Json& catalog) {
    pod.center->catalog().setCatalogDocument(FlowCatalog::Document::fromJson(catalog));
    // A short poll keeps the waits in these tests short.
    pod.center->runner().setPollInterval(std::chrono::milliseconds(20));
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    // Takes the place of the entry under the same name that toolFamilies made, so the generate
    // tools work on this fixture's pod and not on the host's.
    e.families["generateTools"] = [this](ToolRegistry&) {
      ComfyToolServices s;
      s.catalog = [this] { return &pod.center->catalog(); };
      s.runner = [this] { return &pod.center->runner(); };
      s.settings = [this] { return pod.settings.get(); };
      s.pods = [this] { return pod.pods.get(); };
      s.center = [this] { return pod.center.get(); };
      s.takeInProgress = [this] { return recording; };
      s.faces = [] { return std::make_shared<testing::GreenBoxFaces>(); };
      // Copies `masks` when asked, so a test can replace the function after the registry is built.
      s.personMasks = [this] { return masks; };
      return generateTools(host, s);
    };
    // The pod tools on the same RunPod account, telling the pod manager as the program's do.
    e.families["comfyTools"] = [this](ToolRegistry&) {
      ComfyToolServices s;
      s.runPod = [this] {
        RunPod::Environment r;
        r.graphQLHost = r.restHost = pod.service.address();
        r.apiKey = [] { return std::optional<std::string>("rp_key"); };
        return r;
      };
      s.podAddressForm = [this] { return pod.service.address("/{pod}-{port}"); };
      s.pods = [this] { return pod.pods.get(); };
      return comfyTools(host, s);
    };
    // The agents' budget as the program holds costed calls to it.
    e.estimateCost = [this](std::string tool, Json arguments) -> QCoro::Task<double> {
      PricingSources sources;
      sources.pods = [this]() -> const PodManager* { return pod.pods.get(); };
      sources.catalog = [this]() -> const FlowCatalogStore* { return &pod.center->catalog(); };
      co_return co_await estimateCost(host, std::move(tool), std::move(arguments), std::move(sources));
    };
    // The cap is read from the pod's settings, the same ones in which the budget test sets
    // kSpendCapKey.
    e.requireRoom = [this](double cost) { AgentBudget::requireRoom(cost, *pod.settings); };
    e.spend = AgentBudget::spend;
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }

  // An answer without data becomes an empty object, so the waiting loops can ask contains() of it
  // at any time.
  Json status() { return call("generate_status", Json::object()).structured.value_or(Json::object()); }
  void deletePod() {
    // The coroutine reaches `this` through a temporary lambda that lives only to the end of this
    // statement, so the task is run here and not kept for later.
    testing::runTask([this]() -> QCoro::Task<bool> {
      co_await pod.pods->deletePod(std::string("asked"));
      co_return true;
    }());
  }

  testing::ReadyPod pod;
  bool recording = false;
  // Lets a held keep-others pass go on.
  std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
  // By default no one is found in any frame. A test that wants to hold a pass replaces this before
  // it calls keep_others.
  KeepOthersVideo::PersonMasks masks = [](const KeepOthersMath::Frame&, std::int64_t, std::int64_t) {
    return std::vector<KeepOthersMath::Mask>{};
  };
};

TEST_F(RemixToolsTest, TheRemixToolsFlagsAndRequiredArguments) {
  struct Flags {
    const char* name;
    bool confirm, remote;
    std::vector<std::string> required;
  };
  const Flags table[] = {{"remix_setup", true, true, {}},
                         {"remix_run", false, false, {"video", "character"}},
                         {"face_refine", false, false, {"video"}},
                         {"keep_others", false, false, {"video", "reference"}}};
  // All four start something, so none may be listed as read-only; only remix_setup, which rents a
  // pod, asks for confirmation. The required arguments are compared in order.
  for (const Flags& f : table) {
    const AgentTool* tool = registry().tool(f.name);
    ASSERT_NE(tool, nullptr) << f.name;
    EXPECT_FALSE(tool->readOnly) << f.name;
    EXPECT_EQ(tool->confirm, f.confirm) << f.name;
    EXPECT_EQ(tool->remote, f.remote) << f.name;
    EXPECT_EQ(tool->required, f.required) << f.name;
  }
  const Json schema = registry().tool("remix_run")->inputSchema();
  EXPECT_EQ(schema["properties"]["engine"]["enum"], Json::array({"wan", "scail"}));
  EXPECT_EQ(schema["properties"]["size"]["enum"], Json::array({"480p", "720p"}));
  EXPECT_EQ(schema["properties"]["passes"]["type"], "integer");
}

// The pod tools declare themselves for remote callers, and the registry keeps them on
// this computer all the same, as it does open_comfyui.
TEST_F(RemixToolsTest, ThePodToolsStayOnThisComputerWhateverTheirFamilySays) {
  const struct {
    const char* name;
    bool readOnly, confirm;
  } table[] = {{"comfy_status", true, false},
               {"runpod_account", true, false},
               {"runpod_start_comfyui", false, true},
               {"runpod_stop_pod", false, true}};
  // The family is asked directly, without the registry, to see what the tools say of themselves.
  // Its size is checked first because the loop reads both lists by the same index.
  const std::vector<AgentTool> family = comfyTools(host);
  ASSERT_EQ(family.size(), std::size(table));
  for (std::size_t i = 0; i < family.size(); ++i) {
    EXPECT_EQ(family[i].name, table[i].name);
    EXPECT_TRUE(family[i].remote) << table[i].name;
    // The same tool as the registry lists it: only `remote` differs from what the family declared,
    // while readOnly and confirm match the table.
    const AgentTool* listed = registry().tool(table[i].name);
    ASSERT_NE(listed, nullptr) << table[i].name;
    EXPECT_FALSE(listed->remote) << table[i].name;
    EXPECT_EQ(listed->readOnly, table[i].readOnly) << table[i].name;
    EXPECT_EQ(listed->confirm, table[i].confirm) << table[i].name;
  }
  ASSERT_NE(registry().tool("open_comfyui"), nullptr);
  EXPECT_FALSE(registry().tool("open_comfyui")->remote);
}

// What remix_setup installs for its arguments, on which cloud; a pod already there is
// answered again and nothing more is rented.
TEST_F(RemixToolsTest, RemixSetupInstallsTheModelSetsItsArgumentsAskFor) {
  // The arguments are good and no pod is there, so the recording alone is what stops the call.
  recording = true;
  EXPECT_EQ(call("remix_setup", Json::object()).text, "Not while a take is recording.");
  EXPECT_TRUE(pod.account->createBodies().empty()) << "nothing rented while recording";
  recording = false;
  struct Case {
    Json arguments;
    std::string sets;
    std::string cloud;
  };
  // The face set comes first, then the engines, then interp for smoothing. No engines and an empty
  // list both mean wan. Face refining and smoothing are on unless set to false, and the cloud is
  // the secure one unless community is asked for.
  const Case cases[] = {
      {Json::object(), "face,wan,interp", "SECURE"},
      {{{"engines", Json::array()}}, "face,wan,interp", "SECURE"},
      {{{"engines", {"scail", "wan"}}, {"smooth", false}}, "face,scail,wan", "SECURE"},
      {{{"face_refine", false}, {"community", true}}, "wan,interp", "COMMUNITY"},
  };
  std::size_t made = 0;
  for (const Case& c : cases) {
    const ToolResult started = call("remix_setup", c.arguments);
    ASSERT_TRUE(started.ok) << c.arguments.dump() << ": " << started.text;
    EXPECT_EQ(started.structured->at("note"),
              "Billing has started. Setup takes about 6\u20137 minutes; then use remix_run.");
    EXPECT_EQ(started.structured->at("id"), pod.pods->record()->id);
    // The count goes up by one for each case, which shows that this call rented exactly one pod
    // and that the repeated call of the case before rented none.
    ASSERT_EQ(pod.account->createBodies().size(), ++made) << c.arguments.dump();
    const Json body = pod.account->createBodies().back();
    EXPECT_EQ(body["env"]["MODEL_SETS"], c.sets) << c.arguments.dump();
    EXPECT_EQ(body["cloudType"], c.cloud) << c.arguments.dump();
    // Asked again while the pod is there: its object, no note, nothing more rented.
    const ToolResult again = call("remix_setup", {{"engines", {"scail"}}});
    ASSERT_TRUE(again.ok) << again.text;
    EXPECT_FALSE(again.structured->contains("note"));
    EXPECT_EQ(again.structured->at("id"), pod.pods->record()->id);
    EXPECT_EQ(pod.account->createBodies().size(), made);
    // Without this the next case would be answered with this pod, and its own sets and cloud would
    // never be sent.
    deletePod();
    ASSERT_FALSE(pod.pods->record());
  }
}

// The Remix pod stopped or deleted through runpod_stop_pod is no longer the Remix
// pod: generate_status shows none, its state file is gone, and remix_setup rents a
// new one billed from now. Another pod stopped so leaves the Remix pod as it was.
TEST_F(RemixToolsTest, APodStoppedOrDeletedByItsIdIsNoLongerTheRemixPod) {
  const fs::path state = pod.dir / "support" / "remix-pod.json";
  // A pod on the same account that the pod manager has no record of. It is stopped in the first
  // round and deleted in the second.
  pod.account->addPod("other7", "Brevanto ComfyUI");
  ASSERT_TRUE(pod.start());
  for (const bool deleting : {false, true}) {
    SCOPED_TRACE(deleting ? "deleted" : "stopped");
    // Read again in each round, because the second round works on the pod that remix_setup rented
    // at the end of the first.
    const std::string id = pod.pods->record()->id;
    ASSERT_TRUE(fs::exists(state));
    const ToolResult other = call("runpod_stop_pod", {{"id", "other7"}, {"delete", deleting}});
    ASSERT_TRUE(other.ok) << other.text;
    EXPECT_EQ(status().at("pod").at("id"), id) << "another pod leaves the Remix pod alone";
    EXPECT_EQ(status().at("pod").at("status"), "Ready");

    const ToolResult stopped = call("runpod_stop_pod", {{"id", id}, {"delete", deleting}});
    ASSERT_TRUE(stopped.ok) << stopped.text;
    EXPECT_FALSE(pod.pods->record());
    EXPECT_FALSE(pod.pods->server());
    EXPECT_FALSE(fs::exists(state));
    // Compared whole, so no id or cost of the old pod may linger beside the status.
    EXPECT_EQ(status().at("pod"), Json({{"status", "No pod"}}));

    const ToolResult again = call("remix_setup", Json::object());
    ASSERT_TRUE(again.ok) << again.text;
    EXPECT_NE(again.structured->at("id"), id);
    // The new pod's record starts at nothing spent; what the old pod cost isn't carried over.
    EXPECT_EQ(again.structured->at("spent"), 0);
    EXPECT_EQ(again.structured->at("note"),
              "Billing has started. Setup takes about 6\u20137 minutes; then use remix_run.");
    // The next round expects the status "Ready" from its start, so the new pod's set-up is waited
    // for here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pod.pods->phase().kind == PodManager::Phase::Kind::ready; }, 10000));
  }
}

// A pod is billed from the moment it is rented: none for an engine the catalogue has no
// flow for, and none that would install nothing.
TEST_F(RemixToolsTest, RemixSetupRentsNothingThatCouldNotRemix) {
  // The catalogue lacks the SCAIL flow but still has its model set, so it is the missing flow that
  // refuses the call.
  tools(remixCatalog(false));
  EXPECT_EQ(call("remix_setup", {{"engines", {"scail"}}}).text,
            "Remix (remix-scail) isn't in this app's flow catalog.");
  Json bare = remixCatalog(true, false);
  // The flows still name their sets, but the sets have no files, and there is no face refiner to
  // add one.
  bare["modelSets"] = Json::object();
  tools(bare);
  const std::string nothing = "This app's flow catalog has nothing for Remix to install, so no pod was rented.";
  EXPECT_EQ(call("remix_setup", Json::object()).text, nothing) << "the engine's sets and FILM's download nothing";
  EXPECT_EQ(call("remix_setup", {{"engines", {"scail"}}, {"smooth", false}}).text, nothing);
  // Covers all three refusals above, which ran against the same account.
  EXPECT_TRUE(pod.account->createBodies().empty());
  EXPECT_FALSE(pod.pods->record());
  bare["packs"] = {{"interp", Json::array({{{"repo", "https://github.com/a/frames"}}})}};
  // The catalogue holds a document made from the earlier value, so a change to `bare` only counts
  // once it is handed over again.
  tools(bare);
  EXPECT_TRUE(call("remix_setup", Json::object()).ok) << "a node pack is something to install";
  ASSERT_EQ(pod.account->createBodies().size(), 1u);
  // One set with something to install is enough for the pod to be rented, and wan is still named
  // although it has no files. The face set is left out because this catalogue has no refiner.
  EXPECT_EQ(pod.account->createBodies().back()["env"]["MODEL_SETS"], "wan,interp");
}

// remix_setup is priced at the new pod's set-up: an agent over the budget rents
// nothing; once the person approves more it rents, and a start that then fails is
// given back.
TEST_F(RemixToolsTest, RemixSetupIsHeldToTheAgentsBudget) {
  const auto assistant = ToolCallContext::assistant();
  // The hourly rate for 390 seconds, or 6.5 minutes, which lies within the 6 to 7 minutes that the
  // note gives for a set-up.
  const double setup = AgentBudget::kSecureRatePerHour * 390 / 3600;
  // Just below the price of about $0.06, so the first call is refused for want of room and nothing
  // is booked.
  pod.settings->set(AgentBudget::kSpendCapKey, 0.05);
  const std::string refused = call("remix_setup", Json::object(), assistant).text;
  EXPECT_TRUE(refused.starts_with("This would cost about $0.06 and the agent budget has $0.05 left of $0.05"))
      << refused;
  EXPECT_TRUE(pod.account->createBodies().empty());
  EXPECT_EQ(AgentBudget::spent(), 0);
  // The cap now leaves plenty of room, so this call gets past the budget and fails in the tool
  // itself.
  recording = true;
  pod.settings->set(AgentBudget::kSpendCapKey, 2.0);
  EXPECT_EQ(call("remix_setup", Json::object(), assistant).text, "Not while a take is recording.");
  EXPECT_EQ(AgentBudget::spent(), 0) << "a failed start is given back";
  recording = false;
  ASSERT_TRUE(call("remix_setup", Json::object(), assistant).ok);
  EXPECT_NEAR(AgentBudget::spent(), setup, 1e-12);
  EXPECT_EQ(pod.account->createBodies().size(), 1U);
  // Succeeds with the pod that is already there, so the estimate for it has to be nothing: the
  // total still equals one set-up.
  ASSERT_TRUE(call("remix_setup", Json::object(), assistant).ok);
  EXPECT_NEAR(AgentBudget::spent(), setup, 1e-12) << "a pod already there costs no set-up";
}

// remix_run's refusals, each before anything is sent or started.
TEST_F(RemixToolsTest, RemixRunRefusesBeforeAnythingIsSent) {
  const fs::path project = demo();
  fs::create_directories(project / "assets");
  const fs::path video = clip(project / "assets" / "dance.mp4");
  { std::ofstream(project / "assets" / "hero.png") << "P"; }
  // A complete call whose paths are relative to the project. Each case below replaces one argument
  // of it, so the refusal can only be about that one.
  const Json ok = {{"video", "assets/dance.mp4"}, {"character", "assets/hero.png"}, {"project", project.string()}};
  const auto with = [&](Json extra) {
    Json a = ok;
    a.update(extra);
    return a;
  };
  // Even a complete call needs a pod. One is started next, so that the cases after it are about
  // their arguments.
  EXPECT_EQ(call("remix_run", ok).text, "There's no Remix pod; start one with remix_setup.");
  ASSERT_TRUE(pod.start({"wan"}));
  const std::string pointsSentence = "\u201Cpoints\u201D should be pixel points like [[416, 240]].";
  const std::string passesSentence = "\u201Cpasses\u201D should be 1 to 20.";
  // Passes are tried just outside both ends of 1 to 20 and at infinity. A point must be two finite
  // numbers, so three numbers or a NaN are refused, and so is a word in place of the list. A path
  // that leads out of the project is answered like a missing file.
  const struct {
    Json arguments;
    std::string text;
  } cases[] = {
      {with({{"video", "assets/none.mp4"}}), "No file at assets/none.mp4."},
      {with({{"character", "../../outside.png"}}), "No file at ../../outside.png."},
      {with({{"passes", 0}}), passesSentence},
      {with({{"passes", 21}}), passesSentence},
      {with({{"passes", std::numeric_limits<double>::infinity()}}), passesSentence},
      {with({{"points", {{10, 20, 30}}}}), pointsSentence},
      {with({{"points", {{"10", 20}}}}), pointsSentence},
      {with({{"points", {{10, std::numeric_limits<double>::quiet_NaN()}}}}), pointsSentence},
      {with({{"points", "centre"}}), pointsSentence},
  };
  // Infinity and NaN exist only in values built in memory; dump() writes them as null, so a
  // failure message shows null for those cases.
  for (const auto& c : cases) EXPECT_EQ(call("remix_run", c.arguments).text, c.text) << c.arguments.dump();
  EXPECT_FALSE(pod.center->runner().job()) << "no job was started";
  // Checked once after the whole table, since a single upload by any case would leave a request
  // here.
  EXPECT_TRUE(pod.service.requestsTo(pod.comfyPrefix() + "/upload/image").empty()) << "nothing was uploaded";

  // The pod stays as it was and only the catalogue changes, so the refusal comes from the missing
  // flow.
  tools(remixCatalog(false));
  EXPECT_EQ(call("remix_run", with({{"engine", "scail"}})).text,
            "Remix (remix-scail) isn't in this app's flow catalog.");
  EXPECT_FALSE(pod.center->runner().job());
  (void)video;
}

// A swap on the ready pod answers its job at once: the points as given, the minutes
// a pass, no token; the scail flow gets no passes; a second run waits its turn.
TEST_F(RemixToolsTest, RemixRunAnswersItsJobOnTheRemixPod) {
  // The face set is there too, so that the pod has what the face pass after a swap needs.
  ASSERT_TRUE(pod.start({"wan", "face"}));
  const fs::path video = clip(dir / "dance.mp4");
  { std::ofstream(dir / "hero.png") << "P"; }
  const Json points = Json::array({Json::array({416, 240})});
  // 2.7 passes lie within 1 to 20 and are accepted although the schema says integer. `server` asks
  // for the local one, and the answer below shows that it is not followed.
  const ToolResult started = call("remix_run", {{"video", video.string()},
                                                {"character", (dir / "hero.png").string()},
                                                {"passes", 2.7},
                                                {"points", points},
                                                {"server", "local"}});
  ASSERT_TRUE(started.ok) << started.text;
  const Json& job = *started.structured;
  EXPECT_EQ(job["flow"], "remix-wan");
  EXPECT_FALSE(job["id"].get<std::string>().empty());
  EXPECT_TRUE(job.contains("status") && job.contains("running") && job.contains("percent") && job.contains("seconds"));
  EXPECT_EQ(job["points"], points);
  EXPECT_EQ(job["note"], "Started. Follow with generate_status; about 3 min a pass once models are loaded.");
  EXPECT_EQ(job["server"], pod.pods->server()->label) << "the Remix pod, whatever `server` says";
  // An empty token would be found at position 0 of any text and fail the check, so only a real one
  // is looked for.
  if (const auto token = pod.pods->server()->token; token && !token->empty()) {
    EXPECT_EQ(started.text.find(*token), std::string::npos) << "the pod's token never in an answer";
  }
  ASSERT_TRUE(pod.center->runner().job());
  EXPECT_EQ(pod.center->runner().job()->id, job["id"]);
  EXPECT_EQ(pod.center->runningSteps(), 1U) << "the passes after the swap wait for it";

  const bool underWay = pod.center->runner().job()->underWay();
  const ToolResult second =
      call("remix_run", {{"video", video.string()}, {"character", (dir / "hero.png").string()}, {"points", points}});
  if (underWay) {
    EXPECT_FALSE(second.ok) << "one job at a time";
  }
  // The passes that wait for the swap are cancelled and its job is seen to end first, because the
  // SCAIL run would otherwise be refused as a second job.
  pod.center->cancelSteps();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pod.center->runner().job()->underWay(); }, 20000));

  // 99 passes would be refused for Wan. The SCAIL flow has no such input, so the value must not
  // matter.
  const ToolResult scail = call("remix_run", {{"video", video.string()},
                                              {"character", (dir / "hero.png").string()},
                                              {"engine", "scail"},
                                              {"points", points},
                                              {"passes", 99}});
  ASSERT_TRUE(scail.ok) << "SCAIL takes no passes, so none is checked: " << scail.text;
  EXPECT_EQ(scail.structured->at("note"),
            "Started. Follow with generate_status; about 1 min a pass once models are loaded.");
}

// A swap that ends on the pod is followed by its passes: no keep-others when asked
// for none, then the face sharpened beside the swap's video, under faceRefine.
TEST_F(RemixToolsTest, ASwapIsFollowedByTheFacePassOnThePod) {
  ASSERT_TRUE(pod.start({"wan", "face"}));
  // Plays the pod's ComfyUI: it knows the two node classes of flowJson's graph, and node 2, the
  // one that saves, reports made.mp4, the same name as in echoAs. The swap and the face pass both
  // run on this script.
  testing::ComfyRunScript script;
  script.objectInfo = {{"LoadVideo", testing::comfyNode({"file"})}, {"SaveVideo", testing::comfyNode({"video"})}};
  script.echoUploadsEnding = ".mp4";
  script.echoAs = "made.mp4";
  script.outputs = parseJson(R"({"2": {"gifs": [{"filename": "made.mp4", "subfolder": "", "type": "output"}]}})");
  testing::scriptComfyRuns(pod.service, pod.comfyPrefix(), script);
  const fs::path video = clip(dir / "dance.mp4");
  { std::ofstream(dir / "hero.png") << "P"; }
  const ToolResult started = call("remix_run", {{"video", video.string()},
                                                {"character", (dir / "hero.png").string()},
                                                {"prompt", "A knight"},
                                                {"passes", 1},
                                                {"points", {{416, 240}}},
                                                {"keep_others", false}});
  ASSERT_TRUE(started.ok) << started.text;
  // Kept outside the wait so that a timeout can print the last status seen.
  Json seen;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        seen = status();
        // Ends the wait as soon as the job stops in any state but "Done", and doesn't sit out the
        // 25 seconds. The wait can therefore succeed after a failure, and the checks below have to
        // tell the two apart.
        const bool failed =
            seen.contains("job") && !seen["job"]["running"].get<bool>() && seen["job"]["status"] != "Done";
        return failed || (seen.contains("faceRefine") && seen["faceRefine"]["status"] == "Done");
      },
      25000))
      << seen.dump();
  EXPECT_FALSE(seen.contains("keepOthers")) << "keep_others: false";
  // The swap's own job, among the last ones, gave the video the face pass sharpened.
  Json swap;
  for (const Json& job : seen["recent"])
    if (job["id"] == started.structured->at("id")) swap = job;
  ASSERT_EQ(swap["status"], "Done") << seen.dump();
  const fs::path swapped = swap["outputs"][0].get<std::string>();
  EXPECT_EQ(seen["faceRefine"]["source"], swapped.string());
  // The sharpened file lies beside the swap's video under the same stem: x.mp4 gives x-sharp.mp4.
  EXPECT_EQ(seen["faceRefine"]["output"], (swapped.parent_path() / (swapped.stem().string() + "-sharp.mp4")).string());
  EXPECT_TRUE(fs::exists(seen["faceRefine"]["output"].get<std::string>()));
}

// generate_run on the ready pod answers the job object too, not a run of its own.
TEST_F(RemixToolsTest, GenerateRunOnTheReadyPodAnswersTheJob) {
  ASSERT_TRUE(pod.start({"wan"}));
  const fs::path video = clip(dir / "dance.mp4");
  { std::ofstream(dir / "hero.png") << "P"; }
  // Files and inputs go by the flow's own keys here, so the picture is "image", where remix_run
  // calls it "character".
  const ToolResult started =
      call("generate_run", {{"flow", "remix-wan"},
                            {"files", {{"video", video.string()}, {"image", (dir / "hero.png").string()}}},
                            {"inputs", {{"points", {{1, 2}, {3, 4, 5}}}}}});
  ASSERT_TRUE(started.ok) << started.text;
  EXPECT_EQ(started.structured->at("flow"), "remix-wan");
  EXPECT_EQ(started.structured->at("id"), pod.center->runner().job()->id);
  EXPECT_FALSE(started.structured->contains("started"));
  // The points come back as they were given, even one of three numbers, which remix_run would
  // refuse.
  EXPECT_EQ(started.structured->at("points"), Json::parse("[[1, 2], [3, 4, 5]]"));
  EXPECT_EQ(status()["job"]["id"], pod.center->runner().job()->id);
}

// A pod an earlier run of the program left is taken over by the first remix_run that
// finds it not ready: its set-up is followed, and once it is ready the swap runs on it.
TEST_F(RemixToolsTest, RemixRunTakesOverThePodFromLastTime) {
  // What an earlier run would have left on disk. The account gets a pod with the same id below, so
  // the new manager's record points at a pod that exists.
  PodManager::Record record;
  record.id = "left1";
  record.createdAt = record.lastActivity = std::chrono::system_clock::now();
  record.sets = {"wan", "face"};
  fs::create_directories(pod.dir / "support");
  writeFileAtomically(pod.dir / "support" / "remix-pod.json", record.toJson().dump());
  pod.account->addPod(record.id, "brevanto-remix");
  // The center works on a reference to the pod manager, so it has to go before the manager is
  // replaced, and a new one is made once the new manager stands.
  pod.center.reset();
  // Built after the state file is written: this manager finds the pod through that file, which is
  // why its phase is "found" without anything being started.
  pod.pods = std::make_unique<PodManager>(
      pod.dir / "support" / "remix-pod.json", [] { return std::optional<std::string>("#!/bin/bash\n"); },
      std::vector<std::chrono::seconds>{}, testing::standInRunPodAPI(pod.service), pod.settings.get(),
      PodManager::Secrets{}, testing::quickPodTiming(), [this] { return pod.service.address("/{pod}-{port}"); });
  pod.center = std::make_unique<GenerateCenter>(*pod.pods, false, pod.dir / "support", pod.settings.get());
  // The catalogue and the poll interval were set on the old center, so the new one needs them
  // again.
  tools(remixCatalog());
  ASSERT_EQ(pod.pods->phase().kind, PodManager::Phase::Kind::found);

  const fs::path video = clip(dir / "dance.mp4");
  { std::ofstream(dir / "hero.png") << "P"; }
  const Json arguments = {{"video", video.string()},
                          {"character", (dir / "hero.png").string()},
                          {"prompt", "A knight"},
                          {"passes", 1},
                          {"points", {{416, 240}}}};
  // This call is refused and yet has an effect: it starts the following of the pod's set-up,
  // without which the wait below would run out. No job is queued for later, so the same call is
  // made again once the pod is ready.
  const ToolResult waiting = call("remix_run", arguments);
  EXPECT_TRUE(waiting.text.starts_with("The pod isn't ready: ")) << waiting.text;
  EXPECT_FALSE(pod.center->runner().job());
  ASSERT_TRUE(QTest::qWaitFor([&] { return pod.pods->phase().kind == PodManager::Phase::Kind::ready; }, 20000))
      << "the pod's set-up is followed: " << pod.pods->statusText();
  const ToolResult started = call("remix_run", arguments);
  ASSERT_TRUE(started.ok) << started.text;
  EXPECT_EQ(started.structured->at("server"), pod.pods->server()->label);
  // The pod was put on the account directly, so even one entry here would mean that a new pod was
  // rented.
  EXPECT_TRUE(pod.account->createBodies().empty()) << "nothing more was rented";
  pod.center->cancelSteps();
}

// face_refine's refusals, then a pass through the echoing refiner into "-sharp.mp4",
// followed under faceRefine.
TEST_F(RemixToolsTest, FaceRefineChecksThePodAndSharpensOnIt) {
  const fs::path video = clip(dir / "swap.mp4");
  const std::string models = "The pod wasn't set up with the face refiner's models (face); start one with remix_setup.";
  // A value that isn't text counts as no video at all, while text that names no file is told back
  // in the answer.
  EXPECT_EQ(call("face_refine", {{"video", 5}}).text, "No video.");
  EXPECT_EQ(call("face_refine", {{"video", "/nowhere/swap.mp4"}}).text, "No file at /nowhere/swap.mp4.");
  EXPECT_EQ(call("face_refine", {{"video", video.string()}}).text, models) << "no pod";
  ASSERT_TRUE(pod.start({"wan"}));
  EXPECT_EQ(call("face_refine", {{"video", video.string()}}).text, models) << "a pod without the face set";
  // Having no pod and having a pod without the face set get the same answer, as both are mended by
  // remix_setup.
  deletePod();
  tools(remixCatalog(true, false));
  // No pod is there at this point either, yet the answer is about the catalogue, so that check
  // comes before the one for the pod.
  EXPECT_EQ(call("face_refine", {{"video", video.string()}}).text, "This app's flow catalog has no face refiner.");
  tools(remixCatalog());
  ASSERT_TRUE(pod.start({"wan", "face"}));
  EXPECT_FALSE(pod.center->faceRefine().get()) << "nothing started by a refusal";

  testing::ComfyRunScript script;
  script.objectInfo = {{"LoadVideo", testing::comfyNode({"file"})}, {"SaveVideo", testing::comfyNode({"video"})}};
  script.echoUploadsEnding = ".mp4";
  script.echoAs = "refined.mp4";
  script.outputs = parseJson(R"({"2": {"gifs": [{"filename": "refined.mp4", "subfolder": "", "type": "output"}]}})");
  testing::scriptComfyRuns(pod.service, pod.comfyPrefix(), script);
  const ToolResult started = call("face_refine", {{"video", video.string()}});
  ASSERT_TRUE(started.ok) << started.text;
  // Compared whole: unlike remix_run, the answer has no job id, and the pass is followed under its
  // own name in generate_status.
  EXPECT_EQ(*started.structured,
            (Json{{"flow", "faceRefine"}, {"note", "Started. Follow with generate_status (faceRefine)."}}));
  // Sent straight after the start, while the first pass is still at work, so it must be turned
  // away and not queued.
  EXPECT_EQ(call("face_refine", {{"video", video.string()}}).text,
            "A generation is running; wait for it (generate_status).");
  Json seen;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        seen = status();
        // Waits until the status is none of the three stages of a running pass, so a failure ends
        // the wait as well; the check for "Done" tells which it was. If a stage is renamed, this
        // list has to follow.
        return seen.contains("faceRefine") && seen["faceRefine"]["status"] != "Following the face" &&
               seen["faceRefine"]["status"] != "Sharpening the face on the GPU" &&
               seen["faceRefine"]["status"] != "Putting the face back";
      },
      25000))
      << seen.dump();
  EXPECT_EQ(seen["faceRefine"]["status"], "Done") << seen.dump();
  EXPECT_EQ(seen["faceRefine"]["output"], (dir / "swap-sharp.mp4").string());
  // The result keeps the width of the clip it was made from.
  EXPECT_EQ(testing::ffprobe(dir / "swap-sharp.mp4", {"-show_streams"})["streams"][0]["width"], 160);
}

// keep_others: both videos or nothing; one pass at a time, replaced by the next once
// it has ended.
TEST_F(RemixToolsTest, KeepOthersRunsOnePassAtATime) {
  const fs::path swapped = clip(dir / "swap.mp4");
  const fs::path reference = clip(dir / "filmed.mp4");
  // An empty path counts as one not passed, so this answer differs from that for a path without a
  // file.
  EXPECT_EQ(call("keep_others", {{"video", swapped.string()}, {"reference", ""}}).text,
            "Pass both the swapped video and its reference.");
  EXPECT_EQ(call("keep_others", {{"video", swapped.string()}, {"reference", "/nowhere.mp4"}}).text,
            "No file at /nowhere.mp4.");
  // Holds the pass until the flag is set, so it is sure to be running when the second call comes.
  // The function has its own copy of the shared pointer and doesn't reach into the fixture. No new
  // registry is needed, since `masks` is read when a pass is started.
  masks = [release = release](const KeepOthersMath::Frame&, std::int64_t, std::int64_t) {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::vector<KeepOthersMath::Mask>{};
  };
  // Only the first point is a pair of numbers. The other two don't stop the pass from starting,
  // whereas remix_run refuses a call for one bad point.
  const Json arguments = {
      {"video", swapped.string()}, {"reference", reference.string()}, {"points", {{0.5, 0.5}, {1, 2, 3}, {"a", 1}}}};
  const ToolResult started = call("keep_others", arguments);
  ASSERT_TRUE(started.ok) << started.text;
  EXPECT_EQ(*started.structured,
            (Json{{"note", "Started on this computer. Follow with generate_status (keepOthers)."}}));
  EXPECT_EQ(status()["keepOthers"]["source"], swapped.string());
  EXPECT_EQ(call("keep_others", arguments).text, "Keep others is already running; wait for it (generate_status).");
  // From here on the mask function returns at once, also for the pass started at the end of this
  // test.
  release->store(true);
  Json seen;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        seen = status();
        // The percentage is only shown while a pass runs, so its absence marks the end, however
        // the pass came out.
        return seen.contains("keepOthers") && !seen["keepOthers"].contains("percent");
      },
      20000))
      << seen.dump();
  // No mask was ever returned for a person, and the pass ends as skipped, with the reason after
  // the colon.
  EXPECT_TRUE(seen["keepOthers"]["status"].get<std::string>().starts_with("Skipped: ")) << seen.dump();
  // A skipped pass has ended too, so it doesn't block the next one. This one may still be running
  // when the test is over; TearDown cancels it.
  const ToolResult again = call("keep_others", {{"video", swapped.string()}, {"reference", reference.string()}});
  EXPECT_TRUE(again.ok) << again.text;
}

}  // namespace
}  // namespace brevanto
