// brevanto render-backdrop STYLE.json OUT.png [--source WxH] [--overwrite]: the canvas
// of a style, its backdrop with the screen frame's shadow, at the output size for a
// source size.
#include <cstdio>

#include <fmt/format.h>

#include "Commands.h"
#include "compositor/CanvasCaches.h"
#include "model/looks/CanvasStyle.h"
#include "model/project/OutputFile.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage =
    "Usage: brevanto render-backdrop STYLE.json OUT.png [--source WIDTHxHEIGHT] [--overwrite]";
constexpr double kLargestSide = 8192;

}  // namespace

int renderBackdrop(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[0].starts_with("--") || args[1].starts_with("--")) return fail(kUsage);
  double width = 1920, height = 1080;
  bool sized = false, overwrite = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--overwrite" && !overwrite) {
      overwrite = true;
    } else if (args[i] == "--source" && !sized && i + 1 < args.size()) {
      const std::string& value = args[++i];
      const auto size = parseSize(value, static_cast<int>(kLargestSide));
      if (!size)
        return fail(fmt::format("The source size \"{}\" is not WIDTHxHEIGHT with sides from 1 to {}.", printable(value),
                                kLargestSide));
      width = size->width, height = size->height;
      sized = true;
    } else {
      return fail(kUsage);
    }
  }
  try {
    OutputFile::check(args[1], overwrite);
    const auto style = readRecordFile<CanvasStyle>(args[0]);
    const auto canvas = style.renderSize({width, height});
    if (canvas.width > kLargestSide || canvas.height > kLargestSide)
      return fail(fmt::format("A canvas of {} x {} is larger than this command draws.", canvas.width, canvas.height));
    CanvasCaches caches;
    const auto base = caches.baseImage(style, {width, height}, canvas);
    writePng(picture::render(base, picture::IRect{0, 0, static_cast<int>(canvas.width), static_cast<int>(canvas.height)}),
             args[1]);
    fmt::print("Wrote {} ({} x {})\n", printable(args[1]), canvas.width, canvas.height);
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

}  // namespace brevanto::cli
