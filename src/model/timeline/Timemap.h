#pragma once
// Thread: any. A piecewise-linear map from one time axis to another (ms). A map
// without points is the identity.

#include <vector>

#include "foundation/Json.h"

namespace brevanto {

struct Timemap {
  struct Point {
    double from = 0;
    double to = 0;
    bool operator==(const Point&) const = default;
    static Point fromJson(const Json& j);
    Json toJson() const;
  };

  std::vector<Point> points;  // strictly increasing `from`

  bool operator==(const Timemap&) const = default;
  static Timemap fromJson(const Json& j);
  Json toJson() const;
};

}  // namespace brevanto
