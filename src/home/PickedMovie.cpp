/*
 * Copies received videos into a private folder and later deletes just those copies. copyIn checks
 * the folder, copies, then notes the path in a set that isOwnCopy and deleteOwnCopy consult. The
 * set lives in memory behind one mutex, so a copy from an earlier run isn't recognised.
 */
#include "home/PickedMovie.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include "app/Folders.h"
#include "foundation/Error.h"
#include "foundation/Uuid.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

std::mutex& copiesLock() {
  static std::mutex lock;
  return lock;
}
// The copies made and not yet deleted, by their lexically normal path.
std::set<fs::path>& copies() {
  static std::set<fs::path> made;
  return made;
}

fs::path normal(const fs::path& p) { return fs::absolute(p).lexically_normal(); }

}  // namespace

fs::path PickedMovie::importsFolder() {
  static const fs::path folder = [] {
    if (const fs::path runtime = runtimeFolder(); !runtime.empty()) return runtime / kFolderName;
    if (const fs::path cache = cacheFolder(); !cache.empty()) return cache / kFolderName;
    return fs::path();
  }();
  return folder;
}

void PickedMovie::prepareFolder(const fs::path& folder) {
  if (folder.empty()) throw Error("There is no private folder for imported videos on this computer.");
  std::error_code ec;
  // Only the parents are made here; mkdir makes the last folder, so that it has mode 0700 from the
  // start. An error is left for mkdir to report.
  fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw Error("Couldn't make the folder for imported videos: " + std::string(std::strerror(errno)) + ".");
  struct stat st {};
  // lstat doesn't follow links, so a link to a folder fails S_ISDIR.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    throw Error(std::string(kNotPrivate) + folder.string() + ".");
  // A folder found with 0755 is changed to 0700; one already at 0700 skips chmod.
  if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
    throw Error(std::string(kNotPrivate) + folder.string() + ".");
}

PickedMovie PickedMovie::copyIn(const fs::path& received, const fs::path& folder) {
  prepareFolder(folder);
  const fs::path copy = folder / (Uuid::random().text().substr(0, 8) + "-" + received.filename().string());
  std::error_code ec;
  // Never over anything already there: the random prefix makes a clash a fault.
  fs::copy_file(received, copy, fs::copy_options::none, ec);
  if (ec) throw Error("Couldn't copy " + received.filename().string() + ": " + ec.message() + ".");
  std::lock_guard guard(copiesLock());
  copies().insert(normal(copy));
  return PickedMovie{copy};
}

bool PickedMovie::isOwnCopy(const fs::path& file, const fs::path& folder) {
  const fs::path f = normal(file);
  if (f.parent_path() != normal(folder)) return false;
  std::lock_guard guard(copiesLock());
  return copies().contains(f);
}

void PickedMovie::deleteOwnCopy(const fs::path& file, const fs::path& folder) {
  // isOwnCopy takes the same non-recursive mutex, so it has to finish before the guard below. A
  // copy that can't be removed is forgotten all the same.
  if (!isOwnCopy(file, folder)) return;
  std::error_code ignored;
  fs::remove(file, ignored);
  std::lock_guard guard(copiesLock());
  copies().erase(normal(file));
}

}  // namespace brevanto
