/*
 * Picks the drone clips a tool call is about and reads what is stored or measured about them. A
 * call's arguments go through items; analysis then resolves a chosen item's file against the
 * project folder and passes it to fileAnalysis, which does the reading off the main thread.
 * Missing or unreadable facts and flight logs come back empty, while a wrong choice of clip or an
 * unresolvable media file throws ToolError.
 */
#include "tools/DroneClips.h"

#include <algorithm>
#include <system_error>

#include "assistant/AgentTool.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "platform/async/OffMainThread.h"
#include "recorded/DroneFootage.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace DroneClips {

namespace {

// 64 MiB (67,108,864 bytes), the read bound for a flight log.
constexpr std::uintmax_t kLargestFlightLog = 64ull << 20;

}  // namespace

OwnFile<DroneInfo> projectInfo(const fs::path& folder) {
  try {
    return DroneInfo::load(folder);
  } catch (const FileError&) {
    // Not readable at all: no facts, and DroneInfo::save refuses to write over it.
    return {};
  }
}

std::optional<DroneTelemetry> telemetry(const DroneInfo& info, const fs::path& folder) {
  const auto& named = info.telemetryFile;
  if (!named || named->empty()) return std::nullopt;
  const auto file = EditDocument::resolveMediaPath(*named, folder);
  if (!file) return std::nullopt;
  // With an error code, a failed file check gives false instead of throwing.
  std::error_code ec;
  if (!fs::is_regular_file(*file, ec)) return std::nullopt;
  try {
    return DroneTelemetry::fromJson(parseJsonFile(*file, ReadBounds(kLargestFlightLog, folder)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// `clip` wins over `all_drone` and may name an item without drone facts. `videoOnly` matters only
// for `clip`, since `all_drone` already takes video items alone.
std::vector<TrackItem> items(const Json& arguments, const EditDocument& document, bool videoOnly) {
  const std::vector<TrackItem> all = document.allItems();
  if (const auto clip = stringArgument(arguments, "clip")) {
    const auto found = std::ranges::find(all, *clip, &TrackItem::id);
    if (found == all.end()) throw ToolError("No item " + *clip + ".");
    if (videoOnly && found->kind != TrackItem::Kind::video) throw ToolError(found->title + " isn't a video clip.");
    return {*found};
  }
  if (boolArgument(arguments, "all_drone") != true) throw ToolError("Pass `clip` (an item id) or `all_drone` true.");
  std::vector<TrackItem> drones;
  for (const TrackItem& item : all)
    if (item.drone && item.kind == TrackItem::Kind::video) drones.push_back(item);
  if (drones.empty()) throw ToolError("This project has no drone clips on its tracks.");
  return drones;
}

QCoro::Task<std::vector<DroneFrameSample>> fileAnalysis(fs::path file) {
  // A named job: GCC mishandles a capturing lambda made inside a co_await.
  auto reading = [file] { return DroneFootage::clipAnalysis(file); };
  std::vector<DroneFrameSample> samples = co_await offMainThread(std::move(reading));
  co_return samples;
}

// Takes its arguments by value, so the coroutine owns them while it is suspended.
QCoro::Task<std::vector<DroneFrameSample>> analysis(TrackItem item, fs::path folder) {
  const auto file = EditDocument::resolveMediaPath(item.file, folder);
  if (!file) throw ToolError(item.title + " names no media file inside the project.");
  co_return co_await fileAnalysis(*file);
}

}  // namespace DroneClips

}  // namespace brevanto
