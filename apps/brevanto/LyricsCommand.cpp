// brevanto lyrics check FILE: the lyric checks' report on a lyric sheet, as JSON.
#include <cmath>

#include <fmt/format.h>

#include "Commands.h"
#include "foundation/Files.h"
#include "voice/lyrics/LyricChecks.h"

namespace brevanto::cli {

namespace {

// Builds one LyricChecks::Input from the command line and a lyric sheet, runs the checks on it and
// prints their report as JSON. The options are read to the end before the file is opened, so a
// mistyped command fails without touching the disk. Refusals go through fail(); status 0 means
// that a report was printed, whatever the report says.
constexpr const char* kUsage =
    "Usage: brevanto lyrics check FILE [--language L] [--caption C] [--bpm N] [--seconds S] [--style S]";

// Lyric sheets are small; anything past this is not one.
constexpr std::uintmax_t kLargestSheetBytes = 1 << 20;

}  // namespace

int lyrics(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "check") return fail(kUsage);
  LyricChecks::Input in;
  in.bpm = 90;
  in.seconds = 180;
  std::optional<std::string> file;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesValue = a == "--language" || a == "--caption" || a == "--bpm" || a == "--seconds" || a == "--style";
    // Tested once ahead of the branches, so each args[++i] below has an element to read. With
    // "check --bpm" alone, i is 1 and the size 2, and the usage is shown.
    if (takesValue && i + 1 >= args.size()) return fail(kUsage);
    if (a == "--language") {
      const std::string& value = args[++i];
      in.language = SongLanguage::find(value);
      const std::string lower = lowercased(value);
      // A result of "en" counts as a match only if the person asked for English, as "en" or a word
      // starting with "english" in any letter case. Otherwise "en" means the name wasn't
      // recognised, and checking the sheet as English would mislead.
      if (in.language.code == "en" && lower != "en" && !lower.starts_with("english"))
        return fail(fmt::format("“{}” is no song language this program knows.", printable(value)));
    } else if (a == "--caption") {
      in.caption = args[++i];
    } else if (a == "--style") {
      in.style = args[++i];
    } else if (a == "--bpm") {
      const std::string& value = args[++i];
      try {
        std::size_t used = 0;
        in.bpm = std::stod(value, &used);
        // stod stops at the first character it can't use and accepts "inf" and "nan". For "90x" it
        // gives 90 with used at 2 of 3 characters, so the throw sends it to the same message as
        // text with no number.
        if (used != value.size() || !std::isfinite(in.bpm) || in.bpm <= 0) throw std::invalid_argument(value);
      } catch (const std::exception&) {
        return fail("The tempo is a number of beats a minute above 0.");
      }
    } else if (a == "--seconds") {
      const std::string& value = args[++i];
      try {
        std::size_t used = 0;
        in.seconds = std::stoi(value, &used);
        if (used != value.size() || in.seconds <= 0) throw std::invalid_argument(value);
      } catch (const std::exception&) {
        return fail("The song length is a whole number of seconds above 0.");
      }
    } else if (!file && !a.starts_with("--")) {
      file = a;
    } else {
      return fail(kUsage);
    }
  }
  if (!file) return fail(kUsage);
  try {
    in.lyrics = readFile(*file, ReadBounds(kLargestSheetBytes));
  } catch (const FileError& e) {
    return fail(e.what());
  }
  const CheckReport report = LyricChecks::run(in);
  fmt::print("{}\n", dumpForTerminal(report.toJson(), true));
  return 0;
}

}  // namespace brevanto::cli
