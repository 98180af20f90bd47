/*
 * Reads positions out of a drone's subtitle-style flight log and writes the web page that animates
 * them. samplesFromSrt cuts the text into cues and keeps one sample for each with a usable
 * position. payload turns the fields into JSON, and html escapes that JSON and places it in kPage
 * ahead of the script's text. The number of samples isn't checked here, so an empty flight still
 * gives a page.
 */
#include "maps/FlightMap.h"

#include <cmath>
#include <optional>
#include <regex>

#include <nlohmann/json.hpp>

#include "maps/MapScene.h"
#include "model/composition/CompositionFonts.h"

namespace brevanto {

namespace {

// html() fills the three double-underscore placeholders. The parameters stand in a script element
// of their own before the drawing script, which therefore finds window.__bvFlightMap set when it
// runs.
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

// The number after `key` in the cue ("latitude: 38.7", "rel_alt: 45.3").
std::optional<double> labelled(const std::string& cue, const std::regex& key) {
  std::smatch m;
  if (!std::regex_search(cue, m, key)) return std::nullopt;
  try {
    // The patterns let through text such as a lone ".", for which stod throws; that counts as no
    // value.
    const double value = std::stod(m[1].str());
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// "00:01:02,500" as seconds.
double cueSeconds(const std::smatch& m) {
  // The fraction is divided by ten to the number of its digits, so that ",5" and ",500" are both
  // half a second; the time above gives 62.5.
  return std::stod(m[1].str()) * 3600 + std::stod(m[2].str()) * 60 + std::stod(m[3].str()) +
         std::stod(m[4].str()) / std::pow(10.0, double(m[4].length()));
}

}  // namespace

std::vector<FlightMap::Sample> FlightMap::samplesFromSrt(std::string_view text) {
  // Matches a start time only, since the end time has no arrow after it. Static, so the patterns
  // are built once.
  static const std::regex timing(R"((\d+):(\d{2}):(\d{2})[,.](\d{1,3})\s*-->)");
  static const std::regex latitude(R"(\blatitude\s*:\s*(-?[0-9.]+))", std::regex::icase);
  static const std::regex longitude(R"(\blongt?itude\s*:\s*(-?[0-9.]+))", std::regex::icase);
  static const std::regex height(R"(\brel_alt\s*:\s*(-?[0-9.]+))", std::regex::icase);
  static const std::regex altitude(R"(\baltitude\s*:\s*(-?[0-9.]+))", std::regex::icase);
  static const std::regex gps(R"(GPS\s*\(\s*(-?[0-9.]+)\s*,\s*(-?[0-9.]+)\s*,\s*(-?[0-9.]+)[^)]*\))",
                              std::regex::icase);
  static const std::regex barometer(R"(\bBAROMETER\s*:\s*(-?[0-9.]+))", std::regex::icase);
  std::vector<Sample> samples;
  const std::string all(text);
  // Each cue runs from its timing line to the next one.
  std::vector<std::pair<std::size_t, double>> starts;
  for (std::sregex_iterator it(all.begin(), all.end(), timing), end; it != end; ++it) {
    // A cue whose time can't be converted is left out of starts, so its text falls to the cue
    // before it.
    try {
      starts.emplace_back(std::size_t(it->position()), cueSeconds(*it));
    } catch (const std::exception&) {
    }
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t to = i + 1 < starts.size() ? starts[i + 1].first : all.size();
    const std::string cue = all.substr(starts[i].first, to - starts[i].first);
    Sample s;
    s.t = starts[i].second;
    std::optional<double> lat = labelled(cue, latitude), lon = labelled(cue, longitude);
    std::optional<double> up = labelled(cue, height);
    if (!up) up = labelled(cue, altitude);
    std::smatch m;
    // Longitude comes first in this form. The pair is taken together even when one labelled value
    // was found, so the two forms never mix, and a barometer height is preferred to the third
    // number.
    if ((!lat || !lon) && std::regex_search(cue, m, gps)) {
      try {
        lon = std::stod(m[1].str());
        lat = std::stod(m[2].str());
        if (!up) up = labelled(cue, barometer);
        if (!up) up = std::stod(m[3].str());
      } catch (const std::exception&) {
        lat = lon = std::nullopt;
      }
    }
    if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon) || std::abs(*lat) > 90 || std::abs(*lon) > 180)
      continue;
    if (*lat == 0 && *lon == 0) continue;
    s.latitude = *lat;
    s.longitude = *lon;
    s.altitude = up && std::isfinite(*up) ? *up : 0;
    samples.push_back(s);
  }
  return samples;
}

Json FlightMap::payload() const {
  Json points = Json::array();
  // Heights go out as stored, in metres, whatever "units" says; the coordinates aren't rounded.
  for (const Sample& s : samples)
    points.push_back(Json::array({roundedTo(s.t, 2), s.latitude, s.longitude, roundedTo(s.altitude, 1)}));
  // Judged by the first sample alone: 40, -105 picks the counties atlas, and 38.7, -9.1 the
  // countries.
  const bool us = !samples.empty() && samples[0].latitude >= 24 && samples[0].latitude <= 50 &&
                  samples[0].longitude >= -125 && samples[0].longitude <= -66;
  return Json{
      {"samples", points},           {"place", place},   {"layout", layout == Layout::corner ? "corner" : "full"},
      {"duration", durationSeconds}, {"offset", offset}, {"sync", layout == Layout::corner ? "clip" : "scene"},
      {"units", feet ? "ft" : "m"},  {"accent", accent}, {"atlas", us ? "counties-10m" : "countries-50m"},
      {"locator", us ? 0.28 : 0.6}};
}

const std::string& FlightMap::script() {
  // A missing resource is remembered as "" too and isn't looked for again.
  static const std::string text = CompositionD3::resourceText("flight-map", "js").value_or("");
  return text;
}

std::string FlightMap::html() const {
  std::string params;
  try {
    // Strict, so that invalid UTF-8 throws and the page gets empty parameters instead. The escaped
    // slash keeps a closing script tag inside a name from ending the element.
    params = replaceEvery(payload().dump(-1, ' ', false, nlohmann::json::error_handler_t::strict), "/", "\\/");
  } catch (const std::exception&) {
    params = "{}";
  }
  // Place names come from outside: nothing in them may end the script or read as
  // markup, and the line separators JavaScript once took for line ends are escaped.
  for (const auto& [from, to] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"<", "\\u003c"}, {">", "\\u003e"}, {"&", "\\u0026"}, {"\u2028", "\\u2028"}, {"\u2029", "\\u2029"}})
    params = replaceEvery(params, from, to);
  return fillPlaceholders(
      kPage, {{"__DURATION__", durationText(durationSeconds)}, {"__PARAMS__", params}, {"__SCRIPT__", script()}});
}

}  // namespace brevanto
