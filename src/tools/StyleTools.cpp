// Edit styles for the assistant: list_styles shows the built-in styles,
// apply_style gives a whole edit one of them as one undo step, and set_background
// sets what fills the canvas behind the screen (a gradient, art, a colour, a
// picture or nothing) as one step.
#include <algorithm>

#include <QStandardPaths>

#include "assistant/AgentTool.h"
#include "assistant/ToolRegistry.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"
#include "model/edit/ApplyStyle.h"
#include "model/looks/BackdropArtKinds.h"
#include "model/looks/EditStyle.h"
#include "platform/media/MediaHeaders.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// Both the handler and the `style` parameter's refusal use this sentence, so an unknown id is
// answered the same way wherever it is caught.
constexpr std::string_view kUnknownStyle = "Unknown style; see list_styles.";

// The canvas keeps a background unless `none` asks for the screen to fill the frame.
constexpr bool kKeepBackground = false;

// One entry of list_styles. The fallback texts stand in for settings the style leaves unset, so
// each key always holds something the assistant can read. A grade without a look is also listed as
// "none", even though the style then still carries a grade.
Json styleSummary(const EditStyle& style) {
  return {{"id", style.id},
          {"name", style.name},
          {"summary", style.summary},
          {"captions", style.captions.preset},
          {"accent", style.palette.accent},
          {"layout", style.design.value_or("camera bubble")},
          {"tall_layout", style.tallDesign.value_or("screen fills")},
          {"grade", style.grade && style.grade->look ? std::string(toText(*style.grade->look)) : "none"}};
}

// Looks at the tracks the manifest lists, not at what the edit shows, and the answer is handed to
// applyStyle.
bool hasCameraTrack(const Manifest& manifest) {
  return std::ranges::find(manifest.tracks, ProjectBundle::Track::camera) != manifest.tracks.end();
}

// The arguments are taken by value because this is a coroutine: its frame must own them across the
// suspension. The host is only referenced and has to outlive the call.
QCoro::Task<ToolValue> applyNamedStyle(ToolHost& host, Json arguments, ToolCallContext call) {
  const EditStyle* style = EditStyle::builtIn(stringArgument(arguments, "style").value_or(""));
  if (style == nullptr) throw ToolError(std::string(kUnknownStyle));
  ProjectContext context = projectContext(host, arguments, call);
  // The style is applied to a copy so that the untouched document in the context remains as the
  // "before" side of the comparison below.
  EditDocument document = context.document;
  applyStyle(*style, document, host.layoutDesigns(), hasCameraTrack(context.manifest));
  const std::string answer = "Applied " + style->name + ".";
  // Has to run before the context is moved into changeProject, because it reads the context's
  // document. Handing over the whole difference in one call is what makes the style a single undo
  // step.
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Style"));
  co_return Json(answer);
}

namespace fs = std::filesystem;

// Gives the "Brevanto" subfolder of a location shared between programs, or an empty path when Qt
// names no writable place.
fs::path standardFolder(QStandardPaths::StandardLocation location) {
  const QString base = QStandardPaths::writableLocation(location);
  return base.isEmpty() ? fs::path() : fs::path(base.toStdString()) / "Brevanto";
}

// The text of an argument that is there, untrimmed; none when it is missing or not text.
std::optional<std::string> given(const Json& arguments, std::string_view key) {
  // A value of another type counts as missing, so `"gradient": null` lets chosenBackdrop go on to
  // `art`. An empty string does count as given and is then refused as an unknown name.
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The picture `image_id` names, fetched into a cache: an open-media hit or a
// library item the registry saw. Throws ToolError.
QCoro::Task<fs::path> pictureOfID(ToolRegistry* registry, std::string id) {
  // Without a registry there are no search results to look in, so the answer is the same as for an
  // id that no search has returned.
  if (!registry) throw ToolError("No picture has the id " + id + "; search for it first.");
  const fs::path cache = standardFolder(QStandardPaths::GenericCacheLocation);
  try {
    // Open-media hits are tried before library items, so an id present in both caches is fetched
    // as the open-media one.
    if (const auto hit = registry->openMediaCache.find(id); hit != registry->openMediaCache.end()) {
      if (hit->second.kind != OpenMedia::Kind::image) throw ToolError(id + " is not a picture.");
      auto settings = Settings::standard();
      OpenMedia::Client client(OpenMedia::Client::standard(*settings, SecretStore::shared(), cache));
      auto fetching = client.download(hit->second);
      // Awaiting here, inside the try, keeps the client and settings alive in this frame until the
      // download ends and lets its failure reach the handlers below.
      co_return co_await std::move(fetching);
    }
    if (const auto item = registry->libraryCache.find(id); item != registry->libraryCache.end()) {
      if (item->second.kind != LibraryItem::Kind::image) throw ToolError(id + " is not a picture.");
      auto settings = Settings::standard();
      LumastoLibrary library(LumastoLibrary::standard(*settings, SecretStore::shared(), cache));
      auto fetching = library.download(item->second);
      co_return co_await std::move(fetching);
    }
  } catch (const ToolError&) {
    // Messages already worded for the assistant pass through unchanged; this handler has to stand
    // before the broader one, which rewraps other errors as ToolError with their own text.
    throw;
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
  throw ToolError("No picture has the id " + id + "; search for it first.");
}

// The backdrop the arguments choose: the first of none (when true), gradient, art,
// color, image_id or file. Throws ToolError before anything is touched.
QCoro::Task<CanvasStyle::Backdrop> chosenBackdrop(ToolRegistry* registry, const Json& arguments, ToolCallContext call) {
  using Backdrop = CanvasStyle::Backdrop;
  // A missing `none` reads as false, so the search for a backdrop goes on. `none: false` with
  // nothing else therefore ends at the last throw and does not clear the background.
  if (boolArgument(arguments, "none").value_or(kKeepBackground)) co_return Backdrop{Backdrop::None{}};
  if (const auto name = given(arguments, "gradient")) {
    const auto preset = fromText<GradientPreset>(*name);
    if (!preset) throw ToolError("Unknown gradient " + *name + ".");
    co_return Backdrop{Backdrop::Gradient{*preset}};
  }
  if (const auto name = given(arguments, "art")) {
    const auto art = fromText<BackdropArt>(*name);
    if (!art) throw ToolError("Unknown art " + *name + ".");
    co_return Backdrop{Backdrop::Art{*art}};
  }
  if (const auto hex = given(arguments, "color")) {
    const auto rgba = colorComponents(*hex);
    if (!rgba) throw ToolError("`color` is #RRGGBB.");
    co_return Backdrop{Backdrop::Solid{rgba->r, rgba->g, rgba->b}};
  }
  fs::path picture;
  if (const auto id = given(arguments, "image_id")) {
    auto fetching = pictureOfID(registry, *id);
    picture = co_await std::move(fetching);
  } else if (const auto file = given(arguments, "file")) {
    // A path would name a file on the machine running the program, so a remote caller may only use
    // ids; this is checked before the disk is touched.
    if (call.remote) throw ToolError("Remote callers use library ids, not file paths.");
    picture = fs::path(*file);
    std::error_code error;
    // A relative path would depend on the program's working directory. The error_code overload
    // makes an unreadable path count as no file, where the other overload would throw a filesystem
    // error.
    if (!picture.is_absolute() || !fs::is_regular_file(picture, error))
      throw ToolError("There is no picture file at " + *file + ".");
  } else {
    throw ToolError("Pass gradient, art, color, image_id, file or none.");
  }
  // Only a picture this program can read becomes a backdrop.
  const auto size = imagePixelSize(picture);
  // A size that can't be read and a size of zero or less are refused alike, before anything is
  // copied.
  if (!size || size->first <= 0 || size->second <= 0)
    throw ToolError(picture.filename().string() + " is not a picture Brevanto can read.");
  // The copy lives outside the project, where every project may name it by path.
  const fs::path folder = standardFolder(QStandardPaths::GenericDataLocation) / "backgrounds";
  std::error_code error;
  // The result isn't checked here: if the folder can't be made, the copy below fails and sets
  // `error` afresh, so one check covers both steps.
  fs::create_directories(folder, error);
  // The random prefix keeps two different pictures with one file name apart: beach.png might
  // become 1a2b3c4d-beach.png, and a second beach.png gets another prefix, so a project already
  // using the first keeps its picture.
  const fs::path copy = folder / (randomUUID().substr(0, 8) + "-" + picture.filename().string());
  fs::copy_file(picture, copy, fs::copy_options::overwrite_existing, error);
  if (error)
    throw ToolError("Couldn't copy " + picture.filename().string() + " for the background: " + error.message() + ".");
  co_return Backdrop{Backdrop::Image{copy.string()}};
}

QCoro::Task<ToolValue> setBackground(ToolHost& host, ToolRegistry* registry, Json arguments, ToolCallContext call) {
  // The backdrop is settled first, so a bad argument or failed download throws before the project
  // is changed.
  auto choosing = chosenBackdrop(registry, arguments, call);
  const CanvasStyle::Backdrop backdrop = co_await std::move(choosing);
  // Read only after the wait for the picture, so that the change is worked out from the document
  // as it is now and not as it was before a slow download.
  ProjectContext context = projectContext(host, arguments, call);
  // The backdrop puts every design of the edit on its stage too.
  EditDocument document = context.document;
  document.setCanvas(backdrop);
  // Compares against the context's own document, so it must come before the context is moved away.
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context), QString::fromLatin1("Background"));
  co_return Json("Background set.");
}

// Reads the names from the enum's table, so a value added there is suggested without a change
// here.
template <class E>
std::vector<std::string> rawNames() {
  std::vector<std::string> names;
  for (const auto& [value, name] : EnumTable<E>::entries) names.emplace_back(name);
  return names;
}

// The separator goes before each name but the first, so two kinds read "a, b" and an empty list
// gives an empty string.
std::string joinedNames(const std::vector<BackdropArt>& kinds) {
  std::string out;
  for (BackdropArt kind : kinds) out += (out.empty() ? "" : ", ") + std::string(toText(kind));
  return out;
}

}  // namespace

// The tools keep plain pointers to the host and the registry, so both must outlive them. The
// registry may be null: set_background then refuses `image_id` but still takes the other choices.
std::vector<AgentTool> styleTools(ToolHost& host, ToolRegistry* registry) {
  ToolHost* h = &host;
  std::vector<std::string> ids;
  // The ids offered for `style` come from the same built-in list that list_styles prints, so the
  // two can't drift apart.
  for (const auto& s : EditStyle::builtIns()) ids.push_back(s.id);

  std::vector<AgentTool> tools;
  AgentTool list;
  list.name = "list_styles";
  list.title = "Styles you can apply";
  list.description =
      "The built-in styles: each is a whole editing look (captions, graphics colours, background, camera bubble "
      "shape and corner, layout, colour grade and texture, zoom motion). Apply one with apply_style.";
  list.readOnly = true;
  list.remote = true;
  // Needs neither host nor project, so it captures nothing. That matters because the lambda is
  // itself a coroutine, and captures would live in the closure, not in the coroutine's frame.
  list.run = [](Json) -> QCoro::Task<ToolValue> {
    Json out = Json::array();
    for (const auto& s : EditStyle::builtIns()) out.push_back(styleSummary(s));
    co_return out;
  };
  tools.push_back(std::move(list));

  AgentTool apply = editingTool(
      "apply_style", "Apply a style",
      "Give the whole video one look from list_styles (`style` id). Replaces the captions look (keeps emphasised "
      "words), graphics colours, background, camera bubble shape/corner/size, the whole-video layout (plus a layout "
      "for 9:16, 4:5 and 1:1 frames, used whenever the shape is tall), grade and zoom motion; cuts, media, graphics "
      "and per-segment layouts stay. One undo step; apply another to swap.",
      {param::project(), param::string("style", "A style id", ids).needed().refusing(std::string(kUnknownStyle))});
  apply.idempotent = true;
  // A plain lambda that forwards to a coroutine: the host and arguments go in as parameters, so
  // the running task doesn't depend on the closure.
  apply.run = [h](Json arguments, ToolCallContext call) {
    return applyNamedStyle(*h, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(apply));

  AgentTool background = editingTool(
      "set_background", "Canvas background",
      "The background behind the screen: `gradient`, `art` (patterns: " + joinedNames(backdropArtPatterns()) +
          "; abstract: " + joinedNames(backdropArtAbstracts()) +
          "), `color` (#RRGGBB), a picture (`image_id` from media_search or library_search, or `file`), or `none` "
          "(the screen fills the frame).",
      {
          param::project(),
          // The handler names an unknown gradient or art itself, and `none` wins over both.
          param::string("gradient", "A gradient").suggesting(rawNames<GradientPreset>()),
          param::string("art", "A pattern or abstract").suggesting(rawNames<BackdropArt>()),
          param::string("color", "#RRGGBB"),
          param::string("image_id", "A picture id from media_search or library_search"),
          param::string("file", "Or a local picture (absolute path)"),
          param::boolean("none", "No background").defaultsTo(kKeepBackground),
      });
  background.idempotent = true;
  // Forwards like apply_style, with the registry passed along so that `image_id` can be looked up
  // among earlier search results.
  background.run = [h, registry](Json arguments, ToolCallContext call) {
    return setBackground(*h, registry, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(background));
  return tools;
}

}  // namespace brevanto
