#pragma once
// Thread: any. A file while it is written: a hidden file beside its destination
// ("." + the destination's name + ".partial-" + six characters no one can guess),
// removed on every way out unless it took the destination's name.

#include <filesystem>
#include <string_view>

namespace brevanto {

class PartialFile {
 public:
  static constexpr std::string_view kInfix = ".partial-";

  // Throws std::system_error (with errno) when the folder takes no new file.
  explicit PartialFile(const std::filesystem::path& destination);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& folder() const { return folder_; }

  // Gives the file the destination's name in one step, then flushes the folder.
  // Without `replace` it fails with EEXIST when something has that name. Throws
  // std::system_error (with errno); the file stays partial then.
  void moveTo(const std::filesystem::path& destination, bool replace);

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

// Copies `from` to `to` through a partial file renamed over `to` when whole, so a
// failed copy leaves what was there. Throws FileError naming `to`.
void copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace brevanto
