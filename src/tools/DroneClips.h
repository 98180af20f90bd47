#pragma once
// Thread: main, unless a function says otherwise. What the drone tools share about
// the clips they work on: the facts of a drone project (its drone.json), a clip's
// flight log kept in the project, the items a `clip` or `all_drone` argument names,
// and the cached frame analysis of an item's media, read on a worker.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "foundation/JsonFwd.h"
#include "model/edit/EditDocument.h"
#include "model/timeline/AerialFrame.h"
#include "model/timeline/DroneAnalysis.h"
#include "model/timeline/DroneInfo.h"
#include "model/timeline/Track.h"

namespace brevanto {

class ToolHost;

// set_clip_speed and reframe_aerial (the drone tools that edit clips; import_drone_clips, drone_info and
// set_drone_lut are droneTools).
std::vector<AgentTool> droneEditTools(ToolHost& host);

namespace DroneClips {

inline constexpr std::string_view kInfoFile = "drone.json";
inline constexpr std::string_view kClipFile = "camera.mov";

// Thread: any. The facts a drone project keeps in its folder; none when drone.json
// is missing or cannot be read, and none with the sentence of where it went when it
// did not decode and was set aside (DroneInfo::load).
OwnFile<DroneInfo> projectInfo(const std::filesystem::path& folder);

// Thread: any. The clip's flight log from the file its facts name, read only inside
// the project: a path that leaves it, a file that isn't regular or is larger than
// 64 MB, or one that does not decode counts as missing.
std::optional<DroneTelemetry> telemetry(const DroneInfo& info, const std::filesystem::path& folder);

// The items `clip` (an item id, any video item) or else `all_drone` true (every video
// item with drone facts, in track order) names; with `videoOnly` a named item must
// be a video. Throws ToolError with the sentence that says what is missing.
std::vector<TrackItem> items(const Json& arguments, const EditDocument& document, bool videoOnly);

// The frame analysis of the item's media in the project at `folder`: the cached one
// while it is valid, else read afresh (on a worker) and cached. Throws ToolError when
// the item names no file inside the project; the analysis's own errors pass on.
QCoro::Task<std::vector<DroneFrameSample>> analysis(TrackItem item, std::filesystem::path folder);
// The same for a file inside the project.
QCoro::Task<std::vector<DroneFrameSample>> fileAnalysis(std::filesystem::path file);

// The `subject_box` argument: exactly four numbers [x, y, w, h] from the top-left,
// held to the picture; none for any other count, or when no area is left.
std::optional<Box> subjectBox(const Json& arguments);

// [smallest, largest] roll of the frame's points to a tenth of a degree; [0, 0]
// without points.
Json rollRange(const AerialFrame& frame);

}  // namespace DroneClips

}  // namespace brevanto
