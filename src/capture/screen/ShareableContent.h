#pragma once
// Thread: any; fetch() opens a connection of its own. What the X server offers to
// capture at one moment: its monitors (RandR) and its top-level windows on screen,
// in root-window pixels (X has one scale: a point is a pixel).

#include <cstdint>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "foundation/Error.h"
#include "model/project/CaptureGeometry.h"
#include "model/project/RecordingPreset.h"

namespace brevanto {

struct ShareableContent {
  struct Display {
    std::uint32_t displayID = 0;  // the monitor's first RandR output; the screen's root without RandR
    CaptureGeometry::Rect bounds;
    PixelSize pixelSize;  // the monitor's pixels
    bool operator==(const Display&) const = default;
  };
  // What the window manager is told a window is (_NET_WM_WINDOW_TYPE).
  enum class WindowType { normal, desktop, dock, notification, other };
  struct Window {
    std::uint32_t windowID = 0;
    CaptureGeometry::Rect frame;           // the client window, without the window manager's frame
    std::int32_t processID = 0;            // from _NET_WM_PID; 0 when the window does not say
    WindowType type = WindowType::normal;  // normal when the window does not say
    std::string applicationID = {};        // the class of WM_CLASS; empty when the window has none
    bool operator==(const Window&) const = default;
  };

  std::vector<Display> displays;
  std::vector<Window> windows;  // front to back, viewable ones only

  // The monitors and the windows of the display named like $DISPLAY (the
  // environment's when empty). Windows come from the window manager's stacking
  // list, or from the root window's children when no window manager runs.
  // Throws ScreenUnavailable when the display can't be reached.
  static ShareableContent fetch(const std::string& displayName = {});
  // The same over a connection the caller holds.
  static ShareableContent fetch(xcb_connection_t* connection, xcb_screen_t* screen);
  // Whether notifications can be told apart on that display: a window manager runs
  // there that lists its windows and knows window types.
  static bool tellsNotifications(const std::string& displayName = {});
};

class ScreenUnavailable : public Error {
 public:
  ScreenUnavailable() : Error("The screen can't be reached.") {}
};

}  // namespace brevanto
