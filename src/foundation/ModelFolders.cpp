/*
 * Builds the ordered list of candidate folders without checking that they exist.
 */
#include "foundation/ModelFolders.h"

namespace brevanto {

std::vector<std::filesystem::path> modelFolders(const std::filesystem::path& installed,
                                                const std::filesystem::path& built) {
  std::vector<std::filesystem::path> folders;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A program at /opt/x/bin/app gives /opt/x/share/brevanto/models; an unreadable link just leaves
  // this entry out.
  if (!ec) folders.push_back(exe.parent_path().parent_path() / "share" / "brevanto" / "models");
  folders.push_back(installed);
  folders.push_back(built);
  return folders;
}

}  // namespace brevanto
