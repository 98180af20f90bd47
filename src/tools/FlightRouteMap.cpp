/*
 * Turns a drone clip's flight into a full-frame animated route map and places it in the edit. The
 * clip and any flight log kept for it are resolved first, and the .SRT beside the clip is read
 * only when no kept log loads. Both sources end as the samples of one FlightMap, whose page goes
 * to the add_composition tool through the registry. Problems found here, and a failure reported by
 * that tool, leave as a ToolError.
 */
#include "tools/MapSceneTool.h"

#include <algorithm>
#include <cmath>

#include "assistant/ToolRegistry.h"
#include "director/DroneClip.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Numbers.h"
#include "maps/FlightMap.h"
#include "model/timeline/DroneInfo.h"
#include "tools/DroneClips.h"
#include "tools/DroneOverlay.h"
#include "tools/ProjectContext.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr double kDefaultMs = 6000;
constexpr double kShortestMs = 2000;
// A flight log holds a cue a frame: half an hour at 60 fps stays well under this.
constexpr std::uintmax_t kLargestLog = 64'000'000;
constexpr std::string_view kDroneClipFile = "camera.mov";

// What flightOf hands on: the clip's path is needed even when a log was found, since the sidecar
// lookup starts from it when there is none.
struct Flight {
  fs::path clip;
  std::optional<std::string> place;
  std::optional<DroneTelemetry> log;  // the flight log the import kept, when it reads
};

// The clip the call names in the project, or the drone project's own footage.
Flight flightOf(const ProjectContext& context, const Json& route) {
  const fs::path& bundle = context.bundle.url;
  // A clip named in the call must be a video item that carries drone data. Without a name, the
  // project's own drone record decides, and its absence asks the caller to pass a clip.
  if (const auto id = stringArgument(route, "clip")) {
    const TrackItem* item = context.document.timeline.item(*id);
    if (!item) throw ToolError("No item " + *id + "; see get_project.");
    if (item->kind != TrackItem::Kind::video || !item->drone) throw ToolError(std::string(FlightRouteText::notADrone));
    // The item's file comes from the edit: one that leaves the project is not read.
    const auto file = EditDocument::resolveMediaPath(item->file, bundle);
    if (!file) throw ToolError(std::string(FlightRouteText::noFlightLog));
    return {*file, item->drone->place, DroneClips::telemetry(*item->drone, bundle)};
  }
  std::optional<DroneInfo> info;
  try {
    auto read = DroneInfo::load(bundle);
    if (read.wasSetAside()) throw ToolError(read.note() + " " + std::string(FlightRouteText::passClip));
    info = std::move(read.content);
  } catch (const FileError&) {
    throw ToolError(std::string(FlightRouteText::passClip));
  }
  if (!info) throw ToolError(std::string(FlightRouteText::passClip));
  return {bundle / kDroneClipFile, info->place, DroneClips::telemetry(*info, bundle)};
}

}  // namespace

// The clip is chosen from route, while project, times, duration and title come from arguments.
QCoro::Task<Json> flightRouteMap(ToolHost& host, ToolRegistry& registry, Json arguments, Json route,
                                 ToolCallContext call) {
  const ProjectContext context = projectContext(host, arguments, call);
  const Flight flight = flightOf(context, route);
  FlightMap map;
  if (flight.log) {
    // The whole flight as the import kept it, thinned for the page.
    try {
      map.samples = DroneOverlay::pathPoints(flight.log->samples);
    } catch (const FlightMapNoTrack& e) {
      throw ToolError(e.what());
    }
  } else {
    // An older clip: the .SRT beside its file.
    const auto log = DroneClip::telemetrySidecar(flight.clip);
    if (!log) throw ToolError(std::string(FlightRouteText::noFlightLog));
    std::string text;
    try {
      text = readFile(*log, ReadBounds(kLargestLog, context.bundle.url));
    } catch (const std::exception&) {
      throw ToolError(std::string(FlightRouteText::noFlightLog));
    }
    map.samples = FlightMap::samplesFromSrt(text);
    // One sample draws no line, so a route needs at least two.
    if (map.samples.size() < 2) throw ToolError(FlightMapNoTrack().what());
  }
  // In milliseconds: 500 becomes 2000, and a missing value becomes 6000, which the map takes as 6
  // seconds.
  const double durationMs = std::max(numberArgument(arguments, "duration_ms").value_or(kDefaultMs), kShortestMs);
  map.layout = FlightMap::Layout::full;
  map.durationSeconds = durationMs / 1000;
  const auto caption = stringArgument(arguments, "title");
  const bool named = flight.place && !flight.place->empty();
  // The caller's title wins, then the clip's place if it isn't empty, then the default wording.
  map.place = caption ? *caption : named ? *flight.place : std::string(FlightRouteText::defaultPlace);

  Json graphic{{"html", map.html()}, {"duration_ms", durationMs}, {"title", FlightRouteText::title}};
  // Only keys the caller gave are passed on, so add_composition sees a missing time as missing.
  for (const char* key : {"project", "output_ms", "source_ms"})
    if (const auto it = arguments.find(key); it != arguments.end()) graphic[key] = *it;
  const ToolResult added = co_await registry.call("add_composition", std::move(graphic), std::move(call));
  if (!added.ok) throw ToolError(added.text);
  Json answer = added.structured && added.structured->is_object() ? *added.structured : Json{{"message", added.text}};
  answer["kind"] = "flight path";
  answer["points"] = map.samples.size();
  // The distance comes from the kept log's summary, so a route read from an .SRT is answered
  // without one.
  if (flight.log) answer["distance_m"] = clampedInt64(std::round(flight.log->summary.distance));
  co_return answer;
}

}  // namespace brevanto
