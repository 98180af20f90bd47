// How screen and camera share the frame, for the assistant: swap_layout trades their
// places in what a segment shows, as one undo step.
#include <cmath>
#include <string>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

constexpr std::string_view kNothingToSwap =
    "Nothing to swap there: that layout shows only one of the screen and the camera, or the cut-out (facecam).";
// A classic layout that becomes a design splits a tall frame half and half.
constexpr double kClassicSplit = 0.5;

// The segment with the `segment` id, else the one playing at `output_ms`, else the first.
std::ptrdiff_t chosenSegment(const Timeline& timeline, const Json& arguments) {
  if (const auto id = stringArgument(arguments, "segment")) {
    for (std::size_t i = 0; i < timeline.segments.size(); ++i)
      if (timeline.segments[i].id == *id) return std::ptrdiff_t(i);
  }
  if (arguments.is_object() && arguments.contains("output_ms") && arguments["output_ms"].is_number()) {
    const double at = arguments["output_ms"].get<double>();
    if (std::isfinite(at))
      if (const auto position = timeline.sourcePosition(at)) return std::ptrdiff_t(position->segmentIndex);
  }
  return 0;
}

QCoro::Task<ToolValue> swapLayout(ToolHost& host, Json arguments) {
  ProjectContext context = callerContext(host, arguments);
  EditDocument document = context.document;
  const std::ptrdiff_t segment = chosenSegment(document.timeline, arguments);
  const CanvasStyle::Size size = document.canvas.renderSize(CanvasStyle::Size{
      static_cast<double>(context.manifest.screenSize.width), static_cast<double>(context.manifest.screenSize.height)});
  if (!document.swapScreenAndCamera(segment, size.width, size.height, kClassicSplit))
    throw ToolError(std::string(kNothingToSwap));
  co_await editProject(std::move(document), std::move(context), QStringLiteral("Swap Screen and Camera"));
  co_return Json("Swapped.");
}

}  // namespace

std::vector<AgentTool> layoutTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool tool;
  tool.name = "swap_layout";
  tool.title = "Swap screen and camera";
  tool.description =
      "Swaps where the screen and the camera sit in the layout a segment shows (`segment` id or `output_ms`; "
      "default the first): side by side, stacked, the bubble (you full frame, the screen in the circle) or any "
      "design. Where the look comes from the whole video (a style or the project's layout) the whole video swaps. "
      "Classic layouts become an equivalent design first. One undo step.";
  tool.properties = {
      {"project", projectProperty()},
      {"segment", Json{{"type", "string"}, {"description", "Segment id"}}},
      {"output_ms", Json{{"type", "number"}, {"description", "Or a time in the edited video"}}},
  };
  tool.remote = true;
  tool.toolset = "core";
  tool.run = [h](Json arguments) { return swapLayout(*h, std::move(arguments)); };
  return {std::move(tool)};
}

}  // namespace brevanto
