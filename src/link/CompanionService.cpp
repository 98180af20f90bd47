#include "link/CompanionService.h"

#include <algorithm>

#include "foundation/Formatting.h"

namespace brevanto {

namespace {

constexpr int kLowBatteryPercent = 15;
constexpr std::int64_t kLowSpaceBytes = 2'000'000'000;
constexpr double kStalePreviewSeconds = 3;
constexpr std::size_t kKeptTransfers = 20;

std::optional<double> median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

std::optional<double> ClockOffsetEstimator::offset() const {
  if (samples.empty()) return std::nullopt;
  std::vector<Sample> sorted = samples;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Sample& a, const Sample& b) {
    return a.macReceived - a.macSent < b.macReceived - b.macSent;
  });
  sorted.resize(std::max<std::size_t>(1, sorted.size() / 2));
  std::vector<double> offsets;
  for (const auto& s : sorted) offsets.push_back(s.phoneTime - (s.macSent + (s.macReceived - s.macSent) / 2));
  return median(std::move(offsets));
}

std::optional<double> ClockOffsetEstimator::bestRoundTrip() const {
  if (samples.empty()) return std::nullopt;
  double best = samples.front().macReceived - samples.front().macSent;
  for (const auto& s : samples) best = std::min(best, s.macReceived - s.macSent);
  return best;
}

CompanionService::CompanionService(AppModel&) {}

void CompanionService::setLinkState(bool enabled, bool running, std::optional<std::string> error) {
  enabled_ = enabled;
  running_ = running;
  error_ = std::move(error);
}

void CompanionService::setDevices(std::vector<TrustedDevice> devices, std::set<Uuid> connected) {
  devices_ = std::move(devices);
  connected_ = std::move(connected);
}

void CompanionService::addTransfer(Transfer transfer) {
  transfers_.insert(transfers_.begin(), std::move(transfer));
  if (transfers_.size() > kKeptTransfers) transfers_.resize(kKeptTransfers);
}

std::optional<PairingCode> CompanionService::newPairingCode() {
  if (!running_ || !makePairingCode) return std::nullopt;
  auto code = makePairingCode();
  if (!code) return std::nullopt;
  pairingCode_ = code;
  pairingExpiry_ = std::chrono::system_clock::now() + kPairingLifetime;
  return code;
}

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
