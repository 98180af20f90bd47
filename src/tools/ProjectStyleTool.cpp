// set_project_style: how one project looks (canvas, camera bubble, cursor,
// captions), each given as a partial object in get_project's look shape and merged
// key by key into the edit's own record, written as one "Agent Style" step.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "assistant/AgentTool.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "layouts/OverlayAspects.h"
#include "model/looks/CanvasStyle.h"
#include "model/looks/ChromaKey.h"
#include "platform/async/OffMainThread.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// A key switched on without its values takes the inspector's: the band the
// editor starts with and its fade.
constexpr double kKeyTolerance = 0.45;
constexpr double kKeySoftness = 0.4;
constexpr double kLeastTolerance = 0.15;
constexpr double kMostTolerance = 0.9;

constexpr std::string_view kRemotePicture =
    "Remote callers can only put pictures from the project or the library behind the person.";

constexpr std::string_view kBackgroundCases[] = {"none", "blur", "color", "gradient", "image"};
// The bubble's optional keys: null in an argument takes them away.
constexpr std::string_view kBubbleOptionals[] = {"chromaKey", "facecamScale", "facecamX", "facecamEdge"};

// Decodes a merged record, naming the argument in the error.
template <class T>
T decoded(const Json& merged, std::string_view argument) {
  try {
    return decodeJson<T>(merged);
  } catch (const JsonError& e) {
    throw ToolError(fmt::format("`{}` doesn't fit: {}", argument, e.what()));
  }
}

// An argument given, null counting as left out.
const Json* given(const Json& arguments, std::string_view key) {
  const Json* value = findKey(arguments, key);
  return value != nullptr && !value->is_null() ? value : nullptr;
}

bool readsFalse(const Json& value) {
  return (value.is_boolean() && !value.get<bool>()) || (value.is_number() && value.get<double>() == 0);
}

// A background given whole, checked the way the renderer reads it and written as
// that one case, so nothing silently falls back to the camera picture unchanged.
Json checkedBackground(const Json& value) {
  if (value.is_string() && value.get<std::string>() == "blur") return Json{{"blur", Json::object()}};
  std::string_view found;
  int cases = 0;
  if (value.is_object())
    for (std::string_view name : kBackgroundCases)
      if (value.contains(name)) found = name, ++cases;
  if (cases != 1) throw ToolError("bubble background: give exactly one of none, blur, color, gradient or image.");
  const Json& body = value.at(std::string(found));
  if (found == "gradient" && body.is_string()) return Json{{"gradient", {{"_0", body}}}};
  if (!body.is_object()) throw ToolError(fmt::format("bubble background: `{}` holds an object.", found));
  if (found == "color") {
    for (const char* channel : {"red", "green", "blue"}) {
      const auto it = body.find(channel);
      if (it == body.end() || !it->is_number() || !std::isfinite(it->get<double>()))
        throw ToolError("bubble background: a colour is {\"red\", \"green\", \"blue\"}, each 0 to 1.");
    }
  } else if (found == "gradient") {
    const auto it = body.find("_0");
    if (it == body.end() || !it->is_string() || !fromText<GradientPreset>(it->get<std::string>())) {
      std::string names;
      for (const auto& [preset, name] : EnumTable<GradientPreset>::entries)
        names += (names.empty() ? "" : ", ") + std::string(name);
      throw ToolError("bubble background: the gradients are " + names + ".");
    }
  } else if (found == "image") {
    const auto it = body.find("path");
    if (it == body.end() || !it->is_string() || !std::filesystem::path(it->get<std::string>()).is_absolute())
      throw ToolError("bubble background: a picture is {\"path\": an absolute file path}.");
  }
  return Json{{std::string(found), body}};
}

// The key as the renderer reads it: the band and the fade filled in when left out.
Json checkedKey(Json key) {
  if (!key.is_object()) throw ToolError("bubble chromaKey: an object {screen: green|blue, tolerance}, or null.");
  if (!key.contains("tolerance")) key["tolerance"] = kKeyTolerance;
  if (!key.contains("softness")) key["softness"] = kKeySoftness;
  const auto read = ChromaKey::fromJson(key);
  if (!read) throw ToolError("bubble chromaKey: screen is green or blue; tolerance and softness are numbers.");
  if (read->tolerance < kLeastTolerance || read->tolerance > kMostTolerance)
    throw ToolError(fmt::format("bubble chromaKey: tolerance runs from {} to {}.", kLeastTolerance, kMostTolerance));
  if (read->softness < 0) throw ToolError("bubble chromaKey: softness is 0 or more.");
  return read->toJson();
}

BubbleLook mergedBubble(const BubbleLook& base, const Json& argument) {
  const Json patch = argument.is_object() ? argument : Json::object();
  Json merged = mergeArguments(encodeJson(base), patch);
  if (patch.contains("background")) merged["background"] = patch["background"];
  if (merged.contains("background")) merged["background"] = checkedBackground(merged["background"]);
  for (std::string_view key : kBubbleOptionals) {
    const auto it = merged.find(key);
    if (it != merged.end() && it->is_null()) merged.erase(it);
  }
  if (merged.contains("chromaKey")) merged["chromaKey"] = checkedKey(merged["chromaKey"]);
  // Strictly: a caller's shape or size that names nothing is refused, not taken as
  // the default the way an old stored look is.
  try {
    return BubbleLook::fromJson(merged);
  } catch (const JsonError& e) {
    throw ToolError(fmt::format("`bubble` doesn't fit: {}", e.what()));
  }
}

// A picture named by a caller on another computer must already be the person's to
// show: in the project or the library. Refused before the file is looked at.
void checkRemotePicture(const ToolHost& host, const ProjectContext& context, const Json& bubble) {
  if (!bubble.is_object() || !bubble.contains("background")) return;
  const Json background = checkedBackground(bubble["background"]);
  if (!background.contains("image")) return;
  const std::filesystem::path path = background["image"]["path"].get<std::string>();
  const auto roots = host.libraryRoots();
  if (!liesInside(path, context.bundle.url) &&
      std::ranges::none_of(roots, [&](const std::filesystem::path& root) { return liesInside(path, root); }))
    throw ToolError(std::string(kRemotePicture));
}

Json lookOf(const EditDocument& document) {
  return {{"canvas", document.canvas.toJson()},
          {"bubble", document.bubble ? encodeJson(*document.bubble) : Json(nullptr)},
          {"cursor", encodeJson(document.cursor)},
          {"captions", document.captions ? document.captions->toJson() : Json(nullptr)}};
}

QCoro::Task<ToolValue> setProjectStyle(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  EditDocument document = context.document;

  if (const Json* canvas = given(arguments, "canvas")) {
    // A canvas that is no object is refused as a cursor is, never taken as an
    // empty one that would reset the frame's look.
    Json merged = mergeArguments(document.canvas.toJson(), *canvas);
    if (canvas->is_object() && canvas->contains("backdrop")) merged["backdrop"] = (*canvas)["backdrop"];
    const CanvasStyle next = decoded<CanvasStyle>(merged, "canvas");
    // Reading the overlay files' headers stays off the main thread. Named work: a
    // temporary in the awaited expression would be destroyed twice (g++ 12).
    auto measure = [timeline = document.timeline, folder = context.bundle.url] {
      return overlayAspects(timeline, folder);
    };
    const Timeline::AspectTable aspects = co_await offMainThread(std::move(measure));
    const CanvasStyle::Size source{double(context.manifest.screenSize.width),
                                   double(context.manifest.screenSize.height)};
    const CanvasStyle::Size from = document.canvas.renderSize(source), to = next.renderSize(source);
    document.canvas = next;
    document.timeline.fitOverlayItems(aspects, from.width, from.height, to.width, to.height);
  }

  if (const Json* cursor = given(arguments, "cursor"))
    document.cursor = decoded<CursorStyle>(mergeArguments(encodeJson(document.cursor), *cursor), "cursor");

  if (const Json* bubble = given(arguments, "bubble")) {
    if (call.remote) checkRemotePicture(host, context, *bubble);
    if (readsFalse(*bubble)) {
      document.bubble.reset();
    } else {
      const BubbleLook base =
          document.bubble ? *document.bubble : context.manifest.bubble.value_or(defaultBubbleLook());
      document.bubble = mergedBubble(base, *bubble);
    }
  }

  if (const Json* captions = given(arguments, "captions")) {
    if (captions->is_boolean() || captions->is_number()) {
      if (readsFalse(*captions))
        document.captions.reset();
      else if (!document.captions)
        document.captions = CaptionStyle{};
    } else {
      const CaptionStyle base = document.captions.value_or(CaptionStyle{});
      document.captions = decoded<CaptionStyle>(mergeArguments(base.toJson(), *captions), "captions");
    }
  }

  Json look = lookOf(document);
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Agent Style"));
  co_return look;
}

}  // namespace

AgentTool projectStyleTool(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool tool;
  tool.name = "set_project_style";
  tool.idempotent = true;
  tool.title = "Change a project's look";
  tool.description =
      "Change how a project looks. Pass any of `canvas`, `bubble`, `cursor`, `captions` as partial objects in "
      "get_project's look shape; they merge into the current look. Captions: {\"preset\": "
      "\"classic|minimal|karaoke|pill|bold|neon|reveal\", \"size\": 0.6\u20131.6, \"position\": "
      "\"top|middle|bottom\", \"textColor\": {\"r\":1,\"g\":1,\"b\":1,\"a\":1}}; `captions: false` turns them off, "
      "`true` turns them on with the default look. `bubble: false` hides the camera. Canvas for Reels/Shorts/TikTok: "
      "aspect vertical, screenFit fill (the crop follows the cursor) or fit, defaultLayout pip, stack (screen over "
      "camera), facecam (you cut out over the screen), screen, split or camera.";
  tool.declare({
      param::project(),
      param::object("canvas", "Canvas fields"),
      param::any(
          "bubble",
          "Camera bubble fields (chromaKey {screen: green|blue, tolerance 0.15\u20130.9} keys a green/blue screen "
          "instead of finding the person), or false to hide the camera"),
      param::object("cursor", "Cursor fields"),
      param::any("captions", "Caption fields, true, or false"),
  });
  tool.remote = true;
  tool.toolset = "core";
  tool.run = [h](Json arguments, ToolCallContext call) {
    return setProjectStyle(*h, std::move(arguments), std::move(call));
  };
  return tool;
}

}  // namespace brevanto
