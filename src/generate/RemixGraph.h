#pragma once
// Thread: any. The person swap's graphs, built by the program when a flow names the
// builder "remix-wan" (the Wan Animate graph for a person talking to the camera) or
// "remix-scail" (the SCAIL graph for full-body motion), and what both share: the
// readers of the flow's values, the output size and the tracking points of the
// person. The generate center and the assistant use the same output size, so that
// points live in the pixel space of the output frame.
//
// Every reader is lenient: a value of the wrong kind, an unreadable text or a number
// that isn't finite (or doesn't fit a 64-bit integer where one is asked for) counts
// as absent. Only "video", "image", a malformed point and a pass count past
// kMostPasses fail, with FlowError.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generate/ComfyFlow.h"

namespace brevanto::RemixGraph {

// A size name ("480p", "720p") to (width, height) in pixels.
using Presets = std::map<std::string, std::pair<std::int64_t, std::int64_t>, std::less<>>;

// A pixel of the output frame, from its top-left corner.
struct Point {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const Point&) const = default;
};

inline constexpr std::string_view kWanBuilder = "remix-wan";
inline constexpr std::string_view kScailBuilder = "remix-scail";
inline constexpr std::string_view kWanPrefix = "brevanto/remix";
inline constexpr std::string_view kScailPrefix = "brevanto/scail";
// More passes than this would build a graph no pod can hold.
inline constexpr std::int64_t kMostPasses = 20;
inline constexpr std::string_view kPointsMessage = "should be pixel points like [[416, 240]]";
inline constexpr std::string_view kPassesMessage = "should be 1 to 20";

// The builders by id, made once.
const std::map<std::string, ComfyFlow::Builder>& builders();

// "480p" 832 × 480 and "720p" 1280 × 720.
const Presets& wanPresets();
// "480p" 896 × 512 and "720p" 1280 × 704.
const Presets& scailPresets();
// The presets of a builder id: SCAIL's for "remix-scail", else the Wan graph's.
const Presets& presetsFor(std::string_view builder);

// A text value trimmed of white space; none when absent, not a text or blank.
std::optional<std::string> text(std::string_view key, const RunValues& values);
// A number, or a text that is wholly a decimal number, rounded half away from zero;
// the fallback otherwise.
std::int64_t integer(std::string_view key, const RunValues& values, std::int64_t fallback);
// The same without rounding.
double number(std::string_view key, const RunValues& values, double fallback);
// A bool's value, or a number other than zero; false otherwise.
bool flag(std::string_view key, const RunValues& values);

// The preset named by "size" ("480p" when none or unknown; 832 × 480 when that is
// missing too), replaced by "width" and "height" when both are numbers (truncated),
// and turned portrait when "aspect" is "9:16".
std::pair<std::int64_t, std::int64_t> outputSize(const RunValues& values, const Presets& presets);

// [x, y] or {"x": x, "y": y}, rounded half away from zero; throws FlowError badInput
// for "points" on any other shape or a coordinate that isn't a finite 64-bit value.
Point point(const Json& value);
// Every element of a non-empty "points" array (the first bad one fails the read),
// else the frame's centre (integer halves).
std::vector<Point> points(const RunValues& values, std::int64_t width, std::int64_t height);
// [{"x": 416, "y": 240}, {"x": 1, "y": 2}]
std::string pointsText(const std::vector<Point>& points);

// The Wan Animate graph: extra passes chain blocks 1010 … 1015, 1020 … and so on;
// frame interpolation adds 400 and 401; the video is written by node 19.
ApiGraph wanGraph(const RunValues& values);
// The SCAIL graph: one pass, people found by the text "human"; node 202 writes.
ApiGraph scailGraph(const RunValues& values);

// The link to one output of a node: [id as text, index].
Json link(std::int64_t node, int output);

}  // namespace brevanto::RemixGraph
