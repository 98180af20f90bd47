// search_footage: moments of the person's own recordings found by what is on the
// screen and what the camera shows, through each recording's footage index (built
// first where it is missing or out of date), placed in the recording and, where the
// moment's start is kept, in its edit.
#include <algorithm>
#include <cmath>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "library/ProjectSummary.h"
#include "model/analysis/FootageIndex.h"
#include "model/edit/EditDocument.h"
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

}  // namespace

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
