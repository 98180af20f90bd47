// brevanto export-gif PROJECT.brevn [--from MS] [--to MS] [--width PX] [--fps N]
// [--out FILE.gif] [--overwrite]: up to 30 s of the edit as a GIF that loops for
// ever, drawn as the video export draws it. Ctrl+C cancels and leaves no file.
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "Commands.h"
#include "StopOnSignals.h"
#include "export/ExportError.h"
#include "export/Exporter.h"
#include "foundation/Formatting.h"
#include "log/EditorLog.h"

namespace brevanto::cli {

namespace {

namespace fs = std::filesystem;

// Reads the switches into GIF options, opens the project and hands its edit to the exporter, then
// prints what was written and what was left out. The switches are checked before the project is
// opened, so a mistyped value costs no work. A stop source ties the signals to the export: its
// token goes into the options, and a cancelled export comes back as an ExportError with a status
// of its own.
constexpr const char* kUsage =
    "Usage: brevanto export-gif PROJECT.brevn [--from MS] [--to MS] [--width PX] [--fps N] [--out FILE.gif] "
    "[--overwrite]";
constexpr int kCancelledStatus = 130;

// Accepts a finite number that fills the whole text, negative ones included; each switch applies
// its own range afterwards.
std::optional<double> number(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

int exportGif(const std::vector<std::string>& args) {
  if (args.empty()) return fail(kUsage);
  GIFOptions gif;
  std::optional<fs::path> out;
  bool overwrite = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--overwrite") {
      overwrite = true;
      continue;
    }
    if (i + 1 >= args.size()) return fail(kUsage);
    // Taken before the index moves on to the value in the next line.
    const std::string& flag = args[i];
    const std::string& value = args[++i];
    // Handled before the number is parsed, since a path is not a number.
    if (flag == "--out") {
      out = value;
      continue;
    }
    const auto v = number(value);
    if (flag == "--from" || flag == "--to") {
      if (!v || *v < 0)
        return fail(fmt::format("The time \"{}\" is not a time in the edit in milliseconds.", printable(value)));
      (flag == "--from" ? gif.fromMs : gif.toMs.emplace()) = *v;
    } else if (flag == "--width") {
      if (!v) return fail(fmt::format("The width \"{}\" is not a number of pixels.", printable(value)));
      // A width out of range is moved to the nearest limit, unlike a time or frame rate, which is
      // refused.
      gif.width = std::clamp(*v, GIFOptions::kNarrowest, GIFOptions::kWidest);
    } else if (flag == "--fps") {
      if (!v || *v <= 0) return fail(fmt::format("The frame rate \"{}\" is not a number above 0.", printable(value)));
      gif.fps = *v;
    } else {
      return fail(kUsage);
    }
  }

  const TextDrawing text;
  std::stop_source stop;
  try {
    const OpenProject project = openProject(args[0]);
    const EditDocument edit = readEdit(project);
    if (!out) {
      // A project path ending in a slash has no file name, so the slash is dropped first:
      // "/a/talk.brevn/" becomes "/a/talk.brevn", and the GIF goes to "/a/talk.gif".
      const fs::path folder = project.bundle.url.has_filename() ? project.bundle.url : project.bundle.url.parent_path();
      out = folder.parent_path() / (folder.stem().string() + ".gif");
    }
    const QuietEditorLog quiet;
    StopOnSignals cancelling(stop);
    ExportOptions options;
    options.replaceExisting = overwrite;
    options.stop = stop.get_token();
    const GIFResult result = Exporter::exportGIF(project.bundle, project.manifest, edit, gif, *out, {}, options);
    fmt::print("Wrote {} ({} frames, {})\n", printable(out->string()), result.frames, formatByteCount(result.bytes));
    for (const auto& sentence : result.leftOut) fmt::print("{}\n", sentence);
  } catch (const Error& e) {
    const int status = fail(e.what());
    // The message is already out by now; the cast only picks the status, so that a cancelled
    // export differs from a failed one.
    const auto* exportError = dynamic_cast<const ExportError*>(&e);
    return exportError != nullptr && exportError->kind() == ExportError::Kind::cancelled ? kCancelledStatus : status;
  }
  return 0;
}

}  // namespace brevanto::cli
