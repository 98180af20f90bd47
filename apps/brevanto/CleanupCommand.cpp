// brevanto cleanup PROJECT.brevn: what the clean-up review finds in a project with
// the editor's options (fillers, pauses over 600 ms, the take's hook and key phrases
// kept): the filler and repeat hits,
// the proposed cuts with their context and keep rules, and the cut list that the
// proposals ticked at first would apply (as operations for brevanto apply).
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Commands.h"
#include "model/edit/CleanupReview.h"
#include "model/edit/CleanupSuggestions.h"

namespace brevanto::cli {

namespace {

std::string seconds(double ms) { return fmt::format("{:.2f} s", ms / 1000); }

// The words of a hit as the person counts them, from 1.
std::string wordSpan(const CleanupHit& hit) {
  if (hit.to - hit.from == 1) return fmt::format("word {}", hit.from + 1);
  return fmt::format("words {}-{}", hit.from + 1, hit.to);
}

}  // namespace

int cleanup(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("Usage: brevanto cleanup PROJECT.brevn");
  try {
    const OpenProject project = openProject(args[0]);
    const EditDocument edit = readEdit(project);
    const Transcript transcript = projectTranscript(project);
    const auto& words = transcript.words;
    const std::optional<std::string_view> locale =
        transcript.locale.empty() ? std::nullopt : std::optional<std::string_view>(transcript.locale);

    std::string out = fmt::format("Project: {} ({} words, {})\n", printable(project.bundle.name()), words.size(),
                                  transcript.locale.empty() ? "no language" : printable(transcript.locale));

    const auto hits = CleanupReview::hits(words, locale);
    out += fmt::format("\nHits: {}\n", hits.size());
    for (const auto& hit : hits)
      out +=
          fmt::format("  {:<8} at {:>9}  {:<12} \"{}\"\n", toText(hit.kind),
                      seconds(words[static_cast<std::size_t>(hit.from)].startMs), wordSpan(hit), printable(hit.text));

    const auto cuts = CleanupReview::findCuts(words, edit.timeline, locale, cleanupOptions(words));
    out += fmt::format("\nProposed cuts: {}\n", cuts.size());
    for (const auto& cut : cuts) {
      out += fmt::format("  {:>3}. {:<12} {} to {}  {}\n", cut.id, toText(cut.reason), seconds(cut.fromMs),
                         seconds(cut.toMs), printable(cut.text));
      out += fmt::format("       {}\n", printable(cut.context));
      if (cut.protectedBy) out += fmt::format("       kept: {}\n", printable(*cut.protectedBy));
    }

    std::vector<CleanupCut> ticked;
    const auto chosen = CleanupCut::unprotected(cuts);
    for (const auto& cut : cuts)
      if (chosen.contains(cut.id)) ticked.push_back(cut);
    Json ops = Json::array();
    for (const auto& op : CleanupCut::mergedRanges(ticked)) ops.push_back(op.toJson());
    out += fmt::format("\nCut list ({} of the proposals):\n{}\n", ticked.size(), dumpForTerminal(ops, true));
    std::fputs(out.c_str(), stdout);
    return 0;
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
}

}  // namespace brevanto::cli
