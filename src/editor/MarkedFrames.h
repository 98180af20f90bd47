#pragma once
// Thread: main. Where the feedback bar keeps the pictures of marked frames it
// attaches for the assistant: a folder of this user's own (only they may enter it),
// names made afresh that no other file holds, each picture rewritten in place
// atomically, and every picture it made deleted when it goes (the window closes).

#include <filesystem>
#include <string_view>
#include <vector>

namespace brevanto {

class MarkedFrames {
 public:
  // `folder` empty: markedFramesFolder().
  explicit MarkedFrames(std::filesystem::path folder = {});
  ~MarkedFrames();
  MarkedFrames(const MarkedFrames&) = delete;
  MarkedFrames& operator=(const MarkedFrames&) = delete;

  // Made (mode 0700) on first use; throws FileError when it cannot be, or when what
  // is there is not a folder of this user's.
  const std::filesystem::path& folder();
  // A new empty file "marked-frame-XXXXXX.png", created exclusively.
  std::filesystem::path reserve();
  // Replaces the file's bytes in one rename; throws FileError.
  void write(const std::filesystem::path& file, std::string_view png);
  // Deletes a file this made (a failure is ignored) and forgets it.
  void remove(const std::filesystem::path& file);
  const std::vector<std::filesystem::path>& made() const { return made_; }

 private:
  std::filesystem::path folder_;
  bool ready_ = false;
  std::vector<std::filesystem::path> made_;
};

// The runtime folder's "brevanto-marks" (XDG_RUNTIME_DIR), else one in the temporary
// folder named with the user's id.
std::filesystem::path markedFramesFolder();

}  // namespace brevanto
