// How the edit moves, for the assistant: set_transition blends cuts, speed_ramp
// eases a segment into and out of another speed, set_keyframes animates an item
// over its own time. Each turns its arguments into edit operations and applies them
// as one undo step; the applier clamps the numbers and names what it skipped.
#include <string>
#include <vector>

#include "assistant/AgentTool.h"
#include "foundation/EnumTable.h"
#include "foundation/Json.h"
#include "model/edit/EditOp.h"
#include "model/looks/KeyPoint.h"
#include "model/looks/Transition.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// Serves twice: setTransition falls back on it when `duration_ms` is left out, and the schema
// shows it as the default, so what the assistant reads and what the handler does stay the same.
constexpr double kTransitionMs = 500;
constexpr double kRampMs = 400;
// With `all` left out, the call falls through to `segment`, so a call naming neither is refused
// instead of changing the whole edit.
constexpr bool kEveryCut = false;
constexpr std::string_view kNoCuts = "There are no cuts yet (one segment).";
constexpr std::string_view kNoTarget = "Pass `segment` or `all: true`.";
// Shared by the schema's missing-parameter answer and speedRamp's own check, so the caller reads
// the same sentence whichever of the two refuses the call.
constexpr std::string_view kNoRamp = "Pass `segment` and `speed`.";
constexpr std::string_view kNoLane = "Pass `id` and `property` (x, y, scale, rotation, opacity).";
constexpr std::string_view kBadKey = "Each key needs numbers `t` and `v`.";

// The words of an enum as toText spells them. Schemas, tool descriptions and the unknown-kind
// error are built from this list, so a new enum case shows up in them without an edit here.
template <class E>
std::vector<std::string> rawValues() {
  std::vector<std::string> out;
  for (auto value : allCases<E>()) out.emplace_back(toText(value));
  return out;
}

// The separator goes in front of a word once something is already written, so "cut", "fade" gives
// "cut, fade" and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) out += (out.empty() ? "" : ", ") + word;
  return out;
}

// A string parameter whose schema lists the words while the handler judges what
// it is given, so that a blank or misspelt word gets the tool's own answer.
ToolParameter listing(std::string name, std::string text, const std::vector<std::string>& words) {
  return param::string(std::move(name), std::move(text)).withShape({{"enum", words}});
}

// A missing `kind` leaves the transition empty, and that empty value travels in each operation as
// the request for a straight cut. An unknown kind must therefore throw: taken as missing, a
// misspelt word would remove the transition it meant to set.
QCoro::Task<ToolValue> setTransition(ToolHost& host, Json arguments, ToolCallContext call) {
  // The project first: a project that cannot be found is named before a bad kind.
  ProjectContext context = projectContext(host, arguments, call);
  std::optional<Transition> transition;
  if (const auto kindText = stringArgument(arguments, "kind")) {
    const auto kind = fromText<Transition::Kind>(*kindText);
    if (!kind) throw ToolError("Unknown kind. Use one of: " + joined(rawValues<Transition::Kind>()) + ".");
    transition = Transition{*kind, numberArgument(arguments, "duration_ms").value_or(kTransitionMs)};
  }

  std::vector<std::string> targets;
  const auto& segments = context.document.timeline.segments;
  // `all` is looked at first, so it wins when a call passes a `segment` as well.
  if (boolArgument(arguments, "all").value_or(kEveryCut)) {
    // Every cut is named by the segment after it.
    if (segments.size() < 2) throw ToolError(std::string(kNoCuts));
    // Starts at 1 because no cut lies before the first segment: three segments give two targets.
    // The ids are copied, since the context that owns the segments is moved away at the end.
    for (std::size_t i = 1; i < segments.size(); ++i) targets.push_back(segments[i].id);
  } else if (auto segment = stringArgument(arguments, "segment")) {
    targets.push_back(std::move(*segment));
  } else {
    throw ToolError(std::string(kNoTarget));
  }

  std::vector<EditOp> ops;
  ops.reserve(targets.size());
  // Each id is moved out of `targets`, which must not be read after this loop; the transition is
  // copied, as the operations share the same one.
  for (auto& id : targets) ops.emplace_back(EditOp::Transition{std::move(id), transition});
  const QString title = transition ? QStringLiteral("Transition") : QStringLiteral("Remove Transition");
  co_return co_await applyOps(std::move(ops), std::move(context), title);
}

// The arguments are judged before the project is looked up, the other way round from
// setTransition, so a call without a segment or speed hears about that first.
QCoro::Task<ToolValue> speedRamp(ToolHost& host, Json arguments, ToolCallContext call) {
  const auto segment = stringArgument(arguments, "segment");
  const auto speed = numberArgument(arguments, "speed");
  if (!segment || !speed) throw ToolError(std::string(kNoRamp));
  std::vector<EditOp> ops{EditOp::SpeedRamp{*segment, *speed, numberArgument(arguments, "ramp_ms").value_or(kRampMs)}};
  ProjectContext context = projectContext(host, arguments, call);
  co_return co_await applyOps(std::move(ops), std::move(context), QStringLiteral("Speed Ramp"));
}

// The keys as given; none when `keys` is not a list of objects. Throws ToolError at
// the first key without numbers for its time and value.
std::vector<KeyPoint> keysArgument(const Json& arguments) {
  const auto given = arguments.find("keys");
  if (given == arguments.end() || !given->is_array()) return {};
  // A pass of its own ahead of the reading: one element that is not an object empties the result
  // before the numbers of any key are judged. A list of {"t": "x"} and 5 therefore comes back
  // empty and does not throw.
  for (const Json& element : *given)
    if (!element.is_object()) return {};
  std::vector<KeyPoint> keys;
  keys.reserve(given->size());
  for (const Json& element : *given) {
    const auto t = numberArgument(element, "t");
    const auto v = numberArgument(element, "v");
    // One bad key refuses the whole call. Nothing has been applied by then, so the item keeps the
    // animation it had.
    if (!t || !v) throw ToolError(std::string(kBadKey));
    KeyPoint key{*t, *v, Easing::linear};
    // A missing or unknown easing word counts as linear and is not an error, unlike a missing
    // number.
    if (const auto ease = stringArgument(element, "ease")) key.ease = fromText<Easing>(*ease).value_or(Easing::linear);
    // Keys keep the order they were given in; nothing is sorted or merged here, even when two
    // share a time.
    keys.push_back(key);
  }
  return keys;
}

QCoro::Task<ToolValue> setKeyframes(ToolHost& host, Json arguments, ToolCallContext call) {
  const auto id = stringArgument(arguments, "id");
  const auto propertyText = stringArgument(arguments, "property");
  // A missing property and a misspelt one both end up empty here, so the check below answers both
  // with the sentence that lists the valid words.
  const auto property = propertyText ? fromText<KeyProperty>(*propertyText) : std::nullopt;
  if (!id || !property) throw ToolError(std::string(kNoLane));
  // keysArgument may throw here, which is before the project is looked up.
  std::vector<EditOp> ops{EditOp::Keyframes{*id, *property, keysArgument(arguments)}};
  ProjectContext context = projectContext(host, arguments, call);
  co_return co_await applyOps(std::move(ops), std::move(context), QStringLiteral("Keyframes"));
}

}  // namespace

std::vector<AgentTool> motionTools(ToolHost& host) {
  // Each handler below copies this pointer, so the host must outlive the returned tools.
  ToolHost* h = &host;
  const auto kinds = rawValues<Transition::Kind>();
  AgentTool transition = editingTool(
      "set_transition", "Transition",
      "Put a transition on a cut, centred on it: `segment` (the segment after the cut, from timeline_get), or "
      "`all: true` for every cut. Kinds: " +
          joined(kinds) +
          "; dip-black is the classic dip cut. `duration_ms` 100\u20133000. Omit `kind` to make it a "
          "straight cut again.",
      {
          param::project(),
          param::string("segment", "Segment id after the cut"),
          param::boolean("all", "Every cut"),
          listing("kind", "Kind", kinds),
          param::number("duration_ms", "Length, ms").defaultsTo(kTransitionMs),
      });
  transition.idempotent = true;
  // The lambda is no coroutine itself. It moves its arguments into setTransition's by-value
  // parameters, which live in that coroutine's frame and so stay valid across its awaits.
  transition.run = [h](Json arguments, ToolCallContext call) {
    return setTransition(*h, std::move(arguments), std::move(call));
  };

  AgentTool ramp = editingTool(
      "speed_ramp", "Speed ramp",
      "Speed a segment up (or slow it down) with eased ramps at both ends instead of a jump: `segment` id, `speed` "
      "0.25\u20134, `ramp_ms`. Good for fast-forwarding through setup or waiting.",
      {
          param::project(),
          param::string("segment", "Segment id (split first to ramp part of one)")
              .needed()
              .whenMissing(std::string(kNoRamp)),
          param::number("speed", "Target speed").needed().whenMissing(std::string(kNoRamp)),
          param::number("ramp_ms", "Ease length at each end").defaultsTo(kRampMs),
      });
  ramp.run = [h](Json arguments, ToolCallContext call) { return speedRamp(*h, std::move(arguments), std::move(call)); };

  AgentTool keyframes = editingTool(
      "set_keyframes", "Animate an item",
      "Animate a clip, image or graphic over its own time: `property` x or y (centre, shares of the frame), scale "
      "(\u00d7 its size), rotation (degrees, clockwise) or opacity (0\u20131), and `keys` [{t (ms from the item's "
      "start), v, ease}] with ease one of " +
          joined(rawValues<Easing>()) + " (shapes the move to the next key). Empty `keys` removes the animation.",
      {
          param::project(),
          param::string("id", "Item id").needed().whenMissing(std::string(kNoLane)),
          listing("property", "What to animate", rawValues<KeyProperty>()).needed().whenMissing(std::string(kNoLane)),
          param::list("keys", R"([{"t": 0, "v": 1, "ease": "smooth"}, {"t": 600, "v": 1.2}])", {{"type", "object"}}),
      });
  // Repeating a call sends the same keys for the same item and property again.
  keyframes.idempotent = true;
  keyframes.run = [h](Json arguments, ToolCallContext call) {
    return setKeyframes(*h, std::move(arguments), std::move(call));
  };
  return {std::move(transition), std::move(ramp), std::move(keyframes)};
}

}  // namespace brevanto
