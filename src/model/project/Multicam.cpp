#include "model/project/Multicam.h"

namespace brevanto {

Multicam::Switch Multicam::Switch::fromJson(const Json& j) {
  Switch s;
  s.sourceMs = required<double>(j, "sourceMs");
  s.camera = required<std::string>(j, "camera");
  s.partner = optional<std::string>(j, "partner");
  s.pair = optional<Pair>(j, "pair");
  return s;
}

Json Multicam::Switch::toJson() const {
  Json j = Json::object();
  put(j, "sourceMs", sourceMs);
  put(j, "camera", camera);
  putOptional(j, "partner", partner);
  putOptional(j, "pair", pair);
  return j;
}

Multicam::ColorFix Multicam::ColorFix::fromJson(const Json& j) {
  return ColorFix{required<double>(j, "red"), required<double>(j, "green"), required<double>(j, "blue")};
}

Json Multicam::ColorFix::toJson() const {
  Json j = Json::object();
  put(j, "red", red);
  put(j, "green", green);
  put(j, "blue", blue);
  return j;
}

Multicam Multicam::fromJson(const Json& j) {
  Multicam m;
  m.switches = required<std::vector<Switch>>(j, "switches");
  m.color = required<std::map<std::string, ColorFix>>(j, "color");
  m.offsets = optional<std::map<std::string, double>>(j, "offsets");
  return m;
}

Json Multicam::toJson() const {
  Json j = Json::object();
  put(j, "switches", switches);
  put(j, "color", color);
  putOptional(j, "offsets", offsets);
  return j;
}

}  // namespace brevanto
