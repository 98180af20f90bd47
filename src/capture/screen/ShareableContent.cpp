/*
 * Turns what the X server says into plain values: the active monitors, and the viewable top-level
 * windows from front to back. The fetch that takes a name opens a connection for the one call and
 * hands it to the other fetch, which reads the monitors, then the window ids, then the details of
 * each window. Whether the ids came from a window manager's list is passed along with them,
 * because it decides which windows are dropped afterwards. tellsNotifications works apart from
 * this, reading only what the window manager says it supports.
 */
#include "capture/screen/ShareableContent.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <xcb/randr.h>

#include "capture/screen/XcbSupport.h"

namespace brevanto {

namespace {

std::vector<ShareableContent::Display> monitors(xcb_connection_t* c, xcb_screen_t* screen) {
  std::vector<ShareableContent::Display> displays;
  // The extension data belongs to the connection and must not be freed, so it stays a raw pointer
  // while the replies are owned.
  const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
  if (randr != nullptr && randr->present) {
    // The last argument of the request asks for active monitors only.
    const xcb::Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr));
    if (reply) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
           xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        const int outputs = xcb_randr_monitor_info_outputs_length(m);
        // A monitor without an output (a server without real outputs) goes by its name.
        const std::uint32_t id = outputs > 0 ? xcb_randr_monitor_info_outputs(m)[0] : m->name;
        displays.push_back({id,
                            {double(m->x), double(m->y), double(m->width), double(m->height)},
                            {double(m->width), double(m->height)}});
      }
    }
  }
  // Reached without RandR, after a failed reply or with no active monitor: the whole root window
  // then stands as one display, so the list has at least one entry.
  if (displays.empty()) {
    const double w = screen->width_in_pixels, h = screen->height_in_pixels;
    displays.push_back({screen->root, {0, 0, w, h}, {w, h}});
  }
  return displays;
}

// The windows to list, bottom to top: the window manager's stacking list, or the
// root's children without one.
std::vector<xcb_window_t> topLevelWindows(xcb_connection_t* c, xcb_window_t root, bool& managed) {
  const xcb_atom_t stacking = xcb::atom(c, "_NET_CLIENT_LIST_STACKING");
  if (stacking != XCB_ATOM_NONE) {
    // The length is counted in units of four bytes, so 1 << 16 reads at most 65536 window ids.
    const xcb::Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, stacking, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr));
    // A list of the right type counts even when it is empty: the result is then no windows, not
    // the root's children.
    if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32) {
      const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
      managed = true;
      // The value's length is in bytes: 12 bytes are three ids. They are copied into the vector
      // before the reply is freed.
      return {ids, ids + xcb_get_property_value_length(reply.get()) / 4};
    }
  }
  managed = false;
  const xcb::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  return {children, children + xcb_query_tree_children_length(tree.get())};
}

// The first type a window names that we tell apart; normal without one.
ShareableContent::WindowType windowType(const xcb_get_property_reply_t* reply, const xcb_atom_t (&known)[4]) {
  using T = ShareableContent::WindowType;
  // The order of known is fixed by the comparisons below: normal, desktop, dock, notification. The
  // array built in fetch must keep to it.
  if (reply == nullptr || reply->type != XCB_ATOM_ATOM || reply->format != 32) return T::normal;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
  const int count = xcb_get_property_value_length(reply) / 4;
  if (count == 0) return T::normal;
  for (int i = 0; i < count; ++i) {
    // An atom the server could not give is also NONE in known, so a zero in the window's list
    // would match it by mistake.
    if (atoms[i] == XCB_ATOM_NONE) continue;
    if (atoms[i] == known[0]) return T::normal;
    if (atoms[i] == known[1]) return T::desktop;
    if (atoms[i] == known[2]) return T::dock;
    if (atoms[i] == known[3]) return T::notification;
  }
  // Types were named, but none we tell apart. A list of an unknown type followed by the normal one
  // does not get here: the loop passes over the first and returns normal for the second.
  return T::other;
}

}  // namespace

ShareableContent ShareableContent::fetch(const std::string& displayName) {
  auto opened = xcb::open(displayName);
  if (!opened.connection) throw ScreenUnavailable();
  // The connection closes when opened goes out of scope; the result holds copies and does not need
  // it.
  return fetch(opened.connection.get(), opened.screen);
}

ShareableContent ShareableContent::fetch(xcb_connection_t* c, xcb_screen_t* screen) {
  const xcb_window_t root = screen->root;
  ShareableContent content;
  content.displays = monitors(c, screen);

  bool managed = false;
  const auto ids = topLevelWindows(c, root, managed);
  const xcb_atom_t pidAtom = xcb::atom(c, "_NET_WM_PID");
  const xcb_atom_t typeAtom = xcb::atom(c, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t types[4] = {xcb::atom(c, "_NET_WM_WINDOW_TYPE_NORMAL"), xcb::atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP"),
                               xcb::atom(c, "_NET_WM_WINDOW_TYPE_DOCK"),
                               xcb::atom(c, "_NET_WM_WINDOW_TYPE_NOTIFICATION")};
  // Every question first, then every answer: one round trip for all windows.
  struct Asked {
    xcb_window_t id;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    // The geometry's own x and y count from the parent, which may be a window manager's frame.
    // Translating the window's origin to the root gives its place on screen: a client at (4, 24)
    // in a frame at (100, 50), both without borders, is at (104, 74).
    xcb_translate_coordinates_cookie_t position;
    xcb_get_property_cookie_t pid;
    xcb_get_property_cookie_t type;
    xcb_get_property_cookie_t windowClass;
  };
  std::vector<Asked> asked;
  asked.reserve(ids.size());
  for (const xcb_window_t id : ids)
    asked.push_back({id, xcb_get_window_attributes(c, id), xcb_get_geometry(c, id),
                     xcb_translate_coordinates(c, id, root, 0, 0),
                     xcb_get_property(c, 0, id, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                     xcb_get_property(c, 0, id, typeAtom, XCB_ATOM_ATOM, 0, 32),
                     xcb_get_property(c, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256)});
  // The ids run bottom to top, so walking backwards yields front to back: A, B, C becomes C, B, A.
  for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
    // All six answers are taken before any window is skipped, since xcb holds on to a reply nobody
    // collects for as long as the connection lives.
    const xcb::Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, it->attributes, nullptr));
    const xcb::Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, it->geometry, nullptr));
    const xcb::Reply<xcb_translate_coordinates_reply_t> position(
        xcb_translate_coordinates_reply(c, it->position, nullptr));
    const xcb::Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, it->pid, nullptr));
    const xcb::Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(c, it->type, nullptr));
    const xcb::Reply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(c, it->windowClass, nullptr));
    // Gone since it was listed, not on screen, or (without a window manager) a
    // menu or tooltip that manages itself.
    if (!attributes || !geometry || !position || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    // The root's children include windows no window manager would list. Input-only ones have no
    // pixels to capture.
    if (!managed && (attributes->override_redirect != 0 || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)) continue;
    Window w;
    w.windowID = it->id;
    w.frame = {double(position->dst_x), double(position->dst_y), double(geometry->width), double(geometry->height)};
    w.processID = xcb::processID(pid.get());
    w.type = windowType(type.get(), types);
    w.applicationID = xcb::windowClass(wmClass.get());
    content.windows.push_back(w);
  }
  return content;
}

}  // namespace brevanto

namespace brevanto {

// Any failure on the way, from the connection to a property of the wrong type, answers false, so a
// caller sees no difference between an unreachable display and one without such a window manager.
bool ShareableContent::tellsNotifications(const std::string& displayName) {
  const auto opened = xcb::open(displayName);
  if (!opened.connection) return false;
  xcb_connection_t* c = opened.connection.get();
  const xcb_atom_t supported = xcb::atom(c, "_NET_SUPPORTED");
  // Notifications are found by the type their windows carry, among the windows the
  // window manager lists.
  const xcb_atom_t types = xcb::atom(c, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t stacking = xcb::atom(c, "_NET_CLIENT_LIST_STACKING");
  if (supported == XCB_ATOM_NONE || types == XCB_ATOM_NONE || stacking == XCB_ATOM_NONE) return false;
  // Reads at most 4096 atoms; one listed beyond that would not be found.
  const xcb::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, opened.screen->root, supported, XCB_ATOM_ATOM, 0, 1 << 12), nullptr));
  if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  const auto lists = [&](xcb_atom_t a) { return std::find(atoms, atoms + count, a) != atoms + count; };
  return lists(types) && lists(stacking);
}

}  // namespace brevanto
