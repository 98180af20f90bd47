// brevanto plan-layouts PLAN.json DIRECTION.json [--vertical]: a video plan with the
// layouts of its storyboard's beats filled in from a direction's beat template,
// printed as JSON; the files are not changed.
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "Commands.h"
#include "model/directions/Direction.h"
#include "model/plans/VideoPlan.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage = "Usage: brevanto plan-layouts PLAN.json DIRECTION.json [--vertical]";
constexpr std::string_view kStoryboardKey = "storyboard";

}  // namespace

int planLayouts(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  bool vertical = false;
  for (const auto& a : args) {
    if (a == "--vertical")
      vertical = true;
    else
      files.push_back(a);
  }
  if (files.size() != 2) return fail(kUsage);
  std::string out;
  try {
    Json plan = readJsonFile(files[0]);
    const Direction direction = readRecordFile<Direction>(files[1]);
    Storyboard storyboard;
    try {
      storyboard = readRequired<Storyboard>(plan, kStoryboardKey);
    } catch (const JsonError& e) {
      throw Error(fmt::format("{}: {}", files[0], e.what()));
    }
    // The plan's other keys stay as they were read.
    plan[std::string(kStoryboardKey)] = storyboard.applyingDirectionLayouts(direction, vertical).toJson();
    out = dumpForTerminal(plan, true);
  } catch (const Error& e) {
    return fail(e.what());
  }
  std::fputs(out.c_str(), stdout);
  std::fputs("\n", stdout);
  return 0;
}

}  // namespace brevanto::cli
