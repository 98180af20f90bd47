#include <cstdio>
#include <filesystem>

#include <fmt/format.h>
#include <QCoreApplication>
#include <QGuiApplication>

#include "Commands.h"
#include "compositor/EditorLog.h"
#include "foundation/Files.h"

namespace brevanto::cli {

namespace {

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

std::optional<PixelSize> parseSize(const std::string& text, int largest) {
  int w = 0, h = 0;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 1 || h < 1 || w > largest || h > largest)
    return std::nullopt;
  return PixelSize{w, h};
}

int fail(const std::string& sentence) {
  // Sentences quote paths and values from files: nothing in them may act on the terminal.
  std::fprintf(stderr, "%s\n", printable(sentence, kLongestSentence).c_str());
  return 2;
}

QuietEditorLog::QuietEditorLog() {
  setEditorLogSink([](const std::string&) {});
}

QuietEditorLog::~QuietEditorLog() { setEditorLogSink({}); }

ProjectBundle projectFolder(const std::string& path) {
  namespace fs = std::filesystem;
  const ProjectBundle bundle{fs::path(path)};
  std::error_code ec;
  const auto status = fs::status(bundle.url, ec);
  if (status.type() == fs::file_type::not_found) throw Error(fmt::format("{}: There is no such folder.", path));
  // A folder that is there but cannot be looked at (no permission, a link loop) is not "missing".
  if (ec) throw Error(fmt::format("{}: Could not open the folder: {}.", path, lowerFirst(ec.message())));
  if (!fs::is_directory(status)) throw Error(fmt::format("{}: This is not a folder.", path));
  const fs::path folder = bundle.url.has_filename() ? bundle.url : bundle.url.parent_path();
  if (folder.extension() != fmt::format(".{}", ProjectBundle::extension))
    throw Error(fmt::format("{}: A project folder's name ends in .{}.", path, ProjectBundle::extension));
  return bundle;
}

OpenProject openProject(const std::string& path) {
  OpenProject project{projectFolder(path), Manifest{}};
  try {
    project.manifest = Manifest::load(project.bundle.url);
  } catch (const FileError& e) {
    if (e.notFound()) throw Error(fmt::format("{}: The project has no {}.", path, ProjectBundle::manifestFile));
    throw;
  } catch (const Error& e) {
    throw Error(fmt::format("{}: {}", (project.bundle.url / ProjectBundle::manifestFile).string(), e.what()));
  }
  return project;
}

Error namingFile(const JsonError& e) { return Error(e.file() + ": " + e.what()); }

EditDocument readEdit(const OpenProject& project) {
  const auto file = project.bundle.url / ProjectBundle::editFile;
  std::string bytes;
  try {
    bytes = readFile(file);
  } catch (const FileError& e) {
    if (!e.notFound()) throw;
    EditDocument made(project.manifest);
    made.seedCameraOffsets(project.manifest);
    return made;
  }
  try {
    EditDocument read = EditDocument::decode(bytes);
    read.seedCameraOffsets(project.manifest);
    return read;
  } catch (const Error& e) {
    throw Error(fmt::format("{}: {}", file.string(), e.what()));
  } catch (const nlohmann::json::exception&) {
    throw Error(fmt::format("{}: The edit cannot be read.", file.string()));
  }
}

Transcript projectTranscript(const OpenProject& project) {
  const auto file = project.bundle.url / ProjectBundle::transcriptFile;
  try {
    return decodeJson<Transcript>(parseJson(readFile(file)));
  } catch (const FileError& e) {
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

// The toolkit's own warnings (a runtime folder it cannot find, a font it substitutes)
// stay out of a command's output, which is its result or one sentence.
void dropToolkitMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

struct TextDrawing::Application {
  struct QuietToolkit {
    QtMessageHandler previous = qInstallMessageHandler(dropToolkitMessage);
    ~QuietToolkit() { qInstallMessageHandler(previous); }
  } quiet;
  int argc = 3;
  char name[9] = "brevanto";
  char option[10] = "-platform";
  char platform[10] = "offscreen";
  char* argv[4] = {name, option, platform, nullptr};
  QGuiApplication application{argc, argv};
};

TextDrawing::TextDrawing() {
  if (!QCoreApplication::instance()) application_ = std::make_unique<Application>();
}

TextDrawing::~TextDrawing() = default;

}  // namespace brevanto::cli
