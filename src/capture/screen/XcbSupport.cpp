/*
 * Opens X11 connections and reads the replies that tell whose a window is. Failures come back as
 * empty values, not exceptions, so callers must check the result.
 */
#include "capture/screen/XcbSupport.h"

namespace brevanto::xcb {

Opened open(const std::string& displayName) {
  int screenNumber = 0;
  Connection c(xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber));
  if (!c || xcb_connection_has_error(c.get()) != 0) return {};
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
  // Steps through the list of roots to the default screen; rem reaches 0 when the number lies past
  // the last one.
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) return {};
  // The screen points into the connection's own setup data, so it must not be used once the
  // connection is gone.
  return Opened{std::move(c), it.data};
}

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
  // The 1 is only_if_exists: a name nobody has interned gives XCB_ATOM_NONE, not a new atom.
  const Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string windowClass(const xcb_get_property_reply_t* reply) {
  if (reply == nullptr || reply->format != 8) return {};
  const char* text = static_cast<const char*>(xcb_get_property_value(reply));
  const std::string both(text, static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  const auto instanceEnd = both.find('\0');
  if (instanceEnd == std::string::npos) return {};
  const auto classEnd = both.find('\0', instanceEnd + 1);
  // For "editor\0Editor\0", instanceEnd is 6 and classEnd 13, so 13 - 6 - 1 = 6 characters are
  // taken from 7.
  return both.substr(instanceEnd + 1, classEnd == std::string::npos ? std::string::npos : classEnd - instanceEnd - 1);
}

std::int32_t processID(const xcb_get_property_reply_t* reply) {
  if (reply == nullptr || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
      xcb_get_property_value_length(reply) != 4)
    return 0;
  return *static_cast<const std::int32_t*>(xcb_get_property_value(reply));
}

}  // namespace brevanto::xcb
