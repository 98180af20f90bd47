/*
 * Measures an edit document against fixed thresholds and turns each breach into a finding with a
 * message and, where one can be built, an edit operation. Source moments are first carried into
 * edit time by a SourceToEdit map, which spanOf, overlayItems and spokenWords use to place items
 * and words. findings works through its numbered rules on those placed lists and then appends what
 * pacing and aerials return. unsourcedClaims and coverFrame are separate entry points that
 * findings does not call. No state is kept between calls: each entry point that needs a map builds
 * its own from the document it is given.
 */
#include "assistant/review/TimelineCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "foundation/Json.h"
#include "model/composition/BubbleGeometry.h"
#include "model/sources/SourceText.h"

namespace brevanto {

namespace {

// Curly double quotation marks, set around item titles in messages by quoted.
constexpr std::string_view kOpen = "\u201C";
constexpr std::string_view kClose = "\u201D";

std::string quoted(const std::string& text) { return std::string(kOpen) + text + std::string(kClose); }

// Every finding here is built through this function. Leaving out the fix gives a finding with
// advice only, and pauseFinding fills in its probability after the call.
TimelineFinding finding(std::string code, TimelineFinding::Severity severity, std::optional<double> atMs,
                        std::string message, std::optional<EditOp> fix = std::nullopt) {
  return TimelineFinding{std::move(code), severity, atMs, std::move(message), std::move(fix), std::nullopt};
}

constexpr auto warning = TimelineFinding::Severity::warning;
constexpr auto info = TimelineFinding::Severity::info;

// An item's span of edit time, as TrackItem::outputRange gives it.
std::optional<OutputRange> spanOf(const TrackItem& item, const SourceToEdit& map, double length) {
  // Gives nothing in three cases: the source moment is cut, the start lies at or past the end of
  // the edit, or no length is left. The negated comparisons also reject a NaN. With an edit of
  // 60000 ms, an item at 58000 lasting 5000 gets the span 58000 to 60000.
  double start = item.anchor.ms;
  if (item.anchor.isSource()) {
    const auto mapped = map(item.anchor.ms);
    if (!mapped) return std::nullopt;
    start = *mapped;
  }
  if (!(start < length)) return std::nullopt;
  // An item that fills the edit runs to the end whatever its stored duration; its start still
  // comes from the anchor.
  const double end = item.fillsEdit ? length : std::min(start + item.durationMs, length);
  if (!(end > start)) return std::nullopt;
  return OutputRange{start, end};
}

// Where an item starts: its output anchor as stored, or its source anchor mapped.
std::optional<double> startOf(const TrackItem& item, const SourceToEdit& map) {
  // Unlike spanOf, this does not compare the start with the length of the edit, so an item
  // anchored past the end still gets a time.
  if (item.anchor.isSource()) return map(item.anchor.ms);
  return item.anchor.ms;
}

// Points into the timeline it was built from, so the document must outlive the list and its item
// vectors must not change while the list is in use.
struct Placed {
  const TrackItem* item;
  OutputRange span;
};

// Items of these kinds on overlay tracks that are not hidden, with a span, sorted
// by span start (stable: track order, then item order).
std::vector<Placed> overlayItems(const Timeline& timeline, const SourceToEdit& map, double length,
                                 std::initializer_list<TrackItem::Kind> kinds) {
  std::vector<Placed> out;
  for (const auto& track : timeline.tracks) {
    if (track.kind != Track::Kind::overlay || track.isHidden) continue;
    for (const auto& item : track.items) {
      if (std::find(kinds.begin(), kinds.end(), item.kind) == kinds.end()) continue;
      if (const auto span = spanOf(item, map, length)) out.push_back({&item, *span});
    }
  }
  // Callers rely on this order: the overlap rule assumes the later entry does not start before the
  // earlier one, and pacing merges spans in a single pass.
  std::stable_sort(out.begin(), out.end(),
                   [](const Placed& a, const Placed& b) { return a.span.start < b.span.start; });
  return out;
}

// A rectangle in shares of the canvas, with 0 at the left and top edges and 1 at the right and
// bottom.
struct Area {
  double left, top, right, bottom;
  double area() const { return (right - left) * (bottom - top); }
};

// A box is stored by its centre: x 0.5 with w 0.4 gives left 0.3 and right 0.7.
Area rectOf(const Box& box) { return {box.x - box.w / 2, box.y - box.h / 2, box.x + box.w / 2, box.y + box.h / 2}; }

// Both extents must be positive. Without that test, two rectangles apart on both axes would
// multiply two negative numbers into a positive area.
double overlap(const Area& a, const Area& b) {
  const double w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const double h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// The tolerance of 0.001 lets a box that went through rounding still count as the whole canvas.
bool fullFrame(const Box& box) {
  return std::abs(box.w - 1) < 0.001 && std::abs(box.h - 1) < 0.001 && std::abs(box.x - 0.5) < 0.001 &&
         std::abs(box.y - 0.5) < 0.001;
}

// The camera bubble in shares of the canvas, when the edit shows one.
std::optional<Area> bubbleRect(const EditDocument& document, const Manifest& manifest) {
  if (!document.bubble) return std::nullopt;
  // The document can hold a bubble although the recording has no camera track; nothing is drawn
  // over then, so there is no face to protect.
  if (std::find(manifest.tracks.begin(), manifest.tracks.end(), ProjectBundle::Track::camera) == manifest.tracks.end())
    return std::nullopt;
  const CanvasStyle::Size source{static_cast<double>(manifest.screenSize.width),
                                 static_cast<double>(manifest.screenSize.height)};
  const auto canvas = document.canvas.renderSize(source);
  // The result is divided by these two sizes below, so a canvas without extent ends here.
  if (!(canvas.width > 0) || !(canvas.height > 0)) return std::nullopt;
  const auto screen = document.canvas.screenFrame(source, canvas);
  // The bubble is scaled by the height of the recorded screen rectangle when the manifest has
  // geometry, and otherwise by the height of the screen in the manifest.
  const double scale = manifest.geometry ? manifest.geometry->screenRect.height : source.height;
  const auto bubble = BubbleGeometry::of(*document.bubble).frame(screen, scale);
  // Dividing by the canvas size puts the bubble in the same unit as rectOf, so the two can be
  // compared directly.
  return Area{bubble.x / canvas.width, bubble.y / canvas.height, (bubble.x + bubble.width) / canvas.width,
              (bubble.y + bubble.height) / canvas.height};
}

}  // namespace

// ---- source to edit time ------------------------------------------------------------

SourceToEdit::SourceToEdit(const Timeline& timeline) {
  // Walks the segments in play order, adding up their output lengths, so each piece knows where it
  // begins in edit time. The index i is kept as the play order because the sort below loses it.
  double start = 0;
  for (std::size_t i = 0; i < timeline.segments.size(); ++i) {
    const auto& s = timeline.segments[i];
    pieces_.push_back({s.sourceStartMs, s.sourceEndMs, start, s.measuredSpeed(), i, s.isReversed()});
    start += s.outputLengthMs();
  }
  std::stable_sort(pieces_.begin(), pieces_.end(), [](const Piece& a, const Piece& b) { return a.from < b.from; });
  // A running maximum of the piece ends. Pieces may overlap in source time, so the end of the
  // nearest piece alone would not tell whether an earlier, longer one still reaches a moment.
  double reach = -std::numeric_limits<double>::infinity();
  for (const auto& p : pieces_) {
    reach = std::max(reach, p.to);
    reach_.push_back(reach);
  }
}

// Both ends of a piece count as inside it. Take a piece from 8000 to 12000 at speed 2 that begins
// at 5000 in the edit: source moment 9000 gives 1000 / 2 + 5000 = 5500. If the piece is reversed,
// the offset is measured from its end: 3000 / 2 + 5000 = 6500.
std::optional<double> SourceToEdit::operator()(double t) const {
  // The pieces starting at or before t; of those reaching t, the first in play order.
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), t, [](double v, const Piece& p) { return v < p.from; });
  const Piece* best = nullptr;
  for (auto k = static_cast<std::ptrdiff_t>(it - pieces_.begin()) - 1; k >= 0; --k) {
    // No piece at or before k reaches t, so the search can stop. The walk must not stop at the
    // first hit, since a piece further back may come earlier in play order.
    if (reach_[static_cast<std::size_t>(k)] < t) break;
    const Piece& p = pieces_[static_cast<std::size_t>(k)];
    if (p.to >= t && (!best || p.order < best->order)) best = &p;
  }
  if (!best) return std::nullopt;
  const double offset = best->reversed ? best->to - t : t - best->from;
  return offset / best->speed + best->outStart;
}

// ---- derived lists ------------------------------------------------------------------

std::vector<TimelineCheck::SpokenWord> TimelineCheck::spokenWords(const std::vector<Word>& words,
                                                                  const Timeline& timeline) {
  // A word is kept only if both its middle and its start survive the cut, so one that is mostly
  // gone is not counted as spoken. If just its end was cut, the end falls back to the start and
  // the word has zero length.
  const SourceToEdit map(timeline);
  std::vector<SpokenWord> out;
  out.reserve(words.size());
  for (const auto& w : words) {
    if (!map((w.startMs + w.endMs) / 2)) continue;
    const auto start = map(w.startMs);
    if (!start) continue;
    out.push_back({w.text, *start, map(w.endMs).value_or(*start)});
  }
  return out;
}

// The gap must be strictly longer than the threshold: with 3000, a gap of exactly 3000 ms is no
// pause. Writing the bound as i + 1 < size keeps an empty list from wrapping the unsigned size.
std::vector<TimelineCheck::Pause> TimelineCheck::pauses(const std::vector<SpokenWord>& words, double thresholdMs) {
  std::vector<Pause> out;
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i + 1].startMs - words[i].endMs > thresholdMs)
      out.push_back({words[i].endMs, words[i + 1].startMs, static_cast<int>(i)});
  return out;
}

// The suggested cut leaves 300 ms of silence at each side so the words do not collide. A pause
// from 5000 to 9000 gives a deletion from 5300 to 8700. Callers should pass pauses longer than 600
// ms, or the range would be empty or turned round; kPauseThresholdMs ensures that for findings. A
// probability, when given, also adds a sentence to the message.
TimelineFinding TimelineCheck::pauseFinding(const Pause& pause, std::optional<double> probability) {
  std::string message = secondsText(pause.toMs - pause.fromMs) + " of silence at " + secondsText(pause.fromMs) + ".";
  if (probability) message += " It reads as dead air, not a deliberate beat.";
  auto f = finding("long_pause", info, pause.fromMs, std::move(message),
                   EditOp(EditOp::DeleteRange{pause.fromMs + 300, pause.toMs - 300}));
  f.probability = probability;
  return f;
}

// ---- the rules ----------------------------------------------------------------------

std::vector<TimelineFinding> TimelineCheck::findings(const EditDocument& document, const Manifest& manifest,
                                                     const std::vector<Word>& words) {
  const Timeline& t = document.timeline;
  const SourceToEdit map(t);
  const double length = t.durationMs();
  // Indexed in step with t.segments by the flash and transition rules.
  const auto starts = t.segmentStartsMs();
  std::vector<TimelineFinding> out;

  // 1. Flash segments.
  if (t.segments.size() > 1)
    for (std::size_t i = 0; i < t.segments.size(); ++i) {
      // Output length is what the viewer sees, so a long piece of source played fast can still be
      // a flash. A lone segment is not checked, because the fix would delete the whole edit.
      const double l = t.segments[i].outputLengthMs();
      if (l < 300)
        out.push_back(finding("flash_segment", warning, starts[i],
                              "A " + wholeText(l) + " ms sliver at " + secondsText(starts[i]) + " flashes by.",
                              EditOp(EditOp::Delete{{t.segments[i].id}})));
    }

  // 2. Items whose moment was cut.
  for (const auto& track : t.tracks)
    for (const auto& item : track.items)
      if (!spanOf(item, map, length))
        out.push_back(finding("item_cut_away", info, std::nullopt,
                              quoted(item.title) + " was pinned to a moment that's been cut, so it doesn't play.",
                              EditOp(EditOp::Delete{{item.id}})));

  // 3. Graphics covering each other.
  const auto graphics = overlayItems(t, map, length, {TrackItem::Kind::composition, TrackItem::Kind::image});
  // Compares every pair once. The list is sorted by start, so b starts with a or after it.
  for (std::size_t i = 0; i < graphics.size(); ++i)
    for (std::size_t j = i + 1; j < graphics.size(); ++j) {
      const auto& a = graphics[i];
      const auto& b = graphics[j];
      // Sharing the screen for 500 ms or less is accepted as a handover. If a ends at 6000, b is
      // looked at only when it starts before 5500.
      if (!(b.span.start < a.span.end - 500)) continue;
      const Area ra = rectOf(a.item->box), rb = rectOf(b.item->box);
      const double shared = overlap(ra, rb);
      // The overlap is measured against each graphic in turn, so a small one lost in a large one
      // is caught. A 0.1 by 0.1 label inside a 0.5 by 0.5 card takes 4 % of the card but 100 % of
      // the label. The area tests prevent a division by zero.
      const bool covers = (ra.area() > 0 && shared / ra.area() > 0.05) || (rb.area() > 0 && shared / rb.area() > 0.05);
      if (!covers) continue;
      out.push_back(finding("graphics_overlap", warning, b.span.start,
                            quoted(b.item->title) + " covers " + quoted(a.item->title) + " for " +
                                secondsText(a.span.end - b.span.start) + ".",
                            EditOp(EditOp::Move{b.item->id, a.span.end, std::nullopt})));
    }

  // 4. Graphics over the face.
  if (const auto bubble = bubbleRect(document, manifest))
    for (const auto& g : graphics) {
      // A graphic that fills the frame replaces the whole picture, so it is not treated as an
      // accident over the face.
      if (fullFrame(g.item->box)) continue;
      const Area r = rectOf(g.item->box);
      // The share is taken of the graphic, not of the bubble: a graphic of area 0.08 with 0.02 on
      // the bubble has 25 % there and is reported.
      if (!(r.area() > 0) || !(overlap(r, *bubble) / r.area() > 0.2)) continue;
      EditOp::ItemChange change;
      // Mirrors the centre across the middle of the canvas, so 0.8 becomes 0.2; the height on
      // screen and the size stay as they are.
      change.x = 1 - g.item->box.x;
      out.push_back(finding(
          "graphic_over_face", warning, g.span.start,
          quoted(g.item->title) + " sits over the camera bubble (the face) at " + secondsText(g.span.start) + ".",
          EditOp(EditOp::SetItem{g.item->id, change})));
    }

  // 5. Long pauses.
  const auto spoken = spokenWords(words, t);
  // No probability is passed, so these findings carry only the measured silence and no judgement
  // about it.
  for (const auto& pause : pauses(spoken, kPauseThresholdMs)) out.push_back(pauseFinding(pause, std::nullopt));

  // 6. Zooms in cut footage.
  for (const auto& zoom : t.zooms)
    if (!map(zoom.sourceStartMs) && !map(zoom.sourceEndMs))
      out.push_back(finding("zoom_cut_away", info, std::nullopt, "A zoom sits in footage that's been cut.",
                            EditOp(EditOp::RemoveZoom{zoom.id})));

  // 7. Transitions longer than the segments around them.
  for (std::size_t i = 1; i < t.segments.size(); ++i) {
    // The loop starts at 1 because a transition is compared with the segment before it as well as
    // its own.
    const auto& s = t.segments[i];
    if (!s.transitionIn) continue;
    // The shorter neighbour sets the limit. An 800 ms transition between segments of 500 and 2000
    // ms is reported, and the fix keeps its kind with a duration of 500. The fix does not go below
    // 100 ms.
    const double shorter = std::min(t.segments[i - 1].outputLengthMs(), s.outputLengthMs());
    if (!(s.transitionIn->durationMs > shorter)) continue;
    std::string label(Transition::label(s.transitionIn->kind));
    // Taking the character as unsigned char matters: std::tolower is undefined for negative
    // values, which a plain char can hold for bytes outside ASCII.
    std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return std::tolower(c); });
    out.push_back(finding(
        "transition_too_long", info, starts[i],
        "The " + label + " at " + secondsText(starts[i]) + " is longer than the segments around it.",
        EditOp(EditOp::Transition{s.id, Transition{s.transitionIn->kind, std::max(100.0, std::round(shorter))}})));
  }

  // 8. Music stopping early: the first music track's first item.
  for (const auto& track : t.tracks) {
    if (track.kind != Track::Kind::music) continue;
    if (!track.items.empty()) {
      const auto& item = track.items.front();
      const auto span = spanOf(item, map, length);
      // Only a tail of more than 10 seconds counts, and an item that loops or fills the edit is
      // left alone. In a 60000 ms edit, music from 5000 to 40000 leaves 20000 ms and is reported.
      if (span && !item.loops && !item.fillsEdit && length - span->end > 10000) {
        EditOp::ItemChange change;
        // Measured from the item's own start so that it ends with the edit: for a start of 5000 in
        // a 60000 ms edit this is 55000. Looping is switched on because the new duration may
        // exceed the recording.
        change.durationMs = length - span->start;
        change.loops = true;
        out.push_back(finding("music_stops_early", info, span->end,
                              "Music stops " + secondsText(length - span->end) + " before the end.",
                              EditOp(EditOp::SetItem{item.id, change})));
      }
    }
    // Stands outside the test for items, so the search ends at the first music track even when
    // that track is empty.
    break;
  }

  // 9. Speech without captions.
  if (!document.captions && spoken.size() >= 21)
    out.push_back(
        finding("captions_off", info, std::nullopt,
                "There's speech but no captions (most viewers watch muted). Turn them on with set_captions."));

  // Without a direction, pacing skips its comparison with a wanted cut density and gives only the
  // checks that need no target.
  for (auto& f : pacing(document, std::nullopt)) out.push_back(std::move(f));
  for (auto& f : aerials(document, spoken)) out.push_back(std::move(f));
  return out;
}

// ---- unsourced numbers and the cover frame -------------------------------------------

std::vector<TimelineFinding> TimelineCheck::unsourcedClaims(const EditDocument& document,
                                                            const std::vector<std::string>& facts) {
  const SourceToEdit map(document.timeline);
  std::vector<TimelineFinding> out;
  for (const auto& item : document.allItems()) {
    // Only compositions that have variables are read; the figures they show are taken from the
    // values stored there.
    if (item.kind != TrackItem::Kind::composition || !item.variables) continue;
    std::string text;
    for (const auto& [key, stored] : *item.variables) {
      // This entry is not added to the text that is searched for figures.
      if (key == "__bvWords") continue;
      const Json& value = stored.get();
      std::string piece;
      if (value.is_string()) {
        piece = value.get<std::string>();
        // Text that begins with '#' is skipped, so digits inside it are not taken for a claim.
        if (!piece.empty() && piece.front() == '#') continue;
      } else if (value.is_number()) {
        // The general format drops trailing zeros, so 40.0 becomes "40" and 12.50 becomes "12.5",
        // closer to how a source would write the number.
        piece = fmt::format("{:g}", value.get<double>());
      } else {
        continue;
      }
      // The space keeps neighbouring values apart: "4" and "20" must not be read as 420.
      text += (text.empty() ? "" : " ") + piece;
    }
    const auto figures = SourceReader::unsourcedNumbers(text, facts);
    if (figures.empty()) continue;
    std::string list;
    for (const auto& f : figures) list += (list.empty() ? "" : ", ") + f;
    // An item whose source moment was cut has no start, and its finding then carries no time.
    out.push_back(finding("unsourced_claim", warning, startOf(item, map),
                          item.title + " shows " + list + ", which no source states. Check it or take it out."));
  }
  return out;
}

std::optional<TimelineFinding> TimelineCheck::coverFrame(const EditDocument& document) {
  const auto& segments = document.timeline.segments;
  // An edit that opens on a freeze segment is not checked further.
  if (!segments.empty() && segments.front().isFreeze()) return std::nullopt;
  const SourceToEdit map(document.timeline);
  for (const auto& item : document.allItems()) {
    if (item.kind != TrackItem::Kind::composition) continue;
    const auto start = startOf(item, map);
    // An item that starts 100 ms or more into the edit is not on the first frame yet. The first
    // one that does start in time decides the finding.
    if (!start || !(*start < 100)) continue;
    // The suggested time is 1200 ms or the item's whole duration if that is shorter, so an 800 ms
    // item gives 800.
    return finding("cover_frame", info, 0.0,
                   item.title +
                       " is still animating in on the first frame, which feeds use as the thumbnail. Export with "
                       "cover_at_ms " +
                       wholeText(std::min(1200.0, item.durationMs)) +
                       " (once it has landed) to open on a finished frame.");
  }
  return std::nullopt;
}

// ---- pacing -------------------------------------------------------------------------

std::vector<double> TimelineCheck::visualChanges(const EditDocument& document) {
  const Timeline& t = document.timeline;
  const SourceToEdit map(t);
  const double length = t.durationMs();
  // Begins with the segment starts; zoom starts that survive the cuts and the starts of visible
  // overlay items are added to them.
  std::vector<double> out = t.segmentStartsMs();
  for (const auto& zoom : t.zooms)
    if (const auto at = map(zoom.sourceStartMs)) out.push_back(*at);
  for (const auto& placed :
       overlayItems(t, map, length, {TrackItem::Kind::video, TrackItem::Kind::image, TrackItem::Kind::composition}))
    out.push_back(placed.span.start);
  // The opening of the edit is not a change. Moments that coincide are kept as separate entries,
  // which pacing sees as stretches of zero length.
  std::erase_if(out, [](double v) { return !(v > 0); });
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<TimelineFinding> TimelineCheck::pacing(const EditDocument& document,
                                                   const std::optional<Direction>& direction) {
  const Timeline& t = document.timeline;
  const double length = t.durationMs();
  std::vector<TimelineFinding> out;
  // Edits under 10 seconds get no pacing findings at all. This also keeps length above zero for
  // the divisions further down.
  if (length < 10000) return out;
  // Short or vertical edits must change every 8 seconds, longer ones every 20. An 89-second edit
  // gets 8000, and a 5-minute one gets 20000 unless it is vertical.
  const double threshold = length < 90000 || document.canvas.aspect == CanvasStyle::Aspect::vertical ? 8000 : 20000;
  const auto changes = visualChanges(document);

  // Static stretches, longest first, three at most.
  std::vector<std::pair<double, double>> stretches;  // start, length
  // The changes cut the edit into stretches, and the last one is closed by the end of the edit.
  // With changes at 5000 and 20000 in 30000 ms, the stretches last 5000, 15000 and 10000; at a
  // threshold of 8000 the last two are reported, the 15000 one first.
  double previous = 0;
  for (const double point : changes) {
    stretches.emplace_back(previous, point - previous);
    previous = point;
  }
  stretches.emplace_back(previous, length - previous);
  std::erase_if(stretches, [&](const auto& s) { return !(s.second > threshold); });
  std::stable_sort(stretches.begin(), stretches.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t i = 0; i < stretches.size() && i < 3; ++i)
    out.push_back(finding("static_stretch", warning, stretches[i].first,
                          "Nothing changes on screen for " + secondsText(stretches[i].second) + " from " +
                              secondsText(stretches[i].first) +
                              ": add a zoom, a punch-in, b-roll or a graphic, or cut it shorter."));

  // Pace against the direction.
  if (direction && direction->cutDensity > 0) {
    // Changes per minute: 10 changes in 120000 ms give 5. For a wanted density of 12, anything
    // under 6 is a warning and anything over 24 an info; between them nothing is said. A density
    // of zero turns the comparison off.
    const double perMinute = static_cast<double>(changes.size()) / (length / 60000);
    if (perMinute < direction->cutDensity / 2)
      out.push_back(finding("pace_vs_direction", warning, std::nullopt,
                            roundedText(perMinute) + " visual changes a minute; " + direction->title + " wants about " +
                                wholeText(direction->cutDensity) + ". It will feel slow."));
    else if (perMinute > direction->cutDensity * 2)
      out.push_back(finding("pace_vs_direction", info, std::nullopt,
                            roundedText(perMinute) + " visual changes a minute, over twice what " + direction->title +
                                " asks for (" + wholeText(direction->cutDensity) + "). It may feel busy."));
  }

  const SourceToEdit map(t);
  const auto cards = overlayItems(t, map, length, {TrackItem::Kind::composition});
  // The same template three times in a row.
  int run = 1;
  for (std::size_t i = 1; i < cards.size(); ++i) {
    const auto& a = cards[i - 1].item->templateID;
    const auto& b = cards[i].item->templateID;
    // Cards without a template break the run, so two of them in a row do not count as the same
    // graphic.
    run = a && b && *a == *b ? run + 1 : 1;
    // Testing for exactly 3 gives one finding per run: five equal cards in a row are reported
    // once, at the third.
    if (run == 3)
      out.push_back(
          finding("repeated_graphic", info, cards[i].span.start,
                  "The same " + cards[i].item->title +
                      " graphic three times in a row: vary it (another template, a device shot, a punch-in)."));
  }
  // Graphics most of the time.
  double covered = 0;
  // Adds up the time with at least one card on screen, counting overlaps once. Cards at 0–4 s, 3–6
  // s and 8–10 s merge into 0–6 and 8–10, which makes 8 s; in a 12-second edit that is 67 % and
  // passes the limit of 60 %.
  std::optional<OutputRange> merged;
  for (const auto& card : cards) {
    if (merged && card.span.start <= merged->end) {
      merged->end = std::max(merged->end, card.span.end);
      continue;
    }
    if (merged) covered += merged->end - merged->start;
    merged = card.span;
  }
  // The last merged span is still open when the loop ends and has to be added here.
  if (merged) covered += merged->end - merged->start;
  if (covered / length > 0.6)
    out.push_back(finding("text_heavy", info, std::nullopt,
                          "Graphics are on screen " + roundedText(covered / length * 100) +
                              " % of the time: let some beats breathe on you or the product."));
  // Cards held too long.
  for (const auto& card : cards)
    if (card.span.end - card.span.start > 10000)
      out.push_back(finding("long_graphic", info, card.span.start,
                            quoted(card.item->title) + " holds for " + secondsText(card.span.end - card.span.start) +
                                ": a card goes stale after about 8 s; shorten it or split it."));
  return out;
}

std::vector<TimelineFinding> TimelineCheck::aerials(const EditDocument& document,
                                                    const std::vector<SpokenWord>& words) {
  const Timeline& t = document.timeline;
  const SourceToEdit map(t);
  const double length = t.durationMs();
  std::vector<Placed> aerials;
  for (const auto& placed : overlayItems(t, map, length, {TrackItem::Kind::video}))
    if (placed.item->drone) aerials.push_back(placed);
  // Spans of items on music and effects tracks that are not muted; these are what can sit under an
  // aerial.
  std::vector<OutputRange> sound;
  for (const auto& track : t.tracks) {
    if ((track.kind != Track::Kind::music && track.kind != Track::Kind::sfx) || track.isMuted) continue;
    for (const auto& item : track.items)
      if (const auto span = spanOf(item, map, length)) sound.push_back(*span);
  }
  std::vector<TimelineFinding> out;
  for (const auto& aerial : aerials) {
    const double s = aerial.span.start, e = aerial.span.end;
    // Any word that overlaps the aerial, even in part, counts as a voice over it and rules out the
    // silence finding.
    const bool spoken =
        std::any_of(words.begin(), words.end(), [&](const SpokenWord& w) { return w.startMs < e && w.endMs > s; });
    double covered = 0;
    // Adds the part of each sound span that falls inside the aerial; spans outside it would come
    // out negative and are held at zero. A 5-second aerial needs 4 seconds of sound to pass.
    for (const auto& span : sound) covered += std::max(0.0, std::min(e, span.end) - std::max(s, span.start));
    if (!spoken && covered < 0.8 * (e - s))
      out.push_back(
          finding("silent_aerial", warning, s,
                  "The aerial at " + secondsText(s) +
                      " plays in silence: drone clips have no sound. Add music (add_music) or an air bed under it."));
    // The length limit applies only when the edit has spoken words; an edit without speech may
    // hold an aerial for longer.
    if (e - s > 10000 && !words.empty())
      out.push_back(finding("long_aerial", info, s,
                            "The aerial at " + secondsText(s) + " runs " + secondsText(e - s) +
                                "; in a talking video 3\u20138 s sets the scene."));
  }
  // Aerials are in order of start, so neighbours in the list are neighbours in time. A gap under
  // 500 ms counts as back to back, and so does an overlap, where the difference is negative.
  for (std::size_t i = 1; i < aerials.size(); ++i)
    if (aerials[i].span.start - aerials[i - 1].span.end < 500)
      out.push_back(finding("aerials_back_to_back", info, aerials[i].span.start,
                            "Two aerials in a row at " + secondsText(aerials[i].span.start) +
                                ": put a ground shot between them, or keep one."));
  return out;
}

}  // namespace brevanto
