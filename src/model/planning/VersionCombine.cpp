/*
 * Joins stretches of several saved edits into one edit document. combineSaved loads each version,
 * clamps and checks its stretch, and hands the parts to combine, which cuts their segments with
 * pieces and notes where each part begins in the output. Zooms and items are carried over
 * afterwards, since they are tested against the finished cuts and offsets. Items that fill the
 * edit come from the base alone and are placed last. Saving is the final step, so a stretch that
 * is refused leaves nothing written.
 */
#include "model/planning/VersionCombine.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "foundation/Error.h"

namespace brevanto::VersionCombine {

namespace {

// Parts shorter than this are refused when a person or agent names them.
constexpr double kShortestStretchMs = 100;

// Callers count parts from 1, so zoom z3 of the second part becomes p2-z3.
std::string numbered(std::size_t part, const std::string& id) { return fmt::format("p{}-{}", part, id); }

// Item identifiers already in the combination. A renamed identifier that is taken
// too (an item of an earlier part may carry "p2-i1" itself) is extended until free,
// so no two items ever share one.
class PlacedIds {
 public:
  // A free id is kept as it is. A taken i1 from part 2 becomes p2-i1, then p2-i1-2; without a part
  // number it becomes i1-2, then i1-3.
  std::string place(const std::string& id, std::optional<std::size_t> part) {
    std::string chosen = id;
    if (placed_.contains(chosen) && part) chosen = numbered(*part, id);
    for (int extra = 2; placed_.contains(chosen); ++extra)
      chosen = part ? fmt::format("{}-{}", numbered(*part, id), extra) : fmt::format("{}-{}", id, extra);
    placed_.insert(chosen);
    return chosen;
  }

 private:
  std::unordered_set<std::string> placed_;
};

// The tracks of one kind in the combination, and where a new one is made.
void placeOnTrack(std::vector<Track>& tracks, const Track& from, std::size_t rank, TrackItem item) {
  // Counts tracks of the wanted kind only, so rank 1 finds the second such track whatever lies
  // between. With too few of them, a new track is added at the end.
  std::size_t seen = 0;
  for (Track& t : tracks) {
    if (t.kind != from.kind) continue;
    if (seen++ == rank) {
      t.items.push_back(std::move(item));
      return;
    }
  }
  Track made;
  // Tracks are appended and never removed while combining, so the size plus one is an unused id.
  made.id = fmt::format("t{}", tracks.size() + 1);
  made.kind = from.kind;
  made.name = from.name;
  made.isMuted = from.isMuted;
  made.isLocked = from.isLocked;
  made.isHidden = from.isHidden;
  made.items.push_back(std::move(item));
  tracks.push_back(std::move(made));
}

// Whether a source span meets any of the ranges, ends included: one binary search
// over the ranges sorted by start with the furthest end reached so far.
class SourceCover {
 public:
  explicit SourceCover(const std::vector<Timeline::Segment>& pieces) {
    for (const auto& p : pieces) ranges_.push_back({p.sourceStartMs, p.sourceEndMs});
    std::sort(ranges_.begin(), ranges_.end(), [](const auto& a, const auto& b) { return a.fromMs < b.fromMs; });
    // A running maximum: ranges 0–10, 2–4 and 6–8 store 10, 10, 10. A short late range therefore
    // can't hide a long early one from the single lookup in meets.
    double furthest = -INFINITY;
    for (const auto& r : ranges_) furthest = std::max(furthest, r.toMs), reach_.push_back(furthest);
  }
  bool meets(double fromMs, double toMs) const {
    // The ranges that start at or before the span's end; one of them must reach its start.
    const auto end = std::upper_bound(ranges_.begin(), ranges_.end(), toMs,
                                      [](double ms, const Timeline::SourceRange& r) { return ms < r.fromMs; });
    // No range starts by the span's end, and there is no entry before the first to read.
    if (end == ranges_.begin()) return false;
    return reach_[static_cast<std::size_t>(end - ranges_.begin()) - 1] >= fromMs;
  }

 private:
  std::vector<Timeline::SourceRange> ranges_;
  std::vector<double> reach_;
};

}  // namespace

std::vector<Timeline::Segment> pieces(std::span<const Timeline::Segment> of, double fromMs, double toMs) {
  std::vector<Timeline::Segment> out;
  // s and e are the current segment's start and end in edit time, while the piece itself is cut in
  // source time.
  double s = 0;
  for (const auto& segment : of) {
    const double length = segment.outputLengthMs();
    const double e = s + length;
    const double lo = std::max(s, fromMs);
    const double hi = std::min(toMs, e);
    // A segment wholly outside the stretch gives a negative length and is dropped here too.
    if (hi - lo >= Timeline::minimumPieceMs) {
      const double speed = segment.measuredSpeed();
      const double span = std::max(0.0, segment.sourceEndMs - segment.sourceStartMs);
      // p and q are source distances from the point where the segment starts playing: at speed 2,
      // a stretch that begins 500 ms into it skips 1000 ms of source. The clamp keeps the piece
      // inside the segment's own source range.
      const double p = std::clamp((lo - s) * speed, 0.0, span);
      const double q = std::clamp((hi - s) * speed, 0.0, span);
      // A reversed segment plays from its source end backwards, so distances come off the end.
      // With source 0–4000, p 1000 and q 3000, a is 3000 and b is 1000; min and max below put them
      // back in order.
      const double a = segment.isReversed() ? segment.sourceEndMs - p : segment.sourceStartMs + p;
      const double b = segment.isReversed() ? segment.sourceEndMs - q : segment.sourceStartMs + q;
      Timeline::Segment piece = segment;
      piece.sourceStartMs = std::min(a, b);
      piece.sourceEndMs = std::max(a, b);
      // The transition belongs to the segment's own start, which this piece no longer contains.
      if (lo > s) piece.transitionIn.reset();
      out.push_back(std::move(piece));
    }
    // Moves on for dropped segments as well, or later ones would be measured from the wrong edit
    // time.
    s = e;
  }
  return out;
}

std::optional<EditDocument> combine(const std::vector<Part>& parts, const EditDocument& base) {
  Timeline combined;
  combined.sourceDurationMs = base.timeline.sourceDurationMs;
  // Both lists are indexed like parts, so a part that keeps nothing still gets an entry in each.
  std::vector<double> offsets;
  std::vector<std::vector<Timeline::Segment>> partPieces;
  offsets.reserve(parts.size());
  partPieces.reserve(parts.size());

  for (std::size_t n = 0; n < parts.size(); ++n) {
    const Part& part = parts[n];
    // Must be read before this part's pieces are added: after parts of 5000 and 3000 ms, the third
    // begins at 8000.
    offsets.push_back(combined.durationMs());
    auto cut = pieces(part.document.timeline.segments, part.fromMs, part.toMs);
    if (n > 0 && !cut.empty() && cut.front().transitionIn) {
      const auto& own = part.document.timeline.segments;
      const bool atOwnStart = std::any_of(own.begin(), own.end(), [&](const Timeline::Segment& s) {
        return s.sourceStartMs == cut.front().sourceStartMs;
      });
      if (!atOwnStart) cut.front().transitionIn.reset();
    }
    // Each piece is copied because the cut itself is stored below for the zoom step.
    for (Timeline::Segment piece : cut) {
      piece.id = fmt::format("s{}", combined.segments.size() + 1);
      combined.segments.push_back(std::move(piece));
    }
    partPieces.push_back(std::move(cut));
  }
  if (combined.segments.empty()) return std::nullopt;

  for (std::size_t n = 0; n < parts.size(); ++n) {
    if (partPieces[n].empty()) continue;
    // Built from this part's pieces alone, so a zoom over source that only another part kept is
    // not taken from this one.
    const SourceCover cover(partPieces[n]);
    for (const auto& zoom : parts[n].document.timeline.zooms) {
      Timeline::Zoom taken = zoom;
      // A zoom whose ends were stored the wrong way round covers the span between
      // them; it is written back the right way round.
      if (taken.sourceStartMs > taken.sourceEndMs) std::swap(taken.sourceStartMs, taken.sourceEndMs);
      if (!cover.meets(taken.sourceStartMs, taken.sourceEndMs)) continue;
      taken.id = numbered(n + 1, zoom.id);
      combined.zooms.push_back(std::move(taken));
    }
  }

  PlacedIds placed;
  for (std::size_t n = 0; n < parts.size(); ++n) {
    const Part& part = parts[n];
    const Timeline& own = part.document.timeline;
    for (std::size_t t = 0; t < own.tracks.size(); ++t) {
      const Track& track = own.tracks[t];
      // The track's place among those of its kind in its own version; items of the second track of
      // a kind in two parts thus aim for the same combined track.
      const std::size_t rank = static_cast<std::size_t>(
          std::count_if(own.tracks.begin(), own.tracks.begin() + static_cast<std::ptrdiff_t>(t),
                        [&](const Track& before) { return before.kind == track.kind; }));
      for (const TrackItem& item : track.items) {
        if (item.fillsEdit) continue;
        // The item's time in its own version's edit. A source anchor with no output time there
        // leaves the item out.
        std::optional<double> u = item.anchor.isSource() ? own.outputMs(item.anchor.ms) : item.anchor.ms;
        // The end is exclusive, so an item exactly where one stretch stops and the next of the
        // same version starts is taken once, by the later.
        if (!u || !(part.fromMs <= *u && *u < part.toMs)) continue;
        TrackItem moved = item;
        // An item at 12000 in a stretch from 10000, whose part begins at 8000, lands at 10000.
        const double at = *u + offsets[n] - part.fromMs;
        // A source anchor stays when the combination plays that source time. Otherwise the item is
        // pinned to its computed output time, and its word goes with the old anchor.
        if (!item.anchor.isSource() || !combined.outputMs(item.anchor.ms)) {
          moved.anchor = Anchor::output(at);
          moved.word.reset();
        }
        moved.id = placed.place(item.id, n + 1);
        placeOnTrack(combined.tracks, track, rank, std::move(moved));
      }
    }
  }

  for (const Track& track : base.timeline.tracks)
    for (const TrackItem& item : track.items) {
      if (!item.fillsEdit) continue;
      TrackItem kept = item;
      // Parts' items were placed first, so in a clash it is the base's item that is renamed.
      kept.id = placed.place(item.id, std::nullopt);
      placeOnTrack(combined.tracks, track, 0, std::move(kept));
    }

  EditDocument out = base;
  out.timeline = std::move(combined);
  return out;
}

Saved combineSaved(const std::vector<Stretch>& stretches, std::string_view name,
                   const std::filesystem::path& bundleFolder, std::chrono::system_clock::time_point now) {
  if (stretches.empty()) throw Error("Name at least one stretch of a version to combine.");
  std::vector<Part> parts;
  Saved out;
  for (const Stretch& stretch : stretches) {
    auto version = EditVersion::load(stretch.version, bundleFolder);
    if (!version) throw Error(fmt::format("No version \"{}\".", stretch.version));
    const double length = version->document.timeline.durationMs();
    // An infinite or NaN start counts as 0, and such an end as the version's end.
    const double fromMs = std::isfinite(stretch.fromMs) ? std::max(0.0, stretch.fromMs) : 0.0;
    const double toMs = stretch.toMs && std::isfinite(*stretch.toMs) ? std::min(*stretch.toMs, length) : length;
    // Also refuses a start past the version's end: 50–60 s of a 40 s version has become 50–40 s.
    // The negated test fails on NaN as well.
    if (!(toMs - fromMs >= kShortestStretchMs))
      throw Error(fmt::format("{}: the stretch must start before it ends and lie inside its {} s.", version->name,
                              static_cast<long long>(length / 1000)));
    // Seconds are truncated, so 12.9 s is labelled 12.
    out.labels.push_back(fmt::format("{} {}\u2013{} s", version->name, static_cast<long long>(fromMs / 1000),
                                     static_cast<long long>(toMs / 1000)));
    // The document is moved away here, so its length had to be read above.
    parts.push_back({std::move(version->document), fromMs, toMs});
  }
  const auto document = combine(parts, parts.front().document);
  if (!document) throw Error(std::string(coversNothing));
  std::string chosen(name);
  if (chosen.find_first_not_of(" \t\n") == std::string::npos) {
    chosen = "Combined \u00B7 ";
    for (std::size_t i = 0; i < out.labels.size(); ++i) chosen += (i ? " + " : "") + out.labels[i];
  }
  out.version =
      EditVersion::save(*document, chosen, bundleFolder, std::nullopt, std::chrono::floor<std::chrono::seconds>(now));
  return out;
}

}  // namespace brevanto::VersionCombine
