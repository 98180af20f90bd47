/*
 * Decides whether an output file may go to a given path, and throws an OutputFileError with a
 * kind, a reason and an errno code if not. The folder is judged first, then whatever already holds
 * the name, under the caller's WhenTaken rule. Nothing is created or reserved, so the answer
 * describes the disk only at the time of the call.
 */
#include "model/project/OutputFile.h"

#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "model/project/ProjectBundle.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The bundle a folder lies in (or is), at any depth; nothing outside every bundle.
std::optional<fs::path> enclosingBundle(const fs::path& folder) {
  const std::string extension = "." + std::string(ProjectBundle::extension);
  fs::path walked;
  // Walks down from the root, so with nested bundles the outermost one is returned.
  for (const auto& part : folder) {
    walked /= part;
    if (part.extension() == extension) return walked;
  }
  return std::nullopt;
}

[[noreturn]] void refuse(OutputFileError::Kind kind, const std::string& reason, int code) {
  throw OutputFileError(kind, reason, code);
}

}  // namespace

// Reasons are passed without a final period, since the full message adds it.
OutputFileError::OutputFileError(Kind kind, const std::string& reason, int code)
    : FileError(fmt::format("Could not write the file: {}.", reason), code), kind_(kind), reason_(reason) {}

void OutputFile::check(const fs::path& file, bool overwrite) {
  check(file, overwrite ? WhenTaken::replaced : WhenTaken::refused);
}

void OutputFile::check(const fs::path& file, WhenTaken rule) {
  using Kind = OutputFileError::Kind;
  std::error_code ec;
  // Normalizing works on the text alone, so the file need not exist. A path ending in a slash has
  // no file name left and is refused.
  const fs::path absolute = fs::absolute(file, ec).lexically_normal();
  if (ec || !absolute.has_filename())
    refuse(Kind::notRegular, fmt::format("{} does not name a file", file.string()), EISDIR);
  const fs::path folder = absolute.parent_path();

  const fs::file_status folderStatus = fs::status(folder, ec);
  const std::string noFolder = fmt::format("the folder of {} does not exist", file.string());
  if (!fs::exists(folderStatus)) refuse(Kind::noFolder, noFolder, ENOENT);
  if (!fs::is_directory(folderStatus))
    refuse(Kind::noFolder, fmt::format("{}, where {} would go, is not a folder", folder.string(), file.string()),
           ENOTDIR);
  // Resolving links needs an existing folder, hence the checks before it. It catches a
  // plain-looking folder that is a link into a bundle.
  const fs::path resolved = fs::canonical(folder, ec);
  if (ec) refuse(Kind::noFolder, noFolder, ec.value());
  // Where the bytes would land, and where the name says they would: a project's
  // files are written by their owners only.
  for (const fs::path& place : {folder, resolved})
    if (const auto bundle = enclosingBundle(place))
      refuse(Kind::insideProject, fmt::format("{} is inside the project {}", file.string(), bundle->string()), EPERM);

  // With numbered, a taken name is no reason to refuse, so the folder checks suffice.
  if (rule == WhenTaken::numbered) return;
  // Does not follow links, so even a link whose target is missing is found and refused as a link
  // instead of passing as a free name.
  const fs::file_status status = fs::symlink_status(absolute, ec);
  if (!fs::exists(status)) return;
  if (fs::is_symlink(status)) refuse(Kind::link, fmt::format("{} is a link", file.string()), EPERM);
  if (!fs::is_regular_file(status))
    refuse(Kind::notRegular, fmt::format("{} is not a regular file", file.string()), EPERM);
  if (rule != WhenTaken::replaced) refuse(Kind::exists, std::string(kFileThere) + file.string(), EEXIST);
}

}  // namespace brevanto
