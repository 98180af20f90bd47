#pragma once
// Thread: the GUI thread of a QApplication, in the page program's own process
// (Chromium's browser runs in it). One read of one page: loaded in an off-the-record
// profile at 1440 x 900 in a view never shown, plain http and sockets refused and a
// local file kept to its folder, then asked with the page script and pictured once.

#include <chrono>
#include <string>

#include "platform/web/PageReading.h"

namespace brevanto::web {

inline constexpr int kReadWidth = 1440, kReadHeight = 900;

// Throws PageLoadFailure when the page does not load within `loadLimit` (timedOut,
// "The page took too long to load.") or the web view reports it failed. Only the
// first of finish, failure and time-out counts.
PageReading readPageHere(const std::string& location, bool isFile, std::chrono::milliseconds loadLimit = kPageLoadLimit,
                         std::chrono::milliseconds settle = kPageSettle);

}  // namespace brevanto::web
