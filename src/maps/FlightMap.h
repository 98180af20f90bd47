#pragma once
// Thread: any. The animated map of a drone flight: its GPS path over the map, the
// place's name and the heights flown, as a composition page that the script
// "flight-map.js" draws.

#include <string>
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
};

// A flight log with fewer than two usable GPS points.
class FlightMapNoTrack : public Error {
 public:
  FlightMapNoTrack() : Error("The flight log has fewer than two GPS points, so there's no path to draw.") {}
};

}  // namespace brevanto
