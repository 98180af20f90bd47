/*
 * Reads and writes the key record of a green or blue screen, and rates how much of a colour
 * remains by the distance of its hue from the screen's hue. Reading is all or nothing: a missing
 * key, a wrong type or an unknown screen gives no key.
 */
#include "model/looks/ChromaKey.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/Json.h"

namespace brevanto {

namespace {

// Colours darker than this, or greyer than this saturation, are never keyed.
constexpr double kLeastValue = 0.12;
constexpr double kLeastSaturation = 0.22;

}  // namespace

std::optional<ChromaKey> ChromaKey::fromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto screen = j.find("screen"), tolerance = j.find("tolerance"), softness = j.find("softness");
  if (screen == j.end() || tolerance == j.end() || softness == j.end()) return std::nullopt;
  if (!screen->is_string() || !tolerance->is_number() || !softness->is_number()) return std::nullopt;
  ChromaKey k;
  const std::string s = screen->get<std::string>();
  if (s == "green")
    k.screen = Screen::green;
  else if (s == "blue")
    k.screen = Screen::blue;
  else
    return std::nullopt;
  k.tolerance = tolerance->get<double>();
  k.softness = softness->get<double>();
  if (!std::isfinite(k.tolerance) || !std::isfinite(k.softness)) return std::nullopt;
  return k;
}

Json ChromaKey::toJson() const {
  return Json{{"screen", screen == Screen::green ? "green" : "blue"}, {"tolerance", tolerance}, {"softness", softness}};
}

std::optional<ChromaKey> ChromaKey::ofLook(const Json& look) {
  if (!look.is_object()) return std::nullopt;
  const auto it = look.find("chromaKey");
  return it == look.end() ? std::nullopt : fromJson(*it);
}

double ChromaKey::survives(double r, double g, double b) const {
  const double V = std::max({r, g, b}), m = std::min({r, g, b}), C = V - m;
  // Greys have no usable hue, so they stay whole. Black stops at the first test, before C / V
  // could divide by zero.
  if (!(V > kLeastValue) || !(C / V > kLeastSaturation)) return 1;
  double H;
  if (V == r)
    H = 60 * (g - b) / C;
  else if (V == g)
    H = 60 * ((b - r) / C + 2);
  else
    H = 60 * ((r - g) / C + 4);
  if (H < 0) H += 360;
  const double d = std::abs(H - keyHue(screen));
  // Hue is a circle, so the shorter way round counts: 350 against 120 is 130 degrees, not 230.
  const double D = std::min(d, 360 - d);
  // With the defaults the band is 27 degrees and the ramp 12, so green at hue 153, 33 degrees
  // away, keeps (33 - 27) / 12 = 0.5. The one-degree floor avoids dividing by zero when softness
  // is 0.
  const double band = 60 * tolerance, ramp = std::max(30 * softness, 1.0);
  if (D <= band) return 0;
  return std::min(1.0, (D - band) / ramp);
}

}  // namespace brevanto
