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
#include "platform/media/MediaRange.h"
#include "recorded/FootageIndexBuild.h"
#include "tools/OffMainThread.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr double kMergeMs = 6000;
constexpr std::string_view kNothing =
    "Nothing matched. Try a word that's on the screen, or a simpler thing the camera shows.";

// Tenths of a second, rounded half away from zero.
double tenths(double ms) { return std::round(ms / 100) / 10; }

long clampedInt(const Json& arguments, std::string_view key, long fallback, long most) {
  const auto it = arguments.find(key);
  long value = fallback;
  if (it != arguments.end() && it->is_number()) value = long(it->get<double>());
  return std::clamp(value, 1L, most);
}

// The stored index while it is current, else a new one built (and stored) first.
QCoro::Task<FootageIndex> indexOf(ProjectBundle bundle) {
  try {
    const FootageIndex stored = FootageIndex::fromJson(parseJsonFile(bundle.url / FootageIndex::kFileName));
    if (stored.isCurrent()) co_return stored;
  } catch (const std::exception&) {
    // Missing or unreadable: built below.
  }
  auto building = offMainThread([bundle] { return FootageIndexBuilds::shared().build(bundle); });
  co_return co_await std::move(building);
}

struct Recording {
  ProjectBundle bundle;
  std::optional<Timeline> timeline;  // none when its manifest can't be read
};

QCoro::Task<ToolValue> searchFootage(ToolHost* host, Json arguments) {
  const std::string query = stringArgument(arguments, "query").value_or("");
  const long limit = clampedInt(arguments, "limit", 10, 40);
  std::vector<Recording> recordings;
  if (stringArgument(arguments, "project")) {
    const ProjectContext context = callerContext(*host, arguments);
    recordings.push_back({context.bundle, context.document.timeline});
  } else {
    host->refreshLibrary();
    std::vector<ProjectSummary> projects = host->projects();
    std::ranges::stable_sort(
        projects, [](const ProjectSummary& a, const ProjectSummary& b) { return a.createdAt > b.createdAt; });
    const long wanted = clampedInt(arguments, "recordings", 10, 50);
    if (long(projects.size()) > wanted) projects.resize(std::size_t(wanted));
    for (const ProjectSummary& p : projects) {
      Recording r{ProjectBundle{p.url}, std::nullopt};
      try {
        const Manifest manifest = Manifest::load(p.url);
        r.timeline = EditDocument::load(p.url, manifest).timeline;
      } catch (const std::exception&) {
        // Searched all the same; none of its moments has an edit time.
      }
      recordings.push_back(std::move(r));
    }
  }
  std::vector<std::pair<double, Json>> hits;
  for (const Recording& recording : recordings) {
    auto indexing = indexOf(recording.bundle);
    const FootageIndex index = co_await std::move(indexing);
    for (const FootageIndex::Moment& moment : index.moments(query, {}, limit, kMergeMs)) {
      Json row{{"recording", projectDisplayName(recording.bundle.url)},
               {"project", recording.bundle.url.string()},
               {"from_s", tenths(moment.fromMs)},
               {"to_s", tenths(moment.toMs + 1000)},
               {"track", moment.track},
               {"matched", moment.evidence},
               {"score", std::round(moment.score * 100) / 100}};
      const auto editMs = recording.timeline ? recording.timeline->outputMs(moment.fromMs) : std::nullopt;
      if (editMs)
        row["edit_s"] = tenths(*editMs);
      else
        row["cut_from_edit"] = true;
      hits.emplace_back(moment.score, std::move(row));
    }
  }
  std::ranges::stable_sort(hits, [](const auto& a, const auto& b) { return a.first > b.first; });
  Json moments = Json::array();
  for (std::size_t i = 0; i < hits.size() && long(i) < limit; ++i) moments.push_back(std::move(hits[i].second));
  const bool none = moments.empty();
  co_return Json{
      {"moments", std::move(moments)}, {"searched", recordings.size()}, {"note", none ? std::string(kNothing) : ""}};
}

std::string folderName(const fs::path& bundle) { return bundle.filename().replace_extension().string(); }

QCoro::Task<ToolValue> addRecording(ToolHost* host, ToolRegistry* registry, Json arguments) {
  if (!registry) co_return Json("");
  const ProjectContext context = callerContext(*host, arguments);
  const ProjectBundle other =
      resolveProject(*host, Json{{"project", stringArgument(arguments, "recording").value_or("")}});
  if (fs::weakly_canonical(other.url) == fs::weakly_canonical(context.bundle.url))
    throw ToolError("That's this project; pick another recording.");
  const Manifest manifest = Manifest::load(other.url);
  const bool camera = stringArgument(arguments, "track") == "camera";
  const std::string trackWord = camera ? "camera" : "screen";
  const auto has = [&](ProjectBundle::Track t) {
    return std::ranges::find(manifest.tracks, t) != manifest.tracks.end();
  };
  if (!has(camera ? ProjectBundle::Track::camera : ProjectBundle::Track::screen))
    throw ToolError(folderName(other.url) + " has no " + trackWord + " track.");
  const double length = manifest.duration;
  const double from = std::max(doubleArgument(arguments, "from_s").value_or(0), 0.0);
  const double to = std::min(doubleArgument(arguments, "to_s").value_or(length), length);
  if (to - from < 0.2) throw ToolError("Pick a range of at least 0.2 s.");
  const fs::path assets = context.bundle.url / ProjectBundle::assetsFolder;
  fs::create_directories(assets);
  // Every run of other characters (dashes among them) becomes one "-".
  static const std::regex unsafe("[^A-Za-z0-9._]+");
  const std::string base = std::regex_replace(folderName(other.url) + "-" + trackWord + "-" +
                                                  std::to_string(long(from * 10)) + "-" + std::to_string(long(to * 10)),
                                              unsafe, "-");
  const fs::path clip = assets / (base + ".mov");
  const fs::path track = other.url / (camera ? "camera.mov" : "screen.mov");
  auto copying = offMainThread([=] {
    copyMediaRange(track, from, to, clip, false);
    return true;
  });
  co_await std::move(copying);
  Json clipArguments = arguments;
  clipArguments.erase("recording");
  clipArguments["file"] = clip.string();
  const ToolResult placed = co_await registry->call("add_clip", std::move(clipArguments), ToolCallContext::assistant());
  if (!placed.ok) throw ToolError(placed.text);
  std::string message = fmt::format("From {} ({:.1f}\u2013{:.1f} s): {}", folderName(other.url), from, to, placed.text);
  const auto sound = arguments.find("with_sound");
  const bool withSound = sound == arguments.end() || !(sound->is_boolean() || sound->is_number()) ||
                         (sound->is_boolean() ? sound->get<bool>() : sound->get<double>() != 0);
  if (camera && withSound && has(ProjectBundle::Track::microphone)) {
    const fs::path voice = assets / (base + "-voice.m4a");
    const fs::path mic = other.url / "mic.mov";
    auto copyingVoice = offMainThread([=] {
      copyMediaRange(mic, from, to, voice, true);
      return true;
    });
    co_await std::move(copyingVoice);
    Json voiceArguments{{"project", context.bundle.url.string()}, {"file", voice.string()}, {"volume", 1}};
    for (const char* key : {"source_ms", "output_ms"})
      if (arguments.contains(key)) voiceArguments[key] = arguments[key];
    const ToolResult voiced =
        co_await registry->call("add_sound", std::move(voiceArguments), ToolCallContext::assistant());
    message += voiced.ok ? " With its voice." : " (The voice couldn't be added: " + voiced.text + ")";
  }
  co_return Json(message);
}

}  // namespace

AgentTool addRecordingTool(ToolHost& host, ToolRegistry* registry) {
  AgentTool tool;
  tool.name = "add_recording";
  tool.title = "Use part of another recording";
  tool.description =
      "Put part of another recording into this project as a clip: `recording` (its project path or name), `track` "
      "screen (default; a walkthrough or demo) or camera (the person talking; `with_sound` adds their voice from "
      "that take too), `from_s`/`to_s` in that recording (default all of it). Placed at `source_ms` or `output_ms` "
      "like add_clip, with `placement`, `device` and `grid`. Only the range is copied in.";
  const auto typed = [](const char* type, const char* description) {
    return Json{{"type", type}, {"description", description}};
  };
  tool.properties =
      Json{{"project", typed("string",
                             "The project: an absolute path to a .brevn, a name from list_projects, or "
                             "\"latest\" (default).")},
           {"recording", typed("string", "The other recording's project path or name")},
           {"track", {{"type", "string"}, {"description", "Which picture"}, {"enum", {"screen", "camera"}}}},
           {"from_s", typed("number", "Start in that recording (s)")},
           {"to_s", typed("number", "End in that recording (s)")},
           {"with_sound", typed("boolean", "Camera: add the voice from that take too (default true)")},
           {"source_ms", typed("number", "Start, recording time")},
           {"output_ms", typed("number", "Or start, edited-video time")},
           {"placement",
            {{"type", "string"},
             {"description", "Where"},
             {"enum", {"full", "center", "topLeft", "topRight", "bottomLeft", "bottomRight"}}}},
           {"device", {{"type", "string"}, {"description", "Inside a device"}, {"enum", {"phone", "laptop"}}}},
           {"grid", typed("boolean", "Tile with other grid devices")}};
  tool.required = {"recording"};
  tool.remote = false;
  tool.run = [h = &host, registry](Json arguments) -> QCoro::Task<ToolValue> {
    return addRecording(h, registry, std::move(arguments));
  };
  return tool;
}

AgentTool searchFootageTool(ToolHost& host) {
  AgentTool tool;
  tool.name = "search_footage";
  tool.title = "Search your footage";
  tool.description =
      "Find moments in the person's own recordings by what's in them: words on the screen (\"dashboard\", "
      "\"terminal\", \"pricing page\") and what the camera shows (\"people\", \"laptop\", \"whiteboard\"). Read on "
      "this computer the first time a recording is searched (kept after), matched by word and word stem. `project` "
      "searches one recording; leave it out to search the newest recordings in the library (`recordings`, default "
      "10). Returns each moment's recording, time in the recording (and in its edit when it's kept), screen or "
      "camera, and what matched. Use the times with seek, cut tools, or add_recording to bring a moment into another "
      "video.";
  tool.properties =
      Json{{"query", {{"type", "string"}, {"description", "What to find"}}},
           {"project",
            {{"type", "string"},
             {"description",
              "The project: an absolute path to a .brevn, a name from list_projects, or \"latest\". Leave it out to "
              "search the newest recordings."}}},
           {"recordings",
            {{"type", "integer"}, {"description", "Without project: how many recent recordings (default 10)"}}},
           {"limit", {{"type", "integer"}, {"description", "At most this many moments (default 10)"}}}};
  tool.required = {"query"};
  tool.readOnly = true;
  tool.remote = true;
  tool.run = [h = &host](Json arguments) -> QCoro::Task<ToolValue> { return searchFootage(h, std::move(arguments)); };
  return tool;
}

}  // namespace brevanto
