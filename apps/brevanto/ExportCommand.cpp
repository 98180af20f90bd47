// brevanto export PROJECT.brevn [--preset NAME] [--loudness LUFS|as-recorded] [--out FILE]
// [--cover-at MS] [--overwrite]: renders the project's edit into a movie file, as the
// export sheet does, with a progress bar on the terminal. Ctrl+C cancels and leaves
// no file. The written file is then checked and what it gets wrong is printed.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "Commands.h"
#include "StopOnSignals.h"
#include "export/ExportCheck.h"
#include "export/ExportError.h"
#include "export/Exporter.h"
#include "foundation/Formatting.h"
#include "log/EditorLog.h"

namespace brevanto::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: brevanto export PROJECT.brevn [--preset NAME] [--loudness LUFS|as-recorded] [--out FILE] [--cover-at MS] "
    "[--overwrite]";
constexpr const char* kAsRecorded = "as-recorded";
// The export sheet's default target.
constexpr double kDefaultLoudness = -14;
constexpr double kQuietestTarget = -70;
constexpr int kCancelledStatus = 130;  // as a shell reports a program ended by Ctrl+C
constexpr int kCheckFailedStatus = 1;  // written, but the file does not hold the edit
constexpr int kBarWidth = 30;

// Percent, time spent and time left: a bar redrawn in place on a terminal, a line
// every tenth otherwise.
class ProgressBar {
 public:
  ProgressBar() : terminal_(::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}

  void update(double fraction) {
    const int percent = static_cast<int>(std::floor(fraction * 100));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string left = fraction > 0 ? formatElapsed(elapsed * (1 - fraction) / fraction) : "?";
    if (terminal_) {
      const int filled = static_cast<int>(std::lround(fraction * kBarWidth));
      std::fprintf(stderr, "\r[%s%s] %3d%%  %s elapsed  %s left ", std::string(filled, '#').c_str(),
                   std::string(kBarWidth - filled, '.').c_str(), percent, formatElapsed(elapsed).c_str(), left.c_str());
      shown_ = true;
    } else if (percent / 10 > lastTenth_) {
      lastTenth_ = percent / 10;
      std::fprintf(stderr, "%3d%%  %s elapsed  %s left\n", percent, formatElapsed(elapsed).c_str(), left.c_str());
    }
    std::fflush(stderr);
  }

  // Ends the bar's line before other text.
  void breakLine() {
    if (terminal_ && shown_) std::fprintf(stderr, "\n");
    shown_ = false;
  }

 private:
  bool terminal_;
  std::chrono::steady_clock::time_point start_;
  bool shown_ = false;
  int lastTenth_ = -1;
};

std::optional<std::optional<double>> parseLoudness(const std::string& text) {
  if (text == kAsRecorded) return std::optional<double>();
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || v < kQuietestTarget || v > 0)
    return std::nullopt;
  // 0 is the sheet's "As recorded".
  return v == 0 ? std::optional<double>() : std::optional<double>(v);
}

std::string presetChoices() {
  std::string out;
  for (const auto& p : ExportPreset::standard()) out += p.id() + ", ";
  return out + "or fit followed by megabytes (fit25)";
}

}  // namespace

int exportProject(const std::vector<std::string>& args) {
  if (args.empty()) return fail(kUsage);
  ExportPreset preset = ExportPreset::standard().front();
  std::optional<double> target = kDefaultLoudness;
  std::optional<fs::path> out;
  std::optional<double> coverAt;
  bool overwrite = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--overwrite") {
      overwrite = true;
      continue;
    }
    if (i + 1 >= args.size()) return fail(kUsage);
    const std::string& value = args[++i];
    if (args[i - 1] == "--preset") {
      const auto chosen = ExportPreset::withID(value);
      if (!chosen) return fail(fmt::format("The preset \"{}\" is not one of {}.", printable(value), presetChoices()));
      preset = *chosen;
    } else if (args[i - 1] == "--loudness") {
      const auto parsed = parseLoudness(value);
      if (!parsed)
        return fail(fmt::format("The loudness \"{}\" is not {} or a target in LUFS from {} to 0.", printable(value),
                                kAsRecorded, kQuietestTarget));
      target = *parsed;
    } else if (args[i - 1] == "--out") {
      out = value;
    } else if (args[i - 1] == "--cover-at") {
      char* end = nullptr;
      const double ms = std::strtod(value.c_str(), &end);
      if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(ms) || ms < 0)
        return fail(fmt::format("The cover time \"{}\" is not a time in the edit in milliseconds.", printable(value)));
      coverAt = ms;
    } else {
      return fail(kUsage);
    }
  }

  const TextDrawing text;
  std::stop_source stop;
  ProgressBar bar;
  try {
    const OpenProject project = openProject(args[0]);
    EditDocument edit = readEdit(project);
    // The frame at that time held for the first moment, so that a feed's thumbnail
    // (its first frame) is a finished one.
    if (coverAt) edit.timeline = edit.timeline.prependingCover(*coverAt);
    const auto plan = Exporter::projectPlan(preset, project.manifest, edit);
    if (!plan) return fail(fmt::format("{}: The edit has no picture size, frame rate or length to export.", args[0]));
    if (!out) {
      // Beside the project, named after it.
      const fs::path folder = project.bundle.url.has_filename() ? project.bundle.url : project.bundle.url.parent_path();
      out = folder.parent_path() /
            (folder.stem().string() + (preset.container() == ExportContainer::quickTime ? ".mov" : ".mp4"));
    }
    std::fprintf(stderr, "Exporting %s as %s (%s, %d x %d, %d fps)\n", printable(args[0]).c_str(),
                 preset.title().c_str(), preset.codecName().c_str(), int(plan->size.width), int(plan->size.height),
                 plan->fps);
    if (plan->note) std::fprintf(stderr, "%s\n", plan->note->c_str());
    setEditorLogSink([&bar](const std::string& line) {
      bar.breakLine();
      std::fprintf(stderr, "%s\n", printable(line).c_str());
    });
    StopOnSignals cancelling(stop);
    ExportOptions options;
    options.replaceExisting = overwrite;
    options.stop = stop.get_token();
    const ExportedProject exported = Exporter::exportProject(
        project.bundle, project.manifest, edit, preset, *plan, false, target, *out, [&bar](double p) { bar.update(p); },
        options);
    const fs::path& written = exported.file;
    setEditorLogSink({});
    bar.breakLine();
    std::error_code ec;
    const auto bytes = fs::file_size(written, ec);
    fmt::print("Wrote {} ({})\n", printable(written.string()),
               formatByteCount(ec ? 0 : static_cast<std::int64_t>(bytes)));
    // The written file looked over: what the person should hear about, one line each.
    std::optional<Transcript> transcript;
    try {
      transcript = projectTranscript(project);
    } catch (const Error&) {
    }
    ExportCheck check = ExportCheck::run(written, edit, project.manifest, transcript ? &*transcript : nullptr, target,
                                         false, stop.get_token());
    check.addLeftOut(exported.leftOut);
    for (const auto& problem : check.problems) fmt::print("{}\n", printable(problem));
    // The file stays, but a script must not take it for the edit.
    if (check.failed()) return kCheckFailedStatus;
  } catch (const Error& e) {
    setEditorLogSink({});
    bar.breakLine();
    const int status = fail(e.what());
    const auto* exportError = dynamic_cast<const ExportError*>(&e);
    return exportError != nullptr && exportError->kind() == ExportError::Kind::cancelled ? kCancelledStatus : status;
  }
  return 0;
}

}  // namespace brevanto::cli
