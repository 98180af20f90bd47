#pragma once
// Thread: any. The one path of writes into skills folders: a save, an import or a
// removal holds it from its first check to its last step, so two of them never
// interleave (the second sees what the first left), within this program and
// between programs (`brevanto tool`, a second copy) writing the same folder.

#include <filesystem>
#include <memory>
#include <mutex>

#include "foundation/OwnFiles.h"

namespace brevanto {

std::mutex& skillWrites();

// Held from a write's first check to its last step: the program's own writes one
// at a time, and the skills folder's lock (".skills.lock" beside it, its parent
// made when missing) against other programs. Throws FileError when another program
// holds the lock for too long, or the parent cannot be made.
class SkillWriting {
 public:
  explicit SkillWriting(const std::filesystem::path& root);

 private:
  std::lock_guard<std::mutex> writes_;
  std::unique_ptr<FileLock> lock_;
};

}  // namespace brevanto
