#pragma once
// Thread: main. make_map_scene, the last of the story-map tools: a story map (or a
// drone flight's path) handed to the registry's add_composition as a graphic, on
// behalf of the caller, so that it reaches only the projects that caller may.

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

class ToolHost;
class ToolRegistry;

namespace FlightRouteText {
inline constexpr std::string_view noFlightLog =
    "That clip has no .SRT flight log beside it, so there's no path to draw.";
inline constexpr std::string_view notADrone = "That item isn't a drone clip.";
inline constexpr std::string_view passClip =
    "This project isn't a drone clip's; pass `clip` in `route_from_telemetry`: the drone clip's item id (see "
    "get_project).";
inline constexpr std::string_view defaultPlace = "Where we flew";
inline constexpr std::string_view title = "Map: flight path";
}  // namespace FlightRouteText

// make_map_scene, kept with the other map tools (after suggest_map_beats).
AgentTool mapSceneTool(ToolHost& host, ToolRegistry& registry);

// A drone flight's path as a full-frame map graphic: the clip's .SRT flight log
// drawn to scale. `arguments`: the map call's ("project", "duration_ms" (default 6000, at least
// 2000), "title" (the map's place caption), "output_ms", "source_ms"); `route`: its
// route_from_telemetry object ("clip": the drone clip's item id; the drone
// project's own footage when omitted). Answers add_composition's answer. Throws
// ToolError.
QCoro::Task<Json> flightRouteMap(ToolHost& host, ToolRegistry& registry, Json arguments, Json route,
                                 ToolCallContext call);

}  // namespace brevanto
