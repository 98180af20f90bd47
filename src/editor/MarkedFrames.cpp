/*
 * Hands out PNG files for marked frames and clears them away again. reserve() goes through
 * folder(), which makes and checks the directory once, then creates an empty file and records it
 * in made_. The caller fills that path with write(). The destructor deletes whatever is still
 * recorded, while remove() deletes one file early and drops its record.
 */
#include "editor/MarkedFrames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QString>

#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/Uuid.h"

namespace brevanto {

std::filesystem::path markedFramesFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    // The variable counts only when it names an existing folder owned by this user; otherwise the
    // temporary folder is used.
    struct stat info {};
    if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid())
      return std::filesystem::path(runtime) / "brevanto-marks";
  }
  return std::filesystem::path(QDir::tempPath().toStdString()) /
         ("brevanto-marks-" + std::to_string(static_cast<unsigned long>(::getuid())));
}

MarkedFrames::MarkedFrames(std::filesystem::path folder) : folder_(std::move(folder)) {}

MarkedFrames::~MarkedFrames() {
  for (const auto& file : made_) {
    // The error code keeps remove from throwing out of the destructor when a file is already gone.
    std::error_code error;
    std::filesystem::remove(file, error);
  }
}

const std::filesystem::path& MarkedFrames::folder() {
  if (ready_) return folder_;
  if (folder_.empty()) folder_ = markedFramesFolder();
  const std::string path = folder_.string();
  // EEXIST passes because the folder may remain from an earlier run; the lstat below then judges
  // what is there.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    throw FileError("The folder for marked frames can't be made: " + std::string(std::strerror(errno)) + ".", errno);
  // Someone else's folder (or a link) in a shared place is never written into.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
    throw FileError("The folder for marked frames at " + path + " isn't this user's own.", errno);
  if ((info.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
    throw FileError("The folder for marked frames can't be made private.", errno);
  // Set only after the checks, so a call that threw checks again next time.
  ready_ = true;
  return folder_;
}

std::filesystem::path MarkedFrames::reserve() {
  const auto& dir = folder();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string id = randomUUID().substr(0, 6);
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    const auto file = dir / ("marked-frame-" + id + ".png");
    // O_EXCL makes a taken name fail with EEXIST, which leads to a new id; another error ends the
    // loop at once.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      made_.push_back(file);
      return file;
    }
    if (errno != EEXIST)
      throw FileError("A marked frame can't be saved: " + std::string(std::strerror(errno)) + ".", errno);
  }
  throw FileError("A marked frame can't be saved: no free name.", errno);
}

void MarkedFrames::write(const std::filesystem::path& file, std::string_view png) { writeFileAtomically(file, png); }

void MarkedFrames::remove(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::remove(file, error);
  made_.erase(std::remove(made_.begin(), made_.end(), file), made_.end());
}

}  // namespace brevanto
