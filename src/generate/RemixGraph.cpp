/*
 * Turns a flow's loosely typed run values into the numbers, texts, sizes and points a graph is
 * built from. Lookups give null for a missing key, and the number helpers pass that on as an empty
 * optional until a public reader puts its fallback in place. Points are stricter: a malformed one
 * throws instead of falling back. The preset and builder tables are built on first use and only
 * read afterwards, and nothing else is kept between calls.
 */
#include "generate/RemixGraph.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "foundation/Text.h"

namespace brevanto::RemixGraph {

namespace {

const Json* find(std::string_view key, const RunValues& values) {
  const auto found = values.find(std::string(key));
  return found == values.end() ? nullptr : &found->second;
}

// The whole text as a finite decimal number: no white space, no hexadecimal, no
// "inf" or "nan"; a single leading "+" is allowed.
std::optional<double> decimal(std::string_view s) {
  // from_chars takes no leading plus, so it is removed here. "+5" reads as 5, while "+-5" and a
  // lone "+" keep theirs and are refused below.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double out = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  // Parsing has to reach the last character, which refuses "12px". from_chars accepts "inf" and
  // "nan" by itself, so finiteness is tested separately.
  if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(out)) return std::nullopt;
  return out;
}

// A finite number, or a text that reads as one.
std::optional<double> numeric(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) {
    const double n = value->get<double>();
    return std::isfinite(n) ? std::optional<double>(n) : std::nullopt;
  }
  // A text counts as a number here, so "0.5" gives 0.5; a bool or null falls through to nothing.
  if (value->is_string()) return decimal(value->get_ref<const std::string&>());
  return std::nullopt;
}

// The value as a 64-bit integer when it fits, after `round` (or truncation).
std::optional<std::int64_t> whole(double n, bool round) {
  if (!std::isfinite(n)) return std::nullopt;
  // 2.5 becomes 3 rounded and 2 truncated; -2.5 becomes -3 and -2.
  const double r = round ? std::round(n) : std::trunc(n);
  // 2^63 is exact as a double; every double below it in magnitude fits.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return std::nullopt;
  // Converting a double outside the 64-bit range is undefined behaviour, so the bounds test must
  // come first. Its upper bound is exclusive because 2^63 is one more than the largest value.
  return static_cast<std::int64_t>(r);
}

// A JSON number that isn't a text; integers kept exact.
std::optional<std::int64_t> jsonWhole(const Json& value, bool round) {
  // An unsigned number is also an integer to the JSON library: asked first.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // Larger values would turn negative in the cast, so they count as absent.
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return whole(value.get<double>(), round);
  return std::nullopt;
}

}  // namespace

Json link(std::int64_t node, int output) { return Json::array({std::to_string(node), output}); }

std::optional<std::string> text(std::string_view key, const RunValues& values) {
  const Json* value = find(key, values);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  std::string trimmed(trimWhitespace(value->get_ref<const std::string&>()));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::int64_t integer(std::string_view key, const RunValues& values, std::int64_t fallback) {
  const Json* value = find(key, values);
  // Integers bypass numeric, because a double can't hold every integer beyond 2^53:
  // 9007199254740993 would come back as 9007199254740992.
  if (value != nullptr && (value->is_number_integer() || value->is_number_unsigned()))
    return jsonWhole(*value, true).value_or(fallback);
  const auto n = numeric(value);
  if (!n) return fallback;
  return whole(*n, true).value_or(fallback);
}

double number(std::string_view key, const RunValues& values, double fallback) {
  return numeric(find(key, values)).value_or(fallback);
}

bool flag(std::string_view key, const RunValues& values) {
  const Json* value = find(key, values);
  // NaN is no number to switch on with.
  if (value != nullptr && value->is_number_float() && std::isnan(value->get<double>())) return false;
  return isSwitchOn(value);
}

const Presets& wanPresets() {
  static const Presets presets{{"480p", {832, 480}}, {"720p", {1280, 720}}};
  return presets;
}

const Presets& scailPresets() {
  static const Presets presets{{"480p", {896, 512}}, {"720p", {1280, 704}}};
  return presets;
}

const Presets& presetsFor(std::string_view builder) { return builder == kScailBuilder ? scailPresets() : wanPresets(); }

std::pair<std::int64_t, std::int64_t> outputSize(const RunValues& values, const Presets& presets) {
  const std::string name = text("size", values).value_or("480p");
  std::pair<std::int64_t, std::int64_t> size{832, 480};
  if (const auto chosen = presets.find(name); chosen != presets.end())
    size = chosen->second;
  else if (const auto standard = presets.find("480p"); standard != presets.end())
    size = standard->second;
  const Json* width = find("width", values);
  const Json* height = find("height", values);
  // Only JSON numbers override the preset; a text such as "832" is ignored here, although integer
  // would read it.
  if (width != nullptr && height != nullptr && width->is_number() && height->is_number()) {
    const auto w = jsonWhole(*width, false);
    const auto h = jsonWhole(*height, false);
    // Both sides are replaced or neither, so a given width is not paired with a preset's height.
    if (w && h) size = {*w, *h};
  }
  // Ordering the sides instead of swapping them keeps a size that is already portrait: 832 × 480
  // and 480 × 832 both give 480 × 832.
  if (text("aspect", values) == "9:16") return {std::min(size.first, size.second), std::max(size.first, size.second)};
  return size;
}

Point point(const Json& value) {
  const auto bad = [] { return FlowError::badInput("points", std::string(kPointsMessage)); };
  const Json* x = nullptr;
  const Json* y = nullptr;
  if (value.is_array() && value.size() == 2) {
    x = &value[0];
    y = &value[1];
  } else if (value.is_object()) {
    x = findKey(value, "x");
    y = findKey(value, "y");
  }
  // The pointers stay null for any other shape, so this test also refuses [1, 2, 3] and a bare
  // number.
  if (x == nullptr || y == nullptr || !x->is_number() || !y->is_number()) throw bad();
  const auto px = jsonWhole(*x, true);
  const auto py = jsonWhole(*y, true);
  // A coordinate such as 1e30 is a number but fits no 64-bit integer, so it fails here.
  if (!px || !py) throw bad();
  return {*px, *py};
}

std::vector<Point> points(const RunValues& values, std::int64_t width, std::int64_t height) {
  const Json* given = find("points", values);
  if (given != nullptr && given->is_array() && !given->empty()) {
    std::vector<Point> out;
    out.reserve(given->size());
    for (const Json& element : *given) out.push_back(point(element));
    return out;
  }
  // Reached when the key is absent, no array or empty. For 832 × 480 this is (416, 240).
  return {{width / 2, height / 2}};
}

std::string pointsText(const std::vector<Point>& points) {
  std::string out = "[";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out += ", ";
    out += "{\"x\": " + std::to_string(points[i].x) + ", \"y\": " + std::to_string(points[i].y) + "}";
  }
  return out + "]";
}

const std::map<std::string, ComfyFlow::Builder>& builders() {
  // A function-local static: made once, also when several threads first ask at once.
  static const std::map<std::string, ComfyFlow::Builder> table{{std::string(kWanBuilder), &wanGraph},
                                                               {std::string(kScailBuilder), &scailGraph}};
  return table;
}

}  // namespace brevanto::RemixGraph
