// cut_to_beat: every cut of the edit moved onto the nearest beat of its music,
// within a tolerance. The music's beats are kept beside the music file (its name
// with "beats.json" for the extension) and analysed only when that file is missing
// or unreadable.
#include <algorithm>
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

std::optional<Beats> storedBeats(const fs::path& side) {
  try {
    return Beats::fromJson(parseJson(readFile(side)));
  } catch (const Error&) {
    return std::nullopt;
  }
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
    if (!repeats) break;
  }
  return out;
}

QCoro::Task<ToolValue> cutToBeat(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  Music music = musicOf(context);
  const fs::path side = fs::path(music.file).replace_extension("beats.json");
  std::optional<Beats> beats = storedBeats(side);
  const bool analysed = !beats;
  if (analysed) {
    auto work = [file = music.file] { return Beats::analyse(file); };
    beats = co_await offMainThread(std::move(work));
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
          param::number("tolerance_ms", "How far a cut may move (default 120)").defaultsTo(kDefaultToleranceMs),
      });
  tool.run = [h](Json arguments, ToolCallContext call) { return cutToBeat(*h, std::move(arguments), std::move(call)); };
  return tool;
}

}  // namespace brevanto
