// brevanto render-backdrop STYLE.json OUT.png [--source WxH] [--overwrite]: the canvas
// of a style, its backdrop with the screen frame's shadow, at the output size for a
// source size.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "Commands.h"
#include "compositor/CanvasCaches.h"
#include "model/edit/EditDocument.h"
#include "model/looks/CanvasStyle.h"
#include "model/project/OutputFile.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: brevanto render-backdrop STYLE.json OUT.png [--source WIDTHxHEIGHT] [--overwrite]";
// Bounds both the sides given with --source and the canvas worked out from them in renderBackdrop.
// It is a double because canvas sides are compared with it; parseSize takes it as an int.
constexpr double kLargestSide = 8192;

}  // namespace

// The two file names must come first; the options may follow in either order, each at most once. A
// repeated option, or a --source with no value after it, matches neither branch and ends in the
// usage message.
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
    // Asked before the style is read, so a refusal here costs no drawing. The same overwrite
    // choice goes to writePng again at the end.
    OutputFile::check(args[1], overwrite);
    const auto style = readRecordFile<CanvasStyle>(args[0]);
    const auto canvas = style.renderSize({width, height});
    // The limit on the source sides does not bound the canvas, whose size also depends on the
    // style, so it is checked again before any picture is read or drawn.
    if (canvas.width > kLargestSide || canvas.height > kLargestSide)
      return fail(fmt::format("A canvas of {} x {} is larger than this command draws.", canvas.width, canvas.height));
    // A picture backdrop's file is named relative to the style file, inside its folder.
    std::optional<picture::Picture> image;
    if (const auto* named = std::get_if<CanvasStyle::Backdrop::Image>(&style.backdrop.value)) {
      // Made absolute first because a bare "style.json" has an empty parent path; this way its
      // folder is the working directory.
      const fs::path folder = fs::absolute(fs::path(args[0])).parent_path();
      if (const auto file = EditDocument::resolveMediaPath(named->path, folder)) {
        // The longer canvas side, 1920 for a 1920 x 1080 canvas, is the size passed for reading
        // the picture. If the path doesn't resolve or the picture can't be read, image stays empty
        // and the canvas is still drawn.
        const int largest = static_cast<int>(std::max(canvas.width, canvas.height));
        if (auto pixels = picture::readPictureFile(*file, largest))
          image = picture::Picture::raster(std::move(*pixels));
      }
    }
    CanvasCaches caches;
    const auto base = caches.baseImage(style, {width, height}, canvas, image);
    writePng(
        picture::render(base, picture::IRect{0, 0, static_cast<int>(canvas.width), static_cast<int>(canvas.height)}),
        args[1], overwrite ? WhenTaken::replaced : WhenTaken::refused);
    fmt::print("Wrote {} ({} x {})\n", printable(args[1]), canvas.width, canvas.height);
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

}  // namespace brevanto::cli
