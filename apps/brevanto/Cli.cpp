#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "Commands.h"
#include "foundation/Files.h"

namespace brevanto::cli {

int fail(const std::string& sentence) {
  std::fprintf(stderr, "%s\n", sentence.c_str());
  return 2;
}

ProjectBundle projectFolder(const std::string& path) {
  namespace fs = std::filesystem;
  const ProjectBundle bundle{fs::path(path)};
  std::error_code ec;
  const auto status = fs::status(bundle.url, ec);
  if (!fs::exists(status)) throw Error(fmt::format("{}: There is no such folder.", path));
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

Json readJsonFile(const std::string& path) {
  std::string text = readFile(path);  // FileError names the file
  try {
    return parseJson(text);
  } catch (const Error& e) {
    throw Error(path + ": " + e.what());
  }
}

}  // namespace brevanto::cli
