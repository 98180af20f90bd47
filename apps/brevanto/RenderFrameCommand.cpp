// brevanto render-frame PROJECT.brevn --at MS --out FRAME.png [--size WxH] [--grade GRADE.json]
// [--look LOOKS.json] [--overwrite]: one frame of the project's edit, drawn as the
// player and the export draw it; a grade or looks given here take the place of the
// edit's own on that frame, and the edit stays as it is.
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "Commands.h"
#include "compositor/CompositionBuilder.h"
#include "compositor/CompositionReader.h"
#include "foundation/Json.h"
#include "model/project/OutputFile.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage =
    "Usage: brevanto render-frame PROJECT.brevn --at MS --out FRAME.png [--size WIDTHxHEIGHT] [--grade GRADE.json] "
    "[--look LOOKS.json] [--overwrite]";
constexpr int kLargestSide = 8192;
// 65536 bytes, applied to the --look file as well as the --grade file.
constexpr std::uintmax_t kLargestGradeFile = 64 * 1024;

// The whole text has to be a number: "1500" gives 1500, while "1500ms" stops strtod at the "m" and
// gives nothing. strtod also accepts "inf" and "nan", hence the finite test. A negative number
// passes here and is refused in renderFrame, where the edit's length is known.
std::optional<double> parseMs(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The looks of a file in place of the edit's: "personLook", "atmosphere" and
// "callout" (on every held frame), each optional; any other key is refused so that a
// misspelt one does not pass for a look that draws nothing.
void tryLooks(EditDocument& edit, const Json& looks) {
  if (!looks.is_object()) throw DecodingError::typeMismatch("an object");
  // Every key is checked before a look is decoded, so an unknown key is refused while the edit is
  // still untouched.
  for (const auto& [key, value] : looks.items())
    if (key != "personLook" && key != "atmosphere" && key != "callout")
      throw DecodingError::described(fmt::format("\"{}\" is not a look this command tries", printable(key)));
  // T is deduced from the optional passed in, which selects the fromJson to call. A key that is
  // absent leaves the optional alone, so the edit keeps its own look.
  auto decoded = [&]<class T>(const char* key, std::optional<T>& into) {
    if (!looks.contains(key)) return;
    try {
      into = T::fromJson(looks[key]);
    } catch (JsonError& e) {
      // Adds the look's key to the error, so the message can say which of the looks failed.
      // Catching by reference matters: the bare throw passes on this same object with the key
      // added.
      e.prependKey(key);
      throw;
    }
  };
  decoded("personLook", edit.personLook);
  decoded("atmosphere", edit.atmosphere);
  // Decoded into a local because callouts belong to segments, not to the edit as a whole. Without
  // a "callout" key it stays empty and the held frames keep their own.
  std::optional<Callout> callout;
  decoded("callout", callout);
  if (callout)
    for (auto& segment : edit.timeline.segments)
      if (segment.isFreeze()) segment.callout = callout;
}

}  // namespace

// The project comes first, then options in any order; when one that takes a value is repeated, the
// last value counts. The grade and looks are put into the edit in memory before the composition is
// built from it, and nothing here writes the edit back.
int renderFrame(const std::vector<std::string>& args) {
  if (args.empty()) return fail(kUsage);
  std::optional<double> at;
  std::optional<std::string> out;
  std::optional<PixelSize> size;
  std::optional<std::string> gradeFile;
  std::optional<std::string> lookFile;
  bool overwrite = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Handled ahead of the options that take a value; otherwise a trailing --overwrite would fail
    // the test for a following argument.
    if (args[i] == "--overwrite") {
      overwrite = true;
      continue;
    }
    if (i + 1 >= args.size()) return fail(kUsage);
    const std::string& value = args[++i];
    // The index has already moved on to the value, so the option's name is one back: for "--at
    // 1500" at 1 and 2, i is now 2 and args[1] is "--at".
    if (args[i - 1] == "--at") {
      // Tests whether a number was parsed, not its value, so --at 0 is accepted.
      if (!(at = parseMs(value)))
        return fail(fmt::format("The time \"{}\" is not a number of milliseconds.", printable(value)));
    } else if (args[i - 1] == "--out") {
      out = value;
    } else if (args[i - 1] == "--grade") {
      gradeFile = value;
    } else if (args[i - 1] == "--look") {
      lookFile = value;
    } else if (args[i - 1] == "--size") {
      if (!(size = parseSize(value, kLargestSide)))
        return fail(fmt::format("The size \"{}\" is not WIDTHxHEIGHT with sides from 1 to {}.", printable(value),
                                kLargestSide));
    } else {
      return fail(kUsage);
    }
  }
  if (!at || !out) return fail(kUsage);
  const QuietEditorLog quiet;
  const TextDrawing text;
  try {
    OutputFile::check(*out, overwrite);
    const OpenProject project = openProject(args[0]);
    EditDocument edit = readEdit(project);
    if (gradeFile) {
      // Has its own try so that the message names the grade file; the outer catch would give only
      // the reason.
      try {
        edit.grade = readJsonFile<Grade>(*gradeFile, ReadBounds(kLargestGradeFile));
      } catch (const Error& e) {
        return fail(fmt::format("The grade in {} cannot be used: {}", printable(*gradeFile), printable(e.what())));
      }
    }
    if (lookFile) {
      try {
        tryLooks(edit, parseJsonFile(*lookFile, ReadBounds(kLargestGradeFile)));
      } catch (const Error& e) {
        return fail(fmt::format("The looks in {} cannot be used: {}", printable(*lookFile), printable(e.what())));
      }
    }
    BuildOptions options;
    if (size) options.renderSize = CanvasStyle::Size{double(size->width), double(size->height)};
    const BuiltComposition built = buildComposition(project.bundle, project.manifest, edit, options);
    const double length = built.instruction()->timeRange().duration.ms();
    // The end itself is excluded: a 5000 ms edit takes 4999 but refuses 5000. An edit of length
    // zero takes only 0.
    if (*at < 0 || (length > 0 ? *at >= length : *at > 0))
      return fail(fmt::format("The edit is {:.0f} ms long; --at must lie from 0 up to its end.", length));
    CompositionReader reader(built);
    // A return inside the callback leaves only the callback, so a failed frame is noted here and
    // turned into the exit code after the read.
    std::optional<std::string> problem;
    reader.read({MediaTime::fromMs(*at)}, [&](std::size_t, const RenderResult& result) {
      if (!result.frame) {
        problem = result.error ? result.error->what() : "The frame could not be drawn.";
        return;
      }
      const ComposedFrame& f = *result.frame;
      picture::writePng(f.pixels(), f.width, f.height, f.bytesPerRow, *out,
                        overwrite ? WhenTaken::replaced : WhenTaken::refused);
      fmt::print("Wrote {} ({} x {}, {:.3f} s into the edit)\n", printable(*out), f.width, f.height, *at / 1000);
    });
    if (problem) return fail(*problem);
    // Reached only once the frame is written; tells the person what the composition was built
    // without.
    for (const auto& sentence : built.leftOut) fmt::print("{}\n", sentence);
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
  return 0;
}

}  // namespace brevanto::cli
