#include "maps/FlightMap.h"

#include <nlohmann/json.hpp>

#include "maps/MapScene.h"
#include "model/composition/CompositionFonts.h"

namespace brevanto {

namespace {

constexpr std::string_view kPage =
    "<!doctype html>\n"
    "<html lang=\"en\" data-composition-variables='[]'>\n"
    "<head><meta charset=\"utf-8\"><style>\n"
    "  html, body { margin: 0; background: transparent; }\n"
    "  #root { position: relative; width: 100%; height: 100%; overflow: hidden; font-family: Inter, -apple-system, "
    "system-ui, sans-serif; }\n"
    "  svg { position: absolute; inset: 0; width: 100%; height: 100%; font-family: Inter, -apple-system, system-ui, "
    "sans-serif; }\n"
    "</style></head>\n"
    "<body>\n"
    "<div id=\"root\" data-composition-id=\"flight-map\" data-width=\"1920\" data-height=\"1080\" "
    "data-duration=\"__DURATION__\">\n"
    "  <svg id=\"map\"></svg>\n"
    "</div>\n"
    "<script>window.__bvFlightMap = __PARAMS__;</script>\n"
    "<script>\n"
    "__SCRIPT__\n"
    "</script></body></html>";

}  // namespace

Json FlightMap::payload() const {
  Json points = Json::array();
  for (const Sample& s : samples)
    points.push_back(Json::array({roundedTo(s.t, 2), s.latitude, s.longitude, roundedTo(s.altitude, 1)}));
  const bool us = !samples.empty() && samples[0].latitude >= 24 && samples[0].latitude <= 50 &&
                  samples[0].longitude >= -125 && samples[0].longitude <= -66;
  return Json{
      {"samples", points},           {"place", place},   {"layout", layout == Layout::corner ? "corner" : "full"},
      {"duration", durationSeconds}, {"offset", offset}, {"sync", layout == Layout::corner ? "clip" : "scene"},
      {"units", feet ? "ft" : "m"},  {"accent", accent}, {"atlas", us ? "counties-10m" : "countries-50m"},
      {"locator", us ? 0.28 : 0.6}};
}

const std::string& FlightMap::script() {
  static const std::string text = CompositionD3::resourceText("flight-map", "js").value_or("");
  return text;
}

std::string FlightMap::html() const {
  std::string params;
  try {
    params = replaceEvery(payload().dump(-1, ' ', false, nlohmann::json::error_handler_t::strict), "/", "\\/");
  } catch (const std::exception&) {
    params = "{}";
  }
  return fillPlaceholders(kPage, {{"__DURATION__", durationText(durationSeconds)},
                                  {"__PARAMS__", replaceEvery(params, "</", "<\\/")},
                                  {"__SCRIPT__", script()}});
}

}  // namespace brevanto
