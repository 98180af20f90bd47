/*
 * Turns key grabs on the X root window into handler calls that run when a key is let go. The
 * constructor connects, finds which modifier bit Num Lock uses, tries to grab a combination for
 * each name and hands the socket to a notifier, which calls readEvents() as input comes. A press
 * that matches the table of grabs is remembered, and the release of the same keycode queues that
 * name, whose handler runs once the events are read. A null connection means there is no display,
 * so code that talks to the server checks it first.
 */
#include "app/X11GlobalShortcuts.h"

#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <QSocketNotifier>
#define explicit explicit_  // xkb.h names a field "explicit"
#include <xcb/xkb.h>
#undef explicit

#include "log/Log.h"

namespace brevanto {

namespace {

constexpr std::uint8_t kBadAccess = 10;
constexpr xcb_keysym_t kNumLock = 0xff7f;

// The X keysym of a Qt key: letters, digits, punctuation and the function keys.
std::optional<xcb_keysym_t> keysym(Qt::Key key) {
  // Letters go to the lower-case keysyms, so Key_C gives 0x63. This test must come before the next
  // one, whose range also holds the Qt letter codes and would give the upper-case keysyms.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 0x61 + (key - Qt::Key_A);
  if (key >= 0x20 && key <= 0x7e) return static_cast<xcb_keysym_t>(key);
  // Both sides number the function keys in a row: Key_F5 gives 0xffbe + 4 = 0xffc2.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return 0xffbe + (key - Qt::Key_F1);
  return std::nullopt;
}

// Alt and Meta are taken to sit on Mod1 and Mod4, the usual X layout. Other Qt modifiers, such as
// the keypad's, add no bit.
std::uint16_t modifierMask(Qt::KeyboardModifiers modifiers) {
  std::uint16_t mask = 0;
  if (modifiers & Qt::ControlModifier) mask |= XCB_MOD_MASK_CONTROL;
  if (modifiers & Qt::AltModifier) mask |= XCB_MOD_MASK_1;
  if (modifiers & Qt::ShiftModifier) mask |= XCB_MOD_MASK_SHIFT;
  if (modifiers & Qt::MetaModifier) mask |= XCB_MOD_MASK_4;
  return mask;
}

}  // namespace

struct X11GlobalShortcuts::State {
  struct Grab {
    QKeyCombination keys;
    std::vector<xcb_keycode_t> keycodes;
    std::uint16_t modifiers = 0;
  };
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_key_symbols_t* symbols = nullptr;
  std::uint16_t numLock = 0;
  // The keys of both maps are views, so the text of a name must outlive this state.
  std::map<std::string_view, Grab> grabs;  // by name: only those assigned
  std::map<std::string_view, std::function<void()>> handlers;
  // The name whose combination was pressed last, with its keycode, until that key is let go.
  std::optional<std::pair<std::string_view, xcb_keycode_t>> pressed;
  QSocketNotifier* notifier = nullptr;

  // A grab matches one exact modifier state, so every lock state needs its own. With Num Lock on
  // Mod2 (16) these are 0, 2, 16 and 18; while numLock is 0 the last two repeat the first two.
  std::vector<std::uint16_t> lockVariants() const {
    return {0, XCB_MOD_MASK_LOCK, numLock, static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
  }
  std::uint16_t ignored() const { return static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock); }

  // The modifier map has eight rows, Shift to Mod5, of perModifier keycodes each. A Num Lock
  // keycode in row 4 gives 1 << 4 = 16, which is Mod2. Unused slots are 0, the value that also
  // ends the list of codes, so they match nothing. Without a match numLock stays 0.
  void findNumLock() {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, kNumLock);
    if (codes == nullptr) return;
    auto* reply = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (reply != nullptr) {
      const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
      const int perModifier = reply->keycodes_per_modifier;
      for (int m = 0; m < 8; ++m)
        for (int k = 0; k < perModifier; ++k)
          for (const xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c)
            if (map[m * perModifier + k] == *c) numLock = static_cast<std::uint16_t>(1 << m);
      std::free(reply);
    }
    std::free(codes);
  }

  // Grabs a combination for every lock state; false (with nothing grabbed) when
  // the server refuses any of them. A grab the name already had is replaced in the
  // table but not let go: the caller does that.
  bool grab(ShortcutName name, QKeyCombination keys, bool& taken) {
    // Stays false for a key with no keysym or no keycode, so the caller can tell that from a
    // combination held elsewhere.
    taken = false;
    const auto sym = keysym(keys.key());
    if (!sym) return false;
    Grab g{keys, {}, modifierMask(keys.keyboardModifiers())};
    // One keysym may sit on several physical keys, and all of them are grabbed.
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, *sym)) {
      for (const xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c) g.keycodes.push_back(*c);
      std::free(codes);
    }
    if (g.keycodes.empty()) return false;
    // The requests are all sent before the first is checked, so their round trips overlap instead
    // of adding up. Two keycodes make 2 * 4 = 8 requests.
    std::vector<xcb_void_cookie_t> cookies;
    for (const xcb_keycode_t code : g.keycodes)
      for (const std::uint16_t lock : lockVariants())
        cookies.push_back(xcb_grab_key_checked(connection, 1, root, static_cast<std::uint16_t>(g.modifiers | lock),
                                               code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool ok = true;
    for (const auto cookie : cookies)
      if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        if (error->error_code == kBadAccess) taken = true;
        ok = false;
        std::free(error);
      }
    if (!ok) {
      // Some of the variants may have been granted. Ungrabbing one that another client holds has
      // no effect, so the whole set can be let go.
      ungrab(g);
      return false;
    }
    grabs[name.name] = std::move(g);
    return true;
  }

  // Leaves the table alone; callers erase the entry themselves where it must go.
  void ungrab(const Grab& g) {
    for (const xcb_keycode_t code : g.keycodes)
      for (const std::uint16_t lock : lockVariants())
        xcb_ungrab_key(connection, code, root, static_cast<std::uint16_t>(g.modifiers | lock));
    xcb_flush(connection);
  }
};

X11GlobalShortcuts::X11GlobalShortcuts(std::string displayName, QObject* parent, const Combinations& combinations)
    : GlobalShortcuts(parent), state_(std::make_unique<State>()) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
  // xcb_connect reports failure through the connection it returns, which has to be released even
  // then.
  if (c == nullptr || xcb_connection_has_error(c) != 0) {
    if (c != nullptr) xcb_disconnect(c);
    qCInfo(Log::app, "No X11 display: global shortcuts are not available");
    return;
  }
  state_->connection = c;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  state_->root = it.data->root;
  state_->symbols = xcb_key_symbols_alloc(c);
  state_->findNumLock();
  // A held key sends presses only, and one release when let go.
  if (auto* xkb = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr)) {
    // XKB has to be negotiated on a connection before its other requests may be used, hence the
    // order.
    if (xkb->supported) {
      const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
      std::free(xcb_xkb_per_client_flags_reply(
          c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    }
    std::free(xkb);
  }
  for (const ShortcutName name : ShortcutName::all) {
    bool taken = false;
    const QKeyCombination keys = combinations(name);
    if (!state_->grab(name, keys, taken) && taken) reportProblem(takenSentence(name, keys));
  }
  xcb_flush(c);
  state_->notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
  connect(state_->notifier, &QSocketNotifier::activated, this, &X11GlobalShortcuts::readEvents);
  // xcb may have moved events into its own queue while it waited for replies, and the notifier
  // watches only the socket.
  readEvents();  // what came with the replies above
}

// Ungrabbing needs the live connection, so that is closed last.
X11GlobalShortcuts::~X11GlobalShortcuts() {
  if (state_->connection == nullptr) return;
  for (const auto& [_, g] : state_->grabs) state_->ungrab(g);
  if (state_->symbols != nullptr) xcb_key_symbols_free(state_->symbols);
  xcb_disconnect(state_->connection);
}

bool X11GlobalShortcuts::isConnected() const { return state_->connection != nullptr; }

std::optional<QKeyCombination> X11GlobalShortcuts::shortcut(ShortcutName name) const {
  const auto it = state_->grabs.find(name.name);
  if (it == state_->grabs.end()) return std::nullopt;
  return it->second.keys;
}

// Replaces an earlier handler. An empty one is allowed, since readEvents() tests it before the
// call.
void X11GlobalShortcuts::onKeyUp(ShortcutName name, std::function<void()> handler) {
  state_->handlers[name.name] = std::move(handler);
}

GlobalShortcuts::Assignment X11GlobalShortcuts::assign(ShortcutName name, QKeyCombination keys) {
  if (state_->connection == nullptr) return Assignment::unavailable;
  // A copy, because the table entry is erased before the new grab is tried.
  std::optional<State::Grab> old;
  if (const auto it = state_->grabs.find(name.name); it != state_->grabs.end()) {
    if (it->second.keys == keys) return Assignment::assigned;
    old = it->second;
  }
  // The old grab goes first: the new combination may share its keycode.
  if (old) {
    state_->ungrab(*old);
    state_->grabs.erase(name.name);
  }
  bool taken = false;
  if (state_->grab(name, keys, taken)) {
    // A key still held from the old combination must not fire the name when it is let go.
    if (state_->pressed && state_->pressed->first == name.name) state_->pressed.reset();
    xcb_flush(state_->connection);
    return Assignment::assigned;
  }
  if (old) {
    bool ignored = false;
    state_->grab(name, old->keys, ignored);
    xcb_flush(state_->connection);
  }
  return Assignment::taken;
}

void X11GlobalShortcuts::readEvents() {
  xcb_connection_t* c = state_->connection;
  if (c == nullptr) return;
  std::vector<std::string_view> released;
  while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
    // The top bit only marks events made with SendEvent; the rest is the event's type.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
      const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
      if (type == XCB_KEY_PRESS) {
        // Lock bits are dropped, then the comparison keeps the low eight bits, as the higher ones
        // are mouse buttons. Ctrl with Num Lock on Mod2 is 4 + 16 = 20, and 20 & ~18 leaves 4, the
        // mask of Ctrl alone.
        const std::uint16_t state = key->state & ~state_->ignored();
        for (const auto& [name, g] : state_->grabs)
          if ((state & 0xff) == g.modifiers &&
              std::find(g.keycodes.begin(), g.keycodes.end(), key->detail) != g.keycodes.end())
            state_->pressed = std::pair{name, key->detail};
      } else if (state_->pressed && state_->pressed->second == key->detail) {
        // The release is matched by keycode alone, because the modifiers may have been let go
        // first.
        released.push_back(state_->pressed->first);
        state_->pressed.reset();
      }
    }
    std::free(event);
  }
  // xcb_poll_for_event returns null both for an empty queue and for a lost connection. The
  // notifier is switched off because a closed socket stays readable and would wake the event loop
  // again and again.
  if (xcb_connection_has_error(c) != 0 && state_->notifier != nullptr) {
    state_->notifier->setEnabled(false);
    qCWarning(Log::app, "The X11 display went away: global shortcuts stop working");
  }
  // After reading, so that a handler that opens windows finds the queue drained.
  for (const auto name : released)
    if (const auto it = state_->handlers.find(name); it != state_->handlers.end() && it->second) it->second();
}

}  // namespace brevanto
