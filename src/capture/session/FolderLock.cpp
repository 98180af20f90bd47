/*
 * Holds a folder through an flock on its open descriptor, from tryLock() until the FolderLock is
 * destroyed.
 */
#include "capture/session/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace brevanto {

std::pair<FolderLock::Outcome, std::unique_ptr<FolderLock>> FolderLock::tryLock(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {Outcome::unsupported, nullptr};
  int result = 0;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return {Outcome::locked, std::unique_ptr<FolderLock>(new FolderLock(fd))};
  // Read before close(), which may overwrite errno.
  const bool held = errno == EWOULDBLOCK;
  ::close(fd);
  return {held ? Outcome::heldElsewhere : Outcome::unsupported, nullptr};
}

// When the folder is free, this takes the lock for a moment and drops it with the temporary, so a
// tryLock() elsewhere can fail meanwhile.
bool FolderLock::isHeld(const std::filesystem::path& folder) { return tryLock(folder).first == Outcome::heldElsewhere; }

FolderLock::~FolderLock() { ::close(fd_); }

}  // namespace brevanto
