#pragma once
// Thread: main. The owner of every assistant tool and of their one dispatch. The
// application model makes one at start-up from the tool families (each a builder
// named as the registry's toolset table names it) and keeps it for the life of the
// process; the person's controls, the editors, the in-app assistant, outside agents
// and the paired phone all list and call tools through it.
//
// Making it gathers the families into seven toolsets in a fixed order, folds 19
// families of related tools into grouped tools that take an `action` word, hides a
// few tools and lists two under other names; every tool stays callable by its own
// name. Families not built yet are simply absent and list nothing.
//
// A call never throws: refusals and failures come back as results that are not ok.

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/AgentApprovals.h"
#include "assistant/AgentTool.h"
#include "stock/ArchiveLibrary.h"
#include "stock/Lumasto.h"
#include "stock/MovingImageArchive.h"
#include "stock/OpenMedia.h"

namespace brevanto {

class ToolRegistry;

// One row of the grouped tools' table.
struct ToolGroup {
  std::string name;
  std::string title;
  std::string description;
  std::vector<std::pair<std::string, std::string>> members;  // (action word, member tool name)
};

class ToolRegistry {
 public:
  // The caller the program's own automatic steps and the in-app assistant call as.
  static constexpr std::string_view kAssistantCaller = ToolCaller::assistant;

  // A tool family: its tools in the family's own order. Builders run once, while
  // the registry is made, and may keep the registry for their handlers.
  using Builder = std::function<std::vector<AgentTool>(ToolRegistry&)>;
  // By builder name ("projectTools", "quickTools" ...).
  using Families = std::map<std::string, Builder, std::less<>>;

  // What the dispatch reads of the rest of the program.
  struct Environment {
    Families families;
    // Whether a take is being recorded (heavy tools wait).
    std::function<bool()> takeInProgress;
    // Whether a project's files are being rewritten to give disk space back: no
    // tool that changes anything may touch it meanwhile.
    std::function<bool(const std::filesystem::path& project)> projectBusy;
    // The id of the GPU machine the program manages, hidden from remote callers.
    std::function<std::optional<std::string>()> podId;
    // The project folder a call's arguments name, where its decision is logged.
    // Throws ToolError when there is none.
    std::function<std::filesystem::path(const Json& arguments, const ToolCallContext& call)> resolveProject;
    // The dollars a call of a tool would cost: 0 for nothing; NaN when the work can't
    // be priced. With a room check, the spend guard refuses any figure that is not a
    // finite number of 0 or more, and a costed call with no estimator (kUnpricedCall),
    // never letting such a call through as free.
    std::function<QCoro::Task<double>(std::string tool, Json arguments)> estimateCost;
    // The agents' budget: throws ToolError when a cost does not fit what is left;
    // `spend` adds to (or, negative, gives back to) what was spent.
    std::function<void(double cost)> requireRoom;
    std::function<void(double dollars)> spend;
    // The handlers of the registry's own two tools; a tool without one is left out.
    AgentTool::Run preRecordCheck;
    AgentTool::Run recipeStatus;
    // Decision dates.
    std::function<std::chrono::system_clock::time_point()> now;
    AgentApprovals::Environment approvals;
    // Set where no one can be asked (a process without windows or a paired phone to
    // answer in): an outside agent's call that needs the person's approval is then
    // refused at once with this sentence, which says where it can be allowed.
    std::function<std::string(const AgentTool& tool)> noOneToAsk;
  };

  // The toolsets, in listing order.
  static constexpr std::array<std::string_view, 7> kToolsets{"core",   "edit",    "media", "graphics",
                                                             "script", "publish", "admin"};

  explicit ToolRegistry(Environment environment);
  ToolRegistry(const ToolRegistry&) = delete;
  ToolRegistry& operator=(const ToolRegistry&) = delete;

  // The visible tools, in listing order (what agents list).
  const std::vector<AgentTool>& tools() const { return tools_; }
  // Tools callable by name but not listed: grouped tools' members, hidden tools and
  // the two listed under another name (under their family names).
  const std::map<std::string, AgentTool, std::less<>>& unlisted() const { return unlisted_; }
  AgentApprovals& approvals() { return approvals_; }

  // The first listed tool of that name, else the unlisted one; none otherwise.
  const AgentTool* tool(std::string_view name) const;
  bool contains(std::string_view name) const { return tool(name) != nullptr; }
  // The tool, or for a grouped tool the member its "action" argument names; none
  // when there is no such tool or the action is missing or not one of its words.
  const AgentTool* resolve(std::string_view name, const Json& arguments) const;

  // Runs one call through every check (see ToolDispatch.cpp). The arguments are a
  // JSON object (null counts as empty).
  QCoro::Task<ToolResult> call(std::string name, Json arguments, ToolCallContext context);

  // Gives a tool (listed, unlisted, or a grouped tool's member) another handler:
  // a stand-in's superseded, or a fake in a test; never while a call of it runs.
  // False when there is no such tool.
  bool replaceRun(std::string_view name, AgentTool::Run run);

  // Replaces the cost estimator for every priced call; none at first.
  std::function<QCoro::Task<double>(std::string tool, Json arguments)> estimateSpend;
  // The refusal of a priced call whose cost can't be told (no estimator, or a figure
  // that is not a finite number of 0 or more).
  static constexpr std::string_view kUnpricedCall =
      "Brevanto can't tell what this would cost, so it can't run on the agent budget. Tell the person; they can run "
      "it themselves in Brevanto.";

  // Library items seen by id (a search's results, the one a person picked): the
  // media tools look an id up here before they ask the library.
  std::map<std::string, LibraryItem, std::less<>> libraryCache;
  // Open-media hits seen, by their id (provider, ":", source id).
  std::map<std::string, OpenMedia::Found, std::less<>> openMediaCache;
  // Internet Archive records seen, under "ia:" and their identifier.
  std::map<std::string, ArchiveLibrary::Found, std::less<>> archiveCache;
  // Moving Image Archive shots seen, under "mia:" and the shot's id.
  std::map<std::string, MovingImageArchive::Clip, std::less<>> shotCache;

  // The project folder the arguments name, as the tool families resolve it.
  // Throws ToolError.
  std::filesystem::path resolveProject(const Json& arguments, const ToolCallContext& call) const;
  std::chrono::system_clock::time_point now() const;

  // The decision log's own tools: note_decision and decision_log.
  std::vector<AgentTool> decisionLogTools();

  // ---- the fixed sets -----------------------------------------------------------
  // What a tool is (heavy, costed, hidden, ...) it declares itself (AgentTool); these
  // are the names agents see and who calls.
  static const std::vector<std::pair<std::string, std::string>>& listedNames();  // family name, listed name
  // Callers whose own calls the spend guard leaves unpriced ("you", "editor"); an
  // outside agent is priced whatever caller it names.
  static const std::vector<std::string>& budgetExemptCallers();

  // MCP annotations ("readOnlyHint", "destructiveHint", "idempotentHint",
  // "openWorldHint") of a tool, grouped or plain.
  static std::map<std::string, bool> annotations(const AgentTool& tool);
  // What the tool declares of itself, as its listing shows it: "heavy", "costed",
  // "pod", "hidden", "destructive" and "needsConsent" (an outside agent's call may wait
  // for the person's yes), and "consentFor", the reaches of the person's that a call
  // may ask about ("publishes", "settings", ...). A grouped tool has what any of its
  // members has.
  static Json attributes(const AgentTool& tool);

  // ---- grouped tools and name rewriting --------------------------------------------
  static const std::vector<ToolGroup>& groups();
  // The grouped tool of one row from its members found, in the row's order.
  static AgentTool groupedTool(const ToolGroup& row, const std::vector<ToolAction>& members);
  // Every whole-word old tool name replaced by what an agent sees in the list
  // ("memory_get" -> "memory(action: get)").
  static std::string rewriteToolNames(std::string_view text);
  static const std::map<std::string, std::string, std::less<>>& renameMap();
  // The tool with its description and properties rewritten.
  static AgentTool rewrittenTool(AgentTool tool);
  // The listed tool an agent reaches the named one through: itself, the grouped
  // tool it is a member of, or its copy listed under another name. None for a
  // hidden tool or one the registry lacks.
  const AgentTool* listedTool(std::string_view name) const;
  // What agents and the assistant are told about driving the program: only what
  // speaks of tools this registry lists.
  std::string instructions() const;
  // The same for an agent shown only `offered` (listed tools) whose connection left
  // out the toolsets `leftOut`, which hold more: only what speaks of tools it is
  // shown, and which toolsets to add for the rest.
  std::string instructions(const std::vector<const AgentTool*>& offered, const std::vector<std::string>& leftOut) const;
  // Every tool the instructions can speak of, by family name, in order.
  static std::vector<std::string> instructionTools();

  // ---- dispatch helpers ---------------------------------------------------------
  // Whether an outside agent's call needs the person's approval: the tool's `confirm`,
  // or a call its consent asks about.
  static bool needsApproval(const AgentTool& tool, const Json& arguments);
  // JSON text with sorted keys and slashes as they are; pretty with indentation.
  static std::string jsonText(const Json& value, bool pretty);
  // A remote caller's result without GPU pod addresses or the pod's id.
  static ToolResult hidePodAddresses(ToolResult result, const std::optional<std::string>& podId);
  // Results from this size up skip the name rewriting.
  static constexpr std::size_t kRewriteLimitBytes = 64'000;

 private:
  void arrange(std::vector<AgentTool> all);
  std::vector<AgentTool> ownTools(bool preRecord);
  ToolResult shape(const AgentTool& tool, ToolValue value, const Json& arguments, const ToolCallContext& call);
  // The steps of a call, in the order it takes them: each refusal is the sentence it fails with.
  static void takeMemberAction(Json& arguments);
  static std::optional<std::string> parameterRefusal(const AgentTool& chosen, Json& arguments, const std::string& name);
  bool projectIsBusy(const AgentTool& chosen, const Json& arguments, const ToolCallContext& context) const;
  QCoro::Task<std::optional<std::string>> approvalRefusal(const AgentTool& chosen, const Json& arguments,
                                                          const ToolCallContext& context);
  // A priced call's cost is reserved before it runs; `reserved` is what was.
  QCoro::Task<std::optional<std::string>> reserveSpend(const AgentTool& chosen, const Json& arguments,
                                                       const ToolCallContext& context, double& reserved);
  QCoro::Task<ToolResult> runChosen(const AgentTool& chosen, const Json& arguments, const ToolCallContext& context);

  Environment environment_;
  AgentApprovals approvals_;
  std::vector<AgentTool> tools_;
  std::map<std::string, AgentTool, std::less<>> unlisted_;
};

}  // namespace brevanto
