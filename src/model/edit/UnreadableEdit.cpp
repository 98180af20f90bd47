/*
 * Binds the general set-aside routine to a project bundle's edit file by supplying its path and
 * the name prefix for the kept copy.
 */
#include "model/edit/UnreadableEdit.h"

#include "model/project/ProjectBundle.h"

namespace brevanto {

std::filesystem::path setAsideUnreadableEdit(const std::filesystem::path& bundleFolder, std::string_view bytes,
                                             std::int64_t unixSeconds) {
  return setAsideUnreadableFile(bundleFolder / ProjectBundle::editFile, ProjectBundle::unreadableEditPrefix, bytes,
                                unixSeconds);
}

}  // namespace brevanto
