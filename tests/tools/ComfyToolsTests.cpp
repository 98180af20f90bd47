// comfy_status and runpod_account through the registry, against the ComfyUI and
// RunPod stand-ins: the server named as "local", a pod id or an address, and the
// account with its pods; neither is offered to outside agents.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <QCoro/QCoroTimer>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <QSettings>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "generate/ComfyUIBridge.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowDependencies.h"
#include "generate/FlowRunner.h"
#include "generate/PodManager.h"
#include "generate/ReadyPod.h"
#include "generate/ScriptedFetcher.h"
#include "generate/SongResult.h"
#include "generate/WorkflowService.h"
#include "support/GenerationStandIns.h"
#include "support/MediaFiles.h"
#include "support/TaskTesting.h"
#include "tools/AgentBudget.h"
#include "tools/ComfyTools.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

using testing::RunPodScript;
using testing::ServiceStandIn;

class ComfyToolsTest : public testing::ToolsTest {
 protected:
  void SetUp() override {
    // The base comes first because it prepares the host that the tool families below are built
    // over.
    ToolsTest::SetUp();
    service = std::make_unique<ServiceStandIn>();
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    // This entry replaces the "comfyTools" family among those from toolFamilies; the other
    // families stay as they were made.
    e.families["comfyTools"] = [this](ToolRegistry&) {
      ComfyToolServices services;
      services.runPod = [this] {
        RunPod::Environment r;
        r.graphQLHost = service->address();
        r.restHost = service->address();
        // Reads the fixture's member when asked, so a test can set `key` after the registry is
        // built and the next call sees it.
        r.apiKey = [this] { return key; };
        return r;
      };
      // {pod} and {port} are filled in for each pod: abc123 on 8188 is reached at
      // /proxy/abc123-8188, so that is the prefix a test has to script.
      services.podAddressForm = [this] { return service->address("/proxy/{pod}-{port}"); };
      return comfyTools(host, services);
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }

  // Plays both services by path: /graphql and /v1/pods for RunPod, and a prefix for each ComfyUI.
  // It keeps the requests it received, which lets a test show that a refusal sent nothing.
  std::unique_ptr<ServiceStandIn> service;
  // Empty means that the person has no RunPod key, the state in which a test starts.
  std::optional<std::string> key;

  // RunPod and the pods' proxy on the stand-in, with the key "rp_key".
  std::shared_ptr<LiveRunPodAPI> podAPI() {
    // The address is copied into the callback, but the pod form below reads the fixture, so the
    // API must not be used after the test ends. Here pods sit directly under the root, without the
    // "/proxy" of SetUp: pod1x1 answers at /pod1x1-8188.
    const std::string rest = service->address();
    return std::make_shared<LiveRunPodAPI>(
        [rest] {
          RunPod::Environment e;
          e.restHost = rest;
          e.apiKey = [] { return std::optional<std::string>("rp_key"); };
          return e;
        },
        [this] { return service->address("/{pod}-{port}"); });
  }

  // The flow tools over a catalog of this document, a runner whose jobs go below the
  // test's folder, and these settings.
  struct FlowTools {
    // Holds the document given to the constructor as its built-in flows, and keeps its own data
    // under the test's support folder.
    FlowCatalogStore catalog;
    FlowRunner runner;
    // Null until a test sets it, which generate_status reports as "No pod". The callback returns
    // the current pointer, so setting it later needs no new registry.
    PodManager* pods = nullptr;
    // The callbacks capture `this`, the test and the settings, and the registry keeps them after
    // the constructor returns. The object must therefore stay where it is, and both it and the
    // settings must exist for as long as the tools are called.
    FlowTools(ComfyToolsTest& test, const Json& document, Settings& settings)
        : catalog({.applicationSupport = test.dir / "support", .builtIn = QByteArray::fromStdString(document.dump())},
                  false) {
      runner.setApplicationSupport(test.dir / "support");
      // Twenty milliseconds between polls, so a scripted run is seen to finish almost at once.
      runner.setPollInterval(std::chrono::milliseconds(20));
      ToolRegistry::Environment e;
      e.families = toolFamilies(test.host);
      e.families["generateTools"] = [this, &test, &settings](ToolRegistry&) {
        ComfyToolServices services;
        services.catalog = [this] { return &catalog; };
        services.runner = [this] { return &runner; };
        services.settings = [&settings] { return &settings; };
        services.pods = [this] { return pods; };
        // The person's RunPod key is the test's `key`: none unless a test sets one.
        services.runPod = [&test] {
          RunPod::Environment r;
          r.apiKey = [&test] { return test.key; };
          return r;
        };
        return generateTools(test.host, services);
      };
      test.registry_ = std::make_unique<ToolRegistry>(std::move(e));
    }
  };
};

TEST_F(ComfyToolsTest, TheStatusOfAPodsComfyUIOrOfAnAddress) {
  // Two node classes, one of them SaveVideo, and a queue with three waiting. These come back below
  // as nodes 2, videoNodes true and pending 3.
  testing::scriptComfy(*service, "/proxy/abc123-8188", {"KSampler", "SaveVideo"}, 0, 3);
  const ToolResult pod = call("comfy_status", {{"server", "abc123"}});
  ASSERT_TRUE(pod.ok) << pod.text;
  EXPECT_EQ(pod.structured->at("server"), "RunPod abc123");
  EXPECT_EQ(pod.structured->at("version"), "0.3.40");
  EXPECT_EQ(pod.structured->at("nodes"), 2);
  EXPECT_EQ(pod.structured->at("videoNodes"), true);
  EXPECT_EQ(pod.structured->at("pending"), 3);

  // A second server with KSampler alone: without a node that saves video, videoNodes must be
  // false.
  testing::scriptComfy(*service, "/own", {"KSampler"});
  const ToolResult address = call("comfy_status", {{"server", service->address("/own")}});
  ASSERT_TRUE(address.ok) << address.text;
  EXPECT_EQ(address.structured->at("videoNodes"), false);

  // A new pod answers 502 until ComfyUI is up. The body isn't JSON either, and the sentence has to
  // come from the status and the path, not from a parse error.
  service->json("/proxy/new1-8188/system_stats", "starting", 502);
  EXPECT_EQ(call("comfy_status", {{"server", "new1"}}).text,
            "ComfyUI isn't answering yet (502 on /system_stats); a new pod can take several minutes.");
  // Counted before the odd name is passed and again afterwards: an argument that is neither local,
  // a pod id nor a URL must be turned down before a request is sent.
  const std::size_t before = service->requests().size();
  const ToolResult odd = call("comfy_status", {{"server", "../../x"}});
  EXPECT_FALSE(odd.ok);
  EXPECT_EQ(odd.text, "Pass local, a RunPod pod id, or a URL.");
  EXPECT_EQ(service->requests().size(), before);

  // Both tools only read, yet neither is offered to remote agents, because the answers describe
  // the person's own servers and account.
  for (const char* name : {"comfy_status", "runpod_account"}) {
    const AgentTool* tool = registry().tool(name);
    ASSERT_NE(tool, nullptr) << name;
    EXPECT_FALSE(tool->remote) << name;
    EXPECT_TRUE(tool->readOnly) << name;
  }
}

TEST_F(ComfyToolsTest, TheRunPodAccountWithItsPodsOrTheSentenceForNoKey) {
  // RunPod is fully scripted before the first call, so the refusal that follows can only come from
  // the missing key. The empty request list shows that RunPod wasn't asked.
  testing::scriptRunPod(*service, 25.5, 0.34, Json::array({testing::runPodPod("p1", "comfy", "RUNNING")}));
  EXPECT_EQ(call("runpod_account", Json::object()).text,
            "Add your RunPod API key in Settings \u203A AI \u203A ComfyUI.");
  EXPECT_TRUE(service->requests().empty());
  // The same registry is used again; the key is read anew by the next call.
  key = "rp_key";
  const ToolResult account = call("runpod_account", Json::object());
  ASSERT_TRUE(account.ok) << account.text;
  EXPECT_EQ(account.structured->at("balance"), 25.5);
  EXPECT_EQ(account.structured->at("spendPerHour"), 0.34);
  // The whole array is compared, so a field added to a pod's entry fails here as well. The url
  // comes from the address form set in SetUp, with the pod's id and port 8188 filled in.
  EXPECT_EQ(account.structured->at("pods"), Json::array({{{"id", "p1"},
                                                          {"name", "comfy"},
                                                          {"status", "RUNNING"},
                                                          {"gpu", "RTX 4090"},
                                                          {"perHour", 0.69},
                                                          {"comfyui", true},
                                                          {"url", service->address("/proxy/p1-8188")}}}));
}

// What RunPod answers is passed on only as far as it can be read: an answer that
// can't be read fails the call (an agent is never told "no pods" while pods may
// bill), and a figure RunPod gave as no finite number of 0 or more is null, never 0.
TEST_F(ComfyToolsTest, AnAnswerRunPodGaveThatCantBeReadFailsTheAccountAndOddFiguresAreNull) {
  key = "rp_key";
  // A reader that recurses without a limit could exhaust the stack on nesting this deep. It must
  // end in the same sentence as any other unreadable answer.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // A readable account and, below, a readable list of pods: each case pairs one of them with one
  // bad answer, so the refusal can be traced to that answer.
  const std::string myself = R"({"data": {"myself": {"clientBalance": 25.5, "currentSpendPerHr": 0.34}}})";
  const std::string listed = Json::array({testing::runPodPod("p1", "comfy", "RUNNING")}).dump();
  const std::string unexpected = "RunPod answered in a way Brevanto didn't expect.";
  struct Case {
    const char* what;
    std::string account, pods;
  };
  // The last case is valid JSON of the wrong shape: the pods are expected as a bare array, and an
  // object around it counts as unreadable, not as an empty list.
  for (const Case& c : std::vector<Case>{{"a page, not JSON", "<html>502 Bad Gateway</html>", listed},
                                         {"an account nested 100,000 deep", deep, listed},
                                         {"a GraphQL error", R"({"errors": [{"message": "no"}]})", listed},
                                         {"pods as text", myself, "garbage"},
                                         {"pods nested 100,000 deep", myself, deep},
                                         {"pods in an object", myself, R"({"pods": []})"}}) {
    SCOPED_TRACE(c.what);
    service->json("/graphql", c.account);
    service->json("/v1/pods", c.pods);
    const ToolResult account = call("runpod_account", Json::object());
    EXPECT_FALSE(account.ok);
    EXPECT_EQ(account.text, unexpected);
  }

  // Readable answers with three odd figures: a negative cost, a negative balance and a spend
  // written as text. The text "0.34" isn't converted to a number.
  Json pods = parseJson(listed);
  pods[0]["costPerHr"] = -0.69;
  service->json("/graphql", R"({"data": {"myself": {"clientBalance": -5, "currentSpendPerHr": "0.34"}}})");
  service->json("/v1/pods", pods.dump());
  const ToolResult account = call("runpod_account", Json::object());
  ASSERT_TRUE(account.ok) << account.text;
  // at() throws if the name is absent, so this also checks that the figure is present as null and
  // not left out.
  EXPECT_EQ(account.structured->at("balance"), Json(nullptr));
  EXPECT_EQ(account.structured->at("spendPerHour"), Json(nullptr));
  EXPECT_EQ(account.structured->at("pods").at(0).at("perHour"), Json(nullptr));
}

// The flow tools over a catalog of one opt-in flow, run on the ComfyUI stand-in.
TEST_F(ComfyToolsTest, FlowsRunThroughTheToolsAndOptInLicencesAreAskedFirst) {
  // An ini file in the test's own folder keeps the person's real settings out of the test and
  // accepted licences out of the next one.
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  // The opt-in licence is what makes the first run stop and ask. With no model sets the flow asks
  // for no models, and "$in" marks where the uploaded picture's name goes in the graph.
  const Json flow = parseJson(R"({"id": "look", "title": "Film look", "summary": "s", "category": "look",
    "symbol": "film", "licence": {"name": "Model-Licence", "optIn": true, "note": "No faces of others."},
    "modelSets": [], "output": "image", "estimatedSeconds": 150,
    "inputs": [{"key": "image", "label": "Photo", "kind": "image"}],
    "graph": {"1": {"class_type": "LoadImage", "inputs": {"image": {"$in": "image"}}}}})");
  const Json doc = {{"version", 2}, {"modelSets", Json::object()}, {"flows", Json::array({flow})}};
  FlowTools flowTools(*this, doc, settings);
  FlowRunner& runner = flowTools.runner;
  FlowCatalogStore& catalog = flowTools.catalog;
  // The scripted server knows LoadImage, reports a.png as the output of node 1 and hands over its
  // contents, which is as much as a run needs from start to finish.
  testing::ComfyRunScript script;
  script.objectInfo = {{"LoadImage", testing::comfyNode({"image"})}};
  script.outputs = parseJson(R"({"1": {"images": [{"filename": "a.png", "type": "output"}]}})");
  script.files = {{"a.png", "PNG"}};
  testing::scriptComfyRuns(*service, "/c", script);
  const std::string photo = (dir / "photo.png").string();
  std::ofstream(photo) << "P";

  EXPECT_EQ(call("generate_flows", Json::object()).structured->at(0).at("id"), "look");
  const Json run = {{"flow", "look"}, {"files", {{"image", photo}}}, {"server", service->address("/c")}};
  // The question comes before anything is run, and the sentence tells the agent how to repeat the
  // call once the person has agreed.
  EXPECT_EQ(call("generate_run", run).text,
            "\u201CFilm look\u201D uses a model under the Model-Licence licence, which is opt-in: No faces of others. "
            "Ask the person; if they agree, call generate_run again with accept_licence: true.");
  EXPECT_EQ(call("generate_run", {{"flow", "nope"}}).text, "No flow nope; see generate_flows.");
  // With the licence accepted, the next obstacle is the file: a picture that isn't there is named
  // by its path and nothing starts.
  Json missing = run;
  missing["accept_licence"] = true;
  missing["files"]["image"] = (dir / "gone.png").string();
  EXPECT_EQ(call("generate_run", missing).text, "No file at " + (dir / "gone.png").string() + ".");

  Json accepted = run;
  accepted["accept_licence"] = true;
  const ToolResult started = call("generate_run", accepted);
  ASSERT_TRUE(started.ok) << started.text;
  // The estimate of 150 seconds is 2.5 minutes, told as "about 3 min".
  EXPECT_EQ(started.structured->at("note"),
            "Started. Follow with generate_status; about 3 min a pass once models are loaded.");
  // accept_licence counts for that one call only. The settings still call for consent, so the next
  // run has to ask again.
  EXPECT_TRUE(FlowLicences{settings}.needsAcceptance(catalog.flows().at(0).licence))
      << "a call's acceptance isn't kept";
  // generate_run returns while the job is still going. qWaitFor keeps the event loop turning,
  // which the runner needs to poll and download, and gives up after 20 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return runner.job() && runner.job()->finishedAt; }, 20000));
  // Kept as a value of its own, since the ToolResult it is taken from is gone at the end of the
  // statement.
  const Json status = *call("generate_status", Json::object()).structured;
  EXPECT_EQ(status["job"]["status"], "Done");
  EXPECT_EQ(status["job"]["outputs"].size(), 1u);
  // The job is already done by now, and cancelling still succeeds with the usual sentence.
  EXPECT_EQ(call("generate_cancel", Json::object()).text,
            "Cancelled. The pod keeps running until it's idle for 10 minutes.");
}

// A picture flow with no pod to run on says where it can run: on a pod made with the
// person's RunPod key, which goes in Settings › AI, or on a ComfyUI server they name.
TEST_F(ComfyToolsTest, APictureFlowWithoutAPodSaysWhereTheKeyGoesOrWhichServersItRunsOn) {
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  // A licence without optIn, so the call isn't stopped by the licence question and gets as far as
  // asking where to run.
  const Json flow = parseJson(R"({"id": "look", "title": "Film look", "summary": "s", "category": "look",
    "symbol": "film", "licence": {"name": "MIT"}, "modelSets": [], "output": "image", "estimatedSeconds": 150,
    "inputs": [{"key": "image", "label": "Photo", "kind": "image"}],
    "graph": {"1": {"class_type": "LoadImage", "inputs": {"image": {"$in": "image"}}}}})");
  const Json doc = {{"version", 2}, {"modelSets", Json::object()}, {"flows", Json::array({flow})}};
  FlowTools flowTools(*this, doc, settings);
  const std::string photo = (dir / "photo.png").string();
  // The picture exists, so a missing file can't be the reason for the refusal.
  std::ofstream(photo) << "P";
  // No `server` is given and FlowTools has no pod manager, which leaves the flow with nowhere to
  // run.
  const Json run = {{"flow", "look"}, {"files", {{"image", photo}}}};
  const struct {
    const char* name;
    std::optional<std::string> key;
    std::string text;
  } cases[] = {
      {"no key", std::nullopt,
       "\u201CFilm look\u201D runs on a GPU: add your RunPod key in Settings \u203A AI and a pod is made for it, or "
       "pass `server`: \"local\" for ComfyUI on this computer, or a ComfyUI server's address."},
      {"a key", "rp_key",
       "\u201CFilm look\u201D runs on a GPU: start a pod with remix_setup, or pass `server`: \"local\" for ComfyUI "
       "on this computer, or a ComfyUI server's address."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tools read the key through FlowTools' callback on the next call, so one registry serves
    // both cases: without a key the person is sent to Settings, with one the agent is sent to
    // remix_setup.
    key = c.key;
    const ToolResult refused = call("generate_run", run);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, c.text);
  }
}

TEST_F(ComfyToolsTest, FilesInsideTheProjectAndTheIngredientsSheetsChecks) {
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  // Accepted beforehand, so none of the calls below can end at a licence question in place of the
  // check it is meant for.
  FlowLicences{settings}.accept("MIT");
  // Both flows share a title, so the refusals name "Outfit swap" for either. They differ in the id
  // and in `assist`, which is set on the sheet input of "swap" only and is what lets a flow take
  // ingredients.
  const auto flowWith = [](const std::string& id, const std::string& assist) {
    Json f = parseJson(R"({"title": "Outfit swap", "summary": "s", "category": "look", "symbol": "film",
      "licence": {"name": "MIT"}, "modelSets": [], "output": "image", "estimatedSeconds": 59.9,
      "inputs": [{"key": "sheet", "label": "Sheet", "kind": "image"}],
      "graph": {"1": {"class_type": "LoadImage", "inputs": {"image": {"$in": "sheet"}}}}})");
    f["id"] = id;
    if (!assist.empty()) f["inputs"][0]["assist"] = assist;
    return f;
  };
  const Json doc = {{"version", 2},
                    {"modelSets", Json::object()},
                    {"flows", Json::array({flowWith("swap", "ingredients"), flowWith("plain", "")})}};
  FlowTools flowTools(*this, doc, settings);
  FlowRunner& runner = flowTools.runner;
  testing::ComfyRunScript script;
  script.objectInfo = {{"LoadImage", testing::comfyNode({"image"})}};
  testing::scriptComfyRuns(*service, "/c", script);
  const auto project = demo("Talk.brevn");
  std::filesystem::create_directories(project / "assets");
  // A single letter, not picture data. The file serves as an outfit that exists and as a
  // ready-made sheet, and it is also the person that can't be read as a picture.
  std::ofstream(project / "assets" / "sheet.png") << "S";
  const std::string server = service->address("/c");

  struct Case {
    const char* name;
    Json arguments;
    std::string refusal;
  };
  // The cases also fix the order of the checks. /x.png doesn't exist, yet the call without consent
  // is told about consent, and the one with "hat" about the slot: who is shown and where it goes
  // are settled before files are looked up. None of the cases names a server, so they are refused
  // before the question of where to run.
  const std::vector<Case> cases = {
      {"a sheet flow without its sheet",
       {{"flow", "swap"}},
       "\u201COutfit swap\u201D needs `ingredients` (a person, and optionally an outfit, a prop and a place) or a "
       "ready-made sheet in files.sheet."},
      {"ingredients for a flow without a sheet",
       {{"flow", "plain"}, {"ingredients", {{"person", "/x.png"}}}},
       "\u201COutfit swap\u201D doesn't take ingredients; see its inputs in generate_flows."},
      {"no consent",
       {{"flow", "swap"}, {"ingredients", {{"person", "/x.png"}}}},
       "Only the person themself or someone who agreed can be in it, never a public figure. Ask the person; if they "
       "confirm, call generate_run again with person_agreed: true."},
      {"ingredients as null",
       {{"flow", "swap"}, {"ingredients", nullptr}, {"person_agreed", true}},
       "`ingredients` is an object: {person, outfit, prop, place}."},
      {"an unknown slot",
       {{"flow", "swap"}, {"ingredients", {{"hat", "/x.png"}}}, {"person_agreed", true}},
       "No ingredient slot \u201Chat\u201D: use person, outfit, prop or place."},
      {"a missing picture",
       {{"flow", "swap"},
        {"ingredients", {{"person", {{"path", "gone.png"}}}}},
        {"person_agreed", true},
        {"project", project.string()}},
       "No file at gone.png."},
      {"ingredients without a person",
       {{"flow", "swap"},
        {"ingredients", {{"outfit", "assets/sheet.png"}}},
        {"person_agreed", true},
        {"project", project.string()}},
       "\u201Cingredients\u201D need a person."},
      {"a person that isn't a picture",
       {{"flow", "swap"},
        {"ingredients", {{"person", {{"path", "assets/sheet.png"}, {"label", "me"}}}}},
        {"person_agreed", true},
        {"project", project.string()}},
       "\u201Cperson\u201D isn't a picture Brevanto can read."},
      {"a relative path outside any file",
       {{"flow", "plain"}, {"files", {{"sheet", "assets/none.png"}}}, {"project", project.string()}},
       "No file at assets/none.png."},
  };
  // A failed case is reported by its name and the loop goes on, so one changed sentence doesn't
  // hide the others.
  for (const Case& c : cases) EXPECT_EQ(call("generate_run", c.arguments).text, c.refusal) << c.name;

  // A sheet inside the project, numbers and blanks among the files ignored.
  const ToolResult started =
      call("generate_run", {{"flow", "swap"},
                            {"files", {{"sheet", " assets/sheet.png\n"}, {"count", 3}, {"blank", "  "}}},
                            {"inputs", {{"points", {{416, 240}}}}},
                            {"project", project.string()},
                            {"server", server}});
  // The sheet's path has a space before it and a line break after it, and is relative; it is
  // trimmed and then looked up in the project. A sheet given in `files` needs no ingredients and
  // no person_agreed.
  ASSERT_TRUE(started.ok) << started.text;
  // Points passed in `inputs` come back in the answer, so the agent can check which ones were
  // used.
  EXPECT_EQ(started.structured->at("points"), parseJson("[[416, 240]]"));
  // 59.9 seconds is told as a whole minute.
  EXPECT_EQ(started.structured->at("note"),
            "Started. Follow with generate_status; about 1 min a pass once models are loaded.");
  ASSERT_TRUE(QTest::qWaitFor([&] { return runner.job() && runner.job()->finishedAt; }, 20000));
  // The number 3 and the blank text stood beside the sheet in `files`; a second upload would mean
  // that one of them had been taken for a file.
  const auto uploads = service->requestsTo("/c/upload/image");
  ASSERT_EQ(uploads.size(), 1u) << "only the sheet is uploaded";
  EXPECT_NE(uploads[0].body.find("filename=\"sheet.png\""), std::string::npos);

  // Pictures by slot are laid out on a sheet that goes in the sheet input's place.
  QImage face(40, 60, QImage::Format_RGB32);
  // A real picture this time, unlike sheet.png, since laying out a sheet has to decode it.
  face.fill(Qt::red);
  ASSERT_TRUE(face.save(QString::fromStdString((project / "assets" / "me.png").string())));
  const ToolResult laid = call("generate_run", {{"flow", "swap"},
                                                {"ingredients", {{"person", "assets/me.png"}}},
                                                {"inputs", {{"prompt", "me dancing"}}},
                                                {"person_agreed", true},
                                                {"project", project.string()},
                                                {"server", server}});
  ASSERT_TRUE(laid.ok) << laid.text;
  // Uploads are counted from the start of the test, so the sheet made from the ingredients is the
  // second one. The job itself needn't finish for this check.
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->requestsTo("/c/upload/image").size() == 2; }, 20000));
  const std::string body = service->requestsTo("/c/upload/image")[1].body;
  // The sheet is uploaded under a made-up name: the flow's id, "-sheet-" and eight capital hex
  // digits, as in swap-sheet-0A1B2C3D.png. The person's own me.png isn't what is sent.
  EXPECT_TRUE(std::regex_search(body, std::regex("filename=\"swap-sheet-[0-9A-F]{8}\\.png\""))) << body.substr(0, 300);
}

TEST_F(ComfyToolsTest, APlainComfyPodIsStartedStoppedAndDeletedByItsId) {
  testing::scriptRunPod(*service, 10, 0, Json::array());
  key = "rp_key";
  // `secure` becomes the cloudType SECURE in the request checked below.
  const ToolResult started = call("runpod_start_comfyui", {{"secure", true}});
  ASSERT_TRUE(started.ok) << started.text;
  EXPECT_EQ(started.structured->at("note"),
            "Billing has started. ComfyUI answers at the url once it's up; stop it with runpod_stop_pod.");
  // The last request under /v1/pods is the one that made the pod, so its body shows what was
  // rented: the name, the graphics card and the kind of cloud.
  const Json body = Json::parse(service->requestsTo("/v1/pods").back().body);
  EXPECT_EQ(body.at("name"), "Brevanto ComfyUI");
  EXPECT_EQ(body.at("gpuTypeIds"), Json::array({"NVIDIA GeForce RTX 4090"}));
  EXPECT_EQ(body.at("cloudType"), "SECURE");
  EXPECT_TRUE(call("runpod_stop_pod", {{"id", "newpod1"}}).ok);
  // Requests are matched by the start of their path, so calls to a single pod are found under
  // /v1/pods too, with the newest at the back.
  EXPECT_EQ(service->requestsTo("/v1/pods").back().target, "/v1/pods/newpod1/stop");
  // The same tool with `delete` set sends a DELETE in place of a stop: a stopped pod still exists,
  // a deleted one doesn't.
  EXPECT_TRUE(call("runpod_stop_pod", {{"id", "newpod1"}, {"delete", true}}).ok);
  EXPECT_EQ(service->requestsTo("/v1/pods").back().method, "DELETE");
  // An id becomes part of the request's path, where "a/../b" would point somewhere else, so only
  // letters and digits are accepted.
  EXPECT_EQ(call("runpod_stop_pod", {{"id", "a/../b"}}).text,
            "\u201Ca/../b\u201D isn't a RunPod pod id: those are letters and digits.");
}

TEST_F(ComfyToolsTest, GenerateStatusListsAFinishedSongsMasteredTakes) {
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  const Json doc = {{"version", 2}, {"modelSets", Json::object()}, {"flows", Json::array()}};
  FlowTools flowTools(*this, doc, settings);
  // The runner decides where a job's files go. The takes have to lie in that folder, because the
  // song's description is saved and looked for beside them.
  const std::filesystem::path folder = flowTools.runner.jobFolder("5ong0001");
  std::filesystem::create_directories(folder);
  // Lengths of two and three seconds tell the takes apart in the answer, so swapped takes would
  // show.
  const auto a = testing::makeTone(folder / "song-take-a_00001_.flac", 2, 48000, 2, "flac");
  const auto b = testing::makeTone(folder / "song-take-b_00001_.flac", 3, 48000, 2, "flac");
  SongResult::Made made;
  made.lyrics = "[Verse]\nStay";
  made.style = "Pop";
  made.voice = "Female";
  made.language = "English";
  made.bpm = 100;
  made.key = "C major";
  made.title = "Night drive";
  // Stores the words and the title next to the takes. The job set below carries neither, so the
  // title and lyrics in the answer must have been read back from this folder.
  made.save(folder);
  FlowRunner::Job job;
  job.id = "5ong0001";
  job.flowID = "song";
  job.phase = FlowRunner::Job::Phase::done;
  job.files = {a, b};
  // Puts a finished job in place without running one, so no server is needed.
  flowTools.runner.setJob(job);

  const ToolResult status = call("generate_status", Json::object());
  ASSERT_TRUE(status.ok) << status.text;
  const Json song = status.structured->at("song");
  EXPECT_EQ(song["job"], "5ong0001");
  ASSERT_EQ(song["takes"].size(), 2u) << song.dump();
  EXPECT_EQ(song["takes"][0]["take"], "A");
  // The path is that of the mastered copy, not the FLAC the job lists: the take's file name
  // without its extension, followed by "-mastered.m4a".
  EXPECT_EQ(song["takes"][0]["path"], (folder / "song-take-a_00001_-mastered.m4a").string());
  // AAC is coded in frames of a fixed size, so the mastered copy may differ from the tone by a
  // small fraction of a second.
  EXPECT_NEAR(song["takes"][0]["seconds"].get<double>(), 2.0, 0.05);
  EXPECT_NEAR(song["takes"][1]["seconds"].get<double>(), 3.0, 0.05);
  EXPECT_EQ(song["title"], "Night drive");
  EXPECT_EQ(song["lyrics"], "[Verse]\nStay");
  // No caption was saved with the song, and the answer leaves the name out; it isn't sent as an
  // empty text.
  EXPECT_FALSE(song.contains("caption"));
  EXPECT_EQ(status.structured->at("note"), "Two takes are ready. Ask which to keep; save it with save_song_take.");
  // Probes the file itself: the second take must really have been encoded as AAC, not merely given
  // the .m4a ending.
  EXPECT_EQ(testing::probeAudio(folder / "song-take-b_00001_-mastered.m4a").codec, "aac");

  // A job of another flow reports no song.
  job.flowID = "image";
  // The folder, the files and the finished phase stay as they were. Only the flow's id changes, so
  // the id alone decides whether a song is reported.
  flowTools.runner.setJob(job);
  EXPECT_FALSE(call("generate_status", Json::object()).structured->contains("song"));
}

// generate_status answers a job of this run from its record on the board, the one
// the windows read: its phase or sentence, its percentage and its files.
TEST_F(ComfyToolsTest, GenerateStatusAnswersTheCurrentJobFromItsRecordOnTheBoard) {
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  const Json doc = {{"version", 2}, {"modelSets", Json::object()}, {"flows", Json::array()}};
  FlowTools flowTools(*this, doc, settings);
  JobBoard board;
  // The board is attached before the first job is set, so that job's record is there when the test
  // looks it up.
  flowTools.runner.setBoard(&board);
  FlowRunner::Job job;
  job.id = "0a1b2c3d";
  job.flowID = "image";
  job.title = "Picture";
  job.phase = FlowRunner::Job::Phase::rendering;
  job.progress = 0.4;
  job.stage = "Sampling";
  flowTools.runner.setJob(job);
  // A failed call is recorded as a test failure and gives an empty object, so the checks that
  // follow report mismatches and don't throw.
  const auto answered = [&] {
    const ToolResult status = call("generate_status", Json::object());
    EXPECT_TRUE(status.ok) << status.text;
    return status.structured.value_or(Json::object()).value("job", Json::object());
  };
  // The same rounding to whole percent that the answer is expected to use: a fraction of 0.4 gives
  // 40, and a record without a fraction counts as 0.
  const auto percentOf = [](const Job& record) {
    return static_cast<long long>(std::lround(record.fraction.value_or(0) * 100));
  };

  // Records are found by kind and id: "flow" with the job's own id.
  auto record = board.latest("flow", job.id);
  ASSERT_TRUE(record);
  Json j = answered();
  EXPECT_EQ(j["status"], record->phase);
  // Checked against the record and also against the plain word, since two equal but wrong values
  // would pass the first check alone. While rendering, the status is the server's stage.
  EXPECT_EQ(j["status"], "Sampling");
  EXPECT_EQ(j["percent"], percentOf(*record));
  EXPECT_EQ(j["percent"], 40);
  EXPECT_EQ(j["running"], true);
  EXPECT_EQ(j["stage"], "Sampling");
  EXPECT_EQ(j["id"], job.id);
  EXPECT_EQ(j["flow"], "image");

  job.phase = FlowRunner::Job::Phase::done;
  job.progress = 1.0;
  job.files = {dir / "out.png"};
  flowTools.runner.setJob(job);
  // Looked up again after the job changed, so that the record and the answer describe the same
  // moment.
  record = board.latest("flow", job.id);
  j = answered();
  EXPECT_EQ(record->state, Job::State::succeeded);
  EXPECT_EQ(j["status"], "Done");
  EXPECT_EQ(j["running"], false);
  EXPECT_EQ(j["percent"], percentOf(*record));
  EXPECT_EQ(j["outputs"], record->result);
  // out.png was never written, so the status lists the files the job names without checking that
  // they exist.
  EXPECT_EQ(j["outputs"], Json::array({(dir / "out.png").string()}));
  // The job still has "Sampling" as its stage; the answer drops it once the job is over.
  EXPECT_FALSE(j.contains("stage"));

  FlowRunner::Job failing;
  // A new id, so this job gets a record of its own and doesn't continue the finished one.
  failing.id = "0a1b2c3e";
  failing.flowID = "image";
  failing.phase = FlowRunner::Job::Phase::queued;
  flowTools.runner.setJob(failing);
  EXPECT_EQ(answered()["status"], board.latest("flow", failing.id)->phase);
  failing.phase = FlowRunner::Job::Phase::failed;
  failing.message = "The server ran out of memory.";
  flowTools.runner.setJob(failing);
  record = board.latest("flow", failing.id);
  j = answered();
  EXPECT_EQ(record->state, Job::State::failed);
  // For a failed job the status is the failure's sentence, not a phase, so an agent can pass on
  // the reason from one field.
  EXPECT_EQ(j["status"], record->failure);
  EXPECT_EQ(j["status"], "The server ran out of memory.");
  EXPECT_EQ(j["running"], false);
}

TEST_F(ComfyToolsTest, GenerateStatusShowsThePodAndCancelDeletesIt) {
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  const Json doc = {{"version", 2}, {"modelSets", Json::object()}, {"flows", Json::array()}};
  FlowTools flowTools(*this, doc, settings);
  // Without a pod manager the pod part is this one field and nothing else.
  EXPECT_EQ(call("generate_status", Json::object()).structured->at("pod"), Json({{"status", "No pod"}}));

  auto account = testing::scriptRunPodAccount(*service);
  // RunPod must know the same id that the saved record names, or there would be nothing there for
  // the cancel to delete.
  account->addPod("found7", "brevanto-remix-12345678");
  PodManager::Record r;
  r.id = "found7";
  r.ratePerHour = 0.44;
  r.createdAt = r.lastActivity = std::chrono::system_clock::now() - std::chrono::hours(1);
  r.sets = {"wan"};
  r.secure = false;
  std::filesystem::create_directories(dir / "support");
  // Written before the manager is made: a record already in its file is how the manager learns of
  // a pod from an earlier run. Saved afterwards, the file would describe a pod it had never heard
  // of.
  writeFileAtomically(dir / "support" / "remix-pod.json", r.toJson().dump());
  auto api = podAPI();
  PodManager pods(dir / "support" / "remix-pod.json", {}, {}, api, &settings, {}, {});
  // The callback hands out this pointer on the next call; the registry made by FlowTools stays in
  // use.
  flowTools.pods = &pods;
  const Json pod = call("generate_status", Json::object()).structured->at("pod");
  EXPECT_EQ(pod.at("status"), "A pod from last time is still running");
  EXPECT_EQ(pod.at("id"), "found7");
  EXPECT_EQ(pod.at("perHour"), 0.44);
  // The record names no graphics card, so the answer gives an empty text and doesn't invent one.
  EXPECT_EQ(pod.at("gpu"), "");
  // The model sets come from the saved record, which is what a run would need in order to know
  // whether this pod suits its flow.
  EXPECT_EQ(pod.at("sets"), Json::array({"wan"}));
  EXPECT_EQ(pod.at("cap"), 3);
  EXPECT_FALSE(pod.contains("deletesWhenIdleAt")) << "only a ready pod deletes itself when idle";

  const ToolResult cancelled = call("generate_cancel", {{"delete_pod", true}});
  ASSERT_TRUE(cancelled.ok) << cancelled.text;
  EXPECT_EQ(cancelled.text, "Cancelled; the pod is deleted and nothing more is billed.");
  // The pod has to go in three places: the manager's state, RunPod's list and the file. A file
  // left behind would bring the deleted pod back as one "from last time" at the next start.
  EXPECT_EQ(call("generate_status", Json::object()).structured->at("pod").at("status"), "No pod");
  EXPECT_TRUE(account->pods().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "support" / "remix-pod.json"));
  EXPECT_EQ(call("generate_cancel", {{"delete_pod", true}}).text,
            "Cancelled; the pod is deleted and nothing more is billed.")
      << "with no pod there is nothing more to bill";
}

TEST_F(ComfyToolsTest, AFlowThatNeedsAPodRentsOneOnceRunsOnItAndLeavesItIdle) {
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  // The model set is what ties this flow to a pod: it can only run where "vae-set" has been
  // downloaded.
  const Json flow = parseJson(R"({"id": "look", "title": "Film look", "summary": "s", "category": "look",
    "symbol": "film", "licence": {"name": "MIT"}, "modelSets": ["vae-set"], "output": "image",
    "estimatedSeconds": 30, "inputs": [{"key": "image", "label": "Photo", "kind": "image"}],
    "graph": {"1": {"class_type": "LoadImage", "inputs": {"image": {"$in": "image"}}}}})");
  // The set's link is only passed on to the pod, which is scripted here, so nothing is downloaded.
  const Json doc = {
      {"version", 9},
      {"modelSets", {{"vae-set", Json::array({{{"folder", "vae"}, {"url", "https://huggingface.co/v"}}})}}},
      {"flows", Json::array({flow})}};
  RunPodScript script;
  // What the pod reports on its way up. It counts as ready only at the last line, which gives the
  // test a stretch of time in which a run must still be refused.
  script.statusLines = {"booting", "downloading models 1/1", "ready"};
  auto account = testing::scriptRunPodAccount(*service, script);
  testing::ComfyRunScript comfy;
  comfy.objectInfo = {{"LoadImage", testing::comfyNode({"image"})}};
  comfy.outputs = parseJson(R"({"1": {"images": [{"filename": "a.png", "type": "output"}]}})");
  comfy.files = {{"a.png", "PNG"}};
  testing::scriptComfyRuns(*service, "/pod1x1-8188", comfy);
  auto api = podAPI();
  // Five-millisecond steps bring the pod to ready within the test's wait.
  PodManager::Timing timing;
  timing.tick = std::chrono::milliseconds(5);
  timing.statusEvery = std::chrono::milliseconds(5);
  // The start-up script comes from a callback, and the last argument must build the same addresses
  // as podAPI(), so that the manager and the flows talk to the same scripted pod.
  PodManager pods(
      dir / "support" / "remix-pod.json", [] { return std::optional<std::string>("#!/bin/bash\n"); }, {}, api,
      &settings, {}, timing, [this] { return service->address("/{pod}-{port}"); });
  GenerateCenter center(pods, false, dir / "support", &settings);
  // Replaces the center's catalog with the one flow under test.
  center.catalog().setCatalogDocument(FlowCatalog::Document::fromJson(doc));
  center.runner().setPollInterval(std::chrono::milliseconds(20));
  key = "rp_key";
  // Built by hand and not with FlowTools, because the catalog and the runner have to be the
  // center's. The center itself isn't handed to the tools here. That gives the two-step way: one
  // call rents the pod, and a later one runs the flow.
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  e.families["generateTools"] = [&](ToolRegistry&) {
    ComfyToolServices services;
    services.runPod = [this] {
      RunPod::Environment r;
      r.restHost = service->address();
      r.apiKey = [this] { return key; };
      return r;
    };
    services.catalog = [&] { return &center.catalog(); };
    services.runner = [&] { return &center.runner(); };
    services.settings = [&] { return &settings; };
    services.pods = [&] { return &pods; };
    return generateTools(host, services);
  };
  registry_ = std::make_unique<ToolRegistry>(std::move(e));
  const std::string photo = (dir / "photo.png").string();
  std::ofstream(photo) << "P";
  const Json run = {{"flow", "look"}, {"files", {{"image", photo}}}};

  // There is no pod yet, so this call rents one and says so. The flow isn't queued, and the caller
  // has to ask again when the pod is ready.
  const ToolResult first = call("generate_run", run);
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_TRUE(first.structured->at("pod").at("note").get<std::string>().starts_with("Starting a pod for"));
  EXPECT_FALSE(call("generate_run", run).ok) << "a pod still setting up runs nothing yet";
  // The second call came while the pod was setting up. A second creation would mean a second pod
  // billed for the same work.
  ASSERT_EQ(account->createBodies().size(), 1U) << "one pod however many runs ask";
  // The pod is told which models to fetch through its environment, with the name of the set and
  // not the flow's id.
  EXPECT_EQ(account->createBodies()[0].at("env").at("MODEL_SETS"), "vae-set");
  ASSERT_TRUE(QTest::qWaitFor([&] { return pods.phase().kind == PodManager::Phase::Kind::ready; }, 10000))
      << pods.statusText();
  EXPECT_EQ(call("generate_status", Json::object()).structured->at("pod").at("status"), "Ready");

  // The same arguments as before now start a job, since the pod is ready and was set up with this
  // flow's models.
  const ToolResult second = call("generate_run", run);
  ASSERT_TRUE(second.ok) << second.text;
  EXPECT_EQ(second.structured->at("server"), "RunPod pod1x1");
  // The run marks the pod as busy, and that has to hold as soon as generate_run has returned.
  EXPECT_TRUE(pods.busy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return center.runner().job() && center.runner().job()->finishedAt; }, 20000));
  // A wait of its own: the job being finished doesn't promise that the pod has been released at
  // the same moment.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pods.busy(); }, 5000));
  // The flow is noted as loaded once it has run on this pod.
  EXPECT_EQ(pods.record()->loaded, std::vector<std::string>{"look"});
  // The file is read as well, because a later start of the program knows the pod only from there.
  const Json state = Json::parse(readFile(dir / "support" / "remix-pod.json"));
  EXPECT_EQ(state.at("loaded"), Json::array({"look"}));
  EXPECT_EQ(state.at("id"), "pod1x1");
}

TEST_F(ComfyToolsTest, GenerateRunThroughTheCenterRentsThePodRunsAndCopiesTheOutputsIntoTheProject) {
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  const Json flow = parseJson(R"({"id": "look", "title": "Film look", "summary": "s", "category": "look",
    "symbol": "film", "licence": {"name": "MIT"}, "modelSets": ["vae-set"], "output": "image",
    "estimatedSeconds": 30, "inputs": [{"key": "image", "label": "Photo", "kind": "image"}],
    "graph": {"1": {"class_type": "LoadImage", "inputs": {"image": {"$in": "image"}}}}})");
  const Json doc = {
      {"version", 9},
      {"modelSets", {{"vae-set", Json::array({{{"folder", "vae"}, {"url", "https://huggingface.co/v"}}})}}},
      {"flows", Json::array({flow})}};
  RunPodScript script;
  script.statusLines = {"booting", "downloading models 1/1", "ready"};
  auto account = testing::scriptRunPodAccount(*service, script);
  testing::ComfyRunScript comfy;
  comfy.objectInfo = {{"LoadImage", testing::comfyNode({"image"})}};
  comfy.outputs = parseJson(R"({"1": {"images": [{"filename": "a.png", "type": "output"}]}})");
  // A real picture of 64 by 48, unlike the short text used elsewhere, so the copy in the project
  // can be measured at the end.
  comfy.files = {{"a.png", testing::pngPicture(64, 48)}};
  testing::scriptComfyRuns(*service, "/pod1x1-8188", comfy);
  auto api = podAPI();
  PodManager::Timing timing;
  timing.tick = std::chrono::milliseconds(5);
  timing.statusEvery = std::chrono::milliseconds(5);
  PodManager pods(
      dir / "support" / "remix-pod.json", [] { return std::optional<std::string>("#!/bin/bash\n"); }, {}, api,
      &settings, {}, timing, [this] { return service->address("/{pod}-{port}"); });
  GenerateCenter center(pods, false, dir / "support", &settings);
  center.catalog().setCatalogDocument(FlowCatalog::Document::fromJson(doc));
  center.runner().setPollInterval(std::chrono::milliseconds(20));
  // Replaces the center's waits, however long they were meant to be, with 10 ms. It still
  // suspends, so the event loop gets its turn and the pod and the runner can move on in between.
  center.setSleep([](std::chrono::milliseconds, std::stop_token) -> QCoro::Task<> {
    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
  });
  key = "rp_key";
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  e.families["generateTools"] = [&](ToolRegistry&) {
    ComfyToolServices services;
    services.runPod = [this] {
      RunPod::Environment r;
      r.restHost = service->address();
      r.apiKey = [this] { return key; };
      return r;
    };
    services.catalog = [&] { return &center.catalog(); };
    services.runner = [&] { return &center.runner(); };
    services.settings = [&] { return &settings; };
    services.pods = [&] { return &pods; };
    // With the center available, generate_run hands the whole job to it: rent the pod, wait for
    // it, run the flow and copy the results. One call is enough, where the test above needed two.
    services.center = [&] { return &center; };
    return generateTools(host, services);
  };
  registry_ = std::make_unique<ToolRegistry>(std::move(e));
  const auto project = demo();
  const std::string photo = (dir / "photo.png").string();
  std::ofstream(photo) << "P";
  const Json run = {{"flow", "look"}, {"files", {{"image", photo}}}, {"project", project.string()}};

  // Returns before there is a pod. From here on the progress is in the `run` part of
  // generate_status.
  const ToolResult started = call("generate_run", run);
  ASSERT_TRUE(started.ok) << started.text;
  EXPECT_EQ(started.structured->at("started"), true);
  const ToolResult second = call("generate_run", run);
  EXPECT_FALSE(second.ok) << "one run at a time while the pod is made ready";
  EXPECT_NE(second.text.find("still being prepared"), std::string::npos) << second.text;
  // Declared outside the wait, so that a timeout can print the last answer received.
  Json status;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        status = call("generate_status", Json::object()).structured.value_or(Json::object());
        // "preparing" covers the time until the pod is ready and the flow has run. Another state
        // ends the wait, so a failed run is reported at once by the next check and not after 20
        // seconds.
        return status.contains("run") && status["run"]["state"] != "preparing";
      },
      20000))
      << status.dump();
  ASSERT_EQ(status["run"]["state"], "done") << status.dump();
  ASSERT_EQ(account->createBodies().size(), 1U);
  EXPECT_EQ(account->createBodies()[0].at("env").at("MODEL_SETS"), "vae-set");
  const std::vector<std::string> assets = status["run"]["assets"];
  ASSERT_EQ(assets.size(), 1U);
  // The output is copied into the project's assets under a new name, made of "generated-", the
  // flow's id and the name of the output: a.png of "look" becomes generated-look-a.png.
  EXPECT_EQ(std::filesystem::path(assets[0]), project / "assets" / "generated-look-a.png");
  QProcess probe;
  // Asks ffprobe for the size of the copy. 64 by 48 shows that the picture arrived whole and not
  // just that a file of that name exists.
  probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                          QString::fromStdString(assets[0])});
  ASSERT_TRUE(probe.waitForFinished(10000));
  EXPECT_EQ(probe.readAllStandardOutput().trimmed().toStdString(), "64,48");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pods.busy(); }, 5000));
  EXPECT_EQ(pods.record()->loaded, std::vector<std::string>{"look"});

  // A run cancelled while it waits for a pod that never gets ready ends cancelled.
  testing::RunPodScript slow;
  // This pod reports "booting" and nothing after it, so a run that waits for it can end only by
  // being cancelled or by giving up.
  slow.statusLines = {"booting"};
  account->setScript(slow);
  testing::runTask([&]() -> QCoro::Task<bool> {
    // The ready pod from the first run has to go first; with it still there, the next run would
    // start on it straight away and have nothing to wait for.
    co_await pods.deletePod(std::string("asked"));
    co_return true;
  }());
  ASSERT_TRUE(call("generate_run", run).ok);
  // A record means that the pod has been rented, so the cancel arrives while the run is waiting
  // for it and not before.
  ASSERT_TRUE(QTest::qWaitFor([&] { return pods.record().has_value(); }, 10000));
  const ToolResult cancelled = call("generate_cancel", Json::object());
  ASSERT_TRUE(cancelled.ok) << cancelled.text;
  // Cancelling a run doesn't delete the pod: without delete_pod it stays until it has been idle.
  EXPECT_EQ(cancelled.text, "Cancelled. The pod keeps running until it's idle for 10 minutes.");
  EXPECT_EQ(call("generate_status", Json::object()).structured->at("run").at("state"), "cancelled");
}

TEST_F(ComfyToolsTest, OpenComfyUIOpensTheWindowWithAFlowOfYoursWaitingForThePage) {
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  // No RunPod API is given, so no pod can be running or be started in this test.
  PodManager pods(dir / "pod.json", {}, {}, nullptr, [] { return false; });
  GenerateCenter center(pods, false, dir / "support", &settings);
  UserFlow mine;
  mine.flow.id = "yours-glow";
  mine.flow.title = "Glow";
  mine.flow.modelSets = {"yours-glow"};
  mine.flow.graph = ApiGraph{{"1", Json{{"class_type", "SaveImage"}, {"inputs", Json::object()}}}};
  // The flow has to be saved in Yours, because that is where open_comfyui looks ids up.
  center.catalog().yours().save(mine, std::string("{}"));
  // Counts how often the window is asked for, so a refused call can be seen to leave it alone.
  int windows = 0;
  center.comfyBridge().openWindow = [&windows] { ++windows; };
  // The services callback reads this flag on the call, so the last check can take the center away
  // without a new registry.
  bool withCenter = true;
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  e.families["workflowTools"] = [&](ToolRegistry&) {
    ComfyToolServices services;
    services.catalog = [&center] { return &center.catalog(); };
    services.center = [&] { return withCenter ? &center : nullptr; };
    return workflowTools(services);
  };
  registry_ = std::make_unique<ToolRegistry>(std::move(e));

  const ToolResult opened = call("open_comfyui", {{"flow", "yours-glow"}});
  ASSERT_TRUE(opened.ok) << opened.text;
  EXPECT_EQ(opened.text, "Opened. No pod is running: the window offers to start one.");
  // There is no page to open the flow in yet, so the bridge keeps its id for later and the call
  // still succeeds.
  EXPECT_EQ(center.comfyBridge().pendingFlow(), "yours-glow") << "no pod page yet: it opens once loaded";
  EXPECT_EQ(windows, 1);
  EXPECT_TRUE(call("open_comfyui", Json::object()).ok);
  EXPECT_EQ(windows, 2);
  // An id that isn't there and one with path steps in it get the same answer. The "yours-" at the
  // front isn't enough; the flow has to be found.
  for (const char* id : {"yours-nope", "yours-/../../Documents"}) {
    const ToolResult refused = call("open_comfyui", {{"flow", id}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "No flow " + std::string(id) + " in Yours.");
  }
  // Two successful calls opened the window twice, and the two refusals didn't add to that.
  EXPECT_EQ(windows, 2);
  // Without a window to open, the person is asked to open it; the flow still waits.
  center.comfyBridge().openWindow = nullptr;
  // Cleared first, so that the id found below must have been set by the next call and not be left
  // from the first.
  center.comfyBridge().setPendingFlow(std::nullopt);
  EXPECT_EQ(call("open_comfyui", {{"flow", "yours-glow"}}).text, "Ask the person to open Flows \u203A Open ComfyUI.");
  EXPECT_EQ(center.comfyBridge().pendingFlow(), "yours-glow");
  // Without a center there is no bridge to open anything with, and the tool says it failed.
  withCenter = false;
  EXPECT_FALSE(call("open_comfyui", Json::object()).ok);
}

// A page that runs no script: the flow opens on the pod only by being saved there.
class BlankComfyPage : public ComfyPage {
 public:
  QCoro::Task<std::optional<QVariant>> runScript(QString) override { co_return std::nullopt; }
};

TEST_F(ComfyToolsTest, OpenComfyUISaysSoWhenThePodRefusesTheFlow) {
  testing::ReadyPod pod;
  ASSERT_TRUE(pod.start()) << pod.pods->statusText();
  // The answer below reads this by reference, so the pod can be made to accept the flow later
  // without being scripted again.
  int saveStatus = 500;
  // Every path under /userdata/ gets this answer, so the test doesn't depend on the file name
  // chosen for the flow.
  pod.service.answer(pod.comfyPrefix() + "/userdata/",
                     [&saveStatus](const testing::TlsRequest&) { return testing::TlsAnswer::json("{}", saveStatus); });
  UserFlow mine;
  mine.flow.id = "yours-glow";
  mine.flow.title = "Glow";
  mine.flow.modelSets = {"yours-glow"};
  mine.flow.graph = ApiGraph{{"1", Json{{"class_type", "SaveImage"}, {"inputs", Json::object()}}}};
  pod.center->catalog().yours().save(mine, std::string("{}"));
  ComfyUIBridge& bridge = pod.center->comfyBridge();
  BlankComfyPage page;
  // With a page set and a ready pod the flow is opened straight away and not left waiting. The
  // page's scripts give no result, so saving to the pod is the way left.
  bridge.setPage(&page);
  int windows = 0;
  bridge.openWindow = [&windows] { ++windows; };
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  e.families["workflowTools"] = [&pod](ToolRegistry&) {
    ComfyToolServices services;
    services.catalog = [&pod] { return &pod.center->catalog(); };
    services.center = [&pod] { return pod.center.get(); };
    return workflowTools(services);
  };
  registry_ = std::make_unique<ToolRegistry>(std::move(e));

  const ToolResult refused = call("open_comfyui", {{"flow", "yours-glow"}});
  EXPECT_FALSE(refused.ok);
  // The window did open, so the sentence says both: what worked, and why the flow isn't there,
  // with the pod's status.
  EXPECT_EQ(refused.text,
            "Opened ComfyUI on the pod, but the flow didn't open there: The pod didn't save \u201CGlow\u201D (it "
            "answered 500).");
  EXPECT_EQ(windows, 1) << "the window opens all the same";

  // The same call works as soon as the pod accepts the file, so the earlier refusal left nothing
  // behind that blocks it.
  saveStatus = 200;
  const ToolResult saved = call("open_comfyui", {{"flow", "yours-glow"}});
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.text, "Opened ComfyUI on the pod.");
  // The bridge holds a plain pointer to the page, and the page, declared after the pod, is
  // destroyed before it. Taking it out here keeps the bridge from pointing at a page that is gone.
  bridge.setPage(nullptr);
}

TEST_F(ComfyToolsTest, WorkflowToolsImportReportAndApproveOnlyWhatCanRun) {
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  PodManager pods(dir / "pod.json", {}, {}, nullptr, [] { return false; });
  GenerateCenter center(pods, false, dir / "support", &settings);
  // Answers by method and address and logs the requests, so the test decides what each site says
  // and can check what was asked.
  auto fetcher = std::make_shared<testing::ScriptedFetcher>();
  // Both places that could name a pack for OddCustomNode answer 404, which leaves the node
  // unresolved. SaveImage isn't reported, as it needs no pack.
  fetcher->answer("GET " + FlowDependencies::extensionNodeMapURL(), 404);
  fetcher->answer("GET " + FlowDependencies::registryURL("OddCustomNode").toString(QUrl::FullyEncoded).toStdString(),
                  404);
  const std::string templates = "GET https://raw.githubusercontent.com/Comfy-Org/workflow_templates/" +
                                std::string(WorkflowService::kTemplatesCommit) + "/templates/index.json";
  // The template list is out of order throughout; a search must do without it and not fail.
  fetcher->answer(templates, 500);
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  e.families["workflowTools"] = [&](ToolRegistry&) {
    ComfyToolServices services;
    services.catalog = [&center] { return &center.catalog(); };
    services.center = [&center] { return &center; };
    services.fetcher = [fetcher] { return fetcher; };
    services.huggingFaceToken = [] { return std::optional<std::string>("hf_secret_token"); };
    // The space and the line break are deliberate: the header checked below has to carry the token
    // without them.
    services.civitaiToken = [] { return std::optional<std::string>(" civitai-secret \n"); };
    return workflowTools(services);
  };
  registry_ = std::make_unique<ToolRegistry>(std::move(e));

  EXPECT_EQ(call("import_workflow", Json::object()).text, "Pass `url`, `path` or `json`.");
  // A blank link is no link: the JSON after it is the one imported.
  const ToolResult afterBlank =
      call("import_workflow", {{"url", " \n"}, {"json", R"({"1": {"class_type": "SaveImage", "inputs": {}}})"}});
  // The url was only white space. If it counted as given, the call would fail on it and never look
  // at the JSON.
  EXPECT_TRUE(afterBlank.ok) << afterBlank.text;
  const ToolResult imported = call("import_workflow", {{"json", R"({"1": {"class_type": "OddCustomNode", "inputs": {}},
                                            "2": {"class_type": "SaveImage", "inputs": {"images": ["1", 0]}}})"},
                                                       {"title", "Odd"}});
  ASSERT_TRUE(imported.ok) << imported.text;
  const std::string id = imported.structured->at("id");
  // An import with an unknown node still succeeds and lists what is missing; it is the approval
  // that stops it.
  EXPECT_EQ(imported.structured->at("unresolvedNodes"), Json::array({"OddCustomNode"}));
  const ToolResult refused = call("approve_flow_install", {{"id", id}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "That link can't be used: " + id + " still has nodes with no pack: OddCustomNode.");
  // The refusal has to leave the stored flow unapproved, or it would count as approved the next
  // time it is read.
  EXPECT_FALSE(center.catalog().yours().flow(id)->packsConfirmed);

  UserFlow pinned;
  pinned.flow.id = "yours-pinned";
  pinned.flow.title = "Pinned";
  // The pack is named by its repository and a fixed commit, with the node class it provides. With
  // nothing unresolved, the approval can go through.
  pinned.packs = {PackRef{.registryID = {},
                          .repo = "https://github.com/owner/pack",
                          .commit = "0123abcd",
                          .version = {},
                          .classes = {"FancyNode"},
                          .licence = {}}};
  center.catalog().yours().save(pinned);
  const ToolResult approved = call("approve_flow_install", {{"id", "yours-pinned"}});
  ASSERT_TRUE(approved.ok) << approved.text;
  EXPECT_EQ(approved.structured->at("next"),
            "Ready: test_flow for a cheap check, then generate_run with flow yours-pinned.");
  // Read back from the catalog: the approval is stored with the flow, which later calls rely on.
  EXPECT_TRUE(center.catalog().yours().flow("yours-pinned")->packsConfirmed);

  const ToolResult listed = call("list_my_flows", Json::object());
  ASSERT_TRUE(listed.ok) << listed.text;
  // The flow that was approved last stands first, ahead of the imports.
  EXPECT_EQ(listed.structured->at(0).at("id"), "yours-pinned");
  EXPECT_EQ(listed.structured->at(0).at("runnable"), true);
  EXPECT_EQ(listed.structured->at(1).at("needsPersonApproval"), false);

  // find_workflows with a model name searches its words and the task; the templates
  // are asked once, and Civitai with the trimmed key.
  const std::string civitai = "GET https://civitai.com/api/v1/models?types=Workflows&query=pinned&limit=20&nsfw=false";
  fetcher->answer(civitai, 200, R"({"items": []})");
  // The imports above made requests of their own; only those of the search should count.
  fetcher->log.clear();
  // The model's name is searched in lower case, so "Pinned" becomes query=pinned in the address
  // scripted above and also finds the flow of that title in Yours.
  const ToolResult found = call("find_workflows", {{"for_model", "Pinned"}, {"include_civitai", true}});
  ASSERT_TRUE(found.ok) << found.text;
  EXPECT_EQ(found.structured->at("yours").size(), 1u);
  // Exactly two requests, the templates before Civitai. The 500 for the templates isn't tried
  // again and doesn't stop the second one.
  EXPECT_EQ(fetcher->calls(), (std::vector<std::string>{templates, civitai}));
  ASSERT_EQ(fetcher->log.size(), 2u);
  EXPECT_EQ(fetcher->log[1].headers.at("Authorization"), "Bearer civitai-secret");
  // The tokens go into request headers and must not turn up in an answer, since those are read by
  // an agent. Both scripted tokens contain the word "secret", so one search covers them.
  for (const ToolResult* r : {&imported, &approved, &found, &listed})
    EXPECT_EQ(r->text.find("secret"), std::string::npos) << r->text;

  // Importing and approving stay with the person's own assistant.
  const ToolResult remote = call("import_workflow", {{"json", "{}"}}, ToolCallContext::agent("relay", true));
  EXPECT_FALSE(remote.ok);
}

TEST_F(ComfyToolsTest, ComposeSaveAndTestAFlowOfYoursOnThePod) {
  // Not started here, unlike in the test above: test_flow has to start the pod itself, after the
  // refusals have been checked without one.
  testing::ReadyPod pod;
  FlowCatalogStore& catalog = pod.center->catalog();
  auto fetcher = std::make_shared<testing::ScriptedFetcher>();
  // Stands for a take being recorded; the callback reads it on every call, so the test can switch
  // it between calls.
  bool recording = false;
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  e.families["workflowTools"] = [&](ToolRegistry&) {
    ComfyToolServices services;
    services.catalog = [&catalog] { return &catalog; };
    services.center = [&pod] { return pod.center.get(); };
    services.pods = [&pod] { return pod.pods.get(); };
    services.settings = [&pod] { return pod.settings.get(); };
    services.runner = [&pod] { return &pod.center->runner(); };
    services.fetcher = [fetcher] { return fetcher; };
    services.takeInProgress = [&recording] { return recording; };
    return workflowTools(services);
  };
  registry_ = std::make_unique<ToolRegistry>(std::move(e));

  const Json load = {{"op", "add_node"}, {"id", "1"}, {"class", "LoadImage"}, {"inputs", {{"image", "example.png"}}}};
  // One entry that isn't an edit spoils the whole list: the valid add_node before the 5 isn't
  // applied either, which is why the graph is reported as empty.
  const ToolResult empty = call("compose_flow", {{"ops", Json::array({load, 5})}});
  // Errors in the graph don't fail the call. It succeeds with `saved` false and a list of errors,
  // so an agent can correct its edits and try again.
  ASSERT_TRUE(empty.ok) << empty.text;
  EXPECT_EQ(empty.structured->at("saved"), false) << "a list holding a number is no list of edits";
  EXPECT_EQ(empty.structured->at("errors"), Json::array({"The graph is empty: add_node first."}));

  // Builds the smallest useful flow: node 1 loads a picture, node 2 saves the first output of node
  // 1, written as ["1", 0], and `expose` turns node 1's image into the flow's own input "picture".
  const Json ops = Json::array({load,
                                {{"op", "add_node"},
                                 {"id", "2"},
                                 {"class", "SaveImage"},
                                 {"inputs", {{"images", {"1", 0}}, {"filename_prefix", "t"}}}},
                                {{"op", "expose"},
                                 {"node", "1"},
                                 {"input", "image"},
                                 {"key", "picture"},
                                 {"label", "Picture"},
                                 {"kind", "image"}}});
  const ToolResult composed = call("compose_flow", {{"title", "Glow"}, {"ops", ops}});
  ASSERT_TRUE(composed.ok) << composed.text;
  ASSERT_EQ(composed.structured->at("saved"), true) << composed.text;
  const std::string id = composed.structured->at("flow").at("id");
  // The id is made from the title: "Glow" becomes yours-glow.
  EXPECT_EQ(id, "yours-glow");
  // With the id alone there is nothing to change, and the call answers with the flow as it is.
  const ToolResult details = call("save_flow", {{"id", id}});
  ASSERT_TRUE(details.ok) << details.text;
  EXPECT_EQ(details.structured->at("id"), id);
  EXPECT_EQ(call("save_flow", {{"id", "yours-nope"}}).text,
            "That link can't be used: no flow yours-nope in Yours (list_my_flows).");

  UserFlow waiting;
  waiting.flow.id = "yours-waiting";
  waiting.flow.title = "Waiting";
  // The flow has a pack that nobody has confirmed, which is enough to keep it from being tested;
  // the sentence tells the agent what to show the person first.
  waiting.packs = {PackRef{std::nullopt, "https://github.com/o/p", "abcdef1", std::nullopt, {"P"}, std::nullopt}};
  catalog.yours().save(waiting);
  EXPECT_EQ(call("test_flow", {{"id", "yours-waiting"}}).text,
            "\u201CWaiting\u201D isn't ready: Show the person the packs (they run on the pod only), the downloads and "
            "licences, then approve_flow_install.");
  EXPECT_EQ(call("test_flow", {{"id", "nothing-here"}}).text, "The flow isn't switched on yet (approve_flow_install).");
  // The flow itself is ready to test, so the recording is the reason it is turned down.
  recording = true;
  EXPECT_EQ(call("test_flow", {{"id", id}}).text, "Not while a take is recording.");
  recording = false;
  // Checked before the first accepted call: a refused test must not have rented a pod, since
  // billing starts with it.
  EXPECT_FALSE(pod.pods->record()) << "refusals start nothing";

  // No pod yet: one set up for this flow starts, and the answer says so.
  const ToolResult starting = call("test_flow", {{"id", id}});
  ASSERT_TRUE(starting.ok) << starting.text;
  EXPECT_TRUE(starting.structured->at("estimate").is_number());
  EXPECT_EQ(starting.structured->at("note"),
            "A pod set up for this flow is starting (billing from now). Call test_flow again when generate_status "
            "shows the pod Ready.");
  ASSERT_TRUE(pod.pods->record());
  // The pod is set up under the flow's own id, not under a shared model set. This is what the
  // check for a fitting pod compares further down.
  EXPECT_EQ(pod.pods->record()->sets, std::vector<std::string>{id});
  ASSERT_TRUE(QTest::qWaitFor([&] { return pod.pods->phase().kind == PodManager::Phase::Kind::ready; }, 20000))
      << pod.pods->statusText();

  // Describes each node class and input the flow uses, so the comparison of the graph with the pod
  // finds nothing missing.
  pod.service.json(pod.comfyPrefix() + "/object_info", R"({
      "LoadImage": {"input": {"required": {"image": [["brevanto-test.png"], {}]}}, "output": ["IMAGE", "MASK"]},
      "SaveImage": {"input": {"required": {"images": ["IMAGE"], "filename_prefix": ["STRING", {}]}}, "output": []}})");
  // Taken before the check, because the budget may already hold something from earlier calls; only
  // the difference matters.
  const double spentBefore = AgentBudget::spent();
  // Without `render` the flow is only compared with what the pod offers, and no job is started.
  const ToolResult checked = call("test_flow", {{"id", id}});
  ASSERT_TRUE(checked.ok) << checked.text;
  EXPECT_EQ(checked.structured->at("preflight"), "ok");
  EXPECT_EQ(checked.structured->at("note"), "The pod has every node and input this flow uses.");
  EXPECT_EQ(AgentBudget::spent(), spentBefore) << "a preflight adds nothing to the budget";
  // "picture" is the key that was exposed above. A render has to have its required files, and this
  // is asked for before a job starts.
  EXPECT_EQ(call("test_flow", {{"id", id}, {"render", true}}).text,
            "The render needs `files.picture` (an absolute path).");

  // LoadImage is gone and SaveImage has no inputs any more, so `preflight` turns from "ok" into a
  // list of problems. The call still succeeds, because finding them is its purpose.
  pod.service.json(pod.comfyPrefix() + "/object_info", R"({"SaveImage": {"input": {"required": {}}}})");
  const ToolResult lacking = call("test_flow", {{"id", id}});
  ASSERT_TRUE(lacking.ok) << lacking.text;
  ASSERT_TRUE(lacking.structured->at("preflight").is_array());
  EXPECT_EQ(lacking.structured->at("note"), "Fix these with compose_flow (or the pod lacks a pack).");

  // A small render: sizes halved down to 512 px in steps of 16 (at least 256), at most
  // 17 frames, a required file input from `files`.
  UserFlow sized = *catalog.yours().flow(id);
  ComfyFlow::Input width, height, length;
  width.key = "width";
  width.kind = ComfyFlow::Kind::number;
  width.defaultValue = 1000;
  height.key = "height";
  height.kind = ComfyFlow::Kind::number;
  height.defaultValue = 600;
  length.key = "length";
  length.kind = ComfyFlow::Kind::number;
  length.defaultValue = 81;
  // The inputs' default values are what the test render shrinks, since the call passes no sizes of
  // its own.
  sized.flow.inputs.insert(sized.flow.inputs.end(), {width, height, length});
  (*sized.flow.graph)["3"] = {
      {"class_type", "EmptyLatentImage"},
      {"inputs",
       {{"width", {{"$in", "width"}}}, {"height", {{"$in", "height"}}}, {"batch_size", {{"$in", "length"}}}}}};
  // Node 3 takes its width, height and batch size from the new inputs, so the shrunken figures can
  // be read from the graph that is sent.
  catalog.yours().save(sized);
  // Brings back the two nodes removed for the failed check and adds the new one; otherwise the
  // graph would not fit the pod.
  pod.service.json(pod.comfyPrefix() + "/object_info", R"({
      "LoadImage": {"input": {"required": {"image": [["brevanto-test.png"], {}]}}, "output": ["IMAGE", "MASK"]},
      "SaveImage": {"input": {"required": {"images": ["IMAGE"], "filename_prefix": ["STRING", {}]}}, "output": []},
      "EmptyLatentImage": {"input": {"required": {"width": ["INT", {}], "height": ["INT", {}],
                                                  "batch_size": ["INT", {}]}}, "output": ["LATENT"]}})");
  pod.service.json(pod.comfyPrefix() + "/upload/image", R"({"name": "photo.png", "subfolder": "", "type": "input"})");
  pod.service.json(pod.comfyPrefix() + "/prompt", R"({"prompt_id": "p-1", "number": 1, "node_errors": {}})");
  { std::ofstream(dir / "photo.png") << "not really a picture"; }
  const ToolResult rendering =
      call("test_flow", {{"id", id}, {"render", true}, {"files", {{"picture", (dir / "photo.png").string()}}}});
  // The picture's contents don't matter: it is uploaded as it is, and the scripted upload answers
  // with a fixed name.
  ASSERT_TRUE(rendering.ok) << rendering.text;
  EXPECT_EQ(rendering.structured->at("note"), "A small test render started; follow it with generate_status.");
  // The upload and the request to run happen after the call has returned, so the test waits for
  // the prompt to arrive.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pod.service.requestsTo(pod.comfyPrefix() + "/prompt").empty(); }, 20000));
  const Json prompt = Json::parse(pod.service.requestsTo(pod.comfyPrefix() + "/prompt").front().body).at("prompt");
  // Halving gives 500 and 300, and each goes to the nearest multiple of 16: 500 / 16 is 31.25, so
  // 31 × 16 = 496; 300 / 16 is 18.75, so 19 × 16 = 304. The 81 of `length` is cut to 17 and
  // arrives as batch_size.
  EXPECT_EQ(prompt.at("3").at("inputs"), (Json{{"width", 496}, {"height", 304}, {"batch_size", 17}}))
      << "1000 and 600 halved to 496 and 304, 81 frames to 17";
  // No result is scripted for this prompt, so the job may still be under way and has to be stopped
  // before the next calls.
  if (pod.center->runner().job() && pod.center->runner().job()->underWay()) {
    bool cancelled = false;
    // The runner and the flag are passed as parameters, not captured: the lambda is gone at the
    // end of the statement, and captures would go with it while the coroutine is still suspended.
    // Both objects outlast the wait below.
    [](FlowRunner& runner, bool& done) -> QCoro::Task<> {
      co_await runner.cancel(std::chrono::seconds(5));
      done = true;
    }(pod.center->runner(), cancelled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancelled; }, 10000));
  }

  // A flow that the running pod wasn't set up for is refused.
  UserFlow other = sized;
  other.flow.id = "yours-other";
  other.flow.modelSets = {"yours-other"};
  catalog.yours().save(other);
  // The running pod isn't replaced unasked. The sentence names the flows it was made for and how
  // to delete it.
  EXPECT_EQ(call("test_flow", {{"id", "yours-other"}}).text,
            "The running pod was set up for other flows (yours-glow). Delete it (generate_cancel delete_pod: true) "
            "and test again to start one with this flow's models.");

  const auto& tools = registry().tools();
  // Gives a copy of the tool with that name. The search result is used without a check, so the
  // name must be one of the registry's.
  const auto tool = [&tools](const std::string& name) {
    return *std::ranges::find_if(tools, [&name](const AgentTool& t) { return t.name == name; });
  };
  // Testing can start billing, so it asks for confirmation and isn't offered to remote agents.
  // Composing a flow is.
  EXPECT_TRUE(tool("test_flow").confirm);
  EXPECT_FALSE(tool("test_flow").remote);
  EXPECT_TRUE(tool("compose_flow").remote);
  // The `remote` mark is enforced on the call as well, not only shown in the list: the relay's
  // call fails for the flow the pod was set up for.
  EXPECT_FALSE(call("test_flow", {{"id", id}}, ToolCallContext::agent("relay", true)).ok);
}

}  // namespace
}  // namespace brevanto
