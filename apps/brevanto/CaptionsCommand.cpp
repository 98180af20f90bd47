// brevanto captions PROJECT.brevn --srt|--vtt [--out FILE [--overwrite]]: the
// subtitles of a project's edit, timed in the edited video, as SubRip or WebVTT; on
// standard output or written to FILE (an existing one replaced only with --overwrite).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Commands.h"
#include "foundation/Files.h"
#include "model/captions/CaptionPage.h"
#include "model/project/OutputFile.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage = "Usage: brevanto captions PROJECT.brevn --srt|--vtt [--out FILE [--overwrite]]";

enum class Format { srt, vtt };

struct Arguments {
  std::string project;
  Format format = Format::srt;
  std::optional<std::string> out;
  bool overwrite = false;
};

// Reads the arguments in one pass; nullopt means the usage line is due. The format and project are
// gathered as optionals, so one that was never given can be told from one that was, which the
// defaults in Arguments could not show.
std::optional<Arguments> parse(const std::vector<std::string>& args) {
  Arguments parsed;
  std::optional<Format> format;
  std::optional<std::string> project;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--srt" || a == "--vtt") {
      // A second format is refused even when it repeats the first.
      if (format) return std::nullopt;
      format = a == "--srt" ? Format::srt : Format::vtt;
    } else if (a == "--out") {
      // The next argument is taken as the file name whatever it looks like: "--out --srt" names a
      // file "--srt" and leaves the format unset. The size test keeps ++i within the list.
      if (parsed.out || i + 1 == args.size()) return std::nullopt;
      parsed.out = args[++i];
    } else if (a == "--overwrite") {
      parsed.overwrite = true;
    } else if (!project && !a.starts_with("--")) {
      project = a;
    } else {
      return std::nullopt;
    }
  }
  // --overwrite alone is refused, as standard output has nothing to replace.
  if (!format || !project || (parsed.overwrite && !parsed.out)) return std::nullopt;
  parsed.project = *project;
  parsed.format = *format;
  return parsed;
}

}  // namespace

int captions(const std::vector<std::string>& args) {
  const auto parsed = parse(args);
  if (!parsed) return fail(kUsage);
  try {
    const OpenProject project = openProject(parsed->project);
    const EditDocument edit = readEdit(project);
    const Transcript transcript = projectTranscript(project);
    const auto pages = subtitlePages(transcript.words, edit.timeline.segments, edit.captions);
    const std::string text = parsed->format == Format::srt ? CaptionPage::srtText(pages) : CaptionPage::vttText(pages);
    if (!parsed->out) {
      // Written by length with nothing added, so redirected output holds the subtitle text and no
      // report line.
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    OutputFile::check(*parsed->out, parsed->overwrite);
    writeOutputFile(*parsed->out, text, parsed->overwrite ? WhenTaken::replaced : WhenTaken::refused);
    fmt::print("Wrote {} ({} caption{}).\n", printable(*parsed->out), pages.size(), pages.size() == 1 ? "" : "s");
    return 0;
  } catch (const Error& e) {
    return fail(printable(e.what()));
  }
}

}  // namespace brevanto::cli
