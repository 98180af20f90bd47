// brevanto plan-zooms PROJECT.brevn [--screen-changes] [--smart]: the zooms planned
// from a take's clicks, and with --screen-changes those on changes of the recorded
// screen away from them, as the JSON a timeline stores. With --smart the decision
// model is asked where each chosen click worked, and the areas it named frame the
// zooms: the answer is then an object with the targets, the zooms and the tally.
#include <memory>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <fmt/format.h>

#include "CommandApplication.h"
#include "Commands.h"
#include "TaskWaiting.h"
#include "assistant/decisions/DecisionClient.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "model/planning/AutoZoom.h"
#include "model/project/CursorTrack.h"
#include "platform/saliency/SalientObjects.h"
#include "recorded/ChangeZoom.h"
#include "recorded/SmartZoom.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage = "Usage: brevanto plan-zooms PROJECT.brevn [--screen-changes] [--smart]";

QCoro::Task<SmartZoomTally> smartTargets(std::vector<CursorTrack::Click> clicks, std::filesystem::path screen,
                                         double width, double height, DecisionClient client) {
  SmartZoomTally tally;
  const auto chosen = pickSmartZoomClicks(std::move(clicks), kSmartZoomClicks, width, height);
  tally.asked = static_cast<int>(chosen.size());
  if (chosen.empty()) co_return tally;
  std::shared_ptr<ZoomFrames> frames = recordingZoomFrames(screen);
  // A provider that takes fewer pictures a request gets smaller batches.
  const int batch = std::min(kSmartZoomBatch, client.maxImages());
  co_await locateZoomTargets(smartZoomBatches(chosen, batch), frames, width, height, client, tally);
  co_return tally;
}

Json targetsJson(const ZoomTargets& targets) {
  Json out = Json::array();
  for (const auto& [t, r] : targets)
    out.push_back({{"t", t}, {"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}});
  return out;
}

}  // namespace

int planZooms(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 3 || args[0].starts_with("--")) return fail(kUsage);
  bool screenChanges = false, smart = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    bool& flag = args[i] == "--screen-changes" ? screenChanges : smart;
    if ((args[i] != "--screen-changes" && args[i] != "--smart") || flag) return fail(kUsage);
    flag = true;
  }
  try {
    const OpenProject project = openProject(args[0]);
    // Clicks do not depend on the pointer's smoothing.
    const auto track = CursorTrack::load(project.bundle.url / ProjectBundle::eventsFile, 0);
    const auto& screen = project.manifest.screenSize;
    const double width = static_cast<double>(screen.width), height = static_cast<double>(screen.height);
    const double durationMs = project.manifest.duration * 1000;
    ZoomTargets targets;
    SmartZoomTally tally;
    if (smart) {
      const CommandApplication application;
      const auto settings = Settings::standard();
      SecretStore& secrets = SecretStore::shared();
      const auto provider = decision_provider::selected(*settings);
      const auto client = DecisionClient::configured(provider, *settings, secrets);
      if (!client)
        return fail(fmt::format("{} is not set up: brevanto decisions says what it needs, then try again.",
                                decision_provider::label(provider)));
      if (client->maxImages() <= 0)
        return fail(fmt::format("{} can't look at pictures: choose another decision model with brevanto decisions use.",
                                decision_provider::label(provider)));
      const std::filesystem::path file = project.bundle.fileURL(ProjectBundle::Track::screen);
      tally = awaited(smartTargets(track.clicks, file, width, height, *client));
      targets = tally.targets;
    }
    auto zooms = planAutoZooms(track.clicks, targets, width, height, durationMs);
    if (screenChanges) {
      SpectralResidualSaliency saliency;
      const auto changes =
          ChangeZoom::changes(project.bundle.fileURL(ProjectBundle::Track::screen), durationMs, saliency);
      const auto more = ChangeZoom::zooms(changes, zooms, durationMs);
      zooms.insert(zooms.end(), more.begin(), more.end());
      sortZoomsByStart(zooms);
    }
    if (!smart) {
      fmt::print("{}\n", dumpForTerminal(encodeJson(zooms), true));
      return 0;
    }
    const Json out{{"targets", targetsJson(targets)},
                   {"asked", tally.asked},
                   {"found", static_cast<std::int64_t>(targets.size())},
                   {"failedRequests", tally.failedRequests},
                   {"zooms", encodeJson(zooms)}};
    fmt::print("{}\n", dumpForTerminal(out, true));
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

}  // namespace brevanto::cli
