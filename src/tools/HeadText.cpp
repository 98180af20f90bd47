// add_head_text: a short phrase around the speaker's head, drawn behind them, and
// the head finder it shares with the freeze-frame callouts' head-text label.
#include "tools/HeadText.h"

#include <algorithm>
#include <cmath>

#include "assistant/ToolRegistry.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "platform/async/OffMainThread.h"
#include "platform/faces/FaceDetector.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr double kHeadTextMs = 2000;
// The bounds serve twice: as the range declared for the parameter and as the clamp in addHeadText.
constexpr double kShortestHeadTextMs = 600;
constexpr double kLongestHeadTextMs = 8000;
// Factors on the radius found, not radii. The result is clamped again to the head radius limits,
// so 1.6 is not always reached.
constexpr double kSmallestCircle = 0.6, kLargestCircle = 1.6, kCircleAsFound = 1;
constexpr std::size_t kRefusalCharacters = 160;
// The camera read when the edit has no multicam, and the one whose time needs no offset.
constexpr std::string_view kMainCamera = "camera.mov";
constexpr std::string_view kDefaultStyle = "arc";
constexpr std::string_view kDefaultTheme = "dark";

std::string stylesList() {
  std::string out;
  for (const auto style : kHeadTextStyles) out += (out.empty() ? "" : ", ") + std::string(style);
  return out;
}

// Shared by the parameter declaration and the error thrown at run time, so both refusals read the
// same and follow kHeadTextStyles.
std::string outsideStyles() { return "style is one of " + stylesList() + "."; }

// Works out the moment in both clocks, looks for the head at the recording time, and hands the
// words to addHeadWords at the edit time. A head that isn't found is no error: the usual position
// is used and the reply says so.
QCoro::Task<ToolValue> addHeadText(ToolHost& host, ToolRegistry* registry, FaceDetectorMaker faces, Json arguments,
                                   ToolCallContext call) {
  // The graphic can only be added through the registry, so without one the call ends before the
  // project is read.
  if (!registry) co_return Json("");
  ProjectContext context = projectContext(host, arguments, call);
  const Timeline& timeline = context.document.timeline;
  // Both are needed: the edit time places the graphic, the recording time selects the camera
  // picture to search.
  double outputMs = 0, sourceMs = 0;
  // Wins over `output_ms` when both are given. With neither, the words go to the start of the
  // edit.
  if (const auto source = numberArgument(arguments, "source_ms")) {
    const auto at = timeline.outputMs(*source);
    if (!at) throw ToolError("That moment of the recording is cut from the edit.");
    outputMs = *at;
    sourceMs = *source;
  } else {
    outputMs = numberArgument(arguments, "output_ms").value_or(0);
    const auto shown = timeline.sourcePosition(outputMs);
    if (!shown) throw ToolError("No picture at that time.");
    sourceMs = shown->sourceMs;
  }
  const std::string style = stringArgument(arguments, "style").value_or(std::string(kDefaultStyle));
  // Checked before the head is searched for, so a wrong style fails without reading a camera
  // frame.
  if (!isHeadTextStyle(style)) throw ToolError(outsideStyles());
  const std::string text = stringArgument(arguments, "text").value_or("");
  const std::string accent = stringArgument(arguments, "accent").value_or("");
  double durationMs = numberArgument(arguments, "duration_ms").value_or(kHeadTextMs);
  const std::string theme = stringArgument(arguments, "theme").value_or(std::string(kDefaultTheme));
  double circle = numberArgument(arguments, "size").value_or(kCircleAsFound);
  // std::clamp passes NaN through, because its comparisons are all false, so it has to be replaced
  // first.
  if (std::isnan(circle)) circle = kCircleAsFound;
  circle = std::clamp(circle, kSmallestCircle, kLargestCircle);

  const std::string project = context.bundle.url.string();
  const std::optional<HeadAnchor> head = co_await locateHead(context, sourceMs, std::move(faces));
  const double x = head ? head->x : kUsualHeadX, y = head ? head->y : kUsualHeadY;
  // The scaled radius is held between 0.06 and 0.5 of the frame. A head of 0.25 at size 1.6 gives
  // 0.4; one of 0.4 would give 0.64 and is held at 0.5.
  const double radius =
      std::clamp((head ? head->size : kUsualHeadRadius) * circle, kSmallestHeadRadius, kLargestHeadRadius);
  // NaN becomes the default 2000 ms before clamping; 100 ms is raised to 600.
  durationMs = std::clamp(std::isnan(durationMs) ? kHeadTextMs : durationMs, kShortestHeadTextMs, kLongestHeadTextMs);

  HeadWords words;
  words.project = project;
  words.startMs = outputMs;
  words.durationMs = durationMs;
  words.text = text;
  words.accent = accent;
  words.style = style;
  words.theme = theme;
  words.head = HeadAnchor{x, y, radius};
  words.found = head.has_value();
  co_return Json(co_await addHeadWords(*registry, std::move(words), call));
}

}  // namespace

// `registry` and `call` are references, so the caller has to keep them alive until the task
// finishes. The head is taken as given: `found` changes only the wording of the reply, not the
// placement.
QCoro::Task<std::string> addHeadWords(ToolRegistry& registry, HeadWords words, const ToolCallContext& call) {
  Json graphic{{"project", words.project},
               {"template", "head-text"},
               {"output_ms", words.startMs},
               {"duration_ms", words.durationMs},
               {"title", "Head text: " + words.text},
               {"behind_person", true},
               {"variables",
                {{"text", words.text},
                 {"accent", words.accent},
                 {"style", words.style},
                 {"theme", words.theme},
                 {"head_x", words.head.x},
                 {"head_y", words.head.y},
                 {"head_r", words.head.size}}}};
  // The inner call runs under a fresh assistant context. Only the scratch session is carried over
  // from the caller, so that the graphic is added in the same session.
  ToolCallContext asked = ToolCallContext::assistant();
  asked.scratchSession = call.scratchSession;
  const ToolResult added = co_await registry.call("add_composition", std::move(graphic), asked);
  // A refusal comes back as a result, not an exception; it is thrown here so that the tool calling
  // this fails too, with the reason cut to 160 characters.
  if (!added.ok)
    throw ToolError("Couldn't add the words: " + std::string(firstCharacters(added.text, kRefusalCharacters)));
  co_return "\"" + words.text + "\" as " + words.style + " behind the speaker" +
      (words.found ? ", fitted to their head" : " (no face found there: placed where a head usually is)");
}

bool isHeadTextStyle(std::string_view style) {
  // An exact match, so "Arc" is refused while "arc" passes.
  return std::ranges::find(kHeadTextStyles, style) != std::end(kHeadTextStyles);
}

// Each step that can't go on answers nothing instead of throwing, which lets callers fall back to
// the usual head position.
QCoro::Task<std::optional<HeadAnchor>> locateHead(const ProjectContext& context, double atSourceMs,
                                                  FaceDetectorMaker faces) {
  if (std::ranges::find(context.manifest.tracks, ProjectBundle::Track::camera) == context.manifest.tracks.end())
    co_return std::nullopt;
  std::string file(kMainCamera);
  double atMs = atSourceMs;
  if (const auto& multicam = context.document.multicam) {
    file = multicam->camera(atSourceMs);
    // Other angles run on their own clock: with an offset of 120, recording time 5000 is read at
    // 5120 in that file.
    if (file != kMainCamera) atMs += multicam->offset(file);
  }
  // The angle's name comes from the edit: one that leaves the bundle is not read.
  const std::optional<fs::path> camera = EditDocument::resolveMediaPath(file, context.bundle.url);
  if (!camera) co_return std::nullopt;
  // The head is wanted as shares of the output frame, so the size comes from the canvas applied to
  // the recorded screen, not from the camera file.
  const CanvasStyle::Size frame =
      context.document.canvas.renderSize({static_cast<double>(context.manifest.screenSize.width),
                                          static_cast<double>(context.manifest.screenSize.height)});
  std::shared_ptr<FaceDetector> detector = faces ? faces() : nullptr;
  // Reached both when no maker was given and when the maker returned null.
  if (!detector) detector = HaarFaceDetector::shared();
  if (!detector) co_return std::nullopt;
  // Captures values and a shared pointer to the detector, so the search holds no reference to the
  // context and keeps the detector alive while it runs.
  auto find = [path = *camera, atMs, frame, detector]() -> std::optional<HeadAnchor> {
    try {
      return headAnchor(path, atMs, frame.width, frame.height, *detector);
    } catch (const std::exception&) {
      // An unreadable frame or a failing detector counts as no head found, so the words are still
      // added.
      return std::nullopt;
    }
  };
  co_return co_await offMainThread(std::move(find));
}

AgentTool headTextTool(ToolHost& host, ToolRegistry* registry, FaceDetectorMaker faces) {
  ToolHost* h = &host;
  // Taken from the same array that isHeadTextStyle searches, so the styles offered and those
  // accepted can't drift apart.
  std::vector<std::string> styles(std::begin(kHeadTextStyles), std::end(kHeadTextStyles));
  AgentTool tool = editingTool(
      "add_head_text", "Words around the head",
      "Words placed around the speaker's head and drawn behind them, so the head overlaps the letters. `style`: arc "
      "(bends over the head like a halo), orbit (a ring all around, turning), tilt (big words at an angle), stack "
      "(huge words stacked behind the person), outline (hollow letters, the accent filled), split (words either side "
      "of the head). The head is found on this computer (face detection) at that moment, so the words fit it; best "
      "while the camera fills the frame and the head is fairly still (or on add_callout's freeze, `text_style`). "
      "`text`, `accent` (one word in the accent colour), `theme` dark (white words, default) or light (dark words), "
      "at `output_ms` or `source_ms`, for `duration_ms`.",
      {param::project(), param::string("text", "The words (a short phrase)").needed(),
       param::string("accent", "One word to set apart"),
       param::string("style", "How the words sit", styles).whenOutside(outsideStyles()).defaultsTo(kDefaultStyle),
       // Any other theme is passed on; the graphic falls back to its own.
       param::string("theme", "dark (white words) or light (dark words)")
           .suggesting({"dark", "light"})
           .defaultsTo(kDefaultTheme),
       param::number("output_ms", "When, edited-video time"), param::number("source_ms", "Or when, recording time"),
       param::number("duration_ms", "How long")
           .range(kShortestHeadTextMs, kLongestHeadTextMs, "ms")
           .clamped()
           .defaultsTo(kHeadTextMs),
       param::number("size",
                     "Circle around the head, \u00d7 the head found (0.6\u20131.6); the person can resize "
                     "it in the inspector too")
           .range(kSmallestCircle, kLargestCircle)
           .clamped()
           .defaultsTo(kCircleAsFound)});
  // `faces` is copied for each call, since addHeadText moves its own copy on and the tool can run
  // again. The host and a given registry have to outlive the tool.
  tool.run = [h, registry, faces](Json arguments, ToolCallContext call) {
    return addHeadText(*h, registry, faces, std::move(arguments), std::move(call));
  };
  return tool;
}

}  // namespace brevanto
