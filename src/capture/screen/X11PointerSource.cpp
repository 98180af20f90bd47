/*
 * Watches the pointer of an X display and reports its moves, button presses and releases, and
 * wheel steps to one handler. Starting opens a connection of its own, asks XInput 2 for raw events
 * on the root window and starts a thread, which alone calls the handler. The raw events only tell
 * that something happened: positions come from asking the server, so they are those at the time of
 * handling. When no events come, the thread compares the pointer's position with the last one
 * stored. Stopping wakes the thread through an eventfd and joins it before the connection goes.
 */
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include "capture/screen/PointerSource.h"
#include "capture/screen/XcbSupport.h"

namespace brevanto {

namespace {

// X numbers its buttons 1 left, 2 middle, 3 right, 4 to 7 wheel steps, 8 and 9 back
// and forward; the log numbers them 0 primary, 1 secondary, 2 middle, then the rest.
int logButton(std::uint32_t x) {
  // Wheel buttons must be sorted out before this: 4 to 7 would come out as -1 to 2 and pass for
  // other buttons.
  switch (x) {
    case 1:
      return 0;
    case 3:
      return 1;
    case 2:
      return 2;
    default:
      return static_cast<int>(x) - 5;  // 8 -> 3, 9 -> 4, ...
  }
}

bool isWheel(std::uint32_t x) { return x >= 4 && x <= 7; }

constexpr int kLookInterval = 33;  // milliseconds: about 30 looks a second

class X11PointerSource : public PointerSource {
 public:
  explicit X11PointerSource(std::string displayName) : displayName_(std::move(displayName)) {}
  ~X11PointerSource() override { stop(); }

  bool start(std::function<void(const PointerEvent&)> handler) override {
    // A second start while the thread exists succeeds but keeps the first handler.
    if (thread_.joinable()) return true;
    auto opened = xcb::open(displayName_);
    if (!opened.connection) return false;
    xcb_connection_t* c = opened.connection.get();
    const auto* input = xcb_get_extension_data(c, &xcb_input_id);
    if (input == nullptr || !input->present) return false;
    const xcb::Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    if (!version || version->major_version < 2) return false;
    const auto* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (fixes != nullptr && fixes->present) {
      // XFixes expects a client to state its version before other requests; cursor images need
      // version 1 at least. Without them the pointer is still followed, and only currentCursor()
      // comes back empty.
      const xcb::Reply<xcb_xfixes_query_version_reply_t> fixesVersion(
          xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
      hasCursorImages_ = fixesVersion && fixesVersion->major_version >= 1;
    }

    // Raw events reach the root window whoever has the pointer, grabs included.
    struct {
      // The request reads the mask words straight after the head, so the two must stay adjacent;
      // the 1 in the head counts those 32-bit words.
      xcb_input_event_mask_t head;
      std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
                    XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    // The checked form waits for the server's answer, so a refused selection fails the start here
    // rather than leaving a thread that hears nothing.
    const xcb::Reply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_input_xi_select_events_checked(c, opened.screen->root, 1, &selection.head)));
    if (error) return false;

    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) return false;
    connection_ = std::move(opened.connection);
    root_ = opened.screen->root;
    inputOpcode_ = input->major_opcode;
    handler_ = std::move(handler);
    // Where the pointer is when watching begins: a move right after start() counts.
    last_ = pointer();
    thread_ = std::thread([this] { run(); });
    ::pthread_setname_np(thread_.native_handle(), "pointer-events");
    return true;
  }

  // The thread uses both the eventfd and the connection, so it is joined before either is closed.
  // The handler must not call this: it runs on the thread being joined. A repeated call finds
  // nothing left to do.
  void stop() override {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      (void)::write(wake_, &one, sizeof one);
      thread_.join();
    }
    if (wake_ >= 0) ::close(wake_);
    wake_ = -1;
    connection_.reset();
  }

  std::optional<CursorShape> currentCursor() override {
    if (!hasCursorImages_ || !connection_) return std::nullopt;
    xcb_connection_t* c = connection_.get();
    const xcb::Reply<xcb_xfixes_get_cursor_image_reply_t> reply(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!reply) return std::nullopt;
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    const int count = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
    // The copy below takes its length from the reply, so a picture whose pixel count doesn't match
    // its width and height is refused.
    if (count != int(reply->width) * int(reply->height)) return std::nullopt;
    CursorShape shape;
    shape.image = CursorImage{reply->width, reply->height, std::vector<std::uint32_t>(pixels, pixels + count)};
    shape.hotX = reply->xhot;
    shape.hotY = reply->yhot;
    return shape;
  }

 private:
  void run() {
    xcb_connection_t* c = connection_.get();
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      // Waiting for a reply in pointer() can pull events off the socket into xcb's own queue,
      // where poll() wouldn't see them. So the queue is emptied again after each batch, and the
      // thread sleeps only once it is found empty.
      std::vector<xcb::Reply<xcb_generic_event_t>> batch;
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) batch.emplace_back(e);
      if (!batch.empty()) {
        handle(batch);
        continue;
      }
      // A broken connection yields no more events, so the thread ends here; stop() still has to
      // join it.
      if (xcb_connection_has_error(c) != 0) return;
      const int ready = ::poll(fds, 2, kLookInterval);
      // An interrupted wait just goes round again; other failures end the thread.
      if (ready < 0 && errno != EINTR) return;
      if ((fds[1].revents & POLLIN) != 0) return;
      if (ready == 0) lookForMove();
    }
  }

  // Pointers moved by XTest (remote desktops, shared keyboards and mice, xdotool)
  // or by warping send no raw motion: a quiet pointer is looked at now and then.
  void lookForMove() {
    const auto at = pointer();
    // Moves reported from raw motion also update last_, so they aren't reported a second time
    // here. A failed query counts as no move.
    if (!at || at == last_) return;
    last_ = at;
    handler_(PointerEvent{PointerEvent::Type::move, hostTimeNow(), at->first, at->second, 0, !held_.empty(), 0, 0});
  }

  // Moves are many and only the latest position matters: a run of them is read as
  // one, at the pointer's position when the run is handled.
  void handle(const std::vector<xcb::Reply<xcb_generic_event_t>>& batch) {
    std::optional<HostTime> moved;
    // Reports the pending move, if there is one, and clears it. It runs before each button event,
    // so the order is kept: motion, motion, press, motion gives move, down, move.
    const auto flushMove = [&] {
      if (!moved) return;
      const HostTime time = *std::exchange(moved, std::nullopt);
      if (const auto at = pointer()) {
        last_ = at;
        handler_(PointerEvent{PointerEvent::Type::move, time, at->first, at->second, 0, !held_.empty(), 0, 0});
      }
    };
    for (const auto& event : batch) {
      // The top bit only marks events sent by another client. Errors, which arrive in the same
      // queue with type 0, are dropped here too.
      if ((event->response_type & 0x7f) != XCB_GE_GENERIC) continue;
      const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
      // Event type numbers are an extension's own, so they mean something only once the extension
      // is known to be XInput.
      if (generic->extension != inputOpcode_) continue;
      const HostTime now = hostTimeNow();
      if (generic->event_type == XCB_INPUT_RAW_MOTION) {
        moved = now;
        continue;
      }
      const bool press = generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
      if (!press && generic->event_type != XCB_INPUT_RAW_BUTTON_RELEASE) continue;
      const std::uint32_t button = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event.get())->detail;
      flushMove();
      if (isWheel(button)) {
        if (!press) continue;  // a wheel step is its press
        if (const auto at = pointer()) {
          // Button 4 gives dy 1 and 5 gives -1; 6 gives dx 1 and 7 gives -1.
          const double dy = button == 4 ? 1 : button == 5 ? -1 : 0;
          const double dx = button == 6 ? 1 : button == 7 ? -1 : 0;
          handler_(PointerEvent{PointerEvent::Type::scroll, now, at->first, at->second, 0, false, dx, dy});
        }
        continue;
      }
      // The held set is updated before the position is asked for, so a failed query loses the
      // report but doesn't leave a button held for later moves.
      if (press)
        held_.insert(button);
      else
        held_.erase(button);
      if (const auto at = pointer())
        handler_(PointerEvent{press ? PointerEvent::Type::down : PointerEvent::Type::up, now, at->first, at->second,
                              logButton(button), false, 0, 0});
    }
    // A batch that ends in motion still has its move to report.
    flushMove();
  }

  // A round trip to the server, in root pixels; empty when no reply comes. The connection must be
  // open.
  std::optional<std::pair<double, double>> pointer() {
    xcb_connection_t* c = connection_.get();
    const xcb::Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, root_), nullptr));
    if (!reply) return std::nullopt;
    return std::pair<double, double>(reply->root_x, reply->root_y);
  }

  const std::string displayName_;
  // Empty before a successful start() and after stop(), which currentCursor() relies on.
  xcb::Connection connection_;
  xcb_window_t root_ = XCB_NONE;
  std::uint8_t inputOpcode_ = 0;
  bool hasCursorImages_ = false;
  int wake_ = -1;
  std::function<void(const PointerEvent&)> handler_;
  std::thread thread_;
  // The event thread's.
  std::set<std::uint32_t> held_;
  std::optional<std::pair<double, double>> last_;  // the position last reported
};

}  // namespace

// Nothing is opened until start(), so a display that can't be reached shows there and not here.
std::unique_ptr<PointerSource> makeX11PointerSource(const std::string& displayName) {
  return std::make_unique<X11PointerSource>(displayName);
}

}  // namespace brevanto
