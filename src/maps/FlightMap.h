#pragma once
// Thread: any. The animated map of a drone flight: its GPS path over the map, the
// place's name and the heights flown, as a composition page that the script
// "flight-map.js" draws.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

struct FlightMap {
  struct Sample {
    double t = 0;  // seconds of flight-log time
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;  // metres
  };
  enum class Layout { corner, full };

  std::vector<Sample> samples;
  std::string place;
  Layout layout = Layout::corner;
  double durationSeconds = 8;
  double offset = 0;
  bool feet = false;
  std::string accent = "#FF5A36";

  // What the page's script reads, as window.__bvFlightMap.
  Json payload() const;
  // The whole page.
  std::string html() const;
  // The script's text, read once ("" when missing).
  static const std::string& script();
  // The positioned samples of a drone's .SRT flight log, at each cue's start: the
  // position and height in either form drones write, "[latitude: 38.7]
  // [longitude: -9.1] [rel_alt: 45.3 abs_alt: 120.5]" or "GPS(-9.1,38.7,16)
  // BAROMETER:45.3" (longitude first). Cues without a finite position on the Earth,
  // and those at 0, 0 (no fix yet), are left out.
  static std::vector<Sample> samplesFromSrt(std::string_view text);
};

// A flight log with fewer than two usable GPS points.
class FlightMapNoTrack : public Error {
 public:
  FlightMapNoTrack() : Error("The flight log has fewer than two GPS points, so there's no path to draw.") {}
};

}  // namespace brevanto
