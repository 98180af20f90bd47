/*
 * Ties timeline items to spoken words. One function turns a requested word into a source-time
 * anchor, the other goes the opposite way and lists the words said during an item that already has
 * such an anchor.
 */
#include "tools/WordAnchors.h"

#include <cmath>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "foundation/StoredJson.h"
#include "model/timeline/Timemap.h"
#include "tools/ProjectContext.h"

namespace brevanto::WordAnchors {

std::optional<Anchor> sourceMsAtWord(const Json& arguments, const ProjectContext& context) {
  const std::optional<std::string> wanted = stringArgument(arguments, "at_word");
  if (!wanted) return std::nullopt;
  // Tested only once a word was asked for, so calls without `at_word` still work in a project that
  // has no transcript.
  if (!context.transcript || context.transcript->words.empty()) throw ToolError(std::string(kNoTranscript));
  const auto& words = context.transcript->words;
  const auto index = Timemap::wordIndex(*wanted, words);
  if (!index) throw ToolError("\u201C" + *wanted + "\u201D isn't said that often in this take (see get_transcript).");
  return Anchor::source(words[*index].startMs);
}

void attachWords(TrackItem& item, const std::optional<Transcript>& transcript) {
  // Word starts are source times, so they can be compared only with a source anchor.
  if (!item.anchor.isSource() || !transcript) return;
  const double from = item.anchor.ms, to = item.anchor.ms + item.durationMs;
  Json said = Json::array();
  // With an anchor at 2000 ms, a word starting at 3250 ms gets t = 1.25; one starting exactly at
  // `to` is left out.
  for (const Word& word : transcript->words)
    if (word.startMs >= from && word.startMs < to)
      said.push_back({{"text", word.text}, {"t", std::round(word.startMs - from) / 1000}});
  if (said.empty()) return;
  if (!item.variables) item.variables.emplace();
  item.variables->insert_or_assign(std::string(kWordsVariable), StoredJson(std::move(said)));
}

}  // namespace brevanto::WordAnchors
