/*
 * Finds windows by their titles, gets files chosen in a file dialog, and takes pictures of the
 * screen as pixels or PNG files. Pictures are read from the root window over one X connection that
 * is opened on first use and kept. To tell that an area is at rest, grabs of it are compared in
 * pairs until two in a row are equal, and when a window is named its program is first made to
 * handle its pending events. A picture is thus taken after the effects of earlier input rather
 * than in the middle of them.
 */
#include "support/DesktopWindows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <png.h>
#include <xcb/xcb.h>

#include "support/DesktopHands.h"
#include "support/Processes.h"

namespace brevanto::testing {

// The prefix becomes part of a regular expression, so characters special to one keep their
// meaning. Of several matches the first in xdotool's order is taken. A limit of zero gives no
// window, since the clock is read before the search.
std::optional<std::string> waitForWindow(const std::string& prefix, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (const auto found = hands::findWindows({.name = "^" + prefix}); !found.empty()) return found.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return std::nullopt;
}

bool chooseInFileDialog(const std::string& prefix, const std::filesystem::path& file) {
  using namespace std::chrono_literals;
  // Up to three tries, each typing the whole path and then waiting for the chooser to go.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) {
      std::cout << "[ retyped ] the file chooser did not take the typed path\n";
      // The chooser's "not found" box, where there is one, has the focus and the same
      // title: two windows of that name. (A Return in the chooser alone could open
      // whatever its list has selected.)
      if (hands::findWindows({.name = "^" + prefix}).size() > 1) {
        hands::key("Return");
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (hands::findWindows({.name = "^" + prefix}).size() > 1 && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(100ms);
      }
    }
    const auto chooser = waitForWindow(prefix, attempt == 0 ? 20s : 5s);
    // No chooser on the first try means that it never opened, a failure. On a later try it was
    // there before, so its absence means that it closed after all and the path was taken.
    if (!chooser) return attempt > 0;
    hands::activateWindow(*chooser);
    // The chooser has the focus; it has taken what came before the path.
    hands::waitUntilHandled(*chooser);
    // Selects what an earlier try left in the field, so that the path replaces it instead of being
    // added to it.
    if (attempt > 0) hands::key("ctrl+a");
    hands::type(file.string());
    // The Return must not overtake the typed text, so the chooser handles the path first.
    hands::waitUntilHandled(*chooser);
    hands::key("Return");
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      // Here the wait is for absence: a chooser that is still found returns at once and the loop
      // goes on, while true needs a full second in which no search finds it.
      if (!waitForWindow(prefix, 1s)) return true;
      std::this_thread::sleep_for(200ms);
    }
  }
  return false;
}

WindowGeometry windowGeometry(const std::string& window) {
  const auto run = runCommand({"xwininfo", "-id", window});
  WindowGeometry g;
  std::istringstream lines(run.out);
  // Reads the number after a label and leaves the field at its default when the line lacks it;
  // atoi skips the blanks between. "Absolute" in the labels keeps xwininfo's "Relative upper-left"
  // lines out.
  const auto read = [](const std::string& line, const std::string& label, int& value) {
    if (const auto at = line.find(label); at != std::string::npos) value = std::atoi(line.c_str() + at + label.size());
  };
  for (std::string line; std::getline(lines, line);) {
    read(line, "Absolute upper-left X:", g.x);
    read(line, "Absolute upper-left Y:", g.y);
    read(line, "Width:", g.width);
    read(line, "Height:", g.height);
  }
  return g;
}

namespace {

// The connection to the session's X server, made on first use and kept: the
// display does not change while a test runs.
struct Screen {
  xcb_connection_t* connection = nullptr;
  // Points into the set-up data that the connection owns, so it is valid only while the connection
  // stays open.
  xcb_screen_t* screen = nullptr;
};

const Screen& theScreen() {
  static std::once_flag once;
  static Screen shared;
  std::call_once(once, [] {
    int number = 0;
    shared.connection = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(shared.connection)) throw std::runtime_error("no X display to photograph");
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(shared.connection));
    for (int i = 0; i < number && roots.rem; ++i) xcb_screen_next(&roots);
    shared.screen = roots.data;
  });
  if (!shared.screen) throw std::runtime_error("no X display to photograph");
  return shared;
}

}  // namespace

ScreenPixels grabPixels(const WindowGeometry& g) {
  ScreenPixels picture;
  picture.width = std::max(g.width, 0);
  picture.height = std::max(g.height, 0);
  // Pixels start as 0 and those outside the screen stay so; the picture keeps the size asked for,
  // with negative sizes taken as 0.
  picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 0);
  const Screen& s = theScreen();
  // The part on the screen: the X server refuses a rectangle that reaches past it.
  const int left = std::max(g.x, 0), top = std::max(g.y, 0);
  // With x at -10 and a width of 100 on a wide enough screen, left is 0 and right is 90: 90
  // columns are asked of the server.
  const int right = std::min(g.x + picture.width, int(s.screen->width_in_pixels));
  const int bottom = std::min(g.y + picture.height, int(s.screen->height_in_pixels));
  if (right <= left || bottom <= top) return picture;
  const auto cookie = xcb_get_image(s.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, s.screen->root, std::int16_t(left),
                                    std::int16_t(top), std::uint16_t(right - left), std::uint16_t(bottom - top), ~0u);
  xcb_generic_error_t* error = nullptr;
  const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
      xcb_get_image_reply(s.connection, cookie, &error), &std::free);
  if (!reply) {
    std::free(error);
    throw std::runtime_error("the X server gave no picture of the screen");
  }
  // A screen of depth 24 or 32 comes as four bytes a pixel, blue first.
  const std::uint8_t* data = xcb_get_image_data(reply.get());
  const int length = xcb_get_image_data_length(reply.get());
  const int width = right - left, height = bottom - top;
  if (length < width * height * 4) throw std::runtime_error("the screen's picture is not of 32-bit pixels");
  // The row length is taken from the reply, so padding at the end of rows does not shift the ones
  // below.
  const int stride = length / height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = data + y * stride + x * 4;
      // Puts the pixel at its place in the area asked for: with x at -10 the first column read
      // lands in column 10. The bytes 0x30, 0x20, 0x10 become 0x102030, and the fourth is dropped,
      // so it cannot make two grabs differ.
      picture.pixels[static_cast<std::size_t>(top - g.y + y) * picture.width + (left - g.x + x)] =
          std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
  return picture;
}

void writePng(const ScreenPixels& picture, const std::filesystem::path& png) {
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(png.c_str(), "wb"), &std::fclose);
  if (!file) throw std::runtime_error("could not write " + png.string());
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * 3);
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = writer ? png_create_info_struct(writer) : nullptr;
  // libpng reports an error by jumping back to this point, where the test is then true. The file
  // and the row buffer are made before it, so they are still closed and freed when the throw
  // leaves the function.
  if (!info || setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, &info);
    throw std::runtime_error("could not write " + png.string());
  }
  png_init_io(writer, file.get());
  // Fast: the pictures are read back at once, and looked at by people later.
  png_set_compression_level(writer, 1);
  png_set_IHDR(writer, info, std::uint32_t(picture.width), std::uint32_t(picture.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer, info);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint32_t c = picture.at(x, y);
      // The reverse of the packing in grabPixels(): 0x102030 is written as 0x10, 0x20, 0x30, since
      // PNG wants red first.
      row[std::size_t(x) * 3] = std::uint8_t(c >> 16);
      row[std::size_t(x) * 3 + 1] = std::uint8_t(c >> 8);
      row[std::size_t(x) * 3 + 2] = std::uint8_t(c);
    }
    png_write_row(writer, row.data());
  }
  png_write_end(writer, nullptr);
  png_destroy_write_struct(&writer, &info);
}

void grabScreen(const WindowGeometry& g, const std::filesystem::path& png) { writePng(grabPixels(g), png); }

namespace {

// The last grab, and whether the one before it was the same.
struct Rest {
  ScreenPixels last;
  bool still = false;
};

// Two equal grabs in a row are needed, so a limit of zero gives one grab that does not count as
// still. The newest grab is kept either way, for callers that want a picture even of a moving
// screen.
Rest restOf(const WindowGeometry& area, const std::string& window, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  const auto handled = [&] {
    if (!window.empty()) hands::waitUntilHandled(window);
  };
  // Before the first grab too: otherwise two equal pictures from before the program reacted could
  // pass for rest.
  handled();
  Rest rest{grabPixels(area)};
  while (std::chrono::steady_clock::now() < end) {
    // A frame or two of an animation apart, and what the program was sent handled.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    handled();
    ScreenPixels now = grabPixels(area);
    rest.still = now == rest.last;
    rest.last = std::move(now);
    if (rest.still) break;
  }
  return rest;
}

}  // namespace

std::optional<ScreenPixels> pixelsAtRest(const WindowGeometry& area, const std::string& window,
                                         std::chrono::seconds limit) {
  Rest rest = restOf(area, window, limit);
  if (!rest.still) return std::nullopt;
  // A member of a local is not moved on return by itself; the explicit move spares a copy of the
  // pixels.
  return std::move(rest.last);
}

bool grabScreenAtRest(const WindowGeometry& area, const std::filesystem::path& png, const std::string& window,
                      std::chrono::seconds limit) {
  const Rest rest = restOf(area, window, limit);
  if (!rest.still)
    std::cout << "[ moving ] " << png.filename().string() << " shows a screen that did not come to rest\n";
  // Written whether or not the screen came to rest, so a failed wait leaves a picture to look at;
  // the result tells the two cases apart.
  writePng(rest.last, png);
  return rest.still;
}

}  // namespace brevanto::testing
