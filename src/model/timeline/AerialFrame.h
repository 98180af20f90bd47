#pragma once
// Thread: any. The reframing path of a drone clip over its media time.

#include <array>
#include <string_view>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"
#include "model/timeline/Picture.h"

namespace brevanto {

struct AerialFrame {
  enum class Follow { subject, scene, center };

  struct Point {
    double ms = 0;    // media time
    double x = 0.5;   // window centre, share of the source width from the left
    double y = 0.5;   // window centre, share of the source height from the top
    double roll = 0;  // horizon tilt in degrees
    bool operator==(const Point&) const = default;
    static Point fromJson(const Json& j);
    Json toJson() const;
    void writeJson(JsonWriter& out) const;
  };

  Follow follow = Follow::center;
  bool level = false;         // turn the picture to cancel the roll
  std::vector<Point> points;  // ascending ms

  bool operator==(const AerialFrame&) const = default;
  static AerialFrame fromJson(const Json& j);
  Json toJson() const;
  void writeJson(JsonWriter& out) const;

  // The raw path steadied: outliers dropped, small drift held still, then averaged;
  // rolls cut to the limits. Same length and the same ms values.
  static std::vector<Point> smoothedPoints(const std::vector<Point>& points);
  // Where the window stands at media time `atMs` (linear between points, held
  // before the first and after the last).
  static Point sample(const std::vector<Point>& points, double atMs);
  // `picture` cut to the largest window of `targetAspect` (width ÷ height) centred
  // at (x, y) shares from the top-left; with `level`, turned by `roll` degrees
  // about that centre and the window shrunk so it stays inside the picture.
  static Picture reframe(const Picture& picture, bool level, double x, double y, double roll, double targetAspect);
};

template <>
struct EnumTable<AerialFrame::Follow> {
  static constexpr std::array<std::pair<AerialFrame::Follow, std::string_view>, 3> entries{{
      {AerialFrame::Follow::subject, "subject"},
      {AerialFrame::Follow::scene, "scene"},
      {AerialFrame::Follow::center, "center"},
  }};
};

}  // namespace brevanto
