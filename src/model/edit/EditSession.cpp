/*
 * Turns edits into short English text in two separate ways. An operation is put into words by
 * visiting its kind with a set of overloads, and a batch is those texts joined by semicolons. A
 * comparison of two documents looks only at their contents, not at the operations that led from
 * one to the other, and appends its lines in a fixed order, area by area. Both share the small
 * formatting helpers, and nothing here changes a document or keeps state between calls.
 */
#include "model/edit/EditSession.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "foundation/EnumTable.h"
#include "foundation/Json.h"
#include "model/looks/SegmentLayout.h"

namespace brevanto {

namespace {

// Times arrive in milliseconds and are rounded to a tenth of a second: 1234 gives "1.2 s", and 40
// gives "0.0 s".
std::string seconds(double ms) { return fmt::format("{:.1f} s", ms / 1000.0); }

// The fraction dropped; values that are not finite or lie beyond the 64-bit range
// print as the nearest whole number that can.
std::string whole(double x) {
  // NaN compares false with both limits below, so without this line it would reach the integer
  // cast, which is undefined for it.
  if (std::isnan(x)) return "0";
  // Two to the power of 63, which a double holds exactly. The largest 64-bit integer is one less
  // and has no exact double, so the upper test has to be "at or above" this value.
  constexpr double limit = 9223372036854775808.0;
  if (x >= limit) return std::to_string(std::numeric_limits<std::int64_t>::max());
  if (x <= -limit) return std::to_string(std::numeric_limits<std::int64_t>::min());
  // The cast is defined only because the range was checked first. It cuts towards zero: 2.9 gives
  // "2" and -2.9 gives "-2".
  return std::to_string(static_cast<std::int64_t>(x));
}

// A speed as numbers are usually shown: 1.5 as 1.5, 2.0 as 2.
std::string number(double x) {
  if (!std::isfinite(x)) return std::isnan(x) ? "NaN" : (x > 0 ? "\u221E" : "-\u221E");
  return fmt::format("{}", x);
}

// The separator goes in front of a part once the result holds text, so none trails at the end and
// an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view by) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : std::string(by)) + p;
  return out;
}

// An absent layout is named as pip, so an operation that clears the layout still reads as a layout
// name. "Bubble" steps in when the title is empty.
std::string_view layoutName(const std::optional<SegmentLayout>& layout) {
  const std::string_view name = title(layout.value_or(SegmentLayout::pip));
  return name.empty() ? "Bubble" : name;
}

std::string_view stageName(LayoutDesign::Stage stage) {
  switch (stage) {
    case LayoutDesign::Stage::dark:
      return "dark";
    case LayoutDesign::Stage::light:
      return "light";
    case LayoutDesign::Stage::backdrop:
      return "backdrop";
    case LayoutDesign::Stage::blur:
      return "blurred screen";
  }
  // Reached only by a value outside the listed stages; without it the function would end without a
  // result, which is undefined.
  return "dark";
}

constexpr std::string_view kOpen = "\u201C";
constexpr std::string_view kClose = "\u201D";
constexpr std::string_view kDash = "\u2013";

// The visitor behind describe. std::visit needs an overload for each alternative of EditOp::Kind,
// so a new kind does not compile until it has its text here. The overloads see only the operation,
// never the timeline, which is why they name things by id and not by title.
struct Describer {
  std::string operator()(const EditOp::DeleteRange& o) const {
    return "Cut " + seconds(o.fromMs) + std::string(kDash) + seconds(o.toMs);
  }
  std::string operator()(const EditOp::Delete& o) const { return "Delete " + joined(o.ids, ", "); }
  std::string operator()(const EditOp::Split& o) const { return "Split " + o.id + " at " + seconds(o.atMs); }
  // Each edge is mentioned only when the operation sets it. With startMs 1500 and no endMs, an
  // item "a" reads "Trim a start to 1.5 s".
  std::string operator()(const EditOp::Trim& o) const {
    std::string out = "Trim " + o.id;
    if (o.startMs) out += " start to " + seconds(*o.startMs);
    if (o.endMs) out += " end to " + seconds(*o.endMs);
    return out;
  }
  std::string operator()(const EditOp::SetSpeed& o) const { return o.id + " at " + number(o.speed) + "\u00D7"; }
  std::string operator()(const EditOp::AddZoom& o) const {
    // The scale is a factor and is shown as a percentage: the default 1.6 becomes "160%".
    return "Zoom " + whole(o.scale * 100) + "% " + seconds(o.fromMs) + std::string(kDash) + seconds(o.toMs);
  }
  std::string operator()(const EditOp::RemoveZoom& o) const { return "Remove zoom " + o.id; }
  std::string operator()(const EditOp::RemoveSilences& o) const {
    return "Remove pauses over " + whole(o.minGapMs) + " ms" + (o.fillers ? " and fillers" : "");
  }
  std::string operator()(const EditOp::CutRange& o) const {
    return "Cut recording " + seconds(o.sourceFromMs) + std::string(kDash) + seconds(o.sourceToMs);
  }
  std::string operator()(const EditOp::RestoreRange& o) const {
    return "Restore recording " + seconds(o.sourceFromMs) + std::string(kDash) + seconds(o.sourceToMs);
  }
  std::string operator()(const EditOp::Move& o) const {
    return "Move " + o.id + " to " + seconds(o.toMs) + (o.track ? " on " + *o.track : "");
  }
  std::string operator()(const EditOp::SetItem& o) const { return "Change " + o.id; }
  std::string operator()(const EditOp::Layout& o) const {
    return o.id + " layout: " + std::string(layoutName(o.layout));
  }
  std::string operator()(const EditOp::Design& o) const {
    // No design in the operation means the item's design is taken away, so this must be tested
    // before o.design is read below.
    if (!o.design) return o.id + " layout: back to classic";
    return o.id + " layout: " + o.design->name + ", " + std::string(stageName(o.design->stage)) + " stage";
  }
  std::string operator()(const EditOp::SplitEdit& o) const {
    // The sign picks the wording and the number is shown without it: 250 reads "J-cut, picture 250
    // ms later", -250 reads "L-cut, picture 250 ms earlier". Zero falls through to the plain cut.
    if (o.offsetMs > 0) return o.id + ": J-cut, picture " + whole(o.offsetMs) + " ms later";
    if (o.offsetMs < 0) return o.id + ": L-cut, picture " + whole(-o.offsetMs) + " ms earlier";
    return o.id + ": plain cut";
  }
  std::string operator()(const EditOp::ReorderSegments& o) const {
    // Indexes count from 0 and people from 1, so toIndex 0 reads "position 1". Any whole number
    // may arrive here, unclamped, and adding 1 to the largest one would overflow, so that one is
    // shown as it is.
    const auto position = o.toIndex == std::numeric_limits<std::int64_t>::max() ? o.toIndex : o.toIndex + 1;
    return "Move " + o.id + " to position " + std::to_string(position);
  }
  std::string operator()(const EditOp::AddMarker& o) const {
    std::string out = "Marker at " + seconds(o.atMs);
    if (!o.label.empty()) out += " " + std::string(kOpen) + o.label + std::string(kClose);
    return out;
  }
  std::string operator()(const EditOp::SetMarker& o) const {
    return "Rename marker " + o.id + " " + std::string(kOpen) + o.label + std::string(kClose);
  }
  std::string operator()(const EditOp::RemoveMarker& o) const { return "Remove marker " + o.id; }
  std::string operator()(const EditOp::Transition& o) const {
    if (!o.transition) return o.id + ": straight cut";
    // Outside EditOp, the bare name Transition means brevanto::Transition, the look with its
    // labels, and not the operation EditOp::Transition that this overload takes.
    return o.id + ": " + std::string(Transition::label(o.transition->kind)) + ", " + whole(o.transition->durationMs) +
           " ms";
  }
  std::string operator()(const EditOp::Keyframes& o) const {
    const std::string property(toText(o.property));
    // An empty key list stands for ending the animation of that property, so it gets its own
    // wording instead of "0 keys".
    if (o.keys.empty()) return "Stop animating " + o.id + " " + property;
    return "Animate " + o.id + " " + property + " (" + std::to_string(o.keys.size()) + " keys)";
  }
  std::string operator()(const EditOp::SpeedRamp& o) const {
    return o.id + " eased to " + number(o.speed) + "\u00D7 over " + whole(o.rampMs) + " ms";
  }
  std::string operator()(const EditOp::RippleDelete& o) const {
    return "Delete " + joined(o.ids, ", ") + " and close the gaps";
  }
  std::string operator()(const EditOp::FreezeFrame& o) const {
    return "Freeze the frame at " + seconds(o.atMs) + " for " + seconds(o.durationMs);
  }
  std::string operator()(const EditOp::Reverse& o) const {
    return "Play " + o.id + (o.on ? " backwards" : " forwards");
  }
  std::string operator()(const EditOp::RemoveFillers&) const { return "Remove filler words"; }
};

// Takes signed differences as well as counts, so -1 is singular too: "-1 marker" but "-2 markers".
// Zero takes the "s".
std::string plural(std::int64_t n) { return n == 1 || n == -1 ? "" : "s"; }

std::string_view kindWord(const TrackItem& item) {
  switch (item.kind) {
    case TrackItem::Kind::video:
      return "clip";
    case TrackItem::Kind::image:
      return "image";
    case TrackItem::Kind::audio:
      // Audio is the one kind that needs a second look: an item that fills the whole edit is
      // called music, any other a sound.
      return item.fillsEdit ? "music" : "sound";
    case TrackItem::Kind::composition:
      return "graphic";
    case TrackItem::Kind::mask:
      return "mask";
  }
  return "clip";
}

// Counts the segments that have a transition at their start; changeSummary subtracts two such
// counts.
std::int64_t transitions(const std::vector<Timeline::Segment>& segments) {
  std::int64_t n = 0;
  for (const auto& s : segments) n += s.transitionIn ? 1 : 0;
  return n;
}

// The name of a grade's look preset, when it has one.
std::optional<std::string> gradeLook(const Grade& grade) {
  if (!grade.look) return std::nullopt;
  return std::string(toText(*grade.look));
}

}  // namespace

// Calls the overload that matches the kind the operation holds at run time.
std::string EditSession::describe(const EditOp& op) { return std::visit(Describer{}, op.kind); }

// Keeps the order of the batch. A split of "a" at 1500 ms followed by a delete of "b" gives "Split
// a at 1.5 s; Delete b". An empty batch gives an empty text.
std::string EditSession::describe(const std::vector<EditOp>& ops) {
  std::vector<std::string> parts;
  for (const auto& op : ops) parts.push_back(describe(op));
  return joined(parts, "; ");
}

// Each block below tests one area and adds lines only if that area differs, so the order of the
// blocks is the order people read.
std::vector<std::string> EditSession::changeSummary(const EditDocument& before, const EditDocument& after) {
  std::vector<std::string> lines;
  const Timeline& b = before.timeline;
  const Timeline& a = after.timeline;

  const double l1 = b.durationMs(), l2 = a.durationMs();
  // A difference under 50 ms, half of the tenth that is shown, is left out: 61000 against 61040 ms
  // adds no line.
  if (std::abs(l1 - l2) >= 50) lines.push_back(fmt::format("Length {:.1f} s \u2192 {:.1f} s", l1 / 1000, l2 / 1000));

  if (!(b.segments == a.segments)) {
    const auto cb = static_cast<std::int64_t>(b.segments.size()), ca = static_cast<std::int64_t>(a.segments.size());
    if (cb != ca) {
      // Only the net difference is known here. Going from 5 segments to 3 reads "2 fewer
      // segments", and one added plus one removed gives no count line.
      const std::int64_t n = std::abs(ca - cb);
      lines.push_back(std::to_string(n) + (ca > cb ? " more" : " fewer") + " segment" + plural(n));
    }
    const std::int64_t d = transitions(a.segments) - transitions(b.segments);
    // A negative number brings its own minus sign from to_string, so only the plus has to be
    // added.
    if (d != 0) lines.push_back((d > 0 ? "+" : "") + std::to_string(d) + " transition" + plural(d));
    std::int64_t changedLayouts = 0;
    // Segments are paired by position and not by id, and only as far as the shorter list reaches,
    // which keeps both indexes in range.
    for (std::size_t i = 0; i < std::min(b.segments.size(), a.segments.size()); ++i)
      if (!(b.segments[i].layout == a.segments[i].layout)) ++changedLayouts;
    if (changedLayouts > 0)
      lines.push_back("Layout changed on " + std::to_string(changedLayouts) + " segment" + plural(changedLayouts));
  }

  // The lists are compared by content, so a zoom that only moved still adds a line, with equal
  // counts such as "Zooms: 2 → 2".
  if (!(b.zooms == a.zooms))
    lines.push_back("Zooms: " + std::to_string(b.zooms.size()) + " \u2192 " + std::to_string(a.zooms.size()));

  // Items by id; where two share an id the first one stands for both.
  const auto itemsBefore = before.allItems();
  const auto itemsAfter = after.allItems();
  // The maps point into the two item lists above, so those must stay alive and unchanged while the
  // maps are in use.
  std::map<std::string, const TrackItem*> byIdBefore, byIdAfter;
  for (const auto& item : itemsBefore) byIdBefore.emplace(item.id, &item);
  for (const auto& item : itemsAfter) byIdAfter.emplace(item.id, &item);
  const auto quoted = [](const std::string& title) { return std::string(kOpen) + title + std::string(kClose); };
  for (const auto& item : itemsAfter)
    if (!byIdBefore.count(item.id)) lines.push_back("Added " + std::string(kindWord(item)) + " " + quoted(item.title));
  for (const auto& item : itemsBefore)
    if (!byIdAfter.count(item.id)) lines.push_back("Removed " + std::string(kindWord(item)) + " " + quoted(item.title));
  std::vector<std::string> changed;
  for (const auto& item : itemsAfter) {
    const auto it = byIdBefore.find(item.id);
    // Items found only in the new document were already reported as added and are skipped. The
    // others are compared whole, and the title shown is the new one.
    if (it != byIdBefore.end() && !(*it->second == item)) changed.push_back(quoted(item.title));
  }
  if (!changed.empty()) lines.push_back("Changed " + joined(changed, ", "));

  const std::int64_t markers =
      static_cast<std::int64_t>(a.markers.size()) - static_cast<std::int64_t>(b.markers.size());
  // Compares counts only, so a renamed or moved marker adds no line.
  if (markers != 0) lines.push_back((markers > 0 ? "+" : "") + std::to_string(markers) + " marker" + plural(markers));

  if (!(before.captions == after.captions))
    lines.push_back(after.captions ? "Captions: " + after.captions->look().name : "Captions off");

  if (!(before.canvas == after.canvas) || !(before.bubble == after.bubble) || !(before.cursor == after.cursor))
    lines.push_back("Look changed (canvas, camera or cursor)");

  if (!(before.grade == after.grade)) {
    // There is no look to name when the grade was removed or carries no preset; both cases get the
    // general line instead.
    const auto look = after.grade ? gradeLook(*after.grade) : std::nullopt;
    lines.push_back(look ? "Camera look: " + *look : "Camera colour changed");
  }

  if (before.voiceCleanup != after.voiceCleanup)
    lines.push_back(after.voiceCleanup ? "Voice clean-up on" : "Voice clean-up off");
  return lines;
}

}  // namespace brevanto
