// Commands that work on a take's recorded files:
//   brevanto measure-faces PROJECT.brevn [FILE] [--from MS --to MS]: brings the face
//     track of a camera file up to date (by default camera.mov, all of it);
//   brevanto head-anchor PROJECT.brevn --at MS [--size WIDTHxHEIGHT]: where the
//     speaker's head is in the output frame at a time of the camera file;
//   brevanto upscale CLIP [--out FILE] [--overwrite]: a copy twice the size, Ctrl+C
//     cancelling;
//   brevanto match-colors PROJECT.brevn: each extra camera's colour gains against the
//     main camera, measured on the person's face.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stop_token>

#include <fmt/format.h>

#include "Commands.h"
#include "StopOnSignals.h"
#include "compositor/CompositionBuilder.h"
#include "foundation/Formatting.h"
#include "platform/faces/FaceDetector.h"
#include "platform/media/MediaInput.h"
#include "platform/video/FrameGrabber.h"
#include "recorded/FaceColorMatch.h"
#include "recorded/FaceTrackMeasure.h"
#include "recorded/HeadAnchor.h"
#include "recorded/Upscaler.h"

namespace brevanto::cli {

namespace {

namespace fs = std::filesystem;

// Measures faces, head position and colours in recorded camera files, and makes enlarged copies of
// clips. The commands share one course: check the arguments, open the project (upscale takes a
// plain clip instead), see that the files exist, get the face detector where one is needed, then
// let the recorded code do the work and print its result. They keep no state between them.
// Progress is drawn on standard error, apart from the results on standard output.
constexpr const char* kMeasureUsage = "Usage: brevanto measure-faces PROJECT.brevn [FILE] [--from MS --to MS]";
constexpr const char* kAnchorUsage = "Usage: brevanto head-anchor PROJECT.brevn --at MS [--size WIDTHxHEIGHT]";
constexpr const char* kUpscaleUsage = "Usage: brevanto upscale CLIP [--out FILE] [--overwrite]";
constexpr const char* kMatchUsage = "Usage: brevanto match-colors PROJECT.brevn";
constexpr const char* kNoDetector = "Faces cannot be found: the face detector's cascades are not installed.";
constexpr int kCancelledStatus = 130;  // as a shell reports a program ended by Ctrl+C
// The longest side --size accepts, also quoted in the error message.
constexpr int kLargestOutputSide = 16384;

// The whole text must be a number: "1500", "0" and "12.5" pass, while "1500ms", "-1", "nan" and an
// empty text don't.
std::optional<double> parseMs(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0) return std::nullopt;
  return v;
}

// A share done on standard error: redrawn in place on a terminal, a line every
// tenth otherwise.
class Percent {
 public:
  // Keeps the pointer and doesn't copy the text, so the text must outlive the object; the callers
  // pass literals.
  explicit Percent(const char* doing) : doing_(doing), terminal_(::isatty(STDERR_FILENO) == 1) {}
  void update(double fraction) {
    // Rounded down, so 0.996 still shows 99% and 100% appears only when the work is done.
    const int percent = static_cast<int>(std::floor(fraction * 100));
    // On a terminal each new percentage is drawn. Elsewhere a line appears when the tens change:
    // after 10%, the values 11 to 19 are quiet and 20 prints. The test for last_ lets the first
    // value through.
    if (percent == last_ || (!terminal_ && last_ >= 0 && percent / 10 == last_ / 10)) return;
    last_ = percent;
    // The carriage return goes back to the start of the line, and the fixed width of three digits
    // makes each drawing cover the one before.
    std::fprintf(stderr, terminal_ ? "\r%s %3d%%" : "%s %3d%%\n", doing_, percent);
    std::fflush(stderr);
  }
  // Ends the line before other text.
  void end() {
    // Does nothing if no progress is on the line. Resetting last_ makes a second call harmless,
    // which upscale needs when an error comes after its first one.
    if (terminal_ && last_ >= 0) std::fprintf(stderr, "\n");
    last_ = -1;
  }

 private:
  const char* doing_;
  bool terminal_;
  int last_ = -1;
};

}  // namespace

// Measures one camera file between two times. Steps measured before are not decoded again, and the
// report tells how much was new.
int measureFaces(const std::vector<std::string>& args) {
  if (args.empty() || args[0].starts_with("--")) return fail(kMeasureUsage);
  std::string file = std::string(ProjectBundle::fileName(ProjectBundle::Track::camera));
  std::optional<double> from, to;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!args[i].starts_with("--")) {
      // The file name is accepted only straight after the project; later on it would be taken for
      // a stray word.
      if (i != 1) return fail(kMeasureUsage);
      file = args[i];
      continue;
    }
    if ((args[i] != "--from" && args[i] != "--to") || i + 1 >= args.size()) return fail(kMeasureUsage);
    // A reference to the chosen bound, so that one piece of code parses and checks both options. A
    // repeated option overwrites the earlier value.
    std::optional<double>& bound = args[i] == "--from" ? from : to;
    const std::string& value = args[++i];
    if (!(bound = parseMs(value)))
      return fail(fmt::format("The time \"{}\" is not a number of milliseconds.", printable(value)));
  }
  // Equal times are allowed. The check needs both ends, because the file's length, which replaces
  // a missing --to, isn't known yet.
  if (from && to && *to < *from) return fail("--to must not lie before --from.");
  try {
    const OpenProject project = openProject(args[0]);
    const auto video = project.bundle.fileURL(file);
    if (!video || !fs::is_regular_file(*video))
      return fail(fmt::format("The project has no camera file named \"{}\".", printable(file)));
    // Seconds turned into milliseconds, the unit of the bounds: a clip of 12.5 s ends at 12500.
    const double lengthMs = FrameGrabber(*video).durationSeconds() * 1000;
    const auto detector = HaarFaceDetector::shared();
    if (!detector) return fail(kNoDetector);
    const FaceMeasureRange range{from.value_or(0), to.value_or(lengthMs)};
    FaceMeasureReport report;
    Percent percent("Measuring faces");
    const FaceTrack track = measureFaceTrack(file, project.bundle.url, {range}, *detector, &report,
                                             [&](double done) { percent.update(done); });
    percent.end();
    const std::string name = printable(file);
    // Everything asked for was already in the track, so there is nothing new to report or save.
    if (report.wantedSteps == 0) {
      fmt::print("{}: every step from {:.0f} to {:.0f} ms was measured before; nothing was decoded.\n", name,
                 range.fromMs, range.toMs);
      return 0;
    }
    fmt::print(
        "{}: measured {} steps from {:.0f} to {:.0f} ms, {} with a face ({} frames decoded); the track holds "
        "{} points and {} steps without a face.\n",
        name, report.wantedSteps, range.fromMs, range.toMs, report.facesFound, report.decodedFrames,
        track.points.size(), track.empty ? track.empty->size() : 0);
    // The figures are printed first and the failed save is reported after them, with a failing
    // status.
    if (!report.saved) return fail(fmt::format("The face track of {} could not be saved.", name));
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

// Prints the head's place as JSON, worked out for an output frame of the given size or of the
// project's own.
int headAnchor(const std::vector<std::string>& args) {
  if (args.empty() || args[0].starts_with("--")) return fail(kAnchorUsage);
  std::optional<double> at;
  std::optional<PixelSize> size;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return fail(kAnchorUsage);
    // Every option here takes a value, so i moves on to it and args[i - 1] is the option's name:
    // for "--at 500" at places 1 and 2, i becomes 2 and args[1] is "--at".
    const std::string& value = args[++i];
    if (args[i - 1] == "--at") {
      if (!(at = parseMs(value)))
        return fail(fmt::format("The time \"{}\" is not a number of milliseconds.", printable(value)));
    } else if (args[i - 1] == "--size") {
      if (!(size = parseSize(value, kLargestOutputSide)))
        return fail(fmt::format("The size \"{}\" is not WIDTHxHEIGHT with sides from 1 to {}.", printable(value),
                                kLargestOutputSide));
    } else {
      return fail(kAnchorUsage);
    }
  }
  if (!at) return fail(kAnchorUsage);
  const QuietEditorLog quiet;
  try {
    const OpenProject project = openProject(args[0]);
    const fs::path camera = project.bundle.fileURL(ProjectBundle::Track::camera);
    if (!fs::is_regular_file(camera))
      return fail(fmt::format("The project has no camera recording ({}).", camera.filename().string()));
    double W = 0, H = 0;
    if (size) {
      W = size->width, H = size->height;
    } else {
      const auto& screen = project.manifest.screenSize;
      // Without --size the frame is the canvas of the saved edit, worked out from the screen's
      // size.
      const auto canvas = evenCanvasSize(readEdit(project).canvas,
                                         {static_cast<double>(screen.width), static_cast<double>(screen.height)});
      W = canvas.width, H = canvas.height;
    }
    const auto detector = HaarFaceDetector::shared();
    if (!detector) return fail(kNoDetector);
    // The full name is needed: inside this namespace a plain headAnchor would find this command
    // itself.
    const auto anchor = brevanto::headAnchor(camera, *at, W, H, *detector);
    if (!anchor) {
      // Goes to standard error with status 1, so a script reading the JSON gets no output rather
      // than a false position.
      fmt::print(stderr, "No face was found at {:.0f} ms of {}.\n", *at, camera.filename().string());
      return 1;
    }
    Json out = Json::object();
    out["x"] = anchor->x;
    out["y"] = anchor->y;
    out["size"] = anchor->size;
    fmt::print("{}\n", dumpForTerminal(out, true));
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

// Checks the destination before any work starts, then runs the enlargement so that a signal can
// cancel it.
int upscale(const std::vector<std::string>& args) {
  if (args.empty() || args[0].starts_with("--")) return fail(kUpscaleUsage);
  std::optional<fs::path> out;
  bool overwrite = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--overwrite") {
      overwrite = true;
    } else if (args[i] == "--out" && i + 1 < args.size()) {
      out = args[++i];
    } else {
      return fail(kUpscaleUsage);
    }
  }
  const fs::path source = args[0];
  const fs::path destination = out ? *out : Upscaler::defaultDestination(source);
  std::error_code ec;
  // Looks at the entry itself without following links. A symbolic link is therefore not a regular
  // file and is refused below, even with --overwrite, as a folder is.
  const auto there = fs::symlink_status(destination, ec);
  if (fs::exists(there)) {
    if (!fs::is_regular_file(there))
      return fail(fmt::format("{} is not a file that can be replaced.", printable(destination.string())));
    if (!overwrite)
      return fail(fmt::format("There is already a file at {}; add --overwrite to replace it.",
                              printable(destination.string())));
  }
  // Compares resolved paths, so "clip.mov" and "./clip.mov" count as the same file. It applies
  // with --overwrite too, where writing the copy would destroy its own source.
  if (fs::weakly_canonical(destination, ec) == fs::weakly_canonical(source, ec))
    return fail("The copy cannot replace the clip it is made from.");
  std::stop_source stop;
  Percent percent("Upscaling");
  try {
    // Declared outside the inner block because the message after it needs the size.
    Upscaler::Size size;
    {
      // The block limits the signal handling to the enlargement itself; printing the result is no
      // longer covered.
      StopOnSignals cancelling(stop);
      // The choice about an existing file is passed on as well, since one may have appeared after
      // the check above.
      size = Upscaler::upscale(
          source, destination, stop.get_token(), [&](double done) { percent.update(done); },
          overwrite ? WhenTaken::replaced : WhenTaken::refused);
    }
    percent.end();
    const auto bytes = fs::file_size(destination, ec);
    // If the size of the file can't be read, 0 is shown and the copy still counts as made.
    fmt::print("Wrote {} ({:.0f} x {:.0f}, {})\n", printable(destination.string()), size.width, size.height,
               formatByteCount(ec ? 0 : static_cast<std::int64_t>(bytes)));
  } catch (const UpscaleError& e) {
    percent.end();
    const int status = fail(e.what());
    // The message is printed in either case; a cancelled run then ends with 130 instead of the
    // ordinary failing status.
    return e.kind() == UpscaleError::Kind::cancelled ? kCancelledStatus : status;
  } catch (const Error& e) {
    percent.end();
    return fail(printable(e.what()));
  }
  return 0;
}

// Compares each extra camera with the main one in turn and prints the gains; nothing here writes
// them to the project.
int matchColors(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].starts_with("--")) return fail(kMatchUsage);
  try {
    const OpenProject project = openProject(args[0]);
    const auto angles = Multicam::angles(project.manifest);
    const fs::path main = project.bundle.url / Multicam::mainFile;
    std::vector<std::string> others;
    for (const auto& angle : angles)
      if (!angle.isMain && angle.file != Multicam::mainFile) others.push_back(angle.file);
    if (others.empty()) return fail("The take has no camera besides the main one to match.");
    if (!fs::is_regular_file(main))
      return fail(fmt::format("The project has no main camera recording ({}).", Multicam::mainFile));
    const auto detector = HaarFaceDetector::shared();
    if (!detector) return fail(kNoDetector);
    for (const auto& file : others) {
      const auto path = EditDocument::resolveMediaPath(file, project.bundle.url);
      // Judged for each camera on its own: one without a usable match gets its own line and the
      // loop goes on to the next.
      const auto fix =
          path ? FaceColorMatch::colorFix(main, *path, project.manifest.duration, *detector) : std::nullopt;
      if (fix)
        fmt::print("{}: red {:.3f}, green {:.3f}, blue {:.3f}\n", printable(file), fix->red, fix->green, fix->blue);
      else
        fmt::print("{}: no face seen in both cameras at the same moments; its colour stays as it is.\n",
                   printable(file));
    }
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

}  // namespace brevanto::cli
