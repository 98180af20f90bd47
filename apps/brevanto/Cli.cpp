/*
 * Helpers that the commands share: reading a size argument, silencing the editor's log for an
 * object's lifetime, and loading a project's edit, transcript or other JSON. The loaders rethrow
 * parse failures with the file's name in front, so a command can print what() as it is.
 */
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "Commands.h"
#include "foundation/Files.h"
#include "log/EditorLog.h"

namespace brevanto::cli {

std::optional<PixelSize> parseSize(const std::string& text, int largest) {
  int w = 0, h = 0;
  char extra = 0;
  // The %c catches anything after the height: "1920x1080" converts two items and passes,
  // "1920x1080p" converts three and is refused.
  if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 1 || h < 1 || w > largest || h > largest)
    return std::nullopt;
  return PixelSize{w, h};
}

QuietEditorLog::QuietEditorLog() {
  setEditorLogSink([](const std::string&) {});
}

QuietEditorLog::~QuietEditorLog() { setEditorLogSink({}); }

Error namingFile(const JsonError& e) { return Error(e.file() + ": " + e.what()); }

EditDocument readEdit(const OpenProject& project) { return EditDocument::read(project.bundle.url, project.manifest); }

Transcript projectTranscript(const OpenProject& project) {
  const auto file = project.bundle.url / ProjectBundle::transcriptFile;
  try {
    return decodeJson<Transcript>(parseJson(readFile(file)));
  } catch (const FileError& e) {
    // Only a missing transcript is reworded; other file errors go on unchanged.
    if (e.notFound())
      throw Error(
          fmt::format("{}: The project has no {}.", project.bundle.url.string(), ProjectBundle::transcriptFile));
    throw;
  } catch (const Error& e) {
    throw Error(fmt::format("{}: {}", file.string(), e.what()));
  }
}

Json readJsonFile(const std::string& path) {
  try {
    return parseJsonFile(path);  // a FileError names the file itself
  } catch (const JsonError& e) {
    throw namingFile(e);
  }
}

}  // namespace brevanto::cli
