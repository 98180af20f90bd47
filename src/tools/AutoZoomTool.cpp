// auto_zoom: the edit's zooms replaced by the ones planned from the recorded clicks,
// as the editor plans a fresh recording's first zooms, in one undo step.
#include <fmt/format.h>

#include "assistant/ToolRegistry.h"
#include "foundation/Json.h"
#include "model/planning/AutoZoom.h"
#include "model/project/CursorTrack.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

QCoro::Task<ToolValue> autoZoom(ToolHost& host, Json arguments) {
  ProjectContext context = callerContext(host, arguments);
  std::vector<CursorTrack::Click> clicks;
  try {
    clicks =
        CursorTrack::load(context.bundle.url / ProjectBundle::eventsFile, context.document.cursor.smoothing).clicks;
  } catch (const std::exception&) {
    // A take without a readable event log has no clicks to zoom on.
  }
  const auto& screen = context.manifest.screenSize;
  EditDocument document = context.document;
  document.timeline.zooms = planAutoZooms(std::move(clicks), {}, static_cast<double>(screen.width),
                                          static_cast<double>(screen.height), context.manifest.duration * 1000);
  const std::size_t count = document.timeline.zooms.size();
  co_await editProject(std::move(document), std::move(context), QStringLiteral("Auto Zoom"));
  co_return Json(fmt::format("{} zooms.", count));
}

}  // namespace

AgentTool autoZoomTool(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool tool = editingTool("auto_zoom", "Zoom in where you clicked",
                               "Replace the project's zooms with ones generated from the recorded clicks.",
                               {{"project", projectProperty()}});
  tool.run = [h](Json arguments) { return autoZoom(*h, std::move(arguments)); };
  return tool;
}

}  // namespace brevanto
