#pragma once
// Thread: any; listX11() opens a connection of its own and blocks. What the
// recorder can offer to record at one moment: the monitors with their names and
// sizes, and the top-level windows with their titles and applications. watchX11()
// tells when that may have changed, on the main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/Notice.h"
#include "model/project/RecordingPreset.h"

namespace brevanto {

struct SourceContent {
  struct Display {
    std::uint32_t id = 0;
    std::optional<std::string> name;  // as the system names it; none when it has no name
    PixelSize modePixels;             // its current mode; zero when it has none
    PixelSize pixels;                 // its size in pixels as the system reports it
    double boundsWidth = 0;           // in points
    bool operator==(const Display&) const = default;
  };
  struct Application {
    std::string name;
    std::optional<std::string> bundleID;
    bool operator==(const Application&) const = default;
  };
  struct Window {
    std::uint32_t id = 0;
    std::optional<std::string> title;
    std::optional<Application> owner;
    int layer = 0;  // 0: an ordinary application window
    bool onScreen = true;
    double width = 0, height = 0;  // the frame, in points
    bool operator==(const Window&) const = default;
  };

  std::vector<Display> displays;
  std::vector<Window> windows;  // front to back
  std::optional<std::uint32_t> mainDisplay;
  std::optional<double> mainScreenScale;  // none: no main screen

  // The X server of $DISPLAY: RandR monitors (the primary output is the main
  // display; one pixel per point) and the window manager's client windows.
  // Windows of this process belong to `ownBundleID`; others to their WM_CLASS
  // class. Throws ScreenUnavailable when the display can't be reached.
  static SourceContent listX11(const std::optional<std::string>& ownBundleID);
  // Calls `changed` on the main thread's event loop whenever a window of $DISPLAY
  // opens or closes: the window manager's client list changes or, without a window
  // manager that keeps one, a window of the root is mapped, unmapped or destroyed.
  // For as long as the subscription lives; nothing is watched when the display
  // can't be reached. Main thread.
  static Subscription watchX11(std::function<void()> changed);
};

}  // namespace brevanto
