/*
 * Builds the HTML page that draws a map scene. html() has payload() turn the scene into JSON, with
 * atlas() choosing the map data, then puts that JSON, the texts and the drawing script into one
 * template. Enum values travel as text through one table per enum, read in both directions, so
 * writing and reading agree on the spelling. Apart from the script text and the lists of enum
 * cases, which are built on first use and then kept, calls share no state.
 */
#include "maps/MapScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "foundation/Json.h"
#include "maps/Places.h"
#include "model/composition/CompositionFonts.h"

namespace brevanto {

namespace {

// Declared without a body, so using an enum that has no table below is a compile error instead of
// an empty name at run time.
template <typename E>
struct Names;
template <>
struct Names<MapScene::Kind> {
  static constexpr std::pair<MapScene::Kind, std::string_view> table[] = {{MapScene::Kind::route, "route"},
                                                                          {MapScene::Kind::pins, "pins"},
                                                                          {MapScene::Kind::choropleth, "choropleth"},
                                                                          {MapScene::Kind::spotlight, "spotlight"},
                                                                          {MapScene::Kind::truesize, "truesize"}};
};
template <>
struct Names<MapScene::Region> {
  static constexpr std::pair<MapScene::Region, std::string_view> table[] = {{MapScene::Region::world, "world"},
                                                                            {MapScene::Region::us, "us"}};
};
template <>
struct Names<MapScene::Projection> {
  static constexpr std::pair<MapScene::Projection, std::string_view> table[] = {{MapScene::Projection::flat, "flat"},
                                                                                {MapScene::Projection::globe, "globe"}};
};
template <>
struct Names<MapScene::Camera> {
  // The text of hold is "static", a C++ keyword that no enumerator can be called, so here text and
  // enumerator differ.
  static constexpr std::pair<MapScene::Camera, std::string_view> table[] = {{MapScene::Camera::pushIn, "push-in"},
                                                                            {MapScene::Camera::pullOut, "pull-out"},
                                                                            {MapScene::Camera::hold, "static"}};
};
template <>
struct Names<MapScene::Trail> {
  static constexpr std::pair<MapScene::Trail, std::string_view> table[] = {
      {MapScene::Trail::full, "full"}, {MapScene::Trail::fade, "fade"}, {MapScene::Trail::none, "none"}};
};
template <>
struct Names<MapScene::Outro> {
  static constexpr std::pair<MapScene::Outro, std::string_view> table[] = {
      {MapScene::Outro::none, "none"}, {MapScene::Outro::zoomThrough, "zoom-through"}};
};

// Searches the enum's table from the top; a value without a row gives an empty view. The views
// point at string literals, so they stay valid for the whole run.
template <typename E>
std::string_view nameOf(E value) {
  for (const auto& [e, name] : Names<E>::table)
    if (e == value) return name;
  return {};
}

// The variables sit in a single-quoted attribute, so their JSON keeps its double quotes but needs
// its apostrophes escaped. The parameters are assigned in a script element before the drawing
// script, which can therefore read them as soon as it runs.
constexpr std::string_view kPage =
    "<!doctype html>\n"
    "<html lang=\"en\" data-composition-variables='__VARIABLES__'>\n"
    "<head><meta charset=\"utf-8\"><style>\n"
    "  html, body { margin: 0; background: transparent; }\n"
    "  #root { position: relative; width: 100%; height: 100%; overflow: hidden; font-family: Inter, -apple-system, "
    "system-ui, sans-serif; }\n"
    "  svg { position: absolute; inset: 0; width: 100%; height: 100%; }\n"
    "  .head { position: absolute; left: 5vw; right: 5vw; top: 6vh; color: __TEXT__; }\n"
    "  .title { font-size: 5.2vmin; font-weight: 800; letter-spacing: -0.02em; line-height: 1.05; }\n"
    "  .sub { margin-top: 1.2vmin; font-size: 2.4vmin; font-weight: 500; opacity: .72; }\n"
    "</style></head>\n"
    "<body>\n"
    "<div id=\"root\" data-composition-id=\"map-scene\" data-width=\"1920\" data-height=\"1080\" "
    "data-duration=\"__DURATION__\">\n"
    "  <svg id=\"map\"></svg>\n"
    "  <div class=\"head\" id=\"head\"><div class=\"title\" data-var-text=\"title\">__TITLE__</div>"
    "<div class=\"sub\" data-var-text=\"subtitle\">__SUBTITLE__</div></div>\n"
    "</div>\n"
    "<script>window.__bvMapScene = __PARAMS__;</script>\n"
    "<script>\n"
    "__SCRIPT__\n"
    "</script>\n"
    "</body></html>";

}  // namespace

// The ampersand has to go first: done last, it would turn a fresh "&lt;" into "&amp;lt;". Quotes
// stay as they are, so the result fits element text and not an attribute value.
std::string escapedForHtml(std::string_view text) {
  return replaceEvery(replaceEvery(replaceEvery(std::string(text), "&", "&amp;"), "<", "&lt;"), ">", "&gt;");
}

// The searched text must not be empty: an empty one matches at every position and the loop would
// not end.
std::string replaceEvery(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Steps over the inserted text, otherwise replacing "&" with "&amp;" would find its own
    // ampersand again.
    at += to.size();
  }
  return text;
}

std::string_view rawValue(MapScene::Kind v) { return nameOf(v); }
std::string_view rawValue(MapScene::Region v) { return nameOf(v); }
std::string_view rawValue(MapScene::Projection v) { return nameOf(v); }
std::string_view rawValue(MapScene::Camera v) { return nameOf(v); }
std::string_view rawValue(MapScene::Trail v) { return nameOf(v); }
std::string_view rawValue(MapScene::Outro v) { return nameOf(v); }

// Compares exactly, case included: "Route" gives none while "route" gives the route kind.
template <typename E>
std::optional<E> fromRawValue(std::string_view text) {
  for (const auto& [e, name] : Names<E>::table)
    if (name == text) return e;
  return std::nullopt;
}

template <typename E>
const std::vector<E>& allCases() {
  // Filled on the first call for this enum and then shared, in the order of the table's rows, so
  // callers may keep the reference.
  static const std::vector<E> cases = [] {
    std::vector<E> list;
    for (const auto& [e, name] : Names<E>::table) list.push_back(e);
    return list;
  }();
  return cases;
}

// The two templates are defined in this source file and not in the header, so other files can link
// only against the enums instantiated here. A new enum needs a line below as well as its Names
// table.
#define BV_MAP_SCENE_ENUM(E)                                   \
  template std::optional<E> fromRawValue<E>(std::string_view); \
  template const std::vector<E>& allCases<E>();
BV_MAP_SCENE_ENUM(MapScene::Kind)
BV_MAP_SCENE_ENUM(MapScene::Region)
BV_MAP_SCENE_ENUM(MapScene::Projection)
BV_MAP_SCENE_ENUM(MapScene::Camera)
BV_MAP_SCENE_ENUM(MapScene::Trail)
BV_MAP_SCENE_ENUM(MapScene::Outro)
#undef BV_MAP_SCENE_ENUM

std::string durationText(double seconds) {
  char buffer[64];
  // Adds significant digits until the text reads back as the same double: 7.5 gives "8" with one
  // digit, which differs, then "7.5" with two. Seventeen digits suffice for every finite double;
  // NaN equals nothing, so it runs to the end of the loop.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, seconds);
    if (std::strtod(buffer, nullptr) == seconds) break;
  }
  std::string text = buffer;
  if (std::isfinite(seconds) && text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// Scales up, rounds to a whole number and scales back: 12.3456 at two places becomes 1234.56, then
// 1235, then 12.35.
double roundedTo(double value, int places) {
  const double scale = std::pow(10.0, places);
  return std::round(value * scale) / scale;
}

// Each turn finds the placeholder nearest to the current position, copies the template up to it
// and appends its value to a separate output. A title that reads "__SCRIPT__" thus stays as typed.
// Placeholder names must not be empty, or the position would stop advancing.
std::string fillPlaceholders(std::string_view page, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  out.reserve(page.size());
  std::size_t at = 0;
  while (at < page.size()) {
    std::size_t nearest = std::string_view::npos;
    const std::pair<std::string, std::string>* which = nullptr;
    for (const auto& value : values) {
      const std::size_t found = page.find(value.first, at);
      // npos is the largest size, so a placeholder that is not found fails this test. When two
      // start at the same place, the one listed first wins.
      if (found < nearest) {
        nearest = found;
        which = &value;
      }
    }
    if (!which) break;
    out.append(page.substr(at, nearest - at));
    out += which->second;
    at = nearest + which->first.size();
  }
  if (at < page.size()) out.append(page.substr(at));
  return out;
}

Json MapScene::Stop::toJson() const {
  Json j{{"label", label}, {"lat", lat}, {"lon", lon}};
  if (value) j["value"] = *value;
  if (note) j["note"] = *note;
  return j;
}

// The braces fill Stop in declaration order. Swapping lat and lon in the struct would still
// compile and would exchange the coordinates.
MapScene::Stop MapScene::Stop::fromJson(const Json& json) {
  requireObject(json);
  return Stop{readRequired<std::string>(json, "label"), readRequired<double>(json, "lat"),
              readRequired<double>(json, "lon"), readOptional<double>(json, "value"),
              readOptional<std::string>(json, "note")};
}

// US scenes take the states whatever their kind. Otherwise a spotlight takes the finer 1:50
// million countries, truesize the coarser ones, and the remaining kinds decide by how far their
// stops spread; without stops they take the coarser map.
std::string MapScene::atlas() const {
  if (region == Region::us) return "states-10m";
  bool zoomed = kind == Kind::spotlight;
  if (!zoomed && !stops.empty() && kind != Kind::truesize) {
    // The box starts at the first stop and not at zero, which would stretch it to the equator and
    // the prime meridian.
    double minLat = stops[0].lat, maxLat = stops[0].lat, minLon = stops[0].lon, maxLon = stops[0].lon;
    for (const Stop& s : stops) {
      minLat = std::min(minLat, s.lat);
      maxLat = std::max(maxLat, s.lat);
      minLon = std::min(minLon, s.lon);
      maxLon = std::max(maxLon, s.lon);
    }
    // Both spans must stay under 35 degrees. Stops at 48.9, 2.4 and 41.9, 12.5 span 7 and 10.1, so
    // they get the finer map.
    zoomed = maxLat - minLat < 35 && maxLon - minLon < 35;
  }
  return zoomed ? "countries-50m" : "countries-110m";
}

// Absent texture, focus, compareTo and traveler are written as null, while "daynight" and "lights"
// are left out when unused. The title and subtitle are not part of it; html() writes them into the
// page itself.
Json MapScene::payload() const {
  Json stopList = Json::array();
  for (const Stop& s : stops) stopList.push_back(s.toJson());
  Json valueMap = Json::object();
  for (const auto& [name, value] : values) valueMap[name] = value;
  Json palette = Json::object();
  for (const auto& [role, colour] : style.tokens) palette[role] = colour;
  Json j{{"kind", rawValue(kind)},
         {"region", rawValue(region)},
         {"duration", durationSeconds},
         {"atlas", atlas()},
         {"palette", palette},
         {"dark", style.isDark},
         {"texture", style.texture ? Json(*style.texture) : Json(nullptr)},
         {"stops", stopList},
         {"values", valueMap},
         {"prefix", valuePrefix},
         {"suffix", valueSuffix},
         {"focus", focus ? Json(*focus) : Json(nullptr)},
         {"compareTo", compareTo ? Json(*compareTo) : Json(nullptr)},
         {"projection", rawValue(projection)},
         {"camera", rawValue(camera)},
         {"trail", rawValue(trail)},
         {"outro", rawValue(outro)}};
  if (traveler) {
    // A figure without a facing or angle counts as facing right at 0 degrees. The count is held to
    // 1 to 12 and the size to 0.4 to 3, so a count of 20 is sent as 12.
    j["traveler"] = Json{{"d", traveler->d},
                         {"view", traveler->view},
                         {"facing", traveler->facing.value_or("right")},
                         {"angle", traveler->angle.value_or(0.0)},
                         {"gait", traveler->gait},
                         {"count", std::clamp(travelerCount, 1, 12)},
                         {"size", std::max(std::min(travelerSize, 3.0), 0.4)}};
  } else {
    j["traveler"] = nullptr;
  }
  if (dayNightStart) {
    // Milliseconds since the Unix epoch, the number a JavaScript Date is built from.
    const double ms =
        double(std::chrono::duration_cast<std::chrono::milliseconds>(dayNightStart->time_since_epoch()).count());
    j["daynight"] = Json{{"start", ms}, {"hours", dayNightHours}};
  }
  // Either the scene's own flag or the style's texture brings in the city points. Each is an array
  // of longitude, latitude and population, longitude first; two decimals keep a position within
  // about a kilometre.
  if (lights || style.texture == "lights") {
    Json points = Json::array();
    for (const Place& place : Places::top(1500))
      points.push_back(Json::array({roundedTo(place.lon, 2), roundedTo(place.lat, 2), place.population}));
    j["lights"] = points;
  }
  return j;
}

// A missing resource is remembered as empty text for the rest of the run; html() then still gives
// a page, but without the drawing.
const std::string& MapScene::script() {
  static const std::string text = CompositionD3::resourceText("map-scene", "js").value_or("");
  return text;
}

std::string MapScene::html() const {
  std::string params;
  // The strict handler throws on text that is not valid UTF-8. The page is still produced then,
  // with an empty object as its parameters.
  try {
    params = payload().dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const std::exception&) {
    params = "{}";
  }
  std::string variables;
  try {
    // The ids must match the data-var-text attributes in the template, and the defaults are the
    // same texts that its elements show.
    variables =
        Json::array({Json{{"id", "title"}, {"type", "string"}, {"label", "Title"}, {"default", title}},
                     Json{{"id", "subtitle"}, {"type", "string"}, {"label", "Subtitle"}, {"default", subtitle}}})
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const std::exception&) {
    variables = "[]";
  }
  const auto label = style.tokens.find("label");
  // Each value is escaped for the spot it lands in. In the parameters "</" becomes "<\/", which
  // reads back as the same string, so a stop labelled "</script>" cannot end the element early.
  return fillPlaceholders(kPage, {{"__VARIABLES__", replaceEvery(replaceEvery(variables, "&", "&amp;"), "'", "&#39;")},
                                  {"__DURATION__", durationText(durationSeconds)},
                                  {"__TITLE__", escapedForHtml(title)},
                                  {"__SUBTITLE__", escapedForHtml(subtitle)},
                                  {"__TEXT__", label == style.tokens.end() ? std::string("#fff") : label->second},
                                  {"__PARAMS__", replaceEvery(params, "</", "<\\/")},
                                  {"__SCRIPT__", script()}});
}

}  // namespace brevanto
