// What every command that reads a project shares: opening the project folder and
// its manifest, and telling a failure as one sentence. Kept apart from the rest of
// the commands so the program's small front can answer read-only commands without
// loading the media, speech and window libraries.
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "Commands.h"

namespace brevanto::cli {

namespace {

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

int fail(const std::string& sentence) {
  // Sentences quote paths and values from files: nothing in them may act on the terminal.
  std::fprintf(stderr, "%s\n", printable(sentence, kLongestSentence).c_str());
  return 2;
}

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

}  // namespace brevanto::cli
