// The agents' GPU budget and the generation tools it prices, through the registry
// with the tools' own services: the room check, approval and a lowered cap, the
// refunds and the exempt callers, each priced tool's estimate, the flow descriptions
// and their input schemas, file arguments and the server a run goes to, and the pod
// tools' arguments and answers against the ComfyUI and RunPod stand-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <QDateTime>
#include <QLocale>
#include <QSettings>
#include <QTest>

#include "config/Settings.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowRunner.h"
#include "generate/PodManager.h"
#include "generate/ReadyPod.h"
#include "generate/ScriptedFetcher.h"
#include "generate/ServiceHosts.h"
#include "generate/WorkflowService.h"
#include "support/GenerationStandIns.h"
#include "tools/AgentBudget.h"
#include "tools/ComfyTools.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

// Fixture for tests that call the tools through a registry wired the way the program wires it.
// AgentBudget keeps its totals in static state that outlives a test, so both SetUp and TearDown
// reset it; without that, one test's charges would shrink the next test's room.
class GenerationBudgetTest : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    AgentBudget::resetForTesting();
  }
  void TearDown() override { AgentBudget::resetForTesting(); }

  // Built on first use over an ini file in the test's own folder, so a cap or licence a test sets
  // stays out of other tests. It needs dir, so call it only once the base SetUp has run.
  Settings& settings() {
    if (!settings_)
      settings_ = std::make_unique<Settings>(
          std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
    return *settings_;
  }

  // A catalog of these flows, a runner below the test's folder, and the generation
  // and workflow tools over them; the budget guard as the program wires it.
  void flowTools(const Json& flows, const Json& modelSets = Json::object()) {
    // The flows go in as the store's built-in catalog, in the same document form the store reads,
    // so a test describes a flow in JSON and the tools see it as a shipped one.
    const Json document = {{"version", 3}, {"modelSets", modelSets}, {"flows", flows}};
    catalog = std::make_unique<FlowCatalogStore>(
        FlowCatalogStore::Environment{.applicationSupport = dir / "support",
                                      .builtIn = QByteArray::fromStdString(document.dump())},
        false);
    runner.setApplicationSupport(dir / "support");
    runner.setPollInterval(std::chrono::milliseconds(20));
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    // Each service is a callback that reads the fixture's member when it is called. A test can
    // therefore set pods or recording after flowTools and the tools already built see the change.
    const auto services = [this] {
      ComfyToolServices s;
      s.catalog = [this] { return catalog.get(); };
      s.runner = [this] { return &runner; };
      s.settings = [this] { return &settings(); };
      s.pods = [this] { return pods; };
      s.runPod = [this] {
        RunPod::Environment r;
        r.graphQLHost = service.address();
        r.restHost = service.address();
        r.apiKey = [] { return std::optional<std::string>("rp_key"); };
        return r;
      };
      s.podAddressForm = [this] { return service.address("/proxy/{pod}-{port}"); };
      s.takeInProgress = [this] { return recording; };
      // Unlike the other services this one is tested while the service set is being made, not when
      // a tool runs. A test that wants scripted fetches must set fetcher before it calls
      // flowTools, as the search test does.
      if (fetcher) {
        s.fetcher = [this] { return fetcher; };
        s.civitaiToken = [] { return std::optional<std::string>("civitai-key"); };
      }
      return s;
    };
    e.families["generateTools"] = [this, services](ToolRegistry&) { return generateTools(host, services()); };
    e.families["workflowTools"] = [services](ToolRegistry&) { return workflowTools(services()); };
    e.families["comfyTools"] = [this, services](ToolRegistry&) { return comfyTools(host, services()); };
    e.resolveProject = [this](const Json& arguments, const ToolCallContext& call) {
      return resolveProject(host, arguments, call).url;
    };
    // The tool name and arguments are taken by value because this is a coroutine: its frame then
    // owns them while it is suspended, where references could outlive what the caller passed.
    e.estimateCost = [this](std::string tool, Json arguments) -> QCoro::Task<double> {
      PricingSources sources;
      sources.pods = [this]() -> const PodManager* { return pods; };
      sources.catalog = [this]() -> const FlowCatalogStore* { return catalog.get(); };
      co_return co_await estimateCost(host, std::move(tool), std::move(arguments), std::move(sources));
    };
    // The cap is read from the settings at each check, so a test can change it between two calls
    // without building the registry again.
    e.requireRoom = [this](double cost) { AgentBudget::requireRoom(cost, settings()); };
    e.spend = AgentBudget::spend;
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }

  // Prices a call directly, without the registry: nothing is checked against the cap, charged or
  // run. The estimate is a coroutine, so waitFor blocks until it has its value, which may be NaN
  // for work that has no price.
  double estimate(const std::string& tool, const Json& arguments) {
    PricingSources sources;
    sources.pods = [this]() -> const PodManager* { return pods; };
    sources.catalog = [this]() -> const FlowCatalogStore* { return catalog.get(); };
    return QCoro::waitFor(estimateCost(host, tool, arguments, std::move(sources)));
  }

  std::unique_ptr<Settings> settings_;
  std::shared_ptr<testing::ScriptedFetcher> fetcher;
  bool recording = false;
  testing::ServiceStandIn service;
  std::unique_ptr<FlowCatalogStore> catalog;
  FlowRunner runner;
  // Not owned. Null stands for no pod manager at all; a test that points it at its ReadyPod's
  // manager must keep that ReadyPod alive for as long as tools or estimates read it.
  PodManager* pods = nullptr;
};

// The smallest flow that can run: one picture input, which the graph's LoadImage node takes
// through the $in marker naming the key. It has no model sets and a licence without opt-in, so
// neither the token nor the licence check stops it, and `seconds` alone decides its price.
Json imageFlow(const std::string& id, double seconds) {
  return {{"id", id},
          {"title", "Paint " + id},
          {"summary", "s"},
          {"category", "look"},
          {"symbol", "paintbrush"},
          {"licence", {{"name", "MIT"}}},
          {"modelSets", Json::array()},
          {"output", "image"},
          {"estimatedSeconds", seconds},
          {"inputs", Json::array({{{"key", "image"}, {"label", "Photo"}, {"kind", "image"}}})},
          {"graph", {{"1", {{"class_type", "LoadImage"}, {"inputs", {{"image", {{"$in", "image"}}}}}}}}}};
}

// A picture flow without a pod, the RunPod key given: how to start one, and the other servers.
const std::string kNoPodForPaint =
    "\u201CPaint paint\u201D runs on a GPU: start a pod with remix_setup, or pass `server`: \"local\" for ComfyUI "
    "on this computer, or a ComfyUI server's address.";

// Builds the refusal the budget is expected to give, with amounts rounded to the cent:
// refusalText(0.20, 0.10, 2.00) speaks of about $0.20, with $0.10 left of $2.00. `whole` is the
// cap plus what was approved, not the cap alone.
std::string refusalText(double cost, double left, double whole) {
  char text[400];
  std::snprintf(text, sizeof text,
                "This would cost about $%.2f and the agent budget has $%.2f left of $%.2f this session. Tell the "
                "person the cost; if they agree, call approve_spend with the amount (they approve it in Brevanto), "
                "then try again.",
                cost, left, whole);
  return text;
}

// Walks one session through a table. Every step may set the cap, then charges, then approves, then
// checks, in that order. requireRoom only checks and charges nothing, so a cost that fits in one
// step counts as spent only if a later step spends it.
TEST_F(GenerationBudgetTest, TheRoomCheckApprovalAndALoweredCap) {
  // Each step acts on the totals the steps before it left.
  struct Step {
    const char* what;
    std::optional<std::string> cap;  // the setting's text, when the step sets it
    double spend = 0;                // charged before the check
    std::optional<Json> approve;     // approve_spend's "amount"
    double cost = 0;                 // checked after that
    // For a step that is refused this is the whole message, so the amounts left and in total are
    // checked along with the refusal itself.
    std::string refusal;             // empty: it fits
    std::string approveAnswer = {};
  };
  // The running totals: 1.90 spent of 2.00 leaves 0.10; approving 1 makes it 3.00 with 1.10 left;
  // spending 0.20 leaves 0.90; 80 is held to 50, giving 53.00 with 50.90 left. With the cap at
  // 1.00 the whole is 52.00 against 53.10 spent, and what is left shows as 0.00 rather than a
  // negative amount. A cost of 0 still fits then.
  const Step steps[] = {
      {"1.90 of 2.00 spent: 0.20 is refused", std::nullopt, 1.90, std::nullopt, 0.20, refusalText(0.20, 0.10, 2.00)},
      {"one dollar approved: it fits", std::nullopt, 0, Json(1), 0.20, "",
       "Budget raised by $1.00; $1.10 left this session."},
      {"it runs: 2.10 spent", std::nullopt, 0.20, std::nullopt, 0.85, ""},
      {"a Boolean adds nothing", std::nullopt, 0, Json(true), 0.91, refusalText(0.91, 0.90, 3.00),
       "Budget raised by $0.00; $0.90 left this session."},
      {"text adds nothing", std::nullopt, 0, Json("5"), 0, "", "Budget raised by $0.00; $0.90 left this session."},
      {"a negative amount adds nothing", std::nullopt, 0, Json(-5), 0, "",
       "Budget raised by $0.00; $0.90 left this session."},
      {"80 adds 50", std::nullopt, 0, Json(80), 50.0, "", "Budget raised by $50.00; $50.90 left this session."},
      {"a cap not a number reads as 2.00", "nan", 0, std::nullopt, 50.91, refusalText(50.91, 50.90, 53.00)},
      {"a negative cap reads as 2.00", "-4", 0, std::nullopt, 50.0, ""},
      {"a cap that isn't finite reads as 2.00", "inf", 0, std::nullopt, 50.91, refusalText(50.91, 50.90, 53.00)},
      {"lowered to 1.00 after 53.10 spent: $0.00 left", "1.00", 51.0, std::nullopt, 0.01,
       refusalText(0.01, 0.00, 52.00)},
      {"nothing costs nothing", std::nullopt, 0, std::nullopt, 0, ""},
      {"an estimate that isn't a number is no price", std::nullopt, 0, std::nullopt,
       std::numeric_limits<double>::quiet_NaN(), std::string(ToolRegistry::kUnpricedCall)},
      {"nor is one that isn't finite", std::nullopt, 0, std::nullopt, std::numeric_limits<double>::infinity(),
       std::string(ToolRegistry::kUnpricedCall)},
      {"nor one below 0", std::nullopt, 0, std::nullopt, -0.5, std::string(ToolRegistry::kUnpricedCall)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The cap is stored as text so that values such as "nan", "inf" and "-4" reach the reader of
    // the setting. Each of them gives the default of 2.00, and the 51.00 approved earlier still
    // counts on top, hence 53.00. A cap stays set for the steps that follow.
    if (step.cap) settings().set(AgentBudget::kSpendCapKey, QString::fromStdString(*step.cap));
    AgentBudget::spend(step.spend);
    if (step.approve) {
      // Approval comes after the step's charge and before its check, so the answer states what is
      // left with both counted. An amount that is a Boolean, text or negative is answered with
      // $0.00 raised instead of an error.
      EXPECT_EQ(approveSpendAnswer(Json{{"amount", *step.approve}}, settings()), Json(step.approveAnswer));
    }
    // Stays empty when requireRoom returns without throwing, so the one comparison below covers
    // both the steps that fit and those that are refused.
    std::string refusal;
    try {
      AgentBudget::requireRoom(step.cost, settings());
    } catch (const ToolError& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, step.refusal);
  }
  // 1.90 + 0.20 + 51.00 is 53.10; the sum of binary fractions may be off in the last digits, so it
  // is compared with a tolerance. The approvals that counted are 1 and 50.
  EXPECT_NEAR(AgentBudget::spent(), 53.10, 1e-9);
  EXPECT_DOUBLE_EQ(AgentBudget::approved(), 51.0);
  // The infinite charge goes first on purpose: had it been added, taking 1000 off would still
  // leave infinity and the comparison with 0 would fail. The negative charge then takes 53.10 far
  // below zero, where the total stops at 0.
  AgentBudget::spend(std::numeric_limits<double>::infinity());
  AgentBudget::spend(-1000);
  EXPECT_EQ(AgentBudget::spent(), 0) << "never below 0, and a charge that isn't a number is none";
}

// Runs whole calls through the registry's guard with a cap of 1.00 and a flow priced at 0.44. The
// calls that fail must leave the total unchanged, and the same call is then tried with too little
// room and again after an approval.
TEST_F(GenerationBudgetTest, APricedCallIsChargedRefundedWhenItFailsAndExemptCallersGoFree) {
  settings().set(AgentBudget::kSpendCapKey, 1.0);
  flowTools(Json::array({imageFlow("paint", 3600)}));
  const std::string photo = (dir / "photo.png").string();
  std::ofstream(photo) << "P";
  testing::ComfyRunScript script;
  script.objectInfo = {{"LoadImage", testing::comfyNode({"image"})}};
  script.outputs = parseJson(R"({"1": {"images": [{"filename": "a.png", "type": "output"}]}})");
  script.files = {{"a.png", "PNG"}};
  testing::scriptComfyRuns(service, "/c", script);
  // An hour of the flow on a pod not made yet at the community rate: 0.44; on a pod
  // that can't be reached the call fails after the check.
  const Json onPod = {{"flow", "paint"}, {"files", {{"image", photo}}}};
  struct Case {
    const char* what;
    ToolCallContext call;
    Json arguments;
    bool ok;
    double spentAfter;
    std::string text = {};
  };
  const auto agent = ToolCallContext::agent("Claude", false);
  const auto editor = ToolCallContext{"editor", false, false, std::nullopt};
  // Carries the name "you" but is held to the budget like the agent in the loop below, while the
  // editor's call is let through: the name a caller gives itself doesn't exempt it.
  const auto posing = ToolCallContext{"you", true, false, std::nullopt};
  const Case cases[] = {
      {"the agent's failing call is refunded", agent, onPod, false, 0, kNoPodForPaint},
      {"the assistant's failing call is refunded", ToolCallContext::assistant(), onPod, false, 0, kNoPodForPaint},
      {"the person goes unpriced", ToolCallContext::person(), onPod, false, 0, kNoPodForPaint},
      {"an address costs nothing and runs", agent,
       Json{{"flow", "paint"}, {"files", {{"image", photo}}}, {"server", service.address("/c")}}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolResult result = call("generate_run", c.arguments, c.call);
    EXPECT_EQ(result.ok, c.ok) << result.text;
    if (!c.text.empty()) {
      EXPECT_EQ(result.text, c.text);
    }
    // The first 0.44 fits in 1.00, so the call gets past the check and fails in the tool. A charge
    // that wasn't given back would show here as 0.44, and would leave less room for the
    // assistant's case after it.
    EXPECT_DOUBLE_EQ(AgentBudget::spent(), c.spentAfter);
  }
  // The call with an address answers while its run may still be going on. Waiting for the job to
  // finish keeps that run from overlapping the calls below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return runner.job() && runner.job()->finishedAt; }, 20000));

  // Over the budget: refused before the tool runs, for an outside agent whatever it
  // calls itself, never for the editor.
  AgentBudget::spend(0.80);
  // 0.80 spent of 1.00 leaves 0.20, less than the 0.44 the call would cost. The refusal is text
  // alone, without a structured answer, and it replaces the no-pod message the tool itself would
  // give.
  for (const ToolCallContext& who : {agent, posing, ToolCallContext::assistant()}) {
    const ToolResult refused = call("generate_run", onPod, who);
    EXPECT_EQ(refused.text, refusalText(0.44, 0.20, 1.00)) << who.caller;
    EXPECT_FALSE(refused.structured);
  }
  EXPECT_EQ(call("generate_run", onPod, editor).text, kNoPodForPaint) << "the editor's call reaches the tool";
  EXPECT_DOUBLE_EQ(AgentBudget::spent(), 0.80);

  // approve_spend is the person's to grant: asked first, and never through a tunnel.
  const AgentTool* approve = registry().tool("approve_spend");
  ASSERT_NE(approve, nullptr);
  EXPECT_TRUE(approve->confirm);
  EXPECT_FALSE(approve->remote);
  EXPECT_EQ(approve->description,
            "The person agrees to spend more on the GPU pod in this session than the agent budget allows (Settings: "
            "$1 by default). Pass the amount in dollars (at most 50); the person approves it in Brevanto, and it's "
            "not available through a tunnel.");
  // The cap of 1.00 plus the 1.00 approved is 2.00, and with 0.80 spent 1.20 is left. The 0.44
  // call now passes the check, fails in the tool for want of a pod and is refunded, so the total
  // is still 0.80 afterwards.
  EXPECT_EQ(call("approve_spend", {{"amount", 1}}).text, "Budget raised by $1.00; $1.20 left this session.");
  EXPECT_EQ(call("generate_run", onPod, agent).text, kNoPodForPaint) << "the same call now passes the check";
  EXPECT_DOUBLE_EQ(AgentBudget::spent(), 0.80);
}

// Compares prices alone, first with no pod manager and then with a ready pod, so the order
// matters: pods must still be null for the first table. A GPU price is the hourly rate times the
// seconds over 3600, for example 0.44 * 600 / 3600, about 0.073 dollars.
TEST_F(GenerationBudgetTest, EachPricedToolsEstimate) {
  // make_song is priced by this flow's 240 seconds once a pod is ready. Without a pod the table
  // expects its 390-second set-up alone, 0.44 * 390 / 3600, about 0.048 dollars.
  Json song = imageFlow("song", 240);
  flowTools(Json::array({imageFlow("paint", 600), song, imageFlow("untimed", 0), imageFlow("backwards", -60)}));
  settings().set("remix.secureCloud", false);
  const double community = 0.44;
  struct Case {
    const char* tool;
    Json arguments;
    double dollars;
  };
  // No pod record: the community rate, and a 390-second set-up where one counts.
  const Case noPod[] = {
      {"generate_run", {{"flow", "paint"}}, community * 600 / 3600},
      {"generate_run", {{"flow", "paint"}, {"server", "pod"}}, community * 600 / 3600},
      {"generate_run", {{"flow", "paint"}, {"server", "local"}}, 0},
      {"generate_run", {{"flow", "paint"}, {"server", "http://127.0.0.1:8188"}}, 0},
      {"generate_run", {{"flow", "paint"}, {"server", "https://comfy.example"}}, 0},
      {"generate_run", {{"flow", "nope"}}, 0},
      {"generate_run", Json::object(), 0},
      {"remix_setup", Json::object(), community * 390 / 3600},
      {"make_song", Json::object(), community * 390 / 3600},
      {"run_recipe", Json::object(), 0},
      {"get_project", Json::object(), 0},
  };
  for (const Case& c : noPod) EXPECT_NEAR(estimate(c.tool, c.arguments), c.dollars, 1e-12) << c.tool << c.arguments;

  // A pod ready at its own rate: no set-up, the Song flow's seconds.
  testing::ReadyPod ready;
  ASSERT_TRUE(ready.start());
  // The registry isn't rebuilt: the pricing sources read this pointer at each estimate, so from
  // here on the pod's own hourly rate replaces the community rate.
  pods = ready.pods.get();
  const double rate = ready.pods->record()->ratePerHour;
  ASSERT_GT(rate, 0);
  // A server given as a pod id is priced at the pod's rate, just as when none is named.
  // remix_setup falls to 0 since the pod is already set up.
  const Case onPod[] = {
      {"generate_run", {{"flow", "paint"}}, rate * 600 / 3600},
      {"generate_run", {{"flow", "paint"}, {"server", "abc123"}}, rate * 600 / 3600},
      {"remix_setup", Json::object(), 0},
      {"make_song", Json::object(), rate * 240 / 3600},
  };
  for (const Case& c : onPod) EXPECT_NEAR(estimate(c.tool, c.arguments), c.dollars, 1e-12) << c.tool << c.arguments;

  // Work on the pod without GPU seconds to price it has no price, never a free one.
  for (const char* flow : {"untimed", "backwards"}) {
    // NaN is the mark for no price, and requireRoom refuses it as unpriced. It needs isnan here
    // because NaN never compares equal, not even to itself.
    EXPECT_TRUE(std::isnan(estimate("generate_run", {{"flow", flow}}))) << flow;
    EXPECT_EQ(estimate("generate_run", {{"flow", flow}, {"server", "local"}}), 0) << "this computer's is free";
  }
}

// A costed call whose cost can't be told is refused for an agent before anything
// runs, and the budget is left as it was; the person's own call runs.
TEST_F(GenerationBudgetTest, AnAgentsCallWithoutAPriceIsRefusedNotRunFree) {
  flowTools(Json::array({imageFlow("untimed", 0)}));
  const std::string photo = (dir / "photo.png").string();
  std::ofstream(photo) << "P";
  const Json arguments = {{"flow", "untimed"}, {"files", {{"image", photo}}}};
  // Zero seconds would multiply out to a cost of 0, which fits any budget; the estimate has to be
  // NaN for the guard to stop the call. No cap is set, so the refusal can't come from a lack of
  // room.
  for (const ToolCallContext& who : {ToolCallContext::agent("Claude", false), ToolCallContext::assistant()}) {
    const ToolResult refused = call("generate_run", arguments, who);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, ToolRegistry::kUnpricedCall) << who.caller;
    EXPECT_EQ(AgentBudget::spent(), 0);
  }
  EXPECT_EQ(call("generate_run", arguments, ToolCallContext::person()).text,
            "\u201CPaint untimed\u201D runs on a GPU: start a pod with remix_setup, or pass `server`: \"local\" for "
            "ComfyUI on this computer, or a ComfyUI server's address.")
      << "the person's own call reaches the tool";

  // A pod whose price RunPod gave as 0 is billed at the fallback rate, not for free.
  testing::ReadyPod ready;
  // The price of 0 must be scripted before start, because the pod's record takes its hourly rate
  // while the pod is being made.
  ready.account->setScript([] {
    testing::RunPodScript script;
    script.statusLines = {"booting", "ready"};
    script.costPerHr = 0;
    return script;
  }());
  ASSERT_TRUE(ready.start());
  EXPECT_EQ(ready.pods->record()->ratePerHour, PodManager::kSecureRate);
}

// Checks each kind of input against its complete JSON schema, then puts all the inputs into one
// flow to check what flowDescription adds around them: the required list, the gated and licence
// marks, and the keys it leaves out.
TEST_F(GenerationBudgetTest, FlowDescriptionsAndTheirInputSchemas) {
  using K = ComfyFlow::Kind;
  struct Case {
    const char* what;
    ComfyFlow::Input input;
    // Compared as a whole object, so a key too many fails as surely as a missing one. Whether an
    // input is required isn't part of it; that is gathered in the flow's own required list.
    Json property;
    bool required;
  };
  const auto in = [](std::string key, K kind) {
    ComfyFlow::Input i;
    i.key = std::move(key);
    i.label = "L";
    i.kind = kind;
    return i;
  };
  // Takes the input by value and hands it to `change` by reference, so each row can adjust a fresh
  // input inside the table. `change` is auto because each lambda has a type of its own.
  const auto with = [](ComfyFlow::Input i, auto change) {
    change(i);
    return i;
  };
  // The rows show when an input is required: one without a default is, one with a default isn't,
  // an explicit required flag wins over a default, and an input marked with the ingredients assist
  // is left out even though it has no default.
  const Case cases[] = {
      {"text", in("prompt", K::text), {{"title", "L"}, {"type", "string"}}, true},
      {"long text with examples",
       with(in("story", K::longText),
            [](auto& i) {
              i.examples = std::vector<std::string>{"a", "b"};
            }),
       {{"title", "L"}, {"type", "string"}, {"examples", {"a", "b"}}},
       true},
      {"a number with its range and default",
       with(in("strength", K::number),
            [](auto& i) {
              i.min = 0;
              i.max = 1;
              i.defaultValue = 0.5;
            }),
       {{"title", "L"}, {"type", "number"}, {"minimum", 0}, {"maximum", 1}, {"default", 0.5}},
       false},
      {"a choice without options",
       in("style", K::choice),
       {{"title", "L"}, {"type", "string"}, {"enum", Json::array()}},
       true},
      {"a choice with pictures for some options",
       with(in("look", K::choice),
            [](auto& i) {
              i.options = std::vector<std::string>{"warm", "cold", "grey"};
              // A std::map iterates in key order, grey before warm, while the schema is expected
              // to list warm before grey as in options. The listing must therefore follow the
              // options and skip cold, which has no picture.
              i.optionImages = std::map<std::string, std::string>{{"grey", "g.png"}, {"warm", "w.png"}};
            }),
       {{"title", "L"},
        {"type", "string"},
        {"enum", {"warm", "cold", "grey"}},
        {"optionsWithPictures", {"warm", "grey"}}},
       true},
      {"a toggle that is required by its flag",
       with(in("loop", K::toggle),
            [](auto& i) {
              i.required = true;
              i.defaultValue = false;
            }),
       {{"title", "L"}, {"type", "boolean"}, {"default", false}},
       true},
      {"points",
       in("points", K::points),
       {{"title", "L"}, {"type", "array"}, {"items", {{"type", "array"}, {"items", {{"type", "number"}}}}}},
       true},
      {"a video",
       in("video", K::video),
       {{"title", "L"}, {"type", "string"}, {"format", "file (video): pass it in `files`"}},
       true},
      {"a mask painted on a video, with help",
       with(in("mask", K::mask),
            [](auto& i) {
              // The key of the input painted on appears twice in the result: inside the sentence
              // about the mask's size, which follows the help text, and as paintOn for a caller to
              // read directly.
              i.paintOn = "video";
              i.help = "Where to change.";
            }),
       {{"title", "L"},
        {"type", "string"},
        {"format", "file (mask): pass it in `files`"},
        {"description",
         "Where to change. A white-on-black PNG the size of \u201Cvideo\u201D's first frame (white = where to act)."},
        {"paintOn", "video"}},
       true},
      {"the ingredients sheet is never required",
       with(in("sheet", K::image), [](auto& i) { i.assist = "ingredients"; }),
       {{"title", "L"},
        {"type", "string"},
        {"format", "file (image): pass it in `files`"},
        {"assist", "ingredients"},
        {"description",
         "Made for you from `ingredients` (person, outfit, prop, place): pass those to generate_run instead of this "
         "file."}},
       false},
      {"a seed is advanced unless it says otherwise",
       with(in("seed", K::number), [](auto& i) { i.defaultValue = 7; }),
       {{"title", "L"}, {"type", "number"}, {"default", 7}, {"advanced", true}},
       false},
      {"a seed marked not advanced",
       with(in("seed", K::number),
            [](auto& i) {
              i.defaultValue = 7;
              // The key "seed" alone makes an input advanced when this is unset. An explicit false
              // wins, and the schema then has no advanced key at all instead of one that is false.
              i.advanced = false;
            }),
       {{"title", "L"}, {"type", "number"}, {"default", 7}},
       false},
  };
  // Starts from a valid flow and drops its picture input, so that the required list below comes
  // from the table alone. 59.9 seconds shows that gpuSeconds is passed on without rounding.
  ComfyFlow flow = ComfyFlow::fromJson(imageFlow("all", 59.9));
  flow.inputs.clear();
  Json required = Json::array();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The property has to be checked before the key gets its number below, because the key "seed"
    // decides the advanced mark.
    EXPECT_EQ(flowInputProperty(c.input), c.property);
    flow.inputs.push_back(c.input);
    // Numbers the keys, since seed occurs twice and input keys name the schema's properties. The
    // input is already in the list when size() is read, so the first becomes prompt1 and the two
    // seeds seed11 and seed12.
    flow.inputs.back().key += std::to_string(flow.inputs.size());
    if (c.required) required.push_back(flow.inputs.back().key);
  }
  // One gated model in one of the two sets is enough to mark the whole flow as gated.
  flow.modelSets = {"plain", "gated"};
  flow.licence = {"Model-Licence", true, "No faces of others."};
  flow.badge = "New";
  FlowCatalog::Document document;
  document.modelSets["plain"] = {FlowCatalog::Model{"vae", "https://x/a", std::nullopt, std::nullopt}};
  document.modelSets["gated"] = {FlowCatalog::Model{"vae", "https://x/b", true, std::nullopt}};
  // The last argument holds the licences already accepted; the flow's own is among them, so
  // licenceAccepted is true. The second description below passes none.
  const Json described = flowDescription(flow, document, {"Model-Licence"});
  EXPECT_EQ(described["inputs"]["required"], required);
  EXPECT_EQ(described["gated"], true);
  EXPECT_EQ(described["optIn"], true);
  EXPECT_EQ(described["licenceAccepted"], true);
  EXPECT_EQ(described["licenceNote"], "No faces of others.");
  EXPECT_EQ(described["gpuSeconds"], 59.9);
  EXPECT_EQ(described["badge"], "New");
  EXPECT_EQ(described["hasSound"], false);
  EXPECT_FALSE(described.contains("tools"));
  flow.modelSets = {"plain"};
  flow.licence = {"MIT", false, std::nullopt};
  const Json plain = flowDescription(flow, document, {});
  // For an ordinary flow these keys are absent, not false, so a reader must take a missing key as
  // no.
  for (const char* key : {"gated", "optIn", "licenceAccepted", "licenceNote", "needsToken"})
    EXPECT_FALSE(plain.contains(key)) << key;
}

// Without a Hugging Face token a flow of gated models is held back, listed after the
// usable flows with what the person must do, and refused by name; an opt-in licence
// is refused with its note and its page until the person accepts it.
TEST_F(GenerationBudgetTest, GatedFlowsAndOptInLicencesAreRefusedWithWhatThePersonMustDo) {
  Json gated = imageFlow("gated", 60);
  gated["title"] = "Big video";
  // Naming the set ties this flow to the gated model defined in `sets` below. No token is ever
  // saved in this test, which is what holds the flow back.
  gated["modelSets"] = {"ltx"};
  Json optIn = imageFlow("look", 60);
  optIn["title"] = "Film look";
  optIn["licence"] = {{"name", "Model-Licence"}, {"optIn", true}, {"note", "No faces of others."}};
  optIn["source"] = "https://example.com/model";
  Json bare = imageFlow("bare", 60);
  bare["title"] = "Bare look";
  // Has neither a note nor a source page, so its refusal must fall back on a general phrase about
  // the conditions and leave out the sentence giving the licence's address.
  bare["licence"] = {{"name", "Other-Licence"}, {"optIn", true}};
  const Json sets = {
      {"ltx", Json::array({{{"folder", "checkpoints"}, {"url", "https://huggingface.co/a/b"}, {"gated", true}}})}};
  // The gated flow comes first in the catalog and must be listed last, so the test can't pass
  // merely by keeping the catalog's order.
  flowTools(Json::array({gated, optIn, bare}), sets);
  const std::string photo = (dir / "photo.png").string();
  std::ofstream(photo) << "P";

  const Json listed = *call("generate_flows", Json::object()).structured;
  ASSERT_EQ(listed.size(), 3u) << listed.dump();
  EXPECT_EQ(listed[0]["id"], "look");
  EXPECT_EQ(listed[0]["licenceAccepted"], false);
  EXPECT_EQ(listed[2]["id"], "gated") << "a held-back flow comes after the usable ones";
  EXPECT_EQ(listed[2]["needsToken"], true);
  EXPECT_EQ(listed[2]["gated"], true);
  EXPECT_EQ(listed[2]["note"], "Needs a Hugging Face token: the person adds it in Settings \u203A AI.");

  // The address is malformed on purpose. A call that passes the token and licence checks then
  // stops at the server's check with its own message, which shows how far it came without starting
  // a run.
  const Json onLocal = {{"files", {{"image", photo}}}, {"server", "http://[::1"}};
  struct Case {
    const char* flow;
    bool accept;
    std::string text;
  };
  const Case cases[] = {
      {"gated", true,
       "\u201CBig video\u201D downloads gated Hugging Face models and no Hugging Face token is saved. Ask the person "
       "to "
       "add one in Settings \u203A AI, after accepting each model's licence on huggingface.co."},
      {"look", false,
       "\u201CFilm look\u201D uses a model under the Model-Licence licence, which is opt-in: No faces of others. "
       "Licence: https://example.com/model. Ask the person; if they agree, call generate_run again with "
       "accept_licence: true."},
      {"bare", false,
       "\u201CBare look\u201D uses a model under the Other-Licence licence, which is opt-in: its conditions must be "
       "accepted first. Ask the person; if they agree, call generate_run again with accept_licence: true."},
  };
  // The gated row accepts the licence and is still refused: accept_licence is no substitute for
  // the token. The other two rows decline, and so get the opt-in text.
  for (const Case& c : cases) {
    Json arguments = onLocal;
    arguments["flow"] = c.flow;
    arguments["accept_licence"] = c.accept;
    EXPECT_EQ(call("generate_run", arguments).text, c.text) << c.flow;
  }
  // Accepted in the app, the licence needs no acceptance in the call.
  FlowLicences{settings()}.accept("Model-Licence");
  Json accepted = onLocal;
  accepted["flow"] = "look";
  accepted["server"] = "http://[::1";
  EXPECT_EQ(call("generate_run", accepted).text, "That isn't a URL.") << "past the licence, to the server's check";
  EXPECT_EQ(call("generate_flows", Json::object()).structured->at(0).at("licenceAccepted"), true);
}

TEST_F(GenerationBudgetTest, FileArgumentsStayInsideTheProjectAndTheServerIsChosen) {
  flowTools(Json::array({imageFlow("paint", 150)}));
  const auto project = demo();
  std::filesystem::create_directories(project / "assets");
  std::ofstream(project / "assets" / "in.png") << "P";
  // This file exists, so refusing it can't be due to a missing file. The answer has the same
  // wording as for a file that really is missing.
  std::ofstream(dir / "outside.png") << "P";
  // The link's own path lies inside the project and only its target is outside, so the check has
  // to follow links; comparing the path as written would let it through.
  std::filesystem::create_symlink(dir / "outside.png", project / "assets" / "link.png");
  const std::string inside = (project / "assets" / "in.png").string();
  struct Case {
    const char* what;
    Json arguments;
    std::string text;
  };
  const auto run = [&](Json files, Json more = Json::object()) {
    Json a = {{"flow", "paint"}, {"files", std::move(files)}, {"project", project.string()}};
    a.update(more);
    return a;
  };
  // A file path is trimmed before use, as the answer for " assets/gone.png\n" shows. A number or a
  // blank is ignored instead of refused, and the answer is then about the pod even though the flow
  // has no photo, so that check comes before the one for missing inputs.
  const Case cases[] = {
      {"a path inside the project, on no pod", run({{"image", "assets/in.png"}}), kNoPodForPaint},
      {"out of the project by ..", run({{"image", "../../outside.png"}}), "No file at ../../outside.png."},
      {"out of the project by a link", run({{"image", "assets/link.png"}}), "No file at assets/link.png."},
      {"a file that isn't there", run({{"image", " assets/gone.png\n"}}), "No file at assets/gone.png."},
      {"numbers and blanks are no files", run({{"image", 3}, {"other", "  "}}), kNoPodForPaint},
      {"a pod id of letters and digits only", run({{"image", inside}}, {{"server", "pod-1"}}),
       "Pass local, a RunPod pod id, or a URL."},
      {"an address that isn't one", run({{"image", inside}}, {{"server", "http://[::1"}}), "That isn't a URL."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call("generate_run", c.arguments).text, c.text);
  }
  EXPECT_FALSE(runner.job()) << "nothing started";
}

TEST_F(GenerationBudgetTest, ThePodToolsArgumentsAndAnswers) {
  flowTools(Json::array());
  // The last two numbers are the queue, 1 running and 3 pending, and come back as such in the full
  // answer below. The path is what podAddressForm makes of pod id abc123.
  testing::scriptComfy(service, "/proxy/abc123-8188", {"KSampler", "SaveVideo"}, 1, 3);
  testing::scriptComfy(service, "/own", {"KSampler"});
  service.json("/proxy/new1-8188/system_stats", "starting", 502);
  struct Case {
    const char* what;
    Json arguments;
    std::string failure;  // empty: it answers
    std::string server = {};
  };
  const Case cases[] = {
      {"a pod by its id, with a token", {{"server", "abc123"}, {"token", "tok-secret"}}, "", "RunPod abc123"},
      {"an address, with a token", {{"server", service.address("/own")}, {"token", "tok-secret"}}, "", "127.0.0.1"},
      {"an address carrying a token of its own",
       {{"server", "https://me:tok-secret@" + service.address("/own").substr(8) + "?key=tok-secret"}},
       "",
       "127.0.0.1"},
      {"a pod still starting",
       {{"server", "new1"}},
       "ComfyUI isn't answering yet (502 on /system_stats); a new pod can take several minutes."},
      {"Local is a pod id", {{"server", "Local"}}, "ComfyUI answered 404 on /system_stats."},
      {"an id with a dash", {{"server", "a-b"}}, "Pass local, a RunPod pod id, or a URL."},
      {"a path", {{"server", "../../x"}}, "Pass local, a RunPod pod id, or a URL."},
      {"ftp isn't http(s)", {{"server", "ftp://127.0.0.1/"}}, "Pass local, a RunPod pod id, or a URL."},
      {"https with no host", {{"server", "https://"}}, "That isn't a URL."},
      {"http with a path but no host", {{"server", "http:///system_stats"}}, "That isn't a URL."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolResult result = call("comfy_status", c.arguments);
    EXPECT_EQ(result.ok, c.failure.empty()) << result.text;
    // A failed call has no structured answer to look into, so its row ends with the comparison of
    // the text.
    if (!c.failure.empty()) {
      EXPECT_EQ(result.text, c.failure);
      continue;
    }
    EXPECT_EQ(result.structured->at("server"), c.server);
    EXPECT_EQ(result.text.find("tok-secret"), std::string::npos) << "a token is never in the answer";
  }
  const ToolResult pod = call("comfy_status", {{"server", "abc123"}, {"token", "tok-secret"}});
  // The whole object is compared, so an added field would fail here too. The devices are copied
  // from the answer itself, which means this checks that they are present but not what they hold.
  EXPECT_EQ(*pod.structured, (Json{{"server", "RunPod abc123"},
                                   {"url", service.address("/proxy/abc123-8188")},
                                   {"version", "0.3.40"},
                                   {"devices", pod.structured->at("devices")},
                                   {"nodes", 2},
                                   {"videoNodes", true},
                                   {"running", 1},
                                   {"pending", 3}}));
  const auto sent = service.requestsTo("/proxy/abc123-8188/system_stats");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().header("authorization"), "Bearer tok-secret") << "the token goes to the server it's for";

  // A redirect to another origin is not followed: the bearer never reaches it.
  testing::ServiceStandIn elsewhere;
  testing::scriptComfy(elsewhere, "", {"KSampler"});
  testing::TlsAnswer moved;
  moved.status = 302;
  moved.headers = {{"Location", elsewhere.address("/system_stats")}};
  service.answer("/moved/", moved);
  EXPECT_FALSE(call("comfy_status", {{"server", service.address("/moved")}, {"token", "tok-secret"}}).ok);
  EXPECT_TRUE(elsewhere.requests().empty());

  // The account: the balance to the cent, the pods as the pod object.
  Json listed = Json::array({testing::runPodPod("p1", "Brevanto ComfyUI", "RUNNING")});
  listed[0]["image"] = "runpod/comfyui:latest";
  listed[0]["costPerHr"] = 0.69;
  // A balance of 12.345 is expected back as 12.35, while 0.69 an hour is passed on as it is.
  testing::scriptRunPod(service, 12.345, 0.69, listed);
  const ToolResult account = call("runpod_account", Json::object());
  ASSERT_TRUE(account.ok) << account.text;
  EXPECT_EQ(account.structured->at("balance"), 12.35);
  EXPECT_EQ(account.structured->at("spendPerHour"), 0.69);
  const Json p1 = account.structured->at("pods").at(0);
  EXPECT_EQ(p1["id"], "p1");
  EXPECT_EQ(p1["comfyui"], true);
  EXPECT_EQ(p1["url"], service.address("/proxy/p1-8188"));

  struct Stop {
    Json arguments;
    std::string text;
  };
  // Deleting loses the pod's disk, so it takes a Boolean true: the text "true" only stops the pod.
  // A blank id is refused with a request for one.
  const Stop stops[] = {
      {{{"id", "p1"}}, "Stopped p1; GPU billing has ended (its disk is kept)."},
      {{{"id", "p1"}, {"delete", "true"}}, "Stopped p1; GPU billing has ended (its disk is kept)."},
      {{{"id", "p1"}, {"delete", true}}, "Deleted p1; nothing more is billed for it."},
      {{{"id", "  "}}, "Pass the pod's id."},
  };
  for (const Stop& s : stops) EXPECT_EQ(call("runpod_stop_pod", s.arguments).text, s.text) << s.arguments;

  // A pod started with no arguments: community cloud, the default GPU, the documented answer.
  recording = true;
  EXPECT_EQ(call("runpod_start_comfyui", Json::object()).text, "Not while a take is recording.");
  // Earlier calls may already have asked this path for the pod list, so an empty log isn't
  // required; it is enough that the latest request didn't create a pod.
  EXPECT_TRUE(service.requestsTo("/v1/pods").empty() || service.requestsTo("/v1/pods").back().method != "POST")
      << "nothing is created while a take records";
  recording = false;
  const ToolResult started = call("runpod_start_comfyui", Json::object());
  ASSERT_TRUE(started.ok) << started.text;
  // The last request to this path must be the one that created the pod, since its body is parsed
  // for the GPU and cloud type chosen by default.
  const Json body = Json::parse(service.requestsTo("/v1/pods").back().body);
  EXPECT_EQ(body.at("gpuTypeIds"), Json::array({"NVIDIA GeForce RTX 4090"}));
  EXPECT_EQ(body.at("cloudType"), "COMMUNITY");
  EXPECT_EQ(started.structured->at("note"),
            "Billing has started. ComfyUI answers at the url once it's up; stop it with runpod_stop_pod.");
  for (const char* key : {"id", "status", "gpu", "perHour", "url"})
    EXPECT_TRUE(started.structured->contains(key)) << key;

  // Nothing running: cancel still answers, with the pod's idle minutes.
  EXPECT_EQ(call("generate_cancel", Json::object()).text,
            "Cancelled. The pod keeps running until it's idle for 10 minutes.");
  EXPECT_EQ(call("generate_cancel", {{"delete_pod", true}}).text,
            "Cancelled; the pod is deleted and nothing more is billed.");
  EXPECT_EQ(*call("generate_status", Json::object()).structured,
            (Json{{"pod", {{"status", "No pod"}}}, {"recent", Json::array()}}));
}

TEST_F(GenerationBudgetTest, TestRenderSizes) {
  // The sides fit half the given side, to the nearest multiple of 16, kept between 256 and 512:
  // 1000 gives 500 and so 496, 600 gives 300 and so 304, 400 gives 200 and is raised to 256, and
  // 1048 gives 524 and is held at 512.
  const std::pair<double, double> sides[] = {{1920, 512}, {1000, 496}, {600, 304}, {400, 256}, {1048, 512}, {552, 272}};
  for (const auto& [given, made] : sides) EXPECT_EQ(testRenderSide(given), made) << given;
  // Lengths above 17 come down to 17 and shorter ones are kept, so a test never renders more
  // frames than the flow would.
  const std::pair<double, double> lengths[] = {{81, 17}, {17, 17}, {9, 9}};
  for (const auto& [given, made] : lengths) EXPECT_EQ(testRenderLength(given), made) << given;
}

// test_flow prices itself: the pod start's set-up when it starts one, nothing for a
// preflight, the render's seconds when it renders; the person's own calls go free.
TEST_F(GenerationBudgetTest, TestFlowChargesItsPodStartAndItsRenderSeparately) {
  testing::ReadyPod pod;
  FlowCatalogStore& store = pod.center->catalog();
  // estimateCost, requireRoom and spend are left unset, so the registry's guard charges nothing
  // here and each change in the total comes from test_flow itself.
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  e.families["workflowTools"] = [&](ToolRegistry&) {
    ComfyToolServices services;
    services.catalog = [&store] { return &store; };
    services.center = [&pod] { return pod.center.get(); };
    services.pods = [&pod] { return pod.pods.get(); };
    // These are the pod's own settings, not the fixture's. The cap must be set through
    // pod.settings in this test; settings() would have no effect on it.
    services.settings = [&pod] { return pod.settings.get(); };
    services.runner = [&pod] { return &pod.center->runner(); };
    return workflowTools(services);
  };
  registry_ = std::make_unique<ToolRegistry>(std::move(e));
  // Composes a two-node flow, LoadImage into SaveImage, and exposes the first node's image input
  // under the key picture. The render below has to pass its file under that same key.
  const Json ops =
      Json::array({{{"op", "add_node"}, {"id", "1"}, {"class", "LoadImage"}, {"inputs", {{"image", "example.png"}}}},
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
  const std::string id = "yours-glow";
  const auto assistant = ToolCallContext::assistant();

  // No pod: the cap holds the start, which is charged its set-up alone (a flow
  // without known model bytes: 560 s at the secure rate).
  const double setup = AgentBudget::kSecureRatePerHour * 560 / 3600;
  const double preflight = AgentBudget::kSecureRatePerHour * 10 / 3600;
  pod.settings->set(AgentBudget::kSpendCapKey, 0.05);
  // The check covers the set-up and the 10-second preflight together, 570 seconds at the secure
  // rate, although only the set-up is charged once the start goes through.
  EXPECT_EQ(call("test_flow", {{"id", id}}, assistant).text, refusalText(setup + preflight, 0.05, 0.05));
  EXPECT_FALSE(pod.pods->record()) << "a refused test starts nothing";
  pod.settings->set(AgentBudget::kSpendCapKey, 2.0);
  const ToolResult starting = call("test_flow", {{"id", id}}, assistant);
  ASSERT_TRUE(starting.ok) << starting.text;
  EXPECT_NEAR(starting.structured->at("estimate").get<double>(), setup + preflight, 1e-12);
  EXPECT_NEAR(AgentBudget::spent(), setup, 1e-12) << "the start is charged its set-up, not the test's seconds";
  // The start only begins the set-up. The next call is the same one with the same arguments, and
  // takes the preflight path only because the pod is ready by then.
  ASSERT_TRUE(QTest::qWaitFor([&] { return pod.pods->phase().kind == PodManager::Phase::Kind::ready; }, 20000))
      << pod.pods->statusText();

  // Describes the two node classes the composed flow uses, with the inputs its graph fills in. It
  // must be scripted before the preflight call, and under the pod's own prefix.
  pod.service.json(pod.comfyPrefix() + "/object_info", R"({
      "LoadImage": {"input": {"required": {"image": [["brevanto-test.png"], {}]}}, "output": ["IMAGE", "MASK"]},
      "SaveImage": {"input": {"required": {"images": ["IMAGE"], "filename_prefix": ["STRING", {}]}}, "output": []}})");
  const ToolResult checked = call("test_flow", {{"id", id}}, assistant);
  ASSERT_TRUE(checked.ok) << checked.text;
  EXPECT_EQ(checked.structured->at("preflight"), "ok");
  EXPECT_NEAR(AgentBudget::spent(), setup, 1e-12) << "a preflight adds nothing";

  // The render: 30 s at the pod's own rate, charged before it starts and kept when
  // the start then fails (the server refuses the prompt).
  const double rate = pod.pods->record()->ratePerHour;
  // The upload succeeds and the prompt is refused with a 500, so the run gets past the charge and
  // fails only afterwards.
  pod.service.json(pod.comfyPrefix() + "/upload/image", R"({"name": "photo.png", "subfolder": "", "type": "input"})");
  pod.service.json(pod.comfyPrefix() + "/prompt", R"({"error": "no"})", 500);
  { std::ofstream(dir / "photo.png") << "P"; }
  const Json render = {{"id", id}, {"render", true}, {"files", {{"picture", (dir / "photo.png").string()}}}};
  EXPECT_EQ(call("test_flow", {{"id", id}, {"render", true}}, assistant).text,
            "The render needs `files.picture` (an absolute path).");
  EXPECT_NEAR(AgentBudget::spent(), setup, 1e-12) << "a render refused for its files charges nothing";
  // The call answers ok because the render was started; the server's refusal shows up later in the
  // job. That is why the wait below is needed before the total is checked again.
  const ToolResult rendering = call("test_flow", render, assistant);
  ASSERT_TRUE(rendering.ok) << rendering.text;
  EXPECT_NEAR(rendering.structured->at("estimate").get<double>(), rate * 30 / 3600, 1e-12);
  EXPECT_NEAR(AgentBudget::spent(), setup + rate * 30 / 3600, 1e-12);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return pod.center->runner().job() && !pod.center->runner().job()->underWay(); }, 20000));
  EXPECT_NEAR(AgentBudget::spent(), setup + rate * 30 / 3600, 1e-12) << "paid work that then failed stays counted";

  // The person's own test is not priced.
  const double before = AgentBudget::spent();
  EXPECT_TRUE(call("test_flow", {{"id", id}}, ToolCallContext::person()).ok);
  EXPECT_EQ(AgentBudget::spent(), before);
}

// The pod object as generate_status shows it in each phase: no pod; ready and idle,
// with the time of day it deletes itself in the locale's short form; busy, without it.
TEST_F(GenerationBudgetTest, ThePodObjectInEachPhase) {
  EXPECT_EQ(podStatusJson(nullptr), (Json{{"status", "No pod"}}));
  testing::ReadyPod ready;
  // A manager whose pod was never started gives its status text and nothing else: the id, the rate
  // and the rest appear only with a pod's record.
  EXPECT_EQ(podStatusJson(ready.pods.get()), (Json{{"status", ready.pods->statusText()}}));
  ASSERT_TRUE(ready.start({"wan"}));
  const PodManager& pod = *ready.pods;
  const Json idle = podStatusJson(&pod);
  EXPECT_EQ(idle["status"], "Ready");
  EXPECT_EQ(idle["id"], pod.record()->id);
  EXPECT_EQ(idle["perHour"], pod.record()->ratePerHour);
  EXPECT_EQ(idle["sets"], Json::array({"wan"}));
  EXPECT_EQ(idle["setupProgress"], 1);
  EXPECT_EQ(idle["cap"], 3);
  EXPECT_EQ(idle["gpu"], pod.record()->gpu.value_or(""));
  // Worked out from the record's last activity and formatted with the same default locale, as a
  // time of day without a date, so the expected text holds whatever locale the tests run under.
  const auto at = pod.record()->lastActivity + std::chrono::minutes(10);
  EXPECT_EQ(idle["deletesWhenIdleAt"],
            QLocale()
                .toString(QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(at)).time(),
                          QLocale::ShortFormat)
                .toStdString())
      << "ten minutes after its last activity";
  ready.pods->setBusy(true);
  EXPECT_FALSE(podStatusJson(&pod).contains("deletesWhenIdleAt")) << "a busy pod isn't deleted for idling";
}

// Which community sources the search tools ask, and with what words: one source for
// search_workflows (templates unless it names another exactly), templates and, when
// asked, Civitai for find_workflows, never the Comfy Hub.
TEST_F(GenerationBudgetTest, TheSearchToolsAskTheSourcesTheirArgumentsName) {
  // Must come before flowTools, which gives the tools a fetcher and a Civitai token only if this
  // is set by then.
  fetcher = std::make_shared<testing::ScriptedFetcher>();
  flowTools(Json::array());
  const std::string templates = "GET https://raw.githubusercontent.com/Comfy-Org/workflow_templates/" +
                                std::string(WorkflowService::kTemplatesCommit) + "/templates/index.json";
  const std::string hub = "GET " + ServiceHosts::base(ServiceHosts::builtIn().comfySite) + "/sitemap-hub.xml";
  // Builds the expected address with the program's own keyword filter, so this test fixes which
  // source is asked and with which words, not how those words are filtered.
  const auto civitai = [](const std::string& words) {
    return "GET https://civitai.com/api/v1/models?types=Workflows&query=" +
           QUrl::toPercentEncoding(QString::fromStdString(WorkflowService::keywords(words))).toStdString() +
           "&limit=20&nsfw=false";
  };
  fetcher->answer(templates, 200, "[]");
  fetcher->answer(hub, 200, "<urlset></urlset>");
  for (const char* words : {"glow", "relight", "Wan 2.2 relight"})
    fetcher->answer(civitai(words), 200, R"({"items": []})");
  struct Case {
    const char* tool;
    Json arguments;
    std::vector<std::string> asked;
  };
  // A source must match exactly, so "Civitai" falls back to templates. For include_civitai the
  // number 1 counts as yes but the text "yes" doesn't. In the last row the model's name is put
  // before the task, whatever order the arguments are given in.
  const Case cases[] = {
      {"search_workflows", {{"query", "glow"}}, {templates}},
      {"search_workflows", {{"query", "glow"}, {"source", "hub"}}, {hub}},
      {"search_workflows", {{"query", "glow"}, {"source", "civitai"}}, {civitai("glow")}},
      {"search_workflows", {{"query", "glow"}, {"source", "Civitai"}}, {templates}},
      {"find_workflows", {{"task", "relight"}}, {templates}},
      {"find_workflows", {{"task", "relight"}, {"include_civitai", true}}, {templates, civitai("relight")}},
      {"find_workflows", {{"task", "relight"}, {"include_civitai", "yes"}}, {templates}},
      {"find_workflows",
       {{"for_model", "Wan 2.2"}, {"task", "relight"}, {"include_civitai", 1}},
       {templates, civitai("Wan 2.2 relight")}},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so that requests from the row before aren't counted as this one's.
    fetcher->log.clear();
    const ToolResult result = call(c.tool, c.arguments, ToolCallContext::assistant());
    EXPECT_TRUE(result.ok) << c.tool << c.arguments << result.text;
    std::vector<std::string> asked = fetcher->calls();
    // Both lists are sorted because the order in which sources are asked isn't part of the rule.
    // Their lengths must still match, so a source asked twice or one asked needlessly fails.
    std::ranges::sort(asked);
    std::vector<std::string> expected = c.asked;
    std::ranges::sort(expected);
    EXPECT_EQ(asked, expected) << c.tool << c.arguments;
  }
}

TEST_F(GenerationBudgetTest, TheWorkflowAndGenerationToolsFlags) {
  flowTools(Json::array());
  struct Flags {
    const char* name;
    bool readOnly, confirm, remote;
  };
  // In this table the tools that ask the person first, approve_flow_install, test_flow and
  // approve_spend, are also closed to remote callers. So are generate_run, import_workflow and
  // open_comfyui, which don't ask. A change to a flag in the tools has to be made here as well.
  const Flags table[] = {
      {"generate_flows", true, false, true},        {"generate_run", false, false, false},
      {"generate_status", false, false, true},      {"generate_cancel", false, false, true},
      {"search_workflows", true, false, true},      {"find_workflows", true, false, true},
      {"import_workflow", false, false, false},     {"inspect_model_link", true, false, true},
      {"compose_flow", false, false, true},         {"save_flow", false, false, true},
      {"approve_flow_install", false, true, false}, {"list_my_flows", true, false, true},
      {"delete_my_flow", false, false, true},       {"test_flow", false, true, false},
      {"approve_spend", false, true, false},        {"open_comfyui", false, false, false},
  };
  for (const Flags& f : table) {
    const AgentTool* tool = registry().tool(f.name);
    // Asserted, not merely expected, because the checks below read through the pointer; a missing
    // name therefore ends the test at that row.
    ASSERT_NE(tool, nullptr) << f.name;
    EXPECT_EQ(tool->readOnly, f.readOnly) << f.name;
    EXPECT_EQ(tool->confirm, f.confirm) << f.name;
    EXPECT_EQ(tool->remote, f.remote) << f.name;
  }
}

}  // namespace
}  // namespace brevanto
