#pragma once
// Thread: any (pure). What the drone treatments read from a clip's analysed frames
// (one every 200 ms): the reveal (the moment the picture changes most against the
// clip's usual change), the steady horizon tilt of each frame, the framing points,
// and the slow reveal ramp a clip gets from them.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/JsonFwd.h"
#include "foundation/StoredJson.h"
#include "model/timeline/AerialFrame.h"
#include "model/timeline/BlockFlow.h"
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
  // The camera's motion per second since the comparison frame (five samples back,
  // or the first when fewer); zero for the first sample.
  BlockFlow::Motion flow;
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

// A clip's flight telemetry, read from the drone's SRT subtitles (one per recorded
// frame) and kept in the project as JSON: samples at clip times in seconds and a
// flight summary. Numbers the drone wrote that do not read as finite decimals are
// left out, as are positions beyond ±90° latitude or ±180° longitude.
struct DroneTelemetry {
  struct Sample {
    double t = 0;                                     // seconds from the start of the whole clip
    std::optional<double> latitude, longitude;        // degrees
    std::optional<double> relativeAltitude;           // metres above take-off
    std::optional<double> absoluteAltitude;           // metres
    std::optional<double> speed;                      // metres a second, from the track
    std::optional<double> heading, pitch;             // degrees
    std::optional<double> iso, shutter, fnumber, ev;  // shutter in seconds
    std::optional<double> colorTemperature;           // kelvin
    bool located() const { return latitude && longitude; }
    bool operator==(const Sample&) const = default;
  };
  struct Summary {
    std::optional<double> startLatitude, startLongitude, endLatitude, endLongitude, centerLatitude, centerLongitude;
    std::optional<double> minAltitude, maxAltitude;
    double distance = 0;  // metres flown
    std::optional<double> averageSpeed, maxSpeed;
    double seconds = 0;
    std::optional<double> captureFps;
    std::optional<std::string> colorMode;  // as the drone wrote it ("D_LOG_M")
    std::optional<std::string> startedAt;  // the first date and time, as written
    int frames = 0;                        // subtitles over all parts
    bool operator==(const Summary&) const = default;
    static Summary fromJson(const Json& j);
    Json toJson() const;
  };
  // One subtitle: its times and its text lines joined by spaces.
  struct Entry {
    double start = 0, end = 0;
    std::string body;
    bool operator==(const Entry&) const = default;
  };

  std::vector<Sample> samples;  // in time order
  Summary summary;
  bool operator==(const DroneTelemetry&) const = default;

  // {"samples": [{"t", ...}], "summary": {"distance", "seconds", "frames", ...}}.
  // Throws DecodingError for anything else.
  static DroneTelemetry fromJson(const Json& j);
  // Every number kept is finite, so writing never fails.
  Json toJson() const;

  // The telemetry of a clip's SRT texts, one per part in playing order with the
  // part's start in the clip, thinned to `rate` samples a second (all when 0 or
  // less). None without subtitles, or when none gives a position, an ISO or a frame
  // interval.
  static std::optional<DroneTelemetry> parse(const std::vector<std::pair<std::string, double>>& parts, double rate);
  static std::vector<Entry> entries(std::string_view srt);
  // Key (lower case) to value text; the first of a key wins.
  static std::map<std::string, std::string> fields(std::string_view body);
  static std::optional<double> number(std::string_view value);
  static std::optional<double> shutterSeconds(std::string_view value);
  static std::optional<double> fNumber(std::string_view value);
  static std::optional<double> captureFps(const std::vector<double>& difftimesMs);
  static std::vector<Sample> thinned(std::vector<Sample> samples, double rate);
  // The flight path for maps: [latitude, longitude, altitude] triples, at most about
  // `maxPoints` of them, the last position always among them.
  std::vector<std::array<double, 3>> track(int maxPoints) const;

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
