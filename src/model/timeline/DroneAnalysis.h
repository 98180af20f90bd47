#pragma once
// Thread: any (pure). What the drone treatments read from a clip's analysed frames
// (one every 200 ms): the reveal (the moment the picture changes most against the
// clip's usual change), the steady horizon tilt of each frame, the framing points,
// and the slow reveal ramp a clip gets from them.

#include <optional>
#include <string>
#include <vector>

#include "foundation/JsonFwd.h"
#include "foundation/StoredJson.h"
#include "model/timeline/AerialFrame.h"
#include "model/timeline/ClipRamp.h"
#include "model/timeline/DroneMove.h"
#include "model/timeline/Track.h"

namespace brevanto {

struct DroneFrameSample {
  double ms = 0;              // media time from the file's start
  double luma = 0;            // mean brightness 0...1
  double change = 0;          // mean change of the picture since the sample before
  double saliencyChange = 0;  // change of what draws the eye since the sample before
  double focusX = 0.5;        // where the eye goes, shares from the top-left
  double focusY = 0.5;
  std::optional<double> horizon;  // tilt of the dominant near-level line, degrees (right side up > 0)
  std::optional<double> horizonConfidence;
  std::optional<double> skyLine;  // tilt of the sky's lower edge, degrees
};

struct DroneReveal {
  double ms = 0;        // 500 ms before the winning sample, not before the first
  double strength = 0;  // its change over the clip's median change, to the hundredth
  std::string why;
  bool operator==(const DroneReveal&) const = default;
};

// The shape of a flight path: how far it went over the ground, how much it turned
// (the sum of its heading changes), how far it kept from its own middle on average,
// and how much it climbed from first to last altitude.
struct FlightGeometry {
  double pathMetres = 0;
  double turningDegrees = 0;
  double radiusMetres = 0;
  double climbMetres = 0;
  double awayMetres = 0;  // the ground distance from the first point to the last
  bool operator==(const FlightGeometry&) const = default;
};

// A clip's flight telemetry as the import keeps it in the project: samples at media
// times with the altitude (metres) and the position (degrees), and a summary kept as
// read.
struct DroneTelemetry {
  struct Sample {
    double ms = 0;
    std::optional<double> altitude, latitude, longitude;
    bool operator==(const Sample&) const = default;
  };
  std::vector<Sample> samples;  // in time order
  StoredJson summary;           // as read; null when absent

  // {"samples": [{"ms", "altitude", "latitude", "longitude"}], "summary"}. Throws
  // DecodingError for anything else.
  static DroneTelemetry fromJson(const Json& j);

  // The altitude change (metres a second) around each frame's time, from the
  // altitude samples on either side; none with fewer than three altitude samples.
  std::vector<double> climbPerFrame(const std::vector<DroneFrameSample>& frames) const;
  // None without at least two positioned samples.
  std::optional<FlightGeometry> flightGeometry() const;
};

namespace RevealFinder {
// The clip's reveal moments: the strongest change of the picture outside the edges
// (findReveal), taken as a reveal when it is clear (1.6 times the usual change or
// more), its reason naming a climb when the drone rises through it.
std::vector<DroneReveal> find(const std::vector<DroneFrameSample>& samples, const std::vector<double>& climb,
                              double edgeFraction);
}  // namespace RevealFinder

// The camera move a clip shows, from its frame analysis, its flight's shape when
// the telemetry gave one, and its reveals: a path turning at least half a circle
// around a middle is an orbit; a reveal is a rise-reveal when the drone climbs
// through it, else a push-reveal; a climb flying away is a dronie; a picture without
// a horizon looking down is top-down; a picture that barely changes is static;
// attention held on a moving point is tracking; otherwise a picture growing calmer
// (less change towards the end) pulls out and one growing busier pushes in.
DroneMove classifyDroneMove(const std::vector<DroneFrameSample>& samples, const std::optional<FlightGeometry>& geometry,
                            const std::vector<DroneReveal>& reveals);

// The strongest reveal, or none with 5 samples or fewer or a span of no length.
// Moments within `edgeFraction` of either end (and in the first second) don't compete.
std::optional<DroneReveal> findReveal(const std::vector<DroneFrameSample>& samples, double edgeFraction);

// One steady tilt per sample (0 where the two horizon measures don't agree steadily).
std::vector<double> levelPoints(const std::vector<DroneFrameSample>& samples);

// The raw framing points of the samples: the focus when following the scene, the
// middle otherwise, each with its steady tilt.
std::vector<AerialFrame::Point> framingPoints(const std::vector<DroneFrameSample>& samples, AerialFrame::Follow follow);

// The tracked subject's centres at their times, shares from the top-left.
struct TrackedPoint {
  double ms = 0, x = 0.5, y = 0.5;
};
// Framing points that take x and y from the tracked point nearest in time.
std::vector<AerialFrame::Point> followingSubject(std::vector<AerialFrame::Point> points,
                                                 const std::vector<TrackedPoint>& tracked);

// The slow-motion speed of a reveal ramp: every file frame once when the clip is fast
// enough (timeline rate ÷ file rate), else 0.4; within 0.25...4.
double revealRampSpeed(const std::optional<DroneInfo>& drone, double timelineFps);

// The media the item plays from its in point (what a ramp may sit in).
double playingMediaMs(const TrackItem& item, double fileDurationMs);

struct RevealRamp {
  TrackItem item;  // re-timed at base speed 1 with the ramp
  ClipRamp ramp;
  std::string description;
};
// The ramp on the reveal among the samples the item plays (strength 1.6 or more), in
// the middle otherwise, or at `atMs` (media ms from the in point) when asked for.
RevealRamp revealRamp(const TrackItem& item, const std::vector<DroneFrameSample>& samples, double fileDurationMs,
                      std::optional<double> atMs, double timelineFps);

}  // namespace brevanto
