// brevanto export-timeline PROJECT.brevn --format fcpxml|premiere|edl [--out FILE]
// [--overwrite]: writes the project's edit as an interchange timeline that points at
// the project's media, beside the project unless told otherwise.
#include <fmt/format.h>

#include "Commands.h"
#include "export/Edl.h"
#include "export/Fcpxml.h"
#include "export/PremiereXml.h"
#include "foundation/Files.h"
#include "model/project/OutputFile.h"
#include "tools/ProjectContext.h"

namespace brevanto::cli {

namespace {

namespace fs = std::filesystem;

// Picks one of three timeline writers by the format's name, has it turn the edit into text and
// writes that to a file. Arguments, format included, are settled before the project is opened. The
// output path is then checked before the document is made, and the write itself applies the
// overwrite choice again.
constexpr const char* kUsage =
    "Usage: brevanto export-timeline PROJECT.brevn --format fcpxml|premiere|edl [--out FILE] [--overwrite]";

}  // namespace

int exportTimeline(const std::vector<std::string>& args) {
  if (args.empty()) return fail(kUsage);
  std::optional<std::string> format;
  std::optional<fs::path> out;
  bool overwrite = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--overwrite") {
      overwrite = true;
      continue;
    }
    if (i + 1 >= args.size()) return fail(kUsage);
    // The index now stands on the value, so the switch's name is one place back in the tests
    // below.
    const std::string& value = args[++i];
    if (args[i - 1] == "--format") {
      format = value;
    } else if (args[i - 1] == "--out") {
      out = value;
    } else {
      return fail(kUsage);
    }
  }
  // The format has no default; leaving it out is a usage error.
  if (!format) return fail(kUsage);
  if (*format != "fcpxml" && *format != "premiere" && *format != "edl")
    return fail(fmt::format("The format \"{}\" is not fcpxml, premiere or edl.", printable(*format)));
  const bool fcpxml = *format == "fcpxml", edl = *format == "edl";
  try {
    const OpenProject project = openProject(args[0]);
    const EditDocument edit = readEdit(project);
    // Drops a trailing slash, which would otherwise leave an empty name for the default output.
    // The writers get this same folder.
    const fs::path folder = project.bundle.url.has_filename() ? project.bundle.url : project.bundle.url.parent_path();
    if (!out)
      out = folder.parent_path() / (folder.stem().string() + (fcpxml ? ".fcpxml" : edl ? ".edl" : " (Premiere).xml"));
    // Refuses early, before the timeline is made.
    OutputFile::check(*out, overwrite);
    const std::string title = projectDisplayName(project.bundle, project.manifest);
    const TimelineDocument written = fcpxml ? FCPXML::document(edit, project.manifest, folder, title)
                                     : edl  ? EDL::document(edit, project.manifest, folder, title)
                                            : PremiereXML::document(edit, project.manifest, folder, title);
    // The rule is given again at the write, since a file may have appeared at the path after the
    // check above.
    writeOutputFile(*out, written.text, overwrite ? WhenTaken::replaced : WhenTaken::refused);
    // The sentence also takes what the writer skipped, so losses are reported along with the
    // file's name.
    fmt::print("{}\n", printable(TimelineText::savedSentence(out->filename().string(), written.skipped)));
  } catch (const Error& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace brevanto::cli
