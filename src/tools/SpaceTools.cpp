// make_space and fit_overlays: tidying a finished project without changing what its
// edit shows. make_space reports what Zure Vavar would give back and, when told
// `dry_run: false`, runs it (the person approves each call first); fit_overlays gives
// the overlay pictures, GIFs and clips their files' own shapes on the current frame.
#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "assistant/ToolRegistry.h"
#include "compactor/ProjectCompactor.h"
#include "config/Settings.h"
#include "foundation/EnumTable.h"
#include "foundation/Json.h"
#include "layouts/OverlayAspects.h"
#include "model/looks/CanvasStyle.h"
#include "model/project/RecordingPreset.h"
#include "platform/async/OffMainThread.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

constexpr std::int64_t kBytesPerMB = 1'000'000;
// The recorder's choice of camera file quality, which a rewrite keeps to.
constexpr std::string_view kCameraFilesKey = "recording.cameraFiles";

Json names(const std::vector<std::string>& list) {
  Json out = Json::array();
  for (const auto& name : list) out.push_back(name);
  return out;
}

Json planReport(const ProjectCompactor::Plan& plan) {
  double used = 0;
  for (const auto& range : plan.usedRanges) used += range.upper - range.lower;
  return {{"estimatedSavingMB", plan.estimatedSaving / kBytesPerMB},
          {"sizeMB", plan.bytesBefore / kBytesPerMB},
          {"cameraFiles", names(plan.cameraFiles)},
          {"unusedAngles", names(plan.unusedAngles)},
          {"rawAudio", names(plan.pcmAudio)},
          {"usedSeconds", static_cast<std::int64_t>(used)},
          {"durationSeconds", static_cast<std::int64_t>(plan.duration)}};
}

QCoro::Task<ToolValue> makeSpace(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectBundle bundle = resolveProject(host, arguments, call);
  // Only a false that is a boolean or a number runs it; "false" as text only reports.
  const bool run = boolArgument(arguments, "dry_run") == false;
  if (!run) {
    auto planning = [bundle] { return ProjectCompactor::plan(bundle); };
    Json report = planReport(co_await offMainThread(std::move(planning)));
    report["dryRun"] = true;
    co_return report;
  }

  // The editors and the recorder are asked here, on the main thread; the rewrite,
  // which takes minutes, runs on a worker and asks the answers taken now.
  ProjectCompactor::RunEnvironment env;
  const bool recording = host.takeInProgress();
  const bool open = host.editorOpen(bundle.url) || host.openedByPerson(bundle.url);
  env.takeInProgress = [recording] { return recording; };
  env.editorOpen = [open](const std::filesystem::path&) { return open; };
  env.stagingFolder = host.stagingFolder();
  env.job.quality =
      fromText<CameraFiles>(Settings::standard()->text(kCameraFilesKey, "")).value_or(CameraFiles::bestQuality);
  if (auto reason = ProjectCompactor::blockReason(bundle, env)) throw ToolError(*reason);
  auto running = [bundle, env] { return ProjectCompactor::run(bundle, env); };
  ProjectCompactor::Outcome outcome;
  try {
    outcome = co_await offMainThread(std::move(running));
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
  const std::int64_t saved = std::max<std::int64_t>(0, outcome.bytesBefore - outcome.bytesAfter);
  co_return Json{{"savedMB", saved / kBytesPerMB},
                 {"rewritten", names(outcome.rewritten)},
                 {"leftAsTheyWere", names(outcome.leftAsTheyWere)}};
}

// The items of every track in order, for pairing before and after a re-fit.
std::vector<const Box*> boxes(const Timeline& timeline) {
  std::vector<const Box*> out;
  for (const auto& track : timeline.tracks)
    for (const auto& item : track.items) out.push_back(&item.box);
  return out;
}

QCoro::Task<ToolValue> fitOverlays(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  EditDocument document = context.document;
  const CanvasStyle::Size source{double(context.manifest.screenSize.width), double(context.manifest.screenSize.height)};
  const CanvasStyle::Size frame = document.canvas.renderSize(source);
  auto measure = [timeline = document.timeline, folder = context.bundle.url] {
    return overlayAspects(timeline, folder);
  };
  const Timeline::AspectTable aspects = co_await offMainThread(std::move(measure));
  document.timeline.fitOverlayItems(aspects, frame.width, frame.height, frame.width, frame.height);

  const auto before = boxes(context.document.timeline), after = boxes(document.timeline);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i)
    if (!(*before[i] == *after[i])) ++changed;
  if (changed == 0) co_return Json("Everything already fits.");
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Fit to Frame"));
  co_return Json(fmt::format("Re-sized {} item{}.", changed, changed == 1 ? "" : "s"));
}

}  // namespace

std::vector<AgentTool> spaceTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool space = editingTool(
      "make_space", "Zure vavar in a project",
      "Gives back disk from a finished project without changing any edit: camera footage the edit and saved versions "
      "use is re-encoded by quality, the rest of each camera file becomes a held still (so cut parts can't be "
      "restored with their picture afterwards), unused camera angles are held from the start, and raw PCM audio "
      "becomes Apple Lossless. Every file keeps its length and timing. `dry_run: true` only reports what it would "
      "give back. Not while recording or with the project open in the editor.",
      {param::project(), param::boolean("dry_run", "Only report").defaultsTo(true)});
  space.heavy = true;
  space.confirm = true;
  space.run = [h](Json arguments, ToolCallContext call) {
    return makeSpace(*h, std::move(arguments), std::move(call));
  };

  AgentTool fit = editingTool(
      "fit_overlays", "Fit pictures and GIFs to the frame",
      "Re-sizes the pictures, GIFs and clips on the overlay tracks to their files' own shapes on the current frame (a "
      "box squeezed by a shape change, e.g. a GIF placed at 16:9 shown at 9:16). Changing the shape with "
      "set_project_style already does this. Full-frame cutaways, devices and graphics are left alone. One undo step.",
      {param::project()});
  fit.run = [h](Json arguments, ToolCallContext call) {
    return fitOverlays(*h, std::move(arguments), std::move(call));
  };
  return {std::move(space), std::move(fit)};
}

}  // namespace brevanto
