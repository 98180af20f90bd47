#include "compositor/ProjectPictures.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Sha256.h"
#include "foundation/Text.h"
#include "log/EditorLog.h"
#include "model/edit/EditDocument.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Copied pictures are named by this many hexadecimal digits of their SHA-256.
constexpr std::size_t kNameDigits = 16;
constexpr std::size_t kLongestSuffix = 5;

// The picked file's suffix in lower case when it is a plain one ("png", "jpeg"),
// else "img": the reader tells the format by the content.
std::string suffixOf(const fs::path& picked) {
  std::string suffix = picked.extension().string();
  if (!suffix.empty()) suffix.erase(0, 1);
  const bool plain = !suffix.empty() && suffix.size() <= kLongestSuffix &&
                     std::all_of(suffix.begin(), suffix.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
  if (!plain) return "img";
  std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::tolower(c); });
  return suffix;
}

}  // namespace

std::optional<picture::Picture> loadProjectPicture(const ProjectBundle& bundle, std::string_view path, int largestSide,
                                                   picture::PictureBudget& budget) {
  const auto file = EditDocument::resolveMediaPath(path, bundle.url);
  std::error_code ec;
  if (!file || !fs::exists(fs::symlink_status(*file, ec))) return std::nullopt;
  try {
    // Resolved inside the project already: its own folder is the bound.
    return picture::Picture::raster(
        picture::readPicture(*file, {.largestSide = largestSide, .within = file->parent_path(), .budget = &budget}));
  } catch (const picture::PictureError& e) {
    logEditorError(e.what());
    return std::nullopt;
  }
}

std::string copyPictureIntoProject(const fs::path& picked, const ProjectBundle& bundle) {
  std::string bytes;
  try {
    bytes = readFile(picked, {picture::kLargestPictureFileBytes});
  } catch (const FileError& e) {
    throw picture::PictureError(printable(e.what()));
  }
  const std::string suffix = suffixOf(picked);
  picture::checkedPictureSize(bytes, suffix, printable(picked.string()));
  const std::string name = sha256Hex(sha256(bytes)).substr(0, kNameDigits) + "." + suffix;
  const fs::path folder = bundle.url / kPicturesFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw FileError(fmt::format("Could not create {}: {}.", folder.string(), ec.message()), ec.value());
  // The folder is the project's own, not a link to somewhere else.
  if (!fs::is_directory(fs::symlink_status(folder, ec)))
    throw FileError(fmt::format("Could not write into {}: it is not a folder of the project.", folder.string()),
                    ENOTDIR);
  const std::string relative = std::string(kPicturesFolder) + "/" + name;
  // The same content is the same name: a picture picked again is written again in place.
  writeFileAtomically(folder / name, bytes);
  return relative;
}

}  // namespace brevanto
