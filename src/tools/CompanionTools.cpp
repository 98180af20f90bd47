// companion_status and companion_pairing_code: the phone link as the companion
// service holds it (on or off, the paired phones, the phones offered as camera
// angles, phone takes and what phones sent), and a fresh one-time pairing link.
#include <algorithm>
#include <cmath>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "link/CompanionService.h"
#include "model/project/Manifest.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

constexpr std::size_t kListedTakes = 20;
constexpr std::size_t kListedTransfers = 10;
constexpr std::string_view kLinkOff = "The iPhone link is off. The person turns it on in Settings \u203A iPhone.";
constexpr std::string_view kStillStarting = "The iPhone link is still starting. Try again in a moment.";

std::string dateText(std::chrono::system_clock::time_point at) {
  return encodeInternetDate(std::chrono::time_point_cast<std::chrono::seconds>(at));
}

std::string dateText(LinkDate at) {
  return dateText(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(at.seconds))));
}

Json orNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Seconds as milliseconds to a tenth, halves away from zero.
double tenthsOfMs(double seconds) { return std::round(seconds * 10'000) / 10; }

std::string_view stateText(CompanionService::PendingTake::State state) {
  using S = CompanionService::PendingTake::State;
  switch (state) {
    case S::recording:
      return "recording";
    case S::waitingForFile:
      return "waiting for iPhone file";
    case S::receiving:
      return "receiving";
    case S::placed:
      return "placed";
    case S::failed:
      return "failed";
  }
  return "recording";
}

Json status(const CompanionService& link) {
  Json paired = Json::array();
  for (const auto& device : link.devices())
    paired.push_back(Json{{"id", device.id.text()},
                          {"name", device.name},
                          {"connected", link.connected().contains(device.id)},
                          {"pairedAt", dateText(device.pairedAt)}});
  std::vector<const CompanionService::CameraAngle*> angles;
  for (const auto& [id, angle] : link.cameras()) angles.push_back(&angle);
  std::stable_sort(angles.begin(), angles.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  Json cameras = Json::array();
  for (const auto* angle : angles) {
    Json entry{{"id", angle->id},
               {"name", angle->name},
               {"model", angle->info.model},
               {"lenses", angle->info.lenses},
               {"maxFPS", angle->info.maxFPS},
               {"recordsWithNextTake", link.selectedCameras().contains(angle->id)},
               {"attached", angle->attached},
               {"summary", angle->statusLabel()},
               {"warning", orNull(angle->detailLine())}};
    if (const auto offset = angle->clock.offset()) entry["clockOffsetMs"] = tenthsOfMs(*offset);
    if (const auto trip = angle->clock.bestRoundTrip()) entry["bestRoundTripMs"] = tenthsOfMs(*trip);
    cameras.push_back(std::move(entry));
  }
  Json takes = Json::array();
  const auto& pending = link.takes();
  for (std::size_t i = pending.size() > kListedTakes ? pending.size() - kListedTakes : 0; i < pending.size(); ++i) {
    const auto& t = pending[i];
    takes.push_back(Json{{"takeID", t.id},
                         {"device", t.deviceName},
                         {"project", orNull(t.projectName)},
                         {"state", std::string(stateText(t.state))},
                         {"file", orNull(t.file)},
                         {"message", orNull(t.message)}});
  }
  Json transfers = Json::array();
  for (std::size_t i = 0; i < link.transfers().size() && i < kListedTransfers; ++i) {
    const auto& t = link.transfers()[i];
    transfers.push_back(Json{{"title", t.title},
                             {"device", t.device},
                             {"date", dateText(t.date)},
                             {"result", t.result},
                             {"ok", t.ok},
                             {"progress", t.progress ? Json(*t.progress) : Json(nullptr)}});
  }
  return Json{{"enabled", link.isEnabled()},      {"running", link.isRunning()},   {"error", orNull(link.error())},
              {"paired", std::move(paired)},      {"cameras", std::move(cameras)}, {"takes", std::move(takes)},
              {"transfers", std::move(transfers)}};
}

QCoro::Task<ToolValue> pairingCode(ToolHost* host) {
  CompanionService* link = host->companion();
  if (!link || !link->isEnabled()) throw ToolError(std::string(kLinkOff));
  const auto starting = [&] { return ToolError(link->error().value_or(std::string(kStillStarting))); };
  if (!link->isRunning()) throw starting();
  const auto code = link->newPairingCode();
  if (!code) throw starting();
  co_return Json{{"url", code->link()},
                 {"machine", code->machineName},
                 {"expiresInSeconds", CompanionService::kPairingLifetime.count()}};
}

}  // namespace

std::vector<AgentTool> companionTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool state = coreFamilyTool(
      "companion_status", "iPhone companion status",
      "The Brevanto iPhone app's link to this computer: on or off, paired phones (connected or not), phones offering "
      "themselves as a camera angle (status, battery, clock offset, whether they record with the next take), phone "
      "takes and whether their files have reached their projects, and the last items sent from a phone.",
      true);
  state.run = [h](Json) -> QCoro::Task<ToolValue> {
    const CompanionService* link = h->companion();
    if (link) co_return status(*link);
    const CompanionService none;
    co_return status(none);
  };

  AgentTool pair = coreFamilyTool(
      "companion_pairing_code", "iPhone pairing link",
      "A fresh one-time pairing link (brevanto://pair?d=\u2026) for the Brevanto iPhone app, valid for two minutes "
      "and one use: the person scans it as a QR or pastes it in the app. The app is not out yet: until it is, "
      "brevanto phone pair LINK, run on a computer, stands in for the phone. Needs Settings \u203A iPhone turned on. "
      "The person approves this first.",
      false, false);
  pair.confirm = true;
  pair.run = [h](Json) { return pairingCode(h); };
  return {std::move(state), std::move(pair)};
}

}  // namespace brevanto
