// brevanto versions PROJECT.brevn: the saved versions of a project's edit, newest first.
// brevanto versions PROJECT.brevn combine ID:FROM-TO... [--name N]: a new version made
// of stretches of saved ones, in play order.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "Commands.h"
#include "model/edit/EditVersion.h"
#include "model/planning/VersionCombine.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage = "Usage: brevanto versions PROJECT.brevn";
constexpr const char* kCombineUsage = "Usage: brevanto versions PROJECT.brevn combine ID:FROM-TO... [--name N]";

// A non-negative count of milliseconds, written whole or with a fraction.
std::optional<double> milliseconds(const std::string& text) {
  // Checked before strtod, which would itself accept leading spaces, a sign, "inf" or "nan"; an
  // empty text stops here too.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.'))
    return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The number must take up the whole text, so "12ms" is refused, and so is a lone "." because
  // strtod converts nothing. "1e999" overflows to infinity and fails the isfinite test.
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// "ID:FROM-TO", the version's id or name before the last colon; TO may be left out
// for the version's end.
std::optional<VersionCombine::Stretch> stretch(const std::string& text) {
  // Splitting at the last colon lets a version's name hold colons itself: "Take 2: final:0-1500"
  // gives "Take 2: final", 0 and 1500. A text with nothing before that colon is refused.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const std::string range = text.substr(colon + 1);
  const auto dash = range.find('-');
  if (dash == std::string::npos) return std::nullopt;
  const auto from = milliseconds(range.substr(0, dash));
  const std::string toText = range.substr(dash + 1);
  const auto to = milliseconds(toText);
  // milliseconds gives nullopt both for an empty TO and for a malformed one, so the text itself
  // tells them apart: "a:500-" passes with no end, "a:500-x" is refused. Whether FROM comes before
  // TO is not checked here.
  if (!from || (!toText.empty() && !to)) return std::nullopt;
  return VersionCombine::Stretch{text.substr(0, colon), *from, to};
}

int list(const std::string& path) {
  ProjectBundle bundle;
  try {
    bundle = projectFolder(path);
  } catch (const Error& e) {
    return fail(e.what());
  }

  const auto all = EditVersion::list(bundle.url);
  std::string out = fmt::format("Project:  {}\n", printable(bundle.name()));
  if (all.empty()) {
    out += "Versions: none\n";
  } else {
    out += fmt::format("Versions: {}\n", all.size());
    for (const auto& v : all)
      out += fmt::format("  {}  {}  \"{}\"  {}\n", printable(v.id), encodeInternetDate(v.createdAt), printable(v.name),
                         v.summary());
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

int combine(const std::vector<std::string>& args) {
  std::vector<VersionCombine::Stretch> stretches;
  std::string name;
  // The project and the word "combine" fill the first two places. Stretches keep the order they
  // are typed in, and --name may stand anywhere among them; if repeated, the last one wins.
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--name") {
      if (i + 1 >= args.size()) return fail(kCombineUsage);
      name = args[++i];
      continue;
    }
    const auto part = stretch(args[i]);
    if (!part)
      return fail(fmt::format(
          "\"{}\" is not a stretch: write ID:FROM-TO, the version's id or name and milliseconds of its edit.",
          printable(args[i])));
    stretches.push_back(*part);
  }
  // Reached with a --name alone or with nothing after "combine"; the project has not been opened
  // yet.
  if (stretches.empty()) return fail(kCombineUsage);
  // Filled inside the try and printed after it, so a failed combine leaves standard output empty.
  std::string out;
  try {
    const ProjectBundle bundle = projectFolder(args[0]);
    const auto saved = VersionCombine::combineSaved(stretches, name, bundle.url);
    std::string labels;
    for (std::size_t i = 0; i < saved.labels.size(); ++i) labels += (i ? ", then " : "") + saved.labels[i];
    out = fmt::format("Combined {} into one edit ({}), saved as \"{}\" ({}).\n", printable(labels),
                      saved.version.summary(), printable(saved.version.name), saved.version.id);
  } catch (const Error& e) {
    return fail(e.what());
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

int versions(const std::vector<std::string>& args) {
  if (args.size() == 1) return list(args[0]);
  // "combine" without stretches still goes to combine, which answers with its own usage line
  // rather than the general one.
  if (args.size() >= 2 && args[1] == "combine") return combine(args);
  return fail(kUsage);
}

}  // namespace brevanto::cli
