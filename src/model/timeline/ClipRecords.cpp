#include "model/timeline/AerialFrame.h"
#include "model/timeline/ClipRamp.h"
#include "model/timeline/DeviceFrame.h"
#include "model/timeline/Timemap.h"

namespace brevanto {

ClipRamp ClipRamp::fromJson(const Json& j) {
  ClipRamp r;
  r.atMs = readRequired<double>(j, "atMs");
  r.speed = readRequired<double>(j, "speed");
  r.holdMs = readRequired<double>(j, "holdMs");
  r.easeMs = readRequired<double>(j, "easeMs");
  return r;
}

Json ClipRamp::toJson() const {
  Json j = Json::object();
  put(j, "atMs", atMs);
  put(j, "speed", speed);
  put(j, "holdMs", holdMs);
  put(j, "easeMs", easeMs);
  return j;
}

Timemap::Point Timemap::Point::fromJson(const Json& j) {
  return Point{readRequired<double>(j, "from"), readRequired<double>(j, "to")};
}

Json Timemap::Point::toJson() const {
  Json j = Json::object();
  put(j, "from", from);
  put(j, "to", to);
  return j;
}

Timemap Timemap::fromJson(const Json& j) {
  Timemap m;
  m.points = readRequired<std::vector<Point>>(j, "points");
  return m;
}

Json Timemap::toJson() const {
  Json j = Json::object();
  put(j, "points", points);
  return j;
}

DeviceFrame DeviceFrame::fromJson(const Json& j) {
  DeviceFrame d;
  d.kind = readRequired<Kind>(j, "kind");
  d.grid = readOptional<bool>(j, "grid");
  return d;
}

Json DeviceFrame::toJson() const {
  Json j = Json::object();
  put(j, "kind", kind);
  putOptional(j, "grid", grid);
  return j;
}

AerialFrame::Point AerialFrame::Point::fromJson(const Json& j) {
  Point p;
  p.ms = readRequired<double>(j, "ms");
  p.x = readRequired<double>(j, "x");
  p.y = readRequired<double>(j, "y");
  p.roll = readRequired<double>(j, "roll");
  return p;
}

Json AerialFrame::Point::toJson() const {
  Json j = Json::object();
  put(j, "ms", ms);
  put(j, "x", x);
  put(j, "y", y);
  put(j, "roll", roll);
  return j;
}

AerialFrame AerialFrame::fromJson(const Json& j) {
  AerialFrame a;
  a.follow = readRequired<Follow>(j, "follow");
  a.level = readRequired<bool>(j, "level");
  a.points = readRequired<std::vector<Point>>(j, "points");
  return a;
}

Json AerialFrame::toJson() const {
  Json j = Json::object();
  put(j, "follow", follow);
  put(j, "level", level);
  put(j, "points", points);
  return j;
}

}  // namespace brevanto
