// What the recorder lists on X11: RandR monitors with their names (the primary
// output is the main display) and the window manager's client windows, each with
// its title (_NET_WM_NAME, else WM_NAME), its application (WM_CLASS's class) and
// its layer (0 for ordinary windows; docks, desktops, menus and the like above).
// And the watch that tells when windows open or close.
#include <unistd.h>

#include <map>
#include <memory>

#include <QSocketNotifier>

#include <xcb/randr.h>

#include "capture/recorder/SourceContent.h"
#include "capture/screen/ShareableContent.h"
#include "capture/screen/XcbSupport.h"

namespace brevanto {

namespace {

std::optional<std::string> atomName(xcb_connection_t* c, xcb_atom_t atom) {
  const xcb::Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
  if (!name) return std::nullopt;
  return std::string(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
}

std::optional<std::string> textProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
  if (property == XCB_ATOM_NONE) return std::nullopt;
  const xcb::Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 4096), nullptr));
  if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::vector<xcb_atom_t> atomList(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
  if (property == XCB_ATOM_NONE) return {};
  const xcb::Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_ATOM, 0, 64), nullptr));
  if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32) return {};
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  return {atoms, atoms + xcb_get_property_value_length(reply.get()) / 4};
}

}  // namespace

SourceContent SourceContent::listX11(const std::optional<std::string>& ownBundleID) {
  auto opened = xcb::open({});
  if (!opened.connection) throw ScreenUnavailable();
  xcb_connection_t* c = opened.connection.get();
  const xcb_window_t root = opened.screen->root;
  const ShareableContent shareable = ShareableContent::fetch(c, opened.screen);

  SourceContent content;
  content.mainScreenScale = 1.0;  // X has one scale: a point is a pixel
  const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
  std::map<std::uint32_t, std::string> names;
  if (randr != nullptr && randr->present) {
    const xcb::Reply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr));
    if (monitors) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
           xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        const int outputs = xcb_randr_monitor_info_outputs_length(m);
        const std::uint32_t id = outputs > 0 ? xcb_randr_monitor_info_outputs(m)[0] : m->name;
        if (auto name = atomName(c, m->name)) names[id] = *name;
        if (m->primary && !content.mainDisplay) content.mainDisplay = id;
      }
    }
    const xcb::Reply<xcb_randr_get_output_primary_reply_t> primary(
        xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr));
    if (!content.mainDisplay && primary && primary->output != XCB_NONE) content.mainDisplay = primary->output;
  }
  for (const auto& d : shareable.displays) {
    Display display;
    display.id = d.displayID;
    if (const auto it = names.find(d.displayID); it != names.end()) display.name = it->second;
    display.modePixels = d.pixelSize;
    display.pixels = d.pixelSize;
    display.boundsWidth = d.bounds.width;
    content.displays.push_back(std::move(display));
  }

  const xcb_atom_t netName = xcb::atom(c, "_NET_WM_NAME");
  const xcb_atom_t utf8 = xcb::atom(c, "UTF8_STRING");
  const xcb_atom_t windowType = xcb::atom(c, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t normalType = xcb::atom(c, "_NET_WM_WINDOW_TYPE_NORMAL");
  const xcb_atom_t dialogType = xcb::atom(c, "_NET_WM_WINDOW_TYPE_DIALOG");
  const pid_t self = getpid();
  for (const auto& w : shareable.windows) {
    Window window;
    window.id = w.windowID;
    window.width = w.frame.width;
    window.height = w.frame.height;
    window.title = textProperty(c, w.windowID, netName, utf8);
    if (!window.title) window.title = textProperty(c, w.windowID, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    // WM_CLASS holds the instance and the class, each ended by a zero.
    if (const auto wmClass = textProperty(c, w.windowID, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
      const auto split = wmClass->find('\0');
      std::string className = split == std::string::npos ? *wmClass : wmClass->substr(split + 1);
      if (!className.empty() && className.back() == '\0') className.pop_back();
      if (!className.empty()) window.owner = Application{className, className};
    }
    if (w.processID == self) {
      if (!window.owner) window.owner = Application{"Brevanto", std::nullopt};
      window.owner->bundleID = ownBundleID;
    }
    const auto types = atomList(c, w.windowID, windowType);
    const bool ordinary = types.empty() || types.front() == normalType || types.front() == dialogType;
    window.layer = ordinary ? 0 : 1;
    content.windows.push_back(std::move(window));
  }
  return content;
}

namespace {

// The watch's own connection, and the notifier that reads its events on the main
// thread (gone first, so that it never reads a closed connection).
struct WindowWatch {
  xcb::Connection connection;
  xcb_atom_t clientList = XCB_ATOM_NONE;
  std::function<void()> changed;
  std::unique_ptr<QSocketNotifier> notifier;

  void read() {
    xcb_connection_t* c = connection.get();
    bool opensOrCloses = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY:
          opensOrCloses |= reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == clientList;
          break;
        case XCB_MAP_NOTIFY:
          // Menus and tooltips are mapped past the window manager: never recordable.
          opensOrCloses |= reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect == 0;
          break;
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY:
          opensOrCloses = true;
          break;
        default:
          break;
      }
      std::free(event);
    }
    if (xcb_connection_has_error(c)) notifier->setEnabled(false);
    if (opensOrCloses) changed();
  }
};

}  // namespace

Subscription SourceContent::watchX11(std::function<void()> changed) {
  auto opened = xcb::open({});
  if (!opened.connection) return {};
  xcb_connection_t* c = opened.connection.get();
  const xcb_window_t root = opened.screen->root;
  auto watch = std::make_shared<WindowWatch>();
  watch->changed = std::move(changed);
  watch->clientList = xcb::atom(c, "_NET_CLIENT_LIST");
  bool managed = false;
  if (watch->clientList != XCB_ATOM_NONE) {
    const xcb::Reply<xcb_get_property_reply_t> list(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, watch->clientList, XCB_ATOM_WINDOW, 0, 0), nullptr));
    managed = list && list->type == XCB_ATOM_WINDOW;
  }
  // The client list changes once per window that opens or closes; the root's own
  // children only where no window manager keeps one (restacking and moves, which
  // come with them, are not asked for).
  const std::uint32_t mask = managed ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
  watch->connection = std::move(opened.connection);
  watch->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
  QObject::connect(watch->notifier.get(), &QSocketNotifier::activated, watch->notifier.get(),
                   [w = watch.get()] { w->read(); });
  return Subscription([watch] { watch->notifier.reset(); });
}

}  // namespace brevanto
