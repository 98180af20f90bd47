#pragma once
// Thread: any. One line of a take's pointer event log, "events.jsonl": the capture
// side writes one JSON object per pointer event, the cursor track reads them.
// Times are take seconds; positions are pixels of the screen video, origin top
// left, to a tenth of a pixel.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

class JsonWriter;

struct CaptureEvent {
  enum class Kind { move, drag, down, up, scroll, cursor, marker, geometry, slate };

  double t = 0;  // seconds since the start of the recording
  Kind kind = Kind::move;
  std::optional<double> x, y;  // the pointer in the screen video's pixels, origin top left
  std::optional<int> button;   // down and up: 0 primary, 1 secondary, 2 and above the others
  std::optional<double> dx, dy;
  std::optional<std::string> cursor;  // the cursor picture's name on "cursor" lines
  std::optional<double> hotX, hotY, width, height;
  std::optional<std::string> note;

  bool operator==(const CaptureEvent&) const = default;
  static CaptureEvent fromJson(const Json& j);
  // A pointer line in the log's plain form (one flat object of "t", "kind" (a
  // pointer kind), "x", "y" and "button", without spaces or escapes), read as
  // fromJson reads it but without building a JSON value: an hour's log holds
  // hundreds of thousands. None for any other line, which is read in full.
  static std::optional<CaptureEvent> plainPointerLine(std::string_view line);
  Json toJson() const;
  // Whether the line moves or presses the pointer.
  bool isPointer() const;
  // The line as the log stores it: compact, keys sorted, "/" escaped as "\/", no
  // line feed.
  std::string line() const;
  void writeJson(JsonWriter& out) const;
};

template <>
struct EnumTable<CaptureEvent::Kind> {
  using K = CaptureEvent::Kind;
  static constexpr std::array<std::pair<K, std::string_view>, 9> entries{{
      {K::move, "move"},
      {K::drag, "drag"},
      {K::down, "down"},
      {K::up, "up"},
      {K::scroll, "scroll"},
      {K::cursor, "cursor"},
      {K::marker, "marker"},
      {K::geometry, "geometry"},
      {K::slate, "slate"},
  }};
};

// The marker times (source ms) of a take's event log, in file order; damaged lines
// are skipped. Never fails.
std::vector<double> readRecordingMarkers(const std::filesystem::path& bundleFolder);

}  // namespace brevanto
