#pragma once
// Top-level windows of the test's own for the desktop session: a plain colour, a
// process id of the test's choosing (the privacy rules go by it), optionally the
// hand cursor; the window manager frames and lists them.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include <xcb/xcb.h>

#include "capture/screen/ShareableContent.h"

namespace brevanto::testing {

class TestWindow {
 public:
  struct Options {
    int x = 200, y = 150, width = 300, height = 200;
    std::uint32_t pixel = 0xffffff;  // the background, 0xRRGGBB on a 24-bit screen
    std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    bool handCursor = false;
  };

  TestWindow() : TestWindow(Options{}) {}
  explicit TestWindow(const Options& options) : c_(xcb_connect(nullptr, nullptr)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    id_ = xcb_generate_id(c_);
    std::uint32_t mask = XCB_CW_BACK_PIXEL;
    std::uint32_t values[2] = {options.pixel, 0};
    if (options.handCursor) {
      const xcb_font_t font = xcb_generate_id(c_);
      xcb_open_font(c_, font, 6, "cursor");
      const xcb_cursor_t hand = xcb_generate_id(c_);
      xcb_create_glyph_cursor(c_, hand, font, font, 60, 61, 0, 0, 0, 0xffff, 0xffff, 0xffff);  // the hand
      values[1] = hand;
      mask |= XCB_CW_CURSOR;
    }
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, screen->root, static_cast<std::int16_t>(options.x),
                      static_cast<std::int16_t>(options.y), static_cast<std::uint16_t>(options.width),
                      static_cast<std::uint16_t>(options.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      mask, values);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &options.pid);
    xcb_map_window(c_, id_);
    xcb_flush(c_);
  }
  ~TestWindow() {
    close();
    xcb_disconnect(c_);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  std::uint32_t id() const { return id_; }
  void raise() {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, id_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c_);
  }
  void close() {
    if (closed_) return;
    closed_ = true;
    xcb_destroy_window(c_, id_);
    xcb_flush(c_);
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
  }
  xcb_connection_t* c_;
  xcb_window_t id_;
  bool closed_ = false;
};

// The window as the content lists it once the window manager has it (or, with
// `present` false, once it has gone); none when that never happens.
inline std::optional<ShareableContent::Window> listedWindow(std::uint32_t id, bool present = true) {
  for (int i = 0; i < 100; ++i) {
    const auto content = ShareableContent::fetch();
    const auto it =
        std::find_if(content.windows.begin(), content.windows.end(), [id](const auto& w) { return w.windowID == id; });
    if ((it != content.windows.end()) == present) return it != content.windows.end() ? *it : ShareableContent::Window{};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace brevanto::testing
