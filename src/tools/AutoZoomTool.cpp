// auto_zoom: the edit's zooms replaced by the ones planned from the recorded clicks,
// as the editor plans a fresh recording's first zooms, in one undo step. With
// `smart` the decision model frames each chosen click on the control it was on
// (frames of the screen go off this computer, so never for a remote caller); with
// `screen_changes` the screen recording is also searched, here, for places where
// the screen changed by itself.
#include <fmt/format.h>

#include "assistant/ToolRegistry.h"
#include "foundation/Error.h"
#include "foundation/Json.h"
#include "model/planning/AutoZoom.h"
#include "model/project/CursorTrack.h"
#include "platform/async/OffMainThread.h"
#include "platform/saliency/SalientObjects.h"
#include "recorded/ChangeZoom.h"
#include "recorded/SmartZoom.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// Below this many clicks the screen changes are looked for unless told otherwise.
constexpr std::size_t kFewClicks = 3;
// Smart framing sends frames off this computer, so only a call that asks for it gets it.
constexpr bool kSmartByDefault = false;

constexpr std::string_view kRemoteSmart =
    "Remote callers can't use smart zoom: it sends screen frames off this computer.";
constexpr std::string_view kNoOzi = " No decision model that can locate things in frames (Ozi), so no smart targets.";

constexpr std::string_view kDescription =
    "Replace the project's zooms with ones generated from the recorded clicks. `smart: true` (needs a decision model "
    "in Settings \u203A AI) also frames the control or area each click was on: it SENDS SCREEN FRAMES (up to 30, the "
    "moment before each click) TO VARNEX's decision model, so only use it when the person is fine with that. Without "
    "a key, or where the model isn't sure, zooms fall back to the plain ones. `screen_changes` (default on when there "
    "are fewer than 3 clicks) also zooms, on this computer, where the screen changes locally: typing, a panel opening, "
    "a "
    "result appearing.";

std::vector<CursorTrack::Click> recordedClicks(const ProjectContext& context) {
  try {
    return CursorTrack::load(context.bundle.url / ProjectBundle::eventsFile, context.document.cursor.smoothing).clicks;
  } catch (const std::exception&) {
    return {};  // a take without a readable event log has no clicks to zoom on
  }
}

// The decision model's areas for the chosen clicks; the frames are grabbed and the
// requests made off the main thread's work, the tally read once they are all done.
QCoro::Task<SmartZoomTally> smartTargets(std::vector<CursorTrack::Click> chosen, std::filesystem::path screen,
                                         double width, double height, DecisionClient client) {
  SmartZoomTally tally;
  tally.asked = static_cast<int>(chosen.size());
  std::shared_ptr<ZoomFrames> frames;
  try {
    frames = recordingZoomFrames(screen);
  } catch (const Error&) {
    // No screen recording to look at: every request counts as failed.
    tally.failedRequests = static_cast<int>(smartZoomBatches(chosen).size());
    co_return tally;
  }
  co_await locateZoomTargets(smartZoomBatches(chosen), frames, width, height, std::move(client), tally);
  co_return tally;
}

QCoro::Task<ToolValue> autoZoom(ToolHost& host, Json arguments, ToolCallContext call,
                                std::function<std::optional<DecisionClient>()> decisionClient) {
  const bool smart = boolArgument(arguments, "smart").value_or(kSmartByDefault);
  if (smart && call.remote) throw ToolError(std::string(kRemoteSmart));

  ProjectContext context = projectContext(host, arguments, call);
  const std::vector<CursorTrack::Click> clicks = recordedClicks(context);
  const double width = static_cast<double>(context.manifest.screenSize.width);
  const double height = static_cast<double>(context.manifest.screenSize.height);
  const std::filesystem::path screen = context.bundle.fileURL(ProjectBundle::Track::screen);

  ZoomTargets targets;
  int asked = 0, failed = 0;
  std::string note;
  if (smart) {
    const std::optional<DecisionClient> client = decisionClient();
    if (!client || client->provider != DecisionProvider::ozi) {
      note = kNoOzi;
    } else {
      auto chosen = pickSmartZoomClicks(clicks, kSmartZoomClicks, width, height);
      if (!chosen.empty() && width >= 1 && height >= 1) {
        const SmartZoomTally tally = co_await smartTargets(std::move(chosen), screen, width, height, *client);
        targets = tally.targets;
        asked = tally.asked;
        failed = tally.failedRequests;
      }
      // The project may have changed while the model answered.
      context = projectContext(host, arguments, call);
    }
  }

  const double durationMs = context.manifest.duration * 1000;
  std::vector<Timeline::Zoom> zooms = planAutoZooms(clicks, targets, width, height, durationMs);

  const bool screenChanges = boolArgument(arguments, "screen_changes").value_or(clicks.size() < kFewClicks);
  if (screenChanges) {
    auto detect = [screen, durationMs] {
      SpectralResidualSaliency saliency;
      return ChangeZoom::changes(screen, durationMs, saliency);
    };
    const std::vector<ChangeZoom::Change> changes = co_await offMainThread(std::move(detect));
    context = projectContext(host, arguments, call);
    const double nowMs = context.manifest.duration * 1000;
    const std::vector<Timeline::Zoom> extra = ChangeZoom::zooms(changes, zooms, nowMs);
    zooms.insert(zooms.end(), extra.begin(), extra.end());
    sortZoomsByStart(zooms);
    for (std::size_t i = 0; i < zooms.size(); ++i) zooms[i].id = "z" + std::to_string(i + 1);
    if (!extra.empty()) note += fmt::format(" {} of them where the screen changed.", extra.size());
  }

  const std::size_t count = zooms.size();
  std::vector<DocumentChange> changes{DocumentChange::SetZooms{std::move(zooms)}};
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Auto Zoom"));
  if (asked >= 1)
    note = fmt::format(" Smart targets for {} of {} clicks asked about{}", targets.size(), asked,
                       failed == 0 ? std::string(".") : fmt::format(" ({} requests failed).", failed));
  co_return Json(fmt::format("{} zooms.{}", count, note));
}

}  // namespace

AgentTool autoZoomTool(ToolHost& host, std::function<std::optional<DecisionClient>()> decisionClient) {
  ToolHost* h = &host;
  if (!decisionClient) decisionClient = configuredDecisionClient;
  AgentTool tool =
      editingTool("auto_zoom", "Zoom in where you clicked", std::string(kDescription),
                  {param::project(),
                   param::boolean("smart",
                                  "Frame the clicked control using the decision model; needs Ozi "
                                  "(sends screen frames off this computer). Default false.")
                       .defaultsTo(kSmartByDefault),
                   param::boolean("screen_changes",
                                  "Also zoom where the screen changes by itself (typing, a panel opening, a "
                                  "result appearing), found on this computer. Default on with fewer than 3 "
                                  "clicks.")});
  tool.run = [h, decisionClient](Json arguments, ToolCallContext call) {
    return autoZoom(*h, std::move(arguments), std::move(call), decisionClient);
  };
  return tool;
}

}  // namespace brevanto
