#pragma once
// Windows of other programs on the tests' desktop session, found by their title,
// measured and photographed through the X server's own tools (xdotool, xwininfo,
// ffmpeg's x11grab).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace brevanto::testing {

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// The first visible window whose name starts with `prefix`, waited for.
std::optional<std::string> waitForWindow(const std::string& prefix, std::chrono::seconds limit);

// The window's inside on the screen (without the window manager's frame).
WindowGeometry windowGeometry(const std::string& window);

// The screen's pixels inside the rectangle, as a PNG (without the pointer).
void grabScreen(const WindowGeometry& area, const std::filesystem::path& png);

}  // namespace brevanto::testing
