#pragma once
// Thread: any (plain values). The cut of one recording: the kept stretches of
// source time in play order (segments), the zooms, the extra tracks and the
// markers, with the measures between source time and edit (output) time that
// every other part of the system uses.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/looks/LayoutDesign.h"
#include "model/looks/LookRecords.h"
#include "model/looks/Transition.h"
#include "model/timeline/Track.h"

namespace brevanto {

// Why a split edit is refused, shown to the person and returned to the assistant.
inline constexpr std::string_view splitEditNotAfterCut = "Pick a segment after a cut (not the first).";
inline constexpr std::string_view splitEditNeedsPlainSides =
    "Both sides of the cut need normal speed, forwards, not frozen.";
inline constexpr std::string_view splitEditHasTransition =
    "That cut has a transition; remove it first (a J- or L-cut is a straight cut).";
inline constexpr std::string_view splitEditTooLong = "Keep it within 1500 ms.";
inline constexpr std::string_view splitEditOverHalf = "That's more than half of one side of the cut.";
inline constexpr std::string_view splitEditEndsTooSoon = "The recording ends too soon after the cut for that.";
inline constexpr std::string_view splitEditStartsTooSoon = "The recording starts too soon before the cut for that.";

struct Timeline {
  struct Segment {
    std::string id;
    double sourceStartMs = 0;
    double sourceEndMs = 0;
    double speed = 1;
    std::optional<SegmentLayout> layout;
    std::optional<Transition> transitionIn;
    std::optional<bool> freeze;
    std::optional<bool> reversed;
    std::optional<bool> muted;
    std::optional<LayoutDesign> design;
    std::optional<bool> hardCut;
    std::optional<double> pictureOffsetMs;  // split edit at the cut before this segment
    std::optional<bool> locked;
    std::optional<Callout> callout;
    std::optional<bool> hidesCaptions;

    bool isReversed() const { return reversed.value_or(false); }
    bool isFreeze() const { return freeze.value_or(false); }
    bool isMuted() const { return muted.value_or(false); }
    bool isLocked() const { return locked.value_or(false); }

    // The speed the measures use. Only a hand-edited file can hold a speed of 0 or
    // below; such a segment is measured as playing at normal speed.
    double measuredSpeed() const { return speed > 0 ? speed : 1.0; }
    // Length in edit time: (end - start) / speed. A segment whose end lies before
    // its start (again only from a hand-edited file) lasts 0.
    double outputLengthMs() const {
      double source = sourceEndMs - sourceStartMs;
      return (source > 0 ? source : 0.0) / measuredSpeed();
    }

    bool operator==(const Segment&) const = default;
    static Segment fromJson(const Json& j);
    Json toJson() const;
    void writeJson(JsonWriter& out) const;
  };

  struct Zoom {
    // The magnifications a zoom read from a file is limited to.
    static constexpr double smallestScale = 1;
    static constexpr double largestScale = 16;

    std::string id;
    double sourceStartMs = 0;
    double sourceEndMs = 0;
    double scale = 1;
    double centerX = 0.5;
    double centerY = 0.5;
    bool followsCursor = false;

    bool operator==(const Zoom&) const = default;
    static Zoom fromJson(const Json& j);
    Json toJson() const;
    void writeJson(JsonWriter& out) const;
  };

  // What plays at an edit time.
  struct Position {
    std::size_t segmentIndex = 0;
    double sourceMs = 0;
    bool operator==(const Position&) const = default;
  };

  // A stretch of source time, fromMs <= toMs.
  struct SourceRange {
    double fromMs = 0;
    double toMs = 0;
    bool operator==(const SourceRange&) const = default;
  };

  // Nothing shorter than this (source ms) is ever made into a piece or a restored
  // segment, nor accepted as a range to cut.
  static constexpr double minimumPieceMs = 1;
  // The speeds the player plays segments and clips at.
  static constexpr double slowestSpeed = 0.25;
  static constexpr double fastestSpeed = 4;
  // A frozen segment holds one frame (a thirtieth of a second) for at most 30 s.
  static constexpr double slowestFreezeSpeed = (1000.0 / 30) / 30000;
  // No time of an edit lies further than this from its start, either way: a year,
  // far beyond any take, and far inside what every measure can add up.
  static constexpr double longestMs = 365.0 * 24 * 3600 * 1000;

  double sourceDurationMs = 0;
  std::vector<Segment> segments;
  std::vector<Zoom> zooms;
  std::vector<Track> tracks;
  std::vector<Marker> markers;

  bool operator==(const Timeline&) const = default;
  static Timeline fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // ---- time measures --------------------------------------------------------------

  // Length of the edit in ms.
  double durationMs() const;
  // The edit-time start of each segment.
  std::vector<double> segmentStartsMs() const;
  static std::vector<double> segmentStartsMs(std::span<const Segment> segments);
  // The edit time at which a source moment plays, or nothing when it was cut.
  std::optional<double> outputMs(double atSourceMs) const;
  // The stretch of edit time over which a source range plays: from the first edit
  // time any of it plays at to the last, so a range whose start or end was cut is
  // measured from its kept part. Nothing when all of it was cut, or from > to.
  std::optional<OutputRange> outputSpan(double sourceFromMs, double sourceToMs) const;
  // What plays at an edit time (clamped to the edit), or nothing for an empty edit.
  std::optional<Position> sourcePosition(double atOutputMs) const;

  // ---- identifiers ------------------------------------------------------------------

  std::string nextSegmentID() const;
  // A segment identifier that also avoids identifiers handed out but not yet used.
  std::string nextSegmentID(const std::vector<std::string>& avoiding) const;
  std::string nextZoomID() const;
  std::string nextItemID() const;
  std::string nextTrackID() const;
  std::string nextMarkerID() const;
  // The numbers of the segment identifiers in use (for counters that hand out several).
  std::vector<std::int64_t> segmentNumbers() const;

  // ---- cutting and split edits -------------------------------------------------------

  // Removes the ranges (sorted, disjoint) from every segment that holds them. The
  // first surviving piece of a segment keeps its identifier and incoming transition;
  // later pieces get fresh identifiers. Pieces under 1 ms are never made.
  Timeline cutting(const std::vector<SourceRange>& sourceRanges) const;
  // The same cut in two steps, so that a caller can look at it before anything
  // changes: the segments the ranges change, each with the pieces left of it, and
  // then those pieces put in place. Only the changed segments are rebuilt.
  struct SegmentCut {
    std::vector<std::pair<std::size_t, std::vector<Segment>>> changed;  // index, pieces; ascending
    std::size_t remaining = 0;                                          // segments after the cut
  };
  SegmentCut segmentCut(const std::vector<SourceRange>& sourceRanges) const;
  // Puts in place a cut worked out on these segments as they still are.
  void applyCut(SegmentCut cut);
  // Pieces cut from one segment, given in ascending source order, put in play order:
  // a reversed segment plays its pieces from the highest source time down, and the
  // piece heard first takes the first identifier and transition.
  static std::vector<Segment> orderPieces(std::vector<Segment> pieces, const Segment& of);
  // Adds back the parts of the range that no segment covers, each merged into a
  // contiguous neighbour of the same speed and direction.
  Timeline restoring(double sourceFromMs, double sourceToMs) const;
  // The same in place, touching only the segments next to what comes back. Whether
  // anything came back.
  bool restore(double sourceFromMs, double sourceToMs);
  // Why a split edit of offsetMs at the cut before segment segmentIndex is not
  // allowed (one of the splitEdit... texts below), or nothing when it is.
  std::optional<std::string_view> splitEditProblem(std::ptrdiff_t segmentIndex, double offsetMs) const;
  // The timeline with every zero or disallowed pictureOffsetMs removed.
  Timeline dropInvalidSplits() const;
  // The source range whose picture each segment shows, moved by the allowed split
  // edits at its cuts.
  std::vector<SourceRange> pictureRanges() const;
  // The picture on screen at an edit time once split edits are in place.
  std::optional<Position> pictureSource(double atOutputMs) const;

  // ---- the export's cover still (CoverStill.cpp) ----------------------------------------

  // How long the cover still holds, and the one frame it shows (at 30 frames a second).
  static constexpr double coverStillMs = 200;
  static constexpr double coverFrameMs = 1000.0 / 30;
  // The timeline with a still of the frame shown at this edit time in front of the
  // whole edit (a frozen segment that lasts coverStillMs), and every item anchored in
  // edit time moved that much later; the same timeline when there are no segments.
  Timeline prependingCover(double atOutputMs) const;

  // ---- cuts on beats (BeatSnapping.cpp) --------------------------------------------------

  // Moves each cut, in order, onto the nearest beat (edit ms; the earlier of two
  // equally near) when it lies 1 ms to toleranceMs away, by moving the end of the
  // segment before it; a cut inside one continuous take moves the next segment's
  // start with it. A move that leaves either segment under 100 ms of source, or
  // ends outside the recording, is not made. Everything else is kept as it was.
  struct BeatSnap;
  BeatSnap snapCutsToBeats(std::span<const double> beatsMs, double toleranceMs) const;

  // ---- tracks and items -------------------------------------------------------------

  // The first item with this identifier, tracks in order, then items in order.
  std::optional<ItemLocation> locateItem(std::string_view id) const;
  // That item; null when there is none.
  const TrackItem* item(std::string_view id) const;
  // The index of an overlay track with room for an item over [freeFromMs, freeFromMs +
  // durationMs); appends a new overlay track when none has room.
  std::size_t overlayTrack(double freeFromMs, double durationMs);
  // Removes the items with these identifiers and closes the gaps they leave on
  // their own tracks.
  void rippleDeleteItems(const std::set<std::string>& ids);
  // Puts the item in place of the one with its identifier (nothing happens when
  // there is none) and moves the later items of that track by its change of length.
  void replaceItem(const TrackItem& item);

  // ---- overlay fitting (OverlayFitting.cpp) -------------------------------------------

  // The aspect ratio (width / height as displayed) of overlay pictures, by item id.
  using AspectTable = std::map<std::string, double, std::less<>>;
  // Refits the boxes of the picture and video items of overlay tracks laid out in a
  // canvasWidth × canvasHeight frame to a mediaWidth × mediaHeight frame (the same
  // size twice repairs aspect ratios only): each keeps its centre and its area
  // relative to the frame's shorter side, takes its picture's aspect, and stays
  // inside the frame. Items in device mock-ups and full-frame items stay as they are.
  void fitOverlayItems(const AspectTable& aspects, double canvasWidth, double canvasHeight, double mediaWidth,
                       double mediaHeight);

  // ---- locks (LockCheck.cpp) -----------------------------------------------------------

  // One clause for every locked item and locked stretch of `before` that `after`
  // would remove, change, cut, unlock, re-lay-out or re-time, items first; empty
  // when the change leaves everything locked as it was.
  static std::vector<std::string> lockedChanges(const Timeline& before, const Timeline& after);
};

struct Timeline::BeatSnap {
  Timeline timeline;
  std::size_t moved = 0;  // cuts moved
};

// Mean absolute difference of two equally long byte buffers, over 255 (0 to 1); 0
// when either is empty or their lengths differ. How far apart two grey samples of
// a picture are.
double meanByteDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace brevanto
