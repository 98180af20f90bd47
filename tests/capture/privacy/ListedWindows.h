#pragma once
// Windows as the screen's content lists them, for the privacy rules' tests.

#include <cstdint>
#include <string>

#include "capture/screen/ShareableContent.h"

namespace brevanto::testing {

inline ShareableContent::Window listed(std::uint32_t id, std::int32_t pid, const std::string& cls,
                                       ShareableContent::WindowType type = ShareableContent::WindowType::normal) {
  ShareableContent::Window w;
  w.windowID = id;
  w.processID = pid;
  w.applicationID = cls;
  w.type = type;
  return w;
}

}  // namespace brevanto::testing
