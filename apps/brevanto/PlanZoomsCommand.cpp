// brevanto plan-zooms PROJECT.brevn: the zooms planned from a take's clicks, as the
// JSON a timeline stores.
#include <fmt/format.h>

#include "Commands.h"
#include "model/planning/AutoZoom.h"
#include "model/project/CursorTrack.h"

namespace brevanto::cli {

int planZooms(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("Usage: brevanto plan-zooms PROJECT.brevn");
  try {
    const OpenProject project = openProject(args[0]);
    // Clicks do not depend on the pointer's smoothing.
    const auto track = CursorTrack::load(project.bundle.url / ProjectBundle::eventsFile, 0);
    const auto& screen = project.manifest.screenSize;
    const auto zooms = planAutoZooms(track.clicks, {}, static_cast<double>(screen.width),
                                     static_cast<double>(screen.height), project.manifest.duration * 1000);
    fmt::print("{}\n", dumpForTerminal(encodeJson(zooms), true));
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

}  // namespace brevanto::cli
