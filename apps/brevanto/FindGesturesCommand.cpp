// brevanto find-gestures PROJECT.brevn: the hand gestures (pointing, an open palm,
// counting on fingers) in the take's camera recording over the parts the edit
// keeps, one line each.
#include <fmt/format.h>

#include "Commands.h"
#include "recorded/HandGestures.h"

namespace brevanto::cli {

namespace {

// Runs the hand pose detector over the camera recording and prints each gesture found. The edit
// only supplies the stretches to search; times given and printed are those of the source, not of
// the edit.
constexpr const char* kUsage = "Usage: brevanto find-gestures PROJECT.brevn";

std::string_view kindName(GestureFinder::Kind kind) {
  switch (kind) {
    case GestureFinder::Kind::point:
      return "point";
    case GestureFinder::Kind::palm:
      return "palm";
    case GestureFinder::Kind::count:
      return "count";
  }
  // Reached only for a value outside the enumerators, so that every path returns a name.
  return "point";
}

}  // namespace

int findGestures(const std::vector<std::string>& args) {
  // A leading "--" is refused here, so a switch is not taken for a project path.
  if (args.size() != 1 || args[0].starts_with("--")) return fail(kUsage);
  try {
    const OpenProject project = openProject(args[0]);
    const std::filesystem::path camera = project.bundle.fileURL(ProjectBundle::Track::camera);
    if (!std::filesystem::is_regular_file(camera)) return fail("This take has no camera.");
    const auto detector = standardHandPoseDetector();
    if (!detector) return fail(std::string(kNoHandModel));
    const EditDocument edit = readEdit(project);
    // Frozen segments are left out, so only stretches in which the camera picture runs are
    // searched.
    std::vector<std::pair<double, double>> stretches;
    for (const auto& s : edit.timeline.segments)
      if (!s.isFreeze()) stretches.emplace_back(s.sourceStartMs, s.sourceEndMs);
    const auto found =
        brevanto::findGestures(camera, stretches, GestureFinder::kMostSamples, GestureFinder::kStepMs, *detector);
    // Finding nothing is a normal result: the status stays 0.
    if (found.empty()) fmt::print("No hand gestures in this take.\n");
    for (const auto& g : found)
      fmt::print("{} {} from {:.3f} to {:.3f} s at ({:.2f}, {:.2f})\n", kindName(g.kind), g.fingers, g.fromMs / 1000,
                 g.toMs / 1000, g.x, g.y);
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

}  // namespace brevanto::cli
