#pragma once
// A fresh private folder for one test under the system's temporary folder (made
// 0700 with an unpredictable name), removed with everything in it afterwards.

#include <filesystem>
#include <string>
#include <vector>

namespace brevanto::testing {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  // The names of the files and folders directly inside.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

}  // namespace brevanto::testing
