#include <cstdio>
#include <filesystem>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Commands.h"
#include "foundation/Files.h"

namespace brevanto::cli {

namespace {

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(s, at, length, c);
    if (c < 0)
      out += "\uFFFD";
    else if (c == '\t' || c == '\n' || c == '\r')
      out += ' ';
    else if (u_iscntrl(c) || u_charType(c) == U_FORMAT_CHAR)
      out += "\uFFFD";
    else
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
  }
  return out;
}

std::optional<PixelSize> parseSize(const std::string& text, int largest) {
  int w = 0, h = 0;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 1 || h < 1 || w > largest || h > largest)
    return std::nullopt;
  return PixelSize{w, h};
}

int fail(const std::string& sentence) {
  std::fprintf(stderr, "%s\n", sentence.c_str());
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

EditDocument savedEdit(const OpenProject& project) {
  const auto file = project.bundle.url / ProjectBundle::editFile;
  std::string text;
  try {
    text = readFile(file);
  } catch (const FileError& e) {
    if (e.notFound()) return EditDocument(project.manifest);
    throw;
  }
  try {
    return EditDocument::decode(text);
  } catch (const Error& e) {
    throw Error(fmt::format("{}: {}", file.string(), e.what()));
  }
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
