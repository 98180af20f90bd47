#pragma once
// Thread: any. An exclusive advisory lock (flock) on a folder itself, so no lock
// file is left behind. The kernel lets go of it when the holder's process ends,
// however it ends, so a crash never leaves a folder locked. Each lock is its own
// open file: a second lock on the same folder fails even within one process.

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

namespace brevanto {

class FolderLock {
 public:
  enum class Outcome { locked, heldElsewhere, unsupported };

  // Locks without waiting. `unsupported`: the folder can't be opened or its file
  // system has no such locks (some network shares); nothing is held then.
  static std::pair<Outcome, std::unique_ptr<FolderLock>> tryLock(const std::filesystem::path& folder);
  // Whether someone holds the folder's lock now (false when it can't be told).
  static bool isHeld(const std::filesystem::path& folder);

  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace brevanto
