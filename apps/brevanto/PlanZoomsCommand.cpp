// brevanto plan-zooms PROJECT.brevn [--screen-changes]: the zooms planned from a
// take's clicks, and with --screen-changes those on changes of the recorded screen
// away from them, as the JSON a timeline stores.
#include <fmt/format.h>

#include "Commands.h"
#include "model/planning/AutoZoom.h"
#include "model/project/CursorTrack.h"
#include "platform/saliency/SalientObjects.h"
#include "recorded/ChangeZoom.h"

namespace brevanto::cli {

int planZooms(const std::vector<std::string>& args) {
  constexpr const char* kUsage = "Usage: brevanto plan-zooms PROJECT.brevn [--screen-changes]";
  if (args.empty() || args.size() > 2 || args[0].starts_with("--")) return fail(kUsage);
  const bool screenChanges = args.size() == 2;
  if (screenChanges && args[1] != "--screen-changes") return fail(kUsage);
  try {
    const OpenProject project = openProject(args[0]);
    // Clicks do not depend on the pointer's smoothing.
    const auto track = CursorTrack::load(project.bundle.url / ProjectBundle::eventsFile, 0);
    const auto& screen = project.manifest.screenSize;
    const double durationMs = project.manifest.duration * 1000;
    auto zooms = planAutoZooms(track.clicks, {}, static_cast<double>(screen.width), static_cast<double>(screen.height),
                               durationMs);
    if (screenChanges) {
      SpectralResidualSaliency saliency;
      const auto changes =
          ChangeZoom::changes(project.bundle.fileURL(ProjectBundle::Track::screen), durationMs, saliency);
      const auto more = ChangeZoom::zooms(changes, zooms, durationMs);
      zooms.insert(zooms.end(), more.begin(), more.end());
      sortZoomsByStart(zooms);
    }
    fmt::print("{}\n", dumpForTerminal(encodeJson(zooms), true));
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

}  // namespace brevanto::cli
