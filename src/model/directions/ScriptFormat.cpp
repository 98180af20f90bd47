/*
 * Holds the built-in script formats as one fixed table and serves it three ways: whole, by id, or
 * flattened into a sentence for a model's prompt. Both lookup and prompt text read the table
 * through all(), so a row added there reaches both. JSON conversion is separate and goes through a
 * single field list, which keeps reading and writing on the same keys.
 */
#include "model/directions/ScriptFormat.h"

#include <tuple>

#include "foundation/Json.h"
#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

const auto kFormatFields = std::tuple{
    field("id", &ScriptFormat::id),
    field("title", &ScriptFormat::title),
    field("bestFor", &ScriptFormat::bestFor),
    field("shape", &ScriptFormat::shape),
};

}  // namespace

ScriptFormat ScriptFormat::fromJson(const Json& j) { return decodeFields<ScriptFormat>(j, kFormatFields); }
Json ScriptFormat::toJson() const { return encodeFields(*this, kFormatFields); }

// The list is built on the first call and shared afterwards, so the reference stays good until
// static objects are destroyed at exit.
const std::vector<ScriptFormat>& ScriptFormat::all() {
  // Each row fills id, title, bestFor and shape by position. All four are strings, so a swapped
  // pair or a reordered struct still compiles and puts text in the wrong member.
  static const std::vector<ScriptFormat> list{
      {"pas", "Problem → Solve", "launches, short ads",
       "the problem, why it hurts (agitate), the solution shown working, call to action"},
      {"bab", "Before → After", "feature explainers, testimonials",
       "life before, life after, the bridge (how it gets you there)"},
      {"abt", "And, But, Therefore", "almost anything with a point to make",
       "the setup (X and Y), the turn (but Z), the consequence (therefore W)"},
      {"story", "Story", "founder stories, 2–5 min talking heads",
       "every day… until one day… because of that… until finally… and now; the person's own story as [fill: …] "
       "blanks"},
      {"myth", "Myth → Truth", "opinion pieces, talking heads",
       "the common belief, why it's wrong, the real rule, one example"},
      {"eli5", "Explain like I'm 5", "concepts, how something works",
       "the question, an everyday analogy, where the analogy stops fitting, the real mechanism"},
      {"three", "Rule of three", "30–90 s tips, listicles",
       "the count in the hook, three items with the strongest last, a callback to the hook"},
      {"outcome", "Result first", "tutorials, how-tos",
       "show the finished result, numbered steps, a recap, the next step"},
      {"cold-open", "Cold open", "stories, launches, anything with a dramatic moment",
       "open in the middle of the most striking moment with no setup, then rewind (\"three weeks earlier…\" or "
       "\"here's how we got here\"), build back to that moment, and go past it to what it meant"},
      {"series", "Series part", "multi-part tutorials, build-in-public updates",
       "a one-line recap of the last part, this part's single goal, the work, and a cliffhanger: an open question the "
       "next part answers"},
      {"archive", "Found footage", "artsy ads, essays, launches with a point of view",
       "a hook over an old shot that mirrors today's problem, then and now told through archival shots as visual "
       "metaphors (a typing pool for busywork, a switchboard for scattered tools), the product as the turn, a closing "
       "shot that rhymes with the first; an archive note on most lines"},
  };
  return list;
}

// Matches the id exactly, case included: "pas" finds a format, while "PAS" or the title "Story"
// gives nullopt. The result is a copy, so changing it leaves the shared list alone.
std::optional<ScriptFormat> ScriptFormat::find(std::string_view id) {
  for (const auto& format : all())
    if (format.id == id) return format;
  return std::nullopt;
}

// Ids and bestFor are left out, so a reply to this line names a title, which find() does not look
// up.
std::string ScriptFormat::promptLine() {
  std::string line = "Format: pick the one that fits and say which in a few words: ";
  bool first = true;
  for (const auto& format : all()) {
    // The separator goes before every entry but the first, so none trails before the final full
    // stop. Some shapes contain "; " or brackets themselves, so the finished line can't be split
    // back into formats on those marks.
    if (!first) line += "; ";
    first = false;
    line += format.title + " (" + format.shape + ")";
  }
  return line + ".";
}

}  // namespace brevanto
