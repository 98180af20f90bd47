/*
 * Puts a finished folder in the place of another by renames alone, so both must lie on one file
 * system. replaceFolder() tries an atomic exchange first and turns to a plain move or to
 * replaceFolderByMovingAside() according to the error. The old folder is deleted only once the new
 * one is in place, and a failed deletion is ignored.
 */
#include "speech/models/FolderSwap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <stdlib.h>

#include <fmt/format.h>

#include "foundation/Files.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& target, int code) {
  throw FileError(
      fmt::format("Could not put the new folder in the place of {}: {}.", target.string(), std::strerror(code)), code);
}

void removeQuietly(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace

void replaceFolderByMovingAside(const fs::path& replacement, const fs::path& target) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(target, ec))) {
    if (::rename(replacement.c_str(), target.c_str()) != 0) fail(target, errno);
    return;
  }
  // An empty folder with an unpredictable name, which the old folder replaces.
  std::string aside = (target.parent_path() / ("." + target.filename().string() + ".old-XXXXXX")).string();
  if (::mkdtemp(aside.data()) == nullptr) fail(target, errno);
  // A directory may be renamed onto an empty one, so this takes over the name mkdtemp() reserved.
  if (::rename(target.c_str(), aside.c_str()) != 0) {
    // Kept because the next call may overwrite errno.
    const int code = errno;
    ::rmdir(aside.c_str());
    fail(target, code);
  }
  if (::rename(replacement.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::rename(aside.c_str(), target.c_str());
    fail(target, code);
  }
  removeQuietly(aside);
}

void replaceFolder(const fs::path& replacement, const fs::path& target) {
  if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    removeQuietly(replacement);  // now the old folder
    return;
  }
  const int code = errno;
  // ENOENT may mean that either path is missing; a plain move helps only when it is the target.
  if (code == ENOENT && fs::exists(replacement)) {
    // Nothing to exchange with: a plain move.
    if (::rename(replacement.c_str(), target.c_str()) != 0) fail(target, errno);
    return;
  }
  if (code == EINVAL || code == ENOSYS || code == EOPNOTSUPP) {
    replaceFolderByMovingAside(replacement, target);
    return;
  }
  fail(target, code);
}

}  // namespace brevanto
