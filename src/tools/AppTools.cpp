// app_status, look_get and look_set: the program's version, capture permissions,
// storage and agent address, and the look new recordings start with (the camera
// bubble and the canvas), read and changed field by field.
#include <QByteArray>

#include "assistant/AgentTool.h"
#include "assistant/server/AgentServer.h"
#include "capture/devices/Permissions.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Version.h"
#include "model/looks/BubbleLook.h"
#include "model/looks/CanvasStyle.h"
#include "storage/LocationStore.h"
#include "storage/VolumeInfo.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// Turns a look that throws, or encodes to something other than an object, into null. One
// unreadable look therefore doesn't cost the caller the other one, and mergedLook starts from an
// empty object in its place.
Json encoded(const std::function<Json()>& encode) {
  try {
    Json out = encode();
    return out.is_object() ? out : Json(nullptr);
  } catch (const std::exception&) {
    return nullptr;
  }
}

Json lookJSON(const ToolHost& host) {
  const BubbleLook bubble = host.bubbleLook();
  const CanvasStyle canvas = host.canvasStyle();
  return Json{{"bubble", encoded([&] { return bubble.toJson(); })},
              {"canvas", encoded([&] { return canvas.toJson(); })}};
}

std::string_view permissionName(PermissionState state) {
  switch (state) {
    case PermissionState::notDetermined:
      return "notDetermined";
    case PermissionState::granted:
      return "granted";
    case PermissionState::denied:
      return "denied";
  }
  // Reached only by a value outside the three states. The switch has no default, so compilers can
  // warn when a state is added.
  return "notDetermined";
}

// The merged value decoded as the typed look before anything is stored: a value
// that does not decode stores nothing.
template <typename Look>
Look mergedLook(const Json& current, const Json& patch, Look (*decode)(const Json&)) {
  // Fields the patch doesn't name keep their current value: {"padding":0.08} changes the padding
  // alone. `decode` is a plain function pointer, so callers have to name Look themselves and can
  // pass only lambdas without captures.
  const Json merged = mergeArguments(current.is_object() ? current : Json::object(), patch);
  try {
    return decode(merged);
  } catch (const std::exception& e) {
    // Rethrown as a ToolError so that the agent gets the decoder's reason as the tool's answer.
    throw ToolError(std::string("That look doesn't read: ") + e.what());
  }
}

QCoro::Task<ToolValue> appStatus(ToolHost* host) {
  Json permissions = Json::object();
  if (const PermissionsModel* p = host->permissions()) {
    permissions = Json{{"screen", std::string(permissionName(p->screen()))},
                       {"camera", std::string(permissionName(p->camera()))},
                       {"microphone", std::string(permissionName(p->microphone()))}};
  } else {
    // Without a permissions model the answer keeps the same three keys, so its shape doesn't
    // depend on the host.
    for (const char* kind : {"screen", "camera", "microphone"}) permissions[kind] = "notDetermined";
  }
  Json storage = Json::array();
  // Without a location store, `storage` stays an empty array.
  if (const LocationStore* store = host->locations())
    for (const auto& location : store->locations()) {
      const auto volume = VolumeInfo::probe(location.path);
      // Null covers a volume that can't be probed, one with unknown free space and a reading of 0
      // or less; a number here is above 0.
      Json free = volume && volume->freeBytes && *volume->freeBytes > 0 ? Json(*volume->freeBytes) : Json(nullptr);
      storage.push_back(Json{{"name", location.name},
                             {"path", location.path},
                             {"freeBytes", std::move(free)},
                             {"isDefault", location.id == store->defaultLocationID()}});
    }
  const std::string version(programVersion());
  co_return Json{{"version", version.empty() ? std::string("?") : version},
                 {"permissions", std::move(permissions)},
                 {"storage", std::move(storage)},
                 {"agentServer", host->agentServerAddress() + "/mcp"}};
}

// `arguments` is taken by value because the iterators below point into it. Each part is handled
// only when its key is present, so a call with neither stores nothing and just answers with the
// current look.
QCoro::Task<ToolValue> lookSet(ToolHost* host, Json arguments) {
  // The bubble first: when the canvas then fails, the new bubble stays.
  if (const auto bubble = arguments.find("bubble"); bubble != arguments.end())
    host->setBubbleLook(mergedLook<BubbleLook>(encoded([&] { return host->bubbleLook().toJson(); }), *bubble,
                                               [](const Json& j) { return BubbleLook::fromJson(j); }));
  // What gets stored is the whole decoded look and not the patch, so a later read doesn't need the
  // earlier value.
  if (const auto canvas = arguments.find("canvas"); canvas != arguments.end())
    host->setCanvasStyle(mergedLook<CanvasStyle>(encoded([&] { return host->canvasStyle().toJson(); }), *canvas,
                                                 [](const Json& j) { return CanvasStyle::fromJson(j); }));
  // Read back through the host instead of echoing the arguments, so the answer has the unchanged
  // fields as well.
  co_return lookJSON(*host);
}

// Used for both reading and writing. Under a changed key, looks people have already stored would
// no longer be found and the defaults would come back.
constexpr std::string_view kBubbleLookKey = "bubbleLook";
constexpr std::string_view kCanvasStyleKey = "canvasStyle";

// None when nothing was stored, which sends the callers to their defaults. The view points into
// `bytes`, which therefore has to live until the parsing is done.
std::optional<Json> storedLook(std::string_view key) {
  const QByteArray bytes = Settings::standard()->value(key).toByteArray();
  if (bytes.isEmpty()) return std::nullopt;
  return tryParseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Writes the JSON as text bytes, the form storedLook reads back; the two have to change together.
void storeLook(std::string_view key, const Json& value) {
  const std::string text = value.dump();
  const auto settings = Settings::standard();
  settings->set(key, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  settings->sync();
}

}  // namespace

std::string ToolHost::agentServerAddress() const {
  // Built from the port in the settings, read afresh at each call, with a loopback host. It tells
  // where the server is set to listen, not that it is running.
  const auto port =
      AgentServer::usablePort(Settings::standard()->integer(AgentServer::kPortKey, AgentServer::kDefaultPort));
  return "http://127.0.0.1:" + std::to_string(port);
}

BubbleLook ToolHost::bubbleLook() const {
  // The try covers both reading and decoding. The default is only returned, not written, so an
  // unreadable value stays in the settings until the next setBubbleLook replaces it.
  try {
    if (const auto stored = storedLook(kBubbleLookKey)) return decodeJson<BubbleLook>(*stored);
  } catch (const std::exception&) {
    // A look that does not read is the usual one, as at the application's start.
  }
  return defaultBubbleLook();
}

CanvasStyle ToolHost::canvasStyle() const {
  try {
    if (const auto stored = storedLook(kCanvasStyleKey)) return CanvasStyle::fromJson(*stored);
  } catch (const std::exception&) {
    // As above.
  }
  // The default is whatever the type's own members start with, while the bubble's comes from
  // defaultBubbleLook.
  return CanvasStyle{};
}

// Replaces the whole stored look. A partial change has to be merged into the current one first, as
// lookSet does.
void ToolHost::setBubbleLook(const BubbleLook& look) { storeLook(kBubbleLookKey, look.toJson()); }

void ToolHost::setCanvasStyle(const CanvasStyle& style) { storeLook(kCanvasStyleKey, style.toJson()); }

// The tools keep a bare pointer to the host, so it must outlive the returned vector and every copy
// of the tools in it.
std::vector<AgentTool> appTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool status = coreFamilyTool(
      "app_status", "App status",
      "Brevanto's version, permissions (screen, camera, microphone), storage locations with free space, and "
      "the agent server address.",
      true);
  status.run = [h](Json) { return appStatus(h); };

  AgentTool get =
      coreFamilyTool("look_get", "Default look",
                     "The look new recordings start with: `bubble` (camera bubble: shape, size, corner, "
                     "background, mirrored) and `canvas` (background, padding, corner radius, shadow, aspect).",
                     true);
  // A coroutine lambda's captures stay in the lambda and aren't copied into the coroutine's frame.
  // This body reads `h` without waiting; with a co_await before that, the lambda would have to
  // outlive the wait.
  get.run = [h](Json) -> QCoro::Task<ToolValue> {
    Json out = lookJSON(*h);
    co_return out;
  };

  AgentTool set = coreFamilyTool(
      "look_set", "Change the default look",
      "Change the look new recordings start with. Pass partial `bubble` and/or `canvas` objects in look_get's shape; "
      "they're merged into the current look. Example: "
      "{\"bubble\":{\"shape\":\"squircle\",\"size\":\"large\"},\"canvas\":{\"padding\":0.08}}.",
      false);
  // Holds because the patch sets fields to given values and adds nothing up: the same call made
  // twice leaves the same look.
  set.idempotent = true;
  set.declare({param::object("bubble", "Fields of the camera bubble look to change"),
               param::object("canvas", "Fields of the canvas to change")});
  // The sentence names just what will change: with only `canvas` passed it ends in "the canvas."
  // It looks at which keys are present and not at their values, the same test lookSet uses to
  // decide what to store.
  set.consent = ToolConsent::when({ToolConsent::Reach::settings}, [](const Json& arguments) {
    const bool bubble = arguments.is_object() && arguments.contains("bubble");
    const bool canvas = arguments.is_object() && arguments.contains("canvas");
    if (!bubble && !canvas) return std::optional<std::string>();  // nothing to change
    return std::optional<std::string>(std::string("Changes the look every new recording starts with, in your "
                                                  "settings: ") +
                                      (bubble && canvas ? "the camera bubble and the canvas."
                                       : bubble         ? "the camera bubble."
                                                        : "the canvas."));
  });
  // Moves the arguments into lookSet's own parameter, so they last as long as that coroutine.
  set.run = [h](Json arguments) { return lookSet(h, std::move(arguments)); };
  return {std::move(status), std::move(get), std::move(set)};
}

}  // namespace brevanto
