// check_composition's preview as an outside agent asks for it (`html` and
// `preview_at`, through the registry's dispatch: the lint, the page drawn at that
// second by the page renderer and the PNG written), cold (the frame cache emptied
// before the call) and warm (the same page again at once, the renderer's files fresh
// in the system's cache), each the median of its runs, beside Debian's
// chromium-headless-shell taking one 1920 x 1080 screenshot of the same page (a
// story map of three cities), one process a screenshot, as a person would script it.
//
//   bench_composition_check [RUNS]   (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include <QApplication>

#include "ToolBench.h"
#include "WebBench.h"
#include "compositor/CompositionPages.h"
#include "foundation/Files.h"
#include "maps/MapScene.h"
#include "maps/Places.h"
#include "tools/ToolFamilies.h"

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> samples) {
  std::ranges::sort(samples);
  return samples[samples.size() / 2];
}

// A route between three cities, as make_map_scene draws it.
std::string mapPage() {
  MapScene scene;
  scene.kind = MapScene::Kind::route;
  if (const MapStyle* style = MapStyle::named("blueprint-dark")) scene.style = *style;
  for (const char* name : {"Lisbon", "Madrid", "Paris"})
    for (const Place& place : Places::find(name, 1)) scene.stops.push_back({place.name, place.lat, place.lon, {}, {}});
  scene.title = "Lisbon to Paris";
  return scene.html();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  brevanto::bench::prepareOffscreenWeb();
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  const std::string page = mapPage();
  const fs::path scratch = fs::temp_directory_path() / fmt::format("bench-composition-check-{}", ::getpid());
  fs::create_directories(scratch);
  const fs::path file = scratch / "map.html";
  writeFileAtomically(file, page);

  bench::LibraryHost host;
  host.root = scratch / "Videos" / "Brevanto";
  PageRendering rendering;
  rendering.program = fs::path(BV_BINARY_DIR) / "apps" / "brevanto" / "brevanto-web";
  rendering.cache = scratch / "frames";
  ToolRegistry::Environment e;
  e.families["compositionTools"] = [&](ToolRegistry&) { return compositionTools(host, {}, rendering); };
  ToolRegistry registry(std::move(e));

  const auto preview = [&]() -> std::optional<double> {
    const auto t = Clock::now();
    const ToolResult r = bench::callAsAgent(registry, "check_composition", Json{{"html", page}, {"preview_at", 2.5}});
    const double ms = msSince(t);
    if (!r.ok || !r.structured || !r.structured->contains("preview")) {
      std::printf("check_composition failed: %s\n", r.text.c_str());
      return std::nullopt;
    }
    return ms;
  };
  std::vector<double> colds, warms;
  for (int i = 0; i < runs; ++i) {
    fs::remove_all(rendering.cache);
    const auto cold = preview();
    const auto warm = preview();
    if (!cold || !warm) return 1;
    colds.push_back(*cold);
    warms.push_back(*warm);
  }
  const double cold = median(colds), warm = median(warms);
  std::printf("check_composition preview at 1920x1080: cold %.0f ms, warm %.0f ms (medians of %d)\n", cold, warm, runs);

  const std::string shell = bench::chromiumHeadlessShell();
  if (shell.empty()) {
    std::printf("chromium-headless-shell is not installed: no comparison\n");
    return 0;
  }
  std::vector<double> theirs;
  for (int i = 0; i < runs; ++i) {
    const std::string command = fmt::format(
        "'{}' --no-sandbox --disable-gpu --hide-scrollbars --window-size=1920,1080 --virtual-time-budget=2500 "
        "--screenshot='{}' 'file://{}' >/dev/null 2>&1",
        shell, (scratch / fmt::format("shot-{}.png", i)).string(), file.string());
    const auto t = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::printf("chromium-headless-shell failed\n");
      return 0;
    }
    theirs.push_back(msSince(t));
  }
  const double shot = median(theirs);
  std::printf("chromium-headless-shell --screenshot: %.0f ms (median of %d)\n", shot, runs);
  std::printf("ratio (theirs / ours): cold %.2f, warm %.2f\n", shot / cold, shot / warm);
  fs::remove_all(scratch);
  return 0;
}
