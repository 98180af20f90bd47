// GLib's headers come before Qt's (by way of the log), whose keyword macros they must not meet.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "capture/screen/PortalScreenCast.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include <fmt/format.h>

#include "log/Log.h"

namespace brevanto {

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
// A method call itself (not the person's choice) answers within this.
constexpr int kCallLimitMs = 10'000;

// ScreenCast's values.
constexpr std::uint32_t kMonitor = 1;
// A bit in the portal's mask of available cursor modes as well as the value sent to choose that
// mode.
constexpr std::uint32_t kCursorHidden = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
// Request responses.
constexpr std::uint32_t kAnswered = 0;
constexpr std::uint32_t kCancelled = 1;

// Makes a C library's free function the deleter of a unique_ptr. As a template argument it takes
// no room in the pointer and can't be forgotten where one is made.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};
// g_object_unref takes an untyped pointer, so it does not fit the Free parameter of Deleter
// without this wrapper.
void unrefObject(GObject* object) { g_object_unref(object); }
using Variant = std::unique_ptr<GVariant, Deleter<GVariant, g_variant_unref>>;
using ErrorPtr = std::unique_ptr<GError, Deleter<GError, g_error_free>>;

std::string errorText(const GError* error) { return error && error->message ? error->message : "no reason given"; }

}  // namespace

// The D-Bus side of one cast. connect() opens a private bus connection, request() runs one portal
// call through to its Response signal, and session holds the handle that later calls refer to. All
// waiting happens in the private context on the calling thread, so the methods block and no main
// loop has to run.
struct PortalScreenCast::State {
  Tokens tokens;
  std::chrono::milliseconds choiceLimit;
  GDBusConnection* bus = nullptr;
  GMainContext* context = nullptr;  // where the portal's answers are awaited
  std::string sender;               // our unique name as the portal writes it in its paths
  std::string session;              // the open session's handle
  unsigned counter = 0;

  // The session is closed while the bus still carries calls, then the connection, and last the
  // context its signals were delivered to.
  ~State() {
    closeSession();
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    if (context) g_main_context_unref(context);
  }

  // Does nothing once connected, so start() can be called again on the same connection. Either
  // failure is logged with its reason and thrown as the lack of a portal.
  void connect() {
    if (bus) return;
    GError* raw = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (!address) {
      qCWarning(Log::capture, "No session bus for the screen-cast portal: %s", errorText(error.get()).c_str());
      throw ScreenCastUnavailable(std::string(kNoPortalText));
    }
    raw = nullptr;
    // A connection of our own: the portal's session ends with it.
    bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw);
    g_free(address);
    error.reset(raw);
    if (!bus) {
      qCWarning(Log::capture, "The session bus can't be reached: %s", errorText(error.get()).c_str());
      throw ScreenCastUnavailable(std::string(kNoPortalText));
    }
    // With this set, GLib would end the whole process when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    std::string name = g_dbus_connection_get_unique_name(bus);
    // The portal drops the leading colon and writes dots as underscores: \":1.234\" becomes
    // \"1_234\". request() needs the same form to know its answer's path beforehand.
    if (!name.empty() && name.front() == ':') name.erase(0, 1);
    for (char& c : name)
      if (c == '.') c = '_';
    sender = name;
    context = g_main_context_new();
  }

  // The process id and a rising counter keep tokens apart, and the letters, digits and underscore
  // are all allowed in an object path, of which the token becomes the last part.
  std::string nextToken() { return fmt::format("brevanto{}_{}", ::getpid(), ++counter); }

  // Calls a ScreenCast method whose answer comes as the Response of a request, and
  // returns the answer's results. `options` gets the request's handle_token.
  Variant request(const char* method, const std::function<GVariant*(GVariantBuilder* options)>& arguments,
                  std::chrono::milliseconds limit) {
    const std::string token = nextToken();
    // The portal builds the request's path from sender and token, so it is known before the call:
    // sender 1_234 and token brevanto4711_1 give
    // /org/freedesktop/portal/desktop/request/1_234/brevanto4711_1.
    const std::string path = fmt::format("{}/request/{}/{}", kPath, sender, token);
    struct Answer {
      bool came = false;
      bool timedOut = false;
      std::uint32_t code = 2;
      Variant results;
    } answer;

    // GDBus delivers a signal to the context that was the thread's default when it was subscribed
    // to. Without this push the Response would go to another context and the wait below would not
    // see it.
    g_main_context_push_thread_default(context);
    // Subscribed before the call: the answer may come before the call returns.
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus, kService, kRequest, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) {
          auto* a = static_cast<Answer*>(data);
          GVariant* results = nullptr;
          // The @ hands back the dictionary as a reference of our own, which results then
          // releases.
          g_variant_get(parameters, "(u@a{sv})", &a->code, &results);
          a->results.reset(results);
          a->came = true;
        },
        &answer, nullptr);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    GError* raw = nullptr;
    // The callback adds its options and ends the builder by packing it into the arguments. The
    // reply only says that the request was accepted; the real answer is the Response signal.
    Variant reply(g_dbus_connection_call_sync(bus, kService, kPath, kScreenCast, method, arguments(&options),
                                              G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr,
                                              &raw));
    ErrorPtr error(raw);
    if (reply) {
      // Counts from the moment the call was accepted. The wait blocks until a source is ready, so
      // without this timer an answer that never comes would hold the thread for good.
      GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
      g_source_set_callback(
          timer, [](gpointer data) { return static_cast<Answer*>(data)->timedOut = true, G_SOURCE_REMOVE; }, &answer,
          nullptr);
      g_source_attach(timer, context);
      while (!answer.came && !answer.timedOut) g_main_context_iteration(context, TRUE);
      g_source_destroy(timer);
      g_source_unref(timer);
    }
    // The subscription points at answer on this stack frame, so it has to end before any of the
    // returns and throws below.
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_main_context_pop_thread_default(context);

    if (!reply) {
      qCWarning(Log::capture, "The screen-cast portal refused %s: %s", method, errorText(error.get()).c_str());
      // No session yet means that CreateSession itself was refused, which is told as a missing
      // portal; any later refusal is told as a failed cast.
      throw ScreenCastUnavailable(std::string(session.empty() ? kNoPortalText : kFailedText));
    }
    if (!answer.came) {
      // Nobody waits for the answer any more, so the request is withdrawn, along with any dialog
      // it still shows.
      closeRequest(path);
      throw ScreenCastUnavailable(std::string(kNoAnswerText));
    }
    // A refusal by the person gets its own text and no warning in the log, as nothing went wrong.
    if (answer.code == kCancelled) throw ScreenCastUnavailable(std::string(kDeclinedText));
    if (answer.code != kAnswered) {
      qCWarning(Log::capture, "The screen-cast portal answered %s with %u", method, answer.code);
      throw ScreenCastUnavailable(std::string(kFailedText));
    }
    return std::move(answer.results);
  }

  // Sent without waiting for a reply: the caller is about to throw and could do nothing with a
  // failure.
  void closeRequest(const std::string& path) {
    g_dbus_connection_call(bus, kService, path.c_str(), kRequest, "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
  }

  // The handle is cleared even if the call fails, so a session is closed at most once and a
  // further call returns at the top.
  void closeSession() {
    if (!bus || session.empty()) return;
    Variant reply(g_dbus_connection_call_sync(bus, kService, session.c_str(), kSession, "Close", nullptr, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, nullptr));
    session.clear();
  }

  // Reads a number from the ScreenCast interface. A failed call or a value of another type gives
  // 0, which callers take as not there: version 0 means no portal, cursor modes 0 that none is
  // offered.
  std::uint32_t property(const char* name) {
    Variant reply(g_dbus_connection_call_sync(bus, kService, kPath, "org.freedesktop.DBus.Properties", "Get",
                                              g_variant_new("(ss)", kScreenCast, name), G_VARIANT_TYPE("(v)"),
                                              G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, nullptr));
    if (!reply) return 0;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    // Unpacking the variant gave a new reference, released here on both outcomes.
    const Variant held(value);
    return g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
  }
};

// WAYLAND_DISPLAY decides when it is set and not empty; otherwise the session type has to be
// exactly \"wayland\".
bool PortalScreenCast::waylandSession() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return true;
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return type && std::string_view(type) == "wayland";
}

// Asks over a short-lived connection of its own and opens no session, so the person sees no
// dialog. Failing to reach the bus counts as not offered.
bool PortalScreenCast::offered() {
  try {
    State state;
    state.connect();
    return state.property("version") > 0;
  } catch (const ScreenCastUnavailable&) {
    return false;
  }
}

PortalScreenCast::PortalScreenCast(Tokens tokens, std::chrono::milliseconds choiceLimit)
    : state_(std::make_unique<State>()) {
  state_->tokens = std::move(tokens);
  state_->choiceLimit = choiceLimit;
}

PortalScreenCast::~PortalScreenCast() = default;

// Goes through CreateSession, SelectSources and Start, each resting on the one before, and blocks
// until the person has chosen or choiceLimit has passed. A session opened before a failure stays
// in the state until close(), the next start() or the destructor ends it.
PortalScreenCast::Stream PortalScreenCast::start() {
  State& s = *state_;
  s.connect();
  // Starting again replaces the earlier session, so one object holds no more than one.
  s.closeSession();
  const std::uint32_t version = s.property("version");
  if (version == 0) throw ScreenCastUnavailable(std::string(kNoPortalText));

  // Names the session, whereas the handle_token added by request() names the single request; the
  // two must differ in purpose and each takes a fresh count.
  const std::string sessionToken = s.nextToken();
  const auto created = s.request(
      "CreateSession",
      [&](GVariantBuilder* options) {
        g_variant_builder_add(options, "{sv}", "session_handle_token", g_variant_new_string(sessionToken.c_str()));
        return g_variant_new("(a{sv})", options);
      },
      std::chrono::milliseconds(kCallLimitMs));
  // \"&s\" borrows the text from created, so it is copied into session while created is still
  // alive.
  const gchar* handle = nullptr;
  if (!g_variant_lookup(created.get(), "session_handle", "&s", &handle) || handle == nullptr)
    throw ScreenCastUnavailable(std::string(kFailedText));
  s.session = handle;

  const std::optional<std::string> restoreToken = s.tokens.read ? s.tokens.read() : std::nullopt;
  // Asked beforehand because a portal may refuse a cursor mode it does not list. Where hidden is
  // not offered the option is left out and the portal's default applies.
  const std::uint32_t cursorModes = s.property("AvailableCursorModes");
  s.request(
      "SelectSources",
      [&](GVariantBuilder* options) {
        g_variant_builder_add(options, "{sv}", "types", g_variant_new_uint32(kMonitor));
        g_variant_builder_add(options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
        // The pointer is logged apart and drawn by the editor, never burnt in.
        if (cursorModes & kCursorHidden)
          g_variant_builder_add(options, "{sv}", "cursor_mode", g_variant_new_uint32(kCursorHidden));
        // persist_mode and restore_token came with version 4 of the interface. With an accepted
        // token the portal can restore the earlier choice without asking.
        if (version >= 4) {
          g_variant_builder_add(options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
          if (restoreToken && !restoreToken->empty())
            g_variant_builder_add(options, "{sv}", "restore_token", g_variant_new_string(restoreToken->c_str()));
        }
        return g_variant_new("(oa{sv})", s.session.c_str(), options);
      },
      std::chrono::milliseconds(kCallLimitMs));

  // The only request that waits for a person, hence choiceLimit instead of the ten seconds the
  // others get.
  const auto started = s.request(
      "Start", [&](GVariantBuilder* options) { return g_variant_new("(osa{sv})", s.session.c_str(), "", options); },
      s.choiceLimit);

  // The next take asks the portal to restore this choice (each token serves once).
  const gchar* token = nullptr;
  // Kept before the streams are looked at, since the token sent with this request may be used up
  // even if the cast fails below.
  if (g_variant_lookup(started.get(), "restore_token", "&s", &token) && token && s.tokens.write) s.tokens.write(token);

  // Looked up with its type, so a missing or differently shaped entry gives null and is caught by
  // the check below.
  GVariant* streams = g_variant_lookup_value(started.get(), "streams", G_VARIANT_TYPE("a(ua{sv})"));
  const Variant held(streams);
  if (!streams || g_variant_n_children(streams) == 0) throw ScreenCastUnavailable(std::string(kFailedText));
  Stream stream;
  GVariant* properties = nullptr;
  // One source was asked for, so the first entry is taken: its PipeWire node id and a dictionary
  // of properties, which comes as a new reference.
  g_variant_get_child(streams, 0, "(u@a{sv})", &stream.node, &properties);
  const Variant heldProperties(properties);
  gint32 width = 0, height = 0;
  // The size is optional. Without it the stream keeps its default width and height, and the log
  // and the caller see those.
  if (g_variant_lookup(properties, "size", "(ii)", &width, &height)) {
    stream.width = width;
    stream.height = height;
  }
  qCInfo(Log::capture, "The screen-cast portal shares PipeWire node %u (%dx%d)", stream.node, stream.width,
         stream.height);
  return stream;
}

// Needs the session start() opened and throws without one. The descriptor returned belongs to the
// caller, who has to close it or pass it on.
int PortalScreenCast::openPipeWireRemote() {
  State& s = *state_;
  if (!s.bus || s.session.empty()) throw ScreenCastUnavailable(std::string(kFailedText));
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  GUnixFDList* descriptors = nullptr;
  GError* raw = nullptr;
  Variant reply(g_dbus_connection_call_with_unix_fd_list_sync(
      s.bus, kService, kPath, kScreenCast, "OpenPipeWireRemote", g_variant_new("(oa{sv})", s.session.c_str(), &options),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, &descriptors, nullptr, &raw));
  ErrorPtr error(raw);
  // Releasing the list closes the descriptors it still holds, on success as well as on failure.
  std::unique_ptr<GObject, Deleter<GObject, unrefObject>> heldList(G_OBJECT(descriptors));
  if (!reply || !descriptors) {
    qCWarning(Log::capture, "PipeWire can't be reached through the portal: %s", errorText(error.get()).c_str());
    throw ScreenCastUnavailable(std::string(kFailedText));
  }
  // The reply carries no descriptor, only its place in the list sent alongside.
  gint32 index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  raw = nullptr;
  const int fd = g_unix_fd_list_get(descriptors, index, &raw);  // a duplicate of our own
  error.reset(raw);
  if (fd < 0) throw ScreenCastUnavailable(std::string(kFailedText));
  return fd;
}

// Ends the session but keeps the bus connection, which goes with the object.
void PortalScreenCast::close() { state_->closeSession(); }

}  // namespace brevanto
