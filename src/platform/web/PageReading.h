#pragma once
// Thread: any (it blocks while the page reader runs). A web page or a local HTML
// file read the way a person sees it: loaded in Chromium offscreen, in the page
// program's own process (Chromium never starts in the editor), asked for its own
// title, text, colours, fonts and calls to action, and pictured once.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/Error.h"

namespace brevanto::web {

struct PageReading {
  std::optional<std::string> scriptValue;  // the page script's value, when it was a string
  std::string snapshotPng;                 // PNG bytes of the visible area; empty when none was taken
};

// Thrown when the page does not load: timedOut for the 25 s limit, else the web view's error text.
struct PageLoadFailure : brevanto::Error {
  bool timedOut = false;
  using Error::Error;
};

// location: an https link, or a local HTML file (which may load files in and below its folder only).
PageReading readPageOffscreen(const std::string& location, bool isFile);

// The page's limit for loading.
inline constexpr std::chrono::milliseconds kPageLoadLimit{25000};
// How long the page's own scripts run after loading before it is read.
inline constexpr std::chrono::milliseconds kPageSettle{800};

struct PageReaderOptions {
  std::filesystem::path program;  // the page program; empty: found as the page renderer is
  std::chrono::milliseconds loadLimit = kPageLoadLimit;
  // Beyond the page's own limits: Chromium's start and the picture. A page program
  // that runs past both is stopped.
  std::chrono::milliseconds programSlack{35000};
};
// readPageOffscreen with another program or load limit (tests).
PageReading readPageOffscreen(const std::string& location, bool isFile, const PageReaderOptions& options);

}  // namespace brevanto::web
