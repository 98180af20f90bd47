// story_board and story_assemble: a paper edit made from the person's own footage,
// and the scene collection behind them and the storyboard sheet.
#include "tools/StoryBoardTools.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "assistant/AgentTool.h"
#include "assistant/decisions/WordDistances.h"
#include "foundation/Json.h"
#include "library/ProjectSummary.h"
#include "model/edit/EditDocument.h"
#include "model/timeline/DroneAnalysis.h"
#include "model/timeline/DroneInfo.h"
#include "platform/async/OffMainThread.h"
#include "recorded/DroneFootage.h"
#include "tools/DroneClips.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

namespace fs = std::filesystem;
using StoryBoard::Scene;

namespace {

// These bounds serve both the declared range of `per_beat` and the clamp in storyBoard, so the
// schema the caller sees and the code agree.
constexpr double kDefaultPerBeat = 6;
constexpr double kFewestPerBeat = 1;
constexpr double kMostPerBeat = 12;
// With no beats the answer holds at most this many scenes, taken from the front of the list. The
// next limit counts characters, not bytes.
constexpr std::size_t kContactSheet = 60;
constexpr std::size_t kSaidShown = 160;
// A pick of the recording itself must be longer than this once it is cut to the recording's
// bounds; exactly 100 ms is dropped.
constexpr double kShortestPieceMs = 100;
constexpr std::string_view kScreenTrack = "screen";

// The same folder however it was written: "." and ".." steps and a closing slash
// taken out.
fs::path standardized(const fs::path& folder) {
  // The work is on the text of the path, so a symbolic link and its target stay different.
  // "/a/b/../c/" becomes "/a/c/", whose last part is empty, and the parent step then gives "/a/c".
  fs::path p = folder.lexically_normal();
  if (p.filename().empty() && p.has_parent_path()) p = p.parent_path();
  return p;
}

bool sameFolder(const fs::path& a, const fs::path& b) { return standardized(a) == standardized(b); }

// The move and place of a drone clip's scenes.
QCoro::Task<std::pair<std::string, std::optional<std::string>>> droneMoveOf(fs::path folder, DroneInfo info) {
  // Stays empty when the analysis throws, so that the answer is made after the try block instead
  // of inside the handler.
  std::optional<std::vector<DroneFrameSample>> samples;
  try {
    samples = co_await DroneClips::fileAnalysis(folder / DroneClips::kClipFile);
  } catch (const std::exception&) {
    // Unreadable: a still clip, as far as the story board can tell.
  }
  // Without samples the telemetry isn't read at all. The place comes from the drone record, so it
  // is kept in both answers.
  if (!samples) co_return std::pair{std::string(droneMoveValue(DroneMove::still)), info.place};
  const std::optional<DroneTelemetry> telemetry = DroneClips::telemetry(info, folder);
  co_return std::pair{std::string(droneMoveValue(readDroneClip(*samples, telemetry).move.move)), info.place};
}

// Whether a remote caller may reach the project: the rule it meets for a project it
// names itself.
bool reachable(const ToolHost& host, const fs::path& folder, const ToolCallContext& call) {
  // A local caller passes without a look at the project. For a remote one the resolved project is
  // thrown away: what counts is whether resolving throws.
  if (!call.remote) return true;
  try {
    resolveProject(host, Json{{"project", folder.string()}}, call);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Tenths, halves away from zero.
double tenths(double ms) { return std::round(ms / 100) / 10; }

// The first `count` characters (code points) of UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and aren't counted, so the cut falls before
    // a first byte and never splits a character. For "éa" and a count of 1, the two bytes of "é"
    // count once and the text is cut at byte 2.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

// Times leave in seconds with one decimal: 12,340 ms becomes 12.3. The two drone keys are left
// out, not null, when the scene has no such value.
Json sceneJson(const Scene& scene) {
  Json j{{"project", scene.project},   {"track", scene.track}, {"from_s", tenths(scene.fromMs)},
         {"to_s", tenths(scene.toMs)}, {"title", scene.title}, {"said", firstCharacters(scene.said, kSaidShown)}};
  if (scene.move) j["drone_move"] = *scene.move;
  if (scene.place) j["place"] = *scene.place;
  return j;
}

// A whole number argument held to its bounds as a number first, so that 1e300 or
// -1e300 reaches the integer as the nearest bound.
long boundedCount(const Json& arguments, std::string_view key, double fallback, double low, double high) {
  double value = fallback;
  // The fraction goes before the bounds are applied: 7.8 gives 7, and 0.9 gives 0, which the lower
  // bound of 1 raises to 1.
  if (const auto given = numberArgument(arguments, key)) value = std::trunc(*given);
  return long(std::clamp(value, low, high));
}

// Answers in one of two shapes: `scenes` when there are no beats, else `beats` with ranked
// candidates for each. The scenes are gathered first in both cases, so an unknown project fails
// before the beats are looked at.
QCoro::Task<ToolValue> storyBoard(ToolHost* host, std::function<std::optional<DecisionClient>()> decisionClient,
                                  Json arguments, ToolCallContext call) {
  auto collecting = storyBoardScenes(*host, arguments, call);
  const std::vector<Scene> scenes = co_await std::move(collecting);
  std::vector<std::string> beats;
  // Lines of nothing but spaces and tabs are dropped, so a list of blank lines gives the contact
  // sheet just as a missing list does. The kept lines aren't trimmed.
  for (std::string& line : stringListArgument(arguments, "beats"))
    if (line.find_first_not_of(" \t") != std::string::npos) beats.push_back(std::move(line));
  if (beats.empty()) {
    Json sheet = Json::array();
    for (std::size_t i = 0; i < scenes.size() && i < kContactSheet; ++i) sheet.push_back(sceneJson(scenes[i]));
    co_return Json{{"scenes", std::move(sheet)}};
  }
  const long perBeat = boundedCount(arguments, "per_beat", kDefaultPerBeat, kFewestPerBeat, kMostPerBeat);
  // An empty function means the configured client. A function that is set but gives no client
  // means that nothing is asked, and the ranking goes ahead without a new request.
  if (const auto client = decisionClient ? decisionClient() : configuredDecisionClient()) {
    std::vector<std::string> terms;
    for (const std::string& beat : beats)
      for (std::string& w : StoryBoard::queryWords(beat)) terms.push_back(std::move(w));
    // All beats go into one request, with the label words of all the scenes. Its result isn't
    // handed back here: the ranking takes the distances from storyBoardWordDistance, so this wait
    // has to end before that is called.
    auto asking = askWordDistances(*client, std::move(terms), storyBoardLabelWords(scenes));
    co_await std::move(asking);
  }
  const auto distance = storyBoardWordDistance();
  Json out = Json::array();
  for (const std::string& beat : beats) {
    Json candidates = Json::array();
    // The candidates keep the order rank gives them. A beat that matches nothing still gets its
    // entry, with an empty list, so the answer lines up with the beats asked about.
    for (const StoryBoard::Ranked& ranked : StoryBoard::rank(scenes, beat, distance, perBeat)) {
      Json j = sceneJson(ranked.scene);
      j["why"] = ranked.why;
      // Two decimals, for the answer alone: 0.876 is shown as 0.88, after the ranking is done.
      j["score"] = std::round(ranked.score * 100) / 100;
      candidates.push_back(std::move(j));
    }
    out.push_back(Json{{"beat", beat}, {"candidates", std::move(candidates)}});
  }
  co_return Json{{"beats", std::move(out)}};
}

// One pick in two forms. The scene's milliseconds make a piece of the cut; the values as given are
// passed on to add_recording, which takes seconds, without a conversion there and back.
struct Pick {
  Scene scene;
  Json from, to;  // as given
};

std::vector<Pick> picksOf(const Json& arguments) {
  const auto it = arguments.find("picks");
  if (it == arguments.end() || !it->is_array()) return {};
  // One element that isn't an object empties the whole list, and storyAssemble then asks for the
  // picks again. An object with a missing or unusable field is skipped alone, further down.
  if (!std::ranges::all_of(*it, [](const Json& p) { return p.is_object(); })) return {};
  std::vector<Pick> picks;
  for (const Json& p : *it) {
    const auto project = p.find("project");
    const auto from = numberArgument(p, "from_s"), to = numberArgument(p, "to_s");
    // Written as a negated "less than", so an empty stretch (from equal to to) is skipped along
    // with a reversed one.
    if (project == p.end() || !project->is_string() || !from || !to || !(*from < *to)) continue;
    Pick pick;
    pick.scene.project = project->get<std::string>();
    pick.scene.track = stringArgument(p, "track").value_or(std::string(kScreenTrack));
    // Picks come in seconds, as sceneJson gives them, while scenes and the timeline count
    // milliseconds: 12.3 becomes 12,300.
    pick.scene.fromMs = *from * 1000;
    pick.scene.toMs = *to * 1000;
    pick.from = p.at("from_s");
    pick.to = p.at("to_s");
    picks.push_back(std::move(pick));
  }
  return picks;
}

// Works in two passes: the picks of this recording become the new cut in one change, then the
// other picks are laid over it through add_recording. The second pass needs the first, because a
// clip's place is measured on the finished cut.
QCoro::Task<ToolValue> storyAssemble(ToolHost* host, ToolRegistry* registry, Json arguments, ToolCallContext call) {
  if (!registry) co_return Json::object();
  ProjectContext context = projectContext(*host, arguments, call);
  const std::vector<Pick> picks = picksOf(arguments);
  if (picks.empty()) throw ToolError(std::string(StoryBoardText::passPicks));
  // The nested calls below run as the assistant, not as the remote caller, so the caller's own
  // rule is applied here. One refused project throws before anything is changed.
  if (call.remote)
    for (const Pick& pick : picks) resolveProject(*host, Json{{"project", pick.scene.project}}, call);

  const double recordingMs = context.document.timeline.sourceDurationMs;
  std::vector<Scene> pieces;
  std::vector<std::optional<std::size_t>> pieceOf;  // per pick: its piece, if it made one
  for (const Pick& pick : picks) {
    // The empty entry comes before the checks that may skip the pick, so that pieceOf keeps the
    // same indexes as picks.
    pieceOf.emplace_back();
    if (!sameFolder(pick.scene.project, context.bundle.url)) continue;
    Scene piece = pick.scene;
    // Holds the pick inside the recording. With 60 s recorded, a pick from 58 to 65 s becomes 58
    // to 60 s and stays, while one from 59.95 to 65 s leaves 50 ms and is dropped.
    piece.fromMs = std::max(piece.fromMs, 0.0);
    piece.toMs = std::min(piece.toMs, recordingMs);
    if (!(piece.toMs > piece.fromMs + kShortestPieceMs)) continue;
    pieceOf.back() = pieces.size();
    pieces.push_back(std::move(piece));
  }
  // Thrown before changeProject, so picks that leave no piece don't empty the edit.
  if (pieces.empty()) throw ToolError(std::string(StoryBoardText::pickThisRecording));

  const std::string next = context.document.timeline.nextSegmentID();
  // The number is what follows the first character of the next id: "s12" would give 12. The new
  // segments are numbered from it.
  const int first = std::stoi(next.substr(1));
  std::vector<Timeline::Segment> segments = StoryBoard::segments(pieces, first);
  // Copied out now, because the context is moved into changeProject and the path is needed for the
  // clips afterwards.
  const fs::path project = context.bundle.url;
  // The picks become the cut; what lies on the tracks stays.
  std::vector<DocumentChange> changes{DocumentChange::SetSegments{segments}};
  auto cutting =
      changeProject(std::move(changes), std::move(context),
                    QString::fromUtf8(StoryBoardText::undoTitle.data(), qsizetype(StoryBoardText::undoTitle.size())));
  co_await std::move(cutting);

  // Where each new piece begins in the output, with the same indexes as segments.
  const std::vector<double> starts = Timeline::segmentStartsMs(segments);
  // The output time where the latest own piece of the story ends. It stays 0 until one has passed,
  // so other recordings picked first go to the start.
  double position = 0;
  int clips = 0;
  for (std::size_t i = 0; i < picks.size(); ++i) {
    if (sameFolder(picks[i].scene.project, project)) {
      if (const auto piece = pieceOf[i]) {
        const Timeline::Segment& s = segments[*piece];
        // Source time turns into output time by the speed. A piece that starts at 5,000 ms and
        // plays 8,000 to 14,000 ms at speed 2 lasts 3,000 ms, so the position becomes 8,000.
        position = starts[*piece] + (s.sourceEndMs - s.sourceStartMs) / s.speed;
      }
      continue;
    }
    Json clip{{"project", project.string()},
              {"recording", picks[i].scene.project},
              {"track", picks[i].scene.track},
              {"from_s", picks[i].from},
              {"to_s", picks[i].to},
              {"output_ms", std::max(position - 1, 0.0)},
              {"placement", "full"}};
    // Made by the assistant on this computer, in the edit session the cut was made in.
    ToolCallContext nested = ToolCallContext::assistant();
    nested.scratchSession = call.scratchSession;
    auto adding = registry->call("add_recording", std::move(clip), std::move(nested));
    const ToolResult added = co_await std::move(adding);
    // A clip that can't be added doesn't stop the others or take back the cut; it is missing from
    // the count in the answer.
    if (added.ok) ++clips;
  }
  // Made just to let the timeline work out the length of the new segments.
  Timeline cut;
  cut.segments = segments;
  co_return Json{
      {"pieces", segments.size()}, {"clipsFromOtherRecordings", clips}, {"seconds", tenths(cut.durationMs())}};
}

}  // namespace

bool isDroneClip(const fs::path& folder, std::span<const ProjectBundle> notIn) {
  // The folders already gathered are compared first, which spares reading the drone record of a
  // project that is left out anyway.
  if (std::ranges::any_of(notIn, [&](const ProjectBundle& b) { return sameFolder(b.url, folder); })) return false;
  return DroneClips::projectInfo(folder).has_value();
}

// Gathers the projects first and then reads them one after another. The named project leads the
// list, so its scenes also come first in the contact sheet.
QCoro::Task<std::vector<Scene>> storyBoardScenes(ToolHost& host, Json arguments, ToolCallContext call) {
  std::vector<ProjectBundle> list{resolveProject(host, arguments, call)};
  if (boolArgument(arguments, "library").value_or(false)) {
    // Comes before projects(), so the choice of the newest is made from a refreshed list.
    host.refreshLibrary();
    std::vector<ProjectSummary> projects = host.projects();
    std::ranges::stable_sort(projects, std::greater<>{}, &ProjectSummary::createdAt);
    // The limit counts places in the sorted library, not projects added. When the named project is
    // itself among the five newest, four others are looked at.
    for (std::size_t i = 0; i < projects.size() && i < StoryBoardText::newestRecordings; ++i) {
      const fs::path& url = projects[i].url;
      if (std::ranges::any_of(list, [&](const ProjectBundle& b) { return sameFolder(b.url, url); })) continue;
      if (reachable(host, url, call)) list.push_back(ProjectBundle{url});
    }
    // Here the limit counts clips added, and the whole library may be walked to find them. A drone
    // clip already taken as one of the newest is in the list, so it doesn't use up a place.
    std::size_t drones = 0;
    for (const ProjectSummary& p : projects) {
      if (drones == StoryBoardText::droneClips) break;
      if (!isDroneClip(p.url, list) || !reachable(host, p.url, call)) continue;
      list.push_back(ProjectBundle{p.url});
      ++drones;
    }
  }
  std::vector<Scene> out;
  for (const ProjectBundle& bundle : list) {
    auto indexing = currentFootageIndex(bundle);
    const FootageIndex index = co_await std::move(indexing);
    std::vector<Word> words;
    try {
      if (auto transcript = savedTranscript(bundle.url)) words = std::move(transcript->words);
    } catch (const std::exception&) {
      // Scenes without speech still have their pictures.
    }
    std::vector<Scene> scenes = StoryBoard::scenes(bundle.url.string(), index.frames, words,
                                                   StoryBoardText::screenPadMs, StoryBoardText::cameraPadMs);
    // Asked of each project in the list, so a drone clip that was named directly gets its move and
    // place too. The clip is classified once, and its scenes share the result.
    if (auto info = DroneClips::projectInfo(bundle.url)) {
      auto classifying = droneMoveOf(bundle.url, std::move(*info));
      const auto [move, place] = co_await std::move(classifying);
      for (Scene& scene : scenes) {
        scene.move = move;
        scene.place = place;
      }
    }
    for (Scene& scene : scenes) out.push_back(std::move(scene));
  }
  co_return out;
}

FootageIndex::WordSimilarity storyBoardWordDistance() { return cachedWordDistances(); }

std::vector<std::string> storyBoardLabelWords(const std::vector<Scene>& scenes) {
  // The set sorts the words and drops repeats, so the same scenes give the same list whatever
  // their order.
  std::set<std::string> words;
  for (const Scene& scene : scenes)
    for (const std::string& label : scene.labels) {
      std::size_t start = 0;
      // "traffic_light" gives "traffic" and "light"; the empty part in "a__b" is dropped. After
      // the last part, end is the label's size and start goes one past it, which ends the loop.
      while (start <= label.size()) {
        const std::size_t end = std::min(label.find('_', start), label.size());
        if (end > start) words.insert(label.substr(start, end - start));
        start = end + 1;
      }
    }
  return {words.begin(), words.end()};
}

std::vector<AgentTool> storyBoardTools(ToolHost& host, ToolRegistry& registry,
                                       std::function<std::optional<DecisionClient>()> decisionClient) {
  // The tools keep plain pointers to the host and the registry, so both must outlive them.
  ToolHost* h = &host;
  AgentTool board;
  board.name = "story_board";
  board.heavy = true;
  board.title = "Story Board: scenes for each beat";
  board.description =
      "Paper edit from the person's own footage. Give the story as `beats` (one line each, e.g. \"Hook: agents on "
      "your computer\", \"Show the dashboard\", \"Wrap up\") and get, for each, the best-matching scenes from the "
      "recording (or `library` true: the 5 newest recordings and the person's drone clips), matched by the words on "
      "screen, what the camera shows and what was said then; a beat asking for an aerial (\"drone\", \"aerial\", "
      "\"establishing\", a move like \"reveal\" or \"orbit\") ranks drone clips by how well their move fits "
      "(drone_move, place). With no beats: the recording as scene cards (a contact sheet). Each scene: project, "
      "track, from_s, to_s, title, why it matched. Then story_assemble with the picks.";
  board.declare({
      param::project(),
      param::strings("beats", "The story, one line per beat"),
      param::boolean("library", "Search the 5 newest recordings too").defaultsTo(false),
      param::integer("per_beat", "Candidates per beat")
          .range(kFewestPerBeat, kMostPerBeat)
          .clamped()
          .defaultsTo(kDefaultPerBeat),
  });
  board.readOnly = true;
  board.remote = true;
  // The lambda isn't a coroutine itself. It hands its captures over as parameters, which the
  // coroutine keeps, so a running call doesn't depend on the lambda.
  board.run = [h, decisionClient](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return storyBoard(h, decisionClient, std::move(arguments), std::move(call));
  };

  AgentTool assemble;
  assemble.name = "story_assemble";
  assemble.title = "Story Board: build the edit";
  assemble.description =
      "Build the edit from Story Board picks, in story order (one undo step): `picks` [{project, from_s, to_s, "
      "track}] from story_board. Picks from this recording become the edit's pieces in that order (the rest is cut); "
      "picks from other recordings come in as clips over the edit at their place in the story.";
  assemble.declare({
      param::project(),
      param::list("picks", "In story order",
                  Json{{"type", "object"}, {"description", "{project, from_s, to_s, track}"}})
          .needed()
          .whenMissing(std::string(StoryBoardText::passPicks)),
  });
  // Unlike story_board, this one changes the project.
  assemble.readOnly = false;
  assemble.remote = true;
  assemble.run = [h, r = &registry](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return storyAssemble(h, r, std::move(arguments), std::move(call));
  };
  return {std::move(board), std::move(assemble)};
}

}  // namespace brevanto
