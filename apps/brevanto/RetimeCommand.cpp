// brevanto retime DRAFT.brevn TAKE.brevn: the edit made on a draft reading of a script
// moved onto a take of it, saved as the take's edit (merged with whatever was saved
// there meanwhile), with what had to be guessed.
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "Commands.h"
#include "model/edit/DraftRetime.h"
#include "model/edit/ProjectEdit.h"

namespace brevanto::cli {

namespace {

// Opens both projects, passes the draft's edit and the two word lists to DraftRetime, and hands
// the result to ProjectEdit for the take alone. The report is gathered in a string and printed
// last, so a failure at any earlier step gives one error and nothing on stdout.
constexpr const char* kUsage = "Usage: brevanto retime DRAFT.brevn TAKE.brevn";

std::string counted(std::size_t n, const char* one, const char* many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

int retime(const std::vector<std::string>& args) {
  if (args.size() != 2) return fail(kUsage);
  std::string out;
  try {
    const OpenProject draft = openProject(args[0]);
    const OpenProject take = openProject(args[1]);
    const EditDocument drafted = readEdit(draft);
    const Transcript draftWords = projectTranscript(draft);
    const Transcript takeWords = projectTranscript(take);
    DraftRetime::Result result;
    try {
      // The limit is the take's length times 1000, since timelines count in milliseconds: a
      // duration of 12.5 becomes 12500.
      result = DraftRetime::retime(drafted, draftWords.words, takeWords.words, take.manifest.duration * 1000);
    } catch (const Error& e) {
      // Prefixed with the take's argument, because the error's own text need not say which of the
      // two projects it concerns.
      throw Error(fmt::format("{}: {}", args[1], e.what()));
    }
    // The callback ignores the document it is offered and returns the re-timed one. The counts
    // below come from what was saved, which can differ from that result.
    const auto saved =
        ProjectEdit::replace(take.bundle.url, take.manifest, [&](const EditDocument&) { return result.document; });
    const Timeline& t = saved.document.timeline;
    std::size_t items = 0;
    for (const auto& track : t.tracks) items += track.items.size();
    out = fmt::format("Re-timed {} onto {}: {}, {}, {}, {}.\n", printable(args[0]), printable(args[1]),
                      counted(t.segments.size(), "segment", "segments"), counted(t.zooms.size(), "zoom", "zooms"),
                      counted(items, "item", "items"), counted(t.markers.size(), "marker", "markers"));
    if (!saved.note.empty()) out += printable(saved.note, kLongestSentence) + "\n";
    for (const auto& warning : result.warnings) out += "Warning: " + printable(warning, kLongestSentence) + "\n";
    if (!result.unmatchedWords.empty()) {
      std::string words;
      for (const auto& w : result.unmatchedWords) words += (words.empty() ? "" : ", ") + ("\"" + printable(w) + "\"");
      out += "Unmatched words: " + words + "\n";
    }
  } catch (const Error& e) {
    return fail(e.what());
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace brevanto::cli
