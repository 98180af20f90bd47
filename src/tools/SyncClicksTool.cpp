// sync_clicks: a screen clip on an overlay track re-timed so that each of its
// clicks is seen as the word describing it is said, or played at normal speed
// again.
#include <cmath>
#include <string>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "model/edit/DraftRetime.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

namespace {

constexpr std::string_view kSilentNote = "The clip now plays silently; look_at_frames at the words to check.";
// Serves both a missing transcript and a clip whose anchor falls in a part that was cut.
constexpr std::string_view kNoMoment = "No transcript yet, or the clip's moment is cut.";

// The elements of a list when every one is a number (not a boolean); else none.
std::vector<double> numberList(const Json& arguments, std::string_view key) {
  // One bad element empties the whole list instead of being skipped. Clicks and words pair by
  // position, so dropping the middle of [1.5, "x", 3] would shift 3 onto the wrong word; the empty
  // list is refused by syncClicks.
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_array()) return {};
  std::vector<double> out;
  for (const Json& element : *it) {
    if (!element.is_number()) return {};
    out.push_back(element.get<double>());
  }
  return out;
}

// The elements of a list when every one is a string; else none.
std::vector<std::string> wordList(const Json& arguments, std::string_view key) {
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_array()) return {};
  std::vector<std::string> out;
  for (const Json& element : *it) {
    if (!element.is_string()) return {};
    out.push_back(element.get<std::string>());
  }
  return out;
}

// Carries the whole edited item, so callers finish changing their copy before passing it in.
std::vector<DocumentChange> itemChange(TrackItem item) {
  std::vector<DocumentChange> changes;
  changes.push_back(DocumentChange::SetItem{std::move(item)});
  return changes;
}

// Drops the fraction for the answer only, 1999.9 becoming 1999; the item keeps its exact duration.
std::int64_t wholeMs(double ms) { return static_cast<std::int64_t>(std::trunc(ms)); }

QCoro::Task<ToolValue> syncClicks(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const std::string id = stringArgument(arguments, "item").value_or("");
  const Timeline& timeline = context.document.timeline;
  // The inner break leaves only one track's items, so the outer loop checks `found` again to stop
  // at the first match.
  const TrackItem* found = nullptr;
  for (const Track& track : timeline.tracks) {
    for (const TrackItem& item : track.items)
      if (item.id == id) {
        found = &item;
        break;
      }
    if (found) break;
  }
  if (!found) throw ToolError("No item " + id + "; see get_project.");
  if (found->kind != TrackItem::Kind::video) throw ToolError(id + " isn't a video clip.");
  // A copy, because `found` points into the context's document, which is moved away when the
  // change is made.
  TrackItem item = *found;
  // The media left after the in point: 10000 ms of media entered at 2500 leaves 7500. An in point
  // beyond the end gives 0, not a negative length.
  const double mediaMs = std::max(0.0, item.mediaDurationMs.value_or(item.durationMs) - item.inMs);

  // Handled before the clicks, words and transcript are checked, since going back to normal speed
  // needs none of them.
  if (boolArgument(arguments, "clear").value_or(false)) {
    // The last point's `to` is the clip time reached, which is also its length at normal speed: a
    // warp ending at from 6000, to 9000 makes the clip 9000 ms long again. It must be read before
    // the warp is reset.
    if (item.warp && !item.warp->points.empty()) item.durationMs = item.warp->points.back().to;
    item.warp.reset();
    // Kept aside because the item is moved into the change before the answer is built.
    const double duration = item.durationMs;
    co_await changeProject(itemChange(std::move(item)), std::move(context), QString::fromLatin1("Normal Speed"));
    Json answer{{"item", id}, {"durationMs", wholeMs(duration)}};
    co_return answer;
  }

  std::vector<double> clicksMs = numberList(arguments, "clicks_s");
  for (double& click : clicksMs) click *= 1000;
  const std::vector<std::string> words = wordList(arguments, "words");
  if (clicksMs.empty() || clicksMs.size() != words.size())
    throw ToolError("Pass `clicks_s` and `words`, one word per click.");
  if (!context.transcript) throw ToolError(std::string(kNoMoment));

  std::optional<double> start = item.anchor.ms;
  // A source anchor is a time in the recording and has to be mapped through the cuts; it has no
  // output time when that moment is cut. Other anchors are used as output times directly.
  if (item.anchor.isSource()) start = timeline.outputMs(item.anchor.ms);
  if (!start) throw ToolError(std::string(kNoMoment));
  std::vector<double> targetsMs;
  const std::vector<Word>& spoken = context.transcript->words;
  for (const std::string& word : words) {
    const auto index = Timemap::wordIndex(word, spoken);
    // A word that isn't found and a word whose start was cut out end in the same error, because
    // neither can be heard in the edit.
    const auto at = index ? timeline.outputMs(spoken[*index].startMs) : std::nullopt;
    if (!at) throw ToolError("\u201C" + word + "\u201D isn't said in the edit (see get_transcript).");
    // Targets count from the clip's start, as the clicks do: a word heard at 12000 with the clip
    // starting at 9000 gives 3000.
    targetsMs.push_back(*at - *start);
  }

  const auto warp = DraftRetime::clickWarp(clicksMs, targetsMs, mediaMs);
  if (!warp) throw ToolError("No click inside the clip lands after its start.");
  item.warp = Timemap{warp->points};
  // `from` is the time on the output side, so the last one is the re-timed length; clearing reads
  // `to` from the same point instead.
  item.durationMs = warp->points.back().from;
  const double duration = item.durationMs;
  co_await changeProject(itemChange(std::move(item)), std::move(context), QString::fromLatin1("Sync Clicks"));
  Json misses = Json::array();
  // Rounded to whole milliseconds, in the order clickWarp reports them.
  for (const double miss : warp->missesMs) misses.push_back(static_cast<std::int64_t>(std::round(miss)));
  Json answer{{"item", id}, {"durationMs", wholeMs(duration)}, {"misses_ms", std::move(misses)}};
  answer["note"] = std::string(kSilentNote);
  co_return answer;
}

}  // namespace

std::vector<AgentTool> draftClickTools(ToolHost& host) {
  ToolHost* h = &host;
  // Only `item` is marked as needed: a `clear` call has no clicks or words, so the handler itself
  // demands them for a sync.
  AgentTool tool = editingTool(
      "sync_clicks", "Land clicks on words",
      "Re-time a screen clip on an overlay track (a walkthrough added with add_recording or add_clip) so its clicks "
      "happen as the words describing them are said: `item` (the clip's id), `clicks_s` (seconds into the clip, "
      "from its in point, of each click: for a clip from another recording, that recording's get_clicks "
      "times minus the clip's from_s), `words` (the word each click belongs to, same order: \"export\", \"save#2\"). "
      "Speeds between clicks stay within 0.5–2.2×; a click that can't reach its word that way lands as close as it "
      "can (reported in `misses_ms`). The clip plays silently once re-timed. `clear: true` puts it back to normal "
      "speed.",
      {param::project(), param::string("item", "The clip's id").needed(),
       param::numbers("clicks_s", "Seconds into the clip of each click"),
       param::strings("words", "The word each click belongs to"), param::boolean("clear", "Back to normal speed")});
  // Holds a pointer to the host, which must outlive the tool; the arguments move into the
  // coroutine's own frame.
  tool.run = [h](Json arguments, ToolCallContext call) {
    return syncClicks(*h, std::move(arguments), std::move(call));
  };
  return {tool};
}

}  // namespace brevanto
