#include "tools/OverlayPlacement.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/looks/KeyPoint.h"
#include "tools/MediaTiming.h"
#include "tools/ProjectContext.h"

namespace brevanto::OverlayPlacement {

namespace {

constexpr double kSideMargin = 0.04;
// The stage a device takes when the layout leaves no free area beside the camera.
constexpr double kDeviceStage = 0.84;

Box placementBox(Box::Placement placement, double s, double h, double canvasAspect) {
  using P = Box::Placement;
  const double m = kSideMargin * canvasAspect;
  switch (placement) {
    case P::full:
      return Box::full();
    case P::center:
      return Box{0.5, 0.5, s, h};
    case P::topLeft:
      return Box{kSideMargin + s / 2, m + h / 2, s, h};
    case P::topRight:
      return Box{1 - kSideMargin - s / 2, m + h / 2, s, h};
    case P::bottomLeft:
      return Box{kSideMargin + s / 2, 1 - m - h / 2, s, h};
    case P::bottomRight:
      return Box{1 - kSideMargin - s / 2, 1 - m - h / 2, s, h};
  }
  return Box::full();
}

// The free stage beside the camera card of what the segment at `startMs` shows.
std::optional<Box> stageBox(const EditDocument& document, double startMs, double width, double height) {
  const Timeline& timeline = document.timeline;
  const auto at = timeline.sourcePosition(startMs);
  if (!at || at->segmentIndex >= timeline.segments.size()) return std::nullopt;
  const SegmentShown shown = document.shown(timeline.segments[at->segmentIndex]);
  const LayoutDesign* design = shown.design();
  if (!design) return std::nullopt;
  const auto area = design->stageBox(width, height);
  if (!area) return std::nullopt;
  return Box{area->x, area->y, area->w, area->h};
}

}  // namespace

Placed place(const Media& media, const Json& arguments, const EditDocument& original, double screenWidth,
             double screenHeight) {
  Placed out{original, {}, 0};
  EditDocument& document = out.document;
  Timeline& timeline = document.timeline;
  // 1. The canvas the recording is drawn on.
  const CanvasStyle::Size canvas = document.canvas.renderSize({screenWidth, screenHeight});
  const double a = canvas.height <= 1 ? canvas.width : canvas.width / canvas.height;
  // 2. Placement and skip. Times are checked as doubles before anything else uses them.
  const auto placementText = stringArgument(arguments, "placement");
  const Box::Placement placement =
      placementText ? fromText<Box::Placement>(*placementText).value_or(Box::Placement::full) : Box::Placement::full;
  const double skip = std::max(MediaTiming::lengthArgument(arguments, "in_ms").value_or(0.0), 0.0);
  const bool clip = media.kind == TrackItem::Kind::video;
  const bool loops = clip && boolArgument(arguments, "loop").value_or(false);
  // 3. Length.
  const auto asked = MediaTiming::lengthArgument(arguments, "duration_ms");
  const double requested = asked ? *asked : media.isStill ? kStillMs : media.mediaDurationMs - skip;
  double length = requested;
  if (!media.isStill && !loops) length = std::min(media.mediaDurationMs - skip, requested);
  if (!(length >= kShortestMs)) throw ToolError("Too short to show.");
  // 4. Start: only for choosing the track and the stage; the item keeps its anchor.
  double start = media.anchor.ms;
  if (media.anchor.isSource()) start = timeline.outputMs(media.anchor.ms).value_or(0.0);
  // 5. Track and id.
  const std::size_t track = timeline.overlayTrack(start, length);
  TrackItem item;
  item.id = timeline.nextItemID();
  item.kind = media.kind;
  item.file = media.file;
  item.assetID = media.assetID;
  item.title = media.title;
  item.credit = media.credit;
  item.anchor = media.anchor;
  item.durationMs = length;
  item.inMs = skip;
  if (!media.isStill) item.mediaDurationMs = media.mediaDurationMs;
  item.fillsEdit = false;
  item.loops = loops;
  item.fit = TrackItem::Fit::cover;
  item.opacity = 1;
  item.ducks = false;
  item.duckedVolume = 0.08;
  item.drone = media.drone;
  // 6. Box: the share of the width, clamped as a double.
  const double s = std::clamp(doubleArgument(arguments, "size").value_or(kDefaultSize), kSmallestSize, 1.0);
  const double h = std::min(1.0, a * s / std::max(0.01, media.aspect));
  item.box = placementBox(placement, s, h, a);
  // 7. Volume: a clip's own sound, muted unless asked for.
  item.volume = clip ? std::clamp(doubleArgument(arguments, "volume").value_or(0.0), 0.0, 1.0) : 1.0;
  // 8. Fades: none for a cutaway.
  const double fade = placement == Box::Placement::full ? 0 : kFadeMs;
  item.fadeInMs = item.fadeOutMs = fade;
  // 9. Device.
  if (const auto word = stringArgument(arguments, "at_word")) item.word = *word;
  if (const auto device = stringArgument(arguments, "device")) {
    const auto kind = fromText<DeviceFrame::Kind>(*device);
    if (!kind || (*device != "phone" && *device != "laptop")) throw ToolError("`device` is phone or laptop.");
    DeviceFrame frame;
    frame.kind = *kind;
    if (boolArgument(arguments, "grid").value_or(false)) frame.grid = true;
    item.device = frame;
    item.fadeInMs = 0;
    item.fadeOutMs = kDeviceFadeOutMs;
    if (!placementText && !arguments.contains("placement"))
      item.box =
          stageBox(document, start, canvas.width, canvas.height).value_or(Box{0.5, 0.5, kDeviceStage, kDeviceStage});
  }
  // 10. Ken Burns: a full-frame picture outside a device drifts in unless asked not to.
  if (media.kind == TrackItem::Kind::image && placement == Box::Placement::full && !item.device &&
      boolArgument(arguments, "ken_burns").value_or(true))
    item.keyframes = std::map<std::string, std::vector<KeyPoint>>{
        {"scale", {KeyPoint{0, 1.0, Easing::linear}, KeyPoint{length, kKenBurnsScale, Easing::linear}}}};
  // 11. Appended at the end of the chosen track.
  timeline.tracks[track].items.push_back(item);
  out.item = std::move(item);
  out.track = track;
  return out;
}

QCoro::Task<std::string> placeOverlay(Media media, Json arguments, ProjectContext context) {
  Placed placed = place(media, arguments, context.document, static_cast<double>(context.manifest.screenSize.width),
                        static_cast<double>(context.manifest.screenSize.height));
  const QString title = media.kind == TrackItem::Kind::video ? QStringLiteral("Add Clip") : QStringLiteral("Add Image");
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, placed.document);
  co_await changeProject(std::move(changes), std::move(context), title);
  // Titles come from outside sources: made safe to show.
  co_return fmt::format("Added {} (id {}) for {:.1f} s.", printable(placed.item.title), placed.item.id,
                        placed.item.durationMs / 1000);
}

}  // namespace brevanto::OverlayPlacement
