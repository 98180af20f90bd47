/*
 * Turns one call into at most two compositions laid over a drone clip, each added through the
 * registry's add_composition. target() settles what the graphics belong to, a timeline item or the
 * drone project itself, and re-times its flight log to that clip. samplesText() and pathPoints()
 * then cut the re-timed log down to what the lower third and the map need. The two additions are
 * separate calls and the first is not taken back when the second fails, so the path is worked out
 * before either is made.
 */
#include "tools/DroneOverlay.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "assistant/ToolRegistry.h"
#include "foundation/Joined.h"
#include "foundation/Json.h"
#include "foundation/Numbers.h"
#include "foundation/Text.h"
#include "tools/DroneClips.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace DroneOverlay {

namespace {

// The step is the number of points divided by this, rounded down, so a long path keeps 400 to 799
// points. 799 points have step 1 and stay whole; 800 have step 2 and leave 400, plus the last one.
constexpr std::size_t kMostPathPoints = 400;
// The least length of graphics over a whole drone project, so that a start at or beyond the end of
// the edit still gives a positive duration.
constexpr double kShortestOverlayMs = 100;

// Heights filled in from the first absolute height, and samples kept only while
// their times go forward.
DroneTelemetry settled(const DroneTelemetry& log, std::vector<DroneTelemetry::Sample> moved) {
  // The base comes from the untouched log, not from `moved`, so cutting the start of a clip
  // doesn't shift its heights. With a first absolute height of 120 m, a sample at 150 m gets 30 m;
  // a sample that has its own relative height keeps it.
  double base = 0;
  if (!log.samples.empty() && log.samples.front().absoluteAltitude) base = *log.samples.front().absoluteAltitude;
  DroneTelemetry out;
  // The summary is taken over as it is: its heights and distance describe the whole flight, even
  // when samples were cut or sped up.
  out.summary = log.summary;
  std::optional<double> previous;
  for (DroneTelemetry::Sample& s : moved) {
    if (!s.relativeAltitude && s.absoluteAltitude) s.relativeAltitude = *s.absoluteAltitude - base;
    const bool forward = !previous || s.t > *previous;
    previous = s.t;
    if (forward) out.samples.push_back(std::move(s));
  }
  return out;
}

std::optional<DroneTelemetry> flightLog(const DroneInfo& info, const fs::path& folder) {
  return DroneClips::telemetry(info, folder);
}

}  // namespace

DroneTelemetry retimed(const DroneTelemetry& log, const TrackItem& item) {
  std::vector<DroneTelemetry::Sample> moved = log.samples;
  for (DroneTelemetry::Sample& s : moved) s.t = item.itemMs(s.t * 1000) / 1000;
  return settled(log, std::move(moved));
}

DroneTelemetry retimed(const DroneTelemetry& log, const Timeline& timeline, double startMs) {
  std::vector<DroneTelemetry::Sample> moved;
  // A sample without an output time lies in a cut and is left out. With `startMs` 2000, a sample
  // shown at 4500 ms of the edited video gets the time 2.5 s.
  for (const DroneTelemetry::Sample& s : log.samples)
    if (const auto out = timeline.outputMs(s.t * 1000)) {
      DroneTelemetry::Sample at = s;
      at.t = (*out - startMs) / 1000;
      moved.push_back(std::move(at));
    }
  return settled(log, std::move(moved));
}

std::vector<FlightMap::Sample> pathPoints(const std::vector<DroneTelemetry::Sample>& samples) {
  std::vector<FlightMap::Sample> points;
  for (const DroneTelemetry::Sample& s : samples) {
    if (!s.latitude || !s.longitude) continue;
    // A position with both coordinates within 0.0001 degrees of zero counts as no position; a
    // place on the equator at longitude 30 stays. The negated test also skips a sample whose two
    // coordinates are both NaN.
    if (!(std::fabs(*s.latitude) > 0.0001 || std::fabs(*s.longitude) > 0.0001)) continue;
    points.push_back({s.t, *s.latitude, *s.longitude, s.relativeAltitude.value_or(s.absoluteAltitude.value_or(0))});
  }
  if (points.size() < 2) throw FlightMapNoTrack();
  const std::size_t step = points.size() < kMostPathPoints ? 1 : points.size() / kMostPathPoints;
  std::vector<FlightMap::Sample> thinned;
  for (std::size_t i = 0; i < points.size(); i += step) thinned.push_back(points[i]);
  // The steps can miss the end of the flight, so the last point is added unless it was already
  // taken: 801 points in steps of 2 end on it by themselves.
  if (thinned.back().t != points.back().t) thinned.push_back(points.back());
  return thinned;
}

std::string samplesText(const DroneTelemetry& telemetry, double inMs, double durationMs) {
  std::vector<const DroneTelemetry::Sample*> kept;
  for (const auto& s : telemetry.samples)
    if (s.relativeAltitude || s.absoluteAltitude) kept.push_back(&s);
  if (kept.empty()) return "0,0,0";
  // The window is widened to the samples around it. With samples at 0, 1, 2 and 3 s, `inMs` 1500
  // and a duration of 1000, the window is 1.5 to 2.5 s; the samples at 1, 2 and 3 s are written,
  // with the times -0.50, 0.50 and 1.50. If none lies at or before the start the first is used,
  // and if none lies at or after the end the last.
  const double start = inMs / 1000, end = (inMs + durationMs) / 1000;
  std::size_t first = 0;
  for (std::size_t i = kept.size(); i-- > 0;)
    if (!(kept[i]->t > start)) {
      first = i;
      break;
    }
  std::size_t last = kept.size() - 1;
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (kept[i]->t >= end) {
      last = i;
      break;
    }
  const double base = telemetry.samples.front().absoluteAltitude.value_or(0);
  std::string text;
  // The upper bound is never below `first`, so at least one sample is written whatever the
  // duration.
  for (std::size_t i = first; i <= std::max(first, last); ++i) {
    const auto& s = *kept[i];
    const double height = s.relativeAltitude ? *s.relativeAltitude : s.absoluteAltitude.value_or(0) - base;
    if (!text.empty()) text += ' ';
    text += fmt::format("{:.2f},{:.1f},{:.1f}", s.t - start, height, s.speed.value_or(0));
  }
  return text;
}

Target target(const ProjectContext& context, const Json& arguments, std::string_view key) {
  const fs::path& folder = context.bundle.url;
  const EditDocument& document = context.document;
  if (const auto id = stringArgument(arguments, key)) {
    const std::vector<TrackItem> all = document.allItems();
    const auto item = std::ranges::find(all, *id, &TrackItem::id);
    if (item == all.end()) throw ToolError("No item " + *id + ".");
    if (!item->drone) throw ToolError(item->title + " isn't a drone clip; bring it in with import_drone_clips.");
    const auto log = flightLog(*item->drone, folder);
    if (!log)
      throw ToolError(item->title + " has no flight log (no .SRT beside it; turn on Video Captions in the drone app).");
    return {retimed(*log, *item), *log, printable(item->drone->place.value_or("")), item->anchor, item->durationMs, 0,
            item->title};
  }
  const auto info = DroneClips::projectInfo(folder);
  if (!info) {
    std::vector<std::string> ids;
    for (const TrackItem& item : document.allItems())
      if (item.drone) ids.push_back(item.id);
    if (ids.empty()) throw ToolError("This project has no drone clips.");
    throw ToolError("Pass `" + std::string(key) + "`: one of " + joinedTexts(ids, ", ") + ".");
  }
  const auto log = flightLog(*info, folder);
  if (!log) throw ToolError("This drone clip has no flight log (.SRT).");
  // The graphics are anchored at source time 0, so log times are counted from where that moment
  // appears in the edited video, or from 0 when it was cut away.
  const double start = document.timeline.outputMs(0).value_or(0);
  return {retimed(*log, document.timeline, start),
          *log,
          printable(info->place.value_or("")),
          Anchor::source(0),
          std::max(document.timeline.durationMs() - start, kShortestOverlayMs),
          0,
          folder.stem().string()};
}

}  // namespace DroneOverlay

namespace {

// Null when the answer carries no id, so the graphic is still listed under `added`.
Json addedID(const ToolResult& result) {
  if (result.structured && result.structured->is_object())
    if (const auto it = result.structured->find("id"); it != result.structured->end()) return *it;
  return nullptr;
}

QCoro::Task<ToolValue> droneOverlay(ToolHost& host, ToolRegistry& registry, Json arguments, ToolCallContext call) {
  const DroneOverlay::Target target = DroneOverlay::target(projectContext(host, arguments, call), arguments, "clip");
  const std::vector<std::string> asked = stringListArgument(arguments, "show");
  std::set<std::string> show(asked.begin(), asked.end());
  if (show.empty()) show = {"place", "altitude", "speed"};
  const bool feet = stringArgument(arguments, "units") == "ft";
  const auto named = stringArgument(arguments, "place");
  const std::string place = named ? printable(*named) : target.place;

  Json base = Json::object();
  base[target.anchor.kind == Anchor::Kind::source ? "source_ms" : "output_ms"] = target.anchor.ms;
  // Passed on so that add_composition works on the same project this call resolved.
  if (const auto it = arguments.find("project"); it != arguments.end()) base["project"] = *it;

  Json answer{{"clip", target.title},
              {"added", Json::array()},
              {"place", place},
              {"height_m", Json::array({target.telemetry.summary.minAltitude.value_or(0),
                                        target.telemetry.summary.maxAltitude.value_or(0)})},
              {"distance_m", clampedInt64(std::round(target.telemetry.summary.distance))}};
  const bool third = show.contains("place") || show.contains("altitude") || show.contains("speed");
  const bool map = show.contains("map");
  // The path is worked out before anything is added, so a log without one adds nothing.
  std::vector<FlightMap::Sample> points;
  if (map) {
    try {
      points = DroneOverlay::pathPoints(target.telemetry.samples);
    } catch (const FlightMapNoTrack& e) {
      throw ToolError(e.what());
    }
  }
  if (third) {
    Json lower = base;
    lower["template"] = "drone-telemetry";
    lower["variables"] = Json{
        {"place", show.contains("place") ? place : std::string()},
        {"samples", DroneOverlay::samplesText(target.telemetry, target.inMs, target.durationMs)},
        {"units", feet ? "ft" : "m"},
        {"speed", show.contains("speed") ? "show" : "hide"},
    };
    lower["duration_ms"] = target.durationMs;
    lower["title"] = "Drone: " + (place.empty() ? std::string("telemetry") : place);
    const ToolResult added = co_await registry.call(std::string("add_composition"), std::move(lower), call);
    if (!added.ok) throw ToolError(added.text);
    answer["added"].push_back(Json{{"kind", "telemetry"}, {"id", addedID(added)}});
  }
  if (!map) co_return answer;
  FlightMap flight;
  flight.samples = std::move(points);
  flight.place = place;
  flight.layout = FlightMap::Layout::corner;
  flight.durationSeconds = target.durationMs / 1000;
  flight.offset = target.inMs / 1000;
  flight.feet = feet;
  Json corner = base;
  corner["html"] = flight.html();
  corner["duration_ms"] = target.durationMs;
  corner["title"] = "Drone: flight path";
  const ToolResult added = co_await registry.call(std::string("add_composition"), std::move(corner), call);
  // By now the lower third may already be in the edit, so the error says so; otherwise a repeated
  // call could add it twice.
  if (!added.ok) throw ToolError(added.text + (third ? " The telemetry lower third was added; the map was not." : ""));
  answer["added"].push_back(Json{{"kind", "map"}, {"id", addedID(added)}});
  co_return answer;
}

}  // namespace

std::vector<AgentTool> droneOverlayTools(ToolHost& host, ToolRegistry& registry) {
  AgentTool overlay;
  overlay.name = "drone_overlay";
  overlay.title = "Drone overlay";
  overlay.description =
      "Put the flight log on a drone clip (one with an .SRT log, from import_drone_clips): `show` any of place, "
      "altitude, speed (the drone-telemetry lower third: the place name, the height counting with the clip, the "
      "speed) and map (a corner mini-map drawing the flight path to scale as the clip plays; both follow the clip's "
      "speed and ramp as set when this runs, so run it again after changing them, with a locator inset). `clip`: the "
      "drone clip's item id; without it, the project itself when it's a drone project. `units` m or ft. "
      "Returns the added graphics' ids. For a full-frame map of the flight use make_map_scene with "
      "route_from_telemetry.";
  overlay.declare({
      param::project(),
      param::string("clip", "The drone clip's item id"),
      param::list("show", "What to show (default place, altitude, speed)",
                  Json{{"type", "string"}, {"enum", {"place", "altitude", "speed", "map"}}})
          .defaultsTo(Json{"place", "altitude", "speed"}),
      param::string("place", "The place name to show (default: the clip's reverse-geocoded place)"),
      param::string("units", "m or ft").suggesting({"m", "ft"}).defaultsTo("m"),
  });
  overlay.remote = true;
  // This lambda is not a coroutine itself: it hands the pointed-to host and registry on, so the
  // running task doesn't depend on the lambda's captures. Both objects must outlive the tool.
  overlay.run = [h = &host, r = &registry](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return droneOverlay(*h, *r, std::move(arguments), std::move(call));
  };
  std::vector<AgentTool> tools;
  tools.push_back(std::move(overlay));
  return tools;
}

}  // namespace brevanto
