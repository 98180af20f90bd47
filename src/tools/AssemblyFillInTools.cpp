// The assembly's fill-ins: a picked take loaded as the media the plan works from,
// and a shot with no take covered first from the person's own footage (the story
// board's finds) and then from the stock library, by calling those tools as the
// assistant would, one call after another.
#include <cmath>
#include <filesystem>

#include "assistant/ToolRegistry.h"
#include "director/AssemblyFillIns.h"
#include "tools/DirectorTools.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"

namespace fs = std::filesystem;

namespace brevanto::director {
namespace {

// Milliseconds as seconds to a tenth, halves away from zero.
double tenthsOfMs(double ms) { return std::round(ms / 100) / 10; }

}  // namespace

// The take is copied into the coroutine's frame and so lasts across each wait, while `host` is
// only a reference and must outlive the task. The media returned names the folder actually found,
// which can differ from `take.project`.
QCoro::Task<ShootAssembly::TakeMedia> loadTake(ToolHost& host, ShootShot::Take take) {
  fs::path folder = take.project;
  // Taking the error code keeps a filesystem failure from throwing; it reads as a missing manifest
  // and leads to the library lookup.
  std::error_code error;
  if (!fs::is_regular_file(folder / "manifest.json", error)) {
    // Moved to another storage: the library may list it there under the same name.
    host.refreshLibrary();
    const std::string name = folder.filename().string();
    std::optional<fs::path> found;
    // Only the folder name is compared, so of two projects sharing a name the first one listed is
    // used.
    for (const ProjectSummary& project : host.projects())
      if (project.url.filename().string() == name) {
        found = project.url;
        break;
      }
    if (!found) throw ToolError("The take " + name + " isn't there any more.");
    folder = *found;
  }
  Json arguments{{"project", folder.string()}};
  const ProjectContext context =
      co_await projectContextOffMain(host, std::move(arguments), ToolCallContext::assistant());
  std::vector<Word> words;
  // Without a microphone track there is no wait for a transcript, and the word list passed on
  // stays empty.
  const auto& tracks = context.manifest.tracks;
  if (std::ranges::find(tracks, ProjectBundle::Track::microphone) != tracks.end())
    words = (co_await waitForTranscript(host, context, kTranscriptWait)).words;
  co_return ShootAssembly::takeMedia(folder.string(), context.manifest, take.camera, std::move(words));
}

// Sends the gap's query as the single beat, then offers the candidates in order until one is
// placed. The result describes that one; nullopt means the board call failed or no candidate went
// in.
QCoro::Task<std::optional<std::string>> fillFromOwnFootage(ToolRegistry& registry, ShootAssembly::Gap gap,
                                                           std::string project, std::set<std::string> avoiding) {
  Json board{{"project", project}, {"beats", Json::array({gap.query})}, {"library", true}, {"per_beat", 8}};
  const ToolResult found = co_await registry.call("story_board", std::move(board), ToolCallContext::assistant());
  if (!found.ok) co_return std::nullopt;
  for (const ShootAssembly::FootageCandidate& candidate : ShootAssembly::footageCandidates(found.text, gap, avoiding)) {
    Json clip = Json::object();
    clip["project"] = project;
    clip["recording"] = candidate.recording;
    clip["track"] = candidate.track;
    // The range inside the recording is in seconds, but the position in the edit, `source_ms`, is
    // in milliseconds.
    clip["from_s"] = candidate.fromS;
    clip["to_s"] = candidate.toS;
    clip["source_ms"] = gap.startMs;
    clip["placement"] = "full";
    clip["with_sound"] = false;
    const ToolResult placed = co_await registry.call("add_recording", std::move(clip), ToolCallContext::assistant());
    // Leaving at the first success keeps the gap from being filled twice; a refused candidate
    // gives way to the next.
    if (placed.ok) co_return ShootAssembly::ownFootageLine(candidate);
  }
  co_return std::nullopt;
}

// Works through the search terms in order and, within each, through its hits, so a hit for an
// earlier term is placed before a later term is even searched.
QCoro::Task<std::optional<std::string>> fillFromStock(ToolRegistry& registry, ShootAssembly::Gap gap,
                                                      std::string project) {
  // Taken from the whole query, not from the term being searched, so each hit is judged against
  // the same words whichever term found it.
  const std::vector<std::string> words = ShootAssembly::words(gap.query);
  for (const std::string& term : ShootAssembly::stockSearchTerms(gap.query)) {
    Json search{{"kind", "video"}, {"q", term}, {"limit", 6}};
    const ToolResult found = co_await registry.call("library_search", std::move(search), ToolCallContext::assistant());
    // A failed search costs only this term, unlike a failed story board, which ends the footage
    // search at once.
    if (!found.ok) continue;
    const auto hits = ShootAssembly::jsonObjectList(found.text);
    if (!hits) continue;
    for (const Json& hit : *hits) {
      const auto id = hit.find("id");
      // The id is checked first because reading a missing or non-string one below would fail.
      if (id == hit.end() || !id->is_string() || !ShootAssembly::clipMatches(hit, words)) continue;
      Json clip{{"project", project},
                {"clip_id", id->get<std::string>()},
                {"source_ms", gap.startMs},
                {"duration_ms", gap.durationMs},
                {"placement", "full"}};
      const ToolResult placed = co_await registry.call("add_clip", std::move(clip), ToolCallContext::assistant());
      if (placed.ok) co_return ShootAssembly::stockLine(hit);
    }
  }
  co_return std::nullopt;
}

Json pieceRecord(const ShootAssembly::Piece& piece) {
  // Null when the piece's source is not a take, which is then recorded as "stage". Times are
  // rounded to tenths: 12340 ms becomes 12.3.
  const auto* take = std::get_if<ShootAssembly::TakeSource>(&piece.source);
  return Json{{"shot", piece.shotID},
              {"start", tenthsOfMs(piece.startMs)},
              {"seconds", tenthsOfMs(piece.durationMs)},
              {"layout", piece.layout},
              {"from", take ? fs::path(take->project).filename().string() : std::string("stage")}};
}

// A shot "4" from "roof" with steps "rise" and "turn" gives "Drone 4: roof; rise, turn". A missing
// or non-string field leaves its place empty instead of throwing.
std::string aerialCardLine(const Json& placement) {
  const auto text = [&placement](const char* key) {
    const auto it = placement.find(key);
    return it != placement.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string line = "Drone " + text("shot") + ": " + text("from") + "; ";
  bool first = true;
  if (const auto steps = placement.find("steps"); steps != placement.end() && steps->is_array())
    for (const Json& step : *steps) {
      if (!step.is_string()) continue;
      // A flag, not the step's index, decides the comma, so a skipped first step leaves no stray
      // one in front.
      if (!first) line += ", ";
      line += step.get<std::string>();
      first = false;
    }
  return line;
}

std::optional<std::string> aerialSoundCardLine(const std::vector<std::string>& sentences) {
  // No sentences means no line at all, not a heading with nothing after it.
  if (sentences.empty()) return std::nullopt;
  std::string line = "Under the aerials: ";
  for (std::size_t i = 0; i < sentences.size(); ++i) line += (i == 0 ? "" : ", ") + sentences[i];
  return line;
}

}  // namespace brevanto::director
