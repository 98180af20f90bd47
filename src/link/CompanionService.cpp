#include "link/CompanionService.h"

#include "foundation/Formatting.h"

namespace brevanto {

namespace {

constexpr int kLowBatteryPercent = 15;
constexpr std::int64_t kLowSpaceBytes = 2'000'000'000;
constexpr double kStalePreviewSeconds = 3;

}  // namespace

CompanionService::CompanionService(AppModel&) {}

void CompanionService::setCamera(const std::string& id, bool selected) {
  if (selected)
    selected_.insert(id);
  else
    selected_.erase(id);
  if (saveSelection) saveSelection({selected_.begin(), selected_.end()});
  if (sendCameraCommand) sendCameraCommand(id, selected);
}

std::string CompanionService::CameraAngle::statusLabel() const {
  if (!status) return "Connecting\u2026";
  using enum Status::State;
  std::string out;
  switch (status->state) {
    case recording:
      out = "Recording";
      break;
    case saving:
      out = "Saving";
      break;
    case sending:
      out = "Sending " + std::to_string(status->sentPercent) + "%";
      break;
    case notReady:
      out = "Not ready";
      break;
    case ready:
      out = status->attached ? "Ready, attached" : "Ready";
      break;
  }
  if (status->batteryPercent) out += " \u00B7 " + std::to_string(*status->batteryPercent) + "%";
  if (status->freeBytes > 0) out += " \u00B7 " + formatByteCount(status->freeBytes) + " free";
  return out;
}

std::optional<std::string> CompanionService::CameraAngle::detailLine() const {
  if (!status) return std::nullopt;
  if (status->problem) return status->problem;
  if (status->thermalSerious) return name + " is getting hot";
  if (status->batteryPercent && *status->batteryPercent < kLowBatteryPercent)
    return name + " battery at " + std::to_string(*status->batteryPercent) + "%";
  if (status->freeBytes > 0 && status->freeBytes < kLowSpaceBytes) return name + " is almost out of space";
  if (status->state == Status::State::recording && status->previewAge &&
      status->previewAge->count() > kStalePreviewSeconds)
    return name + " stopped sending its picture";
  return std::nullopt;
}

}  // namespace brevanto
