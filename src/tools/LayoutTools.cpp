// How screen and camera share the frame, for the assistant: set_layout gives
// segments a classic layout or a design, swap_layout trades the screen's and the
// camera's places in what a segment shows, and set_layout_split moves the line
// between the two halves of a tall stacked frame, each as one undo step.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "assistant/AgentTool.h"
#include "foundation/EnumTable.h"
#include "foundation/Json.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// Thrown by swapLayout when swapScreenAndCamera returns false, before any change is saved.
constexpr std::string_view kNothingToSwap =
    "Nothing to swap there: that layout shows only one of the screen and the camera, or the cut-out (facecam).";
// A classic layout that becomes a design splits a tall frame half and half.
constexpr double kClassicSplit = 0.5;
// set_layout changes every segment only when `all` asks it to.
constexpr bool kEverySegment = false;

// Passed to QString::fromUtf8 through data(), which reads up to a terminating zero. It must
// therefore stay a whole string literal and never become a slice of a longer text.
constexpr std::string_view kLayoutTitle = "Layout";
constexpr std::string_view kChooseSegments =
    "Pass `segment`, `output_ms` or `all: true`. Split first (apply_edit split) to change only part of a segment.";
constexpr std::string_view kBadStage = "`stage` is dark, light, backdrop or blur.";
// Used twice in this document: as the schema's whenOutside text for `layout`, and as the error
// setLayout throws when the word doesn't parse.
constexpr std::string_view kChooseLayout = "Pass `layout` (pip, split, camera, screen, stack, facecam) or `design`.";
constexpr std::string_view kNoCameraLayouts = "This recording has no camera, so only the screen layouts apply.";
// Added to the answer after a design has been applied. A missing camera doesn't stop a design,
// whereas it does stop every classic layout but pip.
constexpr std::string_view kNoCameraNote = "This recording has no camera, so the design's camera slot stays empty.";
constexpr std::string_view kPassSplit = "Pass `split`, 0.2–0.8.";
constexpr std::string_view kNoLine =
    "That layout has no line between two edge-to-edge halves on a tall frame. set_layout stack or design "
    "explainer-split first.";
// Where the line between the halves may go, as shares of the frame's height.
constexpr double kLowestSplit = 0.2;
// These two bounds shape only the percentage splitText reports. setLayoutSplit hands setSplit the
// number as it was given, so a change here must be matched by the limits setSplit works with, or
// the answer names another place than the line has.
constexpr double kHighestSplit = 0.8;

bool hasCamera(const Manifest& manifest) {
  // Judged by the tracks the manifest lists, not by what a segment currently shows.
  return std::ranges::find(manifest.tracks, ProjectBundle::Track::camera) != manifest.tracks.end();
}

// A finite number under `key`, else nothing.
std::optional<double> numberArgument(const Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find(std::string(key));
  if (it == arguments.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  // Infinity and NaN count as not passed, so callers can clamp, round and convert the result to an
  // integer without further checks.
  return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// `all` given as true, or as a number that is not zero.
bool everySegment(const Json& arguments) {
  if (!arguments.is_object()) return kEverySegment;
  const auto it = arguments.find("all");
  if (it == arguments.end()) return kEverySegment;
  if (it->is_boolean()) return it->get<bool>();
  // 1 gives true and 0 gives false. Other types, such as the text "true", count as not asked.
  return it->is_number() && it->get<double>() != 0;
}

// The ids set_layout changes: every segment, the one named, or the one playing at
// `output_ms`. Throws when none is chosen.
std::vector<std::string> chosenSegments(const Timeline& timeline, const Json& arguments) {
  std::vector<std::string> ids;
  // `all` wins over `segment` and `output_ms` when several are passed. A timeline without segments
  // gives an empty list here, not the error below.
  if (everySegment(arguments)) {
    for (const auto& segment : timeline.segments) ids.push_back(segment.id);
    return ids;
  }
  // The id is passed on without being looked up in the timeline, unlike in chosenSegment.
  if (auto id = stringArgument(arguments, "segment")) return {std::move(*id)};
  // A time for which the timeline has no source position falls through to the error, the same as
  // passing nothing.
  if (const auto at = numberArgument(arguments, "output_ms"))
    if (const auto position = timeline.sourcePosition(*at)) return {timeline.segments[position->segmentIndex].id};
  throw ToolError(std::string(kChooseSegments));
}

// A `design` takes precedence: when one is passed, `layout` is never read, and `stage` is read
// only in that branch. The arguments are taken by value so that they live in the coroutine's frame
// while it is suspended.
QCoro::Task<ToolValue> setLayout(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const std::vector<std::string> ids = chosenSegments(context.document.timeline, arguments);
  // Read now because the context is moved into applyOps, and the design branch needs the answer
  // after that.
  const bool camera = hasCamera(context.manifest);
  std::vector<EditOp> ops;
  if (const auto designID = stringArgument(arguments, "design")) {
    const std::vector<LayoutDesign> designs = host.layoutDesigns();
    const auto found = std::ranges::find(designs, *designID, &LayoutDesign::id);
    if (found == designs.end()) {
      std::string known;
      // The separator goes before every id but the first, so ids a and b read "a, b".
      for (const auto& design : designs) known += (known.empty() ? "" : ", ") + design.id;
      throw ToolError("No design \"" + *designID + "\". list_layouts has them: " + known + ".");
    }
    // A copy, so that another stage applies to this edit only and the listed design keeps its own.
    LayoutDesign design = *found;
    if (const auto stage = stringArgument(arguments, "stage")) {
      const auto parsed = fromText<LayoutDesign::Stage>(*stage);
      if (!parsed) throw ToolError(std::string(kBadStage));
      design.stage = *parsed;
    }
    // Every op carries the whole design, not just its id. All of them go to a single applyOps
    // call, which is what keeps many segments to one undo step.
    for (const auto& id : ids) ops.emplace_back(EditOp::Design{id, design});
    Json summary = co_await applyOps(std::move(ops), std::move(context), QString::fromUtf8(kLayoutTitle.data()));
    if (!camera) summary["note"] = std::string(kNoCameraNote);
    co_return summary;
  }
  const auto layout = fromText<SegmentLayout>(stringArgument(arguments, "layout").value_or(""));
  if (!layout) throw ToolError(std::string(kChooseLayout));
  // pip is let through without a camera because it only takes away the segment's own layout.
  if (!camera && *layout != SegmentLayout::pip) throw ToolError(std::string(kNoCameraLayouts));
  // The bubble is what a segment without a layout of its own shows: the project's.
  const std::optional<SegmentLayout> own = *layout == SegmentLayout::pip ? std::nullopt : layout;
  // An empty layout clears the segment's own one, so pip is never stored on the segment itself.
  for (const auto& id : ids) ops.emplace_back(EditOp::Layout{id, own});
  co_return co_await applyOps(std::move(ops), std::move(context), QString::fromUtf8(kLayoutTitle.data()));
}

// The segment with the `segment` id, else the one playing at `output_ms`, else the first.
std::ptrdiff_t chosenSegment(const Timeline& timeline, const Json& arguments) {
  // An id that matches no segment doesn't throw. The search goes on to `output_ms` and then to the
  // first segment.
  if (const auto id = stringArgument(arguments, "segment")) {
    for (std::size_t i = 0; i < timeline.segments.size(); ++i)
      if (timeline.segments[i].id == *id) return std::ptrdiff_t(i);
  }
  // The key is checked before it is indexed, because a const Json can't create a missing entry.
  if (arguments.is_object() && arguments.contains("output_ms") && arguments["output_ms"].is_number()) {
    const double at = arguments["output_ms"].get<double>();
    if (std::isfinite(at))
      if (const auto position = timeline.sourcePosition(at)) return std::ptrdiff_t(position->segmentIndex);
  }
  // Also the result for a timeline without segments, so the index is no proof that a segment
  // exists.
  return 0;
}

// The output frame of the project: the canvas's size for the recorded screen.
CanvasStyle::Size outputSize(const ProjectContext& context) {
  return context.document.canvas.renderSize(CanvasStyle::Size{static_cast<double>(context.manifest.screenSize.width),
                                                              static_cast<double>(context.manifest.screenSize.height)});
}

QCoro::Task<ToolValue> swapLayout(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  // The swap is made on a copy. context.document stays as it was, and the difference between the
  // two becomes the saved change.
  EditDocument document = context.document;
  const std::ptrdiff_t segment = chosenSegment(document.timeline, arguments);
  const CanvasStyle::Size size = outputSize(context);
  // False means there was nothing to trade. Throwing here leaves the project untouched, since only
  // the copy was handed to the swap.
  if (!document.swapScreenAndCamera(segment, size.width, size.height, kClassicSplit))
    throw ToolError(std::string(kNothingToSwap));
  // Must come before the next statement, which moves the context and with it the document compared
  // against.
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Swap Screen and Camera"));
  co_return Json("Swapped.");
}

// "Split at 63 %." for the line as it was placed.
std::string splitText(double split) {
  // Rounded before the cast because a cast only cuts off: 0.29 * 100 is slightly under 29 in
  // floating point and would become 28. A split of 0.634 reads 63, and 0.9 is clamped to 0.8 and
  // reads 80.
  const double percent = std::round(std::clamp(split, kLowestSplit, kHighestSplit) * 100);
  return "Split at " + std::to_string(static_cast<int>(percent)) + " %.";
}

QCoro::Task<ToolValue> setLayoutSplit(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const auto split = numberArgument(arguments, "split");
  // Text, a missing value and a number that isn't finite all end here. A finite number outside the
  // range doesn't; it goes on to setSplit.
  if (!split) throw ToolError(std::string(kPassSplit));
  EditDocument document = context.document;
  const std::ptrdiff_t segment = chosenSegment(document.timeline, arguments);
  const CanvasStyle::Size size = outputSize(context);
  // Works on a copy as swapLayout does, so a layout without such a line throws before anything is
  // saved.
  if (!document.setSplit(segment, *split, size.width, size.height, kClassicSplit))
    throw ToolError(std::string(kNoLine));
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Resize Halves"));
  // The given number is repeated through splitText, which clamps it, so the answer isn't read back
  // from the document.
  co_return Json(splitText(*split));
}

}  // namespace

std::vector<AgentTool> layoutTools(ToolHost& host) {
  // The handlers keep this pointer by value, so the host must outlive the tools returned here.
  ToolHost* h = &host;
  std::vector<AgentTool> tools;
  std::vector<std::string> layouts, stages;
  // The schema's words come from the enum tables, so a new layout or stage appears in them by
  // itself. The description below is written by hand and has to be extended separately.
  for (const auto& [layout, name] : EnumTable<SegmentLayout>::entries) layouts.emplace_back(name);
  for (const auto& [stage, name] : EnumTable<LayoutDesign::Stage>::entries) stages.emplace_back(name);
  AgentTool set = editingTool(
      "set_layout", "Segment layout",
      "How the screen and camera share the frame in a segment. Either a classic `layout`: pip (camera bubble over "
      "the screen, the default), split (side by side), camera (camera only), screen (camera hidden), stack (screen "
      "over camera, edge to edge), facecam (you cut out over the screen). Or a `design` id from list_layouts (card, "
      "stage-card, explainer-split (light stage on top for graphics, you edge to edge below, captions on the seam), "
      "float, framed, corner-card, anchor, cinema, spotlight, or one made with design_layout), optionally on another "
      "`stage` (dark, light, backdrop, blur). Pass `segment` (id from timeline_get), `output_ms` for the segment "
      "playing then, or `all: true` for every segment. Changes crossfade; one undo step.",
      {
          param::project(),
          param::string("segment", "Segment id"),
          param::number("output_ms", "Or a time in the edited video"),
          param::boolean("all", "Every segment"),
          param::string("layout", "Classic layout", layouts).whenOutside(std::string(kChooseLayout)),
          param::string("design", "Or a design id (list_layouts)"),
          // Read only with a design, and judged there in the tool's words.
          param::string("stage", "The design's stage").suggesting(stages),
      });
  // Setting the same layout or design again ends in the same state.
  set.idempotent = true;
  set.hidden = true;
  set.run = [h](Json arguments, ToolCallContext call) { return setLayout(*h, std::move(arguments), std::move(call)); };
  tools.push_back(std::move(set));

  AgentTool tool = editingTool(
      "swap_layout", "Swap screen and camera",
      "Swaps where the screen and the camera sit in the layout a segment shows (`segment` id or `output_ms`; "
      "default the first): side by side, stacked, the bubble (you full frame, the screen in the circle) or any "
      "design. Where the look comes from the whole video (a style or the project's layout) the whole video swaps. "
      "Classic layouts become an equivalent design first. One undo step.",
      {
          param::project(),
          param::string("segment", "Segment id"),
          param::number("output_ms", "Or a time in the edited video"),
      });
  // Not marked idempotent, unlike the other two tools, since a second call trades the places back.
  tool.run = [h](Json arguments, ToolCallContext call) {
    return swapLayout(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(tool));

  AgentTool resize = editingTool(
      "set_layout_split", "Resize the two halves",
      "Moves the line between the halves of an edge-to-edge layout on a tall frame (stack, the explainer-split "
      "design): `split` is how far down it sits, 0.2–0.8 of the height (0.5 = half and half; larger gives the top "
      "part more). For the segment `segment` id or `output_ms` (default the first). Graphics placed on the stage "
      "follow. Where the look comes from the whole video the whole video changes. One undo step.",
      {
          param::project(),
          param::number("split", "0.2–0.8 of the height").needed().whenMissing(std::string(kPassSplit)),
          param::string("segment", "Segment id"),
          param::number("output_ms", "Or a time in the edited video"),
      });
  // `split` is a position and not a step, so repeating a call leaves the line where it is.
  resize.idempotent = true;
  resize.run = [h](Json arguments, ToolCallContext call) {
    return setLayoutSplit(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(resize));
  return tools;
}

}  // namespace brevanto
