#include "model/project/Multicam.h"

namespace brevanto {

Multicam::Switch Multicam::Switch::fromJson(const Json& j) {
  Switch s;
  s.sourceMs = readRequired<double>(j, "sourceMs");
  s.camera = readRequired<std::string>(j, "camera");
  s.partner = readOptional<std::string>(j, "partner");
  s.pair = readOptional<Pair>(j, "pair");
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
  return ColorFix{readRequired<double>(j, "red"), readRequired<double>(j, "green"), readRequired<double>(j, "blue")};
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
  m.switches = readRequired<std::vector<Switch>>(j, "switches");
  m.color = readRequired<std::map<std::string, ColorFix>>(j, "color");
  m.offsets = readOptional<std::map<std::string, double>>(j, "offsets");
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
