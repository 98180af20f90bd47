/*
 * Talks to the X server over the connection Qt already holds, for window matters handled here
 * outside Qt's own calls. Each public function first looks for that connection and sends nothing
 * itself when there is none. Names are turned into atoms by a round trip to the server, and
 * changes to shown windows go to the window manager as client messages. xcb buffers requests, so
 * functions that send without awaiting a reply end with a flush.
 */
#include "design/Compositing.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWidget>

namespace brevanto::Compositing {

bool managerRuns() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* c = x11->connection();
  const char name[] = "_NET_WM_CM_S0";
  // The length leaves out the terminating zero, since X atom names are counted strings. Waiting
  // for the reply also sends the buffered request.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
  if (!atom) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
  // A missing reply counts as no manager, as does a selection without an owner.
  const bool owned = owner && owner->owner != XCB_NONE;
  // xcb hands replies over to the caller as malloc'd memory, hence free(); a null pointer is fine
  // here.
  std::free(owner);
  std::free(atom);
  return owned;
}

namespace {

// The connection belongs to Qt: callers borrow it and must not disconnect it. Null when the
// application is not running on X11.
xcb_connection_t* connection() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// Blocks until the server answers, and gives XCB_ATOM_NONE on failure. The name needs no
// terminating zero because its length is sent.
xcb_atom_t atomNamed(xcb_connection_t* c, std::string_view name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
  const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return a;
}

}  // namespace

namespace {

// A client message about a window to the window manager (EWMH), as the root
// window takes it.
void tellWindowManager(xcb_connection_t* c, const QWidget& window, xcb_atom_t type, std::array<std::uint32_t, 4> data) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  // Zeroed first, because data fills four of the five 32-bit words and the last must go out as 0.
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window.winId());
  message.type = type;
  for (std::size_t i = 0; i < data.size(); ++i) message.data.data32[i] = data[i];
  // Sent to the root window with these masks, the event reaches the window manager, which listens
  // there for substructure redirects.
  xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(c);
}

}  // namespace

// Hidden windows are skipped, as this request is meant for mapped ones. Adding above and sticky
// sends {1, above, sticky, 1}; with a single state the third word stays 0, and names past the
// second are dropped.
void setWindowStates(QWidget& window, bool on, std::initializer_list<std::string_view> states) {
  xcb_connection_t* c = connection();
  if (!c || !window.isVisible()) return;
  const xcb_atom_t stateAtom = atomNamed(c, "_NET_WM_STATE");
  if (stateAtom == XCB_ATOM_NONE) return;
  // EWMH: 1 adds, 0 removes; at most two states; the last 1 says a normal application asks.
  std::array<std::uint32_t, 4> data{on ? 1u : 0u, 0, 0, 1};
  std::size_t slot = 1;
  for (const std::string_view state : states) {
    if (slot > 2) break;
    data[slot++] = atomNamed(c, state);
  }
  tellWindowManager(c, window, stateAtom, data);
}

void showOnEveryDesktop(QWidget& window) {
  xcb_connection_t* c = connection();
  if (!c) return;
  const xcb_atom_t desktopAtom = atomNamed(c, "_NET_WM_DESKTOP");
  if (desktopAtom == XCB_ATOM_NONE) return;
  const std::uint32_t everyDesktop = 0xFFFFFFFF;
  // Written as a property so that a window not yet shown carries the wish when it is mapped.
  // winId() creates the native window if there is none yet.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), desktopAtom,
                      XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
  // A mapped window asks the window manager instead.
  if (window.isVisible())
    tellWindowManager(c, window, desktopAtom, {everyDesktop, 1, 0, 0});
  else
    xcb_flush(c);
}

void setOpacityNow(QWidget& window, double opacity) {
  // Must come before the flush, which pushes out what Qt has queued on the connection.
  window.setWindowOpacity(opacity);
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr; x11 && x11->connection())
    xcb_flush(x11->connection());
}

}  // namespace brevanto::Compositing
