// import_drone_clips and set_drone_lut: drone footage from a card, a folder or loose
// clips made into one project per recording, and the drone maker's log-to-Rec. 709
// tables stored per drone model. The drone import sheet calls the same two tools.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "assistant/AgentTool.h"
#include "config/Settings.h"
#include "director/DroneColor.h"
#include "director/DroneImport.h"
#include "director/DroneImportModel.h"
#include "foundation/Text.h"
#include "model/edit/DocumentChange.h"
#include "model/project/Manifest.h"
#include "platform/async/OffMainThread.h"
#include "tools/OverlayPlacement.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoFiles = "Pass `files`: absolute paths of drone videos, or of a card or folder.";

std::string shownName(const fs::path& path) {
  const fs::path name = path.has_filename() ? path.filename() : path.parent_path().filename();
  return printable(name.string());
}

std::int64_t splitSize(const Json& arguments) {
  if (boolArgument(arguments, "join_parts") == false) return std::numeric_limits<std::int64_t>::max();
  if (arguments.contains("split_by")) {
    const auto bytes = intArgument(arguments, "split_by");
    if (!bytes || *bytes < 1)
      throw ToolError("`split_by` is the size in bytes at which the drone splits files, at least 1.");
    return *bytes;
  }
  return DroneImport::kSplitBytes;
}

DroneImport::Convert convertOption(const Json& arguments) {
  if (!arguments.contains("convert_log")) return DroneImport::Convert::automatic;
  const auto text = stringArgument(arguments, "convert_log");
  const auto convert = text ? fromText<DroneImport::Convert>(*text) : std::nullopt;
  if (!convert) throw ToolError("`convert_log` is \"yes\", \"no\" or \"auto\".");
  return *convert;
}

bool hasSound(const fs::path& bundle) {
  const auto manifest = Manifest::loadIfReadable(bundle);
  return manifest && std::ranges::find(manifest->tracks, ProjectBundle::Track::microphone) != manifest->tracks.end();
}

// The look a clip gets: the person's remembered answer for its drone and the option.
DroneImport::ImportOptions importOptions(const DroneImport::Candidate& candidate,
                                         const DroneColor::FlatAnswers& answers, DroneImport::Convert convert) {
  DroneImport::ImportOptions options;
  options.flatIsLog = answers.flatIsLog(candidate.model);
  options.convert = DroneImport::shouldConvert(candidate.profile, options.flatIsLog.value_or(false), convert);
  return options;
}

// Where the flight took off, in words; none without a start point or a name for it.
QCoro::Task<std::optional<std::string>> takeOffPlace(const DroneImport::Candidate& candidate,
                                                     const Settings& settings) {
  if (!candidate.telemetry) co_return std::nullopt;
  const auto& summary = candidate.telemetry->summary;
  if (!summary.startLatitude || !summary.startLongitude) co_return std::nullopt;
  const std::shared_ptr<PlaceNames> places = placeNames(&settings);
  co_return co_await places->placeName(*summary.startLatitude, *summary.startLongitude);
}

// The imported clip full frame and muted on an overlay track free from `startMs`,
// with its drone facts and look; its id.
std::string layFullFrame(EditDocument& document, const DroneImport::Candidate& candidate,
                         const DroneImport::Imported& result, double startMs, const Manifest& manifest) {
  OverlayPlacement::Media media;
  media.kind = TrackItem::Kind::video;
  media.file = result.file.value_or("");
  media.title = candidate.parts.front().url.stem().string();
  media.aspect = result.aspect > 0 ? result.aspect : 16.0 / 9.0;
  media.anchor = Anchor::output(startMs);
  media.mediaDurationMs = candidate.seconds * 1000;
  media.isStill = false;
  media.drone = result.info;
  OverlayPlacement::Placed placed = OverlayPlacement::place(media, Json{{"placement", "full"}, {"volume", 0}}, document,
                                                            static_cast<double>(manifest.screenSize.width),
                                                            static_cast<double>(manifest.screenSize.height));
  placed.document.timeline.tracks[placed.track].items.back().grade = result.grade;
  document = std::move(placed.document);
  return placed.item.id;
}

QCoro::Task<ToolValue> importDroneClips(ToolHost& host, Json arguments, ToolCallContext call) {
  std::vector<fs::path> paths;
  for (const auto& text : stringListArgument(arguments, "files")) {
    const fs::path path = expandedPath(text);
    if (!path.is_absolute()) throw ToolError("`files` takes absolute paths; " + printable(text) + " isn't one.");
    paths.push_back(path);
  }
  if (paths.empty()) throw ToolError(std::string(kNoFiles));
  const std::int64_t split = splitSize(arguments);
  const DroneImport::Convert convert = convertOption(arguments);
  for (const fs::path& path : paths) {
    std::error_code ec;
    if (!fs::exists(path, ec)) throw ToolError(shownName(path) + " isn't there.");
  }

  const std::stop_token stop = call.stop;
  auto scan = [paths, split, stop] {
    return DroneImport::group(paths, split, [stop] { return stop.stop_requested(); });
  };
  const std::vector<DroneImport::Candidate> candidates = co_await offMainThread(std::move(scan));
  if (stop.stop_requested()) throw ToolError("Stopped before any drone clip was imported.");
  if (candidates.empty()) throw ToolError("No video Brevanto can read is among those files.");

  const std::unique_ptr<Settings> settings = Settings::standard();
  const DroneColor::FlatAnswers answers(*settings);
  Json imported = Json::array();

  if (const auto project = stringArgument(arguments, "project")) {
    // Into an existing project: every clip on an overlay track, one after another,
    // committed together as one step once all are in.
    const Json named{{"project", *project}};
    const ProjectContext context = projectContext(host, named, call);
    EditDocument working = context.document;
    double startMs = std::max(doubleArgument(arguments, "output_ms").value_or(0.0), 0.0);
    if (!std::isfinite(startMs)) startMs = 0;
    std::size_t placed = 0;
    for (const DroneImport::Candidate& candidate : candidates) {
      if (stop.stop_requested())
        throw ToolError(fmt::format("Stopped after {} of {} drone clips; nothing was added to the project.", placed,
                                    candidates.size()));
      const std::string name = shownName(candidate.parts.front().url);
      const DroneImport::ImportOptions options = importOptions(candidate, answers, convert);
      try {
        const fs::path into = context.bundle.url;
        auto work = [candidate, into, options] { return DroneImport::addToProject(candidate, into, options); };
        DroneImport::Imported result = co_await offMainThread(std::move(work));
        result.info.place = co_await takeOffPlace(candidate, *settings);
        const std::string id = layFullFrame(working, candidate, result, startMs, context.manifest);
        ++placed;
        startMs += candidate.seconds * 1000;
        imported.push_back({{"clip", id},
                            {"file", name},
                            {"media", result.file.value_or("")},
                            {"parts", candidate.parts.size()},
                            {"seconds", std::round(result.seconds * 10) / 10},
                            {"profile", toText(candidate.profile)},
                            {"rec709", options.convert},
                            {"lut", result.usedDJILUT}});
      } catch (const std::exception& e) {
        imported.push_back({{"file", name}, {"error", printable(e.what())}});
      }
    }
    if (placed > 0) {
      ProjectContext fresh = projectContext(host, named, call);
      std::vector<DocumentChange> changes = DocumentChange::between(context.document, working);
      co_await changeProject(std::move(changes), std::move(fresh), QStringLiteral("Import Drone Clips"));
    }
    co_return Json{{"imported", std::move(imported)}};
  }

  const fs::path folder = ProjectBundle::defaultFolder(host.videosFolder());
  std::size_t made = 0;
  for (const DroneImport::Candidate& candidate : candidates) {
    if (stop.stop_requested())
      throw ToolError(fmt::format("Stopped after {} of {} drone clips; those projects are in the library.", made,
                                  candidates.size()));
    const std::string name = shownName(candidate.parts.front().url);
    const DroneImport::ImportOptions options = importOptions(candidate, answers, convert);
    try {
      auto work = [candidate, folder, options] { return DroneImport::makeProject(candidate, folder, options); };
      const DroneImport::Imported result = co_await offMainThread(std::move(work));
      ++made;
      if (hasSound(result.bundle->url)) host.transcribe(result.bundle->url, std::nullopt);
      imported.push_back({{"file", name},
                          {"project", result.bundle->url.string()},
                          {"parts", candidate.parts.size()},
                          {"seconds", std::round(result.seconds * 10) / 10},
                          {"profile", toText(candidate.profile)},
                          {"rec709", options.convert},
                          {"lut", result.usedDJILUT}});
    } catch (const std::exception& e) {
      imported.push_back({{"file", name}, {"error", printable(e.what())}});
    }
  }
  if (made > 0) host.refreshLibrary();
  co_return Json{{"imported", std::move(imported)}};
}

QCoro::Task<ToolValue> setDroneLut(Json arguments) {
  const auto file = stringArgument(arguments, "file");
  if (!file) throw ToolError("Pass `file`: the absolute path of a .cube table.");
  const fs::path path = expandedPath(*file);
  if (!path.is_absolute()) throw ToolError("`file` takes an absolute path; " + printable(*file) + " isn't one.");
  const std::optional<std::string> model = stringArgument(arguments, "model");
  auto work = [path, model] { return DroneColor::LUTStore::shared().add(path, model); };
  try {
    const fs::path stored = co_await offMainThread(std::move(work));
    co_return Json{{"stored", stored.string()},
                   {"model", model ? Json(*model) : Json(nullptr)},
                   {"key", DroneColor::LUTStore::modelKey(model)}};
  } catch (const ToolError&) {
    throw;
  } catch (const std::exception& e) {
    throw ToolError(fmt::format("Couldn't store {}: {}", shownName(path), printable(e.what())));
  }
}

}  // namespace

std::vector<AgentTool> droneTools(ToolHost& host) {
  AgentTool import;
  import.name = "import_drone_clips";
  import.title = "Import drone clips";
  import.description =
      "Make one new project from each drone recording in `files` (video files, or a drone's card or a folder: "
      "up to 200 videos are read). Parts the drone split a long recording into are joined without re-encoding; the "
      "flight log (.SRT) is kept with the project, and HDR or rotated clips are made upright Rec. 709. "
      "`convert_log`: \"yes\" gives log footage (D-Log, D-Log M, and a flat look) the Rec. 709 look, \"no\" never, "
      "\"auto\" (default) for log footage and for flat footage the person called log. `join_parts` false keeps "
      "every file its own clip; `split_by` the split size in bytes (default 4294967295). With `project`, the clips "
      "go into that project instead: each full frame and muted on an overlay track, one after another from "
      "`output_ms` (default 0), in one undo step. Answers each clip's project (or, with `project`, the item it became) "
      "or why it failed.";
  import.declare({
      param::strings("files", "Absolute paths of drone videos, cards or folders").needed(),
      param::string("convert_log", "Give log footage the Rec. 709 look", {"yes", "no", "auto"}),
      param::boolean("join_parts", "Join the parts of a split recording (default true)"),
      param::integer("split_by", "The size in bytes at which the drone splits a recording"),
      param::string("project", "Add the clips to this project (path, name or \"latest\") instead of making projects"),
      param::number("output_ms", "With project: where the first clip starts, edited-video time (default 0)"),
  });
  import.remote = false;
  import.run = [h = &host](Json arguments, ToolCallContext call)
                   ->QCoro::Task<ToolValue> {
                     return importDroneClips(*h, std::move(arguments), std::move(call));
};

AgentTool lut;
lut.name = "set_drone_lut";
lut.title = "Set a drone's colour table";
lut.description =
    "Store the drone maker's log-to-Rec. 709 table (a .cube file) for a drone `model` (as its clips name it, "
    "e.g. \"DJI Mini 4 Pro\"), or for every drone without `model`; later drone imports with the Rec. 709 look "
    "use it instead of the built-in curve. The file is checked first; an older table is replaced only once the "
    "new one is stored whole.";
lut.declare({
    param::string("file", "Absolute path of a .cube file").needed(),
    param::string("model", "The drone model the table is for"),
});
lut.remote = false;
lut.run = [](Json arguments) -> QCoro::Task<ToolValue> { return setDroneLut(std::move(arguments)); };

std::vector<AgentTool> tools;
tools.push_back(std::move(import));
tools.push_back(std::move(lut));
return tools;
}  // namespace brevanto

}  // namespace brevanto
