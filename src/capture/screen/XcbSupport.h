#pragma once
// Thread: one connection per thread. Small owning wrappers over xcb: the
// connection, replies (freed with free()), atoms by name, and the properties that
// say whose a window is.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <xcb/xcb.h>

namespace brevanto::xcb {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// A connection to the display named like $DISPLAY (the environment's when empty),
// and its default screen; none when the display can't be reached.
struct Opened {
  Connection connection;
  xcb_screen_t* screen = nullptr;
};
Opened open(const std::string& displayName);

xcb_atom_t atom(xcb_connection_t* c, std::string_view name);

// The class of a WM_CLASS reply (the instance and the class, each ending in a zero
// byte); empty without one.
std::string windowClass(const xcb_get_property_reply_t* reply);
// The process a _NET_WM_PID reply names; 0 without one.
std::int32_t processID(const xcb_get_property_reply_t* reply);

}  // namespace brevanto::xcb
