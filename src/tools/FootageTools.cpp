// add_recording: a stretch of another project's screen or camera copied into this
// project and placed by add_clip (with the take's voice by add_sound for a camera).
// search_footage: moments of the person's own recordings found by what is on the
// screen and what the camera shows, through each recording's footage index (built
// first where it is missing or out of date), placed in the recording and, where the
// moment's start is kept, in its edit.
#include <algorithm>
#include <cmath>
#include <regex>

#include <fmt/format.h>

#include "assistant/AgentTool.h"
#include "assistant/ToolRegistry.h"
#include "foundation/Json.h"
#include "library/ProjectSummary.h"
#include "model/analysis/FootageIndex.h"
#include "model/edit/EditDocument.h"
#include "platform/async/OffMainThread.h"
#include "platform/media/MediaRange.h"
#include "recorded/FootageIndexBuild.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr double kMergeMs = 6000;
// search_footage: how many moments it answers with, and how many recent recordings
// it searches without a project.
constexpr long kMoments = 10;
constexpr long kMostMoments = 40;
// The description in searchFootageTool spells this default out as 10, so the two change together.
constexpr long kRecordings = 10;
constexpr long kMostRecordings = 50;
// add_recording: the recording's screen unless its camera is asked for, from its
// start, with the take's voice for a camera.
constexpr std::string_view kScreenTrack = "screen";
constexpr double kRecordingStartS = 0;
constexpr bool kWithVoice = true;
constexpr std::string_view kNothing =
    "Nothing matched. Try a word that's on the screen, or a simpler thing the camera shows.";

// Tenths of a second, rounded half away from zero.
double tenths(double ms) { return std::round(ms / 100) / 10; }

// A count given as any JSON number: clamped while still a double, so that 1e30 or
// -1e30 reads as the bound rather than overflowing on the way to an integer.
long clampedInt(const Json& arguments, std::string_view key, long fallback, long most) {
  const auto it = arguments.find(key);
  // The fallback goes through the same bounds, so the result is from 1 to most whatever was passed
  // in. With most at 40, 2.9 reads as 2, 0 as 1 and 1e30 as 40.
  if (it == arguments.end() || !it->is_number()) return std::clamp(fallback, 1L, most);
  return long(std::clamp(std::trunc(it->get<double>()), 1.0, double(most)));
}

// One recording to search, with the timeline that turns its recording times into edit times.
struct Recording {
  ProjectBundle bundle;
  std::optional<Timeline> timeline;  // none when its manifest can't be read
};

// The arguments are taken by value because the coroutine keeps using them after it suspends. The
// host is a plain pointer and must outlive the task.
QCoro::Task<ToolValue> searchFootage(ToolHost* host, Json arguments, ToolCallContext call) {
  const std::string query = stringArgument(arguments, "query").value_or("");
  const long limit = clampedInt(arguments, "limit", kMoments, kMostMoments);
  std::vector<Recording> recordings;
  // A named project is searched alone, and the recordings count is then not read.
  if (stringArgument(arguments, "project")) {
    const ProjectContext context = projectContext(*host, arguments, call);
    recordings.push_back({context.bundle, context.document.timeline});
  } else {
    host->refreshLibrary();
    std::vector<ProjectSummary> projects = host->projects();
    // Newest first, so the cut below keeps the most recent ones. Projects created at the same time
    // stay in the library's order.
    std::ranges::stable_sort(
        projects, [](const ProjectSummary& a, const ProjectSummary& b) { return a.createdAt > b.createdAt; });
    const long wanted = clampedInt(arguments, "recordings", kRecordings, kMostRecordings);
    // Resized only when there are too many: on a shorter list, resize would add blank summaries.
    if (long(projects.size()) > wanted) projects.resize(std::size_t(wanted));
    for (const ProjectSummary& p : projects) {
      Recording r{ProjectBundle{p.url}, std::nullopt};
      try {
        // A recording whose manifest or edit fails to load must not end the search, so the failure
        // is caught for each project.
        const Manifest manifest = Manifest::load(p.url);
        r.timeline = EditDocument::read(p.url, manifest).timeline;
      } catch (const std::exception&) {
        // Searched all the same; none of its moments has an edit time.
      }
      recordings.push_back(std::move(r));
    }
  }
  std::vector<std::pair<double, Json>> hits;
  for (const Recording& recording : recordings) {
    // Recordings are indexed one after another, so a first search that has to build several
    // indexes waits for each in turn.
    auto indexing = currentFootageIndex(recording.bundle);
    const FootageIndex index = co_await std::move(indexing);
    // Each recording is asked for up to the full limit, because the best moments may all lie in
    // one of them. The list is cut to the limit only after all hits are ranked together.
    for (const FootageIndex::Moment& moment : index.moments(query, {}, limit, kMergeMs)) {
      // The end is reported one second past the moment's own toMs: a moment from 12340 to 15000 ms
      // reads as 12.3 to 16 s. The score is rounded for the answer only; the ranking below uses
      // the unrounded value.
      Json row{{"recording", projectDisplayName(recording.bundle.url)},
               {"project", recording.bundle.url.string()},
               {"from_s", tenths(moment.fromMs)},
               {"to_s", tenths(moment.toMs + 1000)},
               {"track", moment.track},
               {"matched", moment.evidence},
               {"score", std::round(moment.score * 100) / 100}};
      // Only the moment's start is looked up in the edit, so a moment whose start was cut has no
      // edit time even if a later part of it was kept.
      const auto editMs = recording.timeline ? recording.timeline->outputMs(moment.fromMs) : std::nullopt;
      if (editMs)
        row["edit_s"] = tenths(*editMs);
      else
        row["cut_from_edit"] = true;
      hits.emplace_back(moment.score, std::move(row));
    }
  }
  // Stable, so hits with equal scores keep the order in which the recordings were searched, which
  // is newest first in a library search.
  std::ranges::stable_sort(hits, [](const auto& a, const auto& b) { return a.first > b.first; });
  Json moments = Json::array();
  for (std::size_t i = 0; i < hits.size() && long(i) < limit; ++i) moments.push_back(std::move(hits[i].second));
  // Read before the array is moved into the answer, after which its emptiness would say nothing.
  const bool none = moments.empty();
  co_return Json{
      {"moments", std::move(moments)}, {"searched", recordings.size()}, {"note", none ? std::string(kNothing) : ""}};
}

// The bundle's folder name without its extension: "Talk.brevn" gives "Talk".
std::string folderName(const fs::path& bundle) { return bundle.filename().replace_extension().string(); }

// Checks the other recording and the range, copies that range into this project's assets folder,
// then lets add_clip place the copy. A camera clip may be followed by the same range of the
// microphone, placed by add_sound. The checks come before any copying, so a refused call leaves no
// media behind.
QCoro::Task<ToolValue> addRecording(ToolHost* host, ToolRegistry* registry, Json arguments, ToolCallContext call) {
  if (!registry) co_return Json("");
  const ProjectContext context = projectContext(*host, arguments, call);
  // The other recording is looked up as for the assistant, as the clip is placed.
  const ProjectBundle other = resolveProject(
      *host, Json{{"project", stringArgument(arguments, "recording").value_or("")}}, ToolCallContext::assistant());
  // Compared as resolved paths, so a link or a path with ".." in it still counts as the same
  // project.
  if (fs::weakly_canonical(other.url) == fs::weakly_canonical(context.bundle.url))
    throw ToolError("That's this project; pick another recording.");
  const Manifest manifest = Manifest::load(other.url);
  // An exact match: "Camera" or a missing value means the screen.
  const bool camera = stringArgument(arguments, "track") == "camera";
  const std::string trackWord = camera ? "camera" : std::string(kScreenTrack);
  const auto has = [&](ProjectBundle::Track t) {
    return std::ranges::find(manifest.tracks, t) != manifest.tracks.end();
  };
  // The manifest decides which tracks exist, so a recording without the wanted one is refused by
  // name here and not by a failed copy.
  if (!has(camera ? ProjectBundle::Track::camera : ProjectBundle::Track::screen))
    throw ToolError(folderName(other.url) + " has no " + trackWord + " track.");
  const double length = manifest.duration;
  // The range is in seconds and is held inside the recording: with a length of 60, -5 to 90
  // becomes 0 to 60.
  const double from = std::max(doubleArgument(arguments, "from_s").value_or(kRecordingStartS), 0.0);
  const double to = std::min(doubleArgument(arguments, "to_s").value_or(length), length);
  // This also refuses a reversed range and a start beyond the end, since both make the difference
  // negative.
  if (to - from < 0.2) throw ToolError("Pick a range of at least 0.2 s.");
  const fs::path assets = context.bundle.url / ProjectBundle::assetsFolder;
  fs::create_directories(assets);
  // Every run of other characters (dashes among them) becomes one "-".
  static const std::regex unsafe("[^A-Za-z0-9._]+");
  // The name carries the source, the track and the range in tenths of a second, cut down: "My
  // Talk", camera, 12.34 to 20 s gives "My-Talk-camera-123-200". The voice copy below builds on
  // the same base.
  const std::string base = std::regex_replace(folderName(other.url) + "-" + trackWord + "-" +
                                                  std::to_string(long(from * 10)) + "-" + std::to_string(long(to * 10)),
                                              unsafe, "-");
  const fs::path clip = assets / (base + ".mov");
  const fs::path track = other.url / (camera ? "camera.mov" : "screen.mov");
  // Everything is captured by copy, so the worker thread holds its own paths and times. The copy
  // is awaited before add_clip is called, because that tool is handed the finished file.
  auto copying = offMainThread([=] {
    copyMediaRange(track, from, to, clip, false);
    return true;
  });
  co_await std::move(copying);
  // A copy, because the caller's arguments are read again below for the sound and the start times.
  // Placement, device, grid and the start times reach add_clip unchanged; only the recording's
  // name is taken out and the copied file put in.
  Json clipArguments = arguments;
  clipArguments.erase("recording");
  clipArguments["file"] = clip.string();
  const ToolResult placed = co_await registry->call("add_clip", std::move(clipArguments), ToolCallContext::assistant());
  if (!placed.ok) throw ToolError(placed.text);
  std::string message = fmt::format("From {} ({:.1f}\u2013{:.1f} s): {}", folderName(other.url), from, to, placed.text);
  const auto sound = arguments.find("with_sound");
  const bool given = sound != arguments.end() && (sound->is_boolean() || sound->is_number());
  // A number counts as a boolean, with 0 meaning no. A missing value, or one of another type such
  // as a string, falls back to the default of adding the voice.
  const bool withSound = !given ? kWithVoice : sound->is_boolean() ? sound->get<bool>() : sound->get<double>() != 0;
  // A screen clip never brings sound along, and a camera recorded without a microphone track is
  // placed silently, with no error.
  if (camera && withSound && has(ProjectBundle::Track::microphone)) {
    const fs::path voice = assets / (base + "-voice.m4a");
    const fs::path mic = other.url / "mic.mov";
    auto copyingVoice = offMainThread([=] {
      copyMediaRange(mic, from, to, voice, true);
      return true;
    });
    co_await std::move(copyingVoice);
    // The voice gets the same range and the same start keys as the picture, which is what keeps
    // the two together in the edit.
    Json voiceArguments{{"project", context.bundle.url.string()}, {"file", voice.string()}, {"volume", 1}};
    for (const char* key : {"source_ms", "output_ms"})
      if (arguments.contains(key)) voiceArguments[key] = arguments[key];
    const ToolResult voiced =
        co_await registry->call("add_sound", std::move(voiceArguments), ToolCallContext::assistant());
    // The clip is already placed by now, so a voice that add_sound turns down is reported in the
    // message and doesn't fail the whole call.
    message += voiced.ok ? " With its voice." : " (The voice couldn't be added: " + voiced.text + ")";
  }
  co_return Json(message);
}

}  // namespace

// Returns the index stored in the bundle when it is still current, and otherwise builds one off
// the main thread. An error while reading the stored file only leads to a build, whereas an error
// from the build itself reaches the caller.
QCoro::Task<FootageIndex> currentFootageIndex(ProjectBundle bundle) {
  try {
    const FootageIndex stored = FootageIndex::fromJson(parseJsonFile(bundle.url / FootageIndex::kFileName));
    if (stored.isCurrent()) co_return stored;
  } catch (const std::exception&) {
    // Missing or unreadable: built below.
  }
  // This stands after the try block because C++ allows no co_await inside a catch handler.
  auto building = offMainThread([bundle] { return FootageIndexBuilds::shared().build(bundle); });
  co_return co_await std::move(building);
}

// The tool keeps plain pointers to the host and the registry, so both must outlive it. The
// registry may be null, in which case a call answers with an empty string.
AgentTool addRecordingTool(ToolHost& host, ToolRegistry* registry) {
  AgentTool tool;
  tool.name = "add_recording";
  tool.title = "Use part of another recording";
  tool.description =
      "Put part of another recording into this project as a clip: `recording` (its project path or name), `track` "
      "screen (default; a walkthrough or demo) or camera (the person talking; `with_sound` adds their voice from "
      "that take too), `from_s`/`to_s` in that recording (default all of it). Placed at `source_ms` or `output_ms` "
      "like add_clip, with `placement`, `device` and `grid`. Only the range is copied in.";
  // The defaults declared here are the constants addRecording falls back on, so what the schema
  // promises and what a call does change together.
  tool.declare({
      param::project(),
      param::string("recording", "The other recording's project path or name").needed(),
      // Only camera, exactly, is the camera; any other word is the screen.
      param::string("track", "Which picture").suggesting({"screen", "camera"}).defaultsTo(std::string(kScreenTrack)),
      param::number("from_s", "Start in that recording (s)").atLeast(0, "s").clamped().defaultsTo(kRecordingStartS),
      param::number("to_s", "End in that recording (s)"),
      param::boolean("with_sound", "Camera: add the voice from that take too").defaultsTo(kWithVoice),
      param::number("source_ms", "Start, recording time"),
      param::number("output_ms", "Or start, edited-video time"),
      // Any other place is the whole frame.
      param::string("placement", "Where")
          .suggesting({"full", "center", "topLeft", "topRight", "bottomLeft", "bottomRight"}),
      param::string("device", "Inside a device", {"phone", "laptop"}),
      param::boolean("grid", "Tile with other grid devices"),
  });
  tool.remote = false;
  // The lambda is no coroutine itself. It passes its captures on as parameters, which the
  // coroutine then holds, so a running call doesn't depend on the closure staying alive.
  tool.run = [h = &host, registry](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return addRecording(h, registry, std::move(arguments), std::move(call));
  };
  return tool;
}

AgentTool searchFootageTool(ToolHost& host) {
  AgentTool tool;
  tool.name = "search_footage";
  tool.heavy = true;
  tool.title = "Search your footage";
  tool.description =
      "Find moments in the person's own recordings by what's in them: words on the screen (\"dashboard\", "
      "\"terminal\", \"pricing page\") and what the camera shows (\"people\", \"laptop\", \"whiteboard\"). Read on "
      "this computer the first time a recording is searched (kept after), matched by word and word stem. `project` "
      "searches one recording; leave it out to search the newest recordings in the library (`recordings`, default "
      "10). Returns each moment's recording, time in the recording (and in its edit when it's kept), screen or "
      "camera, and what matched. Use the times with seek, cut tools, or add_recording to bring a moment into another "
      "video.";
  // The ranges use the same bounds that searchFootage applies again with clampedInt, so a value
  // that arrives unclamped is still held to them.
  tool.declare({
      param::string("query", "What to find").needed(),
      param::string("project",
                    "The project: an absolute path to a .brevn, a name from list_projects, or \"latest\". Leave it out "
                    "to search the newest recordings."),
      param::integer("recordings", "Without project: how many recent recordings")
          .range(1, kMostRecordings)
          .clamped()
          .defaultsTo(kRecordings),
      param::integer("limit", "At most this many moments").range(1, kMostMoments).clamped().defaultsTo(kMoments),
  });
  tool.readOnly = true;
  tool.remote = true;
  tool.run = [h = &host](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return searchFootage(h, std::move(arguments), std::move(call));
  };
  return tool;
}

}  // namespace brevanto
