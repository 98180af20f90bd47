#pragma once
// Thread: main. An assembled shoot's drone slots filled with aerials: the shot's own
// drone clip, else the best of the person's drone clips, else a stock aerial, each
// with the drone treatment and laid full frame over the cut; then a bed of air under
// the aerials and a whoosh on their reveals.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "director/ShootAssembly.h"
#include "foundation/Json.h"

namespace brevanto {

class ToolHost;
class ToolRegistry;

namespace DroneAerials {

// The id of the item add_clip placed: its structured "id", else the last "(id …)"
// of its text; only an id the project did not hold before the call.
std::optional<std::string> placedItemID(const ToolResult& added, const std::vector<std::string>& before);

// A stock aerial placed full frame through library_search and add_clip as the
// assistant: the new item's id and the stock title; none when nothing placed.
QCoro::Task<std::optional<std::pair<std::string, std::string>>> placeStockAerial(ToolHost& host, ToolRegistry& registry,
                                                                                 std::string project, double startMs,
                                                                                 double durationMs);

struct Placement {
  Json records = Json::array();  // one per slot in order: the aerial placed, or "filled": null
  std::vector<std::string> lines;
};

// Fills the slots of the project (a path or a name); never throws. A record names
// a clip only when the aerial reached the project.
QCoro::Task<Placement> place(ToolHost& host, ToolRegistry& registry, std::vector<ShootAssembly::DroneSlot> droneSlots,
                             std::string project);

// The air bed and whooshes under the project's drone clips, their moves and voices
// from the slots starting within 50 ms of them; one undo step. Lines as laid, or
// the one line saying why none was; none when there is nothing to add.
QCoro::Task<std::vector<std::string>> addSound(ToolHost& host, std::vector<ShootAssembly::DroneSlot> droneSlots,
                                               std::string project, bool musicUnder);

}  // namespace DroneAerials

}  // namespace brevanto
