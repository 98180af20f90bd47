// add_marker and reorder_segments, each one undo step, and undo and redo, which
// step through the open editor's history as Ctrl+Z and Ctrl+Shift+Z do.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <QUndoStack>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// These texts are shared by the schema's whenMissing and the handlers' own checks, so a missing
// argument reads the same whichever of the two notices it.
constexpr std::string_view kPassTime = "Pass `output_ms`.";
constexpr std::string_view kPassSegmentAndIndex = "Pass `segment` and `to_index`.";
constexpr std::string_view kNeedsEditor = "Undo works in an open editor; open the project first (open_project).";
constexpr std::string_view kUnnamedStep = "the last change";
// Positions past either end are held here before they become whole numbers: far
// beyond any edit, and exact as a double.
constexpr double kFarthestIndex = 9.0e15;

// The time is checked before the project is looked up, so an incomplete call fails without
// touching a project. The label may be left out and is then empty.
QCoro::Task<ToolValue> addMarker(ToolHost& host, Json arguments, ToolCallContext call) {
  const auto at = numberArgument(arguments, "output_ms");
  if (!at) throw ToolError(std::string(kPassTime));
  std::vector<EditOp> ops{EditOp::AddMarker{*at, stringArgument(arguments, "label").value_or("")}};
  ProjectContext context = projectContext(host, arguments, call);
  // The text is the name given to this change, and the context is moved in because nothing here
  // needs it afterwards.
  co_return co_await applyOps(std::move(ops), std::move(context), QStringLiteral("Add Marker"));
}

// Checks both arguments first and then hands a single operation to applyOps. Whether the segment
// exists and where a position past the end lands is left to that operation.
QCoro::Task<ToolValue> reorderSegments(ToolHost& host, Json arguments, ToolCallContext call) {
  const auto segment = stringArgument(arguments, "segment");
  const auto index = numberArgument(arguments, "to_index");
  if (!segment || !index) throw ToolError(std::string(kPassSegmentAndIndex));
  // The clamp comes before the cast because converting a double beyond the integer's range is
  // undefined behaviour: 1e300 is held to 9.0e15 and then fits. Fractions are cut towards zero, so
  // 2.9 becomes 2 and -0.5 becomes 0.
  const auto to = static_cast<std::int64_t>(std::trunc(std::clamp(*index, -kFarthestIndex, kFarthestIndex)));
  std::vector<EditOp> ops{EditOp::ReorderSegments{*segment, to}};
  ProjectContext context = projectContext(host, arguments, call);
  co_return co_await applyOps(std::move(ops), std::move(context), QStringLiteral("Reorder"));
}

// One handler for both directions, chosen by `redo`. It works directly on the editor's undo stack
// instead of going through applyOps, so undoing adds no step of its own to the history.
QCoro::Task<ToolValue> undoOrRedo(ToolHost& host, Json arguments, ToolCallContext call, bool redo) {
  const ProjectContext context = projectContext(host, arguments, call);
  // The editor's history, also while the call works in an edit session's draft.
  ProjectSession* open = openSessionFor(context);
  // A project that isn't open has no session and therefore no history, which ends in the same
  // error as a session without a stack.
  QUndoStack* stack = open ? open->undoStack() : nullptr;
  if (!stack) throw ToolError(std::string(kNeedsEditor));
  // An exhausted history is an ordinary answer and not an error, so a caller may step back until
  // it reads "Nothing to undo."
  if (redo ? !stack->canRedo() : !stack->canUndo()) co_return Json(redo ? "Nothing to redo." : "Nothing to undo.");
  // The name has to be read before the stack moves. Afterwards undoText() describes the next older
  // step, and the answer would name the wrong change. A step called "Reorder" is reported as
  // "Undid Reorder."
  std::string name = (redo ? stack->redoText() : stack->undoText()).toStdString();
  if (name.empty()) name = kUnnamedStep;
  if (redo)
    stack->redo();
  else
    stack->undo();
  co_return Json((redo ? "Redid " : "Undid ") + name + ".");
}

}  // namespace

// Each handler captures the host as a pointer, so the host has to outlive the returned tools.
std::vector<AgentTool> markerOrderTools(ToolHost& host) {
  ToolHost* h = &host;
  std::vector<AgentTool> tools;
  AgentTool marker = editingTool(
      "add_marker", "Add a marker",
      "Put a named marker on the timeline at `output_ms` (it stays with that moment through later cuts).",
      {param::project(), param::number("output_ms", "Edited-video time").needed().whenMissing(std::string(kPassTime)),
       param::string("label", "Name")});
  marker.hidden = true;
  marker.run = [h](Json arguments, ToolCallContext call) {
    return addMarker(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(marker));

  AgentTool reorder = editingTool(
      "reorder_segments", "Reorder segments",
      "Move a recording segment (id from timeline_get) to position `to_index` (0 = first). Split first to move part "
      "of one.",
      {param::project(), param::string("segment", "Segment id").needed().whenMissing(std::string(kPassSegmentAndIndex)),
       param::number("to_index", "New position, 0-based").needed().whenMissing(std::string(kPassSegmentAndIndex))});
  reorder.hidden = true;
  reorder.run = [h](Json arguments, ToolCallContext call) {
    return reorderSegments(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(reorder));

  AgentTool undo = editingTool("undo", "Undo",
                               "Undo the last change in the project's open editor (the same as Ctrl+Z). Returns what "
                               "was undone. The project must be open (open_project).",
                               {param::project()});
  // Undo and redo differ just in the last argument. Swapping the flag would reverse the tool's
  // meaning without any compile error.
  undo.run = [h](Json arguments, ToolCallContext call) {
    return undoOrRedo(*h, std::move(arguments), std::move(call), false);
  };
  tools.push_back(std::move(undo));

  AgentTool redo = editingTool(
      "redo", "Redo", "Redo the last undone change in the project's open editor (Ctrl+Shift+Z).", {param::project()});
  redo.run = [h](Json arguments, ToolCallContext call) {
    return undoOrRedo(*h, std::move(arguments), std::move(call), true);
  };
  tools.push_back(std::move(redo));
  return tools;
}

}  // namespace brevanto
