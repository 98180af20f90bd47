#pragma once
// Windows of other programs on the tests' desktop session, found by their title,
// measured through the X server's own tools (xdotool, xwininfo) and photographed by
// reading the screen's pixels from the X server.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevanto::testing {

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// The first visible window whose name starts with `prefix`, waited for.
std::optional<std::string> waitForWindow(const std::string& prefix, std::chrono::seconds limit);

// Types `file`'s path into the open file chooser whose title starts with `prefix` and
// presses Return, as a person would; true once the chooser has gone. It brings the
// chooser to the front first, and where the chooser stays (xdotool now and then loses
// a key of a long path, and the chooser then says the file is not there; or the keys
// went in before it took the focus), it dismisses the chooser's box, selects what the
// name field holds and types the path again, up to three times in all.
bool chooseInFileDialog(const std::string& prefix, const std::filesystem::path& file);

// The window's inside on the screen (without the window manager's frame).
WindowGeometry windowGeometry(const std::string& window);

// The screen's pixels inside a rectangle (without the pointer), row by row, each
// 0xRRGGBB. The part of the rectangle off the screen is black.
struct ScreenPixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool operator==(const ScreenPixels&) const = default;
};
ScreenPixels grabPixels(const WindowGeometry& area);
// Pixels written as a PNG.
void writePng(const ScreenPixels& picture, const std::filesystem::path& png);
// The screen's pixels inside the rectangle, as a PNG (without the pointer).
void grabScreen(const WindowGeometry& area, const std::filesystem::path& png);

// Waits until the screen inside the rectangle is at rest: two grabs in a row the
// same, the program of `window` (when one is given) having handled everything sent
// to it before each (support/DesktopHands.h's waitUntilHandled). The pixels then;
// none when they still change after the limit.
std::optional<ScreenPixels> pixelsAtRest(const WindowGeometry& area, const std::string& window = {},
                                         std::chrono::seconds limit = std::chrono::seconds(10));
// A PNG of the screen inside the rectangle once it is at rest; as it is after the
// limit, with a line on standard output that says so. Whether it was at rest.
bool grabScreenAtRest(const WindowGeometry& area, const std::filesystem::path& png, const std::string& window = {},
                      std::chrono::seconds limit = std::chrono::seconds(10));

}  // namespace brevanto::testing
