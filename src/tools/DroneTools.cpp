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
#include "foundation/Files.h"
#include "foundation/Joined.h"
#include "foundation/Text.h"
#include "model/edit/DocumentChange.h"
#include "model/looks/CubeLUT.h"
#include "model/looks/Grade.h"
#include "model/project/Manifest.h"
#include "model/timeline/DroneAnalysis.h"
#include "model/timeline/DroneInfo.h"
#include "platform/async/OffMainThread.h"
#include "tools/DroneClips.h"
#include "tools/DroneEditingOnFiles.h"
#include "tools/OverlayPlacement.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kConvertWords = "`convert_log` is auto, yes or no.";

constexpr std::string_view kNoFiles = "Pass `folder` (a card or folder) or `files`.";

constexpr std::string_view kApproximate = "approximate D-Log M \u2192 Rec. 709";

constexpr std::string_view kNextInfo = "drone_info on a clip for its track and speeds.";

// Half away from zero at `digits` decimals.
double rounded(double value, int digits) {
  // Scaled up, rounded and scaled back: 12.345 at 1 digit becomes 123.45, then 123, then 12.3.
  // With 0 digits the scale is 1 and the result is a whole number.
  const double scale = std::pow(10.0, digits);
  return std::round(value * scale) / scale;
}

// A path that ends in a separator has no file name, so its parent's name is taken:
// "/media/you/DJI/" is shown as "DJI". The result goes through printable() because it ends up in
// answers and error sentences.
std::string shownName(const fs::path& path) {
  const fs::path name = path.has_filename() ? path.filename() : path.parent_path().filename();
  return printable(name.string());
}

// A given path as the file system takes it; an agent's relative path would resolve
// against wherever the program happened to start, so it is refused.
fs::path givenPath(const std::string& text, std::string_view parameter) {
  // Expanded before the test, so a text that only becomes absolute through the expansion is
  // accepted.
  const fs::path path = expandedPath(text);
  if (!path.is_absolute())
    throw ToolError("`" + std::string(parameter) + "` takes absolute paths; " + printable(text) + " isn't one.");
  return path;
}

// The size at which the drone split a recording: below 1 byte counts as 1, and a size
// no signed byte count holds, or `join_parts` false, means nothing ever joins.
std::int64_t splitSize(const Json& arguments) {
  std::int64_t bytes = DroneImport::kSplitBytes;
  if (const auto given = numberArgument(arguments, "split_bytes")) {
    constexpr double kBeyond = 9223372036854775808.0;  // 2^63
    // NaN is tested by name because it fails both comparisons and would reach the cast, which is
    // undefined for a value the integer can't hold. The upper limit is compared as 2^63 because
    // the largest signed value has no exact double. So 0.4 gives 1, 4294967296.5 gives 4294967296,
    // and 1e19 gives the largest signed value.
    if (std::isnan(*given) || *given < 1)
      bytes = 1;
    else if (*given >= kBeyond)
      bytes = std::numeric_limits<std::int64_t>::max();
    else
      bytes = static_cast<std::int64_t>(std::trunc(*given));
  }
  // Read last, so that `join_parts` false wins over a `split_bytes` passed along with it.
  if (boolArgument(arguments, "join_parts") == false) bytes = std::numeric_limits<std::int64_t>::max();
  return bytes;
}

// An option that is absent or can't be read as text means automatic. A word that names no choice
// is refused instead, since falling back to automatic would convert a whole card in a way the
// caller didn't ask for.
DroneImport::Convert convertOption(const Json& arguments) {
  if (!arguments.contains("convert_log")) return DroneImport::Convert::automatic;
  const auto text = stringArgument(arguments, "convert_log");
  if (!text) return DroneImport::Convert::automatic;
  const auto convert = fromText<DroneImport::Convert>(*text);
  if (!convert) throw ToolError(std::string(kConvertWords));
  return *convert;
}

// A bundle whose manifest can't be read counts as silent, so importAsProjects asks for a
// transcription only where the manifest lists a microphone track.
bool hasSound(const fs::path& bundle) {
  const auto manifest = Manifest::loadIfReadable(bundle);
  return manifest && std::ranges::find(manifest->tracks, ProjectBundle::Track::microphone) != manifest->tracks.end();
}

// Whether a clip gets the Rec. 709 look; none while a flat clip waits for the
// person's answer.
struct Decision {
  // Has three states: true and false are settled, while none brings the clip in unconverted and
  // puts a question in its answer.
  std::optional<bool> convert;
  std::optional<bool> flatIsLog;  // the remembered answer, read for flat clips only
};

// Only one combination stays open: a flat picture, automatic conversion and no remembered answer.
// An explicit yes or no settles a flat clip without that answer, and shouldConvert is then told
// false in its place. The remembered value itself is returned as it came, so a clip nobody was
// asked about isn't recorded as "not log".
Decision decide(const DroneImport::Candidate& candidate, const std::optional<bool>& remembered,
                DroneImport::Convert convert) {
  if (candidate.profile == DroneProfile::looksFlat && convert == DroneImport::Convert::automatic && !remembered)
    return {std::nullopt, std::nullopt};
  return {DroneImport::shouldConvert(candidate.profile, remembered.value_or(false), convert), remembered};
}

// An open decision becomes "don't convert", with `flatIsLog` left empty. That keeps the question
// alive in the clip's facts until apply_drone_look is called with `is_log`.
DroneImport::ImportOptions importOptions(const Decision& decision) {
  DroneImport::ImportOptions options;
  options.flatIsLog = decision.flatIsLog;
  options.convert = decision.convert.value_or(false);
  return options;
}

// Where the flight took off, in words; none without a start point or a name for it.
QCoro::Task<std::optional<std::string>> takeOffPlace(const DroneImport::Candidate& candidate,
                                                     const Settings& settings) {
  // Both coordinates are needed before a name is looked up. The shared pointer stays in this
  // coroutine's frame, so the place names live until the awaited answer is there.
  if (!candidate.telemetry) co_return std::nullopt;
  const auto& summary = candidate.telemetry->summary;
  if (!summary.startLatitude || !summary.startLongitude) co_return std::nullopt;
  const std::shared_ptr<PlaceNames> places = placeNames(&settings);
  co_return co_await places->placeName(*summary.startLatitude, *summary.startLongitude);
}

// One imported clip in the answer: where it went (`first` is "clip" or "project"),
// what it is, what its flight log says and what became of its colour.
Json droneClipAnswer(const std::string& first, const std::string& where, const DroneImport::Candidate& candidate,
                     const DroneImport::Imported& result, const Decision& decision) {
  Json entry{{first, where},
             {"file", shownName(candidate.parts.front().url)},
             {"source", "drone"},
             {"seconds", rounded(candidate.seconds, 1)},
             {"fps", candidate.fps},
             {"size", fmt::format("{}\u00D7{}", candidate.width, candidate.height)},
             {"profile", toText(candidate.profile)},
             {"parts", candidate.parts.size()}};
  // Two sources are read here: `recognised_by` lists the evidence stored with the imported clip,
  // while `certain` looks at what the scan found. Only a flight log or an .LRF file makes a clip
  // certain; a clip known by other signs alone is reported with `certain` false.
  Json evidence = Json::array();
  for (const DroneInfo::Evidence e : result.info.evidence) evidence.push_back(toText(e));
  entry["recognised_by"] = std::move(evidence);
  const auto& signs = candidate.recognition.evidence;
  entry["certain"] = std::ranges::any_of(
      signs, [](DroneInfo::Evidence e) { return e == DroneInfo::Evidence::srt || e == DroneInfo::Evidence::lrf; });
  if (candidate.model) entry["model"] = printable(*candidate.model);
  if (result.info.place) entry["place"] = printable(*result.info.place);
  if (candidate.telemetry) {
    const DroneTelemetry::Summary& summary = candidate.telemetry->summary;
    if (summary.maxAltitude) entry["max_height_m"] = rounded(*summary.maxAltitude, 1);
    entry["distance_m"] = rounded(summary.distance, 0);
    if (summary.captureFps) entry["capture_fps"] = *summary.captureFps;
    if (summary.centerLatitude && summary.centerLongitude)
      entry["center"] = Json::array({*summary.centerLatitude, *summary.centerLongitude});
  }
  if (candidate.hdr) entry["tone_mapped"] = "HDR \u2192 Rec. 709";
  // The order of the branches matters, because `*decision.convert` may only be read once the open
  // case is out of the way. A conversion is then told apart by whether a stored table was used;
  // without one the answer also says where to get it. The last branch speaks only for log footage
  // left unconverted, so an ordinary clip has no `converted` key at all.
  if (!decision.convert) {
    entry["question"] = shownName(candidate.parts.front().url) +
                        " looks flat, like D-Log M. Is it log footage? (apply_drone_look with is_log true or false)";
  } else if (*decision.convert && result.usedDJILUT) {
    entry["converted"] = "DJI LUT";
  } else if (*decision.convert) {
    entry["converted"] = kApproximate;
    entry["dji_lut"] = "For DJI's exact conversion, download the LUT for " +
                       (candidate.model ? printable(*candidate.model) : std::string("this drone")) + " at " +
                       DroneColor::LUTStore::downloadPage(candidate.model) + " and add it with set_drone_lut.";
  } else if (DroneProfiles::isLog(candidate.profile)) {
    entry["converted"] = "no (convert_log no)";
  }
  return entry;
}

// The answer: every clip's entry and what to do next, asking first about flat clips.
Json importAnswer(Json imported) {
  // Open clips are counted by their `question` key, which droneClipAnswer writes for an undecided
  // conversion. Entries of failed files have no such key. With two open clips, `next` begins with
  // "Ask the person about the 2 flat clip(s)" and the usual hint follows.
  const auto asked = std::ranges::count_if(imported, [](const Json& e) { return e.contains("question"); });
  std::string next(kNextInfo);
  if (asked > 0)
    next = fmt::format("Ask the person about the {} flat clip(s), then apply_drone_look with is_log. ", asked) + next;
  return Json{{"imported", std::move(imported)}, {"next", std::move(next)}};
}

// The imported clip full frame and muted on an overlay track free from `startMs`,
// with its drone facts and look; its id.
std::string layFullFrame(EditDocument& document, const DroneImport::Candidate& candidate,
                         const DroneImport::Imported& result, double startMs, const Manifest& manifest) {
  OverlayPlacement::Media media;
  media.kind = TrackItem::Kind::video;
  media.file = result.file.value_or("");
  media.title = candidate.parts.front().url.stem().string();
  // An aspect that is zero, negative or NaN fails the test and is replaced by 16:9, so the
  // placement gets a usable shape.
  media.aspect = result.aspect > 0 ? result.aspect : 16.0 / 9.0;
  media.anchor = Anchor::output(startMs);
  media.mediaDurationMs = candidate.seconds * 1000;
  media.isStill = false;
  media.drone = result.info;
  // The placement answers with a document of its own and the index of the track it used. The grade
  // goes on the last item of that track, and the caller's `document` is replaced only after that,
  // so a throw on the way doesn't hand back a clip without its grade.
  OverlayPlacement::Placed placed = OverlayPlacement::place(media, Json{{"placement", "full"}, {"volume", 0}}, document,
                                                            static_cast<double>(manifest.screenSize.width),
                                                            static_cast<double>(manifest.screenSize.height));
  placed.document.timeline.tracks[placed.track].items.back().grade = result.grade;
  document = std::move(placed.document);
  return placed.item.id;
}

// Whether the grouping found the recording from its file names, sidecars or tags.
bool recognised(const DroneImport::Candidate& candidate) { return !candidate.recognition.evidence.empty(); }

using DroneScan = std::pair<std::vector<DroneImport::Candidate>, std::vector<DroneImport::LeftOut>>;

// Every video named in `paths` is drone footage by the caller's word; of `folder`'s
// videos, only those recognised as drone footage, each recording once. With them the
// files that could not be read.
DroneScan scanDroneClips(const std::vector<fs::path>& paths, const std::optional<fs::path>& folder, std::int64_t split,
                         const std::stop_token& stop) {
  // The grouping takes this as its way to notice a stop, and the lambda holds its own copy of the
  // token. A stopped scan may return a partial list, which is why importDroneClips looks at the
  // token again before it imports anything.
  const auto cancelled = [stop] { return stop.stop_requested(); };
  std::vector<DroneImport::LeftOut> leftOut;
  std::vector<DroneImport::Candidate> candidates = DroneImport::group(paths, split, cancelled, &leftOut);
  if (folder) {
    std::vector<DroneImport::LeftOut> folderLeftOut;
    const std::vector<DroneImport::Candidate> found = DroneImport::group({*folder}, split, cancelled, &folderLeftOut);
    // Fixed before the loop makes the list longer, so a folder's clip is compared only with the
    // clips that came from `files`. begin() is taken afresh for each candidate because push_back
    // may move the list. If `files` names A and the folder holds A and B, A is found again by its
    // first part and only B is added.
    const std::size_t fromFiles = candidates.size();
    for (const DroneImport::Candidate& candidate : found) {
      const fs::path& first = candidate.parts.front().url;
      const bool again = std::any_of(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(fromFiles),
                                     [&](const DroneImport::Candidate& c) { return c.parts.front().url == first; });
      if (recognised(candidate) && !again) candidates.push_back(candidate);
    }
    // A file named in `files` that also lies in the folder can fail in both groupings; it is
    // reported once.
    for (DroneImport::LeftOut& file : folderLeftOut)
      if (std::ranges::find(leftOut, file.file, &DroneImport::LeftOut::file) == leftOut.end())
        leftOut.push_back(std::move(file));
  }
  return std::pair(std::move(candidates), std::move(leftOut));
}

// How each candidate is brought in, by the person's remembered answers on flat footage.
std::vector<Decision> importDecisions(const std::vector<DroneImport::Candidate>& candidates, Settings& settings,
                                      DroneImport::Convert convert) {
  // One decision per candidate, in the candidates' order: both import functions look it up by the
  // candidate's position, so no candidate may be skipped here.
  std::vector<Decision> decisions;
  const DroneColor::FlatAnswers answers(settings);
  for (const DroneImport::Candidate& candidate : candidates) {
    std::optional<bool> remembered;
    // Asked for flat clips only. For other profiles `remembered` stays empty, and the imported
    // facts then carry no answer that was never needed.
    if (candidate.profile == DroneProfile::looksFlat) remembered = answers.flatIsLog(candidate.model);
    decisions.push_back(decide(candidate, remembered, convert));
  }
  return decisions;
}

// Every clip into the project the arguments name, on an overlay track one after
// another, committed together as one step once all are in; the clips' answers.
QCoro::Task<Json> importIntoProject(ToolHost& host, const Json& arguments, const ToolCallContext& call,
                                    std::string project, const std::vector<DroneImport::Candidate>& candidates,
                                    const std::vector<Decision>& decisions, Settings& settings) {
  const std::stop_token stop = call.stop;
  Json imported = Json::array();
  const Json named{{"project", project}};
  // The project is read here and again before the commit. All clips are laid into `working`, and
  // what gets committed is its difference from this first reading. `context.document` must
  // therefore stay unchanged throughout the loop.
  const ProjectContext context = projectContext(host, named, call);
  EditDocument working = context.document;
  double startMs = std::max(doubleArgument(arguments, "output_ms").value_or(0.0), 0.0);
  // std::max hands back its first argument when the comparison fails, so a NaN passes through it.
  // This line turns NaN and infinity into 0.
  if (!std::isfinite(startMs)) startMs = 0;
  std::size_t placed = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const DroneImport::Candidate& candidate = candidates[i];
    // The token is checked between clips, not during one. Leaving here skips the commit below, so
    // clips already laid into `working` never reach the project's edit.
    if (stop.stop_requested())
      throw ToolError(fmt::format("Stopped after {} of {} drone clips; nothing was added to the project.", placed,
                                  candidates.size()));
    const std::string name = shownName(candidate.parts.front().url);
    const DroneImport::ImportOptions options = importOptions(decisions[i]);
    try {
      const fs::path into = context.bundle.url;
      // The work runs on another thread, so it captures copies rather than references to the
      // loop's variables.
      auto work = [candidate, into, options] { return DroneImport::addToProject(candidate, into, options); };
      DroneImport::Imported result = co_await offMainThread(std::move(work));
      if (auto place = co_await takeOffPlace(candidate, settings)) result.info.place = printable(*place);
      const std::string id = layFullFrame(working, candidate, result, startMs, context.manifest);
      ++placed;
      // Moves on only after a clip has been placed, so a failed one leaves no gap. From
      // `output_ms` 5000, a clip of 12 s starts at 5000 and the next at 17000; if that one fails,
      // the third starts at 17000 instead.
      startMs += candidate.seconds * 1000;
      imported.push_back(droneClipAnswer("clip", id, candidate, result, decisions[i]));
    } catch (const std::exception& e) {
      // A failing clip becomes an entry with its error and the loop goes on, so one bad file
      // doesn't cost the others.
      imported.push_back({{"file", name}, {"error", printable(e.what())}});
    }
  }
  // The imports were awaited, and the project may have changed meanwhile. The changes are
  // therefore applied to a fresh reading of it, not to the one taken at the start. When no clip
  // was placed nothing is committed, which avoids an empty undo step.
  if (placed > 0) {
    ProjectContext fresh = projectContext(host, named, call);
    std::vector<DocumentChange> changes = DocumentChange::between(context.document, working);
    co_await changeProject(std::move(changes), std::move(fresh), QStringLiteral("Import Drone Clips"));
  }
  co_return imported;
}

// Each clip a project of its own in the library; the clips' answers.
QCoro::Task<Json> importAsProjects(ToolHost& host, std::stop_token stop,
                                   const std::vector<DroneImport::Candidate>& candidates,
                                   const std::vector<Decision>& decisions, Settings& settings) {
  Json imported = Json::array();
  const fs::path library = ProjectBundle::defaultFolder(host.videosFolder());
  std::size_t made = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const DroneImport::Candidate& candidate = candidates[i];
    if (stop.stop_requested()) {
      // Unlike an import into one project, the projects made so far remain, so the library is told
      // about them before the call ends with an error.
      host.refreshLibrary();
      throw ToolError(fmt::format("Stopped after {} of {} drone clips; those projects are in the library.", made,
                                  candidates.size()));
    }
    const std::string name = shownName(candidate.parts.front().url);
    const DroneImport::ImportOptions options = importOptions(decisions[i]);
    try {
      auto work = [candidate, library, options] { return DroneImport::makeProject(candidate, library, options); };
      DroneImport::Imported result = co_await offMainThread(std::move(work));
      // Counted as soon as the project exists. A failure further down, such as saving the place,
      // doesn't take the project away, and the message after a stop has to count it.
      ++made;
      // Without a bundle there is no folder to save facts to or transcribe, so the clip is
      // answered for with an empty project path.
      if (!result.bundle) {
        imported.push_back(droneClipAnswer("project", "", candidate, result, decisions[i]));
        continue;
      }
      const fs::path bundle = result.bundle->url;
      if (auto place = co_await takeOffPlace(candidate, settings)) {
        result.info.place = printable(*place);
        // The place is looked up only after makeProject has written the project, so the facts are
        // saved a second time with the place in them. In importIntoProject this isn't needed,
        // because there the facts travel with the item.
        try {
          DroneInfo::save(result.info, bundle);
        } catch (const std::exception& e) {
          // The project stays in the library; its clip is answered for as failed.
          imported.push_back({{"file", name}, {"error", printable(e.what())}});
          continue;
        }
      }
      // Comes after the facts are saved, and only for a project with a microphone track; a clip
      // whose facts couldn't be saved has already left the loop through `continue`.
      if (hasSound(bundle)) host.transcribe(bundle, std::nullopt);
      imported.push_back(droneClipAnswer("project", bundle.string(), candidate, result, decisions[i]));
    } catch (const std::exception& e) {
      imported.push_back({{"file", name}, {"error", printable(e.what())}});
    }
  }
  host.refreshLibrary();
  co_return imported;
}

QCoro::Task<ToolValue> importDroneClips(ToolHost& host, Json arguments, ToolCallContext call) {
  std::vector<fs::path> paths;
  for (const auto& text : stringListArgument(arguments, "files")) paths.push_back(givenPath(text, "files"));
  std::optional<fs::path> folder;
  if (const auto text = stringArgument(arguments, "folder")) folder = givenPath(*text, "folder");
  if (paths.empty() && !folder) throw ToolError(std::string(kNoFiles));
  std::vector<fs::path> given = paths;
  if (folder) given.push_back(*folder);
  for (const fs::path& path : given) {
    // With an error code the check doesn't throw: a path that can't be examined is reported like
    // one that isn't there, in the tool's own words.
    std::error_code ec;
    if (!fs::exists(path, ec)) throw ToolError("Nothing at " + printable(path.string()) + ".");
  }
  // The options are read before the scan, so a wrong `convert_log` is refused at once and not
  // after a whole card has been gone through.
  const DroneImport::Convert convert = convertOption(arguments);
  const std::int64_t split = splitSize(arguments);

  const std::stop_token stop = call.stop;
  auto scan = [paths, folder, split, stop] { return scanDroneClips(paths, folder, split, stop); };
  const DroneScan scanned = co_await offMainThread(std::move(scan));
  const std::vector<DroneImport::Candidate>& candidates = scanned.first;
  const std::vector<DroneImport::LeftOut>& leftOut = scanned.second;
  if (stop.stop_requested()) throw ToolError("Stopped before any drone clip was imported.");
  // An error only when there is nothing at all to report. If files were found but none could be
  // read, the call goes on with no candidates, and each of those files gets its own entry at the
  // end.
  if (candidates.empty() && leftOut.empty()) {
    // A call with neither `files` nor `folder` was refused above, so without paths the folder is
    // certain to be set and may be dereferenced.
    if (paths.empty())
      throw ToolError("No drone clips in " + shownName(*folder) +
                      ": no DJI names, .SRT or .LRF sidecars, or drone metadata. Pass the videos as `files` to "
                      "bring them in as drone footage anyway.");
    throw ToolError("None of those are videos Brevanto can read.");
  }

  // The person's remembered answers on flat footage, read before the first import.
  const std::unique_ptr<Settings> settings = Settings::standard();
  // The settings belong to this coroutine and are passed on by reference, so they have to live
  // until the import below has been awaited to its end.
  const std::vector<Decision> decisions = importDecisions(candidates, *settings, convert);
  Json imported = Json::array();
  if (const auto project = stringArgument(arguments, "project")) {
    imported = co_await importIntoProject(host, arguments, call, *project, candidates, decisions, *settings);
  } else {
    imported = co_await importAsProjects(host, stop, candidates, decisions, *settings);
  }
  // After the clips, each file that could not be read (or was cut short): answered
  // for, never passed over.
  for (const DroneImport::LeftOut& file : leftOut)
    imported.push_back({{"file", shownName(file.file)}, {"error", file.error}});
  co_return importAnswer(std::move(imported));
}

constexpr std::string_view kNoFlightLog =
    "No flight log (no .SRT beside the clip; turn on Video Captions in the drone app to get one).";
constexpr std::string_view kAskFlat = "Looks flat: ask whether it's log, then apply_drone_look is_log.";
constexpr int kTrackPoints = 60;

struct ClipFacts {
  DroneInfo info;
  std::optional<Grade> grade;
  std::string name;
  // Empty when the item's file doesn't resolve to a path inside the project; droneInfo refuses
  // that only when it has to read the pictures.
  fs::path media;  // the clip's picture inside the project
};

// The clip `clip` names (it must carry drone facts), else the drone project itself.
ClipFacts droneClipFacts(const Json& arguments, const ProjectContext& context) {
  const fs::path& folder = context.bundle.url;
  if (const auto clip = stringArgument(arguments, "clip")) {
    // Kept in a local because `found` points into it. The facts returned below are copies and
    // don't depend on it.
    const std::vector<TrackItem> all = context.document.allItems();
    const auto found = std::ranges::find(all, *clip, &TrackItem::id);
    if (found == all.end()) {
      // A drone project is its own clip: named as drone_info and import_drone_clips
      // name it, by its name or its path.
      const std::string named(trimWhitespace(*clip));
      // Both tests are needed: the name compares against the folder's stem, the path through the
      // file system, so that another spelling of the same path is recognised. With an error code,
      // a name that is no path at all gives false instead of throwing. An item with this id was
      // looked for first and takes precedence.
      std::error_code ec;
      const bool theProject =
          named == folder.stem().string() || (!named.empty() && fs::equivalent(expandedPath(named), folder, ec));
      if (theProject)
        if (auto info = DroneClips::projectInfo(folder))
          return {std::move(*info), context.document.grade, folder.stem().string(), folder / DroneClips::kClipFile};
      throw ToolError("No item " + *clip + ".");
    }
    if (!found->drone)
      throw ToolError(found->title + " isn't a drone clip; bring it in with import_drone_clips (files) to mark it.");
    const auto media = EditDocument::resolveMediaPath(found->file, folder);
    return {*found->drone, found->grade, found->title, media.value_or(fs::path())};
  }
  auto info = DroneClips::projectInfo(folder);
  if (info) return {std::move(*info), context.document.grade, folder.stem().string(), folder / DroneClips::kClipFile};
  // Facts that exist but were set aside come with a note of their own. It is given before the
  // clips are listed, so the caller learns why the project isn't treated as a drone clip.
  if (info.wasSetAside()) throw ToolError(info.note() + " Pass `clip` for a drone clip on the timeline.");
  std::vector<std::string> ids;
  // The ids are collected so that the error itself tells the caller what to pass next.
  for (const TrackItem& item : context.document.allItems())
    if (item.drone) ids.push_back(item.id);
  if (ids.empty()) throw ToolError("This project has no drone clips.");
  throw ToolError("Pass `clip`: one of " + joinedTexts(ids, ", ") + ".");
}

// The table is looked at first; droneLogConversion clears the curve when it sets a table and the
// table when it sets the curve. "none yet" is kept for footage that counts as log, so a plain
// "none" tells the caller there is nothing to convert.
std::string conversionOf(const std::optional<Grade>& grade, DroneProfile effective) {
  if (grade && grade->inputLUT) return "LUT " + *grade->inputLUT;
  if (grade && grade->inputCurve == Grade::InputCurve::dLogMApproximate) return std::string(kApproximate);
  return DroneProfiles::isLog(effective) ? "none yet (apply_drone_look)" : "none";
}

Json flightOf(const DroneTelemetry::Summary& summary) {
  Json flight{{"seconds", rounded(summary.seconds, 1)},
              {"distance_m", rounded(summary.distance, 0)},
              {"frames", summary.frames}};
  // Writes a coordinate pair only when both halves are known; a position with one half missing
  // leaves its key out.
  const auto pair = [&](const char* key, const std::optional<double>& a, const std::optional<double>& b) {
    if (a && b) flight[key] = Json::array({*a, *b});
  };
  pair("start", summary.startLatitude, summary.startLongitude);
  pair("end", summary.endLatitude, summary.endLongitude);
  pair("center", summary.centerLatitude, summary.centerLongitude);
  if (summary.minAltitude && summary.maxAltitude)
    flight["height_m"] = Json::array({rounded(*summary.minAltitude, 1), rounded(*summary.maxAltitude, 1)});
  if (summary.averageSpeed) flight["average_speed_ms"] = rounded(*summary.averageSpeed, 1);
  if (summary.maxSpeed) flight["max_speed_ms"] = rounded(*summary.maxSpeed, 1);
  if (summary.colorMode) flight["color_md"] = *summary.colorMode;
  if (summary.startedAt) flight["started_at"] = *summary.startedAt;
  return flight;
}

// What the clip's facts say, without what its pictures say.
Json droneInfoAnswer(const ClipFacts& facts, const fs::path& folder, double timelineFps) {
  const DroneInfo& info = facts.info;
  const DroneProfile effective = info.effectiveProfile();
  Json evidence = Json::array();
  for (const DroneInfo::Evidence e : info.evidence) evidence.push_back(toText(e));
  Json answer{{"clip", facts.name},
              {"source", "drone"},
              {"original", info.originalName},
              {"parts", info.parts},
              {"recognised_by", std::move(evidence)},
              {"profile", toText(info.profile)},
              {"effective_profile", toText(effective)},
              {"conformed_by_drone", info.conformed}};
  if (info.maker) answer["maker"] = *info.maker;
  if (info.model) answer["model"] = *info.model;
  if (info.fileFps) answer["file_fps"] = *info.fileFps;
  if (info.captureFps) answer["capture_fps"] = *info.captureFps;
  // Without a factor the suggestion is 1, meaning normal speed, and it never goes above 4: a
  // factor of 5 is suggested as 4.
  answer["suggested_slow_mo"] = std::min(info.slowMotionFactor(timelineFps).value_or(1.0), 4.0);
  answer["slow_mo_why"] = info.frameRateNote(timelineFps);
  if (facts.grade && facts.grade->match) answer["matched_to_a_camera"] = facts.grade->match->summary();
  if (info.place) answer["place"] = printable(*info.place);
  answer["conversion"] = conversionOf(facts.grade, effective);
  // Asked only while no answer is stored with the clip; either answer, log or not log, ends the
  // question.
  if (info.profile == DroneProfile::looksFlat && !info.flatIsLog) answer["question"] = kAskFlat;
  // The download page is offered only for log footage whose model has no stored table, the case in
  // which droneLogConversion falls back to the built-in curve.
  if (DroneProfiles::isLog(effective) && !DroneColor::LUTStore::shared().luts(info.model))
    answer["dji_lut_download"] = DroneColor::LUTStore::downloadPage(info.model);
  std::optional<DroneTelemetry::Summary> summary;
  if (info.summary) {
    try {
      summary = DroneTelemetry::Summary::fromJson(info.summary->get());
    } catch (const std::exception&) {
      // A summary that doesn't read counts as none.
    }
  }
  // The summary comes from the stored facts and the track below from the log file itself, so one
  // can be present without the other. With no readable summary, `flight` is a sentence instead of
  // an object.
  answer["flight"] = summary ? flightOf(*summary) : Json(kNoFlightLog);
  if (const auto telemetry = DroneClips::telemetry(info, folder)) {
    Json track = Json::array();
    for (const auto& [lat, lon, alt] : telemetry->track(kTrackPoints))
      track.push_back({rounded(lat, 6), rounded(lon, 6), rounded(alt, 1)});
    answer["track"] = std::move(track);
  }
  return answer;
}

// The median of the steady horizon tilts, or why there is none.
Json horizonTilt(const std::vector<DroneFrameSample>& samples) {
  // The answer changes its type: a number in degrees when there is a steady horizon, otherwise a
  // sentence.
  if (const auto tilt = steadyHorizon(samples)) return *tilt;
  return "no steady horizon found";
}

QCoro::Task<ToolValue> droneInfo(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectContext context = projectContext(host, arguments, call);
  const fs::path folder = context.bundle.url;
  const ClipFacts facts = droneClipFacts(arguments, context);
  Json answer = droneInfoAnswer(facts, folder, static_cast<double>(context.manifest.framesPerSecond));
  // Only an explicit false stops here; leaving `analyse` out goes on to the pictures. The check
  // for a media file comes after it, so the stored facts can still be read for a clip whose file
  // doesn't resolve.
  if (boolArgument(arguments, "analyse") == false) co_return answer;

  if (facts.media.empty()) throw ToolError(facts.name + " names no media file inside the project.");
  const std::vector<DroneFrameSample> samples = co_await DroneClips::fileAnalysis(facts.media);
  const DroneClipReading reading = readDroneClip(samples, DroneClips::telemetry(facts.info, folder));
  answer["move"] = {{"move", droneMoveValue(reading.move.move)},
                    {"family", droneMoveFamily(reading.move.move)},
                    {"confidence", reading.move.confidence},
                    {"why", reading.move.reason}};
  // A weak reveal is reported too, with `clear` false, whereas the list of library clips leaves it
  // out; both compare with the same threshold. The moment is rounded to tenths of a second: 12340
  // ms becomes 123 and then 12.3.
  if (reading.reveal)
    answer["reveal"] = {{"at_s", std::round(reading.reveal->ms / 100) / 10},
                        {"strength", reading.reveal->strength},
                        {"clear", reading.reveal->strength >= RevealFinder::kStrong},
                        {"why", reading.reveal->why}};
  answer["horizon_tilt_degrees"] = horizonTilt(samples);
  co_return answer;
}

// ---- apply_drone_look -------------------------------------------------------------------

constexpr std::string_view kOnlyLooksFlat =
    " only looks flat. Ask the person whether it's log footage and pass `is_log`.";
constexpr std::string_view kNoCameraHere =
    "There's no A-camera here to match to: pass `reference`, a project with the camera.";
constexpr std::string_view kRemoteLut = "Remote callers can only use .cube files that lie inside the library.";
// Used when `amount` is left out. The tool's declaration and description state 0.6 on their own,
// so the three have to be changed together.
constexpr double kMatchAmount = 0.6;

// Whether the file lies in one of the library's folders: all a remote caller may name.
bool inLibrary(const ToolHost& host, const fs::path& path) {
  // With no library folders the answer is false, and a remote caller can then name no table at
  // all. Both apply_drone_look and set_drone_lut depend on this test.
  return std::ranges::any_of(host.libraryRoots(), [&](const fs::path& root) { return liesInside(path, root); });
}

std::string_view profileLabel(DroneProfile profile) {
  switch (profile) {
    case DroneProfile::normal:
      return "Normal";
    case DroneProfile::hlg:
      return "HLG";
    case DroneProfile::dLogM:
      return "D-Log M";
    case DroneProfile::dLog:
      return "D-Log";
    case DroneProfile::looksFlat:
      return "Looks flat";
  }
  // Reached only by a value that is none of the named profiles; every named one returns inside the
  // switch.
  return "Normal";
}

// A grade that does nothing is stored as no grade, so a clip whose conversion was removed looks
// the same in the document as one that never had one.
std::optional<Grade> neutralAsNone(Grade grade) {
  if (grade.isNeutral()) return std::nullopt;
  return grade;
}

// Two kinds of absence meet here. An empty `grade` inside a Conversion means the stage ran and
// left no grade, while droneLogConversion returning no Conversion means the stage didn't apply and
// the clip's grade stays as it was.
struct Conversion {
  std::optional<Grade> grade;
  std::string text;
};

// The log-to-Rec. 709 stage for one clip: the person's answer recorded first, then
// removal (off, or "not log"), else a conversion by the named or stored table or the
// built-in curve for log footage; none for footage that is not log.
std::optional<Conversion> droneLogConversion(std::optional<Grade> grade, DroneInfo& facts, std::optional<bool> isLog,
                                             bool off, const std::optional<fs::path>& lut, const fs::path& folder,
                                             DroneColor::FlatAnswers& answers) {
  // Done before the profile is looked at below, because effectiveProfile() is asked of these facts
  // and must see the new answer. `facts` is the caller's own copy and is stored later; `answers`
  // remembers the choice for the drone model.
  if (isLog) {
    facts.flatIsLog = *isLog;
    answers.set(facts.model, *isLog);
  }
  // Comes before any table is considered, so `off` or `is_log` false wins over a `lut` passed in
  // the same call. Both clear the table and the curve. Only `off` clears the colour match as well,
  // and neither touches the look.
  if (off || isLog == false) {
    if (!grade) return Conversion{std::nullopt, off ? "drone look removed" : "no conversion"};
    grade->inputLUT.reset();
    grade->inputCurve.reset();
    if (off) grade->match.reset();
    return Conversion{neutralAsNone(*grade), off ? "drone look removed" : "no conversion"};
  }
  // A table named by the caller is used whatever the profile says; without one, only log footage
  // goes on.
  if (!lut && !DroneProfiles::isLog(facts.effectiveProfile())) return std::nullopt;
  Grade converted = grade.value_or(Grade{});
  // The named table comes first, then the one stored for the model, and with neither the built-in
  // curve is used.
  const std::optional<fs::path> table = lut ? lut : DroneColor::LUTStore::shared().luts(facts.model);
  if (table) {
    converted.inputLUT = CubeLUT::importFile(*table, folder);
    // A grade carries either a table or a curve, so setting one clears the other; otherwise a
    // curve from an earlier call would stay beside the new table.
    converted.inputCurve.reset();
    return Conversion{converted, "DJI LUT " + *converted.inputLUT};
  }
  converted.inputLUT.reset();
  converted.inputCurve = Grade::InputCurve::dLogMApproximate;
  return Conversion{converted, std::string(kApproximate)};
}

// The A-camera's frames: of the project `reference` names (looked up for the same
// caller), else of this project's camera unless that camera is itself the drone's.
QCoro::Task<std::optional<DroneEditing::Reference>> droneLookReference(ToolHost& host, const Json& arguments,
                                                                       const ProjectContext& context,
                                                                       const ToolCallContext& call) {
  fs::path folder;
  Manifest manifest;
  EditDocument document;
  if (const auto reference = stringArgument(arguments, "reference")) {
    const ProjectContext other = projectContext(host, Json{{"project", *reference}}, call);
    folder = other.bundle.url;
    manifest = other.manifest;
    document = other.document;
  } else {
    // Leaving `reference` out in a project without a camera of its own is no error here. The empty
    // result lets applyDroneLook decide whether a match was insisted on.
    if (!hasACamera(context.bundle.url, context.manifest)) co_return std::nullopt;
    folder = context.bundle.url;
    manifest = context.manifest;
    document = context.document;
  }
  // Captures its own copies because the frames are read on another thread while this coroutine
  // waits.
  auto reading = [folder, manifest, document] {
    return DroneEditingOnFiles().cameraReference(folder, manifest, document);
  };
  co_return co_await offMainThread(std::move(reading));
}

// The reference is shared and not copied, since one set of camera frames serves every clip of the
// call; the lambda's pointer keeps it alive on the other thread. The item is taken by value
// because callers pass a changed copy that isn't in the document.
QCoro::Task<SceneMatch> matchToACamera(TrackItem item, fs::path folder,
                                       std::shared_ptr<const DroneEditing::Reference> reference, double amount) {
  auto matching = [item = std::move(item), folder, reference, amount] {
    return DroneEditingOnFiles().matchColour(item, folder, *reference, amount);
  };
  co_return co_await offMainThread(std::move(matching));
}

// The look stage: `look` none or an id, else the project's look at its intensity.
void withLook(Grade& grade, const std::optional<std::string>& look, const std::optional<Grade>& projectGrade) {
  // Three outcomes: "none" clears the look, a look id sets it at full intensity, and no request
  // copies the project's look with its intensity. If the project has no look either, the grade
  // keeps the one it had. The id was checked in lookAsked, so fromText finds it here.
  if (look == "none") {
    grade.look.reset();
    grade.intensity = 1;
  } else if (look) {
    grade.look = fromText<Grade::Look>(*look);
    grade.intensity = 1;
  } else if (projectGrade && projectGrade->look) {
    grade.look = projectGrade->look;
    grade.intensity = projectGrade->intensity;
  }
}

// Built from the enum's own table, so the names in the error follow the looks that exist.
std::string looksList() {
  std::vector<std::string> names;
  for (const auto& [look, name] : EnumTable<Grade::Look>::entries) names.emplace_back(name);
  return joinedTexts(names, ", ");
}

// What a call asks of the look: a table, off, log or not, the look and the matching.
struct LookAsked {
  std::optional<fs::path> lut;
  bool off = false;
  std::optional<bool> isLog;
  double amount = kMatchAmount;
  std::optional<std::string> look;
  std::optional<std::string> matchTo;
  // Set by `match_to` "none": no reference is read, and lookOnClips removes an earlier match.
  bool noMatch = false;
  // A caller who names a reference is told when it can't be read; without one, the same failure
  // only skips the match.
  bool referenceNamed = false;
  // With a single named clip, finding nothing to do is an error; with all clips it is only an
  // entry in the answer.
  bool oneClip = false;
};

LookAsked lookAsked(const ToolHost& host, const Json& arguments, const ToolCallContext& call) {
  LookAsked asked;
  if (const auto given = stringArgument(arguments, "lut")) {
    const fs::path path = expandedPath(*given);
    std::error_code ec;
    if (!path.is_absolute() || !fs::is_regular_file(path, ec))
      throw ToolError("No file at " + printable(path.string()) + ".");
    if (call.remote && !inLibrary(host, path)) throw ToolError(std::string(kRemoteLut));
    asked.lut = path;
  }
  asked.off = boolArgument(arguments, "off") == true;
  asked.isLog = boolArgument(arguments, "is_log");
  // Kept between 0 and 1, so 1.7 counts as a full match and -1 as none.
  asked.amount = std::clamp(numberArgument(arguments, "amount").value_or(kMatchAmount), 0.0, 1.0);
  asked.look = stringArgument(arguments, "look");
  // Checked before any clip is touched, so an unknown look can't stop the work after some clips
  // have been measured.
  if (asked.look && *asked.look != "none" && !fromText<Grade::Look>(*asked.look))
    throw ToolError("No look " + printable(*asked.look) + ". Looks: " + looksList() + ".");
  asked.matchTo = stringArgument(arguments, "match_to");
  asked.noMatch = asked.matchTo == "none";
  asked.referenceNamed = stringArgument(arguments, "reference").has_value();
  asked.oneClip = stringArgument(arguments, "clip").has_value();
  return asked;
}

// The look on the drone clips the arguments name, committed as one step.
QCoro::Task<Json> lookOnClips(ToolHost& host, const Json& arguments, const ToolCallContext& call,
                              const ProjectContext& context, const LookAsked& asked,
                              std::shared_ptr<const DroneEditing::Reference> reference,
                              DroneColor::FlatAnswers& answers) {
  const fs::path folder = context.bundle.url;
  Json applied = Json::array();
  struct Changed {
    std::string id;
    std::optional<Grade> grade;
    DroneInfo facts;
  };
  // Results are gathered here and committed together after the loop. A throw at a later clip
  // leaves the edit as it was for the earlier ones too.
  std::vector<Changed> changed;
  const std::optional<Grade> projectGrade = context.document.grade;
  for (const TrackItem& item : DroneClips::items(arguments, context.document, true)) {
    if (!item.drone) throw ToolError(item.title + " isn't a drone clip.");
    DroneInfo facts = *item.drone;
    Json entry{{"clip", item.id}};
    std::optional<Grade> grade = item.grade;
    // The order of the stages matters: the conversion comes first, so that the match and the look
    // below build on the converted grade. No conversion means this stage doesn't apply, and
    // `grade` is carried on unchanged.
    if (auto conversion = droneLogConversion(grade, facts, asked.isLog, asked.off, asked.lut, folder, answers)) {
      grade = std::move(conversion->grade);
      entry["conversion"] = conversion->text;
    } else if (facts.profile == DroneProfile::looksFlat && !facts.flatIsLog) {
      // One clip asked for by name stops with the question as an error. Among several clips the
      // question becomes that clip's entry, and the clip is skipped with no match and no look
      // while the others go on.
      if (asked.oneClip) throw ToolError(facts.originalName + std::string(kOnlyLooksFlat));
      entry["question"] = kAskFlat;
      applied.push_back(std::move(entry));
      continue;
    }
    if (asked.noMatch && grade && grade->match) {
      grade->match.reset();
      entry["match"] = "removed";
    }
    if (!asked.off) {
      if (reference) {
        // The match is measured on a copy that carries the grade worked out so far, because the
        // item in the document still has its old one.
        TrackItem measured = item;
        measured.grade = grade;
        const SceneMatch match = co_await matchToACamera(measured, folder, reference, asked.amount);
        Grade matched = grade.value_or(Grade{});
        matched.match = match;
        grade = matched;
        entry["match"] = match.summary();
      }
      Grade looked = grade.value_or(Grade{});
      // Runs for every clip unless `off` is set, even without a conversion or a match, so a clip
      // can take the project's look alone.
      withLook(looked, asked.look, projectGrade);
      if (looked.look) entry["look"] = toText(*looked.look);
      grade = neutralAsNone(looked);
    }
    // An entry that holds only its `clip` key means that no stage did anything. For one named clip
    // that is an error saying why; among several, the bare entry simply stays in the answer.
    if (asked.oneClip && entry.size() == 1)
      throw ToolError(facts.originalName + " is " + std::string(profileLabel(facts.profile)) +
                      ", not log: nothing to convert, and there's no A-camera here to match it to (pass "
                      "`reference`).");
    changed.push_back({item.id, std::move(grade), std::move(facts)});
    applied.push_back(std::move(entry));
  }
  // The project as it is now: the clips still there take their new grade and facts.
  ProjectContext fresh = projectContext(host, arguments, call);
  std::vector<DocumentChange> changes;
  // Measuring was awaited, so each clip is looked up again by its id in the fresh project. One
  // deleted in the meantime is passed over, and one that was moved or trimmed keeps that change,
  // because only its grade and drone facts are replaced.
  for (Changed& c : changed) {
    const TrackItem* now = fresh.document.timeline.item(c.id);
    if (!now) continue;
    TrackItem item = *now;
    item.grade = std::move(c.grade);
    item.drone = std::move(c.facts);
    changes.push_back(DocumentChange::SetItem{std::move(item), false});
  }
  if (!changes.empty())
    co_await changeProject(std::move(changes), std::move(fresh),
                           asked.off ? QStringLiteral("Remove Drone Look") : QStringLiteral("Drone Look"));
  co_return Json{{"applied", std::move(applied)}};
}

// The drone project itself: its own grade, its camera recording measured.
QCoro::Task<Json> lookOnProject(ToolHost& host, const Json& arguments, const ToolCallContext& call,
                                const ProjectContext& context, const LookAsked& asked,
                                std::shared_ptr<const DroneEditing::Reference> reference,
                                DroneColor::FlatAnswers& answers) {
  const fs::path folder = context.bundle.url;
  auto facts = DroneClips::projectInfo(folder);
  if (!facts) throw ToolError("Pass `clip` or `all_drone`; this project isn't a drone clip itself.");
  Json entry{{"clip", folder.stem().string()}};
  std::optional<Grade> grade = context.document.grade;
  // Works on copies of the grade and the facts; neither is written until the checks below have
  // passed.
  if (auto conversion = droneLogConversion(grade, *facts, asked.isLog, asked.off, asked.lut, folder, answers)) {
    grade = std::move(conversion->grade);
    entry["conversion"] = conversion->text;
  } else if (facts->profile == DroneProfile::looksFlat && !reference) {
    // Reached only without a reference. With one, a flat clip nobody has answered for is still
    // matched, just without a conversion.
    throw ToolError(facts->originalName + std::string(kOnlyLooksFlat));
  }
  if (reference) {
    // The matching takes a timeline item, and a drone project's own recording isn't one. This item
    // stands for it, covering the whole recording with the grade so far; it never enters the
    // document.
    TrackItem camera;
    camera.id = "project";
    camera.kind = TrackItem::Kind::video;
    camera.file = std::string(DroneClips::kClipFile);
    camera.title = folder.stem().string();
    camera.durationMs = context.manifest.duration * 1000;
    camera.mediaDurationMs = camera.durationMs;
    camera.grade = grade;
    camera.drone = facts.content;
    const SceneMatch match = co_await matchToACamera(camera, folder, reference, asked.amount);
    Grade matched = grade.value_or(Grade{});
    matched.match = match;
    grade = matched;
    entry["match"] = match.summary();
  }
  // As in lookOnClips, an entry with only its `clip` key means nothing was done, and the call ends
  // before anything is written.
  if (entry.size() == 1)
    throw ToolError(facts->originalName + " is " + std::string(profileLabel(facts->profile)) +
                    ", not log: nothing to convert. Pass `reference` to match it to a camera.");
  // The facts, with any new `is_log` answer, are a file of the project and not part of its edit.
  // They are saved separately from the grade, and a failure here ends the call before the grade is
  // changed.
  try {
    DroneInfo::save(*facts, folder);
  } catch (const std::exception& e) {
    throw ToolError(printable(e.what()));
  }
  // Read again because the match was awaited; the new grade is applied to the project as it stands
  // now.
  ProjectContext fresh = projectContext(host, arguments, call);
  std::vector<DocumentChange> changes{DocumentChange::SetGrade{grade}};
  co_await changeProject(std::move(changes), std::move(fresh),
                         asked.off ? QStringLiteral("Remove Drone Look") : QStringLiteral("Drone Look"));
  co_return Json{{"applied", Json::array({std::move(entry)})}};
}

QCoro::Task<ToolValue> applyDroneLook(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectContext context = projectContext(host, arguments, call);
  const LookAsked asked = lookAsked(host, arguments, call);

  std::shared_ptr<const DroneEditing::Reference> reference;
  // The camera's frames are read once, before any clip, and not at all when `off` or `match_to`
  // "none" makes them useless.
  if (!asked.off && !asked.noMatch) {
    std::optional<DroneEditing::Reference> found;
    try {
      found = co_await droneLookReference(host, arguments, context, call);
    } catch (const std::exception& e) {
      // Matching is the default, so a camera that can't be read only matters to a caller who asked
      // for it with `match_to` "A" or a `reference`. For others the match is left out and the
      // conversion and look go ahead.
      if (asked.matchTo == "A" || asked.referenceNamed) throw ToolError(printable(e.what()));
    }
    // An empty result without an exception means this project has no camera to match to, which is
    // an error only when "A" was asked for outright.
    if (!found && asked.matchTo == "A") throw ToolError(std::string(kNoCameraHere));
    if (found) reference = std::make_shared<const DroneEditing::Reference>(std::move(*found));
  }

  const std::unique_ptr<Settings> settings = Settings::standard();
  DroneColor::FlatAnswers answers(*settings);
  // Without `clip` or `all_drone` true, the call is about the project itself, and lookOnProject
  // refuses it if that isn't a drone project.
  const bool clipPath = stringArgument(arguments, "clip") || boolArgument(arguments, "all_drone") == true;
  if (clipPath) co_return co_await lookOnClips(host, arguments, call, context, asked, reference, answers);
  co_return co_await lookOnProject(host, arguments, call, context, asked, reference, answers);
}

constexpr std::string_view kRemoteTable = "Remote callers can only store .cube files that lie inside the library.";

Json storedModels() { return DroneColor::LUTStore::shared().storedModels(); }

QCoro::Task<ToolValue> setDroneLut(ToolHost& host, Json arguments, ToolCallContext call) {
  // No model stands for any drone: the same empty value goes to the store for adding and removing,
  // and only the shown text differs.
  const std::optional<std::string> model = stringArgument(arguments, "model");
  const std::string shown = model ? printable(*model) : "any drone";
  if (boolArgument(arguments, "remove") == true) {
    // Removal is handled first and needs no `file`; one passed along is ignored. A failure of any
    // kind is answered as a table that isn't stored.
    try {
      DroneColor::LUTStore::shared().remove(model);
    } catch (const std::exception&) {
      throw ToolError("No LUT is stored for " + shown + ".");
    }
    co_return Json{{"removed", shown}, {"stored", storedModels()}};
  }
  const auto file = stringArgument(arguments, "file");
  if (!file) throw ToolError("Pass `file`: the .cube from DJI (" + DroneColor::LUTStore::downloadPage(model) + ").");
  const fs::path path = expandedPath(*file);
  if (!path.is_absolute()) throw ToolError("`file` takes an absolute path; " + printable(*file) + " isn't one.");
  // A caller through the relay reaches only what lies in the library.
  if (call.remote && !inLibrary(host, path)) throw ToolError(std::string(kRemoteTable));
  // Adding runs off the main thread with its own copies of the path and the model.
  auto work = [path, model] { return DroneColor::LUTStore::shared().add(path, model); };
  fs::path stored;
  try {
    stored = co_await offMainThread(std::move(work));
  } catch (const std::exception& e) {
    throw ToolError(printable(e.what()));
  }
  // The list of models is asked for after the table has been added, so it includes the new one.
  co_return Json{{"stored_for", shown},
                 {"path", stored.string()},
                 {"stored", storedModels()},
                 {"next", "apply_drone_look on the clips from this drone uses it."}};
}

}  // namespace

// Each tool keeps a pointer to the host, which must therefore outlive the returned list.
// import_drone_clips takes any absolute path and has no inLibrary check, and it is the one tool
// here with `remote` false. The two that accept a .cube path do check it for remote callers, so a
// new path argument on a remote tool needs the same test.
std::vector<AgentTool> droneTools(ToolHost& host) {
  AgentTool import;
  import.name = "import_drone_clips";
  import.title = "Import drone clips";
  import.description =
      "Bring in drone clips from a card or folder (`folder`: a card's mount point such as /media/you/DJI, its DCIM "
      "folder, or any folder; only clips recognised as drone footage are taken) or `files` (any videos, marked as "
      "drone footage even if they aren't DJI: Autel, Skydio, stock aerials). Reads each clip's .SRT flight log (GPS "
      "track, height, speed, exposure, colour mode) and .LRF, joins parts a long recording was split into "
      "(`join_parts`, default true), and tone-maps HLG to Rec. 709. D-Log M: `convert_log` auto converts "
      "clips whose SRT says log and asks about clips that only look flat (answer with apply_drone_look is_log); yes "
      "converts both; no leaves them. With `project`, each clip goes on an Overlay track full-frame from `output_ms` "
      "(default 0), one after another; without, each becomes its own project. Returns ids, places, heights, fps, "
      "profiles and which clips need an answer or a DJI LUT.";
  import.declare({
      param::strings("files", "Absolute paths of video files"),
      param::string("folder", "A card or folder to search for drone clips"),
      param::string("project", "Add the clips to this project (path, name or \"latest\") instead of making projects"),
      param::string("convert_log", "Log \u2192 Rec. 709: auto, yes or no", {"auto", "yes", "no"})
          .defaultsTo("auto")
          .whenOutside(std::string(kConvertWords)),
      param::boolean("join_parts", "Join split parts of one recording").defaultsTo(true),
      param::number("split_bytes",
                    "The file size at which the camera splits a recording (4 GiB, FAT32's limit); a part at 90 % of "
                    "it or more joins the next")
          .defaultsTo(DroneImport::kSplitBytes),
      param::number("output_ms", "With project: where the first clip starts, edited-video time").defaultsTo(0),
  });
  import.remote = false;
  import.run = [h = &host](Json arguments, ToolCallContext call)
                   ->QCoro::Task<ToolValue> {
                     // The arguments and the call are moved into the coroutine's own parameters,
                     // so the task doesn't refer to this lambda once it has started.
                     return importDroneClips(*h, std::move(arguments), std::move(call));
};

AgentTool info;
info.name = "drone_info";
info.title = "Drone clip info";
info.description =
    "What a drone clip knows: maker and model, colour profile (and whether it's converted), capture and file fps, "
    "whether the drone already slowed it, the suggested slow-motion speed for this project and why, where it was "
    "flown (place, start, centre), height range, distance, speeds, the GPS track (thinned), and from its pictures "
    "and flight: the move (rise-reveal, push-reveal, orbit, top-down, tracking, dronie, pull-out, push-in, static; "
    "with its family, confidence and why) and the reveal moment (seconds into the file, how clear). The first look "
    "at a clip reads it (a few seconds); `analyse` false skips that. `clip`: the clip's item id; without it, the "
    "project itself when it was imported as a drone project.";
info.declare({
    param::project(),
    param::string("clip", "The drone clip's item id"),
    param::boolean("analyse", "Read the pictures for the move and the reveal").defaultsTo(true),
});
info.readOnly = true;
info.remote = true;
info.run = [h = &host](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
  return droneInfo(*h, std::move(arguments), std::move(call));
};

AgentTool lut;
lut.name = "set_drone_lut";
// Storing the same file for the same model again is meant to end in the same state, so a caller
// may repeat the call.
lut.idempotent = true;
lut.title = "Add a DJI LUT";
lut.description =
    "Keep the person's official D-Log M \u2192 Rec. 709 LUT (.cube from DJI's Download Center; Brevanto doesn't ship "
    "DJI's LUTs) for a drone `model` (e.g. \"Mini 4 Pro\"; leave it out for any drone), so every clip from that "
    "model converts with it. `remove` true deletes it. Returns the stored models and where to download a model's "
    "LUT.";
lut.declare({
    param::string("model", "The drone model, as drone_info names it"),
    param::string("file", "The .cube file (absolute path)"),
    param::boolean("remove", "Remove the stored LUT for this model"),
});
lut.remote = true;
// Tests `remove` before `file`, in the same order as setDroneLut, so the sentence the person reads
// fits what will happen when both are passed. With neither there is no sentence, and setDroneLut
// refuses such a call before it touches the stored tables.
lut.consent = ToolConsent::when({ToolConsent::Reach::settings}, [](const Json& arguments) {
  const std::string model = printable(stringArgument(arguments, "model").value_or("any drone"));
  if (boolArgument(arguments, "remove").value_or(false))
    return std::optional<std::string>("Deletes the colour table you keep for " + model + " from your drone looks.");
  const auto file = stringArgument(arguments, "file");
  if (!file) return std::optional<std::string>();
  return std::optional<std::string>("Keeps " + printable(*file) + " as the colour table every clip from " + model +
                                    " converts with, in your drone looks.");
});
lut.run = [h = &host](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
  return setDroneLut(*h, std::move(arguments), std::move(call));
};

AgentTool dronelook;
dronelook.name = "apply_drone_look";
dronelook.title = "Drone look";
dronelook.description =
    "The drone look on drone clips, one undo step, in the grade's order: (1) the log \u2192 Rec. 709 conversion: the "
    "drone model's DJI LUT when the person added one (set_drone_lut), or `lut` (a .cube path), else Brevanto's "
    "approximate D-Log M conversion (only for log clips; for a clip that looked flat, `is_log` is the person's "
    "answer, remembered for that drone); (2) a scene colour match to the A-camera (`match_to` \"A\", the default "
    "when the project has a camera or `reference` names a project with one; \"none\" skips it and removes an "
    "earlier match): mean and spread in Lab over a few frames of each, the drone's sky left out, bounded and mixed "
    "in at `amount` (default 0.6); (3) the project's look at its intensity, or `look` (a look id, or \"none\"). "
    "`clip` (an item id) or `all_drone` true; without either, the project itself when it's a drone project "
    "(conversion only, or a match with `reference`). `off` true removes the conversion and the match.";
dronelook.declare({
    param::project(),
    param::string("clip", "A drone clip's item id"),
    param::boolean("all_drone", "Every drone clip in the project"),
    param::string("lut", "A .cube to use instead of the stored one (absolute path)"),
    param::boolean("is_log", "The person's answer: is this flat clip log footage?"),
    // Any other word counts as leaving it out: only "A" itself insists on a match.
    param::string("match_to", "A or none").suggesting({"A", "none"}).defaultsTo("A"),
    param::string("reference", "A project whose camera is the A-camera (default: this project's camera)"),
    param::number("amount", "How much of the colour match, 0\u20131").defaultsTo(0.6),
    param::string("look", "A look id, or none (default: the project's look)"),
    param::boolean("off", "Remove the conversion and the match"),
});
dronelook.remote = true;
dronelook.run = [h = &host](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
  return applyDroneLook(*h, std::move(arguments), std::move(call));
};

std::vector<AgentTool> tools;
tools.push_back(std::move(import));
tools.push_back(std::move(info));
tools.push_back(std::move(lut));
tools.push_back(std::move(dronelook));
return tools;
}  // namespace brevanto

}  // namespace brevanto
