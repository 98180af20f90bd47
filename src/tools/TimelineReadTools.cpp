// timeline_get and get_clicks: the edit as one JSON object with every time in
// edited-video milliseconds, and the recorded clicks still in the edit as points
// of the finished frame. Both only read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "assistant/AgentTool.h"
#include "foundation/EnumTable.h"
#include "foundation/Json.h"
#include "model/composition/ZoomEasing.h"
#include "model/project/CursorTrack.h"
#include "platform/async/OffMainThread.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// A picture counts as zoomed in above this scale.
constexpr double kZoomedAbove = 1.001;
// The answer to why an item has null times: itemJSON writes it as `hiddenBecause` when the item
// has no output range.
constexpr std::string_view kCutMoment = "its moment was cut";

// Milliseconds as a whole number, truncated toward zero.
Json wholeMs(double ms) {
  // JSON has no NaN or infinity, and casting either to an integer is undefined, so such a time
  // becomes null before the cast is reached.
  if (!std::isfinite(ms)) return Json(nullptr);
  constexpr double kLargest = 9.0e15;  // far beyond any edit, exact as a double
  // The clamp comes before the cast so that a huge value cannot overflow the integer. Truncation
  // drops the fraction on both sides of zero: 1234.9 gives 1234 and -0.5 gives 0.
  return Json(static_cast<std::int64_t>(std::trunc(std::clamp(ms, -kLargest, kLargest))));
}

Json wholeMsOrNull(const std::optional<double>& ms) { return ms ? wholeMs(*ms) : Json(nullptr); }

// Halves away from zero, to `places` decimals.
double rounded(double value, int places) {
  // Shifts the wanted decimals in front of the point, rounds, and shifts back: 12.25 to one place
  // becomes 122.5, then 123, then 12.3.
  const double scale = std::pow(10.0, places);
  return std::round(value * scale) / scale;
}

// The segment knows its recording times and its played length but not where it lands in the edit,
// so the caller passes the start. The output end is that start plus the played length, which need
// not equal the recording span. A segment without a layout of its own is reported as pip.
Json segmentJSON(const Timeline::Segment& segment, double startMs) {
  Json out = {
      {"id", segment.id},
      {"outputStartMs", wholeMs(startMs)},
      {"outputEndMs", wholeMs(startMs + segment.outputLengthMs())},
      {"sourceStartMs", wholeMs(segment.sourceStartMs)},
      {"sourceEndMs", wholeMs(segment.sourceEndMs)},
      {"speed", segment.speed},
      {"layout", std::string(toText(segment.layout.value_or(SegmentLayout::pip)))},
  };
  // The flags are written only when true, so a reader must take a missing key as false. The same
  // goes for the design and the transition below: no key means none is set.
  if (segment.isFreeze()) out["freeze"] = true;
  if (segment.isReversed()) out["reversed"] = true;
  if (segment.isMuted()) out["muted"] = true;
  if (segment.design) {
    out["design"] = segment.design->id;
    out["stage"] = std::string(toText(segment.design->stage));
  }
  if (segment.transitionIn) out["transitionIn"] = std::string(toText(segment.transitionIn->kind));
  return out;
}

// A zoom is stored in recording time, so each end is mapped on its own. One end may be null while
// the other is a number, when only one of the two moments is still played.
Json zoomJSON(const Timeline& timeline, const Timeline::Zoom& zoom) {
  return {{"id", zoom.id},
          {"scale", zoom.scale},
          {"outputStartMs", wholeMsOrNull(timeline.outputMs(zoom.sourceStartMs))},
          {"outputEndMs", wholeMsOrNull(timeline.outputMs(zoom.sourceEndMs))}};
}

// An item without an output range is still listed, with its id and anchor, so that it can be found
// and changed; its two times are then null. `durationMs` is the unrounded length of the whole
// edit, which the item needs to work out its range.
Json itemJSON(const Timeline& timeline, double durationMs, const TrackItem& item) {
  const std::optional<OutputRange> span = item.outputRange(timeline, durationMs);
  Json out = {
      {"id", item.id},
      {"kind", std::string(toText(item.kind))},
      {"title", item.title},
      {"outputStartMs", span ? wholeMs(span->start) : Json(nullptr)},
      {"outputEndMs", span ? wholeMs(span->end) : Json(nullptr)},
      {"anchor", item.anchor.toJson()},
      {"inMs", wholeMs(item.inMs)},
  };
  // An audio item has no picture, so the keys for place, fit and opacity are left out rather than
  // filled with defaults.
  if (item.kind != TrackItem::Kind::audio) {
    out["box"] = item.box.toJson();
    out["fit"] = std::string(toText(item.fit));
    out["opacity"] = item.opacity;
  }
  if (hasAudio(item.kind)) out["volume"] = item.volume;
  if (item.kind == TrackItem::Kind::composition) {
    // A composition always carries both keys: a missing template is null and missing variables are
    // an empty object, so a reader can look up a variable without testing for the key first.
    out["template"] = item.templateID ? Json(*item.templateID) : Json(nullptr);
    Json variables = Json::object();
    if (item.variables)
      for (const auto& [name, value] : *item.variables) variables[name] = value.get();
    out["variables"] = std::move(variables);
  }
  // The test is on the unrounded length, so a fade of 0.4 ms is still written, as 0.
  if (item.fadeInMs > 0) out["fadeInMs"] = wholeMs(item.fadeInMs);
  if (item.fadeOutMs > 0) out["fadeOutMs"] = wholeMs(item.fadeOutMs);
  if (item.device) {
    out["device"] = std::string(toText(item.device->kind));
    if (item.device->grid.value_or(false)) out["grid"] = true;
  }
  if (item.fillsEdit) out["fillsEdit"] = true;
  if (item.ducks) out["ducks"] = true;
  if (!span) out["hiddenBecause"] = std::string(kCutMoment);
  return out;
}

// Muted, locked and hidden are reported and not acted on: the items of a hidden or muted track are
// listed in full, in the track's order.
Json trackJSON(const Timeline& timeline, double durationMs, const Track& track) {
  Json items = Json::array();
  for (const auto& item : track.items) items.push_back(itemJSON(timeline, durationMs, item));
  return {{"id", track.id},           {"kind", std::string(toText(track.kind))},
          {"name", track.name},       {"muted", track.isMuted},
          {"locked", track.isLocked}, {"hidden", track.isHidden},
          {"items", std::move(items)}};
}

Json markerJSON(const Timeline& timeline, const Marker& marker) {
  return {{"id", marker.id}, {"label", marker.label}, {"outputMs", wholeMsOrNull(timeline.outputMs(marker.sourceMs))}};
}

// What a click maps through: the recorded screen's size, the finished frame's and
// where the screen sits in it.
struct ClickFrame {
  // In the recording's own pixels, the unit of a click's x and y. The two members below are in the
  // pixels of the finished frame.
  double screenWidth = 0, screenHeight = 0;
  CanvasStyle::Size frame;
  CanvasStyle::Rect screen;
};

// One click as a point of the finished frame; nothing when its moment was cut or
// it lies outside what the picture shows then.
std::optional<Json> clickJSON(const EditDocument& document, const CursorTrack& cursor, const ClickFrame& f,
                              const CursorTrack::Click& click) {
  const Timeline& timeline = document.timeline;
  // The edited time is only for the answer and for dropping cut clicks. Zooms and cursor positions
  // are looked up with `click.t`, since both are kept in recording time.
  const std::optional<double> outputMs = timeline.outputMs(click.t);
  if (!outputMs) return std::nullopt;
  const double W = f.screenWidth, H = f.screenHeight;
  const double scale = zoomScale(timeline.zooms, click.t);
  double qx = click.x, qy = click.y;
  if (scale > kZoomedAbove) {
    const Timeline::Zoom* zoom = zoomCovering(timeline.zooms, click.t);
    // The centre of the zoomed view, in recording pixels. A fixed zoom gives it as fractions of
    // the screen; a following zoom, or a scale with no covering zoom, takes the cursor's position.
    // The middle of the screen stays when no position is known.
    double cx = W / 2, cy = H / 2;
    if (zoom && !zoom->followsCursor) {
      cx = zoom->centerX * W;
      cy = zoom->centerY * H;
    } else if (const auto at = cursor.position(click.t)) {
      cx = at->x;
      cy = at->y;
    }
    const double visibleW = W / scale, visibleH = H / scale;
    // Holds the visible window inside the screen, so a centre near an edge does not show anything
    // beyond it. With W 1920, scale 2 and cx 1800, the window is 960 wide and would start at 1320,
    // but is held to 960; a click at 1800 then shows at (1800 - 960) * 2 = 1680.
    const double originX = std::max(0.0, std::min(cx - visibleW / 2, W - visibleW));
    const double originY = std::max(0.0, std::min(cy - visibleH / 2, H - visibleH));
    qx = (click.x - originX) * scale;
    qy = (click.y - originY) * scale;
  }
  // Also drops clicks that the zoom has pushed out of view. Written as a negated test so that a
  // NaN coordinate, which fails every comparison, is dropped too; points exactly on an edge are
  // kept.
  if (!(qx >= 0 && qy >= 0 && qx <= W && qy <= H)) return std::nullopt;
  // Turns the point into a share of the screen, places it in the screen's rectangle, and takes the
  // percent of the frame. With W 1920, qx 480, a screen at 100 that is 1600 wide and a frame of
  // 2000: 100 + 0.25 * 1600 = 500, which is 25 percent. The lower bound of 1 prevents a division
  // by zero when a size is missing.
  const double x = (f.screen.x + qx / std::max(1.0, W) * f.screen.width) / std::max(1.0, f.frame.width) * 100;
  const double y = (f.screen.y + qy / std::max(1.0, H) * f.screen.height) / std::max(1.0, f.frame.height) * 100;
  Json out = {{"outputMs", wholeMs(*outputMs)}, {"x", rounded(x, 1)}, {"y", rounded(y, 1)}};
  if (scale > kZoomedAbove) out["zoom"] = rounded(scale, 2);
  return out;
}

QCoro::Task<ToolValue> timelineGet(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectContext context = projectContext(host, arguments, call);
  co_return timelineJSON(context.document.timeline);
}

QCoro::Task<ToolValue> getClicks(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectContext context = projectContext(host, arguments, call);
  const EditDocument& document = context.document;
  ClickFrame frame;
  frame.screenWidth = static_cast<double>(context.manifest.screenSize.width);
  frame.screenHeight = static_cast<double>(context.manifest.screenSize.height);
  const CanvasStyle::Size source{frame.screenWidth, frame.screenHeight};
  // The frame size must come first, because the screen's rectangle is worked out within it.
  frame.frame = document.canvas.renderSize(source);
  frame.screen = document.canvas.screenFrame(source, frame.frame);
  // An hour's events.jsonl is tens of megabytes: read on a worker, so the window and
  // the agent server go on meanwhile.
  auto read = [file = context.bundle.url / ProjectBundle::eventsFile, smoothing = document.cursor.smoothing] {
    // Uses only the path and smoothing captured by value, so the worker does not touch the
    // coroutine's context.
    return CursorTrack::load(file, smoothing);
  };
  const CursorTrack cursor = co_await offMainThread(std::move(read));
  // Stays an empty array, not null, when no click is left. The clicks keep the order of the cursor
  // track.
  Json clicks = Json::array();
  for (const auto& click : cursor.clicks)
    if (auto shown = clickJSON(document, cursor, frame, click)) clicks.push_back(std::move(*shown));
  co_return clicks;
}

// Takes the set-up of an editing tool with the project as its one parameter, then marks it
// read-only, which must come after the builder has set its own value.
AgentTool readingTool(std::string name, std::string title, std::string description) {
  AgentTool tool = editingTool(std::move(name), std::move(title), std::move(description), {param::project()});
  tool.readOnly = true;
  return tool;
}

}  // namespace

Json timelineJSON(const Timeline& timeline) {
  // One start per segment in the same order; the loop below pairs them by index.
  const std::vector<double> starts = timeline.segmentStartsMs();
  const double durationMs = timeline.durationMs();
  Json segments = Json::array(), zooms = Json::array(), tracks = Json::array(), markers = Json::array();
  for (std::size_t i = 0; i < timeline.segments.size(); ++i)
    segments.push_back(segmentJSON(timeline.segments[i], starts[i]));
  for (const auto& zoom : timeline.zooms) zooms.push_back(zoomJSON(timeline, zoom));
  for (const auto& track : timeline.tracks) tracks.push_back(trackJSON(timeline, durationMs, track));
  for (const auto& marker : timeline.markers) markers.push_back(markerJSON(timeline, marker));
  return {{"durationMs", wholeMs(durationMs)},
          {"segments", std::move(segments)},
          {"zooms", std::move(zooms)},
          {"tracks", std::move(tracks)},
          {"markers", std::move(markers)}};
}

std::vector<AgentTool> timelineReadTools(ToolHost& host) {
  // The handlers run long after this function has returned, so they hold a copy of this pointer,
  // and the host must outlive the tools.
  ToolHost* h = &host;
  AgentTool get = readingTool(
      "timeline_get", "Read the timeline",
      "The edit as tracks: recording segments (output times, speed, layout), zooms, overlay/music/SFX items (id, "
      "kind, output start/end, anchor, box, volume, fades, track flags) and named markers. All times are ms of the "
      "edited video unless named source.");
  // A plain function that hands its arguments to the coroutine. As it is not a coroutine itself,
  // its capture is not needed once the task has been returned.
  get.run = [h](Json arguments, ToolCallContext call) {
    return timelineGet(*h, std::move(arguments), std::move(call));
  };
  AgentTool clicks = readingTool(
      "get_clicks", "Where you clicked",
      "The recorded mouse clicks that are still in the edit: `outputMs` (edited-video time) and `x`,`y` as percent "
      "of the finished frame (0\u2013100, where the click shows in the finished frame, with any zoom at that moment "
      "applied). Clicks outside the recorded area are left out. Use them to place a callout (template callout, "
      "variables x and y) or a zoom.");
  clicks.run = [h](Json arguments, ToolCallContext call) {
    return getClicks(*h, std::move(arguments), std::move(call));
  };
  std::vector<AgentTool> tools;
  tools.push_back(std::move(get));
  tools.push_back(std::move(clicks));
  return tools;
}

}  // namespace brevanto
