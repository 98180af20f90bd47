/*
 * Brings outside files into a project's "assets" folder and hands back where they landed. The
 * entry points first check whether the source already lies there, then pick a target name from
 * cleaned text, and leave the writing to one helper that copies to a hidden temporary file and
 * renames it into place. The shared-folder path settles name clashes by comparing bytes, while the
 * own-folder path settles them by the name alone. No state is kept between calls, so the folder on
 * disk is what decides each result.
 */
#include "library/ProjectAssets.h"

#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include <QUuid>

#include "foundation/Files.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Works byte by byte, so an accented letter in UTF-8 falls into a run and gives one "-": "My film
// (1)" becomes "My-film-1-". Only empty input gives an empty result.
std::string safeName(const std::string& base) {
  std::string out;
  bool inRun = false;
  for (const char c : base) {
    const bool kept =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (kept) {
      out += c;
      inRun = false;
    } else if (!inRun) {
      out += '-';
      inRun = true;
    }
  }
  return out;
}

// Copies `source` to `target` under a temporary name first, then into place without
// replacing a file that arrived meanwhile: that one is kept.
void placeCopy(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // The temporary file sits in the target's own folder because a rename can't cross file systems;
  // the random part keeps two copies under way at once apart.
  const fs::path partial =
      target.parent_path() / ("." + target.filename().string() + "." +
                              QUuid::createUuid().toString(QUuid::Id128).left(8).toStdString() + ".partial");
  try {
    fs::copy_file(source, partial, fs::copy_options::none);
  } catch (...) {
    fs::remove(partial, ec);
    throw;
  }
  // The check and the rename are one step in the kernel, so no file can slip in between them.
  // EEXIST counts as success here, which is why copyIntoProjectAssets compares the bytes
  // afterwards.
  if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    fs::remove(partial, ec);
    if (error != EEXIST)
      throw fs::filesystem_error("Couldn't copy into the project", source, target,
                                 std::error_code(error, std::generic_category()));
  }
}

}  // namespace

std::string assetBaseName(const std::string& baseName) {
  std::string name = safeName(baseName);
  // Such a name would be the folder itself or its parent.
  if (name.empty() || name == "." || name == "..") name = "asset";
  return name;
}

std::string copyIntoProjectAssets(const fs::path& source, const fs::path& project, const std::string& baseName) {
  const fs::path assets = project / "assets";
  fs::create_directories(assets);

  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(source, ec);
  const fs::path folder = fs::weakly_canonical(assets, ec);
  if (!resolved.empty() && resolved.parent_path() == folder) return "assets/" + resolved.filename().string();

  const std::string base = assetBaseName(baseName);
  const std::string extension = source.has_extension() ? source.extension().string() : std::string();
  // With base "clip" and extension ".mp4" the names tried are clip.mp4, clip-2.mp4, clip-3.mp4,
  // until one holds the source's bytes.
  for (int n = 1;; ++n) {
    const std::string name = (n == 1 ? base : base + "-" + std::to_string(n)) + extension;
    const fs::path target = assets / name;
    // A same-named file already there is this file only when it holds the same bytes.
    if (!fs::exists(fs::symlink_status(target, ec))) placeCopy(source, target);
    if (sameContents(source, target)) return "assets/" + name;
  }
}

std::string copyIntoAssetsFolderOfItsOwn(const fs::path& source, const fs::path& project,
                                         const std::string& folderName) {
  const fs::path assets = project / "assets";
  if (liesInside(source, assets))
    return (fs::path("assets") / resolvedPath(source).lexically_relative(resolvedPath(assets))).generic_string();
  const std::string folder = safeName(folderName);
  const fs::path target = assets / folder / source.filename();
  fs::create_directories(target.parent_path());
  const std::string relative = "assets/" + folder + "/" + source.filename().string();
  std::error_code ec;
  // An existing entry is returned without comparing bytes, so the folder name has to be new for
  // each different source.
  if (fs::exists(fs::symlink_status(target, ec))) return relative;
  placeCopy(source, target);
  return relative;
}

fs::path copyGeneratedIntoAssets(const fs::path& source, const fs::path& project) {
  // A folder or a pipe named like a result would hang or fail the copy half-way.
  std::error_code ec;
  if (!fs::is_regular_file(source, ec))
    throw fs::filesystem_error("not a regular file", source, std::make_error_code(std::errc::invalid_argument));
  return project / copyIntoProjectAssets(source, project, "generated-" + source.stem().string());
}

bool sameContents(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const auto sizeA = fs::file_size(a, ec);
  if (ec) return false;
  const auto sizeB = fs::file_size(b, ec);
  if (ec || sizeA != sizeB) return false;
  if (fs::equivalent(a, b, ec)) return true;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (fa && fb) {
    // The last, short read sets both eof and fail, yet gcount still tells how many bytes arrived,
    // so they are compared before the loop ends.
    fa.read(ba.data(), std::streamsize(ba.size()));
    fb.read(bb.data(), std::streamsize(bb.size()));
    const auto na = fa.gcount(), nb = fb.gcount();
    if (na != nb || !std::equal(ba.begin(), ba.begin() + na, bb.begin())) return false;
    if (na == 0) break;
  }
  // A read that stopped on an error has not reached eof, so it doesn't pass for a match.
  return fa.eof() && fb.eof();
}

}  // namespace brevanto
