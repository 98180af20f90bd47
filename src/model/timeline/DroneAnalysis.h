#pragma once
// Thread: any (pure). What the drone treatments read from a clip's analysed frames
// (one every 200 ms): the reveal (the moment the clip opens up), the camera move,
// the steady horizon tilt of each frame, the framing points, and the slow reveal
// ramp a clip gets from them.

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
  double change = 0;          // mean change of the picture since the comparison frame
  double saliencyChange = 0;  // change of what draws the eye since the comparison frame
  double focusX = 0.5;        // where the eye goes, shares from the top-left
  double focusY = 0.5;
  std::optional<double> horizon;  // tilt of the dominant near-level line, degrees (right side up > 0)
  std::optional<double> horizonConfidence;
  std::optional<double> skyLine;  // tilt of the sky's lower edge, degrees (right side up > 0)
  // The camera's motion per second since the comparison frame (five samples back,
  // or the first when fewer); zero for the first sample.
  BlockFlow::Motion flow;
  bool operator==(const DroneFrameSample&) const = default;

  // The tilt of the line under the sky of a mask (true for sky, rows from the top):
  // the median slope between the columns' lowest sky rows; none when fewer than half
  // the columns end their sky inside the picture or the points stray from one line.
  static std::optional<double> skyLineAngle(const std::vector<bool>& mask, int width, int height);
};

namespace RevealFinder {

struct Reveal {
  double ms = 0;        // 500 ms before the strongest frame, not before the first sample
  double strength = 0;  // its smoothed score over the candidates' median, to the hundredth
  std::string why;
  bool operator==(const Reveal&) const = default;
};

// Every caller's share of the clip at either end that holds no reveal.
inline constexpr double kEdge = 0.12;
// A reveal this strong or stronger stands out of its clip.
inline constexpr double kStrong = 1.6;

// The moment the clip opens up: where what draws the eye and the picture change
// most (and the drone climbs, given one climb per sample), smoothed over
// neighbours, outside the edges and the first second. None with fewer than six
// samples, samples that do not advance, or no frame between the edges.
std::optional<Reveal> find(const std::vector<DroneFrameSample>& samples, const std::vector<double>* climbs,
                           double edgeFraction = kEdge);
// Each value over the largest; zeros when the largest is 0 or less.
std::vector<double> normalized(const std::vector<double>& values);

}  // namespace RevealFinder

// The shape of a flight path, in metres: the climb from first to last altitude, the
// length flown, the straight distance from start to end, the total turning of its
// direction (degrees, 0 or more), how much the distance from its middle varies
// against its mean (small for a circle), and the speed over it (m/s).
struct FlightGeometry {
  double climb = 0;
  double length = 0;
  double displacement = 0;
  double turn = 0;
  double spread = 1;
  double speed = 0;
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

  // The altitude change in metres over the second around each frame (from 500 ms
  // before to 500 ms after, between the altitude samples), one per frame; none with
  // fewer than three altitude samples.
  std::vector<double> climbPerFrame(const std::vector<DroneFrameSample>& frames) const;
  // None with fewer than five positioned samples or no time between the first and
  // the last.
  std::optional<FlightGeometry> flightGeometry() const;
};

// The camera move a clip shows, with a plain-words reason and how sure it is (0...1).
struct DroneMoveGuess {
  DroneMove move = DroneMove::still;
  std::string reason;
  double confidence = 0;
  bool operator==(const DroneMoveGuess&) const = default;
};

// The move from the flight's shape when the telemetry gave one (an orbit, a dronie,
// a climb, a straight tracking line), else from the camera's flow: turning without a
// horizon looks down, zooming flies forward or back, the scene sinking climbs, the
// scene sliding orbits or tracks; a strong reveal makes a climb or a push a reveal.
DroneMoveGuess classifyDroneMove(const std::vector<DroneFrameSample>& samples,
                                 const std::optional<FlightGeometry>& geometry,
                                 const std::optional<RevealFinder::Reveal>& reveal);
// The share of the values with the sign of their median; 0 when empty or the median is 0.
double droneMoveAgreement(std::vector<double> values);

// What a clip's frames and flight say together: the reveal (with the climbs when the
// telemetry has altitudes) and the move (with the flight's shape when it has positions).
struct DroneClipReading {
  std::optional<RevealFinder::Reveal> reveal;
  DroneMoveGuess move;
};
DroneClipReading readDroneClip(const std::vector<DroneFrameSample>& samples,
                               const std::optional<DroneTelemetry>& telemetry);

// One steady tilt per sample (0 where the two horizon measures don't agree steadily).
std::vector<double> levelPoints(const std::vector<DroneFrameSample>& samples);
// The clip's horizon tilt: the median of the steady tilts that are not 0, to the
// tenth of a degree; none when no frame has one.
std::optional<double> steadyHorizon(const std::vector<DroneFrameSample>& samples);

// Where a reframing aims in a sample: its focus when following the scene, else the middle.
std::pair<double, double> aimPoint(const DroneFrameSample& sample, AerialFrame::Follow follow);

// The raw framing points of the samples, at their aim points, each with its steady tilt.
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
