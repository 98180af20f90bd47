#pragma once
// Thread: main, unless a function says otherwise. drone_overlay: a drone clip's
// flight log over the edit as a telemetry lower third and a corner map of the
// flight path, both timed to the clip as edited when it runs.

#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "foundation/JsonFwd.h"
#include "maps/FlightMap.h"
#include "model/timeline/DroneAnalysis.h"
#include "model/timeline/Timeline.h"
#include "tools/ProjectContext.h"

namespace brevanto {

class ToolHost;
class ToolRegistry;

// drone_overlay, the graphics group's drone tool.
std::vector<AgentTool> droneOverlayTools(ToolHost& host, ToolRegistry& registry);

namespace DroneOverlay {

// The clip an overlay is made for, read once at the start of a call.
struct Target {
  DroneTelemetry telemetry;  // re-timed: seconds from the start of the graphics
  DroneTelemetry log;        // as the project holds it
  std::string place;
  Anchor anchor;
  double durationMs = 0;
  double inMs = 0;
  std::string title;
};

// The clip `key` names in the context's project, or the project itself when it is
// a drone project. Throws ToolError with the sentence that says what is missing.
Target target(const ProjectContext& context, const Json& arguments, std::string_view key);

// Thread: any. The log's samples at the moments the item plays them (ms from its
// start, through its speed and ramp); heights filled in from the first absolute
// height; samples that would go backwards dropped.
DroneTelemetry retimed(const DroneTelemetry& log, const TrackItem& item);
// Thread: any. A drone project's log in edit time from `startMs`; samples cut from
// the edit dropped.
DroneTelemetry retimed(const DroneTelemetry& log, const Timeline& timeline, double startMs);

// Thread: any. The positioned samples, at most 799 of them (every step-th from 800 on,
// with the last). Throws FlightMapNoTrack with fewer than two.
std::vector<FlightMap::Sample> pathPoints(const std::vector<DroneTelemetry::Sample>& samples);

// Thread: any. "t,height,speed" of the samples from the one at or before `inMs` to
// the one at or after its end, apart by spaces; "0,0,0" without heights.
std::string samplesText(const DroneTelemetry& telemetry, double inMs, double durationMs);

}  // namespace DroneOverlay

}  // namespace brevanto
