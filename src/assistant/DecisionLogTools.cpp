// note_decision and decision_log: the assistant writes down why it made a creative
// choice, and anyone reads back what changed the project and why.
#include <algorithm>

#include "assistant/DecisionLog.h"
#include "assistant/ToolRegistry.h"

namespace brevanto {

namespace {

constexpr std::int64_t kDefaultLimit = 50;
constexpr std::int64_t kFewestEntries = 1;
constexpr std::string_view kNoted = "Noted.";

}  // namespace

std::vector<AgentTool> ToolRegistry::decisionLogTools() {
  AgentTool note;
  note.name = "note_decision";
  note.title = "Note a decision";
  note.description =
      "Record why you made a creative choice (a voice, a music track, a layout, a direction, a fallback), with the "
      "options you weighed, in the project's decision log. Use it for choices the person might later ask about.";
  note.declare({
      param::project(),
      param::string("decision", "What you chose").needed(),
      param::string("why", "Why").needed(),
      param::strings("alternatives", "The options you didn't pick"),
  });
  note.remote = true;
  note.toolset = "core";
  // The closure holds the registry by pointer, and the coroutine reads it through the closure, so
  // both must outlive a call under way.
  note.run = [this](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    const auto bundle = resolveProject(arguments, call);
    DecisionEntry entry;
    entry.date = now();
    entry.tool = "note_decision";
    // Text of nothing but white space reads as absent, so the summary is then empty and the entry
    // is still written.
    entry.summary = stringArgument(arguments, "decision").value_or("");
    entry.by = call.caller;
    entry.why = stringArgument(arguments, "why");
    // All or nothing: one element that is not a string drops the whole list, where
    // stringListArgument would keep the others. An empty list passes and is stored as empty.
    if (const auto it = arguments.find("alternatives");
        it != arguments.end() && it->is_array() &&
        std::ranges::all_of(*it, [](const Json& a) { return a.is_string(); }))
      entry.alternatives = it->get<std::vector<std::string>>();
    // The append reports no failure, so the answer below is the same whether or not the line
    // reached the file.
    DecisionLog::append(entry, bundle);
    co_return Json(std::string(kNoted));
  };

  AgentTool log;
  log.name = "decision_log";
  log.title = "Why it looks like this";
  log.description =
      "The project's decision log, newest last: every change a tool made (when, which, the gist, who asked) and the "
      "reasons noted for creative choices.";
  log.declare({
      param::project(),
      param::integer("limit", "How many").atLeast(kFewestEntries).clamped().defaultsTo(kDefaultLimit),
  });
  log.readOnly = true;
  log.remote = true;
  log.toolset = "core";
  log.run = [this](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    const auto bundle = resolveProject(arguments, call);
    // Raised to at least 1 before the cast below, since a negative number would turn into a huge
    // unsigned count: -3 gives 1, a missing limit gives 50.
    const auto limit = std::max<std::int64_t>(kFewestEntries, intArgument(arguments, "limit").value_or(kDefaultLimit));
    // Starts as an array so that an empty log answers [] and not null.
    Json entries = Json::array();
    for (const auto& entry : DecisionLog::read(bundle, static_cast<std::size_t>(limit)))
      entries.push_back(entry.json());
    // Moving out of `entries` here is harmless, as it is local to this call.
    co_return entries;
  };
  return {std::move(note), std::move(log)};
}

}  // namespace brevanto
