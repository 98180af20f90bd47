#pragma once
// Thread: main. What loading a page offscreen hands back, as the page loader in
// platform/web gives it. Until that loader is linked here this header states the
// two types; once it is, this file gives way to platform/web/PageReading.h.

#include <optional>
#include <string>

#include "foundation/Error.h"

namespace brevanto::web {

struct PageReading {
  std::optional<std::string> scriptValue;  // the page script's value, when it was a string
  std::string snapshotPng;                 // PNG bytes of the visible area; empty when none was taken
};

// Thrown when the page does not load: timedOut for the load's time limit, else the
// web view's error text.
struct PageLoadFailure : brevanto::Error {
  bool timedOut = false;
  using Error::Error;
};

}  // namespace brevanto::web
