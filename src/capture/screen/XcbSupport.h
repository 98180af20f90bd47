#pragma once
// Thread: one connection per thread. Small owning wrappers over xcb: the
// connection, replies (freed with free()), and atoms by name.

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

}  // namespace brevanto::xcb
