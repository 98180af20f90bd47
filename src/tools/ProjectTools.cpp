// The person's project library for the assistant and outside agents: the
// recordings it holds, everything about one project, opening one in an editor,
// renaming one and moving one to the Trash.
#include <algorithm>
#include <cmath>

#include "assistant/AgentTool.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/analysis/Retake.h"
#include "model/edit/CleanupSuggestions.h"
#include "model/project/CaptureEvent.h"
#include "model/script/Script.h"
#include "platform/async/OffMainThread.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"
#include "tools/Trash.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Used when the limit is left out or negative, and also shown as the default in the tool's
// declaration, so changing it here keeps both in step.
constexpr std::int64_t kDefaultListLimit = 30;
constexpr std::uintmax_t kLargestScriptBytes = 4'000'000;

// Rounds to one decimal, halves away from zero: 12.34 becomes 123.4, then 123, then 12.3.
double tenths(double seconds) { return std::round(seconds * 10) / 10; }
// Drops the fraction toward zero, so 1999.9 gives 1999 and -0.5 gives 0. The value must be finite
// and fit in 64 bits, because the cast is undefined otherwise.
std::int64_t wholeMs(double ms) { return static_cast<std::int64_t>(std::trunc(ms)); }
// A missing time becomes JSON null, so the key stays in the reply and a reader can tell "no
// position" from 0.
Json wholeMsOrNull(std::optional<double> ms) { return ms ? Json(wholeMs(*ms)) : Json(nullptr); }

// Lowercases both sides before searching. An empty part is found at position 0 of any text, so an
// empty query filters nothing out.
bool containsCaseless(std::string_view text, std::string_view part) {
  return lowercased(text).find(lowercased(part)) != std::string::npos;
}

Json listEntry(const ProjectSummary& project) {
  // The error_code overload of exists returns false instead of throwing when the path can't be
  // examined, so one bad drive marks its entry unavailable rather than failing the whole list.
  std::error_code ec;
  return {{"name", project.displayName()},
          {"path", project.url.string()},
          {"created", encodeInternetDate(project.createdAt)},
          {"seconds", tenths(project.duration)},
          {"camera", project.hasCamera},
          {"available", fs::exists(project.url, ec)}};
}

// Filters first, then sorts, then cuts to the limit. That order matters: cutting earlier would
// count projects the query drops, or keep older ones in place of newer.
QCoro::Task<ToolValue> listProjects(ToolHost& host, Json arguments) {
  const auto query = stringArgument(arguments, "query");
  // Awaited before projects() is called, so the list is taken from the library as it stands after
  // this step. The vector below is this coroutine's own, free to be erased from and sorted.
  co_await host.currentLibrary();
  std::vector<ProjectSummary> projects = host.projects();
  if (query)
    std::erase_if(projects, [&](const ProjectSummary& p) {
      // A project is dropped only when neither its display name nor its plain name contains the
      // query; a match on one is enough.
      return !containsCaseless(p.displayName(), *query) && !containsCaseless(p.name, *query);
    });
  // Newest first; the stable sort leaves projects with equal dates in the order the host gave
  // them.
  std::ranges::stable_sort(projects, std::greater<>{}, &ProjectSummary::createdAt);
  // A negative limit cuts nothing: it counts as none given.
  auto limit = saturatedIntArgument(arguments, "limit").value_or(kDefaultListLimit);
  if (limit < 0) limit = kDefaultListLimit;
  // Starts as an array so that no matches give [] and not null.
  Json list = Json::array();
  for (const auto& project : projects) {
    // Checked before adding, so a limit of 0 returns an empty list and a limit of 2 stops once two
    // entries are in.
    if (static_cast<std::int64_t>(list.size()) >= limit) break;
    list.push_back(listEntry(project));
  }
  co_return list;
}

// A loaded transcript wins over whatever the transcription service reports; the service is asked
// only when there is none. A transcript of 120 words reads "ready (120 words)".
std::string transcriptStatus(const ToolHost& host, const ProjectContext& context) {
  if (context.transcript) return "ready (" + std::to_string(context.transcript->words.size()) + " words)";
  if (const auto status = host.transcriptionStatus(context.bundle.url)) {
    if (status->kind == TranscriptionService::Status::Kind::working) return "working: " + status->text;
    if (status->kind == TranscriptionService::Status::Kind::failed) return "failed: " + status->text;
  }
  // Reached when the service has no status for the bundle, and also when its status is neither
  // working nor failed.
  return "none";
}

// Turns an Error from reading or parsing into "no script", so a project without a usable script
// can still be described. Exceptions of other types pass through.
std::optional<Script> projectScript(const ProjectBundle& bundle) {
  try {
    return Script::parse(readFile(bundle.url / ProjectBundle::scriptFile, ReadBounds(kLargestScriptBytes, bundle.url)),
                         bundle.url / ProjectBundle::scriptFile);
  } catch (const Error&) {
    return std::nullopt;
  }
}

QCoro::Task<ToolValue> getProject(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = co_await projectContextOffMain(host, arguments, call);
  // These references point into context, which lives in the coroutine frame and so outlasts the
  // awaits below. Moving or reassigning context as a whole would pull the data out from under
  // them.
  const EditDocument& document = context.document;
  const Timeline& timeline = document.timeline;
  const Manifest& manifest = context.manifest;
  // Must come before the transcript is moved into the worker below; after that context no longer
  // holds the words to count.
  const std::string transcriptText = transcriptStatus(host, context);

  Json tracksRecorded = Json::array();
  for (const auto track : manifest.tracks) tracksRecorded.push_back(toText(track));

  Json segments = Json::array();
  // Runs parallel to timeline.segments: starts[i] is where segment i begins in the edited output,
  // while its source times refer to the recording.
  const auto starts = timeline.segmentStartsMs();
  for (std::size_t i = 0; i < timeline.segments.size(); ++i) {
    // A segment with no layout of its own is reported as pip.
    const auto& s = timeline.segments[i];
    segments.push_back({{"id", s.id},
                        {"sourceStartMs", wholeMs(s.sourceStartMs)},
                        {"sourceEndMs", wholeMs(s.sourceEndMs)},
                        {"speed", s.speed},
                        {"outputStartMs", wholeMs(starts[i])},
                        {"layout", toText(s.layout.value_or(SegmentLayout::pip))}});
  }
  Json zooms = Json::array();
  for (const auto& zoom : timeline.zooms) zooms.push_back(zoom.toJson());

  // The script and what clean-up would still remove, read and measured on a worker:
  // a long take's words take a while. The transcript goes with the work, so that
  // neither a copy of it nor its freeing falls on the main loop.
  struct Measured {
    // These defaults are what the reply shows when there is nothing to measure: an empty object
    // for clean-up and null for the script.
    Json cleanup = Json::object();
    Json script = nullptr;
  };
  // The bundle and timeline are captured as copies, although timeline is a reference outside, so
  // the worker shares no data with context while it runs.
  auto measure = [bundle = context.bundle, transcript = std::move(context.transcript), timeline]() -> Measured {
    Measured out;
    const auto script = projectScript(bundle);
    if (script) {
      Json beats = Json::array();
      for (const auto& beat : script->beats) beats.push_back(beat.title);
      out.script = {{"title", script->title}, {"beats", std::move(beats)}};
    }
    // Without a transcript the script is still returned, but clean-up stays an empty object rather
    // than zeros, which would read as "nothing left to remove".
    if (!transcript) return out;
    // The view points into the transcript held by this closure, so it stays valid for the call
    // below. An empty locale is passed as no locale at all.
    std::optional<std::string_view> locale;
    if (!transcript->locale.empty()) locale = transcript->locale;
    const CleanupSummary summary = cleanupSuggestions(transcript->words, timeline, locale);
    out.cleanup = {
        {"pauses", summary.pauseCount}, {"pauseMs", wholeMs(summary.pauseMs)}, {"fillers", summary.hitCount}};
    // Earlier takes are found by setting the spoken words against the script, so the key is absent
    // without one. The count covers what inTimeline returns for the current segments, not every
    // retake found.
    if (script) {
      const auto retakes = findRetakes(*script, transcript->words, readRecordingMarkers(bundle.url));
      out.cleanup["earlierTakes"] = static_cast<std::int64_t>(Retake::inTimeline(retakes, timeline.segments).size());
    }
    return out;
  };
  Measured measured = co_await offMainThread(std::move(measure));
  Json cleanup = std::move(measured.cleanup);
  Json scriptJson = std::move(measured.script);

  // Worked out once, then used both to place every overlay item and for editedSeconds.
  const double editMs = timeline.durationMs();
  Json tracks = Json::array();
  for (const auto& track : timeline.tracks) {
    Json items = Json::array();
    for (const auto& item : track.items) {
      // An item without an output range is still listed, with null for both its start and its end.
      const auto range = item.outputRange(timeline, editMs);
      items.push_back({{"id", item.id},
                       {"kind", toText(item.kind)},
                       {"title", item.title},
                       {"outputStartMs", wholeMsOrNull(range ? std::optional(range->start) : std::nullopt)},
                       {"outputEndMs", wholeMsOrNull(range ? std::optional(range->end) : std::nullopt)},
                       {"anchor", item.anchor.toJson()},
                       {"box", item.box.toJson()},
                       {"volume", item.volume}});
    }
    tracks.push_back({{"id", track.id},
                      {"kind", toText(track.kind)},
                      {"name", track.name},
                      {"muted", track.isMuted},
                      {"items", std::move(items)}});
  }
  Json markers = Json::array();
  // Markers are stored in recording time and translated to edited time here. One that has no place
  // in the edit is kept in the list with a null outputMs.
  for (const auto& marker : timeline.markers)
    markers.push_back(
        {{"id", marker.id}, {"label", marker.label}, {"outputMs", wholeMsOrNull(timeline.outputMs(marker.sourceMs))}});

  // set_project_style takes partial objects in this same shape and answers with these four keys,
  // so a change here has to be made in lookOf too. A null bubble or captions means that part is
  // off.
  Json look = {{"canvas", document.canvas.toJson()},
               {"bubble", document.bubble ? encodeJson(*document.bubble) : Json(nullptr)},
               {"cursor", encodeJson(document.cursor)},
               {"captions", document.captions ? document.captions->toJson() : Json(nullptr)}};

  co_return Json{{"name", projectDisplayName(context.bundle, manifest)},
                 {"path", context.bundle.url.string()},
                 {"recordedSeconds", tenths(manifest.duration)},
                 {"editedSeconds", roundedSeconds(editMs)},
                 {"recordedTracks", std::move(tracksRecorded)},
                 {"screen", {{"width", manifest.screenSize.width}, {"height", manifest.screenSize.height}}},
                 {"fps", manifest.framesPerSecond},
                 {"openInEditor", !context.projectSession.isNull()},
                 {"segments", std::move(segments)},
                 {"zooms", std::move(zooms)},
                 {"look", std::move(look)},
                 {"transcript", transcriptText},
                 {"script", std::move(scriptJson)},
                 {"cleanup", std::move(cleanup)},
                 {"tracks", std::move(tracks)},
                 {"markers", std::move(markers)},
                 {"credits", document.credits()}};
}

std::string shownName(const fs::path& bundle) { return ProjectBundle{bundle}.name(); }

// Works on the text of the path alone: the disk isn't consulted and symbolic links aren't
// followed. "/a/b/../c/" becomes "/a/c".
fs::path standardPath(const fs::path& path) {
  fs::path out = path.lexically_normal();
  // Normalising keeps a trailing slash as an empty filename, which would make "/a/c/" differ from
  // "/a/c"; taking the parent drops it. The root is left as it is.
  if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
  return out;
}

// The library's entry for the bundle: rename and delete change only what the
// library holds, whatever the caller may otherwise name.
ProjectSummary libraryEntry(const ToolHost& host, const ProjectBundle& bundle) {
  // Both sides go through standardPath, so a trailing slash or a ".." in either spelling doesn't
  // hide a match.
  const fs::path wanted = standardPath(bundle.url);
  for (const auto& project : host.projects())
    if (standardPath(project.url) == wanted) return project;
  throw ToolError(shownName(bundle.url) + " isn't in the library.");
}

QCoro::Task<ToolValue> openProject(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectBundle bundle = resolveProject(host, arguments, call);
  // The host answers false when it has no window to open the project in; the caller gets an error
  // that says where to open it instead.
  if (!host.openProject(bundle))
    throw ToolError("There's no window to open " + shownName(bundle.url) +
                    " in: this Brevanto runs without one. Open it in the Brevanto app.");
  co_return Json("Opened " + shownName(bundle.url) + " in the editor.");
}

QCoro::Task<ToolValue> renameProject(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectBundle bundle = resolveProject(host, arguments, call);
  const auto name = stringArgument(arguments, "name");
  if (!name) throw ToolError("Give the new name.");
  // Throws before anything on disk is touched when the project isn't one of the library's.
  const ProjectSummary entry = libraryEntry(host, bundle);
  // The reply takes the new name from the path the host returns, not from the argument, so it
  // reports what the folder is really called.
  const fs::path renamed = host.renameProject(entry, *name);
  co_return Json("Renamed " + shownName(bundle.url) + " to " + shownName(renamed) + ".");
}

QCoro::Task<ToolValue> deleteProject(ToolHost& host, Json arguments, ToolCallContext call) {
  const ProjectBundle bundle = resolveProject(host, arguments, call);
  // Called only for its check: it throws when the bundle isn't in the library, and the entry it
  // returns isn't needed.
  libraryEntry(host, bundle);
  // An open editor would go on saving into the bundle in the Trash.
  if (host.editorOpen(bundle.url)) throw ToolError("Close " + shownName(bundle.url) + " in the editor first.");
  // The move comes before the refresh so that the library is looked at again with the folder
  // already gone. If the move throws, the refresh and the success message are skipped.
  moveToTrash(bundle.url);
  host.refreshLibrary();
  co_return Json("Moved " + shownName(bundle.url) + " to the Trash.");
}

}  // namespace

// Each tool's run captures the host as a plain pointer, so the host must outlive the returned
// tools and any call still in progress.
std::vector<AgentTool> projectTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool list;
  list.name = "list_projects";
  list.title = "List recordings";
  list.description =
      "Recordings in the library, newest first: name, path, date, length, camera, and whether each is on a "
      "connected drive.";
  list.declare({param::string("query", "Only names containing this"),
                param::integer("limit", "Default 30").defaultsTo(kDefaultListLimit)});
  list.readOnly = true;
  list.remote = true;
  list.toolset = "core";
  // Takes no call context, since listing doesn't resolve a project; the other four pass theirs on
  // for that.
  list.run = [h](Json arguments) { return listProjects(*h, std::move(arguments)); };

  AgentTool get;
  get.name = "get_project";
  get.title = "Project details";
  get.description =
      "Everything about one project: length before and after edits, tracks, the kept segments, zooms, look (canvas, "
      "camera bubble, cursor, captions), transcript status, the prompter script if one was read, retake markers, and "
      "what one-click cleanup would still remove (pauses, fillers, earlier takes).";
  get.declare({param::project()});
  get.readOnly = true;
  get.remote = true;
  get.toolset = "core";
  get.run = [h](Json arguments, ToolCallContext call) { return getProject(*h, std::move(arguments), std::move(call)); };

  AgentTool open;
  open.name = "open_project";
  open.heavy = true;
  open.title = "Open in the editor";
  open.description = "Open a project in an editor window on the user's screen.";
  open.declare({param::project()});
  open.remote = true;
  open.toolset = "core";
  open.run = [h](Json arguments, ToolCallContext call) {
    return openProject(*h, std::move(arguments), std::move(call));
  };

  AgentTool rename;
  rename.name = "rename_project";
  rename.idempotent = true;
  rename.title = "Rename a recording";
  rename.description = "Renames a project (its folder on disk). Not while it's open in the editor.";
  // The project is marked needed here and for delete_project, while get_project and open_project
  // leave it optional.
  rename.declare({param::project().needed(), param::string("name", "The new name, without .brevn.").needed()});
  rename.remote = true;
  rename.toolset = "core";
  rename.run = [h](Json arguments, ToolCallContext call) {
    return renameProject(*h, std::move(arguments), std::move(call));
  };

  AgentTool trash;
  trash.name = "delete_project";
  trash.destructive = true;
  trash.title = "Move a recording to the Trash";
  trash.description = "Moves a project to the Trash (the user can put it back from there).";
  trash.declare({param::project().needed()});
  // This is the one tool here marked destructive and set to confirm, and the only one that doesn't
  // switch remote on.
  trash.confirm = true;
  trash.toolset = "core";
  trash.run = [h](Json arguments, ToolCallContext call) {
    return deleteProject(*h, std::move(arguments), std::move(call));
  };
  // The vector copies its elements out of the initializer list even though they are moved into it,
  // so AgentTool has to stay copyable.
  return {std::move(list), std::move(get), std::move(open), std::move(rename), std::move(trash)};
}

}  // namespace brevanto
