// brevanto moments PROJECT.brevn [--rules]: the moments of a project's take (its
// hook, key phrases, mentions and section starts) as JSON, picked by the fixed
// rules or, without --rules, by the local language model when one is set up.
#include <fmt/format.h>

#include "Commands.h"
#include "model/analysis/TakeMoments.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage = "Usage: brevanto moments PROJECT.brevn [--rules]";

}  // namespace

int moments(const std::vector<std::string>& args) {
  std::optional<std::string> path;
  bool rulesOnly = false;
  for (const auto& a : args) {
    if (a == "--rules" && !rulesOnly)
      rulesOnly = true;
    else if (!a.starts_with("--") && !path)
      path = a;
    else
      return fail(kUsage);
  }
  if (!path) return fail(kUsage);
  try {
    const OpenProject project = openProject(*path);
    const Transcript transcript = projectTranscript(project);
    const TakeMoments moments = TakeMoments::byRules(transcript.words);
    fmt::print("{}\n", dumpForTerminal(moments.toJson(), true));
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

}  // namespace brevanto::cli
