// set_audio_lead: J-cuts and L-cuts. The sound cut stays where it is and the picture
// cut moves, stored as a picture offset on the segment after the cut.
#include <cmath>

#include "assistant/ToolRegistry.h"
#include "foundation/Json.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

namespace {

constexpr std::string_view kNoOffset = "Pass `lead_ms` (J-cut) or `tail_ms` (L-cut); 0 clears it.";
constexpr std::string_view kNoCut = "Pass `segment` (the one after the cut), `output_ms`, or `all: true`.";
// Shared by the schema's default and the fallback in the handler, so what the tool advertises and
// what it does can't drift apart.
constexpr bool kEveryCutByDefault = false;
constexpr std::string_view kNoCutQualifies =
    "No cut can take one (each needs normal speed on both sides, no transition, and enough recording).";

QCoro::Task<ToolValue> setAudioLead(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  // Refers into `context`, so it must not be read after the context is moved into applyOps.
  const Timeline& timeline = context.document.timeline;
  // The sign carries the direction: `lead_ms` 300 gives 300 and `tail_ms` 300 gives -300. Because
  // of the abs, a negative input can't flip it, and `lead_ms` wins when both are passed.
  double offset = 0;
  if (const auto lead = numberArgument(arguments, "lead_ms"))
    offset = std::abs(*lead);
  else if (const auto tail = numberArgument(arguments, "tail_ms"))
    offset = -std::abs(*tail);
  else
    throw ToolError(std::string(kNoOffset));

  // Checked before `segment` and `output_ms`, which are ignored when `all` is true.
  if (boolArgument(arguments, "all").value_or(kEveryCutByDefault)) {
    std::vector<EditOp> ops;
    // The size is unsigned, so an empty timeline needs its own case or the subtraction would wrap
    // to a huge count.
    const auto cuts = timeline.segments.empty() ? 0 : timeline.segments.size() - 1;
    // Starts at 1 because the first segment has no cut before it. An offset of 0 skips the check,
    // so clearing reaches every cut, even one that couldn't take an offset.
    for (std::size_t i = 1; i < timeline.segments.size(); ++i)
      if (offset == 0 || !timeline.splitEditProblem(static_cast<std::ptrdiff_t>(i), offset))
        ops.push_back(EditOp::SplitEdit{timeline.segments[i].id, offset});
    if (ops.empty()) co_return Json{{"changed", 0}, {"note", kNoCutQualifies}};
    // Counted now, since `ops` is moved away before the summary is filled in.
    const auto qualifying = ops.size();
    const QString title = offset >= 0 ? QStringLiteral("J-Cuts") : QStringLiteral("L-Cuts");
    Json summary = co_await applyOps(std::move(ops), std::move(context), title);
    summary["cuts"] = qualifying;
    // Can't go below zero, as each cut adds at most one op: five segments have four cuts, and
    // three that qualify leave 1 skipped.
    summary["skipped"] = cuts - qualifying;
    co_return summary;
  }

  std::optional<std::string> segment = stringArgument(arguments, "segment");
  // A time is used only when no segment is named. It selects the segment it falls in, so the cut
  // affected is the one at that segment's start; a time with no position leaves the segment unset
  // and ends in the error below.
  if (!segment)
    if (const auto at = numberArgument(arguments, "output_ms"))
      if (const auto position = timeline.sourcePosition(*at)) segment = timeline.segments[position->segmentIndex].id;
  if (!segment) throw ToolError(std::string(kNoCut));
  std::vector<EditOp> ops{EditOp::SplitEdit{*segment, offset}};
  const QString title = offset >= 0 ? QStringLiteral("J-Cut") : QStringLiteral("L-Cut");
  co_return co_await applyOps(std::move(ops), std::move(context), title);
}

}  // namespace

AgentTool audioLeadTool(ToolHost& host) {
  // The handler keeps this pointer and runs long after this function returns, so the host must
  // outlive the tool.
  ToolHost* h = &host;
  AgentTool tool = editingTool(
      "set_audio_lead", "J-cut or L-cut",
      "Make a cut a J-cut or an L-cut: the sound cut stays, the picture cut moves (lips stay in sync where they're "
      "seen). `lead_ms` (J-cut): the next line is heard before its picture, the previous picture holds that long. "
      "`tail_ms` (L-cut): the next picture comes in that early while the last line finishes. 200\u2013800 ms reads "
      "naturally; up to 1500. 0 makes it a plain cut. `segment` is the segment after the cut (timeline_get), or "
      "`output_ms` near the cut, or `all: true` for every cut that can take one (others are skipped). Both sides at "
      "normal speed, no transition on the cut.",
      {param::project(), param::string("segment", "The segment after the cut"),
       param::number("output_ms", "Or a time in that segment"),
       param::boolean("all", "Every cut that can take one").defaultsTo(kEveryCutByDefault),
       // Not bounded here: a lead or tail longer than the timeline takes is named in the
       // summary's skipped list, and `all` passes over the cuts that cannot take it.
       param::number("lead_ms", "J-cut: how early the sound comes in"),
       param::number("tail_ms", "L-cut: how early the picture comes in")});
  // The call sets an offset and doesn't add to one, so repeating it with the same segment asks for
  // the same result.
  tool.idempotent = true;
  // A plain lambda that hands everything to the coroutine as parameters, so the running task
  // doesn't depend on the lambda's captures staying alive.
  tool.run = [h](Json arguments, ToolCallContext call) {
    return setAudioLead(*h, std::move(arguments), std::move(call));
  };
  return tool;
}

}  // namespace brevanto
