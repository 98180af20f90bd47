// cut_to_beat: every cut of the edit moved onto the nearest beat of its music,
// within a tolerance. The music's beats are kept beside the music file (its name
// with "beats.json" for the extension) and analysed only when that file is missing
// or unreadable.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "assistant/AgentTool.h"
#include "audio/Beats.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "platform/async/OffMainThread.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoMusic = "There's no music to cut to. Add some with add_music.";
constexpr const char* kNoSteadyBeat = "The music doesn't have a steady enough beat to cut to.";
constexpr double kLeastConfidence = 0.15;
constexpr double kDefaultToleranceMs = 120;
// A side file holds at most a few thousand beats.
constexpr std::size_t kLargestSideFile = 1024 * 1024;

struct Music {
  TrackItem item;
  double startMs = 0;  // edit time
  fs::path file;
};

// The music the edit's cuts follow: the item filling the edit on the first music
// track, else that track's first item, with where it starts in the edit.
Music musicOf(const ProjectContext& context) {
  const Timeline& timeline = context.document.timeline;
  const auto track = std::ranges::find(timeline.tracks, Track::Kind::music, &Track::kind);
  if (track == timeline.tracks.end() || track->items.empty()) throw ToolError(kNoMusic);
  const TrackItem item = context.document.musicItem().value_or(track->items.front());
  const std::optional<double> start =
      item.anchor.isSource() ? timeline.outputMs(item.anchor.ms) : std::optional<double>(item.anchor.ms);
  if (!start) throw ToolError(kNoMusic);
  // A path that leaves the project is not read, nor written beside.
  const auto file = EditDocument::resolveMediaPath(item.file, context.bundle.url);
  if (!file) throw ToolError(kNoMusic);
  return Music{item, *start, *file};
}

// The shortest music the analysis gives beats for; a side file claiming less was
// not written by it, and laying such a grid again and again over a looping item
// would never end.
constexpr double kShortestMusicMs = 1000.0 * Beats::kFewestFrames / Beats::kFramesPerSecond;
// The most beat times laid over an edit: one every 20 ms of a ten-hour edit.
constexpr std::size_t kMostEditBeats = 1'800'000;

// The beats kept beside the music, when they read as the analysis writes them: a
// finite length no shorter than the analysis reads, at most its number of beats,
// each a finite time.
std::optional<Beats> storedBeats(const fs::path& side, const fs::path& bundle) {
  std::optional<Beats> beats;
  try {
    beats = Beats::fromJson(parseJson(readFile(side, ReadBounds(kLargestSideFile, bundle))));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const bool sound = std::isfinite(beats->durationMs) && beats->durationMs >= kShortestMusicMs &&
                     std::isfinite(beats->bpm) && std::isfinite(beats->confidence) &&
                     beats->beats.size() <= Beats::kMostBeats &&
                     std::ranges::all_of(beats->beats, [](double b) { return std::isfinite(b); });
  return sound ? beats : std::nullopt;
}

// The music's beats in edit time: once from where the music starts, or repeated
// every length of the music while a looping or edit-filling item goes on.
std::vector<double> editBeats(const Beats& beats, const Music& music, double editMs) {
  const double period = std::max(1.0, beats.durationMs);
  const bool repeats = music.item.loops || music.item.fillsEdit;
  std::vector<double> out;
  for (int pass = 0;; ++pass) {
    const double passStart = music.startMs + pass * period;
    if (editMs <= passStart - music.item.inMs) break;
    for (double b : beats.beats) {
      const double t = b + passStart - music.item.inMs;
      if (t >= music.startMs && t <= editMs) out.push_back(t);
    }
    if (!repeats || out.size() >= kMostEditBeats) break;
  }
  return out;
}

QCoro::Task<ToolValue> cutToBeat(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  Music music = musicOf(context);
  const fs::path side = fs::path(music.file).replace_extension("beats.json");
  std::optional<Beats> beats = storedBeats(side, context.bundle.url);
  const bool analysed = !beats;
  if (analysed) {
    // Returned, not thrown: an exception rethrown into a coroutine was freed twice
    // (seen with GCC 12).
    auto work = [file = music.file]() -> std::pair<std::optional<Beats>, std::string> {
      try {
        return {Beats::analyse(file), {}};
      } catch (const std::exception& e) {
        return {std::nullopt, e.what()};
      }
    };
    auto analysis = co_await offMainThread(std::move(work));
    if (!analysis.second.empty()) throw ToolError(analysis.second);
    beats = std::move(analysis.first);
    if (!beats) throw ToolError(kNoSteadyBeat);
    try {
      writeFileAtomically(side, beats->toJson().dump());
    } catch (const Error&) {
      // The analysis is simply made again next time.
    }
  }
  if (beats->confidence < kLeastConfidence) throw ToolError(kNoSteadyBeat);
  if (analysed) {
    // The person may have edited while the music was analysed.
    context = projectContext(host, arguments, call);
    music = musicOf(context);
  }

  const Timeline& timeline = context.document.timeline;
  const std::vector<double> beatTimes = editBeats(*beats, music, timeline.durationMs());
  const double tolerance = doubleArgument(arguments, "tolerance_ms").value_or(kDefaultToleranceMs);
  Timeline::BeatSnap snapped = timeline.snapCutsToBeats(beatTimes, tolerance);
  const std::size_t cuts = timeline.segments.empty() ? 0 : timeline.segments.size() - 1;
  if (snapped.moved > 0) {
    EditDocument document = context.document;
    document.timeline = std::move(snapped.timeline);
    std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
    co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Cut to Beat"));
  }
  Json answer{{"bpm", beats->bpm}, {"confidence", beats->confidence}, {"cutsMoved", snapped.moved}, {"cuts", cuts}};
  co_return answer;
}

}  // namespace

AgentTool cutToBeatTool(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool tool = editingTool(
      "cut_to_beat", "Cut to the beat",
      "Move each cut onto the nearest beat of the music (within `tolerance_ms`, default 120) by trimming the end of "
      "the segment before it. Needs music with a steady beat (add_music first).",
      {
          param::project(),
          param::number("tolerance_ms", "How far a cut may move").defaultsTo(kDefaultToleranceMs),
      });
  tool.run = [h](Json arguments, ToolCallContext call) { return cutToBeat(*h, std::move(arguments), std::move(call)); };
  return tool;
}

}  // namespace brevanto
