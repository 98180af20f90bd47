// set_facecam tunes the facecam layout's cut-out, parallax_stills turns still
// pictures into 2.5D push-ins and back, and zoom_motion_blur and camera_in_silence
// flip two of the edit's switches. Each call is one undo step.
#include <algorithm>
#include <set>
#include <string>

#include <fmt/format.h>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "looks/DepthModelDownload.h"
#include "model/looks/KeyPoint.h"
#include "platform/async/OffMainThread.h"
#include "tools/DepthModelInstall.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

namespace {

// setFacecam throws this same sentence that the declared parameter gives for a value outside its
// list, so a refused edge reads alike wherever it is caught.
constexpr std::string_view kEdgeWords = "edge is glow, shadow or none.";

// A size outside this range is clamped, not refused: 2 is stored as 1.6 and 0.1 as 0.5. An edit
// with no stored size is reported as the usual 1.
constexpr double kSmallestFacecam = 0.5;
constexpr double kLargestFacecam = 1.6;
constexpr double kUsualFacecam = 1;
// Glow is the default and is stored as no value at all, so an edit that asked for it and one that
// never named an edge hold the same look.
constexpr std::string_view kGlowEdge = "glow";
// A picture this much of the frame, or more, each way, fills it.
constexpr double kFullFrameShare = 0.99;
// The flat zoom a picture plays when it is not pushed in in 2.5D.
constexpr double kFlatZoomEnd = 1.08;
// The key under which an item's keyframes map holds its zoom. parallaxStills erases this lane when
// 2.5D goes on and writes it again when 2.5D goes off.
constexpr std::string_view kScaleLane = "scale";
// Both the declared parameters and switchArgument take their default from here, so what the caller
// is told and what a call without the argument does stay the same.
constexpr bool kSwitchedOn = true;

bool switchArgument(const Json& arguments, std::string_view key) {
  return boolArgument(arguments, key).value_or(kSwitchedOn);
}

QCoro::Task<ToolValue> setFacecam(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  // Starting from the stored look keeps whatever the call doesn't name: a call with only `size`
  // leaves the place, the edge and the bubble's other settings alone.
  BubbleLook look = context.document.bubble.value_or(BubbleLook{});
  // With `reset` true the other arguments of the call are not read, so a size sent along with it
  // has no effect.
  if (boolArgument(arguments, "reset").value_or(false)) {
    look.facecamScale.reset();
    look.facecamX.reset();
  } else {
    if (const auto size = numberArgument(arguments, "size"))
      look.facecamScale = std::clamp(*size, kSmallestFacecam, kLargestFacecam);
    if (const auto x = numberArgument(arguments, "x")) look.facecamX = std::clamp(*x, 0.0, 1.0);
    if (const auto edge = stringArgument(arguments, "edge")) {
      if (*edge != kGlowEdge && *edge != "shadow" && *edge != "none") throw ToolError(std::string(kEdgeWords));
      if (*edge == kGlowEdge)
        look.facecamEdge.reset();
      else
        look.facecamEdge = *edge;
    }
  }
  // `look` is moved into the change on the next line, while the answer below still needs its size
  // and place.
  const BubbleLook stored = look;
  std::vector<DocumentChange> changes{DocumentChange::SetBubble{std::move(look)}};
  co_await changeProject(std::move(changes), std::move(context), QStringLiteral("Facecam Size"));
  // A stored scale of 1.25 reads as 125 %, and an x of 0.25 as centred at 25 % across.
  std::string answer =
      fmt::format("Facecam cut-out {:.0f} % of its usual size", 100 * stored.facecamScale.value_or(kUsualFacecam));
  answer += stored.facecamX ? fmt::format(", centred at {:.0f} % across.", 100 * *stored.facecamX)
                            : std::string(", in its usual spot.");
  answer += " Shows where a segment uses the facecam layout.";
  co_return Json(answer);
}

QCoro::Task<ToolValue> parallaxStills(ToolHost& host, std::function<DepthModelAccess()> depth, Json arguments,
                                      ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  const bool on = switchArgument(arguments, "on");
  const std::vector<std::string> listed = stringListArgument(arguments, "ids");
  const std::set<std::string, std::less<>> ids(listed.begin(), listed.end());
  if (on) {
    // The model has to be there before any picture is marked as 2.5D. A failed download throws
    // here, with the edit still untouched; turning 2.5D off needs no model.
    co_await installDepthModel(depth);
    // The person may have edited while the model came down.
    context = projectContext(host, arguments, call);
  }
  // The pictures are changed in a copy, and only its difference from the untouched document is
  // handed on as changes.
  EditDocument document = context.document;
  std::int64_t changed = 0;
  for (Track& track : document.timeline.tracks)
    for (TrackItem& item : track.items) {
      if (item.kind != TrackItem::Kind::image) continue;
      // Without ids a picture must fill the frame both ways: a box of 1 by 0.995 counts, one of 1
      // by 0.9 doesn't. A picture named by id is taken whatever its size.
      const bool wanted =
          ids.empty() ? item.box.w >= kFullFrameShare && item.box.h >= kFullFrameShare : ids.contains(item.id);
      if (!wanted) continue;
      const bool wasParallax = item.parallax.value_or(false);
      if (on) {
        item.parallax = true;
        // The 2.5D push-in takes the place of the flat zoom, so the scale lane goes and the item's
        // other lanes stay.
        if (item.keyframes) item.keyframes->erase(std::string(kScaleLane));
      } else {
        item.parallax.reset();
        // Only a picture that was in 2.5D gets the flat zoom, from 1 to 1.08 over its whole
        // duration. One that was already flat keeps the keyframes it has.
        if (wasParallax)
          item.keyframes = std::map<std::string, std::vector<KeyPoint>>{
              {std::string(kScaleLane),
               {KeyPoint{0, 1, Easing::linear}, KeyPoint{item.durationMs, kFlatZoomEnd, Easing::linear}}}};
      }
      ++changed;
    }
  // Returning before changeProject means that a call which matches no picture adds no undo step.
  if (changed == 0)
    co_return Json{{"changed", 0},
                   {"note", ids.empty() ? "No full-frame pictures in this edit." : "None of those ids is a picture."}};
  std::vector<DocumentChange> changes = DocumentChange::between(context.document, document);
  co_await changeProject(std::move(changes), std::move(context),
                         on ? QStringLiteral("2.5D Stills") : QStringLiteral("Flat Stills"));
  co_return Json{{"changed", changed}, {"on", on}};
}

// Which of the edit's switches a tool flips.
enum class EditSwitch { zoomMotionBlur, cameraInSilence };

QCoro::Task<ToolValue> flipSwitch(ToolHost& host, EditSwitch which, Json arguments, ToolCallContext call) {
  ProjectContext context = projectContext(host, arguments, call);
  // This refers into `context`, so it must not be read once `context` has been moved into
  // changeProject.
  const EditDocument& d = context.document;
  // The change carries three switches together, so the two that aren't asked for are filled with
  // the edit's present values; leaving them out would overwrite them. The values go by position,
  // in the struct's own order.
  DocumentChange::SetFlags flags{d.voiceCleanup, d.cameraHidesInSilence, d.zoomMotionBlur};
  QString title;
  std::string answer;
  if (which == EditSwitch::zoomMotionBlur) {
    const bool on = switchArgument(arguments, "on");
    flags.zoomMotionBlur = on;
    title = QStringLiteral("Zoom Motion Blur");
    answer = on ? "Zooms now blur while they move." : "Zoom motion blur is off.";
  } else {
    const bool hide = switchArgument(arguments, "hide");
    flags.cameraHidesInSilence = hide;
    title = hide ? QStringLiteral("Hide Camera in Pauses") : QStringLiteral("Show Camera Always");
    answer = hide ? "The camera now hides during long pauses." : "The camera stays on.";
  }
  std::vector<DocumentChange> changes{flags};
  co_await changeProject(std::move(changes), std::move(context), title);
  co_return Json(answer);
}

}  // namespace

AgentTool facecamTool(ToolHost& host) {
  // The closure outlives this function and keeps the plain pointer, so the host must live at least
  // as long as the tool.
  ToolHost* h = &host;
  AgentTool tool = editingTool(
      "set_facecam", "Facecam size and place",
      "The facecam layout's cut-out (you standing over the screen): `size` \u00d7 its usual height (0.5\u20131.6, "
      "default 1), `x` where its centre stands along the bottom (0 left \u2026 1 right; omit for the layout's own "
      "spot: centred on tall frames, bottom-right on wide), and `edge`: glow (soft white, default), shadow (a drop "
      "shadow that lifts you off the screen) or none. `reset` true goes back to the defaults.",
      {param::project(), param::number("size", "0.5\u20131.6"),
       param::number("x", "0\u20131, the centre along the bottom"),
       param::string("edge", "The cut-out's edge", {"glow", "shadow", "none"}).whenOutside(std::string(kEdgeWords)),
       param::boolean("reset", "Back to the usual size and spot")});
  // Repeating a call with the same arguments stores the same look again.
  tool.idempotent = true;
  tool.run = [h](Json arguments, ToolCallContext call) {
    return setFacecam(*h, std::move(arguments), std::move(call));
  };
  return tool;
}

// Returns at once when the model is installed or when the access lacks one of its two functions;
// otherwise awaits the download and passes a failure on as a ToolError with the download's own
// message.
QCoro::Task<> installDepthModel(const std::function<DepthModelAccess()>& depth) {
  // An empty `depth` means the program's own model; a caller that passes a function puts its own
  // access in place of it.
  const DepthModelAccess access = depth ? depth() : programDepthModel();
  if (!access.installed || !access.install || access.installed()) co_return;
  // The download runs on this thread's event loop, awaited: no window waits for it.
  std::string failure;
  try {
    // Named: GCC 12 mishandles a temporary awaited in place.
    QCoro::Task<> installing = access.install();
    co_await std::move(installing);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) throw ToolError(failure);
}

AgentTool parallaxStillsTool(ToolHost& host, std::function<DepthModelAccess()> depth) {
  ToolHost* h = &host;
  AgentTool tool = editingTool(
      "parallax_stills", "2.5D stills",
      "Still pictures push in in 2.5D: the depth model splits each into near and far, and the near part pushes in "
      "faster than the far over the picture's time, like a slow dolly move (instead of the flat Ken Burns zoom). "
      "`ids` (picture items from timeline_get) or every full-frame picture when left out; `on` false goes back to the "
      "flat zoom. Downloads the 25 MB depth model once.",
      {param::project(), param::strings("ids", "Picture item ids"),
       param::boolean("on", "On or off").defaultsTo(kSwitchedOn)});
  // `depth` is copied into the closure and asked again on each call that turns 2.5D on, so a model
  // installed in the meantime is noticed.
  tool.run = [h, depth](Json arguments, ToolCallContext call) {
    return parallaxStills(*h, depth, std::move(arguments), std::move(call));
  };
  return tool;
}

AgentTool zoomMotionBlurTool(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool tool = editingTool("zoom_motion_blur", "Motion blur on zooms",
                               "Turn a radial motion blur on or off for the moments a zoom is moving in or "
                               "out: smoother, more cinematic zooms.",
                               {param::project(), param::boolean("on", "On or off").defaultsTo(kSwitchedOn)});
  tool.run = [h](Json arguments, ToolCallContext call) {
    return flipSwitch(*h, EditSwitch::zoomMotionBlur, std::move(arguments), std::move(call));
  };
  return tool;
}

AgentTool cameraInSilenceTool(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool tool =
      editingTool("camera_in_silence", "Hide the camera in pauses",
                  "Fade the camera bubble out during pauses of 3 s or more (and back in just before "
                  "speech), so quiet stretches show only the screen. `hide` true or false.",
                  {param::project(), param::boolean("hide", "Hide during pauses").defaultsTo(kSwitchedOn)});
  tool.run = [h](Json arguments, ToolCallContext call) {
    return flipSwitch(*h, EditSwitch::cameraInSilence, std::move(arguments), std::move(call));
  };
  return tool;
}

}  // namespace brevanto
