/*
 * Calls fake tools through a ToolRegistry and checks which calls are refused, which wait for the
 * person, what they cost, how results are rewritten and what is logged. The Dispatch fixture
 * builds an Environment whose callbacks read the fixture's own fields, so a test sets `recording`,
 * `cost` or `clock` and the next call sees the new value. The fake handlers report back through
 * `runs`, `seen` and `seenCall`. A call that needs approval is begun with startCall, settled
 * through approvals() and then awaited, because its result arrives later.
 */
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include <stop_token>

#include "ToolTesting.h"
#include "assistant/DecisionLog.h"
#include "foundation/Files.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using testing::callTool;
using testing::fakeTool;
using testing::startCall;
namespace fs = std::filesystem;

// A registry of a few tools with every flag the dispatch reads, a take that may be
// recording, a budget of the test's own and a clock the test moves.
class Dispatch : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    fs::create_directories(project);
  }

  // Makes a fake tool whose handler records the call in the fixture. The defaults describe a tool
  // that changes things, needs no approval and may be called remotely. It gets a `project`
  // property because a tool without one is not logged, as `transcribe` shows.
  AgentTool tool(const std::string& name, bool readOnly = false, bool confirm = false, bool remote = true) {
    AgentTool t = fakeTool(name, &runs);
    t.readOnly = readOnly;
    t.confirm = confirm;
    t.remote = remote;
    t.properties = {{"project", projectProperty()}};
    // Replaces the handler that fakeTool supplied. The arguments are taken by value so that they
    // live in the coroutine's frame, while `this` and `name` stay in the lambda object, which must
    // therefore outlive a running call.
    t.run = [this, name](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
      ++runs;
      seen = arguments;
      seenCall = std::move(call);
      // Thrown after the counter and the arguments are recorded, so a failing call still counts as
      // a run. The message names a tool on purpose: the priced-call test checks that tool names in
      // errors are rewritten.
      if (failing) throw ToolError("It broke; try memory_get.");
      // With `answer` left null, the result names the tool that ran, for example {"tool":
      // "get_project"}.
      co_return answer.is_null() ? Json{{"tool", name}} : answer;
    };
    return t;
  }

  // The callbacks capture the fixture, which outlives the registries that the tests hold as local
  // variables. Two registries built from this in one test share the same counters, budget and
  // clock.
  ToolRegistry::Environment environment() {
    ToolRegistry::Environment e;
    // Each family is a function that returns its tools, so a test can replace one entry before
    // building the registry. The registry also answers to tools that are not listed here, such as
    // note_decision.
    e.families = {
        {"projectTools",
         [this](ToolRegistry&) {
           AgentTool rename = tool("rename_project");
           rename.required = {"project", "name"};
           // One tool of each kind: get_project only reads, rename_project changes and has
           // required arguments, and delete_project needs approval and is closed to remote
           // callers.
           return std::vector<AgentTool>{tool("get_project", true), rename, tool("delete_project", false, true, false)};
         }},
        {"exportTools",
         [this](ToolRegistry&) {
           AgentTool exporting = tool("export_project");
           // Heavy tools are the ones refused while a take is being recorded.
           exporting.heavy = true;
           return std::vector<AgentTool>{exporting};
         }},
        {"recorderTools",
         [this](ToolRegistry&) {
           // The tests reach these two as one tool, `recorder`, whose `action` is `status` or
           // `start`. Only `start` is closed to remote callers.
           return std::vector<AgentTool>{tool("recorder_status", true), tool("recorder_start", false, false, false)};
         }},
        {"generateTools",
         [this](ToolRegistry&) {
           AgentTool run = tool("generate_run");
           // Marks the tool as one whose calls must be priced before they run.
           run.costed = true;
           return std::vector<AgentTool>{run};
         }},
        {"speechTools",
         [this](ToolRegistry&) {
           AgentTool transcribe = tool("transcribe");
           transcribe.properties = Json::object();  // no project: nothing to log
           // Consent here depends on the arguments: a returned sentence means the person must
           // agree, and no value means the call may run at once. The engine "sarvam" asks; "apple"
           // does not.
           transcribe.consent = ToolConsent::when({ToolConsent::Reach::spends}, [](const Json& arguments) {
             return stringArgument(arguments, "engine") == "sarvam" ? std::optional<std::string>("It costs you.")
                                                                    : std::nullopt;
           });
           return std::vector<AgentTool>{transcribe};
         }},
    };
    e.takeInProgress = [this] { return recording; };
    // Busy only for the fixture's own project, and only while `compacting` is set.
    e.projectBusy = [this](const fs::path& p) { return compacting && p == project; };
    e.podId = [] { return std::optional<std::string>("abc123"); };
    // Any `project` value resolves to the scratch project, so "x" is enough in the tests. Without
    // the key it throws, which stands for a call that belongs to no project.
    e.resolveProject = [this](const Json& arguments, const ToolCallContext&) {
      if (!arguments.contains("project")) throw ToolError("No such project.");
      return project;
    };
    e.estimateCost = [this](std::string, Json) -> QCoro::Task<double> { co_return cost; };
    // The budget is 2.0 in total. With 1.5 spent, a call of 0.5 still fits because the comparison
    // is strict, while 0.75 is refused.
    e.requireRoom = [this](double wanted) {
      if (wanted > 2.0 - spent) throw ToolError("Over budget.");
    };
    // Takes negative amounts too, which is how a reserved cost is given back. The total never
    // falls below zero.
    e.spend = [this](double dollars) { spent = std::max(0.0, spent + dollars); };
    // A fixed time, so that the logged date can be compared as text: it is 2025-03-05T09:15:00Z.
    e.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'741'166'100)); };
    // Approvals age by this clock alone, so a test can pass two minutes without waiting. It is
    // separate from `now` above, which dates the log.
    e.approvals.now = [this] { return clock; };
    return e;
  }

  // Reads at most 1000 entries, far more than a test here writes.
  std::size_t logLines() const { return DecisionLog::read(project, 1000).size(); }

  // Waits until the queue holds `count` requests.
  bool waitForQueue(ToolRegistry& registry, std::size_t count) {
    // Keeps the event loop running while it waits, up to 10 seconds, so that a started call can
    // get as far as the queue. Returns false if the count is never met exactly.
    return QTest::qWaitFor([&] { return registry.approvals().queue().size() == count; }, 10000);
  }

  // `dir` is read while the fixture is being constructed, so it must already hold its value before
  // SetUp runs. SetUp then creates the folder.
  fs::path project = dir / "Talk.brevn";
  int runs = 0;
  Json seen;                 // the arguments of the last run
  ToolCallContext seenCall;  // and who made it
  // Null means the handler makes up its own result.
  Json answer;
  bool failing = false;
  bool recording = false;
  bool compacting = false;
  double cost = 0;
  double spent = 0;
  AgentApprovals::Clock::time_point clock{};
};

// Runs the refusals against one registry and checks after each that no handler ran, nothing was
// spent or logged and no request is left waiting. The counters are not reset between cases, so one
// leak also fails the cases after it.
TEST_F(Dispatch, EveryRefusalChangesNothing) {
  ToolRegistry registry(environment());
  const auto agent = ToolCallContext::agent("Claude", false);
  const auto remoteAgent = ToolCallContext::agent("Claude", true);
  struct Case {
    const char* name;
    Json arguments;
    ToolCallContext context;
    bool recording = false;
    double cost = 0;
    std::string text;
    // For a call that waits for the person: how its request is settled.
    std::function<void(const std::string& id)> settle = nullptr;
  };
  const std::string notAllowed =
      "The person didn't allow delete_project in Brevanto (they're asked in the app, and no answer in 2 minutes counts "
      "as no). Don't retry on your own; ask them what they'd like.";
  const auto refuse = [&](const std::string& id) { registry.approvals().answer(id, false); };
  // Moves the test's clock the full 120 seconds and then has the overdue requests dropped. This
  // must give the same sentence as a plain refusal.
  const auto expire = [&](const std::string&) {
    clock += std::chrono::seconds(120);
    registry.approvals().expireDue();
  };
  // Some cases also fix the order of the checks. delete_project needs approval and is closed to
  // remote callers, yet a remote agent gets the tunnel sentence with no request queued. The
  // missing-argument cases name only what is missing: with `name` given, just `project` is listed.
  const Case cases[] = {
      {"nope", Json::object(), ToolCallContext::person(), false, 0,
       "Unknown tool: nope. Call tools/list for the tools."},
      {"recorder", Json::object(), ToolCallContext::person(), false, 0,
       "recorder needs `action`: one of status, start."},
      {"recorder", Json{{"action", "jump"}}, ToolCallContext::person(), false, 0,
       "recorder needs `action`: one of status, start."},
      {"get_project", Json::array(), ToolCallContext::person(), false, 0,
       "The arguments of get_project must be a JSON object."},
      {"delete_project", Json{{"project", "x"}}, remoteAgent, false, 0,
       "delete_project is only available on this computer, not through a tunnel."},
      {"recorder", Json{{"action", "start"}}, remoteAgent, false, 0,
       "recorder is only available on this computer, not through a tunnel."},
      {"export_project", Json::object(), ToolCallContext::person(), true, 0,
       "A take is being recorded; export_project runs the encoders or the processor hard and could drop its frames. "
       "Try again after it stops."},
      {"rename_project", Json::object(), ToolCallContext::person(), false, 0, "rename_project needs project, name."},
      {"rename_project", Json{{"name", "B"}}, ToolCallContext::person(), false, 0, "rename_project needs project."},
      {"generate_run", Json{{"project", "x"}}, agent, false, 5.0, "Over budget."},
      {"generate_run", Json{{"project", "x"}}, ToolCallContext::assistant(), false, 2.5, "Over budget."},
      {"delete_project", Json{{"project", "x"}}, agent, false, 0, notAllowed, refuse},
      {"delete_project", Json{{"project", "x"}}, agent, false, 0, notAllowed, expire},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.text);
    recording = c.recording;
    cost = c.cost;
    ToolResult result;
    // A waiting call can't go through callTool, which returns only with the finished result, so it
    // is started, settled and then awaited.
    if (c.settle) {
      std::optional<ToolResult> waited;
      startCall(registry, c.name, c.arguments, c.context, waited);
      // Must hold before front() is read, since the queue would otherwise be empty.
      ASSERT_TRUE(waitForQueue(registry, 1));
      c.settle(registry.approvals().queue().front().id);
      ASSERT_TRUE(QTest::qWaitFor([&] { return waited.has_value(); }, 10000));
      result = *waited;
    } else {
      result = callTool(registry, c.name, c.arguments, c.context);
    }
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, c.text);
    EXPECT_FALSE(result.structured);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(spent, 0);
    EXPECT_EQ(logLines(), 0U);
    EXPECT_TRUE(registry.approvals().queue().empty());
  }
  // The last case left `recording` and `cost` at their defaults, so only the recording is switched
  // on for the two calls below.
  recording = true;
  EXPECT_TRUE(callTool(registry, "get_project", Json::object(), ToolCallContext::person()).ok)
      << "only heavy tools wait for the take";
  EXPECT_TRUE(
      callTool(registry, "rename_project", Json{{"project", nullptr}, {"name", nullptr}}, ToolCallContext::person()).ok)
      << "null counts as given";
}

// While a project is being compacted, tools that would change it are refused and read-only ones
// still run. The same rename succeeds once the flag is cleared, so the state is asked for on each
// call and not remembered.
TEST_F(Dispatch, AProjectGivingSpaceBackIsOnlyRead) {
  ToolRegistry registry(environment());
  compacting = true;
  const auto refused =
      callTool(registry, "rename_project", Json{{"project", "x"}, {"name", "B"}}, ToolCallContext::person());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text,
            "Zure Vavar is giving disk space back from this project; rename_project would change it meanwhile. Try "
            "again after it ends.");
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(callTool(registry, "get_project", Json{{"project", "x"}}, ToolCallContext::person()).ok);
  compacting = false;
  EXPECT_TRUE(
      callTool(registry, "rename_project", Json{{"project", "x"}, {"name", "B"}}, ToolCallContext::person()).ok);
}

// Follows one request from the queue to its end in three ways: refused, expired and allowed. The
// agent gets the same text for the first two, so it can't tell a refusal from silence.
TEST_F(Dispatch, AnOutsideAgentWaitsForThePersonAndSilenceIsNo) {
  ToolRegistry registry(environment());
  const std::string refused =
      "The person didn't allow delete_project in Brevanto (they're asked in the app, and no answer in 2 minutes counts "
      "as no). Don't retry on your own; ask them what they'd like.";
  struct Case {
    const char* how;
    std::function<void(const std::string& id)> settle;
    bool ok;
  };
  const Case cases[] = {
      {"refused", [&](const std::string& id) { registry.approvals().answer(id, false); }, false},
      {"expired",
       [&](const std::string&) {
         // The limit is tested from both sides: after 119 seconds the request is still queued, and
         // one second more reaches 120 and ends it.
         clock += std::chrono::seconds(119);
         registry.approvals().expireDue();
         EXPECT_EQ(registry.approvals().queue().size(), 1U) << "not before its time";
         clock += std::chrono::seconds(1);
         registry.approvals().expireDue();
       },
       false},
      {"allowed", [&](const std::string& id) { registry.approvals().answer(id, true); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::optional<ToolResult> result;
    startCall(registry, "delete_project", Json{{"project", "/x/Talk.brevn"}}, ToolCallContext::agent("Claude", false),
              result);
    ASSERT_TRUE(waitForQueue(registry, 1));
    // A copy, so the request can still be read after settling has taken it off the queue.
    const auto request = registry.approvals().queue().front();
    EXPECT_EQ(request.tool, "delete_project");
    EXPECT_EQ(request.client, "Claude");
    // The detail shows the arguments as name and JSON value, which is why the path is in quotes.
    EXPECT_EQ(request.detail, "project: \"/x/Talk.brevn\"");
    EXPECT_FALSE(result) << "the call waits";
    c.settle(request.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    EXPECT_EQ(result->ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(result->text, refused);
    }
    // `runs` is never reset, so the allowed case has to stay last: the count is 0 after the first
    // two and 1 after it.
    EXPECT_EQ(runs, c.ok ? 1 : 0);
  }
  // The person and the in-app assistant are never asked here.
  for (const auto& context : {ToolCallContext::person(), ToolCallContext::assistant()})
    EXPECT_TRUE(callTool(registry, "delete_project", Json{{"project", "x"}}, context).ok);
  EXPECT_TRUE(registry.approvals().queue().empty());
}

// The consent rule of `transcribe` decides by engine, not by tool. The blanks in " sarvam " check
// that padding the name does not get round the question: the rule compares with the exact word, so
// the value must reach it trimmed.
TEST_F(Dispatch, TranscribingInTheCloudNeedsApprovalOnDeviceDoesNot) {
  ToolRegistry registry(environment());
  EXPECT_TRUE(callTool(registry, "transcribe", Json{{"engine", "apple"}}, ToolCallContext::agent("A", false)).ok);
  std::optional<ToolResult> result;
  startCall(registry, "transcribe", Json{{"engine", " sarvam "}}, ToolCallContext::agent("A", false), result);
  ASSERT_TRUE(waitForQueue(registry, 1));
  registry.approvals().answer(registry.approvals().queue().front().id, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
  EXPECT_FALSE(result->ok);
}

// Where no one can answer (a process without windows), an agent's call that needs
// the person is refused at once with the environment's sentence: nothing waits,
// nothing runs. The person's own calls and those that need no one run as before.
TEST_F(Dispatch, WhereNoOneCanBeAskedACallThatNeedsThePersonIsRefusedAtOnce) {
  ToolRegistry::Environment e = environment();
  // Collects the tools the callback is asked about. It is declared before the registry because the
  // callback keeps a reference to it.
  std::vector<std::string> named;
  e.noOneToAsk = [&named](const AgentTool& t) {
    named.push_back(t.name);
    return t.name + " can't be allowed here.";
  };
  ToolRegistry registry(std::move(e));
  struct Case {
    std::string tool;
    Json arguments;
  };
  for (const Case& c :
       {Case{"delete_project", Json{{"project", "x"}}}, Case{"transcribe", Json{{"engine", "sarvam"}}}}) {
    SCOPED_TRACE(c.tool);
    const ToolResult refused = callTool(registry, c.tool, c.arguments, ToolCallContext::agent("A", false));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, c.tool + " can't be allowed here.");
    EXPECT_TRUE(registry.approvals().queue().empty()) << "no one is asked";
  }
  EXPECT_EQ(runs, 0);
  // The callback was asked once for each refused call, in order.
  EXPECT_EQ(named, (std::vector<std::string>{"delete_project", "transcribe"}));
  EXPECT_TRUE(callTool(registry, "transcribe", Json{{"engine", "apple"}}, ToolCallContext::agent("A", false)).ok);
  EXPECT_TRUE(callTool(registry, "delete_project", Json{{"project", "x"}}, ToolCallContext::person()).ok);
  // Both calls above ran: the first engine needs no consent, and the person is not asked about
  // their own call.
  EXPECT_EQ(runs, 2);
}

// The limit of eight waiting requests is counted per client name, so "Busy" being full does not
// hold back "Other".
TEST_F(Dispatch, AClientWithEightRequestsWaitingIsRefusedAtOnce) {
  ToolRegistry registry(environment());
  // Sized up front because each started call writes to its element later. Growing the vector would
  // move the elements and leave those references dangling.
  std::vector<std::optional<ToolResult>> results(9);
  for (std::size_t i = 0; i < 8; ++i)
    startCall(registry, "delete_project", Json{{"project", "x"}}, ToolCallContext::agent("Busy", false), results[i]);
  ASSERT_TRUE(waitForQueue(registry, 8));
  // callTool can be used here only because the ninth call is refused at once; a queued call would
  // wait for an answer.
  const ToolResult ninth =
      callTool(registry, "delete_project", Json{{"project", "x"}}, ToolCallContext::agent("Busy", false));
  EXPECT_FALSE(ninth.ok);
  EXPECT_EQ(ninth.text,
            "The person already has 8 requests from this agent waiting in Brevanto. Wait for their answers before "
            "asking again.");
  EXPECT_EQ(registry.approvals().queue().size(), 8U) << "not queued";
  // Another agent still gets through to the person.
  startCall(registry, "delete_project", Json{{"project", "x"}}, ToolCallContext::agent("Other", false), results[8]);
  ASSERT_TRUE(waitForQueue(registry, 9));
  // The clock has not moved since the calls were made, so all nine requests reach their 120
  // seconds together.
  clock += std::chrono::seconds(120);
  registry.approvals().expireDue();
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::ranges::all_of(results, [](const auto& r) { return r.has_value(); }); },
                              10000));
  EXPECT_EQ(runs, 0);
}

// Follows the running total through a series of calls: 0.75 after the first, unchanged by a
// failure, 1.5 after the assistant's call and 1.75 at the end. The steps build on each other, so
// moving or adding a priced call shifts the later numbers.
TEST_F(Dispatch, APricedCallReservesItsCostAndGivesItBackWhenItFails) {
  ToolRegistry registry(environment());
  cost = 0.75;
  const auto agent = ToolCallContext::agent("Claude", false);
  EXPECT_TRUE(callTool(registry, "generate_run", Json{{"project", "x"}}, agent).ok);
  EXPECT_DOUBLE_EQ(spent, 0.75) << "a call that ran keeps its cost";
  failing = true;
  const ToolResult failed = callTool(registry, "generate_run", Json{{"project", "x"}}, agent);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "It broke; try memory(action: get).") << "errors are rewritten too";
  EXPECT_DOUBLE_EQ(spent, 0.75) << "a call that threw gives its cost back";
  failing = false;
  // The person spends freely, the in-app assistant does not; an agent calling
  // itself "you" is still an outside agent.
  EXPECT_TRUE(callTool(registry, "generate_run", Json{{"project", "x"}}, ToolCallContext::person()).ok);
  EXPECT_DOUBLE_EQ(spent, 0.75);
  EXPECT_TRUE(callTool(registry, "generate_run", Json{{"project", "x"}}, ToolCallContext::assistant()).ok);
  EXPECT_DOUBLE_EQ(spent, 1.5);
  EXPECT_FALSE(callTool(registry, "generate_run", Json{{"__brevanto_caller", "you"}},
                        ToolCallContext{"you", true, false, std::nullopt})
                   .ok);
  EXPECT_DOUBLE_EQ(spent, 1.5) << "refused: 0.75 is over what is left";
  // From here a zero price is tried: it is a valid price, unlike the odd values below, and the
  // call runs with the total unchanged.
  cost = 0;
  EXPECT_TRUE(callTool(registry, "generate_run", Json::object(), agent).ok) << "a free call reserves nothing";
  EXPECT_DOUBLE_EQ(spent, 1.5);
  // The editor spends freely too. An estimate that is no price is refused before the
  // tool runs, whatever the room check would say; the editor's call isn't priced.
  cost = 0.4;
  EXPECT_TRUE(
      callTool(registry, "generate_run", Json::object(), ToolCallContext{"editor", false, false, std::nullopt}).ok);
  EXPECT_DOUBLE_EQ(spent, 1.5);
  // The fixture's room check alone would let two of these through: NaN compares false with
  // everything and -0.5 is below what is left. Infinity it would refuse, but with "Over budget.",
  // so the text expected below also shows that the price is checked first.
  for (const double odd : {std::nan(""), std::numeric_limits<double>::infinity(), -0.5}) {
    cost = odd;
    // Compared with a count taken just before, because the editor's call at the end of each round
    // does run.
    const int before = runs;
    const ToolResult refused = callTool(registry, "generate_run", Json::object(), agent);
    EXPECT_FALSE(refused.ok) << odd;
    EXPECT_EQ(refused.text, ToolRegistry::kUnpricedCall) << odd;
    EXPECT_EQ(runs, before) << odd;
    EXPECT_DOUBLE_EQ(spent, 1.5) << odd;
    EXPECT_TRUE(
        callTool(registry, "generate_run", Json::object(), ToolCallContext{"editor", false, false, std::nullopt}).ok)
        << odd;
  }
  cost = 0;
  // Without an estimator a costed call has no price either.
  ToolRegistry::Environment unpriced = environment();
  // A costed tool with no estimator is refused for an agent instead of running free, while
  // get_project, which is not marked as costed, still runs.
  unpriced.estimateCost = nullptr;
  ToolRegistry withoutEstimates(std::move(unpriced));
  EXPECT_EQ(callTool(withoutEstimates, "generate_run", Json::object(), agent).text, ToolRegistry::kUnpricedCall);
  EXPECT_TRUE(callTool(withoutEstimates, "get_project", Json::object(), agent).ok) << "an unpriced tool runs";
  // A replacement estimator prices every call.
  registry.estimateSpend = [](std::string, Json) -> QCoro::Task<double> { co_return 0.25; };
  // get_project is not marked as costed and `cost` is 0, so the 0.25 can only come from the
  // replacement: 1.5 + 0.25 = 1.75, still within 2.0.
  EXPECT_TRUE(callTool(registry, "get_project", Json::object(), agent).ok);
  EXPECT_DOUBLE_EQ(spent, 1.75);
}

// Who is calling comes from the ToolCallContext alone. The handler receives it as a separate
// parameter, and the arguments arrive exactly as they were sent.
TEST_F(Dispatch, TheHandlerIsToldWhoCalledAndArgumentsSayNothingOfIt) {
  ToolRegistry registry(environment());
  // An agent that sends keys of its own to pass for the person, a remote caller or a
  // call in a scratch session is still the agent it is, calling from here; the keys
  // reach the tool as it sent them.
  const Json posing{{"__brevanto_caller", "you"}, {"__brevanto_remote", true}, {"__brevanto_scratch", "x#1"}};
  EXPECT_TRUE(callTool(registry, "get_project", posing, ToolCallContext::agent("Claude", false)).ok);
  // An agent's name gets the prefix "agent: ", so one that calls itself "you" still differs from
  // the person, whose caller is plain "you".
  EXPECT_EQ(seenCall.caller, "agent: Claude");
  EXPECT_TRUE(seenCall.outsideAgent);
  EXPECT_FALSE(seenCall.remote);
  EXPECT_FALSE(seenCall.scratchSession);
  EXPECT_EQ(seen, posing);
  EXPECT_TRUE(callTool(registry, "get_project", Json::object(), ToolCallContext::agent("Claude", true)).ok);
  EXPECT_TRUE(seenCall.remote);
  EXPECT_EQ(seen, Json::object()) << "nothing added to the arguments";
  EXPECT_TRUE(callTool(registry, "recorder", Json{{"action", "status"}}, ToolCallContext::person()).ok);
  EXPECT_EQ(seenCall.caller, "you");
  EXPECT_FALSE(seenCall.outsideAgent);
  // The group's `action` is passed on to the member it selects.
  EXPECT_EQ(seen.at("action"), "status");
}

// A group uses `action` to pick its member, so a member with its own `action` would clash with it.
// In the group, that property is offered under the member's action word: recorder_control reads
// its `action` from `control`.
TEST_F(Dispatch, AMemberWithAnActionOfItsOwnReadsItUnderItsActionWordInTheGroup) {
  ToolRegistry::Environment e = environment();
  // Replaces the fixture's recorder family before the registry is built from it.
  e.families["recorderTools"] = [this](ToolRegistry&) {
    AgentTool control = tool("recorder_control");
    control.properties = {{"action", {{"type", "string"}, {"enum", {"pause", "resume", "marker"}}}}};
    control.required = {"action"};
    return std::vector<AgentTool>{tool("recorder_status", true), control};
  };
  ToolRegistry registry(std::move(e));
  const AgentTool* recorder = registry.tool("recorder");
  ASSERT_NE(recorder, nullptr);
  // The group lists its members by the part of their names after "recorder_", in the order the
  // family gave them.
  EXPECT_EQ(recorder->properties.at("action").at("enum"), Json::array({"status", "control"}));
  // The member's allowed values move along with the renamed property.
  EXPECT_EQ(recorder->properties.at("control").at("enum"), Json::array({"pause", "resume", "marker"}))
      << recorder->properties.dump();
  const struct {
    const char* name;
    std::string tool;
    Json arguments;
    std::optional<Json> seen;  // none: refused
  } cases[] = {
      {"through the group", "recorder", {{"action", "control"}, {"control", "marker"}}, Json{{"action", "marker"}}},
      {"the group without the word", "recorder", {{"action", "control"}}, std::nullopt},
      {"by its own name", "recorder_control", {{"action", "pause"}}, Json{{"action", "pause"}}},
      {"another member keeps the group's word", "recorder", {{"action", "status"}}, Json{{"action", "status"}}},
  };
  // In the first case {"action": "control", "control": "marker"} reaches the handler as {"action":
  // "marker"}. Without `control` the required value is missing and the call is refused. Called by
  // its own name, the tool keeps `action` as it is.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that a call that never reaches the handler can't pass on the arguments of the
    // case before.
    seen = Json();
    const ToolResult result = callTool(registry, c.tool, c.arguments, ToolCallContext::person());
    EXPECT_EQ(result.ok, c.seen.has_value()) << result.text;
    if (c.seen) {
      EXPECT_EQ(seen, *c.seen);
    }
  }
}

// Handlers name tools as recorder_start, but callers know them as recorder(action: start), so the
// names in results are rewritten. The lambda reads `answer` at each call, so setting it is enough
// to change the next result.
TEST_F(Dispatch, ResultsAreShapedAndRewrittenBelowTheLimit) {
  ToolRegistry registry(environment());
  const auto call = [&] { return callTool(registry, "get_project", Json::object(), ToolCallContext::assistant()); };

  // A plain string becomes the text, and is also wrapped as {"message": …} for the structured
  // part. Both are rewritten.
  answer = "Open recorder_start first.";
  ToolResult text = call();
  EXPECT_TRUE(text.ok);
  EXPECT_EQ(text.text, "Open recorder(action: start) first.");
  EXPECT_EQ(text.structured, (Json{{"message", "Open recorder(action: start) first."}}));

  // For an object only the text is rewritten; the structured value keeps "recorder_start". The
  // keys are given out of order to show that the text sorts them.
  answer = Json{{"path", "/a/b"}, {"b", 1}, {"a", "recorder_start"}};
  const ToolResult object = call();
  EXPECT_EQ(object.text, R"j({"a":"recorder(action: start)","b":1,"path":"/a/b"})j")
      << "sorted keys, slashes as they are";
  EXPECT_EQ(object.structured, answer) << "the value as the handler gave it";

  // ["recorder_start","xxx…"]: 21 bytes and the padding.
  for (const std::size_t size : {63'999U, 64'000U}) {
    SCOPED_TRACE(size);
    // The size is that of the JSON before rewriting. At 63,999 bytes the name is still rewritten;
    // at 64,000 the text keeps "recorder_start".
    answer = Json::array({"recorder_start", std::string(size - 21, 'x')});
    const ToolResult big = call();
    ASSERT_EQ(ToolRegistry::jsonText(answer, false).size(), size);
    EXPECT_EQ(big.text.find("recorder(action: start)") != std::string::npos, size < 64'000);
  }

  // A replacement handler takes only the arguments and no context. From here on `answer` has no
  // effect on get_project.
  ASSERT_TRUE(registry.replaceRun("get_project", [](Json) -> QCoro::Task<ToolValue> {
    co_return WithImages{Json{{"frames", 1}}, {ToolImage{"\x89PNG", "image/png", "At 1.0 s"}}};
  }));
  const ToolResult withImages = call();
  // The text holds only the value; the images travel beside it with their labels.
  EXPECT_EQ(withImages.text, R"({"frames":1})");
  ASSERT_EQ(withImages.images.size(), 1U);
  EXPECT_EQ(withImages.images[0].label, "At 1.0 s");
}

// A handler that can be stopped is given the caller's stop; one put in its place
// runs instead, stop or no stop.
TEST_F(Dispatch, AStoppableHandlerIsGivenTheCallersStop) {
  ToolRegistry::Environment e = environment();
  // Empty until the handler runs, so comparing it with false also proves that the handler was
  // reached.
  std::optional<bool> stoppedWhenRun;
  e.families["exportTools"] = [&stoppedWhenRun](ToolRegistry&) {
    AgentTool exporting = fakeTool("export_project");
    exporting.run = [&stoppedWhenRun](Json, ToolCallContext call) -> QCoro::Task<ToolValue> {
      const std::stop_token stop = call.stop;
      stoppedWhenRun = stop.stop_requested();
      if (stop.stop_requested()) throw ToolError("Stopped.");
      co_return Json{{"stoppable", true}};
    };
    return std::vector<AgentTool>{exporting};
  };
  ToolRegistry registry(std::move(e));
  std::stop_source stop;
  ToolCallContext context = ToolCallContext::assistant();
  context.stop = stop.get_token();
  EXPECT_EQ(callTool(registry, "export_project", Json::object(), context).text, R"({"stoppable":true})");
  EXPECT_EQ(stoppedWhenRun, false);
  // The same context is used again: its token belongs to this source, and once requested a stop
  // can't be taken back.
  stop.request_stop();
  const ToolResult stopped = callTool(registry, "export_project", Json::object(), context);
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.text, "Stopped.");
  // The handler did run and saw the stop itself, so the dispatch does not turn away a stopped call
  // on its own.
  EXPECT_EQ(stoppedWhenRun, true);
  // The token is still stopped here, yet the replacement returns its value, since it is never
  // given the token.
  ASSERT_TRUE(registry.replaceRun("export_project", [](Json) -> QCoro::Task<ToolValue> {
    co_return Json{{"fake", 1}};
  }));
  EXPECT_EQ(callTool(registry, "export_project", Json::object(), context).text, R"({"fake":1})");
}

// Covers three forms: the proxy address of this pod, the address of another one, and the bare pod
// id inside a sentence. The id "abc123" comes from the environment's podId.
TEST_F(Dispatch, RemoteCallersNeverSeeThePodsAddress) {
  ToolRegistry registry(environment());
  answer = Json{{"url", "Open https://abc123-8188.proxy.runpod.net/view?x=1 now"},
                {"list", Json::array({"http://q9-3000.proxy.runpod.net", "pod abc123 is up"})},
                {"abc123", 5}};
  // A caller on this computer gets the address unchanged, so the hiding depends on the caller's
  // `remote` flag.
  const ToolResult local = callTool(registry, "get_project", Json::object(), ToolCallContext::agent("A", false));
  EXPECT_NE(local.text.find("https://abc123-8188.proxy.runpod.net/view?x=1"), std::string::npos);
  const ToolResult remote = callTool(registry, "get_project", Json::object(), ToolCallContext::agent("A", true));
  EXPECT_EQ(remote.text.find("proxy.runpod.net"), std::string::npos) << remote.text;
  // The structured value is cleaned as well as the text. Each address is replaced whole, up to the
  // next blank and including its query. The second is hidden though its id is not podId's, so
  // addresses are not matched by that id alone.
  EXPECT_EQ(remote.structured, (Json{{"url", "Open [pod address hidden] now"},
                                     {"list", Json::array({"[pod address hidden]", "pod [pod] is up"})},
                                     {"abc123", 5}}))
      << "keys stay";
}

// An entry is written only when a tool that is not read-only, has a `project` parameter and
// resolves to a project has succeeded. The first three calls each miss one of these conditions and
// still succeed.
TEST_F(Dispatch, ChangesToAProjectAreLoggedOnce) {
  ToolRegistry registry(environment());
  const auto person = ToolCallContext::person();
  EXPECT_TRUE(callTool(registry, "get_project", Json{{"project", "x"}}, person).ok);
  EXPECT_TRUE(callTool(registry, "transcribe", Json{{"project", "x"}}, person).ok);
  EXPECT_TRUE(callTool(registry, "export_project", Json::object(), person).ok) << "no project resolves";
  EXPECT_EQ(logLines(), 0U) << "read-only, no project parameter, no project";

  EXPECT_TRUE(callTool(registry, "rename_project", Json{{"project", "x"}, {"name", "Launch/final"}},
                       ToolCallContext::agent("Claude", false))
                  .ok);
  failing = true;
  EXPECT_FALSE(callTool(registry, "rename_project", Json{{"project", "x"}, {"name", "y"}}, person).ok);
  failing = false;
  ASSERT_EQ(logLines(), 1U) << "a failed call logs nothing";
  // Compares the raw file, so the key order, the escaped slash and the closing line break are part
  // of the format. The summary lists `name` but leaves out `project`.
  EXPECT_EQ(
      readFile(project / "decisions.jsonl"),
      R"({"by":"agent: Claude","date":"2025-03-05T09:15:00Z","summary":"name: Launch\/final","tool":"rename_project"})"
      "\n");

  EXPECT_TRUE(
      callTool(registry, "note_decision", Json{{"project", "x"}, {"decision", "Warm look"}, {"why", "Sunset"}}, person)
          .ok);
  const auto entries = DecisionLog::read(project, 10);
  // One entry from the rename and one from this call. If the dispatch logged note_decision as
  // well, there would be three.
  ASSERT_EQ(entries.size(), 2U) << "note_decision writes its own entry only";
  EXPECT_EQ(entries[1].tool, "note_decision");
  EXPECT_EQ(entries[1].by, "you");
}

}  // namespace
}  // namespace brevanto
