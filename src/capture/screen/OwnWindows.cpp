/*
 * Matches this process by its id first, then any process by exact, case-sensitive class name.
 */
#include "capture/screen/OwnWindows.h"

#include <unistd.h>

#include "log/ApplicationId.h"

namespace brevanto {

bool OwnWindows::isOwn(std::string_view windowClass, std::int32_t processID) {
  if (processID != 0 && processID == static_cast<std::int32_t>(::getpid())) return true;
  return windowClass == kApplicationName;
}

}  // namespace brevanto
